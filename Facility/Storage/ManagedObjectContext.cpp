/*
 * Maps login records to rows of an SQLite table, keeping one live object per row. A fetch finds
 * row ids first, then hands out the registered object for each or reads and registers a new one;
 * records not yet saved are matched in memory and added at the end. A save writes pending inserts
 * and changed records in one transaction, and updates the in-memory bookkeeping only after the
 * commit. Changes are found by comparing a record's values with those last stored, so editing a
 * field needs no call to the context. Fetches and saves first make sure a store is open, loading
 * it again if needed.
 */
#include "Facility/Storage/ManagedObjectContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/Log.h"

using platform::Result;
using platform::Status;
using platform::Value;

std::string Predicate::description() const {
  // An empty predicate matches every record, and this text says so in the log instead of leaving a
  // blank.
  if (equals.empty()) return "TRUEPREDICATE";
  std::string out;
  for (const auto& [key, value] : equals) {
    if (!out.empty()) out += " AND ";
    out += key + " == " + (value.isString() ? "\"" + *value.getString() + "\"" : value.description());
  }
  return out;
}

namespace {

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // Finalizes on every return path, including early errors. A statement that was never prepared is
  // null, which SQLite accepts as a no-op.
  ~Statement() { sqlite3_finalize(stmt); }
};

// Exact match on the attribute table. Names are spliced into the SQL text, since SQLite cannot
// bind a column name, so fetch lets only these through.
bool knownAttribute(const std::string& name) {
  const auto& attrs = LoginEntity::attributes();
  return std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return name == a.name; });
}

// Index counts from 1, as SQLite's parameters do. The order and outcome of these type tests must
// stay in step with FetchKey, or two fetches with different binds could share one kept answer.
void bindValue(sqlite3_stmt* stmt, int index, const Value& v) {
  if (v.isString()) {
    // Bound with its byte length and copied by SQLite, so the text may go away before the
    // statement is stepped; save relies on this, since it binds temporary values.
    sqlite3_bind_text(stmt, index, v.getString()->c_str(), static_cast<int>(v.getString()->size()), SQLITE_TRANSIENT);
  } else if (v.isBool()) {
    sqlite3_bind_int64(stmt, index, *v.getBool() ? 1 : 0);
  } else if (v.isInteger()) {
    sqlite3_bind_int64(stmt, index, *v.getInt());
  } else if (v.isDouble()) {
    sqlite3_bind_double(stmt, index, *v.getDouble());
  } else if (v.isNull()) {
    sqlite3_bind_null(stmt, index);
  } else {
    // Values that are no plain object compare as the empty text.
    sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
  }
}

// What a fetch asks, one key for one statement with one set of binds and
// never for another: each part is tagged with what bindValue binds and
// prefixed by its length, so no text can end one part and begin the next.
std::string FetchKey(const std::string& sql, const std::vector<const Value*>& binds) {
  std::string key;
  // The text "ab" becomes "s2:ab" and the number 7 becomes "i1:7". The length says where a part
  // ends, even if the text itself contains a colon or a tag letter.
  auto part = [&](char tag, std::string_view bytes) {
    key += tag;
    key += std::to_string(bytes.size());
    key += ':';
    key += bytes;
  };
  part('q', sql);
  for (const Value* v : binds) {
    if (v->isString()) {
      part('s', *v->getString());
    } else if (v->isBool() || v->isInteger()) {
      // True and 1 share the part "i1:1" because they are bound alike and so find the same rows.
      part('i', std::to_string(v->isBool() ? (*v->getBool() ? 1 : 0) : *v->getInt()));
    } else if (v->isDouble()) {
      const double d = *v->getDouble();
      std::uint64_t bits = 0;
      // The bit pattern keeps doubles apart that would look the same as rounded decimal text.
      std::memcpy(&bits, &d, sizeof bits);
      part('d', std::to_string(bits));
    } else if (v->isNull()) {
      part('n', "");
    } else {
      // Same part as an empty text, which is what bindValue binds for these values.
      part('s', "");
    }
  }
  return key;
}

