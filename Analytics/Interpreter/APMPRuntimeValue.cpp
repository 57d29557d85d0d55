/*
 * Converts, compares and calls methods on interpreter values by switching on the kind tag and
 * casting the shared object pointer to the matching heap class. Text conversions of numbers,
 * strings and function names are charged to the run's budget first, and failures are left in the
 * APMPExec, so a caller checks x.failed() before trusting a result. Method calls on arrays, maps
 * and functions try the object's own properties before the built-in commands. Structural equality
 * keeps the pairs being compared on a thread-local stack, which is what makes it end on cyclic
 * data.
 */
#include "Analytics/Interpreter/APMPRuntimeValue.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Analytics/Interpreter/APMPArrayCommandEvaluator.h"
#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPControlValue.h"
#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPScope.h"
#include "Analytics/Interpreter/APMPStatementValue.h"
#include "Analytics/Interpreter/APMPStringCommandEvaluator.h"
#include "Analytics/Interpreter/APMPStringValue.h"
#include "Analytics/Interpreter/APMPText.h"

APMPRuntimeValue APMPRuntimeValue::string(std::u16string text) {
  return APMPRuntimeValue(new APMPStringValue(std::move(text)));
}

APMPRuntimeValue APMPRuntimeValue::string(std::string_view utf8) { return string(APMPUtf16(utf8)); }

APMPRuntimeValue APMPRuntimeValue::returnValue(APMPRuntimeValue data) {
  return APMPRuntimeValue(new APMPControlValue(std::move(data)));
}

APMPRuntimeValue APMPRuntimeValue::controlData() const {
  if (kind_ == APMPKind::kReturn) return static_cast<APMPControlValue*>(o_)->data();
  return APMPRuntimeValue();
}

const char* APMPRuntimeValue::controlType() const {
  switch (kind_) {
    case APMPKind::kBreak: return "break";
    case APMPKind::kContinue: return "continue";
    case APMPKind::kReturn: return "return";
    default: return "";
  }
}

// Tests identity, not content: two string objects that both hold "ab" are different here, although
// isEqualTo accepts them. NaN counts as the same as NaN, unlike in plain double comparison.
bool APMPRuntimeValue::isSame(const APMPRuntimeValue& o) const {
  if (kind_ != o.kind_) return false;
  if (APMPIsHeapKind(kind_)) return o_ == o.o_;
  if (kind_ == APMPKind::kNumber) return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
  if (kind_ == APMPKind::kBoolean) return b_ == o.b_;
  // The kinds left here carry no payload, so equal tags already decide it.
  return true;
}

std::u16string APMPRuntimeValue::stringValue(APMPExec& x) const {
  switch (kind_) {
    case APMPKind::kUndefined: return u"undefined";
    case APMPKind::kNull: return u"null";
    case APMPKind::kBoolean: return b_ ? u"true" : u"false";
    case APMPKind::kNumber:
      // A whole number below 2^53 in magnitude, such as 42, is charged at the integer price. 0.5,
      // NaN and the infinities fail the test and are charged at the other one.
      if (!x.chargeWork(std::fabs(d_) < 9007199254740992.0 && d_ == std::trunc(d_) ? APMPExec::kIntegerTextCost
                                                                                     : APMPExec::kNumberTextCost))
        return {};
      return APMPNumberToText(d_);
    case APMPKind::kString: {
      const std::u16string& text = static_cast<APMPStringValue*>(o_)->text();
      // The copy is paid for by its length before it is made. A refusal returns an empty text that
      // looks like a real empty string, so only x tells the two apart.
      if (!x.chargeWork(text.size())) return std::u16string();
      return text;
    }
    case APMPKind::kArray: return static_cast<APMPArrayValue*>(o_)->stringValueWithSeparator(u",", x);
    case APMPKind::kMap: return u"[object Object]";
    case APMPKind::kFunction: {
      // A name can be as long as any text: it is copied like one.
      const std::u16string& name = static_cast<APMPFunctionValue*>(o_)->functionName();
      if (!x.chargeWork(name.size())) return std::u16string();
      return name;
    }
    // Holes, statements, scopes and the break, continue and return values have no text form, so
    // asking for one is an error rather than an empty result.
    default:
      x.fail(kAPMPErrNoString);
      return std::u16string();
  }
}

