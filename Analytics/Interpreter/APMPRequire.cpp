#include "Analytics/Interpreter/APMPRequire.h"

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPHeap.h"

APMPRequire::APMPRequire(APMPDynamicProvider* provider) : APMPFunctionValue(u"require"), provider_(provider) {}

APMPRuntimeValue APMPRequire::invoke(APMPValueSpan arguments, APMPScope* scope, APMPExec& x) {
  if (arguments.size() != 1) {
    x.fail(kAPMPErrArgumentCount);
    return APMPRuntimeValue();
  }
  APMPRuntimeValue nameValue = APMPEvaluator::evaluateStatement(arguments[0], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  std::u16string name = nameValue.stringValue(x);
  if (x.failed() || !x.chargeWork(APMPExec::kCallCost)) return APMPRuntimeValue();
  APMPStringValue* key = APMPHeap::current()->intern(name);
  if (const APMPPropertyMap::Entry* e = modules_.find(key)) return e->value;
  // Every name asked for stays in the cache for the runtime's life, the
  // missing ones too: each is a name made and entered in two tables that only
  // grow, in memory touched for the first time, about three microseconds.
  constexpr uint64_t kCachedNameCost = 3072;
  if (!x.chargeWork(kCachedNameCost + 2 * name.size())) return APMPRuntimeValue();
  std::optional<APMPRuntimeValue> module = provider_->moduleForName(name, x);
  if (!module || x.failed()) return APMPRuntimeValue();
  modules_.setValue(key, *module);
  return *module;
}
