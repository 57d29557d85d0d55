/*
 * Runs function calls and manages what a function value holds. invoke() evaluates raw arguments in
 * the caller's scope and passes them to invokeEvaluated(), which subclasses may override and which
 * here executes the statements in a new scope. A function keeps a counted reference to its
 * defining scope, which can close a cycle, so trace() reports what it holds and clearReferences()
 * lets go of it.
 */
#include "Analytics/Interpreter/APMPFunctionValue.h"

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPScope.h"

APMPFunctionValue::APMPFunctionValue(std::u16string functionName, std::vector<APMPRuntimeValue> parameterNames,
                                     std::vector<APMPRuntimeValue> statements, APMPScope* definingScope)
    : APMPHeapObject(APMPKind::kFunction),
      functionName_(std::move(functionName)),
      parameters_(std::move(parameterNames)),
      statements_(std::move(statements)),
      definingScope_(definingScope) {
  if (definingScope_) definingScope_->retain();
}

APMPFunctionValue::APMPFunctionValue(std::u16string functionName)
    : APMPHeapObject(APMPKind::kFunction), functionName_(std::move(functionName)), definingScope_(nullptr) {}

APMPFunctionValue::~APMPFunctionValue() {
  // Null once clearReferences() has run, so the scope is released only once.
  if (definingScope_) definingScope_->release();
}

void APMPEvaluateArguments(APMPValueSpan raw, APMPScope* scope, APMPExec& x, APMPArgs* out) {
  for (const APMPRuntimeValue& a : raw) {
    out->push_back(APMPEvaluator::evaluateStatement(a, scope, x));
    // On failure out holds a partial list, which callers must not use.
    if (x.failed()) return;
  }
}

APMPRuntimeValue APMPFunctionValue::invoke(APMPValueSpan arguments, APMPScope* scope, APMPExec& x) {
  APMPArgs evaluated;
  APMPEvaluateArguments(arguments, scope, x, &evaluated);
  if (x.failed()) return APMPRuntimeValue();
  return invokeEvaluated(evaluated, x);
}

APMPRuntimeValue APMPFunctionValue::invokeEvaluated(APMPValueSpan arguments, APMPExec& x) {
  APMPDepthGuard depth(x);
  if (!depth.ok()) return APMPRuntimeValue();
  // Every call makes a scope and binds every parameter in it.
  if (!x.chargeWork(APMPExec::kCallCost + parameters_.size() * APMPExec::kBindCost)) return APMPRuntimeValue();
  APMPScope* callScope = definingScope_ ? definingScope_->createChildScope() : new APMPScope(nullptr);
  // Owns the call scope through every exit below; a function defined during the call can keep it
  // longer.
  APMPRuntimeValue hold(callScope);
  for (size_t i = 0; i < parameters_.size(); ++i) {
    // With two parameters and one argument, the second is bound to an empty value; surplus
    // arguments are not bound.
    callScope->addValue(parameters_[i].asString(), i < arguments.size() ? arguments[i] : APMPRuntimeValue());
  }
  APMPRuntimeValue result = APMPEvaluator::executeStatements(statements_, callScope, x);
  if (x.failed()) return APMPRuntimeValue();
  // A return is unwrapped here, so it ends this call and not the caller's statements.
  if (result.isReturn()) return result.controlData();
  return result;
}

void APMPFunctionValue::trace(APMPTracer& t) {
  for (const APMPRuntimeValue& p : parameters_) t.visit(p.object());
  for (const APMPRuntimeValue& s : statements_)
    if (APMPHeapObject* o = s.object()) t.visit(o);
  if (definingScope_) t.visit(definingScope_);
  properties_.trace(t);
  traceNative(t);
}

size_t APMPFunctionValue::footprint() const {
  return sizeof(*this) + 2 * functionName_.capacity() +
         (parameters_.capacity() + statements_.capacity()) * sizeof(APMPRuntimeValue) + properties_.footprint();
}

void APMPFunctionValue::clearReferences() {
  std::vector<APMPRuntimeValue> droppedStatements;
  // Swapped into a local so the statements are destroyed at the end, when the members are already
  // empty.
  droppedStatements.swap(statements_);
  properties_.clear();
  if (definingScope_) {
    APMPScope* s = definingScope_;
    // Cleared before the release, so anything that release sets off finds no scope here.
    definingScope_ = nullptr;
    s->release();
  }
  clearNative();
}