double APMPRuntimeValue::doubleValue(APMPExec& x) const {
  switch (kind_) {
    case APMPKind::kUndefined: return std::numeric_limits<double>::quiet_NaN();
    case APMPKind::kNull: return 0;
    case APMPKind::kBoolean: return b_ ? 1 : 0;
    case APMPKind::kNumber: return d_;
    case APMPKind::kString: {
      const std::u16string& text = static_cast<APMPStringValue*>(o_)->text();
      // Parsing reads the whole text, so it is charged like a copy. NaN is returned on refusal,
      // which is also a legitimate result for a value such as undefined.
      if (!x.chargeWork(text.size())) return std::numeric_limits<double>::quiet_NaN();
      return APMPTextToNumber(text);
    }
    case APMPKind::kArray: {
      auto* a = static_cast<APMPArrayValue*>(o_);
      // An empty array is 0 without any text being built. Other arrays go through their joined
      // text, so [7] is parsed from "7" just as a string would be.
      if (a->count() == 0) return 0;
      std::u16string s = a->stringValueWithSeparator(u",", x);
      // The text of a failed join does not stand for the array, so it must not reach the number
      // parser.
      if (x.failed()) return std::numeric_limits<double>::quiet_NaN();
      return APMPTextToNumber(s);
    }
    case APMPKind::kMap:
    case APMPKind::kFunction:
      return std::numeric_limits<double>::quiet_NaN();
    default:
      x.fail(kAPMPErrNoNumber);
      return std::numeric_limits<double>::quiet_NaN();
  }
}

bool APMPRuntimeValue::booleanValue(APMPExec& x) const {
  switch (kind_) {
    case APMPKind::kUndefined:
    case APMPKind::kNull:
      return false;
    case APMPKind::kBoolean: return b_;
    // Both comparisons are false for NaN and for either zero, so these need no tests of their own.
    case APMPKind::kNumber: return d_ > 0 || d_ < 0;
    case APMPKind::kString: return !static_cast<APMPStringValue*>(o_)->text().empty();
    // Objects are true whatever they contain, so an empty array is true while an empty string is
    // false.
    case APMPKind::kArray:
    case APMPKind::kMap:
    case APMPKind::kFunction:
      return true;
    default:
      x.fail(kAPMPErrNoBoolean);
      return false;
  }
}

