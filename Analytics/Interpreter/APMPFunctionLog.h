// A "log" function of the message logger.
#pragma once

#include <memory>

#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMTesselLogger.h"

class APMPFunctionLog final : public APMPFunctionValue {
 public:
  APMPFunctionLog(std::shared_ptr<APMTesselLogger> logger, bool silent, bool monitored)
      : APMPFunctionValue(u"log"), silent_(silent), monitored_(monitored), logger_(std::move(logger)) {}
  APMPRuntimeValue invokeEvaluated(APMPValueSpan arguments, APMPExec& x) override;
  // What the host's handling of a line logged costs a run, per UTF-8 byte of
  // its message and context.
  static constexpr uint64_t kHostUnitsPerByte = 16;

 private:
  bool silent_;
  bool monitored_;
  std::shared_ptr<APMTesselLogger> logger_;
};
