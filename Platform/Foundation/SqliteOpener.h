// Opens every SQLite store the program keeps in its data root (the login
// store, the engine's databases) the one way. A store is outside input:
// another program, or a copy from elsewhere, may have written it. So:
//  - its companions (-journal, -wal, -shm) that are no regular file are set
//    aside before SQLite looks at them, each with one line;
//  - it is opened never through a link, in SQLite's defensive
//    configuration with its schema untrusted (no function a schema names
//    runs with side effects, no load of extensions, no double-quoted
//    strings);
//  - each statement of the owner's, with the trigger programs it runs, is
//    bounded in virtual-machine steps, sized from the largest the owner
//    runs, and no string or blob may be longer than the largest value the
//    owner writes (SQLITE_LIMIT_LENGTH), so a value past it fails to read
//    with SQLITE_TOOBIG;
//  - schemaProblem and valueProblem tell whether the file holds only what
//    the owner makes: the owner takes anything else as damage. Beside the
//    one ceiling for every value, the owner names the longest value each
//    of its columns holds, from what it writes there. A limit is what this
//    build writes: where an earlier build wrote longer values, one past it
//    costs what holds it (its row), never the store.
// Thread-safe: the step count is per thread, and SQLite runs one statement
// at a time on a thread.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class SqliteOpener {
 public:
  // What the owner's own statements and values need, with room.
  struct Bounds {
    // Virtual-machine steps one statement may take.
    std::int64_t stepsPerStatement;
    // The longest string or blob, in bytes.
    int valueBytes;
    // The owner makes triggers of its own; otherwise none runs, nor any view.
    bool ownTriggers;
  };

  // The longest value, in bytes, the owner writes to a column of its own,
  // with room, its names matched as SQLite matches them (sameName). A
  // column not named is held to Bounds::valueBytes alone. A
  // number is within any limit (its text is at most 24 bytes; set none
  // below kMinLimitBytes). It owns its names: owners build their lists
  // from definitions that may not outlive them.
  struct ColumnLimit {
    // Where an earlier build wrote values longer than this one does, a
    // value past the limit (within the bound) is no damage: this takes
    // away what holds one, given the SQL condition a row of the table meets
    // when its value passes the limit, and answers SQLite's code. It may
    // delete the row or what the row belongs to, or clear the value;
    // afterwards no row of the column may pass the limit.
    using RemovePast = std::function<int(sqlite3* db, const std::string& past)>;
    ColumnLimit(std::string table, std::string column, std::int64_t bytes, RemovePast removePast = {})
        : table(std::move(table)), column(std::move(column)), bytes(bytes), removePast(std::move(removePast)) {}
    std::string table, column;
    std::int64_t bytes;
    RemovePast removePast;
  };
  using ColumnLimits = std::span<const ColumnLimit>;
  // A column whose values past its limit an earlier build wrote, and the
  // rows their removal changed (in every table it touched).
  struct Removed {
    std::string table, column;
    std::int64_t rows;
  };

  // A row of sqlite_schema.
  struct SchemaObject {
    std::string type, name, table, sql;
  };
  // Whether the object is one the owner makes.
  using OwnObject = std::function<bool(const SchemaObject&)>;

  // Steps between two looks at a statement's count.
  static constexpr int kStepsPerCheck = 1000;
  static constexpr std::int64_t kMinLimitBytes = 32;
  // Columns one statement of valueProblem looks at.
  static constexpr std::size_t kColumnsPerCheck = 50;

  // Sets aside what is no regular file at a companion's place, then opens
  // the store as sqlite3_open_v2 does (SQLITE_OPEN_NOFOLLOW added) and
  // defends it. A companion that could not be moved aside: SQLITE_CANTOPEN,
  // *db null and *problem (when given) the reason, already logged.
  static int open(const std::string& path, int flags, const Bounds& bounds, sqlite3** db,
                  std::string* problem = nullptr);
  // Tests only: called with the path of every store opened. Empty removes it.
  static void setOpenObserverForTesting(std::function<void(const std::string& path)> observer);
  // The defences alone, for a connection opened otherwise.
  static void defend(sqlite3* db, const Bounds& bounds);
  // A connection whose statement trace a caller replaced (a test's) calls
  // this with the trace's statement and text at each, as the opener's own
  // trace does. A statement's budget starts anew only at its own start: the
  // trigger programs it runs (traced too) spend the same budget.
  static void statementStarted(const Bounds& bounds, sqlite3_stmt* statement, const char* text);

  // The most steps one statement has taken in this process, to the
  // kStepsPerCheck: what a store's bound is sized from.
  static std::int64_t mostStepsTaken();
  // Tests only: starts that measure afresh.
  static void forgetMostStepsForTesting();

  // Why the schema holds something the owner does not make, in one clause
  // ("its schema holds a trigger \"t\" the program does not make"), or
  // empty. SQLite's code for a failed read, else SQLITE_OK.
  static int schemaProblem(sqlite3* db, const OwnObject& own, std::string* problem);
  // Whether some value in the store's tables is longer than its column's
  // limit, or than the bound for a column without one, in bytes as SQLite
  // counts them (SQLITE_LIMIT_LENGTH), read without loading blobs: *problem
  // names the table and column ("its table \"t\" holds a value in \"c\"
  // longer than the program writes"), or stays empty. A text past the
  // bound fails its read with SQLITE_TOOBIG, returned as such. Works for
  // any number of columns a table may have. A value past a limit with a
  // RemovePast is no problem: what holds it is taken away at once, listed
  // in *removed (when given), and the check goes on; one found again after
  // that is. Every removal runs in one savepoint, committed when the check
  // ends with no problem; a problem found after a removal puts back what
  // was taken away (and unlists it), so that the store is left as found.
  // A failure leaves the savepoint open with SQLite's error as it stands:
  // the caller closes the connection, which undoes it. Costs nothing more
  // while no value passes.
  static int valueProblem(sqlite3* db, std::string* problem, ColumnLimits limits = {},
                          std::vector<Removed>* removed = nullptr);
  // Whether two names of a table or column are one to SQLite: it compares
  // them ignoring the case of ASCII letters alone.
  static bool sameName(std::string_view a, std::string_view b);
  // The order of a set or map of names that sameName takes as one.
  struct NameLess {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // The reason for a statement the step bound stopped.
  static const char* tooMuchWork() { return "its statements need far more work than the program's own"; }
};

}  // namespace platform
