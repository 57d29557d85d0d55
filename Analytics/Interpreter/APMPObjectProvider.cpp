#include "Analytics/Interpreter/APMPObjectProvider.h"

#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"

APMPRuntimeValue APMPObjectProvider::invoke(APMPValueSpan, APMPScope*, APMPExec& x) {
  return invokeEvaluated(APMPValueSpan(), x);
}

APMPRuntimeValue APMPObjectProvider::invokeEvaluated(APMPValueSpan, APMPExec& x) {
  // The host makes the object anew on every call: charged what that takes.
  APMPPlatformObject o;
  {
    APMPTimedWork timed(x);
    if (objectProviderBlock_) o = objectProviderBlock_();
  }
  if (x.failed()) return APMPRuntimeValue();
  APMPError error;
  APMPRuntimeValue v = APMPRuntimeEntityConverter::runtimeValueFromNSObject(o, &error, &x);
  if (error) {
    x.failWith(error);
    return APMPRuntimeValue();
  }
  return v;
}
