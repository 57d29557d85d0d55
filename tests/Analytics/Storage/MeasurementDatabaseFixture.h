// A fresh measurement database in a temporary data root, on a manual clock
// at kFixtureNow, with its own remote configuration and persisted settings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

inline constexpr double kFixtureNow = 1700000000.0;

class MeasurementDatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>(kFixtureNow);
    platform::Clock::setCurrent(clock_);
    APMEngineHooks::reset();
    APMMeasurementMonitor().clearMonitoringData();
    APMMonitor::setMonitoredObserverForTesting([this](std::string_view message) {
      std::lock_guard<std::mutex> lock(monitoredMutex_);
      monitored_.emplace_back(message);
    });
    config_ = std::make_shared<APMRemoteConfig>();
    APMEngineHooks::setRemoteConfigProvider([this] { return config_; });
    persisted_ = APMPersistedConfig::initWithSuiteName("measurement-database-test");
    APMError error;
    database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(database_) << error.localizedDescription();
  }
  void TearDown() override {
    database_.reset();
    APMMeasurementMonitor().waitForPendingWork();
    APMMonitor::setMonitoredObserverForTesting({});
    APMEngineHooks::reset();
    platform::Clock::setCurrent(nullptr);
  }
  // Console lines, and the lines offered to the health record, which alone
  // gets levels 2 and 5 (it keeps one of them picked at random: a line
  // another task offers meanwhile may displace the one asked for), since
  // the last call.
  bool Logged(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    bool found = capture_.contains(fragment);
    {
      std::lock_guard<std::mutex> lock(monitoredMutex_);
      for (const std::string& line : monitored_) found = found || line.find(fragment) != std::string::npos;
      monitored_.clear();
    }
    APMMeasurementMonitor().clearMonitoringData();
    return found;
  }
  int64_t Count(const std::string& table) {
    return database_->sqliteStore().rowCountForTableWithName(table, nullptr).value_or(-1);
  }

  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
  std::mutex monitoredMutex_;
  std::vector<std::string> monitored_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<APMRemoteConfig> config_;
  std::shared_ptr<APMPersistedConfig> persisted_;
  std::shared_ptr<APMDatabase> database_;
};
