/*
 * Tells whether a schema text belongs to a listed table, trying the texts computed at construction
 * first and making the larger set only on the first miss.
 */
#include "Analytics/Storage/APMTableTexts.h"

#include <algorithm>
#include <utility>

APMTableTexts::APMTableTexts(std::vector<Table> tables) : tables_(std::move(tables)) {
  for (const Table& table : tables_) {
    current_[table.name] = APMSqliteStore::tableTextsEnsuredNow(table.name, table.elementary, table.addOns, table.modify);
  }
}

bool APMTableTexts::isOwnText(const std::string& name, const std::string& sql) const {
  auto current = current_.find(name);
  if (current == current_.end()) return false;
  if (std::find(current->second.begin(), current->second.end(), sql) != current->second.end()) return true;
  // Concurrent callers wait here until every_ is filled; after that it is only read, so the lookup
  // below needs no lock.
  std::call_once(everyMade_, [this] {
    for (const Table& table : tables_) {
      for (std::string& text :
           APMSqliteStore::tableTextsMadeFor(table.name, table.elementary, table.addOns, table.modify)) {
        every_[table.name].insert(std::move(text));
      }
    }
  });
  auto every = every_.find(name);
  return every != every_.end() && every->second.count(sql) != 0;
}