// The attribute's type decides how the cell is read, not the type SQLite stored, so the Value
// always suits setValueForKey. NULL is handled first because the integer read would turn it into
// 0.
Value columnValue(sqlite3_stmt* stmt, int col, LoginEntity::AttributeType type) {
  if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return Value();
  switch (type) {
    case LoginEntity::AttributeType::kText:
      return Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
    case LoginEntity::AttributeType::kInteger64:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)));
    case LoginEntity::AttributeType::kBoolean:
      return Value(sqlite3_column_int64(stmt, col) != 0);
  }
  return Value();
}

// Applies the predicate to a record that has no row yet, as the WHERE clause does for stored ones.
bool matches(const LoginEntity& object, const Predicate& predicate) {
  for (const auto& [key, value] : predicate.equals) {
    Value mine = object.valueForKey(key);
    // Null matches only null, as IS NULL does in the SQL of a fetch.
    if (mine.isNull() || value.isNull()) {
      if (mine.isNull() != value.isNull()) return false;
      continue;
    }
    if (mine.isNumber() && value.isNumber()) {
      // Numbers are compared as doubles, so an integer 5 matches 5.0.
      if (mine.numberAsDouble() != value.numberAsDouble()) return false;
    } else if (mine != value) {
      return false;
    }
  }
  return true;
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(sqlite3* db, std::string loadError, bool loadFailedWriting, Loader reload)
    : db_(db),
      reload_(std::move(reload)),
      justFailed_(!db),
      loadError_(std::move(loadError)),
      loadFailedWriting_(loadFailedWriting) {}

bool ManagedObjectContext::haveStore() {
  if (db_) return true;
  // The load that made this context just failed: the first need is the one
  // it was made for (a busy store would cost its timeout twice).
  if (std::exchange(justFailed_, false) || !reload_) return false;
  Load load = reload_();
  db_ = load.db;
  if (!db_) {
    // A failed reload replaces the old reason, so the error given by fetch or save is that of the
    // latest attempt.
    loadError_ = std::move(load.error);
    loadFailedWriting_ = load.failedWriting;
  }
  return db_ != nullptr;
}

std::shared_ptr<LoginEntity> ManagedObjectContext::insertNewObject() {
  auto object = std::make_shared<LoginEntity>();
  // Held here until a save succeeds, so the record takes part in fetches and counts as a change
  // even if the caller drops its pointer.
  inserted_.push_back(object);
  return object;
}

// The conditions run against the stored columns, so unsaved edits to a registered record do not
// affect whether it is found. Its object is returned with those edits still in place.
Result<std::vector<std::shared_ptr<LoginEntity>>> ManagedObjectContext::fetch(const Predicate& predicate,
                                                                             const std::vector<SortDescriptor>& sort) {
  if (!haveStore()) return Status::FailedPrecondition("The persistent store is not loaded: " + loadError_);
  // The matching rows first, by row id alone: a record already handed out
  // is that object (its values read once, kept up to date by its saves),
  // and only a row not yet seen has its values read.
  std::string sql = "SELECT rowid FROM LoginEntity";
  std::vector<const Value*> binds;
  std::string where;
  for (const auto& [key, value] : predicate.equals) {
    if (!knownAttribute(key)) return Status::InvalidArgument("keypath " + key + " not found in entity LoginEntity");
    if (!where.empty()) where += " AND ";
    if (value.isNull()) {
      where += "\"" + key + "\" IS NULL";
    } else {
      where += "\"" + key + "\" = ?";
      // Points into the predicate instead of copying; the pointers are used only within this call.
      // Null conditions add no placeholder, so binds and question marks keep the same count and
      // order.
      binds.push_back(&value);
    }
  }
  if (!where.empty()) sql += " WHERE " + where;
  std::string order;
  for (const auto& s : sort) {
    if (!knownAttribute(s.key)) return Status::InvalidArgument("keypath " + s.key + " not found in entity LoginEntity");
    // Each key ends in a comma because rowid always follows: sorting by empid descending gives
    // ORDER BY "empid" DESC, rowid. The row id settles ties and gives the order when no sort is
    // asked for.
    order += "\"" + s.key + "\"" + (s.ascending ? " ASC, " : " DESC, ");
  }
  sql += " ORDER BY " + order + "rowid";

  // The same fetch before any write answers as it did: another
  // connection's commit changes the data version, this one's saves clear
  // what was kept.
  std::int64_t version = -1;
  {
    Statement st;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(st.stmt) != SQLITE_ROW) {
      return Status::IOError(sqlite3_errmsg(db_));
    }
    // Read before the rows: a commit by another connection after this point leaves an older number
    // with the kept answer, so the next fetch sees a newer one and asks again.
    version = sqlite3_column_int64(st.stmt, 0);
  }
  if (version != matchedVersion_) {
    matched_.clear();
    matchedVersion_ = version;
  }
  std::string key = FetchKey(sql, binds);
  auto kept = matched_.find(key);
  if (kept == matched_.end()) {
    Statement st;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK) {
      return Status::IOError(sqlite3_errmsg(db_));
    }
    // SQLite numbers parameters from 1, hence the shift by one.
    for (std::size_t i = 0; i < binds.size(); ++i) bindValue(st.stmt, static_cast<int>(i + 1), *binds[i]);
    // Gathered locally and kept only after the statement ran to its end, so a fetch that failed
    // halfway is not remembered as a complete answer.
    std::vector<std::int64_t> found;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) found.push_back(sqlite3_column_int64(st.stmt, 0));
    if (rc != SQLITE_DONE) return Status::IOError(sqlite3_errmsg(db_));
    kept = matched_.emplace(std::move(key), std::move(found)).first;
  }
  const std::vector<std::int64_t>& rowids = kept->second;
  int rc;

  Statement values;
  std::vector<std::shared_ptr<LoginEntity>> out;
  for (const std::int64_t rowid : rowids) {
    // Handing out the same object keeps one record per row: a change made through one pointer is
    // seen by all holders, and a save does not write two differing copies of a row.
    auto it = registered_.find(rowid);
    if (it != registered_.end()) {
      out.push_back(it->second);
      continue;
    }
    // Prepared at the first row not yet seen and reused for the others; a fetch whose rows are all
    // registered never needs it.
    if (!values.stmt) {
      std::string select;
      for (const auto& a : LoginEntity::attributes()) select += std::string(select.empty() ? "\"" : ", \"") + a.name + "\"";
      select = "SELECT " + select + " FROM LoginEntity WHERE rowid = ?";
      if (sqlite3_prepare_v2(db_, select.c_str(), -1, &values.stmt, nullptr) != SQLITE_OK) {
        return Status::IOError(sqlite3_errmsg(db_));
      }
    }
    // A statement that has been stepped must be reset before it takes a new bind.
    sqlite3_reset(values.stmt);
    sqlite3_bind_int64(values.stmt, 1, rowid);
    rc = sqlite3_step(values.stmt);
    if (rc == SQLITE_DONE) continue;  // gone since (another process's write)
    if (rc != SQLITE_ROW) return Status::IOError(sqlite3_errmsg(db_));
    auto object = std::make_shared<LoginEntity>();
    int col = 0;
    // The select above lists the columns by the same attribute table, so counting col along with
    // the loop pairs each value with its name.
    for (const auto& a : LoginEntity::attributes()) object->setValueForKey(a.name, columnValue(values.stmt, col++, a.type));
    object->rowid_ = rowid;
    // The values as stored are the baseline for later comparisons; without it a freshly read
    // record would count as changed.
    object->saved_ = object->dictionaryValue();
    registered_.emplace(rowid, object);
    out.push_back(std::move(object));
  }
  // Pending inserts take part in fetches, after the stored rows.
  for (const auto& object : inserted_) {
    // Added as they come, in the order they were inserted: the sort applies to the stored rows
    // alone.
    if (matches(*object, predicate)) out.push_back(object);
  }
  return out;
}

