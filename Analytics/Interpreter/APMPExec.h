// The running state of one runtime: statement counter, work units, nesting
// depth and the first error of the current run.
//
// A work unit is about a nanosecond of this interpreter's work or two bytes
// of the memory it makes: a code unit of text made, copied or looked at is
// one unit, an array slot looked at or moved one, an array slot made (16
// bytes) eight, and what costs more is charged what it costs (a heap object,
// a number written as text, a call, a name bound; a regular-expression match
// the time it takes). So the work budget is worth about as much time as the
// statement budget, a run makes at most about 32 MB, and whatever a program
// does ends within a small multiple of the time of a loop that spends the
// statement budget.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "Analytics/Interpreter/APMPError.h"
#include "Platform/Foundation/Clock.h"

class APMPRuntime;

struct APMPExec {
  static constexpr uint32_t kStatementBudget = 1000000;
  static constexpr int kMaxDepth = 512;
  // Work units between two resets.
  static constexpr uint64_t kWorkBudget = uint64_t(1) << 24;
  static constexpr size_t kMaxArrayLength = size_t(1) << 24;
  static constexpr size_t kMaxStringLength = size_t(1) << 26;
  // Making one array slot.
  static constexpr uint64_t kSlotCost = 8;
  // Making one heap object: a string, an array, a map, a scope.
  static constexpr uint64_t kObjectCost = 32;
  // A call of a function: its scope and arguments.
  static constexpr uint64_t kCallCost = 64;
  // Writing a number as text: a whole number, any other.
  static constexpr uint64_t kIntegerTextCost = 16;
  static constexpr uint64_t kNumberTextCost = 64;
  // Decomposing one unit of text that is not plain (a letter with accents).
  static constexpr uint64_t kDecomposeCost = 16;
  // Binding one name in a scope (a parameter, a loop variable's copy).
  static constexpr uint64_t kBindCost = 8;
  // A value handed to the host: a 40-byte host object, and its share of the
  // array or dictionary that holds it.
  static constexpr uint64_t kHostValueCost = 24;
  // A name made anew and entered in a table — a map entry converted either
  // way, an event's parameter copied: the name looked up among the names or made,
  // a node of the host dictionary or of an index, and all of it freed again.
  // It takes longer the larger the table: its nodes lie further apart in
  // memory and a lookup compares more names. So an entry is charged a base
  // and a share for each doubling of its table's entries: with a short
  // text value's charges, about 285 units in a map of one entry and 730 in
  // one of 16,384, where each takes about 210 and 600-1,100 units of the
  // counting loop's time (a large table's lookups wait on memory, the more
  // so on a busy machine; bench_interpreter's BM_MapEntry rows print both).
  // Each unit of the name costs two more.
  static constexpr uint64_t kHostEntryCost = 200;
  static constexpr uint64_t kHostEntryCostPerDoubling = 32;
  // One entry made anew in a table of entries entries: its node and its name.
  static constexpr uint64_t hostEntryCost(size_t nameLength, size_t entries) {
    return kHostEntryCost + kHostEntryCostPerDoubling * static_cast<uint64_t>(std::bit_width(entries)) +
           2 * static_cast<uint64_t>(nameLength);
  }

  uint32_t counter = 0;
  uint64_t work = 0;
  int depth = 0;
  APMPError error;
  APMPRuntime* runtime = nullptr;

