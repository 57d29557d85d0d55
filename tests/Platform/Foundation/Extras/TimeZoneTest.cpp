#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/TimeZone.h"
#include "tests/support/ProcessEnvironment.h"

namespace {

using platform::Date;
using platform::TimeZone;

// Sets TZ for one test and puts the process's value back afterwards.
class HostTimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override { TimeZone::setLocalOverride(std::nullopt); }
  void TearDown() override { TimeZone::setLocalOverride(std::nullopt); }

 private:
  test_support::SavedProcessVariables savedTz_{"TZ"};
};

TEST_F(HostTimeZoneTest, OverrideWinsOverHost) {
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(TimeZone::local().identifier(), "Asia/Tokyo");
  TimeZone::setLocalOverride(TimeZone::named("Europe/Berlin"));
  EXPECT_EQ(TimeZone::local().identifier(), "Europe/Berlin");
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(TimeZone::local().identifier(), "Europe/Berlin");
  TimeZone::setLocalOverride(std::nullopt);
  EXPECT_EQ(TimeZone::local().identifier(), "America/New_York");
}

// The host zone is kept between calls, so each change of TZ, including back
// to an earlier value, must show on the very next call.
TEST_F(HostTimeZoneTest, ChangedTZIsSeenOnNextCall) {
  unsetenv("TZ");
  const std::string host = TimeZone::local().identifier();
  struct Step {
    const char* tz;  // nullptr: unset
    const char* expected;  // nullptr: the host's zone without TZ
    int seconds;  // at 15 January 2026, 00:00Z
  };
  const Step steps[] = {
      {"America/New_York", "America/New_York", -18000},
      {"America/New_York", "America/New_York", -18000},
      {"Asia/Tokyo", "Asia/Tokyo", 32400},
      {"America/New_York", "America/New_York", -18000},
      {"Australia/Sydney", "Australia/Sydney", 39600},
      {nullptr, nullptr, 0},
      {"Asia/Kolkata", "Asia/Kolkata", 19800},
  };
  for (const auto& step : steps) {
    if (step.tz) {
      setenv("TZ", step.tz, 1);
    } else {
      unsetenv("TZ");
    }
    const TimeZone local = TimeZone::local();
    const std::string label = step.tz ? step.tz : "(unset)";
    if (step.expected) {
      EXPECT_EQ(local.identifier(), step.expected) << label;
      EXPECT_EQ(local.secondsFromGMT(Date{1768435200}), step.seconds) << label;
    } else {
      EXPECT_EQ(local.identifier(), host) << label;
    }
  }
}

struct OffsetCase {
  const char* zone;
  double at;
  int seconds;
};

// Both sides of daylight-saving changes, southern-hemisphere summers,
// half- and quarter-hour zones, dates before 1970.
const OffsetCase kOffsetCases[] = {
    {"America/New_York", 1772953199, -18000},  // 8 March 2026, 01:59:59 EST
    {"America/New_York", 1772953200, -14400},  // one second later, EDT
    {"Europe/Berlin", 1792889999, 7200},       // 25 October 2026, last second of CEST
    {"Europe/Berlin", 1792890000, 3600},
    {"Australia/Sydney", 1768435200, 39600},   // January: daylight saving
    {"Australia/Sydney", 1784073600, 36000},
    {"America/St_Johns", 1768435200, -12600},
    {"America/St_Johns", 1784073600, -9000},
    {"Pacific/Chatham", 1768435200, 49500},
    {"Pacific/Chatham", 1784073600, 45900},
    {"Asia/Kolkata", 1784073600, 19800},
    {"Europe/Berlin", 0, 3600},
    {"America/New_York", -299894400, -14400},  // July 1960
    {"GMT-05:30", 1784073600, -19800},
    {"UTC", 1784073600, 0},
    {"GMT", 1768435200, 0},
};

TEST(TimeZoneOffsetTest, OffsetsAcrossZonesAndDates) {
  // Twice: the second pass answers from zones already loaded.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : kOffsetCases) {
      auto tz = TimeZone::named(c.zone);
      ASSERT_TRUE(tz) << c.zone;
      EXPECT_EQ(tz->secondsFromGMT(Date{c.at}), c.seconds) << c.zone << " at " << c.at << ", pass " << pass;
    }
  }
}

TEST(TimeZoneOffsetTest, ConcurrentCallersGetTheirZonesOffsets) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < 200; ++round) {
        const auto& c = kOffsetCases[(t + static_cast<std::size_t>(round)) % std::size(kOffsetCases)];
        if (TimeZone::named(c.zone)->secondsFromGMT(Date{c.at}) != c.seconds) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
