// Every property list the program keeps, made by its own writers at the
// largest they write in ordinary use (the app's preferences and keychain,
// the installations list, the measurement engine's lists, which hold at
// most 100 default event parameters of the longest names and values): each
// reads back under the kept-list bound exactly as without any bound, and
// the largest leaves the bound ample room.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Analytics/Engine/Monitor/APMMonitoringSampledData.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMPersistentDictionary.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/QuorvaneCore/QRVInstallations.h"

namespace {

namespace fs = std::filesystem;
using platform::PropertyList;
using platform::Value;

std::string Text(std::size_t length, char fill) { return std::string(length, fill); }

// Fills the current data root with the lists the test below walks, so a TemporaryDataRoot must
// already be in place. The ASSERT macros return only from this function, which is why the caller
// has to ask HasFatalFailure afterwards.
void WriteEveryKeptList() {
  // The app: every key it keeps, texts as long as a server sends them.
  Value::Dictionary app;
  // Seven texts of 2048 characters come to 14,336 characters, the bulk of the app's list.
  for (const UserDefaultsKey* key : {&UserDefaultsKey::emailId, &UserDefaultsKey::username,
                                     &UserDefaultsKey::tenantId, &UserDefaultsKey::forgotPasswordId,
                                     &UserDefaultsKey::serverUrl, &UserDefaultsKey::accessToken,
                                     &UserDefaultsKey::sensitivity}) {
    app[key->value] = Value(Text(2048, 't'));
  }
  for (const UserDefaultsKey* key : {&UserDefaultsKey::isUserInvited, &UserDefaultsKey::isPasswordSet,
                                     &UserDefaultsKey::isUserLogin}) {
    app[key->value] = Value(true);
  }
  // The cast comes before the shift because 1 << 40, which is 1,099,511,627,776, does not fit a
  // 32-bit int.
  app[UserDefaultsKey::empId.value] = Value(std::int64_t{1} << 40);
  for (const char* key : {TarneloBLEKeys::tagId, TarneloBLEKeys::destinationFloor, TarneloBLEKeys::boardingFloor,
                          TarneloBLEKeys::selectedFloor, TarneloBLEKeys::encryptionKey}) {
    app[key] = Value(Text(256, 'f'));
  }
  app[TarneloBLEKeys::sensitivity] = Value(std::int64_t{5});
  app[TarneloBLEKeys::shouldAllowPunch] = Value(std::int64_t{1});
  // One call stores the whole dictionary, so a single status answers for all the keys gathered
  // above.
  ASSERT_TRUE(UserDefaultsAccess::setValues(app).ok());
  for (const char* account : {"encryptionkey", "accesstoken", "password", "refreshtoken"}) {
    KeychainHelper::shared().save(Text(4096, 'k'), account);
  }
  // An ASSERT inside the lambda leaves only the lambda, but the failure is still recorded and seen
  // by the caller's HasFatalFailure. The message reads the second argument only when no id came.
  platform::QRVInstallations::installations().installationIDWithCompletion(
      [&](std::optional<std::string> id, std::optional<platform::Status> failed) { ASSERT_TRUE(id) << failed->ToString(); });

  // The engine: its settings with the most default event parameters it
  // keeps, in both places it may keep them.
  auto store = std::make_shared<APMUserDefaults>(std::string(APMPersistedConfig::kSuiteName));
  // Opened on the same suite name as the store it is given, and that name is used again below to
  // read the settings back.
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName, store);
  ASSERT_TRUE(config);
  Value::Dictionary parameters;
  // Each name is padded to exactly 40 characters: "p0" gets 38 fill letters, "p99" gets 37. The
  // number keeps the names distinct, so the dictionary really holds 100 entries. Even numbers
  // carry a text of 100 characters and odd ones a real number, from 1.5 up to 148.5, which makes
  // 50 of each kind.
  for (int i = 0; i < 100; ++i) {
    std::string name = "p" + std::to_string(i);
    name += Text(40 - name.size(), 'n');
    parameters[name] = i % 2 == 0 ? Value(Text(100, 'v')) : Value(1.5 * i);
  }
  config->setDefaultEventParameters(parameters);
  config->setAppInstanceID(Text(32, 'a'));
  config->setAppIDFromKVL(Text(64, 'b'));
  config->setHashedResettableDeviceID(Text(64, 'c'));
  config->setConfigServerETag(Text(128, 'e'));
  config->setConfigServerLastModifiedString(Text(64, 'm'));
  config->setQuorvaneFeatureRollouts(Text(4096, 'r'));
  config->setAppVersion(Text(32, 'v'));
  config->setOSVersion(Text(32, 'o'));
  config->setSessionNumber(1 << 20);
  // In milliseconds this is 2,199,023,255,552, a moment in 2039, so it has at least as many digits
  // as a present-day timestamp.
  config->setFirstOpenTimestampMilliseconds(std::int64_t{1} << 41);
  config->setLastSuccessfulUploadTimestamp(1.7e9);
  config->setSearchAdCampaignValue(Value(true));
  // Comes after the last setter and before the suite is read back below, so that the copy is taken
  // from complete settings.
  config->synchronizeToDisk();
  auto dictionary = APMPersistentDictionary::initWithFileName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(dictionary);
  // Copies everything the suite now holds into the engine's other list, so both places are
  // measured with the same full settings.
  ASSERT_TRUE(dictionary->setObjects(platform::UserDefaults::suite(APMPersistedConfig::kSuiteName).dictionaryRepresentation()).ok());
  dictionary->persistToDisk();

