/*
 * Checks how the default identity support finds its add-on through the class registry and passes
 * on what the tracking and advertising frameworks answer, and then what the environment helpers
 * read from the device profile, locale and time zone. Support objects are made after the registry
 * has been arranged, because the lookup happens when they are created. Values such as the tracking
 * status, the advertising ID and the system version may change afterwards, and the same object
 * then gives the new answer. One test replaces the add-on with a blocking one to control when an
 * identifier read ends.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/utsname.h>

#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/TimeZone.h"
#include "Platform/TrivandelUtilities/TVUAppEnvironmentUtil.h"
#include "tests/Analytics/Engine/IdentityFixture.h"

namespace identity_test {
namespace {

using IdentitySupportTest = IdentityFixture;

TEST_F(IdentitySupportTest, AddOnAndFrameworkPresenceAreLogged) {
  struct Case {
    const char* name;
    enum { kAddOn, kNonConformingAddOn, kNoAddOn } addOn;
    bool advertisingFramework;
    std::vector<int> logged;
    std::vector<int> notLogged;
  };
  // 44000 goes with a usable add-on, followed by 44001 or 44002 for the advertising framework
  // being there or not. 44003 stands alone when no add-on can be used, and a registered object of
  // another type counts as none.
  const Case cases[] = {
      {"add-on and advertising framework", Case::kAddOn, true, {44000, 44001}, {44002, 44003}},
      {"add-on without advertising framework", Case::kAddOn, false, {44000, 44002}, {44001, 44003}},
      {"no add-on", Case::kNoAddOn, true, {44003}, {44000, 44001, 44002}},
      {"add-on of the wrong kind", Case::kNonConformingAddOn, true, {44003}, {44000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& registry = platform::ClassRegistry::shared();
    // The registry carries over from the case before, so the framework is removed first and put
    // back only where the case asks for it.
    registry.unregisterClass(adsupport::ASIdentifierManager::kClassName);
    if (c.advertisingFramework) adsupport::RegisterAdSupport();
    switch (c.addOn) {
      case Case::kAddOn: RegisterFreshIdentitySupportAddOn(); break;
      case Case::kNoAddOn: registry.unregisterClass(APMPlatformIdentitySupport::kClassName); break;
      case Case::kNonConformingAddOn:
        registry.registerClass(APMPlatformIdentitySupport::kClassName, [] { return std::any(std::string("x")); });
        break;
    }
    // The capture has to be open before the support object is made, as creation is what writes
    // these lines.
    platform::LogCapture capture;
    auto support = makeSupport();
    for (int code : c.logged) EXPECT_TRUE(Logged(capture, code)) << code;
    for (int code : c.notLogged) EXPECT_FALSE(Logged(capture, code)) << code;
    // Without an add-on the support still answers, with -1 for the status and nothing for the
    // identifier, so callers need no check of their own.
    if (c.addOn != Case::kAddOn) {
      EXPECT_FALSE(support->hasAppDataConsentStatus());
      EXPECT_EQ(support->appDataConsentStatus(), -1);
      EXPECT_FALSE(support->hasLimitedAdTracking());
      EXPECT_FALSE(support->resettableDeviceID());
    }
  }
}

TEST_F(IdentitySupportTest, PlatformAnswersThroughTheStandIns) {
  // Defaults of a device whose person never allowed tracking.
  auto support = makeSupport();
  EXPECT_TRUE(support->hasAppDataConsentStatus());
  EXPECT_EQ(support->appDataConsentStatus(), 0);
  EXPECT_TRUE(support->hasLimitedAdTracking());
  EXPECT_EQ(support->resettableDeviceID(), APMIdentity::kZeroDeviceID);

  // The support object made above is kept on purpose: it must pass on the changed status and
  // identifier without being made again.
  apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(3);
  SetAdvertising(true, "6D92078A-8246-4BA4-AE5B-76104861E7DC");
  EXPECT_EQ(support->appDataConsentStatus(), 3);
  EXPECT_EQ(support->resettableDeviceID(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");

  // A tracking class that does not answer the status reads as -1.
  platform::ClassRegistry::shared().registerClass(apptrackingtransparency::ATTrackingManager::kClassName,
                                                  [] { return std::any(apptrackingtransparency::ATTrackingManagerClass{}); });
  // A new object is needed here, since the tracking class is looked up for each object. The class
  // is present, so a status is reported as available although none can be read.
  APMPlatformIdentitySupport withoutMethod;
  EXPECT_TRUE(withoutMethod.hasAppDataConsentStatus());
  EXPECT_EQ(withoutMethod.appDataConsentStatus(), -1);

  // The registered add-on hands out its shared instance.
  APMPlatformIdentitySupport::registerClass();
  auto object = platform::ClassRegistry::shared().instantiate(APMPlatformIdentitySupport::kClassName);
  ASSERT_TRUE(object);
  // any_cast matches the exact stored type, so the factory must store a pointer to the base class.
  // The pointer form gives null on a mismatch instead of throwing.
  const auto* registered = std::any_cast<std::shared_ptr<APMIdentitySupport>>(&*object);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->get(), APMPlatformIdentitySupport::sharedInstance().get());
}

TEST_F(IdentitySupportTest, LimitedAdTrackingOnBothSidesOf14) {
  struct Case {
    const char* systemVersion;
    bool trackingEnabled;
    const char* identifier;
    bool limited;
  };
  // From 14 on the identifier alone decides; before 14 the tracking switch alone does. The last
  // row shows the older rule: an all-zero ID is not limited while the switch is on.
  const Case cases[] = {
      {"17.0", true, APMIdentity::kZeroDeviceID, true},  // the all-zero ID means limited
      {"17.0", true, "6D92078A-8246-4BA4-AE5B-76104861E7DC", false},
      {"17.0", false, "6D92078A-8246-4BA4-AE5B-76104861E7DC", false},  // the switch no longer counts
      {"13.7", false, "6D92078A-8246-4BA4-AE5B-76104861E7DC", true},
      {"13.7", true, APMIdentity::kZeroDeviceID, false},
  };
  // One object serves both sides of 14, so the version has to be read at each call and not kept
  // from creation.
  auto support = makeSupport();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.systemVersion) + " " + c.identifier);
    uikit::Device::setCurrent(PhoneWithSystem(c.systemVersion));
    SetAdvertising(c.trackingEnabled, c.identifier);
    EXPECT_EQ(support->limitedAdTracking(), c.limited);
  }
  platform::ClassRegistry::shared().unregisterClass(APMPlatformIdentitySupport::kClassName);
  uikit::Device::setCurrent(PhoneWithSystem("13.7"));
  EXPECT_FALSE(makeSupport()->limitedAdTracking()) << "no add-on before 14";
  uikit::Device::setCurrent(PhoneWithSystem("17.0"));
  EXPECT_TRUE(makeSupport()->limitedAdTracking()) << "no add-on from 14 on: no identifier";
}

// An add-on whose identifier reads wait for the test's permission.
class SlowSupport : public APMIdentitySupport {
 public:
  bool hasAppDataConsentStatus() override { return true; }
  int64_t appDataConsentStatus() override { return 3; }
  bool hasLimitedAdTracking() override { return true; }
  bool limitedAdTracking() override { return false; }
  // Blocks without a time limit until a permit is there, and uses up one permit per read. The
  // returned text carries the number of the read, so a test can tell which read an answer came
  // from.
  std::optional<std::string> resettableDeviceID() override {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return permits > 0; });
    --permits;
    ++finished;
    cv.notify_all();
    // The lock is still held here, so the number belongs to this read even if another one is
    // waiting.
    return "ID-" + std::to_string(finished);
  }
  void permit() {
    std::lock_guard<std::mutex> lock(mu);
    ++permits;
    cv.notify_all();
  }
  // Counts reads since creation, not since the last call, so the second read is awaited with 2.
  void waitFinished(int count) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return finished >= count; });
  }
  // Guards permits and finished. Both kinds of waiter share the one condition variable, which is
  // why each change wakes all of them.
  std::mutex mu;
  std::condition_variable cv;
  int permits = 0;
  int finished = 0;
};

TEST_F(IdentitySupportTest, ASlowIdentifierReadAnswersTheEarlierValue) {
  auto slow = std::make_shared<SlowSupport>();
  platform::ClassRegistry::shared().registerClass(APMPlatformIdentitySupport::kClassName,
                                                  [slow] { return std::any(std::shared_ptr<APMIdentitySupport>(slow)); });
  // Made without makeSupport, whose long read timeout would keep the first call waiting for a
  // permit that comes only afterwards.
  auto support = std::make_shared<APMDefaultIdentitySupport>();
  // Each call starts a read of its own. This one gets no permit in time, so there is nothing to
  // answer; its result, ID-1, arrives later and is kept for the next call.
  EXPECT_FALSE(support->resettableDeviceID()) << "nothing read yet";
  slow->permit();
  slow->waitFinished(1);
  EXPECT_EQ(support->resettableDeviceID(), "ID-1") << "the second read is still waiting";
  slow->permit();
  slow->waitFinished(2);
  // The permit is given ahead and the timeout raised, so the third read ends within the call and
  // its own ID-3 is answered rather than the kept ID-2.
  slow->permit();
  support->setReadTimeoutForTesting(10);
  EXPECT_EQ(support->resettableDeviceID(), "ID-3");
}

TEST_F(IdentitySupportTest, EnvironmentComesFromTheDeviceProfile) {
  uikit::DeviceProfile tablet = uikit::DeviceProfile::tablet768x1024();
  tablet.systemVersion = "16.4";
  uikit::Device::setCurrent(tablet);
  EXPECT_EQ(platform::TVUAppEnvironmentUtil::systemVersion(), "16.4");
  EXPECT_EQ(APMAEU::systemVersion(), "16.4");
  EXPECT_EQ(APMAEU::deviceModel(), "iPad");
  EXPECT_EQ(APMEnvironmentInfo::sharedInstance().deviceOSVersion(), "16.4");
  struct utsname host {};
  ASSERT_EQ(uname(&host), 0);
  EXPECT_NE(APMAEU::systemVersion(), host.release) << "never the kernel's release";

  struct Case {
    const char* version;
    bool atLeast14;
  };
  // 9.3 and 100.0 would both come out wrong if versions were compared as text, where "9" sorts
  // after "14" and "100" before it. A missing minor number counts as 0, and text without a number
  // counts as below 14.
  const Case cases[] = {{"14.0", true}, {"14", true}, {"13.7", false}, {"17.0.1", true},
                        {"9.3", false},  {"", false},  {"x.y", false}, {"100.0", true}};
  for (const auto& c : cases) {
    uikit::Device::setCurrent(PhoneWithSystem(c.version));
    EXPECT_EQ(APMEnvironmentInfo::systemVersionAtLeast(14, 0), c.atLeast14) << c.version;
    EXPECT_EQ(APMIdentity::iOS14OrAbove(), c.atLeast14) << c.version;
  }
}

TEST_F(IdentitySupportTest, LanguageAndTimeZone) {
  auto& info = APMEnvironmentInfo::sharedInstance();
  // The first language in the list is taken and put into lower case.
  platform::Locale::setPreferredLanguagesOverride(std::vector<std::string>{"de-AT", "en"});
  EXPECT_EQ(info.userDefaultLanguage(), "de-at");
  // An empty list is an override with no languages in it; nullopt, used below, removes the
  // override. The fixture does not touch the locale or time zone, so the test must do this itself.
  platform::Locale::setPreferredLanguagesOverride(std::vector<std::string>{});
  EXPECT_FALSE(info.userDefaultLanguage());
  EXPECT_TRUE(Recorded("Failed to get preferred language"));
  platform::Locale::setPreferredLanguagesOverride(std::nullopt);

  struct Case {
    const char* zone;
    int minutes;
  };
  // The sign covers the minutes as well: -(5 * 60 + 30) = -330.
  for (const Case& c : {Case{"GMT-05:30", -330}, Case{"GMT+05:45", 345}, Case{"UTC", 0}}) {
    platform::TimeZone::setLocalOverride(platform::TimeZone::named(c.zone));
    EXPECT_EQ(info.timeZoneOffsetMinutes(), c.minutes) << c.zone;
  }
  platform::TimeZone::setLocalOverride(std::nullopt);
  EXPECT_FALSE(info.deviceModel().empty());
}

}  // namespace
}  // namespace identity_test
