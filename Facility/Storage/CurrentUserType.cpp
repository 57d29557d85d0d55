/*
 * Keeps the user's role as an integer preference, with an in-memory copy that is read first while
 * the last write has failed. A set tries the preferences, then drops or fills that copy by the
 * result, so the next read gives the new role either way. Setting a role leaves the login record
 * alone; updateLoginType copies the role there and must be called after it.
 */
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Storage/PendingSignOut.h"

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/Log.h"

CurrentUserType& CurrentUserType::shared() {
  static auto& instance = *new CurrentUserType();
  return instance;
}

CurrentRole CurrentUserType::currentUser() const {
  // The held role counts only while the preferences file is the one it was set for.
  if (unstored_ && unstored_->file == UserDefaultsKey::defaults().filePath()) return unstored_->role;
  auto v = UserDefaultsKey::defaults().objectForKey(kMyCurrentUserKey);
  // A missing or non-integer value becomes 0 and, like 1 or 7, falls to the default case.
  std::int64_t stored = (v && v->isInteger()) ? *v->getInt() : 0;
  switch (stored) {
    case 2: return CurrentRole::kTenantAdmin;
    case 3: return CurrentRole::kFacilityAdmin;
    default: return CurrentRole::kUser;
  }
}

CurrentRole CurrentUserType::roleOf(UserType type) {
  switch (type) {
    case UserType::TenantAdmin: return CurrentRole::kTenantAdmin;
    case UserType::FacilityAdmin: return CurrentRole::kFacilityAdmin;
    case UserType::User: return CurrentRole::kUser;
  }
  return CurrentRole::kUser;
}

UserType CurrentUserType::userTypeOf(CurrentRole role) {
  switch (role) {
    case CurrentRole::kTenantAdmin: return UserType::TenantAdmin;
    case CurrentRole::kFacilityAdmin: return UserType::FacilityAdmin;
    case CurrentRole::kUser: return UserType::User;
  }
  return UserType::User;
}

platform::Status CurrentUserType::setCurrentUser(CurrentRole role) {
  auto& d = UserDefaultsKey::defaults();
  // The enumerator's number is what is stored: kFacilityAdmin is written as 3, which currentUser
  // matches as case 3, so renumbering would misread existing preferences.
  platform::Status stored = d.setInteger(static_cast<int>(role), kMyCurrentUserKey);
  d.synchronize();
  if (stored.ok()) {
    unstored_.reset();
  } else {
    unstored_ = Unstored{role, d.filePath()};
    // The write's failure is logged where it happened, once per file.
    platform::LogWarning("The role could not be stored now; it is kept for this run");
  }
  return stored;
}

void CurrentUserType::updateLoginType() {
  // The stored keys of a sign-out not stored yet name no one: its record's
  // mark must not be undone.
  if (PendingSignOut::isPending()) return;
  auto empId = UserDefaultsAccess::getInt(UserDefaultsKey::empId);
  if (!empId) return;
  auto records = LoginEntity::fetchObjects(Predicate{{{"empid", platform::Value(*empId)}}}, std::nullopt);
  if (!records || records->empty()) return;
  // Reads through currentUser, so a role held only in memory reaches the record too.
  records->front()->logintype = UserTypes::loginLetter(currentUserType());
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
}
