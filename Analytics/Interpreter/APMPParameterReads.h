// What one run has converted of its event's parameters. Each read hands out
// a value of its own, as the language has it (a program may change what it
// read, and two reads are never the same object), but a parameter read again
// is not converted again: the run keeps its first conversion, by the host
// value it came from, and hands out a copy of it, which makes new arrays and
// maps and shares their names and texts, and is charged for what it makes.
// A plain program may so read a purchase of 8,200 item entries once a rule,
// where each conversion costs about a fifth of the run.
#pragma once

#include <unordered_map>

#include "Analytics/Interpreter/APMPError.h"
#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPPlatformObject.h"
#include "Analytics/Interpreter/APMPRuntimeValue.h"

class APMPParameterReads {
 public:
  // An entry copied into a new map: the bytes it makes, a name and a value.
  static constexpr uint64_t kCopiedEntryCost = 20;

  // The value of a parameter for the program: converted on its first read
  // in the run, a copy of that conversion on each later one.
  APMPRuntimeValue read(const APMPPlatformObject& parameter, APMPExec& x, APMPError* error);
  // The run is over: what it kept goes.
  void clear() { kept_.clear(); }
  void trace(APMPTracer& t) const;
  size_t footprint() const;

 private:
  struct Kept {
    APMPPlatformObject source;  // holds the host value, so that its storage is not reused
    APMPRuntimeValue converted;  // never handed out
  };
  std::unordered_map<const void*, Kept> kept_;
};
