#include "Analytics/Interpreter/APMPKeyValueStoreGetValue.h"

#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPText.h"

APMPRuntimeValue APMPKeyValueStoreGetValue::invokeEvaluated(APMPValueSpan args, APMPExec& x) {
  if (args.size() != 2) {
    x.fail(kAPMPErrArgumentCount);
    return APMPRuntimeValue();
  }
  std::u16string key = args[0].stringValue(x);
  // The key handed over as UTF-8, and the host's lookup priced by count.
  if (x.failed() || !x.chargeWork(APMPExec::kHostCallCost + APMPExec::textToHostCost(key))) return APMPRuntimeValue();
  std::optional<std::string> value;
  if (getValueBlock_) value = getValueBlock_(APMPUtf8(key));
  if (!value) return args[1];
  // The stored text is converted anew on every call.
  if (!x.chargeWork(APMPExec::kObjectCost + APMPExec::textFromHostCost(value->size()))) return APMPRuntimeValue();
  return APMPRuntimeValue::string(*value);
}