bool ManagedObjectContext::hasChanges() const {
  if (!inserted_.empty()) return true;
  // Compares values instead of tracking edits, so a field changed and then set back counts as
  // unchanged.
  return std::any_of(registered_.begin(), registered_.end(),
                     [](const auto& entry) { return entry.second->dictionaryValue() != entry.second->saved_; });
}

Status ManagedObjectContext::save() {
  if (!haveStore()) return Status::FailedPrecondition("The persistent store is not loaded: " + loadError_);
  // Nothing longer than the store admits is written: the next start would
  // find the store damaged.
  auto tooLong = [](const LoginEntity& object) -> Status {
    for (const auto& a : LoginEntity::attributes()) {
      const Value value = object.valueForKey(a.name);
      // Counts bytes, not characters, and the limit itself is allowed: a text of 65536 bytes
      // passes and one of 65537 is refused. Numbers are not measured here.
      if (value.isString() && static_cast<std::int64_t>(value.getString()->size()) > LoginEntity::mostBytes(a)) {
        return Status::InvalidArgument(std::string("the login record's ") + a.name + " is longer than the store keeps (" +
                                       std::to_string(LoginEntity::mostBytes(a)) + " bytes)");
      }
    }
    return Status::OK();
  };
  // Lengths are checked before the transaction begins, so one record that is too long stops the
  // whole save with nothing written.
  for (const auto& object : inserted_) {
    if (Status s = tooLong(*object); !s.ok()) return s;
  }
  for (const auto& [rowid, object] : registered_) {
    if (object->dictionaryValue() == object->saved_) continue;
    if (Status s = tooLong(*object); !s.ok()) return s;
  }
  // Whatever the save leaves, the store is asked afresh at the next fetch.
  matched_.clear();
  // IMMEDIATE takes the write lock at the start, so a store being written elsewhere fails here and
  // not halfway through the writes.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Status::IOError(sqlite3_errmsg(db_));
  }
  auto fail = [&]() {
    // The message is copied before the rollback, which would replace it with its own outcome.
    Status s = Status::IOError(sqlite3_errmsg(db_));
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
  };
  const auto& attrs = LoginEntity::attributes();
  // Built once for all records in table order, beginning with "accesstoken", "apikey" for the
  // columns, ?, ? for the marks and "accesstoken" = ?, "apikey" = ? for the sets.
  std::string columns, marks, sets;
  for (const auto& a : attrs) {
    columns += std::string(columns.empty() ? "" : ", ") + "\"" + a.name + "\"";
    marks += marks.empty() ? "?" : ", ?";
    sets += std::string(sets.empty() ? "" : ", ") + "\"" + a.name + "\" = ?";
  }
  // Row ids wait here until the commit. If a later step fails, the records stay pending with their
  // old bookkeeping, and the next save tries them again.
  std::vector<std::pair<std::shared_ptr<LoginEntity>, std::int64_t>> newRows;
  for (const auto& object : inserted_) {
    Statement st;
    std::string sql = "INSERT INTO LoginEntity (" + columns + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK) return fail();
    int i = 1;
    for (const auto& a : attrs) bindValue(st.stmt, i++, object->valueForKey(a.name));
    if (sqlite3_step(st.stmt) != SQLITE_DONE) return fail();
    // Read right after its own insert, since the next insert on this connection would change it.
    newRows.emplace_back(object, sqlite3_last_insert_rowid(db_));
  }
  std::vector<std::shared_ptr<LoginEntity>> updated;
  for (const auto& [rowid, object] : registered_) {
    if (object->dictionaryValue() == object->saved_) continue;
    Statement st;
    std::string sql = "UPDATE LoginEntity SET " + sets + " WHERE rowid = ?";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK) return fail();
    int i = 1;
    for (const auto& a : attrs) bindValue(st.stmt, i++, object->valueForKey(a.name));
    // After the loop i is one past the attributes: with 12 of them bound as 1 to 12, the row id
    // takes place 13.
    sqlite3_bind_int64(st.stmt, i, rowid);
    if (sqlite3_step(st.stmt) != SQLITE_DONE) return fail();
    updated.push_back(object);
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  // From here on the rows are durable, so new records get their ids and baselines and are
  // registered; later fetches then return these same objects.
  for (auto& [object, rowid] : newRows) {
    object->rowid_ = rowid;
    object->saved_ = object->dictionaryValue();
    registered_.emplace(rowid, object);
  }
  inserted_.clear();
  // The baseline moves up only now, so a rolled-back update still counts as a change.
  for (const auto& object : updated) object->saved_ = object->dictionaryValue();
  return Status::OK();
}

// For callers that do not handle a failure: it is logged, not returned, and the unsaved changes
// stay in memory for the next save.
void ManagedObjectContext::saveChanges() {
  if (!hasChanges()) return;
  Status s = save();
  if (!s.ok()) {
    platform::LogError("Error while saving the single change into mainManagedObjectContext :- " + s.message());
  }
}
