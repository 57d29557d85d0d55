#include "Facility/Storage/PendingSignOut.h"

#include <utility>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/Log.h"

namespace {

std::optional<platform::Value::Dictionary>& PendingRemovals() {
  static std::optional<platform::Value::Dictionary> removals;
  return removals;
}

}  // namespace

platform::Status PendingSignOut::remove(platform::Value::Dictionary removals,
                                        const std::shared_ptr<LoginEntity>& ending) {
  platform::Status stored = UserDefaultsAccess::setValues(removals);
  if (stored.ok()) {
    PendingRemovals().reset();
    return stored;
  }
  PendingRemovals() = std::move(removals);
  // The keys still name this record: without a role it is no session, at
  // this start or the next, whatever the preferences hold.
  if (ending && ending->logintype) {
    ending->logintype.reset();
    platform::Status marked = CoreDataManager::shared().mainManagedObjectContext().save();
    if (!marked.ok()) platform::LogError("The signed-out login record could not be marked: " + marked.message());
  }
  platform::LogWarning("Sign-out not stored yet: the stored sign-in keys stay unused until their removal is stored");
  return stored;
}

bool PendingSignOut::isPending() { return PendingRemovals().has_value(); }

bool PendingSignOut::retry() {
  if (!PendingRemovals()) return true;
  if (!UserDefaultsAccess::setValues(*PendingRemovals()).ok()) return false;
  PendingRemovals().reset();
  platform::LogInfo("The pending sign-out is stored");
  return true;
}

void PendingSignOut::reset() { PendingRemovals().reset(); }
