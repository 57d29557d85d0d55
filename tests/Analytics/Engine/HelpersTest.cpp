/*
 * Exercises small helpers of the analytics engine: byte and digest conversions, query strings,
 * value equality, names shown in logs, the stored deep link and a few environment checks. The
 * plain tests need no set-up. The two fixtures exist because the code under them reads
 * process-wide state: debug mode and the class registry for log names, and the current clock, the
 * info dictionary and the process environment for the rest. What a test changes there has to be
 * put back in TearDown, or tests that run later in the same process would see it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Engine/Measurement/APMAppEnvironment.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMDictionaryQuery.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/ProcessInfo.h"

namespace {

using platform::Value;

TEST(DataHelpersTest, LeastSignificantBitsAndDigests) {
  EXPECT_EQ(apm_64LeastSignificantBits({}), 0);
  // Bytes are read with the most significant first: 0x01, 0x02 is 1 * 256 + 2 = 258.
  EXPECT_EQ(apm_64LeastSignificantBits({0x01, 0x02}), 258);
  // Of nine bytes the last eight count, 0x0102030405060708. Taking the first eight would give
  // 0x0001020304050607 instead.
  EXPECT_EQ(apm_64LeastSignificantBits({0, 1, 2, 3, 4, 5, 6, 7, 8}), 72623859790382856);
  EXPECT_EQ(apm_MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // 0xff cannot occur in UTF-8, so there is no text to digest and the result is empty.
  EXPECT_FALSE(apm_MD5String("\xff"));
  // MD5("abc") bytes 8-15: d6 96 3f 7d 28 e1 7f 72.
  EXPECT_EQ(apm_64LSBMD5({'a', 'b', 'c'}), static_cast<int64_t>(0xd6963f7d28e17f72ULL));
  // The count is in code points, not bytes: 1 + 2 + 4 bytes make three characters.
  EXPECT_EQ(apm_UTF32Length("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  uint8_t buffer[8] = {};
  EXPECT_TRUE(apm_getUTF32Bytes("\xC3\xA9z", buffer, sizeof buffer));
  // Each code point takes four bytes with the low byte first, so U+00E9 starts at 0 and 'z' at 4.
  // The two of them fill the buffer exactly.
  EXPECT_EQ(buffer[0], 0xE9);
  EXPECT_EQ(buffer[4], 'z');
}

TEST(DataHelpersTest, QueryStrings) {
  struct Case {
    Value::Dictionary dictionary;
    const char* query;
  };
  // A space becomes %20 rather than '+', while '/' and '?' stay as they are. A true value is
  // written as 1.
  const Case cases[] = {
      {{}, ""},
      {{{"a", Value(1)}, {"b", Value("x y")}}, "a=1&b=x%20y"},
      {{{"k&=", Value("v+#/?")}}, "k%26%3D=v%2B%23/?"},
      {{{"u", Value("\xC3\xA9")}}, "u=%C3%A9"},
      {{{"d", Value(1.5)}, {"t", Value(true)}}, "d=1.5&t=1"},
  };
  for (const auto& c : cases) {
    std::string query = apm_queryString(c.dictionary);
    EXPECT_EQ(query, c.query);
    // Round trip: every value comes back as its text.
    auto parsed = apm_dictionaryWithHttpArgumentsString(query);
    for (const auto& [key, value] : c.dictionary) EXPECT_EQ(parsed[key], APMQueryText(value)) << key;
  }
  // With a repeated key the first value stays, so a=3 does not replace a=1.
  auto first = apm_dictionaryWithHttpArgumentsString("a=1&b=2&a=3");
  EXPECT_EQ(first["a"], "1");
  EXPECT_EQ(first["b"], "2");
  // A key without '=' and a key with nothing after it both read as empty text. The empty pieces
  // around the last '&' add no entry, hence two keys.
  auto bare = apm_dictionaryWithHttpArgumentsString("x&y=&&");
  EXPECT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare["x"], "");
  EXPECT_EQ(bare["y"], "");
  // A malformed escape costs the value but not the key: %zz is not hexadecimal and %2 is cut
  // short, so both keys remain with empty text. '+' reads as a space.
  auto broken = apm_dictionaryWithHttpArgumentsString("k=%zz&a+b=c%20d&e=%2");
  EXPECT_EQ(broken["k"], "");
  EXPECT_EQ(broken["a b"], "c d");
  EXPECT_EQ(broken["e"], "");
  EXPECT_FALSE(apm_stringByUnescapingFromURLArgument("%C3"));  // not UTF-8
}

TEST(APMValueTest, EqualityFollowsTheKindAndEqualValuesHashAlike) {
  using platform::Value;
  // The kind is compared before the number, so a double 1.0 and an integer 1 differ.
  EXPECT_NE(APMValue(1.0), APMValue(int64_t{1}));
  EXPECT_EQ(APMValue(1.0).valueType(), APMValue::kDouble);
  EXPECT_EQ(APMValue(Value::Array{}).valueType(), APMValue::kArray);
  struct Pair {
    APMValue a, b;
  };
  // 0.0 and -0.0 compare equal but have different bits, so a hash taken over the raw bits would
  // break the rule that equal values hash alike. The last pair checks the same inside an array.
  const Pair equal[] = {
      {APMValue(0.0), APMValue(-0.0)},
      {APMValue(int64_t{7}), APMValue(int64_t{7})},
      {APMValue("x"), APMValue(std::string("x"))},
      {APMValue(Value::Array{Value("a"), Value(1), Value(-0.0)}), APMValue(Value::Array{Value("a"), Value(1), Value(0.0)})},
  };
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(a, b) << a.description();
    EXPECT_EQ(a.hash(), b.hash()) << a.description();
  }
  EXPECT_NE(APMValue(Value::Array{Value("a")}), APMValue(Value::Array{Value("b")}));
  EXPECT_NE(APMValue("1"), APMValue(int64_t{1}));
}

class NamesForLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Work already queued on the monitor is finished first, so that the mode saved here is the
    // settled one.
    APMMeasurementMonitor().waitForPendingWork();
    wasDebug_ = APMMeasurementMonitor().isDebugModeEnabled();
  }
  void TearDown() override {
    APMMeasurementMonitor().setDebugModeEnabled(wasDebug_);
    platform::ClassRegistry::shared().unregisterClass("QRVAnalytics");
    APMMeasurementMonitor().waitForPendingWork();
  }
  // Members are destroyed after TearDown, so work drained there still finds its data root.
  platform::TemporaryDataRoot root_;
  bool wasDebug_ = false;
};

TEST_F(NamesForLoggingTest, InternalNamesShowTheirPublicNameInDebugMode) {
  APMMeasurementMonitor().setDebugModeEnabled(false);
  EXPECT_EQ(APMEventNameForLogging("_vs"), "_vs");
  APMMeasurementMonitor().setDebugModeEnabled(true);
  EXPECT_EQ(APMEventNameForLogging("_vs"), "_vs");  // public interface class absent
  // Both conditions are needed for the public name: debug mode alone left "_vs" unchanged above.
  platform::ClassRegistry::shared().registerClass("QRVAnalytics");
  EXPECT_EQ(APMEventNameForLogging("_vs"), "screen_view (_vs)");
  EXPECT_EQ(APMParameterNameForLogging("_err"), "tq_error (_err)");
  EXPECT_EQ(APMParameterNameForLogging("_unknown"), "_unknown");
  EXPECT_EQ(APMParameterNameForLogging("level"), "level");
  EXPECT_EQ(APMUserPropertyNameForLogging("_exp_12"), "experiment_id (_exp_12)");
  EXPECT_EQ(APMUserPropertyNameForLogging("_fot"), "first_open_time (_fot)");
  // Lines are sorted by the name shown: 'b' comes before 'tq_error (_err)', though the raw key
  // '_err' would sort ahead of 'b'. The error number 5 is also given its name.
  std::string dump = APMParametersForLogging({{"_err", APMValue(int64_t{5})}, {"b", APMValue("x")}});
  EXPECT_EQ(dump, "{\n    b = x;\n    tq_error (_err) = ParameterLimitReached (5);\n}");
}

class AppEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start of 10000 leaves room to set the clock back without going below zero.
    clock_ = std::make_shared<platform::ManualClock>(10000.0);
    platform::Clock::setCurrent(clock_);
  }
  void TearDown() override {
    platform::Clock::setCurrent(nullptr);
    platform::Bundle::main().setInfoDictionaryOverride(std::nullopt);
    platform::ProcessInfo::processInfo().resetForTesting();
  }
  platform::TemporaryDataRoot root_;
  std::shared_ptr<platform::ManualClock> clock_;
};

TEST_F(AppEnvironmentTest, StoredDeepLinkExpiry) {
  APMUserDefaults defaults(std::string("links"));
  EXPECT_FALSE(APMIsStoredDeepLinkExpired(defaults, 100));
  APMStoreDeepLink(defaults, Value("app://x"));
  clock_->advance(100);
  // An age equal to the limit is still valid; 101 seconds is the first that expires.
  EXPECT_FALSE(APMIsStoredDeepLinkExpired(defaults, 100));
  clock_->advance(1);
  EXPECT_TRUE(APMIsStoredDeepLinkExpired(defaults, 100));
  // The link was stored at 10000, so at 9800 its age is -200 seconds, which counts as expired.
  clock_->setNow(10000.0 - 200);
  EXPECT_TRUE(APMIsStoredDeepLinkExpired(defaults, 100));  // clock set back
  APMClearStoredDeepLink(defaults);
  EXPECT_FALSE(defaults.objectForKey("/trivandel/measurement/deep_link"));
  // The call below takes a configuration but no defaults object, so this link goes into the
  // standard defaults.
  APMStoreDeepLink(APMUserDefaults::standardUserDefaults(), Value("app://y"));
  // One second more than seven days: 7 * 86400 = 604800.
  clock_->advance(604801);
  APMRemoteConfig config;
  EXPECT_TRUE(APMClearStoredDeepLinkIfExpired(config));
  EXPECT_FALSE(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/deep_link"));
}

TEST_F(AppEnvironmentTest, PreviousHourAndEnvironment) {
  // An exact hour belongs to the hour it begins, so the previous one starts at 0. One millisecond
  // earlier falls into the hour starting at 0, whose predecessor starts at -3600000.
  EXPECT_EQ(APMPreviousHourStartMillis(3600000), 0);
  EXPECT_EQ(APMPreviousHourStartMillis(3599999), -3600000);
  EXPECT_EQ(APMPreviousHourStartMillis(7200001), 3600000);
  // Going back an hour from the smallest value would overflow, so it is returned unchanged.
  EXPECT_EQ(APMPreviousHourStartMillis(INT64_MIN), INT64_MIN);
  EXPECT_FALSE(APMAEU::isNOD());
  EXPECT_NE(APMAEU::deviceModel(), "x86_64");
  platform::ProcessInfo::processInfo().setEnvironmentValueForTesting("ActivePrewarm", "1");
  EXPECT_TRUE(APMIsActivePrewarm());
  // The value decides, not merely the presence of the variable.
  platform::ProcessInfo::processInfo().setEnvironmentValueForTesting("ActivePrewarm", "0");
  EXPECT_FALSE(APMIsActivePrewarm());
  EXPECT_FALSE(APMHasSceneManifest());
  // An empty dictionary suffices for the scene manifest, since only the key's presence is asked
  // for.
  platform::Bundle::main().setInfoDictionaryOverride(
      Value::Dictionary{{"UIApplicationSceneManifest", Value::dictionary()},
                        {"QuorvaneAppStoreReceiptURLCheckEnabled", Value(false)}});
  EXPECT_TRUE(APMHasSceneManifest());
  EXPECT_FALSE(APMAEU::appStoreRURL());
  EXPECT_FALSE(APMIsAppActive());
}

}  // namespace
