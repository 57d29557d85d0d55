#include "Platform/Foundation/SqliteOpener.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

// Checks left to the statement running on this thread, of its budget.
thread_local std::int64_t t_checksLeft = 0;
thread_local std::int64_t t_checksGiven = 0;
// The most checks one statement has taken in the process.
std::atomic<std::int64_t> g_mostChecks{0};

std::int64_t ChecksFor(const SqliteOpener::Bounds& bounds) {
  return (bounds.stepsPerStatement + SqliteOpener::kStepsPerCheck - 1) / SqliteOpener::kStepsPerCheck;
}

int StatementStarted(unsigned, void* bounds, void* statement, void* text) {
  SqliteOpener::statementStarted(*static_cast<const SqliteOpener::Bounds*>(bounds),
                                 static_cast<sqlite3_stmt*>(statement), static_cast<const char*>(text));
  return 0;
}

int StatementProgress(void*) {
  const std::int64_t taken = t_checksGiven - --t_checksLeft;
  for (std::int64_t most = g_mostChecks.load(std::memory_order_relaxed); taken > most;) {
    if (g_mostChecks.compare_exchange_weak(most, taken, std::memory_order_relaxed)) break;
  }
  return t_checksLeft < 0 ? 1 : 0;
}

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// An identifier as SQL reads it, whatever it holds.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Runs sql (its one parameter, if any, the text given), handing each row
// to row until it answers false; SQLITE_OK at its end.
template <class Row>
int EachRow(sqlite3* db, const std::string& sql, Row&& row, const std::string* parameter = nullptr) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (rc == SQLITE_OK && parameter) {
    rc = sqlite3_bind_text64(statement, 1, parameter->data(), parameter->size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    rc = row(statement) ? SQLITE_OK : SQLITE_DONE;
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::mutex g_observerMu;
std::function<void(const std::string&)>& OpenObserver() {  // guarded by g_observerMu
  static auto* observer = new std::function<void(const std::string&)>();
  return *observer;
}

}  // namespace

void SqliteOpener::setOpenObserverForTesting(std::function<void(const std::string& path)> observer) {
  std::lock_guard<std::mutex> lock(g_observerMu);
  OpenObserver() = std::move(observer);
}

int SqliteOpener::open(const std::string& path, int flags, const Bounds& bounds, sqlite3** db,
                       std::string* problem) {
  *db = nullptr;
  // SQLite reads a journal beside the store before anything else: a pipe
  // there would hold that read for good, a link be written through, a folder
  // fail every open.
  if (Status companions = StoredFile::setAsideDamagedCompanions(path); !companions.ok()) {
    if (problem) *problem = companions.message();
    return SQLITE_CANTOPEN;
  }
  {
    std::lock_guard<std::mutex> lock(g_observerMu);
    if (OpenObserver()) OpenObserver()(path);
  }
  const int rc = sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (*db) defend(*db, bounds);
  return rc;
}

void SqliteOpener::defend(sqlite3* db, const Bounds& bounds) {
  const int run = bounds.ownTriggers ? 1 : 0;
  for (auto [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                               {SQLITE_DBCONFIG_ENABLE_TRIGGER, run}, {SQLITE_DBCONFIG_ENABLE_VIEW, run},
                               {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}, {SQLITE_DBCONFIG_DQS_DML, 0},
                               {SQLITE_DBCONFIG_DQS_DDL, 0}}) {
    sqlite3_db_config(db, option, value, nullptr);
  }
  // No store of the program uses foreign keys; the engine's own triggers
  // fire one another two deep.
  if (!bounds.ownTriggers) sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, bounds.valueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, bounds.ownTriggers ? 8 : 1);
  // Bounds is the owner's constant: it outlives every connection.
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementStarted, const_cast<Bounds*>(&bounds));
  sqlite3_progress_handler(db, kStepsPerCheck, &StatementProgress, nullptr);
}

void SqliteOpener::statementStarted(const Bounds& bounds, sqlite3_stmt* statement, const char* text) {
  // SQLite traces each trigger program a statement runs with the trigger's
  // name in place of the statement's own text: its work is the statement's.
  if (statement && text != sqlite3_sql(statement)) return;
  t_checksLeft = t_checksGiven = ChecksFor(bounds);
}

std::int64_t SqliteOpener::mostStepsTaken() { return g_mostChecks.load(std::memory_order_relaxed) * kStepsPerCheck; }

void SqliteOpener::forgetMostStepsForTesting() { g_mostChecks.store(0, std::memory_order_relaxed); }

int SqliteOpener::schemaProblem(sqlite3* db, const OwnObject& own, std::string* problem) {
  problem->clear();
  return EachRow(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", [&](sqlite3_stmt* row) {
    SchemaObject object{Text(row, 0), Text(row, 1), Text(row, 2), Text(row, 3)};
    if (own(object)) return true;
    const bool vowel = !object.type.empty() && std::string_view("aeiou").find(object.type.front()) != std::string_view::npos;
    *problem = "its schema holds " + std::string(vowel ? "an " : "a ") + object.type + " \"" + object.name +
               "\" the program does not make";
    return false;
  });
}

