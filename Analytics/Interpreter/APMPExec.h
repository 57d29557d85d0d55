// The running state of one runtime: statement counter, work units, nesting
// depth and the first error of the current run.
//
// A work unit is about a nanosecond of this interpreter's work or two bytes
// of the memory it makes: a code unit of text made, copied or looked at is
// one unit, an array slot looked at or moved one, an array slot made (16
// bytes) eight, and what costs more is charged what it costs (a heap object,
// a number written as text, a call, a name bound; a regular-expression match
// what the match engine's counted work is priced at). So the work budget is worth about as much time as the
// statement budget, a run makes at most about 32 MB, and whatever a program
// does ends within a small multiple of the time of a loop that spends the
// statement budget.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Analytics/Interpreter/APMPError.h"
#include "Analytics/Interpreter/APMPText.h"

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
  // A call into the host that looks something up or makes it (a setting of
  // the remote configuration, the application's details): the call, a lock
  // and a lookup, priced by count, never by the clock, besides the bytes it
  // hands over and back, which are charged as they are converted.
  static constexpr uint64_t kHostCallCost = 2000;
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
  // One entry made anew in a table of entries entries: its node, without its name.
  static constexpr uint64_t hostEntryNodeCost(size_t entries) {
    return kHostEntryCost + kHostEntryCostPerDoubling * static_cast<uint64_t>(std::bit_width(entries));
  }
  // One entry made anew in a table of entries entries: its node and its name.
  static constexpr uint64_t hostEntryCost(size_t nameLength, size_t entries) {
    return hostEntryNodeCost(entries) + 2 * static_cast<uint64_t>(nameLength);
  }
  // A text handed between a program and the host is charged for the bytes
  // it moves, a unit a byte. A unit stands for about two bytes made where
  // memory keeps up with the processor; a machine whose memory is slow
  // against its processor, or one whose memory other work keeps busy, moves
  // a byte in up to twice that against the counting loop, which memory does
  // not slow. Handed to the host, a text's units are read (two bytes each)
  // and its UTF-8 form made, which the host then reads as it checks,
  // measures or keeps it.
  static constexpr uint64_t textToHostCost(uint64_t units, uint64_t utf8Bytes) { return 2 * units + 2 * utf8Bytes; }
  static uint64_t textToHostCost(std::u16string_view text) { return textToHostCost(text.size(), APMPUtf8Length(text)); }
  // Handed from the host, its UTF-8 bytes are read and at most as many
  // units made, two bytes each.
  static constexpr uint64_t textFromHostCost(uint64_t utf8Bytes) { return 3 * utf8Bytes; }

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
