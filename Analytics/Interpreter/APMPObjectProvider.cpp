#include "Analytics/Interpreter/APMPObjectProvider.h"

#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"

APMPRuntimeValue APMPObjectProvider::invoke(APMPValueSpan, APMPScope*, APMPExec& x) {
  return invokeEvaluated(APMPValueSpan(), x);
}

APMPRuntimeValue APMPObjectProvider::invokeEvaluated(APMPValueSpan, APMPExec& x) {
  // The host makes the object anew on every call: the call priced by count,
  // what it made charged as it is converted.
  if (!x.chargeWork(APMPExec::kHostCallCost)) return APMPRuntimeValue();
  APMPPlatformObject o;
  if (objectProviderBlock_) o = objectProviderBlock_();
  APMPError error;
  APMPRuntimeValue v = APMPRuntimeEntityConverter::runtimeValueFromNSObject(o, &error, &x);
  if (error) {
    x.failWith(error);
    return APMPRuntimeValue();
  }
  return v;
}
