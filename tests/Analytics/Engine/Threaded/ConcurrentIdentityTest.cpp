/*
 * Runs the identity and consent code from eight threads at once and checks that the answers stay
 * well formed and consistent. RunTogether releases the threads together and joins them, so
 * everything after it reads settled results. Inside the threads, bad answers are counted in
 * atomics, and the assertions follow the join. Many calls drop their result because they are there
 * only to compete with the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Storage/Identity/APMIdentifiers.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Analytics/Engine/IdentityFixture.h"

namespace identity_test {
namespace {

constexpr int kThreads = 8;

// Starts every body at once and joins them.
template <typename Body>
void RunTogether(int threads, Body body) {
  // Acts as a starting gate: each worker counts itself in and yields until all have arrived, so
  // that no body finishes before the last thread exists. The lambda takes t by value because the
  // loop changes it; the other captures are references, which the join keeps valid.
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      body(t);
    });
  }
  for (auto& worker : workers) worker.join();
}

// True for exactly 32 uppercase hex digits, and false for a missing ID.
bool IsAppInstanceID(const std::optional<std::string>& id) {
  return id && id->size() == 32 && id->find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

using ConcurrentIdentityTest = IdentityFixture;

TEST_F(ConcurrentIdentityTest, AdEventIDsAreUniqueAndConsecutiveAcrossThreads) {
  constexpr int kPerThread = 2000;
  std::vector<std::vector<uint64_t>> seen(kThreads);
  RunTogether(kThreads, [&](int t) {
    APMIdentifiers& identifiers = APMIdentifiers::sharedInstance();
    // The ID is parsed as signed and then cast, so a counter value with its top bit set, printed
    // as a negative number, maps back to its unsigned form.
    for (int i = 0; i < kPerThread; ++i) seen[t].push_back(static_cast<uint64_t>(std::stoll(identifiers.adEventID())));
  });
  std::vector<uint64_t> all;
  for (const auto& ids : seen) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) || ids.front() > ids.back()) << "each thread sees them grow";
    all.insert(all.end(), ids.begin(), ids.end());
  }
  // Offsets from the smallest handed out, wrapping like the counter does.
  const uint64_t base = *std::min_element(all.begin(), all.end());
  std::set<uint64_t> offsets;
  for (uint64_t id : all) offsets.insert(id - base);
  EXPECT_EQ(offsets.size(), all.size()) << "no ID twice";
  // Eight threads take 2000 IDs each, so there are 16000 distinct offsets from zero. A largest
  // offset of 15999 leaves no room for a gap.
  EXPECT_EQ(*offsets.rbegin(), all.size() - 1) << "no gaps";
}

TEST_F(ConcurrentIdentityTest, IdentityReadsAndWritesFromManyThreads) {
  setRemoteSettings({{"measurement.ad_id_cache_time", "0"}});
  auto config = makeConfig();
  auto identity = makeIdentity(config);
  std::vector<std::string> keys(kThreads), ephemerals(kThreads);
  std::atomic<int> malformed{0};
  RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < 200; ++i) {
      // Threads with neighbouring numbers are in different cases at the same step, and each thread
      // passes through all six cases as i grows.
      switch ((t + i) % 6) {
        case 0:
          apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(i % 4);
          // In this case t + i is divisible by six, so i has the parity of t. Odd threads write
          // the real ID and even threads the zero one, which keeps the two competing.
          SetAdvertising(true, i % 2 ? "6D92078A-8246-4BA4-AE5B-76104861E7DC" : APMIdentity::kZeroDeviceID);
          break;
        case 1:
          if (!IsAppInstanceID(identity->appInstanceID())) ++malformed;
          break;
        case 2: {
          auto id = identity->resettableDeviceID();
          // A missing ID is allowed, since other threads keep changing the status and the ID. One
          // that is present must have the 36 characters of a UUID string.
          if (id && id->size() != 36) ++malformed;
          identity->appleConsentStatus();
          identity->limitedAdTracking();
          break;
        }
        case 3:
          if (!identity->sessionStitchingTokenWithSessionNumber(i, i % 3 == 0, t % 2 == 0)) ++malformed;
          break;
        case 4:
          identity->setQuorvaneInstallationID("installation-" + std::to_string(t));
          identity->updateIdentifiers();
          // Another thread may have stored its own number in the meantime, so only the shared
          // prefix can be checked.
          if (identity->quorvaneInstallationID().rfind("installation-", 0) != 0) ++malformed;
          break;
        default:
          // Competes with the token request above, which must still get a token whenever the reset
          // lands.
          identity->resetSessionStitchingToken();
          identity->hashedResettableDeviceID();
          break;
      }
    }
    // Each thread writes only its own element, so the vectors need no lock.
    keys[t] = identity->diversionKey();
    ephemerals[t] = identity->ephemeralAppInstanceID();
  });
  EXPECT_EQ(malformed.load(), 0);
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(keys[t], keys[0]) << "one diversion key";
    EXPECT_EQ(ephemerals[t], ephemerals[0]) << "one ephemeral ID";
  }
  EXPECT_EQ(keys[0].size(), 5u);
}

TEST_F(ConcurrentIdentityTest, ConsentChangesWhileTheIdentityRefreshes) {
  setRemoteSettings({{"measurement.ad_id_cache_time", "0"}});
  auto config = makeConfig();
  auto identity = makeIdentity(config);
  std::atomic<int> badSignals{0};
  RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < 150; ++i) {
      // Threads t and t + 4 have the same role below and the same parity, so they send equal
      // values at equal steps, while neighbouring roles send the opposite one.
      const char* status = (i + t) % 2 ? "granted" : "denied";
      switch (t % 4) {
        case 0:
          APMAnalytics::setConsent(
              APMConsentSettingsUtil::Settings{{"analytics_storage", platform::Value(status)},
                                               {"ad_storage", platform::Value(status)}});
          break;
        case 1:
          APMConsentSettingsUtil::updateSettings(
              APMConsentSettingsUtil::Settings{{"analytics_storage", platform::Value(status)}});
          break;
        case 2: {
          const std::string signals = APMConsentSettingsUtil::consentSignals();
          // The expected form is G1 followed by two characters, each 1, 0 or a dash, as in G110.
          // The size is tested first, so the two index reads stay in range.
          const bool wellFormed = signals.size() == 4 && signals.rfind("G1", 0) == 0 &&
                                  std::string("10-").find(signals[2]) != std::string::npos &&
                                  std::string("10-").find(signals[3]) != std::string::npos;
          if (!wellFormed) ++badSignals;
          APMConsentSettingsUtil::isAdStorageDenied();
          APMConsentSettingsUtil::consentDiagnostics();
          break;
        }
        default:
          identity->appInstanceID();
          identity->enforceConsentSettings();
          identity->sessionStitchingTokenWithSessionNumber(i, false, false);
          break;
      }
    }
  });
  EXPECT_EQ(badSignals.load(), 0);

  // Once the threads are done, the last consent decides.
  APMConsentSettingsUtil::updateSettings(APMConsentSettingsUtil::Settings{{"analytics_storage", platform::Value("denied")}});
  // Denial must empty both the identity's answer and the ID held in the config.
  EXPECT_FALSE(identity->appInstanceID());
  EXPECT_FALSE(config->appInstanceID());
  APMConsentSettingsUtil::updateSettings(APMConsentSettingsUtil::Settings{{"analytics_storage", platform::Value("granted")}});
  // Only the form is checked here; the new ID is not compared with an earlier one.
  EXPECT_TRUE(IsAppInstanceID(identity->appInstanceID()));
}

TEST_F(ConcurrentIdentityTest, VendorIDReadByManyThreadsWhileTheMainLoopTurns) {
  auto identity = makeIdentity();
  std::vector<std::optional<std::string>> results(kThreads);
  std::atomic<int> done{0};
  // RunTogether blocks until its threads are joined, so it runs on a thread of its own and leaves
  // this one free to turn the main loop.
  std::thread group([&] {
    RunTogether(kThreads, [&](int t) {
      results[t] = identity->identifierForVendor();
      done.fetch_add(1);
    });
  });
  // Must not be an ASSERT: returning early would destroy a joinable std::thread, which terminates
  // the program.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done.load() == kThreads; }, 30));
  group.join();
  ASSERT_TRUE(results[0]);
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(*results[0], uikit::Device::identifierForVendor()->uuidString());
}

}  // namespace
}  // namespace identity_test