  bool failed() const { return bool(error); }
  // Keeps the first error of a run.
  void fail(int32_t code) {
    if (!error) error = APMPError::interpreter(code);
  }
  void failWith(APMPError e) {
    if (!error) error = e;
  }
  bool chargeWork(uint64_t units) {
    if (units > kWorkBudget || work + units > kWorkBudget) {
      fail(kAPMPErrBudget);
      return false;
    }
    work += units;
    return true;
  }
  // Checks a string length against the cap (error 10) and charges it.
  bool chargeString(size_t units) {
    if (units > kMaxStringLength) {
      fail(kAPMPErrArgumentKind);
      return false;
    }
    return chargeWork(units);
  }
  // Checks a number of slots made against the array cap (error 11) and charges them.
  bool chargeSlots(size_t slots) {
    if (slots > kMaxArrayLength) {
      fail(kAPMPErrBadIndex);
      return false;
    }
    return chargeWork(slots * kSlotCost);
  }
  // Fails with 10 past the string cap, else with 18 past the work left.
  bool fitsString(size_t units) {
    if (units > kMaxStringLength) {
      fail(kAPMPErrArgumentKind);
      return false;
    }
    if (units > kWorkBudget - work) {
      fail(kAPMPErrBudget);
      return false;
    }
    return true;
  }
  uint64_t workLeft() const { return kWorkBudget - work; }
  // Gives back units charged ahead for work that was not done.
  void refundWork(uint64_t units) { work -= units < work ? units : work; }
  void resetBudget() {
    counter = 0;
    work = 0;
  }
};

// Charges a long piece of work as it goes, ahead in blocks, so that the budget
// ends it before the work it could not pay for; what was charged ahead and not
// spent goes back at the end.
class APMPWorkMeter {
 public:
  explicit APMPWorkMeter(APMPExec& x) : x_(x) {}
  ~APMPWorkMeter() { x_.refundWork(credit_); }
  APMPWorkMeter(const APMPWorkMeter&) = delete;
  APMPWorkMeter& operator=(const APMPWorkMeter&) = delete;

  // False (error 18 set) when the budget cannot pay for `units` more.
  bool spend(uint64_t units) {
    if (units <= credit_) {
      credit_ -= units;
      return true;
    }
    const uint64_t need = units - credit_;
    const uint64_t block = need < kBlock && kBlock <= x_.workLeft() ? kBlock : need;
    if (!x_.chargeWork(block)) return false;
    credit_ += block;
    credit_ -= units;
    return true;
  }

 private:
  static constexpr uint64_t kBlock = 1 << 12;
  APMPExec& x_;
  uint64_t credit_ = 0;
};

// Charges the host's work done while it lives the time it took, a unit a
// nanosecond: for work whose cost only the clock knows (a pattern compiled,
// a value the host looks up or makes). The time is the thread's CPU time,
// so a program is not charged for the moments its thread waited for a lock
// or for the machine's other work. The two readings of that clock are the
// host's work too, and only part of them falls between the readings: one
// reading's cost is added. Work that took longer than the work left ends
// the run with 18.
class APMPTimedWork {
 public:
  explicit APMPTimedWork(APMPExec& x) : x_(x), start_(platform::Clock::threadCpuSeconds()) {}
  ~APMPTimedWork() {
    // Read first: the reading's cost is measured at its first use, which is
    // not the program's work.
    const double end = platform::Clock::threadCpuSeconds();
    const double spent = end - start_ + platform::Clock::threadCpuReadingSeconds();
    const uint64_t units = spent > 0 ? static_cast<uint64_t>(spent * 1e9) : 0;
    const uint64_t left = x_.workLeft();
    x_.chargeWork(units < left ? units : left);
    if (units > left) x_.fail(kAPMPErrBudget);
  }
  APMPTimedWork(const APMPTimedWork&) = delete;
  APMPTimedWork& operator=(const APMPTimedWork&) = delete;
  // The reading of the CPU clock the work is timed from.
  double startCpu() const { return start_; }

 private:
  APMPExec& x_;
  double start_;
};

// Increments the nesting depth for a scope; fails with 18 past the limit.
class APMPDepthGuard {
 public:
  explicit APMPDepthGuard(APMPExec& x) : x_(x), ok_(++x.depth <= APMPExec::kMaxDepth) {
    if (!ok_) x.fail(kAPMPErrBudget);
  }
  ~APMPDepthGuard() { --x_.depth; }
  bool ok() const { return ok_; }

 private:
  APMPExec& x_;
  bool ok_;
};
