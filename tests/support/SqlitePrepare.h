// What SQLite says to preparing one statement on a file, on a connection of
// its own: a damaged schema shows there, before any of the program's code.
#pragma once

#include <sqlite3.h>

#include <string>

namespace testsupport {

struct Prepared {
  int code = SQLITE_OK;
  std::string message;
};

inline Prepared PrepareOn(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  Prepared out;
  out.code = sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  if (out.code == SQLITE_OK) out.code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  out.message = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

}  // namespace testsupport