  APMMonitoringSampledData sampled(std::nullopt);
  sampled.insertOrUpdateSampledDataWithKey("monitor", Text(4096, 's'));
  APMUserDefaults monitor(std::string("com.trivandel.kvl.measurement.monitor"));
  // Checked before the optional is dereferenced in the next statement.
  ASSERT_TRUE(sampled.sampledData());
  ASSERT_TRUE(monitor.setObject(*sampled.sampledData(), "monitor").ok());
}

TEST(KeptListCorpusTest, EveryListTheProgramWritesReadsBackAlikeWithinTheBound) {
  platform::TemporaryDataRoot root;
  WriteEveryKeptList();
  // Without this check a failed writer would go unnoticed here, and the loop would measure an
  // incomplete set of lists.
  ASSERT_FALSE(HasFatalFailure());
  PropertyList::Count largest;
  int lists = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    // Folders and files with other extensions are passed over, so they do not add to the count of
    // lists.
    if (!entry.is_regular_file() || entry.path().extension() != ".plist") continue;
    SCOPED_TRACE(entry.path().string());
    ++lists;
    std::ifstream in(entry.path(), std::ios::binary);
    // Read once and handed to both reads and to the count, so all three judge the same bytes.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto plain = PropertyList::read(bytes);
    ASSERT_TRUE(plain.ok()) << plain.status().ToString();
    // The unbounded read has already succeeded by now, so a failure here comes from the bound and
    // not from a malformed list.
    auto kept = PropertyList::read(bytes, PropertyList::kKeptList);
    ASSERT_TRUE(kept.ok()) << kept.status().ToString();
    EXPECT_EQ(*kept, *plain);
    auto counted = PropertyList::countXml(bytes);
    ASSERT_TRUE(counted.ok());
    std::cout << entry.path().filename().string() << ": " << counted->depth << " levels, " << counted->values
              << " values, work " << counted->work << ", " << bytes.size() << " bytes\n";
    // Each maximum is taken on its own, so the result may join the depth of one list with the size
    // of another. That makes the checks at the end at least as strict as checking the lists one by
    // one.
    largest.depth = std::max(largest.depth, counted->depth);
    largest.values = std::max(largest.values, counted->values);
    largest.work = std::max(largest.work, counted->work);
    // The type is named because std::max needs both arguments alike, and size_t need not be the
    // same type as the counter.
    largest.bytes = std::max<std::uint64_t>(largest.bytes, bytes.size());
  }
  // Also keeps the test from passing when the walk finds few lists or none, since the loop would
  // then have checked nothing.
  EXPECT_GE(lists, 6) << "the app's, the keychain's, the installations', the engine's three";
  // Room for the lists to grow some: a writer nearing the bound shows here.
  const PropertyList::Bounds& bound = PropertyList::kKeptList;
  // Depth may use a quarter of its bound, work and bytes an eighth of theirs: a list 3 levels deep
  // needs a depth bound of at least 12.
  EXPECT_LE(largest.depth * 4, bound.depth);
  EXPECT_LE(largest.work * 8, bound.work);
  EXPECT_LE(largest.bytes * 8, bound.bytes);
}

}  // namespace