namespace {
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SqliteOpener::sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool SqliteOpener::NameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

namespace {

// The condition a row's value in the column passes the limit on. A blob's
// length() is read from its row's header, not its bytes; a text is read,
// and one past the ceiling fails so: under the ceiling its characters
// suffice. Under a limit of the owner's its bytes are counted, as SQLite
// bounds them; a number's text is shorter than any limit an owner sets.
std::string PastCondition(const std::string& column, std::int64_t limit, std::int64_t ceiling) {
  const std::string name = Quoted(column);
  if (limit == ceiling) return "length(" + name + ") > " + std::to_string(limit);
  return "CASE typeof(" + name + ") WHEN 'text' THEN length(CAST(" + name + " AS BLOB)) WHEN 'blob' THEN length(" +
         name + ") ELSE 0 END > " + std::to_string(limit);
}

// Runs the owner's removal inside the check's savepoint, opened by the
// first one; *rows: the rows it changed.
int RemovePast(sqlite3* db, const SqliteOpener::ColumnLimit& limit, const std::string& past, bool* opened,
               bool* began, std::int64_t* rows) {
  int rc = SQLITE_OK;
  if (!*opened) {
    *began = sqlite3_get_autocommit(db) != 0;
    rc = sqlite3_exec(db, "SAVEPOINT values_past_limits", nullptr, nullptr, nullptr);
    *opened = rc == SQLITE_OK;
  }
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  if (rc == SQLITE_OK) rc = limit.removePast(db, past);
  *rows = sqlite3_total_changes64(db) - before;
  return rc;
}

}  // namespace

int SqliteOpener::valueProblem(sqlite3* db, std::string* problem, ColumnLimits limits, std::vector<Removed>* removed) {
  problem->clear();
  std::vector<std::string> tables;
  int rc = EachRow(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'",
                   [&](sqlite3_stmt* row) {
                     tables.push_back(Text(row, 0));
                     return true;
                   });
  const std::int64_t ceiling = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
  // Limits whose values past them were taken away: one found again is damage.
  std::vector<const ColumnLimit*> done;
  // Every removal runs in one savepoint, so that a kill leaves all of them
  // or none, and damage found after some puts them back: a store set aside
  // is the one found.
  bool opened = false, began = false;
  const std::size_t listed = removed ? removed->size() : 0;
  for (std::size_t t = 0; rc == SQLITE_OK && t < tables.size() && problem->empty(); ++t) {
    std::vector<std::string> columns;
    rc = EachRow(
        db, "SELECT name FROM pragma_table_info(?)",
        [&](sqlite3_stmt* row) {
          columns.push_back(Text(row, 0));
          return true;
        },
        &tables[t]);
    // A few columns a statement: SQLite refuses an expression deeper than
    // SQLITE_LIMIT_EXPR_DEPTH (1,000 by default), and a table may have
    // twice as many columns.
    for (std::size_t first = 0; rc == SQLITE_OK && first < columns.size() && problem->empty();) {
      const std::size_t end = std::min(columns.size(), first + kColumnsPerCheck);
      std::string past, which;
      std::vector<std::string> conditions;
      std::vector<const ColumnLimit*> owners;
      for (std::size_t c = first; c < end; ++c) {
        std::int64_t limit = ceiling;
        const ColumnLimit* owner = nullptr;
        for (const ColumnLimit& own : limits) {
          if (sameName(own.table, tables[t]) && sameName(own.column, columns[c]) && own.bytes < limit) {
            limit = own.bytes;
            owner = &own;
          }
        }
        conditions.push_back(PastCondition(columns[c], limit, ceiling));
        owners.push_back(owner);
        past += (past.empty() ? "" : " OR ") + conditions.back();
        which += (which.empty() ? "" : ", ") + conditions.back();
      }
      std::optional<std::size_t> found;
      rc = EachRow(db, "SELECT " + which + " FROM " + Quoted(tables[t]) + " WHERE " + past + " LIMIT 1",
                   [&](sqlite3_stmt* row) {
                     std::size_t c = 0;
                     while (c + 1 < end - first && sqlite3_column_int(row, static_cast<int>(c)) == 0) ++c;
                     found = c;
                     return false;
                   });
      if (rc != SQLITE_OK || !found) {
        first = end;
        continue;
      }
      const ColumnLimit* owner = owners[*found];
      if (owner && owner->removePast && std::find(done.begin(), done.end(), owner) == done.end()) {
        // An earlier build wrote it, unless it passes the bound too (a
        // blob's length is read without its bytes): what holds it goes, and
        // these columns are looked at again.
        bool pastBound = false;
        rc = EachRow(db,
                     "SELECT 1 FROM " + Quoted(tables[t]) + " WHERE " +
                         PastCondition(columns[first + *found], ceiling, ceiling) + " LIMIT 1",
                     [&](sqlite3_stmt*) {
                       pastBound = true;
                       return false;
                     });
        if (rc == SQLITE_OK && !pastBound) {
          done.push_back(owner);
          std::int64_t rows = 0;
          rc = RemovePast(db, *owner, conditions[*found], &opened, &began, &rows);
          if (rc == SQLITE_OK && removed) removed->push_back({tables[t], columns[first + *found], rows});
          continue;
        }
        if (rc != SQLITE_OK) continue;
      }
      *problem = "its table \"" + tables[t] + "\" holds a value in \"" + columns[first + *found] +
                 "\" longer than the program writes";
    }
  }
  // A failure leaves the savepoint open with SQLite's error as it stands:
  // the caller closes the connection, which undoes it.
  if (!opened || rc != SQLITE_OK) return rc;
  if (problem->empty()) return sqlite3_exec(db, "RELEASE values_past_limits", nullptr, nullptr, nullptr);
  // A transaction the savepoint began is rolled back whole: released, it
  // would be committed, which writes the file's header.
  rc = sqlite3_exec(db, began ? "ROLLBACK" : "ROLLBACK TO values_past_limits; RELEASE values_past_limits", nullptr,
                    nullptr, nullptr);
  if (removed && rc == SQLITE_OK) removed->resize(listed);
  return rc;
}

}  // namespace platform
