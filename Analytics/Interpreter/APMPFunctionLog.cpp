#include "Analytics/Interpreter/APMPFunctionLog.h"

#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPMonitorAdapter.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPText.h"

APMPRuntimeValue APMPFunctionLog::invokeEvaluated(APMPValueSpan args, APMPExec& x) {
  if (args.empty()) {
    x.fail(kAPMPErrArgumentCount);
    return APMPRuntimeValue();
  }
  int64_t level = 4;
  std::u16string message;
  std::vector<std::string> context;
  if (args.size() == 1) {
    message = args[0].stringValue(x);
    if (x.failed()) return APMPRuntimeValue();
  } else {
    double d = args[0].doubleValue(x);
    if (x.failed()) return APMPRuntimeValue();
    level = APMPToInt64(APMPTruncate(d));
    message = args[1].stringValue(x);
    if (x.failed()) return APMPRuntimeValue();
    for (size_t i = 2; i < args.size() && i < 5; ++i) {
      std::u16string c = args[i].stringValue(x);
      if (x.failed() || !x.chargeWork(APMPExec::kObjectCost + APMPExec::textToHostCost(c))) return APMPRuntimeValue();
      context.push_back(APMPUtf8(c));
    }
  }
  // A line past the run's bound is dropped before it is made.
  if (!APMPMonitorLineBudget::takeLine()) return APMPRuntimeValue();
  // Handed to the host like any value: made anew in UTF-8.
  if (!x.chargeWork(APMPExec::kObjectCost + APMPExec::textToHostCost(message))) return APMPRuntimeValue();
  std::string text = APMPUtf8(message);
  // Then the host's own work, before it is done: the monitor copies a line
  // about ten times (its text, the console's escaped and formatted copies,
  // the monitoring data's key, sample and stored list) and writes it twice,
  // about 19 ns a byte of a 96 KB line.
  uint64_t bytes = text.size();
  for (const std::string& c : context) bytes += c.size();
  if (!x.chargeWork(kHostUnitsPerByte * bytes)) return APMPRuntimeValue();
  if (logger_) logger_->logWithLevel(level, text, context, silent_, monitored_);
  return APMPRuntimeValue();
}
