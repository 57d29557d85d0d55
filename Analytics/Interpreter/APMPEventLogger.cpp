#include "Analytics/Interpreter/APMPEventLogger.h"

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPEventContext.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/APMPText.h"

APMPRuntimeValue APMPEventLogger::invokeEvaluated(APMPValueSpan args, APMPExec& x) {
  if (args.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
  std::u16string name = args[0].stringValue(x);
  if (x.failed()) return APMPRuntimeValue();
  double t = args[1].doubleValue(x);
  if (x.failed()) return APMPRuntimeValue();
  int64_t timestamp = APMPToInt64(APMPTruncate(t));
  if (!args[2].isMap()) return APMPFail(x, kAPMPErrArgumentKind);
  // Past the run's cap the event is dropped before anything is made of it.
  if (eventContext_->dropsCreatedEvent()) return APMPRuntimeValue();
  // Logged events are copies held by the host: the event, then its
  // parameters as any value handed out.
  if (!x.chargeWork(APMPExec::kObjectCost + APMPExec::textToHostCost(name))) return APMPRuntimeValue();
  APMPError error;
  APMPPlatformObject::Dictionary parameters = APMPRuntimeEntityConverter::dictionaryFromMapValue(args[2], &error, &x);
  if (error) {
    x.failWith(error);
    return APMPRuntimeValue();
  }
  eventContext_->logEventWithName(APMPUtf8(name), timestamp, std::move(parameters));
  return APMPRuntimeValue();
}
