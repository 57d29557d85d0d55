// Control commands: blocks, lists, conditionals, switch, jumps, functions
// and method calls.
#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPCommands.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPScope.h"

namespace {

// Runs a copy of the elements, so statements that change the list do not disturb the run. The
// value must be an array, which callers check first.
APMPRuntimeValue runList(const APMPRuntimeValue& list, APMPScope* scope, APMPExec& x) {
  std::vector<APMPRuntimeValue> elements = list.asArray()->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  return APMPEvaluator::executeStatements(elements, scope, x);
}

// The arguments are the name, the parameter list and then the body, so five arguments make a body
// of three statements. Only the parameter list is evaluated; the name is just turned into text,
// and the body is stored as it stands for later calls. The scope passed in goes with the function.
APMPRuntimeValue makeFunction(APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  if (args.size() < 2) return APMPFail(x, kAPMPErrArgumentCount);
  std::u16string name = args[0].stringValue(x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue params = APMPEvaluator::evaluateStatement(args[1], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  APMPArrayValue* list = params.asArray();
  if (!list) return APMPFail(x, kAPMPErrArgumentKind);
  std::vector<APMPRuntimeValue> names;
  std::vector<APMPRuntimeValue> elements = list->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  for (const APMPRuntimeValue& e : elements) {
    std::u16string n = e.stringValue(x);
    if (x.failed() || !x.chargeWork(APMPExec::kBindCost)) return APMPRuntimeValue();
    names.emplace_back(APMPHeap::current()->intern(n));
  }
  // The size test at the top keeps this subtraction from wrapping; two arguments make an empty
  // body.
  if (!x.chargeSlots(args.size() - 2) || !x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
  std::vector<APMPRuntimeValue> body(args.begin() + 2, args.end());
  return APMPRuntimeValue(new APMPFunctionValue(std::move(name), std::move(names), std::move(body), scope));
}

// Evaluates the value, the case list and the body list in that order, then runs bodies from the
// first matching case onward until one yields a control value.
APMPRuntimeValue switchCommand(APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  if (args.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
  APMPRuntimeValue discriminant = APMPEvaluator::evaluateStatement(args[0], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue caseList = APMPEvaluator::evaluateStatement(args[1], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue bodyList = APMPEvaluator::evaluateStatement(args[2], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  if (!caseList.isArray() || !bodyList.isArray()) return APMPFail(x, kAPMPErrArgumentCount);
  std::vector<APMPRuntimeValue> cases = caseList.asArray()->allElements(x);
  std::vector<APMPRuntimeValue> bodies = bodyList.asArray()->allElements(x);
  if (x.failed()) return APMPRuntimeValue();
  // The case count stands for no match and makes the body loop below run zero times.
  size_t matched = cases.size();
  for (size_t i = 0; i < cases.size(); ++i) {
    // Cases are evaluated one at a time, so those after the match are not evaluated at all.
    APMPRuntimeValue c = APMPEvaluator::evaluateStatement(cases[i], scope, x);
    if (x.failed()) return APMPRuntimeValue();
    if (APMPStrictEquals(c, discriminant, x)) {
      matched = i;
      break;
    }
  }
  // A default is recognised only as one extra body at the end: two cases with three bodies have
  // one.
  bool hasDefault = bodies.size() == cases.size() + 1;
  size_t end = std::min(cases.size(), bodies.size());
  // Bodies fall through: with two cases and a match on the first, both bodies run and then the
  // default, unless a break comes earlier.
  for (size_t j = matched; j < end; ++j) {
    APMPRuntimeValue r = APMPEvaluator::evaluateStatement(bodies[j], scope, x);
    if (x.failed()) return APMPRuntimeValue();
    // A break ends the switch and is used up here, while continue and return are handed on to the
    // enclosing loop or function.
    if (r.kind() == APMPKind::kBreak) return APMPRuntimeValue();
    if (r.isControl()) return r;
  }
  if (hasDefault) {
    APMPRuntimeValue r = APMPEvaluator::evaluateStatement(bodies.back(), scope, x);
    if (x.failed()) return APMPRuntimeValue();
    if (r.isControl() && r.kind() != APMPKind::kBreak) return r;
  }
  return APMPRuntimeValue();
}

}  // namespace

// Arguments arrive unevaluated and each opcode decides what to evaluate, which is how untaken
// branches stay without effect. Break, continue and return travel as ordinary result values, so
// callers have to test isControl() as well as x.failed().
APMPRuntimeValue APMPControlCommand(int op, APMPValueSpan args, APMPScope* scope, APMPExec& x) {
  switch (op) {
    case 53: {
      if (!x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
      // Held in a value for as long as the statements run in it.
      APMPRuntimeValue child(scope->createChildScope());
      return APMPEvaluator::executeStatements(args, static_cast<APMPScope*>(child.object()), x);
    }
    // Unlike 53, the list runs in the current scope, with no child made.
    case 5: case 9: {
      if (args.size() != 1) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue list = APMPEvaluator::evaluateStatement(args[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      if (!list.isArray()) return APMPFail(x, kAPMPErrArgumentKind);
      return runList(list, scope, x);
    }
    // Elements are stored unevaluated, so a list built here can serve as statements or switch
    // cases that are evaluated later.
    case 46: {
      if (!x.chargeSlots(args.size()) || !x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
      return APMPRuntimeValue(new APMPArrayValue(std::vector<APMPRuntimeValue>(args.begin(), args.end())));
    }
    case 13: {
      if (args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue last;
      for (const APMPRuntimeValue& a : args) {
        last = APMPEvaluator::evaluateStatement(a, scope, x);
        if (x.failed()) return APMPRuntimeValue();
        // A control value may not escape from a sequence, so a break among these arguments is an
        // error.
        if (last.isControl()) return APMPFail(x, kAPMPErrArgumentKind);
      }
      return last;
    }
    case 22: {
      if (args.empty() || args.size() > 3) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue cond = APMPEvaluator::evaluateStatement(args[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      bool truth = cond.booleanValue(x);
      if (x.failed()) return APMPRuntimeValue();
      size_t branch = truth ? 1 : 2;
      // A false condition with no third argument gives undefined.
      if (branch >= args.size()) return APMPRuntimeValue();
      APMPRuntimeValue v = APMPEvaluator::evaluateStatement(args[branch], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      // A branch that evaluates to an array is run as a list of statements, whereas 39 below
      // returns the array itself.
      if (v.isArray()) return runList(v, scope, x);
      return v;
    }
    case 39: {
      // Both branches are required here, yet only the chosen one is evaluated.
      if (args.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue cond = APMPEvaluator::evaluateStatement(args[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      bool truth = cond.booleanValue(x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPEvaluator::evaluateStatement(args[truth ? 1 : 2], scope, x);
    }
    case 38:
      return switchCommand(args, scope, x);
    case 4:
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      return APMPRuntimeValue::breakValue();
    case 6:
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      return APMPRuntimeValue::continueValue();
    case 36: {
      if (args.size() > 1) return APMPFail(x, kAPMPErrArgumentCount);
      if (args.empty()) return APMPRuntimeValue::returnValue(APMPRuntimeValue());
      APMPRuntimeValue v = APMPEvaluator::evaluateStatement(args[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::returnValue(std::move(v));
    }
    case 51:
      return makeFunction(args, scope, x);
    case 50: {
      APMPRuntimeValue fn = makeFunction(args, scope, x);
      if (x.failed()) return APMPRuntimeValue();
      // The difference from 51: the function is also bound to its name in the current scope, and
      // it is returned only when that succeeds.
      if (!scope->setValue(APMPHeap::current()->intern(fn.asFunction()->functionName()), fn, x))
        return APMPRuntimeValue();
      return fn;
    }
    case 2: {
      if (args.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
      APMPArgs evaluated;
      APMPEvaluateArguments(args, scope, x, &evaluated);
      if (x.failed()) return APMPRuntimeValue();
      if (!evaluated[1].isString() || !evaluated[2].isArray()) return APMPFail(x, kAPMPErrArgumentKind);
      // The receiver, the method name and the argument array come in this order. The array is
      // copied out with its holes as undefined, so the method may change it without touching its
      // own arguments.
      std::vector<APMPRuntimeValue> methodArgs = evaluated[2].asArray()->allElements(x);
      if (x.failed()) return APMPRuntimeValue();
      return evaluated[0].apply(evaluated[1].asString()->text(), methodArgs, scope, x);
    }
    default:
      // An opcode not listed above gives undefined and sets no error.
      return APMPRuntimeValue();
  }
}
