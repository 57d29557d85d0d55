/*
 * Runs the array methods that scripts call by name. A call maps the name to an enum value,
 * evaluates the raw arguments once, then switches to the method, which checks its argument count
 * and works on the array behind `self`. Callback methods share `iterate`, except the two
 * reductions, which share `reduce`. Errors and exhausted work budgets are recorded in the APMPExec
 * passed along, so a returned value means something only while `x.failed()` is false; that is why
 * the check follows nearly every step that can fail.
 */
#include "Analytics/Interpreter/APMPArrayCommandEvaluator.h"

#include <algorithm>
#include <cmath>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"

namespace {

// kNone stands for a name that is not in the table. A new method needs an enum value, a table row
// and a case in the switch.
enum Method {
  kNone, kConcat, kEvery, kSome, kFilter, kForEach, kMap, kReduce, kReduceRight, kHasOwnProperty, kIndexOf,
  kLastIndexOf, kJoin, kToString, kPop, kShift, kPush, kUnshift, kReverse, kSlice, kSplice, kSort,
};

// Names match exactly, including case, so "indexof" is not found.
Method methodFor(const std::u16string& n) {
  static const struct { const char16_t* name; Method m; } kTable[] = {
      {u"concat", kConcat}, {u"every", kEvery}, {u"some", kSome}, {u"filter", kFilter}, {u"forEach", kForEach},
      {u"map", kMap}, {u"reduce", kReduce}, {u"reduceRight", kReduceRight}, {u"hasOwnProperty", kHasOwnProperty},
      {u"indexOf", kIndexOf}, {u"lastIndexOf", kLastIndexOf}, {u"join", kJoin}, {u"toString", kToString},
      {u"pop", kPop}, {u"shift", kShift}, {u"push", kPush}, {u"unshift", kUnshift}, {u"reverse", kReverse},
      {u"slice", kSlice}, {u"splice", kSplice}, {u"sort", kSort},
  };
  for (const auto& e : kTable)
    if (n == e.name) return e.m;
  return kNone;
}

// The conversion can fail, so callers check `x.failed()` before they use the number.
double integerOf(const APMPRuntimeValue& v, APMPExec& x) { return APMPTruncate(v.doubleValue(x)); }

// Whether index i holds an element now (a callback may have shortened the array).
bool present(const APMPArrayValue* array, size_t i) { return i < array->count() && !array->elements()[i].isHole(); }

// Callback iteration; `step` returns false to stop.
template <typename Step>
void iterate(const APMPRuntimeValue& arrayValue, APMPValueSpan args, APMPScope* scope, APMPExec& x, Step step) {
  // Exactly one argument is accepted, and it must be a function.
  if (args.size() != 1) {
    x.fail(kAPMPErrArgumentCount);
    return;
  }
  APMPFunctionValue* fn = args[0].asFunction();
  if (!fn) {
    x.fail(kAPMPErrArgumentKind);
    return;
  }
  APMPArrayValue* array = arrayValue.asArray();
  // The length is fixed before the first callback. Elements that a callback appends are not
  // visited, and those it removes are skipped by `present`.
  size_t length = array->count();
  // Every index is looked at, holes too; the calls charge for themselves.
  for (size_t i = 0; i < length; ++i) {
    // A refused charge ends the loop without a result; the calling case finds out through
    // `x.failed()`.
    if (!x.chargeWork(1)) return;
    if (!present(array, i)) continue;
    APMPRuntimeValue index = APMPRuntimeValue::number(static_cast<double>(i));
    // Held in a local, so `step` still gets the element that was visited even if the callback
    // replaces or removes it in the array.
    APMPRuntimeValue element = array->elements()[i];
    APMPRuntimeValue callArgs[3] = {element, index, arrayValue};
    APMPRuntimeValue result = fn->invoke(APMPValueSpan(callArgs, 3), scope, x);
    // Checked before `step`, which would otherwise act on the result of a failed call.
    if (x.failed()) return;
    if (!step(element, i, result)) return;
    // `step` can fail as well, for instance while converting the result to a boolean.
    if (x.failed()) return;
  }
}

// Folds the array into one value, from either end. For [1, 2, 3] with an adding callback and no
// initial value, the accumulator starts at 1, then becomes 3 and 6 in two calls. With initial
// value 10 there are three calls, giving 11, 13 and 16.
APMPRuntimeValue reduce(const APMPRuntimeValue& arrayValue, APMPValueSpan args, bool fromBack, APMPScope* scope,
                        APMPExec& x) {
  if (args.empty() || args.size() > 2) return APMPFail(x, kAPMPErrArgumentCount);
  APMPFunctionValue* fn = args[0].asFunction();
  if (!fn) return APMPFail(x, kAPMPErrArgumentKind);
  APMPArrayValue* array = arrayValue.asArray();
  size_t length = array->count();
  bool haveAccumulator = args.size() == 2;
  APMPRuntimeValue accumulator;
  if (haveAccumulator) {
    // The initial value could be returned unchanged when the array is empty, so control values are
    // refused up front.
    if (args[1].isControl()) return APMPFail(x, kAPMPErrArgumentKind);
    accumulator = args[1];
  }
  for (size_t step = 0; step < length; ++step) {
    // For length 3 from the back, steps 0, 1, 2 visit indexes 2, 1, 0.
    size_t i = fromBack ? length - 1 - step : step;
    if (!x.chargeWork(1)) return APMPRuntimeValue();
    if (!present(array, i)) continue;
    APMPRuntimeValue element = array->elements()[i];
    // Without an initial value, the first element that is not a hole becomes the accumulator and
    // the callback is not called for it.
    if (!haveAccumulator) {
      accumulator = element;
      haveAccumulator = true;
      continue;
    }
    APMPRuntimeValue callArgs[4] = {accumulator, element, APMPRuntimeValue::number(static_cast<double>(i)), arrayValue};
    accumulator = fn->invoke(APMPValueSpan(callArgs, 4), scope, x);
    if (x.failed()) return APMPRuntimeValue();
  }
  // Reached when no initial value was given and the array is empty or holds only holes.
  if (!haveAccumulator) return APMPFail(x, kAPMPErrEmptyReduce);
  return accumulator;
}

}  // namespace

