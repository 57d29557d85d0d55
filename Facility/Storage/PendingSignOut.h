// A sign-out's removal of the stored session keys, which always wins. When
// the preferences cannot take it now (their folder locked by another
// process past the wait, a write refused), it stays pending: the login
// record it ended is marked in the login store as naming no role, so no
// later start takes it for a session (the root choice ends such a sign-in,
// removing the keys, first thing at the next start); the keys it removes
// are not used while it is pending (the door engine reads no tag, a
// sign-in first stores the removal); and it is tried again at each root
// choice until it is stored. Main loop only.
#pragma once

#include <memory>
#include <optional>

#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

class PendingSignOut {
 public:
  // Stores the removal (each key to a null value) in one write; when that
  // fails it is kept pending and `ending`, the record of the sign-in it
  // ends, is marked. The write's error, if any.
  static platform::Status remove(platform::Value::Dictionary removals, const std::shared_ptr<LoginEntity>& ending);
  // Whether a removal is waiting to be stored.
  static bool isPending();
  // Tries a pending removal again: true when none is pending now.
  static bool retry();
  // Forgets a pending removal (a new data root, in tests).
  static void reset();
};
