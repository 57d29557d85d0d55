// A sign-out's removal of the stored session keys, which always wins. When
// the preferences cannot take it now (their folder locked by another
// process past the wait, a write refused), it stays pending, kept by what
// needs no read of the login store (which may be busy too): a note beside
// the login store naming the employee and token the preferences hold. The
// login record of that employee is marked as naming no role as soon as the
// store takes it, so no later start takes it for a session either way. While
// pending, the keys it removes are not used (no login record is current,
// the door engine reads no tag, a sign-in first stores the removal); it is
// tried again at each root choice, the mark with it, until it is stored.
// The next start finds the note before anything reads the keys: it is
// pending again, as long as the preferences still hold that sign-in; it is
// removed only once they were read and name another (preferences that
// cannot be read name none; a note written while they could not be read
// names none either, and ends whichever sign-in they name). Main loop only.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

class PendingSignOut {
 public:
  // Stores the removal (each key to a null value) in one write; when that
  // fails it is kept pending (noted and the record marked where they can be
  // stored). The write's error, if any.
  static platform::Status remove(platform::Value::Dictionary removals);
  // Whether a removal is waiting to be stored.
  static bool isPending();
  // Tries a pending removal (and a mark not yet stored) again: true when
  // none is pending now.
  static bool retry();
  // Forgets what is held in memory (a new data root, or a new start in
  // tests); the note is read again when next asked.
  static void reset();
  // Where the note is kept.
  static std::string notePath();
};
