// A context over the "Facility" SQLite store: hands out one object per row,
// keeps unsaved inserts, and writes inserted and changed records on save.
// A row's values are read once, when its object is first handed out, and a
// fetch asked again before any write to the store answers from memory.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

struct sqlite3;
class LoginEntity;

// Equality of attributes, all of them required.
struct Predicate {
  platform::Value::Dictionary equals;
  // "empid == 12 AND logintype == \"U\"", "TRUEPREDICATE" when empty.
  std::string description() const;
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

class ManagedObjectContext {
 public:
  // Another try at loading the store: the database, or null with the error
  // and whether a write failed.
  struct Load {
    sqlite3* db = nullptr;
    std::string error;
    bool failedWriting = false;
  };
  using Loader = std::function<Load()>;

  // db may be null: the store failed to load; every fetch and save then
  // fails, unless reload (tried again at each fetch and save while there is
  // no store) loads it: a store busy or unreadable for a while is not gone
  // for the run. loadFailedWriting: it could not be made or changed (a full
  // disk, say) rather than read.
  ManagedObjectContext(sqlite3* db, std::string loadError, bool loadFailedWriting = false, Loader reload = {});

  // The store failed to load because a write failed.
  bool loadFailedWriting() const { return !db_ && loadFailedWriting_; }

  std::shared_ptr<LoginEntity> insertNewObject();
  platform::Result<std::vector<std::shared_ptr<LoginEntity>>> fetch(const Predicate& predicate,
                                                                      const std::vector<SortDescriptor>& sort);
  bool hasChanges() const;
  platform::Status save();
  // Saves when there are changes; failures are logged, not passed on.
  void saveChanges();

 private:
  // True when there is a store, after another try at loading it if needed.
  bool haveStore();

  sqlite3* db_;
  Loader reload_;
  bool justFailed_;
  std::string loadError_;
  bool loadFailedWriting_;
  std::map<std::int64_t, std::shared_ptr<LoginEntity>> registered_;
  // The rows each fetch (its statement and values) matched, while no write
  // changed the store: a start asks for the current record many times.
  std::map<std::string, std::vector<std::int64_t>> matched_;
  // The store's data version when matched_ was filled: another connection's
  // commit changes it, and this one's saves clear matched_.
  std::int64_t matchedVersion_ = -1;
  std::vector<std::shared_ptr<LoginEntity>> inserted_;
};