const APMPArrayCommandEvaluator& APMPArrayCommandEvaluator::sharedInstance() {
  static const APMPArrayCommandEvaluator instance;
  return instance;
}

bool APMPArrayCommandEvaluator::supports(const std::u16string& name) { return methodFor(name) != kNone; }

// `self` must hold an array: it is used below without a null check. `supports` tells beforehand
// whether a name is known.
APMPRuntimeValue APMPArrayCommandEvaluator::evaluateCommand(const std::u16string& name, const APMPRuntimeValue& self,
                                                            APMPValueSpan raw, APMPScope* scope, APMPExec& x) const {
  Method m = methodFor(name);
  if (m == kNone) return APMPFail(x, kAPMPErrUnknownMethod);
  APMPArgs evaluated;
  // Arguments are evaluated before their number is checked, so their side effects happen even when
  // the method then rejects the call.
  APMPEvaluateArguments(raw, scope, x, &evaluated);
  if (x.failed()) return APMPRuntimeValue();
  // Borrows the storage of `evaluated`, which therefore has to outlive the switch.
  APMPValueSpan args = evaluated.span();
  APMPArrayValue* array = self.asArray();
  // Taken after the arguments are evaluated, since evaluating them may change the array's length.
  double n = static_cast<double>(array->count());
  switch (m) {
    // The array itself goes in first, then each argument in order, all into a new array; `self` is
    // only read.
    case kConcat: {
      APMPRuntimeValue result(new APMPArrayValue());
      APMPArrayValue* out = result.asArray();
      out->concat(self, x);
      for (const APMPRuntimeValue& a : args) {
        if (x.failed()) break;
        out->concat(a, x);
      }
      if (x.failed()) return APMPRuntimeValue();
      return result;
    }
    // The first false result ends the loop. An array with no elements gives true, as no callback
    // runs.
    case kEvery: {
      bool all = true;
      iterate(self, args, scope, x, [&](const APMPRuntimeValue&, size_t, const APMPRuntimeValue& r) {
        if (!r.booleanValue(x)) all = false;
        return all;
      });
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::boolean(all);
    }
    // The first true result ends the loop, and an array with no elements gives false.
    case kSome: {
      bool any = false;
      iterate(self, args, scope, x, [&](const APMPRuntimeValue&, size_t, const APMPRuntimeValue& r) {
        if (r.booleanValue(x)) any = true;
        return !any;
      });
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::boolean(any);
    }
    case kFilter: {
      APMPRuntimeValue result(new APMPArrayValue());
      iterate(self, args, scope, x, [&](const APMPRuntimeValue& e, size_t, const APMPRuntimeValue& r) {
        // The conversion may fail, so `x` is tested again before the element is kept. Kept
        // elements are appended, which closes gaps: keeping the even ones of [1, 2, 3, 4] gives
        // [2, 4] at indexes 0 and 1.
        if (r.booleanValue(x) && !x.failed()) result.asArray()->appendElements(APMPValueSpan(&e, 1), x);
        return true;
      });
      if (x.failed()) return APMPRuntimeValue();
      return result;
    }
    // No failure check is needed here, because the returned value is the same either way.
    case kForEach:
      iterate(self, args, scope, x, [](const APMPRuntimeValue&, size_t, const APMPRuntimeValue&) { return true; });
      return APMPRuntimeValue();
    case kMap: {
      APMPRuntimeValue result(new APMPArrayValue());
      iterate(self, args, scope, x, [&](const APMPRuntimeValue&, size_t i, const APMPRuntimeValue& r) {
        // Stored at the source index rather than appended, so a skipped hole does not shift the
        // results after it.
        result.asArray()->setValueForProperty(APMPRuntimeValue::number(static_cast<double>(i)), r, x);
        return true;
      });
      if (x.failed()) return APMPRuntimeValue();
      return result;
    }
    case kReduce: return reduce(self, args, false, scope, x);
    case kReduceRight: return reduce(self, args, true, scope, x);
    case kHasOwnProperty: {
      if (args.size() != 1) return APMPFail(x, kAPMPErrArgumentCount);
      std::u16string key = args[0].stringValue(x);
      if (x.failed()) return APMPRuntimeValue();
      // "length" is answered here and does not reach the array's own property lookup.
      if (key == u"length") return APMPRuntimeValue::boolean(true);
      bool has = array->hasProperty(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::boolean(has);
    }
    case kIndexOf: {
      if (args.size() > 2) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue searched = args.empty() ? APMPRuntimeValue() : args[0];
      double start = 0;
      if (args.size() == 2) {
        start = integerOf(args[1], x);
        if (x.failed()) return APMPRuntimeValue();
      }
      // Also covers an empty array, where n is 0 and start is at least 0 by default.
      if (start >= n) return APMPRuntimeValue::number(-1);
      // A negative start counts from the end and stops at the front: with n = 5, -2 becomes 3 and
      // -9 becomes 0.
      if (start < 0) start = std::max(0.0, n + start);
      return APMPRuntimeValue::number(array->indexOfValue(searched, start, x));
    }
    case kLastIndexOf: {
      if (args.size() > 2) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue searched = args.empty() ? APMPRuntimeValue() : args[0];
      double start = n - 1;
      if (args.size() == 2) {
        double d = args[1].doubleValue(x);
        if (x.failed()) return APMPRuntimeValue();
        // A start that is not a number leaves the default, the last index, in place.
        if (!std::isnan(d)) start = APMPTruncate(d);
      }
      if (start < 0) start = n + start;
      // Still negative means the start lies before the first element. With n = 5, -2 becomes 3 and
      // is searched from there, while -6 becomes -1 and finds nothing. An empty array ends here
      // too, since its start is -1.
      if (start < 0) return APMPRuntimeValue::number(-1);
      if (start > n - 1) start = n - 1;
      return APMPRuntimeValue::number(array->lastIndexOfValue(searched, start, x));
    }
    case kJoin: {
      if (args.size() > 1) return APMPFail(x, kAPMPErrArgumentCount);
      std::u16string separator = u",";
      if (args.size() == 1) {
        // An omitted separator means a comma, while one that `isNothing()` accepts means no
        // separator at all.
        if (args[0].isNothing()) separator.clear();
        else separator = args[0].stringValue(x);
        if (x.failed()) return APMPRuntimeValue();
      }
      std::u16string s = array->stringValueWithSeparator(separator, x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::string(std::move(s));
    }
    case kToString: {
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      std::u16string s = self.stringValue(x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::string(std::move(s));
    }
    case kPop:
    case kShift: {
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      APMPRuntimeValue v = m == kPop ? array->removeLastElement() : array->removeFirstElement(x);
      if (x.failed()) return APMPRuntimeValue();
      // A removed hole is turned into an ordinary empty value, so the hole marker does not leave
      // the array.
      return v.isHole() ? APMPRuntimeValue() : v;
    }
    case kPush: {
      size_t count = array->appendElements(args, x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::number(static_cast<double>(count));
    }
    case kUnshift: {
      size_t count = array->prependElements(args, x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::number(static_cast<double>(count));
    }
    case kReverse:
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      array->reverse(x);
      if (x.failed()) return APMPRuntimeValue();
      // The array is reversed in place, and the caller gets the same array back, not a copy.
      return self;
    case kSlice: {
      if (args.size() > 2) return APMPFail(x, kAPMPErrArgumentCount);
      double start = 0, end = n;
      if (!args.empty()) {
        start = integerOf(args[0], x);
        if (x.failed()) return APMPRuntimeValue();
        // With n = 5, a start of -2 becomes 3; -9 becomes -4 and is clamped to 0.
        if (start < 0) start += n;
        start = std::clamp(start, 0.0, n);
      }
      if (args.size() == 2) {
        end = integerOf(args[1], x);
        if (x.failed()) return APMPRuntimeValue();
        if (end < 0) end += n;
      }
      // The lower bound is `start`, so the length passed on is never negative: slice(3, 1) gives
      // end 3 and length 0.
      end = std::clamp(end, start, n);
      return array->subarray(start, end - start, x);
    }
    case kSplice: {
      // Without arguments nothing is removed, and the result is a new empty array.
      if (args.empty()) return APMPRuntimeValue(new APMPArrayValue());
      double start = integerOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      if (start < 0) start += n;
      start = std::clamp(start, 0.0, n);
      // With only a start given, everything from there to the end is removed.
      double count = n - start;
      if (args.size() >= 2) {
        count = integerOf(args[1], x);
        if (x.failed()) return APMPRuntimeValue();
        // Keeps the removal inside the array: with n = 5 and start 3, a count of 9 becomes 2 and a
        // negative one becomes 0.
        count = std::clamp(count, 0.0, n - start);
      }
      // Arguments from the third on are the values to insert. The span points into `args`, so no
      // values are copied here.
      APMPValueSpan inserted = args.size() > 2 ? APMPValueSpan(args.data + 2, args.size() - 2) : APMPValueSpan();
      return array->splice(start, count, inserted, x);
    }
    case kSort: {
      if (args.size() > 1) return APMPFail(x, kAPMPErrArgumentCount);
      // Returned before the comparator is looked at, so an argument that is not a function is
      // rejected only for arrays of two or more.
      if (array->count() <= 1) return self;
      if (!args.empty() && !args[0].isFunction()) return APMPFail(x, kAPMPErrArgumentKind);
      // An empty value tells the sort that no comparator was given. The array is sorted in place
      // and returned itself.
      array->sortUsingFunction(args.empty() ? APMPRuntimeValue() : args[0], scope, x);
      return self;
    }
    // Cannot be reached, since an unknown name was turned away before the switch.
    case kNone: break;
  }
  return APMPRuntimeValue();
}
