// Outside bytes in the measurement engine's databases, opened as the engine
// opens them at its start and read as its first work reads them. The first
// byte picks the database (bit 0: the measurement database or the
// experiments one) and the damage (the rest, modulo 5): the input as the
// database file; a good file with the input's edits (testsupport::WithEdits);
// a good file with the input as its -wal; a good file and its -wal with the
// input's edits to the -wal; a good file with the input as its -shm. Nothing
// may crash; an open that fails, having deleted what it cannot use, is
// followed by one that succeeds, on an empty database a write then keeps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/ByteEdits.h"
#include "tests/support/FileText.h"
#include "tests/support/FuzzCheck.h"

namespace {

using testsupport::FuzzCheck;
namespace fs = std::filesystem;
using platform::Value;

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A database's file and its -wal as a running engine leaves them, rows of
// every kind its start reads written after the last checkpoint.
struct GoodFiles {
  std::string main;
  std::string wal;
};

void Remove(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix, ec);
}

GoodFiles Captured(const std::string& path) {
  GoodFiles files{testsupport::FileText(path), testsupport::FileText(path + "-wal")};
  return files;
}

const GoodFiles& GoodMeasurementFiles() {
  static const GoodFiles files = [] {
    const std::string path = APMMeasurementPath(APMDatabase::kDatabaseName);
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    FuzzCheck(database != nullptr, "no good measurement database");
    APMDailyCounts counts(19675, 1, 2, 3, 4, 5);
    FuzzCheck(database->updateDailyCounts(&counts, nullptr), "daily counts not written");
    auto metadata = APMAppMetadata::initWithLastBundleIndex(7, 1.5, 2.5);
    FuzzCheck(metadata && database->updateAppMetadata(&*metadata, nullptr), "app metadata not written");
    auto aggregates = APMEventAggregates::initWithName("_s", 1, 1, 1, 1700000000.0);
    FuzzCheck(aggregates && database->updateEventAggregates(&*aggregates, nullptr), "aggregates not written");
    for (auto& [name, value] : {std::pair<const char*, APMValue>{"plan", APMValue(std::string("gold"))},
                                {"visits", APMValue(int64_t{12})}, {"score", APMValue(2.5)}}) {
      auto attribute = APMUserAttribute::initWithOrigin("app", name, value, 1700000000.0);
      FuzzCheck(attribute && database->updateUserAttribute(&*attribute, nullptr), "user property not written");
    }
    FuzzCheck(database->sqliteStore().upsertRecord({{"fingerprint", Value("kept")}}, "purchase_transactions", nullptr),
          "purchase not written");
    GoodFiles made = Captured(path);
    database->close();
    database.reset();
    Remove(path);
    return made;
  }();
  return files;
}

const GoodFiles& GoodExperimentFiles() {
  static const GoodFiles files = [] {
    const std::string path = APMMeasurementPath(APMEDatabase::kDatabaseName);
    auto database = APMEDatabase::initWithPath(path);
    FuzzCheck(database != nullptr, "no good experiments database");
    for (const char* table : {APMEDatabase::kPendingTable, APMEDatabase::kActivatedTable, APMEDatabase::kLaunchedTable}) {
      FuzzCheck(database->sqliteStore()->upsertRecord({{"sdk_name", Value("sdk")},
                                                   {"snapshotProto", Value(platform::Bytes{0x0a, 0x03, 's', 'd', 'k'})},
                                                   {"timestamp", Value(1700000000.0)},
                                                   {"manually_activated", Value(0)}},
                                                  table, nullptr),
            "snapshot not written");
    }
    GoodFiles made = Captured(path);
    database.reset();
    Remove(path);
    return made;
  }();
  return files;
}

// Lays the damage the first byte picks over the database's files.
void Damage(const std::string& path, const GoodFiles& good, int damage, std::string_view bytes) {
  Remove(path);
  fs::create_directories(fs::path(path).parent_path());
  switch (damage) {
    case 0: Write(path, bytes); break;
    case 1: Write(path, testsupport::WithEdits(good.main, bytes)); break;
    case 2: Write(path, good.main); Write(path + "-wal", bytes); break;
    case 3: Write(path, good.main); Write(path + "-wal", testsupport::WithEdits(good.wal, bytes)); break;
    default: Write(path, good.main); Write(path + "-wal", good.wal); Write(path + "-shm", bytes); break;
  }
}

void MeasurementCase(int damage, std::string_view bytes) {
  const std::string path = APMMeasurementPath(APMDatabase::kDatabaseName);
  Damage(path, GoodMeasurementFiles(), damage, bytes);
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  const bool replaced = database == nullptr;
  if (replaced) database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  FuzzCheck(database != nullptr, "the measurement database did not open a second time");
  // What the engine's start reads.
  (void)database->queryAppMetadata(nullptr);
  (void)database->dailyCounts(nullptr);
  (void)database->allEventAggregates(nullptr);
  (void)database->userAttributesIncludingInternal(true, nullptr);
  (void)database->queryBundlesWithCountLimit(100, 1 << 20, nullptr);
  (void)database->queryMeasurementConfigWithError(nullptr);
  (void)database->allAudienceIDs(nullptr);
  const bool written =
      database->sqliteStore().upsertRecord({{"fingerprint", Value("fuzz")}}, "purchase_transactions", nullptr);
  FuzzCheck(written || !replaced, "a write to a database made afresh failed");
  database->close();
}

void ExperimentsCase(int damage, std::string_view bytes) {
  const std::string path = APMMeasurementPath(APMEDatabase::kDatabaseName);
  Damage(path, GoodExperimentFiles(), damage, bytes);
  auto database = APMEDatabase::initWithPath(path);
  const bool replaced = database == nullptr;
  if (replaced) database = APMEDatabase::initWithPath(path);
  FuzzCheck(database != nullptr, "the experiments database did not open a second time");
  (void)database->deleteStaleActivatedSnapshots(nullptr);
  (void)database->fetchAllActivatedSnapshots(nullptr);
  (void)database->fetchAllPendingSnapshots(nullptr);
  (void)database->fetchAllLaunchedSnapshots(nullptr);
  const bool written = database->sqliteStore()->upsertRecord(
      {{"sdk_name", Value("fuzz")}, {"snapshotProto", Value(platform::Bytes{})}, {"timestamp", Value(0.0)}},
      APMEDatabase::kPendingTable, nullptr);
  FuzzCheck(written || !replaced, "a write to a database made afresh failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TemporaryDataRoot root;  // for the whole run, removed at exit
  static const bool hooked = [] {
    auto config = std::make_shared<APMRemoteConfig>();
    APMEngineHooks::setRemoteConfigProvider([config] { return config; });
    return true;
  }();
  (void)root;
  (void)hooked;
  if (size == 0) return 0;
  platform::LogCapture quiet;  // damage is expected; keep its lines off the console
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int damage = (data[0] >> 1) % 5;
  if (data[0] & 1) {
    ExperimentsCase(damage, bytes);
  } else {
    MeasurementCase(damage, bytes);
  }
  APMMeasurementMonitor().waitForPendingWork();
  return 0;
}
