// Loop commands: the general loop, the counted loop with per-iteration
// copies, and iteration over keys and values.
#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPCommands.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPScope.h"
#include "Analytics/Interpreter/APMPText.h"

namespace {

// kStop covers both a break and an error: the loop returns an empty value either way, and x tells
// the two apart.
enum class BodyRun { kGoOn, kStop, kReturn };

// Loop body run: go on, stop (error or break), or stop with a return value.
BodyRun runBody(const std::vector<APMPRuntimeValue>& body, APMPScope* scope, APMPExec& x, APMPRuntimeValue* ret) {
  APMPRuntimeValue r = APMPEvaluator::executeStatements(body, scope, x);
  // A break is used up here, so it ends only the innermost loop.
  if (x.failed() || r.kind() == APMPKind::kBreak) return BodyRun::kStop;
  if (r.isReturn()) {
    *ret = std::move(r);
    return BodyRun::kReturn;
  }
  return BodyRun::kGoOn;
}

// False means either a false condition or an error. The loops need not tell them apart, since both
// lead to an empty result with any error left in x.
bool condition(const APMPRuntimeValue& cond, APMPScope* scope, APMPExec& x) {
  APMPRuntimeValue c = APMPEvaluator::evaluateStatement(cond, scope, x);
  if (x.failed()) return false;
  bool truth = c.booleanValue(x);
  return !x.failed() && truth;
}

// Takes the condition, the step, a body-first flag and the body, in that order. All of them run in
// the caller's scope, with no scope per iteration.
APMPRuntimeValue generalLoop(APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  if (args.size() != 4) return APMPFail(x, kAPMPErrArgumentCount);
  APMPRuntimeValue flagValue = APMPEvaluator::evaluateStatement(args[2], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  bool bodyFirst = flagValue.booleanValue(x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue bodyValue = APMPEvaluator::evaluateStatement(args[3], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  if (!bodyValue.isArray()) return APMPFail(x, kAPMPErrArgumentKind);
  // The statements are read out once, so a body that changes its own array does not change what
  // later iterations run.
  std::vector<APMPRuntimeValue> body = bodyValue.asArray()->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue ret;
  // The first pass skips the condition, and the step does not run between it and the first test.
  // If the condition is true twice and then false, the body runs three times and the step twice;
  // without the flag, both run twice.
  if (bodyFirst) {
    BodyRun r = runBody(body, scope, x, &ret);
    if (r == BodyRun::kStop) return APMPRuntimeValue();
    if (r == BodyRun::kReturn) return ret;
  }
  while (condition(args[0], scope, x)) {
    BodyRun r = runBody(body, scope, x, &ret);
    if (r == BodyRun::kStop) return APMPRuntimeValue();
    if (r == BodyRun::kReturn) return ret;
    APMPEvaluator::evaluateStatement(args[1], scope, x);
    if (x.failed()) return APMPRuntimeValue();
  }
  return APMPRuntimeValue();
}

// Takes the names, the condition, the step and the body, in that order. Condition, step and body
// run in a child scope that is replaced on each iteration, so a function that keeps one
// iteration's scope keeps that iteration's values.
APMPRuntimeValue countedLoop(APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  if (args.size() != 4) return APMPFail(x, kAPMPErrArgumentCount);
  APMPRuntimeValue namesValue = APMPEvaluator::evaluateStatement(args[0], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  if (!namesValue.isArray()) return APMPFail(x, kAPMPErrArgumentKind);
  APMPRuntimeValue bodyValue = APMPEvaluator::evaluateStatement(args[3], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  if (!bodyValue.isArray()) return APMPFail(x, kAPMPErrArgumentKind);
  std::vector<APMPRuntimeValue> body = bodyValue.asArray()->allElements(x);
  std::vector<APMPRuntimeValue> nameValues = namesValue.asArray()->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  std::vector<APMPStringValue*> names;
  // Interned strings are not kept alive by the heap's table, so these values hold them while names
  // has bare pointers.
  std::vector<APMPRuntimeValue> holdNames;
  for (const APMPRuntimeValue& n : nameValues) {
    std::u16string s = n.stringValue(x);
    if (x.failed() || !x.chargeWork(APMPExec::kBindCost)) return APMPRuntimeValue();
    APMPStringValue* name = APMPHeap::current()->intern(s);
    holdNames.emplace_back(name);
    names.push_back(name);
  }
  // Every iteration makes a scope and copies every name into it.
  const uint64_t iterationCost = APMPExec::kObjectCost + names.size() * 2 * APMPExec::kBindCost;
  // Charged before the scope is made, so that a run out of work allocates nothing more.
  if (!x.chargeWork(iterationCost)) return APMPRuntimeValue();
  APMPRuntimeValue iteration(scope->createChildScope());
  auto* iter = static_cast<APMPScope*>(iteration.object());
  for (APMPStringValue* n : names) {
    // The names may be held hundreds of scopes up: reading them is charged.
    APMPRuntimeValue v = scope->valueForName(n, x);
    if (x.failed()) return APMPRuntimeValue();
    iter->addValue(n, std::move(v));
  }
  APMPRuntimeValue ret;
  while (condition(args[1], iter, x)) {
    BodyRun r = runBody(body, iter, x, &ret);
    if (r == BodyRun::kStop) return APMPRuntimeValue();
    if (r == BodyRun::kReturn) return ret;
    if (!x.chargeWork(iterationCost)) return APMPRuntimeValue();
    APMPRuntimeValue next(scope->createChildScope());
    auto* nextScope = static_cast<APMPScope*>(next.object());
    // Every name was bound in iter itself, so this lookup does not climb the scopes as the first
    // one may.
    for (APMPStringValue* n : names) nextScope->addValue(n, iter->valueForName(n));
    // iter is a bare pointer kept alive by iteration, so the old scope may be dropped only after
    // its values are copied.
    iteration = std::move(next);
    iter = nextScope;
    // The step runs in the new scope. With a counter at 0, the copy starts at 0 and the step makes
    // it 1 there, while a function holding the previous scope still sees 0.
    APMPEvaluator::evaluateStatement(args[2], iter, x);
    if (x.failed()) return APMPRuntimeValue();
  }
  return APMPRuntimeValue();
}

// The keys or values a loop runs over (no keys for a value that has none);
// false on an error, as for the values of anything but a text or an array.
// Index keys and the units of a text become new strings, each charged.
bool itemsOf(const APMPRuntimeValue& collection, bool keys, APMPExec& x, std::vector<APMPRuntimeValue>* items) {
  APMPWorkMeter meter(x);
  if (keys) {
    if (APMPStringValue* s = collection.asString()) {
      // The text "abc" gives the keys "0", "1" and "2".
      for (size_t i = 0; i < s->text().size(); ++i) {
        if (!meter.spend(APMPExec::kObjectCost + APMPExec::kIntegerTextCost)) return false;
        items->push_back(APMPRuntimeValue::string(APMPNumberToText(static_cast<double>(i))));
      }
    } else if (APMPArrayValue* a = collection.asArray()) {
      *items = a->allPropertyNames(x);
      if (x.failed()) return false;
    } else if (collection.isMap() || collection.isFunction()) {
      const APMPPropertyMap& props =
          collection.isMap() ? collection.asMap()->properties() : collection.asFunction()->properties();
      // Charged for all the names at once, before any is copied.
      if (!x.chargeWork(props.size())) return false;
      for (const auto& e : props.entries()) items->push_back(e.name);
    }
  } else {
    if (APMPStringValue* s = collection.asString()) {
      // Goes by UTF-16 unit, so a character outside the basic plane gives two items, one for each
      // surrogate.
      for (char16_t c : s->text()) {
        if (!meter.spend(APMPExec::kObjectCost + 1)) return false;
        items->push_back(APMPRuntimeValue::string(std::u16string(1, c)));
      }
    } else if (APMPArrayValue* a = collection.asArray()) {
      *items = a->allElements(x);
      if (x.failed()) return false;
    } else {
      x.fail(kAPMPErrNotIterable);
      return false;
    }
  }
  return true;
}

// Takes the name, the collection and the body, each evaluated once before the first iteration.
APMPRuntimeValue iterationLoop(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  if (raw.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
  APMPArgs args;
  APMPEvaluateArguments(raw, scope, x, &args);
  if (x.failed()) return APMPRuntimeValue();
  std::u16string nameText = args[0].stringValue(x);
  if (x.failed()) return APMPRuntimeValue();
  // Held as a value because the intern table alone would not keep the string alive.
  APMPRuntimeValue name(APMPHeap::current()->intern(nameText));
  const APMPRuntimeValue& collection = args[1];
  if (!args[2].isArray()) return APMPFail(x, kAPMPErrArgumentKind);
  std::vector<APMPRuntimeValue> body = args[2].asArray()->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  // 47, 54 and 55 run over keys; any other op runs over values.
  bool keys = op == 47 || op == 54 || op == 55;
  std::vector<APMPRuntimeValue> items;
  // The items are gathered before the body first runs, so adding or removing elements there does
  // not change the number of iterations.
  if (!itemsOf(collection, keys, x, &items)) return APMPRuntimeValue();
  // 47 and 64 set the name through the caller's scope, so the last item remains after the loop. 54
  // and 65 bind it as immutable in a new scope; the others, such as 55, bind it there as a
  // changeable value.
  bool assigning = op == 47 || op == 64;
  bool constant = op == 54 || op == 65;
  APMPRuntimeValue ret;
  // Each iteration binds the name, in a new scope unless it assigns.
  const uint64_t bindingCost = APMPExec::kBindCost + (assigning ? 0 : APMPExec::kObjectCost);
  for (const APMPRuntimeValue& item : items) {
    if (!x.chargeWork(bindingCost)) return APMPRuntimeValue();
    APMPRuntimeValue binding;
    APMPScope* bodyScope = scope;
    if (assigning) {
      if (!scope->setValue(name.asString(), item, x)) return APMPRuntimeValue();
    } else {
      binding = APMPRuntimeValue(scope->createChildScope());
      bodyScope = static_cast<APMPScope*>(binding.object());
      if (constant) bodyScope->addImmutableValue(name.asString(), item);
      else bodyScope->addValue(name.asString(), item);
    }
    BodyRun r = runBody(body, bodyScope, x, &ret);
    if (r == BodyRun::kStop) return APMPRuntimeValue();
    if (r == BodyRun::kReturn) return ret;
  }
  return APMPRuntimeValue();
}

}  // namespace

// Every op other than 42 and 63 goes to iterationLoop without a check, so callers must pass loop
// ops only.
APMPRuntimeValue APMPLoopCommand(int op, APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  switch (op) {
    case 42: return generalLoop(args, scope, x);
    case 63: return countedLoop(args, scope, x);
    default: return iterationLoop(op, args, scope, x);
  }
}
