// The role the signed-in user works in, kept under
// "com.facility.myCurrentUser" (1 user, 2 tenant admin, 3 facility admin).
// A role chosen in this run that the preferences could not take (their
// folder locked past the wait on a loaded machine, a full disk) is still the
// role: it is held here and read before what the preferences hold, which is
// the previous role, often the previous user's, until a later store lands.
// Main loop only.
#pragma once

#include <optional>
#include <string>

#include "Facility/Storage/UserType.h"
#include "Platform/Foundation/Status.h"

enum class CurrentRole { kUser = 1, kTenantAdmin = 2, kFacilityAdmin = 3 };

class CurrentUserType {
 public:
  static CurrentUserType& shared();

  // The role chosen in this run and not stored yet, else the stored integer
  // mapped to a role; absent or unknown values read as user.
  CurrentRole currentUser() const;
  // Stores the role; on failure (returned, one log line) it is held in memory.
  platform::Status setCurrentUser(CurrentRole role);
  // Forgets a role held in memory (a new start, a new data root).
  void forgetUnstored() { unstored_.reset(); }
  CurrentRole current() const { return currentUser(); }
  // The stored role as the user type that picks dashboards and names.
  UserType currentUserType() const { return userTypeOf(currentUser()); }

  static CurrentRole roleOf(UserType type);
  static UserType userTypeOf(CurrentRole role);

  // Rewrites the current login record's login type letter for the current
  // role and saves the store; nothing without a stored "empid".
  void updateLoginType();
  void syncLoginType() { updateLoginType(); }

 private:
  CurrentUserType() = default;

  // The role held and the preferences file it was meant for: another data
  // root's preferences are not this role's.
  struct Unstored {
    CurrentRole role;
    std::string file;
  };
  std::optional<Unstored> unstored_;
};
