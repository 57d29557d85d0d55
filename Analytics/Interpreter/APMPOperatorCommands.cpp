// Math, comparison, logical and bitwise commands.
#include <cmath>
#include <limits>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPCommands.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPStringValue.h"
#include "Analytics/Interpreter/APMPText.h"

namespace {

// Any other count fails the run with kAPMPErrArgumentCount, so a caller that gets false only has
// to return an empty value.
bool exactly(size_t n, APMPValueSpan args, APMPExec& x) {
  if (args.size() != n) {
    x.fail(kAPMPErrArgumentCount);
    return false;
  }
  return true;
}

bool exactly(size_t n, const APMPArgs& args, APMPExec& x) { return exactly(n, args.span(), x); }

APMPRuntimeValue numberResult(double d) { return APMPRuntimeValue::number(d); }

// A value's text: a string's own (charged as read), else its conversion kept in `held`.
std::u16string_view textOf(const APMPRuntimeValue& v, std::u16string* held, APMPExec& x) {
  // The view points into the string value or into held, so both must outlive it. An empty view can
  // also mean a refused charge, which is why callers check x.failed() before using it.
  if (APMPStringValue* s = v.asString()) {
    if (!x.chargeWork(s->text().size())) return {};
    return s->text();
  }
  *held = v.stringValue(x);
  return *held;
}

// Texts with accents are compared by their decompositions, made anew each time.
int compareText(std::u16string_view a, std::u16string_view b, APMPExec& x) {
  // Only texts that are not plain pay for decomposition. A refused charge gives 1, which alone
  // looks like a normal answer, so the failure has to be checked further up.
  if ((!APMPIsPlainText(a) || !APMPIsPlainText(b)) && !x.chargeWork(APMPExec::kDecomposeCost * (a.size() + b.size())))
    return 1;
  return APMPCompareText(a, b);
}

// Order(a, b): -1, 0 or 1 (1 also for NaN and errors).
int order(const APMPRuntimeValue& a, const APMPRuntimeValue& b, APMPExec& x) {
  // Two values that are each a string or an object compare as texts; every other pair compares as
  // numbers. So the texts "10" and "9" go through compareText, while the text "10" against the
  // number 9 compares two doubles.
  if (a.isObjectOrString() && b.isObjectOrString()) {
    if (a.isString() && b.isString()) {
      const std::u16string& ta = a.asString()->text();
      const std::u16string& tb = b.asString()->text();
      if (!x.chargeWork(ta.size() + tb.size())) return 1;
      return compareText(ta, tb, x);
    }
    // Each conversion can fail the run, so the second one starts only once the first is known to
    // have worked.
    std::u16string sa = a.stringValue(x);
    if (x.failed()) return 1;
    std::u16string sb = b.stringValue(x);
    if (x.failed()) return 1;
    return compareText(sa, sb, x);
  }
  double da = a.doubleValue(x);
  if (x.failed()) return 1;
  double db = b.doubleValue(x);
  if (x.failed()) return 1;
  // NaN fails both tests and falls through to 1. Callers take only -1 or 0 as true, so an ordering
  // with NaN on either side is false.
  if (da == db) return 0;
  if (da < db) return -1;
  return 1;
}

// Ranks kinds for APMPLooseEquals, which chooses its comparison by the lower rank of the two
// operands: 0 for undefined and null, 1 for numbers and booleans, 2 for strings, 3 for the rest.
int equalityClass(const APMPRuntimeValue& v) {
  switch (v.kind()) {
    case APMPKind::kUndefined:
    case APMPKind::kNull:
      return 0;
    case APMPKind::kNumber:
    case APMPKind::kBoolean:
      return 1;
    case APMPKind::kString:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

// Two strings of different lengths are unequal at no charge; equal lengths pay for one length
// before the comparison. Units must match exactly here, with none of the decomposition that
// compareText pays for. Other kinds are converted first, and a failed conversion returns false, so
// callers must check x.failed() to tell it from unequal.
bool APMPStringEquals(const APMPRuntimeValue& a, const APMPRuntimeValue& b, APMPExec& x) {
  if (a.isString() && b.isString()) {
    const std::u16string& ta = a.asString()->text();
    const std::u16string& tb = b.asString()->text();
    if (ta.size() != tb.size()) return false;
    if (!x.chargeWork(ta.size())) return false;
    return ta == tb;
  }
  std::u16string sa = a.stringValue(x);
  if (x.failed()) return false;
  std::u16string sb = b.stringValue(x);
  if (x.failed()) return false;
  return sa == sb;
}

// The comparison is the one of C++ doubles: NaN is unequal even to itself, and 0 equals -0. As
// with texts, false may also mean a failed conversion.
bool APMPNumberEquals(const APMPRuntimeValue& a, const APMPRuntimeValue& b, APMPExec& x) {
  double da = a.doubleValue(x);
  if (x.failed()) return false;
  double db = b.doubleValue(x);
  if (x.failed()) return false;
  return da == db;
}

APMPRuntimeValue APMPLooseEquals(const APMPRuntimeValue& a, const APMPRuntimeValue& b, APMPExec& x) {
  int ca = equalityClass(a), cb = equalityClass(b);
  // The operand of lower rank goes left, so each case handles one arrangement only. The swap also
  // means that b may be converted before a.
  const APMPRuntimeValue& l = ca <= cb ? a : b;
  const APMPRuntimeValue& r = ca <= cb ? b : a;
  bool result;
  // The number 1 and the text "1" rank 1 and 2, so they are compared as numbers. Null and the
  // number 0 rank 0 and 1: case 0 finds the right side outside its class and answers false without
  // converting anything. Two objects reach the default, which asks isSame and compares no
  // contents.
  switch (ca <= cb ? ca : cb) {
    case 0: result = equalityClass(r) == 0; break;
    case 1: result = APMPNumberEquals(l, r, x); break;
    case 2: result = APMPStringEquals(l, r, x); break;
    default: result = l.isSame(r); break;
  }
  if (x.failed()) return APMPRuntimeValue();
  return APMPRuntimeValue::boolean(result);
}

APMPRuntimeValue APMPMathCommand(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  APMPArgs args;
  // Arguments are evaluated before they are counted, so with a wrong count their side effects have
  // already happened. APMPComparisonCommand counts first.
  APMPEvaluateArguments(raw, scope, x, &args);
  if (x.failed()) return APMPRuntimeValue();
  switch (op) {
    case 0: {
      if (!exactly(2, args, x)) return APMPRuntimeValue();
      const APMPRuntimeValue& a = args[0];
      const APMPRuntimeValue& b = args[1];
      // Addition has three paths: two numbers are added directly, two values that are neither
      // strings nor objects are added after conversion, and a string or object on either side
      // makes it a join of texts, so "1" and "2" give "12".
      if (a.isNumber() && b.isNumber()) return numberResult(a.numberValue() + b.numberValue());
      if (!a.isObjectOrString() && !b.isObjectOrString()) {
        double da = a.doubleValue(x);
        if (x.failed()) return APMPRuntimeValue();
        double db = b.doubleValue(x);
        if (x.failed()) return APMPRuntimeValue();
        return numberResult(da + db);
      }
      // Texts are read in place and joined into one new text of their length.
      std::u16string left, right;
      std::u16string_view l = textOf(a, &left, x);
      if (x.failed()) return APMPRuntimeValue();
      std::u16string_view r = textOf(b, &right, x);
      // The length of the result is charged before the text is built, so a join that is too large
      // fails before its memory is reserved. left and right must live until the append, as l and r
      // may view them.
      if (x.failed() || !x.chargeString(l.size() + r.size()) || !x.chargeWork(APMPExec::kObjectCost))
        return APMPRuntimeValue();
      std::u16string s;
      s.reserve(l.size() + r.size());
      s.append(l).append(r);
      return APMPRuntimeValue::string(std::move(s));
    }
    // These operators never join texts: both operands become doubles, the left one first. Division
    // by zero does not fail the run but gives an infinity or NaN.
    case 37: case 26: case 10: case 25: {
      if (!exactly(2, args, x)) return APMPRuntimeValue();
      double a = args[0].doubleValue(x);
      if (x.failed()) return APMPRuntimeValue();
      double b = args[1].doubleValue(x);
      if (x.failed()) return APMPRuntimeValue();
      switch (op) {
        case 37: return numberResult(a - b);
        case 26: return numberResult(a * b);
        case 10: return numberResult(a / b);
        // fmod keeps the sign of the dividend: -5 and 3 give -2, not 1. A zero divisor gives NaN.
        default: return numberResult(std::fmod(a, b));
      }
    }
    case 27: {
      if (!exactly(1, args, x)) return APMPRuntimeValue();
      double a = args[0].doubleValue(x);
      if (x.failed()) return APMPRuntimeValue();
      // Negating, rather than subtracting from zero, turns 0 into -0.
      return numberResult(-a);
    }
    case 34: case 35:
      if (!exactly(1, args, x)) return APMPRuntimeValue();
      return args[0];
    case 32: case 33:
      if (!exactly(2, args, x)) return APMPRuntimeValue();
      return args[0];
    default:
      return APMPRuntimeValue();
  }
}

APMPRuntimeValue APMPComparisonCommand(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  // Counting the raw statements first means that a wrong count evaluates neither of them. Both
  // sides are then evaluated left to right, whichever way the operator compares them later.
  if (!exactly(2, raw, x)) return APMPRuntimeValue();
  APMPRuntimeValue a = APMPEvaluator::evaluateStatement(raw[0], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  APMPRuntimeValue b = APMPEvaluator::evaluateStatement(raw[1], scope, x);
  if (x.failed()) return APMPRuntimeValue();
  bool r;
  switch (op) {
    case 12: return APMPLooseEquals(a, b, x);
    case 29: {
      APMPRuntimeValue eq = APMPLooseEquals(a, b, x);
      // After a failure eq is an empty value, not an answer, so it must not be negated.
      if (x.failed()) return APMPRuntimeValue();
      r = !eq.booleanValue(x);
      break;
    }
    case 20: r = APMPStrictEquals(a, b, x); break;
    case 21: r = !APMPStrictEquals(a, b, x); break;
    case 23: {
      // Number pairs skip order and its conversions in all four orderings; the C++ operators are
      // already false for NaN.
      if (a.isNumber() && b.isNumber()) return APMPRuntimeValue::boolean(a.numberValue() < b.numberValue());
      r = order(a, b, x) == -1;
      break;
    }
    case 24: {
      if (a.isNumber() && b.isNumber()) return APMPRuntimeValue::boolean(a.numberValue() <= b.numberValue());
      int o = order(a, b, x);
      r = o == -1 || o == 0;
      break;
    }
    // Greater-than asks for the order of b and a: 3 over 2 calls order(2, 3), gets -1 and is true.
    // Negating less-or-equal instead would make comparisons with NaN true. The swap also converts
    // b before a.
    case 18: {
      if (a.isNumber() && b.isNumber()) return APMPRuntimeValue::boolean(b.numberValue() < a.numberValue());
      r = order(b, a, x) == -1;
      break;
    }
    case 19: {
      if (a.isNumber() && b.isNumber()) return APMPRuntimeValue::boolean(b.numberValue() <= a.numberValue());
      int o = order(b, a, x);
      r = o == -1 || o == 0;
      break;
    }
    default: return APMPRuntimeValue();
  }
  // A failure inside order or APMPStrictEquals still leaves a value in r, and a negated one may
  // even be true, so it is dropped here.
  if (x.failed()) return APMPRuntimeValue();
  return APMPRuntimeValue::boolean(r);
}

APMPRuntimeValue APMPLogicalCommand(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  switch (op) {
    case 1: case 30: {
      if (!exactly(2, raw, x)) return APMPRuntimeValue();
      APMPRuntimeValue first = APMPEvaluator::evaluateStatement(raw[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      bool truth = first.booleanValue(x);
      if (x.failed()) return APMPRuntimeValue();
      // Case 1 goes on to the second statement when the first is true, case 30 when it is false:
      // with op 30 and a false first value, false == false holds and the second is evaluated.
      // Otherwise the second never runs. The result is the operand's own value, not a boolean made
      // from it.
      if (truth == (op == 1)) return APMPEvaluator::evaluateStatement(raw[1], scope, x);
      return first;
    }
    case 28: {
      if (!exactly(1, raw, x)) return APMPRuntimeValue();
      APMPRuntimeValue v = APMPEvaluator::evaluateStatement(raw[0], scope, x);
      if (x.failed()) return APMPRuntimeValue();
      bool truth = v.booleanValue(x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::boolean(!truth);
    }
    default:
      return APMPRuntimeValue();
  }
}

APMPRuntimeValue APMPBitwiseCommand(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  APMPArgs args;
  APMPEvaluateArguments(raw, scope, x, &args);
  if (x.failed()) return APMPRuntimeValue();
  // The one operator here with a single operand, so it is handled before the check for two.
  // Inverting the bits of 5 gives -6.
  if (op == 58) {
    if (!exactly(1, args, x)) return APMPRuntimeValue();
    double a = args[0].doubleValue(x);
    if (x.failed()) return APMPRuntimeValue();
    return numberResult(static_cast<double>(~APMPToInt32(a)));
  }
  if (!exactly(2, args, x)) return APMPRuntimeValue();
  double a = args[0].doubleValue(x);
  if (x.failed()) return APMPRuntimeValue();
  double b = args[1].doubleValue(x);
  if (x.failed()) return APMPRuntimeValue();
  int32_t ia = APMPToInt32(a), ib = APMPToInt32(b);
  // Only the low five bits count, so a shift by 33 shifts by 1. The mask also keeps the count
  // within 0 to 31, as C++ leaves shifting a 32-bit value by 32 or more undefined.
  uint32_t shift = APMPToUint32(b) & 31u;
  switch (op) {
    case 56: return numberResult(static_cast<double>(ia & ib));
    case 59: return numberResult(static_cast<double>(ia | ib));
    case 62: return numberResult(static_cast<double>(ia ^ ib));
    // The shift is done unsigned so that bits may pass through the sign position: 1 shifted by 31
    // is 2147483648, which the cast turns into -2147483648.
    case 57: return numberResult(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(ia) << shift)));
    // Shifts the signed value, so the sign is kept: -8 by 1 gives -4. Case 61 shifts the unsigned
    // form, where -8 is 4294967288 and gives 2147483644.
    case 60: return numberResult(static_cast<double>(ia >> shift));
    case 61: return numberResult(static_cast<double>(APMPToUint32(a) >> shift));
    default: return APMPRuntimeValue();
  }
}
