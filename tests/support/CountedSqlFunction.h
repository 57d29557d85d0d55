// A SQL function counted(x) on every connection the process opens while an
// instance lives: deterministic and innocuous, so an untrusted schema may
// name it (a CHECK, a generated column, an index), it returns 1 and counts
// its calls. A schema naming it shows whether the program evaluated what a
// table's or an index's text holds.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace testsupport {

class CountedSqlFunction {
 public:
  CountedSqlFunction() {
    calls() = 0;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Register));
  }
  ~CountedSqlFunction() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Register)); }
  CountedSqlFunction(const CountedSqlFunction&) = delete;
  CountedSqlFunction& operator=(const CountedSqlFunction&) = delete;

  static std::atomic<long>& calls() {
    static std::atomic<long> count{0};
    return count;
  }

 private:
  static void Counted(sqlite3_context* context, int, sqlite3_value**) {
    ++calls();
    sqlite3_result_int(context, 1);
  }
  static int Register(sqlite3* db, char**, const void*) {
    return sqlite3_create_function(db, "counted", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   &Counted, nullptr, nullptr);
  }
};

}  // namespace testsupport
