/*
 * Forwards reads and writes to a platform store chosen by the suite name, after refusing empty
 * keys with a warning. The store is looked up on each call, and the name that selects it is fixed
 * at construction. The preferences-library flag does not affect that choice; it decides how
 * clearAllData empties the domain and whether a failed synchronize is logged. The mutex guards
 * only the two flags, not the store calls.
 */
#include "Analytics/Engine/Monitor/APMUserDefaults.h"

#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/TrivandelUtilities/TVULogger.h"

namespace {

constexpr const char* kTag = "<VurAvizivozora>";

}  // namespace

bool APMUserDefaults::userPreferenceEnabled() {
  // Read once per process. A missing or non-numeric entry counts as on; only a number equal to
  // zero turns it off.
  static const bool enabled = [] {
    auto value = APMMainBundle::infoValue("UseCFPreferencesLibrary");
    if (value && value->isNumber()) return value->numberAsDouble().value_or(0) != 0;
    return true;
  }();
  return enabled;
}

APMUserDefaults& APMUserDefaults::standardUserDefaults() {
  // Never deleted, so the reference stays usable while other statics are destroyed at exit.
  static APMUserDefaults* shared = [] {
    auto* defaults = new APMUserDefaults();
    defaults->isPreferenceFileExcluded_ = true;
    return defaults;
  }();
  return *shared;
}

APMUserDefaults::APMUserDefaults() : APMUserDefaults(std::nullopt) {}

APMUserDefaults::APMUserDefaults(std::optional<std::string> suiteName)
    : suiteName_(std::move(suiteName)), useCFPreferencesLibrary_(userPreferenceEnabled()) {
  // An empty suite name leaves appName_ empty and so selects the same store as no suite, though
  // suiteName() still returns the empty string.
  if (suiteName_ && !suiteName_->empty()) appName_ = *suiteName_;
}

platform::UserDefaults& APMUserDefaults::store() const {
  // Either way the domain is the suite's, or the application's own without one.
  if (appName_.empty()) return platform::UserDefaults::standard();
  return platform::UserDefaults::suite(appName_);
}

bool APMUserDefaults::useCFPreferencesLibrary() const {
  std::lock_guard<std::mutex> lock(mu_);
  return useCFPreferencesLibrary_;
}

void APMUserDefaults::setUseCFPreferencesLibrary(bool use) {
  std::lock_guard<std::mutex> lock(mu_);
  useCFPreferencesLibrary_ = use;
}

bool APMUserDefaults::isPreferenceFileExcluded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return isPreferenceFileExcluded_;
}

std::optional<platform::Value> APMUserDefaults::objectForKey(std::string_view key) const {
  if (key.empty()) {
    platform::TVULogWarning(kTag, false, "I-ACS041001", "Cannot get object for invalid user default key.");
    return std::nullopt;
  }
  return store().objectForKey(key);
}

platform::Status APMUserDefaults::setObject(const platform::Value& value, std::string_view key) {
  if (key.empty()) {
    platform::TVULogWarning(kTag, false, "I-ACS041002", "Cannot set object for invalid user default key.");
    return platform::Status::InvalidArgument("empty key");
  }
  // A null value means removal, so callers can clear a key through the same call.
  platform::Status status =
      value.isNull() ? store().removeObjectForKey(key) : store().setObject(value, key);
  // A file that cannot be read or written is logged by the store, once per
  // file and failure; this line is for values it cannot hold (a nested null).
  if (status.IsInvalidArgument()) {
    platform::TVULogWarning(kTag, false, "I-ACS041003",
                            "Cannot set invalid object to user defaults. Must be a string or number "
                            "or an array. Value %@",
                            {value.description()});
  }
  return status;
}

platform::Status APMUserDefaults::setObjects(const platform::Value::Dictionary& changes) {
  // One empty key refuses the whole batch before anything is written.
  if (changes.count("")) {
    platform::TVULogWarning(kTag, false, "I-ACS041002", "Cannot set object for invalid user default key.");
    return platform::Status::InvalidArgument("empty key");
  }
  platform::Status status = store().setObjects(changes);
  if (status.IsInvalidArgument()) {
    platform::TVULogWarning(kTag, false, "I-ACS041003",
                            "Cannot set invalid object to user defaults. Must be a string or number "
                            "or an array. Value %@",
                            {platform::Value(changes).description()});
  }
  return status;
}

void APMUserDefaults::removeObjectForKey(std::string_view key) {
  if (key.empty()) {
    platform::TVULogWarning(kTag, false, "I-ACS041002", "Cannot set object for invalid user default key.");
    return;
  }
  store().removeObjectForKey(key);
}

void APMUserDefaults::clearAllData() {
  if (useCFPreferencesLibrary()) {
    // Emptied in one write: a process ending part-way leaves no half.
    platform::UserDefaults& defaults = store();
    platform::Value::Dictionary removals;
    // Each key is paired with a null value, which marks it for removal in the batch: keys "a" and
    // "b" become {a: null, b: null}.
    for (const auto& key : defaults.allKeys()) removals.emplace(key, platform::Value());
    if (!removals.empty()) (void)defaults.setObjects(removals);
    return;
  }
  // Without a suite the domain to remove goes by the bundle identifier, since this call needs an
  // explicit name.
  std::string domain = appName_.empty() ? APMMainBundle::bundleIdentifier() : appName_;
  platform::UserDefaults::removePersistentDomainForName(domain);
}

bool APMUserDefaults::synchronize() {
  bool ok = store().synchronize();
  // Without the preferences library a failure shows only in the return value.
  if (!ok && useCFPreferencesLibrary()) {
    platform::TVULogError(kTag, false, "I-ACS041004", "Cannot synchronize user defaults to disk");
  }
  // Taken only after useCFPreferencesLibrary() has returned: that getter locks the same
  // non-recursive mutex, so holding it earlier would deadlock.
  std::lock_guard<std::mutex> lock(mu_);
  // Backup exclusion is for named suites only and is done once per object.
  if (isPreferenceFileExcluded_ || appName_.empty()) return ok;
  std::string path = store().filePath();
  auto& files = platform::FileManager::defaultManager();
  // If the file does not exist yet, the flag stays false and the next synchronize tries again. The
  // same holds when the exclusion fails, which does not change the result returned.
  if (files.fileExistsAtPath(path)) {
    platform::Status status = files.setExcludedFromBackup(path, true);
    if (status.ok()) {
      isPreferenceFileExcluded_ = true;
    } else {
      platform::TVULogWarning(kTag, false, "I-ACS041000",
                              "Failed to exclude preferences file from backup. Error code %@",
                              {status.ToString()});
    }
  }
  return ok;
}