namespace {

// Pairs under comparison (cycles answer false) and the structural depth.
thread_local std::vector<std::pair<const void*, const void*>> tComparing;

// Keeps one pair on the stack for as long as its comparison runs. Guards are C++ locals and so are
// destroyed in reverse order of creation, which is why popping the last entry removes this guard's
// own pair. The order within a pair counts: (a, b) does not match (b, a).
class ComparingGuard {
 public:
  ComparingGuard(const void* a, const void* b) {
    for (const auto& p : tComparing)
      if (p.first == a && p.second == b) return;
    // Bounds the recursion. The guard stays inactive at this depth and the caller then answers
    // false, so distinct structures nested deeper than kMaxDepth compare as unequal.
    if (tComparing.size() >= static_cast<size_t>(APMPExec::kMaxDepth)) return;
    tComparing.emplace_back(a, b);
    active_ = true;
  }
  ~ComparingGuard() {
    // An inactive guard pushed nothing, and popping here would remove the pair of an outer
    // comparison.
    if (active_) tComparing.pop_back();
  }
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace

// Compares by content and without conversion: the number 1 and the string "1" differ. There is no
// APMPExec here, so the comparison charges nothing and cannot report a failure.
bool APMPRuntimeValue::isEqualTo(const APMPRuntimeValue& o) const {
  switch (kind_) {
    case APMPKind::kUndefined:
    case APMPKind::kNull:
    case APMPKind::kHole:
    case APMPKind::kBreak:
    case APMPKind::kContinue:
      return o.kind_ == kind_;
    case APMPKind::kBoolean: return o.kind_ == kind_ && o.b_ == b_;
    case APMPKind::kNumber:
      return o.kind_ == kind_ && (o.d_ == d_ || (std::isnan(o.d_) && std::isnan(d_)));
    case APMPKind::kString:
      return o.kind_ == kind_ &&
             (o_ == o.o_ || static_cast<APMPStringValue*>(o_)->text() == static_cast<APMPStringValue*>(o.o_)->text());
    case APMPKind::kArray: {
      if (o.kind_ != kind_) return false;
      // Tested before the guard, so an array that contains itself still equals itself and shared
      // parts cost no recursion.
      if (o_ == o.o_) return true;
      auto* a = static_cast<APMPArrayValue*>(o_);
      auto* b = static_cast<APMPArrayValue*>(o.o_);
      // Equal counts also keep the index used below within b's elements.
      if (a->count() != b->count()) return false;
      ComparingGuard guard(a, b);
      if (!guard.active()) return false;
      for (size_t i = 0; i < a->count(); ++i)
        if (!a->elements()[i].isEqualTo(b->elements()[i])) return false;
      return true;
    }
    case APMPKind::kMap: {
      if (o.kind_ != kind_) return false;
      if (o_ == o.o_) return true;
      auto* a = static_cast<APMPMapValue*>(o_);
      auto* b = static_cast<APMPMapValue*>(o.o_);
      // With equal sizes it is enough to look up a's names in b: {p: 1} and {q: 1} part when p is
      // not found. The order of the entries plays no role.
      if (a->properties().size() != b->properties().size()) return false;
      ComparingGuard guard(a, b);
      if (!guard.active()) return false;
      for (const auto& e : a->properties().entries()) {
        const APMPPropertyMap::Entry* other = b->properties().find(e.name.asString());
        if (!other) {
          // Names of another heap: compare by text.
          APMPStringValue* n = APMPHeap::current()->intern(e.name.asString());
          other = b->properties().find(n);
        }
        if (!other || !e.value.isEqualTo(other->value)) return false;
      }
      return true;
    }
    case APMPKind::kFunction: {
      if (o.kind_ != kind_) return false;
      if (o_ == o.o_) return true;
      const std::u16string& n = static_cast<APMPFunctionValue*>(o_)->functionName();
      // Two distinct function objects are equal when they share a name. An unnamed function equals
      // nothing but itself, since an empty name proves nothing.
      return !n.empty() && n == static_cast<APMPFunctionValue*>(o.o_)->functionName();
    }
    case APMPKind::kStatement: return static_cast<APMPStatementValue*>(o_)->isEqualTo(o);
    case APMPKind::kReturn: {
      if (o.kind_ != kind_) return false;
      if (o_ == o.o_) return true;
      // Return values wrap arbitrary data, so a cycle can run through them too and they need the
      // same guard as arrays and maps.
      ComparingGuard guard(o_, o.o_);
      if (!guard.active()) return false;
      return controlData().isEqualTo(o.controlData());
    }
    case APMPKind::kScope: return o_ == o.o_;
  }
  return false;
}

namespace {

// Last resort of apply, once more specific lookups have found nothing. It receives no arguments,
// so those given to toString are neither evaluated nor counted on this path.
APMPRuntimeValue baseApply(const APMPRuntimeValue& self, const std::u16string& name, APMPExec& x) {
  if (name == u"toString") {
    std::u16string s = self.stringValue(x);
    if (x.failed()) return APMPRuntimeValue();
    return APMPRuntimeValue::string(std::move(s));
  }
  x.fail(kAPMPErrUnknownMethod);
  return APMPRuntimeValue();
}

// Calls a function stored as a property. `handled` becomes true as soon as the name exists, even
// if its value is not callable: the call then fails instead of falling through to a built-in of
// the same name.
APMPRuntimeValue applyOwnProperty(const APMPPropertyMap& props, const std::u16string& name, APMPValueSpan args,
                                  APMPScope* scope, APMPExec& x, bool* handled) {
  *handled = false;
  // Leaving early spares objects without properties the interning of the method name.
  if (props.empty()) return APMPRuntimeValue();
  const APMPPropertyMap::Entry* e = props.find(APMPHeap::current()->intern(name));
  if (!e) return APMPRuntimeValue();
  *handled = true;
  APMPFunctionValue* f = e->value.asFunction();
  if (!f) {
    x.fail(kAPMPErrUnknownMethod);
    return APMPRuntimeValue();
  }
  // The called code may overwrite or delete the property it was found in. This extra reference
  // keeps the function object alive until invoke returns.
  APMPRuntimeValue hold = e->value;
  return f->invoke(args, scope, x);
}

}  // namespace

APMPRuntimeValue APMPRuntimeValue::apply(const std::u16string& name, APMPValueSpan args, APMPScope* scope,
                                         APMPExec& x) const {
  switch (kind_) {
    case APMPKind::kUndefined:
    case APMPKind::kNull:
      x.fail(kAPMPErrMethodOnNothing);
      return APMPRuntimeValue();
    case APMPKind::kString:
      return APMPStringCommandEvaluator::sharedInstance().evaluateCommand(name, *this, args, scope, x);
    case APMPKind::kArray: {
      bool handled = false;
      // Own properties come first, so a script that stores a function under a built-in command's
      // name replaces that command for this array.
      APMPRuntimeValue r = applyOwnProperty(static_cast<APMPArrayValue*>(o_)->properties(), name, args, scope, x,
                                            &handled);
      if (handled) return r;
      return APMPArrayCommandEvaluator::sharedInstance().evaluateCommand(name, *this, args, scope, x);
    }
    case APMPKind::kMap:
    case APMPKind::kFunction: {
      const APMPPropertyMap& props = kind_ == APMPKind::kMap ? static_cast<APMPMapValue*>(o_)->properties()
                                                             : static_cast<APMPFunctionValue*>(o_)->properties();
      bool handled = false;
      APMPRuntimeValue r = applyOwnProperty(props, name, args, scope, x, &handled);
      if (handled) return r;
      if (kind_ == APMPKind::kMap) {
        // Keeps the map alive during the native call, in case the handle that apply was called on
        // is overwritten or dropped meanwhile.
        APMPRuntimeValue self(*this);
        r = static_cast<APMPMapValue*>(o_)->applyNative(name, args, scope, x, &handled);
        if (handled) return r;
      }
      if (name == u"hasOwnProperty") {
        APMPArgs evaluated;
        // Arguments are evaluated before they are counted, so their side effects happen even when
        // the call then fails for their number.
        APMPEvaluateArguments(args, scope, x, &evaluated);
        if (x.failed()) return APMPRuntimeValue();
        if (evaluated.size() != 1) {
          x.fail(kAPMPErrArgumentCount);
          return APMPRuntimeValue();
        }
        // Names are looked up as text, so hasOwnProperty(1) and hasOwnProperty("1") ask about the
        // same property.
        std::u16string key = evaluated[0].stringValue(x);
        if (x.failed()) return APMPRuntimeValue();
        return APMPRuntimeValue::boolean(props.hasName(APMPHeap::current()->intern(key)));
      }
      return baseApply(*this, name, x);
    }
    default:
      // Numbers and booleans answer toString here. Kinds without a text form reach the same
      // function but fail inside stringValue.
      return baseApply(*this, name, x);
  }
}

std::string APMPRuntimeValue::debugString() const {
  // A private APMPExec receives the charges and errors of the conversion, so printing a value does
  // not touch the state of a running program.
  APMPExec x;
  std::string s;
  switch (kind_) {
    case APMPKind::kString:
      s += '"';
      s += APMPUtf8(static_cast<APMPStringValue*>(o_)->text());
      s += '"';
      return s;
    case APMPKind::kHole: return "<hole>";
    case APMPKind::kBreak: return "<break>";
    case APMPKind::kContinue: return "<continue>";
    case APMPKind::kReturn:
      s += "<return ";
      s += controlData().debugString();
      s += '>';
      return s;
    case APMPKind::kStatement:
      s += "<statement ";
      s += APMPUtf8(asStatement()->functionName().asString()->text());
      s += '>';
      return s;
    case APMPKind::kArray: {
      auto* a = static_cast<APMPArrayValue*>(o_);
      // The flag marks an array that is already being printed further up, so one that contains
      // itself ends in "[...]" instead of recursing forever. It must be cleared on the way out, or
      // later prints would show only the marker.
      if (a->joining) return "[...]";
      a->joining = true;
      s += '[';
      for (size_t i = 0; i < a->count(); ++i) {
        if (i) s += ", ";
        s += a->elements()[i].debugString();
      }
      a->joining = false;
      s += ']';
      return s;
    }
    case APMPKind::kMap: {
      auto* m = static_cast<APMPMapValue*>(o_);
      // The same protection for maps. A cycle that passes through both kinds stops at whichever
      // object is met twice first.
      if (m->converting) return "{...}";
      m->converting = true;
      s += '{';
      bool first = true;
      for (const auto& e : m->properties().entries()) {
        if (!first) s += ", ";
        s += APMPUtf8(e.name.asString()->text());
        s += ": ";
        s += e.value.debugString();
        first = false;
      }
      m->converting = false;
      s += '}';
      return s;
    }
    default: return APMPUtf8(stringValue(x));
  }
}
