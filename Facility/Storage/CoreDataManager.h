// The persistent store "Facility" (SQLite file under Application Support)
// and its main context. A file that holds no usable store (cut, overwritten,
// empty) is set aside as "Facility.sqlite.corrupt" and a new store made, so
// the user can sign in again; the login records it still reads are carried
// into the new one: the current sign-in's first, wherever they lie in the
// file, a few others, each without a value longer than its column takes,
// and never more than a new store admits (it is checked as the next start checks it
// before it takes the damaged one's place). A store this run made is
// replaced without touching the copy kept of the one before. One that cannot be read (permissions, a lock held past
// the busy timeout, a folder, a pipe, a device or a link in its place) is
// left as it is and logged once. A companion of the store that is no
// regular file is set aside before SQLite looks for a journal. Without a store the app goes on without
// login records: every fetch and save fails, and sign-in says the login
// cannot be kept; each fetch and save tries the store again, so one that
// could not be read for a while is used once it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Facility/Storage/ManagedObjectContext.h"
#include "Platform/Foundation/SqliteOpener.h"

struct sqlite3;

class CoreDataManager {
 public:
  static CoreDataManager& shared();
  // Closes the store so the next use opens it again (tests switch data roots).
  static void resetShared();

  ManagedObjectContext& mainManagedObjectContext();
  // Empty when the store loaded.
  const std::string& loadError();
  static std::string storePath();

  // The most login records the store is sized for: one is written for each
  // person who signs in on the device, and a replacement carries no more
  // than a hundred; this is a hundred times that.
  static constexpr int kMostLoginRecords = 10'000;
  // The store's bounds. Steps: on a store of kMostLoginRecords records of a
  // sign-in reply's size the most one statement of the program's takes is
  // the value check at opening, 889,000 (the quick check, 150,032; finding
  // one record, 30,021); this is twice the most, rounded up. Length: no
  // value is read past what the web client takes a reply to be (64 MiB);
  // each column is held to what the program writes there
  // (LoginEntity::mostBytes): a text past it, as earlier builds kept, is
  // cleared at the open, and a store holding any other value past it is
  // damaged.
  static constexpr platform::SqliteOpener::Bounds kLoginBounds{1'780'000, 64 << 20, false};

  ~CoreDataManager();

 private:
  CoreDataManager() = default;
  void loadPersistentStores();
  // One try at opening the store (setting a damaged one aside first); the
  // same failure is logged once while it lasts.
  ManagedObjectContext::Load openStore();
  sqlite3* db_ = nullptr;
  // The store this run put in a damaged one's place.
  struct MadeStore {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::optional<MadeStore> made_;
  bool loaded_ = false;
  std::string error_;
  std::string loggedError_;
  std::unique_ptr<ManagedObjectContext> context_;
};
