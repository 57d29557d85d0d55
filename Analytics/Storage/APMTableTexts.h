// The texts a store's schema may hold for an owner's tables: the one this
// build stores for each, known from its columns, and those earlier builds
// stored (a start that ended between two added columns, a column of its
// former type), which SQLite makes, once a process and only when a store
// holds a text that is not this build's. Opening a store this build made
// then costs a comparison per table. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Analytics/Storage/APMSqliteStore.h"

class APMTableTexts {
 public:
  struct Table {
    std::string name;
    APMSqliteStore::ColumnInfo elementary;
    APMSqliteStore::ColumnInfo addOns;
    // Column name -> the declaration it is made anew with (see APMSqliteStore::ensureTableWithName).
    std::map<std::string, std::string> modify;
  };

  explicit APMTableTexts(std::vector<Table> tables);

  const std::vector<Table>& tables() const { return tables_; }
  bool hasTable(const std::string& name) const { return current_.count(name) != 0; }
  // Whether `sql` is a text this build or an earlier one stored for the
  // table `name` (none for a table not listed).
  bool isOwnText(const std::string& name, const std::string& sql) const;

 private:
  std::vector<Table> tables_;
  std::map<std::string, std::vector<std::string>> current_;
  mutable std::once_flag everyMade_;
  mutable std::map<std::string, std::set<std::string>> every_;
};
