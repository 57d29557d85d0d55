/*
 * Defines the key names and the checked reads and writes on them. Reads fetch the stored object
 * and give it only when its type fits the function called. Writes hand the change to the defaults,
 * synchronise, and return the status of the change itself.
 */
#include "Facility/Storage/UserDefaultsKey.h"

namespace {
using T = UserDefaultsValueType;
}

// Each key is a literal and an enum value, set before any code runs, so static initialisers
// elsewhere can use them.
const UserDefaultsKey UserDefaultsKey::emailId{"emailid", T::kText};
const UserDefaultsKey UserDefaultsKey::username{"username", T::kText};
const UserDefaultsKey UserDefaultsKey::isUserInvited{"isuserinvited", T::kBoolean};
const UserDefaultsKey UserDefaultsKey::isPasswordSet{"ispasswordset", T::kBoolean};
const UserDefaultsKey UserDefaultsKey::isUserLogin{"com.facility.isUserLogin", T::kBoolean};
// The spelling is the stored key itself: changing it would leave values already stored under it
// unread.
const UserDefaultsKey UserDefaultsKey::tenantId{"tanentid", T::kText};
const UserDefaultsKey UserDefaultsKey::forgotPasswordId{"forgotPasswordId", T::kText};
const UserDefaultsKey UserDefaultsKey::empId{"empid", T::kInteger};
const UserDefaultsKey UserDefaultsKey::serverUrl{"serverurl", T::kText};
const UserDefaultsKey UserDefaultsKey::accessToken{"accesstoken", T::kText};
const UserDefaultsKey UserDefaultsKey::sensitivity{"sensitivity", T::kText};

platform::UserDefaults& UserDefaultsKey::defaults() { return platform::UserDefaults::standard(); }

namespace UserDefaultsAccess {

// The function decides the type, and key.returnType is not consulted: asked for empId stored as an
// integer, this gives none.
std::optional<std::string> getString(const UserDefaultsKey& key) {
  auto v = UserDefaultsKey::defaults().objectForKey(key.value);
  if (!v || !v->isString()) return std::nullopt;
  return *v->getString();
}

std::optional<std::int64_t> getInt(const UserDefaultsKey& key) {
  auto v = UserDefaultsKey::defaults().objectForKey(key.value);
  if (!v || !v->isInteger()) return std::nullopt;
  return v->getInt();
}

std::optional<bool> getBool(const UserDefaultsKey& key) {
  auto v = UserDefaultsKey::defaults().objectForKey(key.value);
  if (!v || !v->isBool()) return std::nullopt;
  return v->getBool();
}

// Absent, of another type and stored false all read as false; use getBool where absent must be
// told from false.
bool isSet(const UserDefaultsKey& key) { return getBool(key).value_or(false); }

std::string storedServerUrl() { return getString(UserDefaultsKey::serverUrl).value_or(""); }

platform::Status setValue(const platform::Value& value, const UserDefaultsKey& key) {
  auto& d = UserDefaultsKey::defaults();
  platform::Status stored = d.setObject(value, key.value);
  // Runs even when the change failed; the status returned is the one taken before it.
  d.synchronize();
  return stored;
}

// Takes plain text rather than a typed key, so keys outside the typed set can be removed too.
platform::Status remove(const std::string& key) {
  auto& d = UserDefaultsKey::defaults();
  platform::Status removed = d.removeObjectForKey(key);
  d.synchronize();
  return removed;
}

platform::Status setValues(const platform::Value::Dictionary& changes) {
  auto& d = UserDefaultsKey::defaults();
  platform::Status stored = d.setObjects(changes);
  d.synchronize();
  return stored;
}

}  // namespace UserDefaultsAccess
