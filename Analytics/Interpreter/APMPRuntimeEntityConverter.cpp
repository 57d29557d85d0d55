/*
 * Turns program entities and host objects into interpreter values, and interpreter values back
 * into host objects, by recursion that carries a depth starting at 0. The public methods are thin
 * entries to the file-local helpers. Host conversions take an optional run, whose budget is
 * charged before the work is done; entity conversions charge nothing. The first error is the one
 * kept, and after it a returned object may be empty or partial, so callers need to look at the
 * error. Map keys and entity strings are interned in the current heap, so one must be active.
 */
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"

#include <cmath>
#include <limits>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPParameterReads.h"
#include "Analytics/Interpreter/APMPStatementValue.h"
#include "Analytics/Interpreter/APMPText.h"

namespace {

// Keeps the first error: a later code does not replace one already set, and a null error is
// accepted.
void setError(APMPError* error, int32_t code) {
  if (error && !*error) *error = APMPError::interpreter(code);
}

APMPRuntimeValue convertEntity(const APMPEntity& e, APMPError* error, int depth);

APMPRuntimeValue convertStatement(const APMPEntity& e, APMPError* error, int depth) {
  if (!e.functionName) {
    setError(error, kAPMPErrNoFunctionName);
    return APMPRuntimeValue();
  }
  // The outermost statement has depth 0, so 513 nested statements (depths 0 to 512) convert and
  // the next level down is refused.
  if (depth > APMPRuntimeEntityConverter::kMaxNesting) {
    setError(error, kAPMPErrBudget);
    return APMPRuntimeValue();
  }
  std::vector<APMPRuntimeValue> args;
  args.reserve(e.arguments.size());
  for (const APMPEntity& a : e.arguments) {
    // A local error shows that an argument failed even when the caller passed a null error.
    APMPError local;
    APMPRuntimeValue v = convertEntity(a, &local, depth + 1);
    if (local) {
      if (error && !*error) *error = local;
      return APMPRuntimeValue();
    }
    args.push_back(std::move(v));
  }
  return APMPRuntimeValue(new APMPStatementValue(APMPUtf16(*e.functionName), std::move(args)));
}

APMPRuntimeValue convertEntity(const APMPEntity& e, APMPError* error, int depth) {
  switch (e.type.value_or(0)) {
    case 1: return APMPRuntimeEntityConverter::stringValueFromRuntimeEntity(e);
    case 2: return APMPRuntimeEntityConverter::numberValueFromRuntimeEntity(e);
    case 3: return APMPRuntimeEntityConverter::booleanValueFromRuntimeEntity(e);
    case 4: return convertStatement(e, error, depth);
    default:
      setError(error, kAPMPErrBadEntityType);
      return APMPRuntimeValue();
  }
}

// Each conversion is charged before it builds: what crosses the edge is made
// anew for every place it is met, so a value shared by many places, or a
// function's long name, costs what each copy costs.
bool charge(APMPExec* run, uint64_t units, APMPError* error) {
  // Without a run the conversion is free. A refused charge hands the run's own error to the
  // caller, who must then stop building.
  if (!run || run->chargeWork(units)) return true;
  if (error && !*error) *error = run->error;
  return false;
}

APMPRuntimeValue fromObject(const APMPPlatformObject& o, APMPError* error, int depth, APMPExec* run);

// A map of the dictionary's entries; each key is converted and named anew.
APMPRuntimeValue fromDictionary(const APMPPlatformObject::Dictionary& d, APMPError* error, int depth, APMPExec* run,
                                APMPParameterReads* reads = nullptr) {
  if (!charge(run, APMPExec::kObjectCost, error)) return APMPRuntimeValue();
  APMPRuntimeValue map(new APMPMapValue());
  for (const auto& [k, v] : d) {
    if (!charge(run, APMPExec::hostEntryNodeCost(d.size()) + APMPExec::textFromHostCost(k.size()), error))
      return APMPRuntimeValue();
    // The reader takes effect only together with a run, and only for this dictionary's own values:
    // the recursive calls do not pass it on.
    APMPRuntimeValue value = reads && run ? reads->read(v, *run, error) : fromObject(v, error, depth + 1, run);
    if (error && *error) return APMPRuntimeValue();
    map.asMap()->properties().setValue(APMPHeap::current()->intern(APMPUtf16(k)), std::move(value));
  }
  return map;
}

APMPRuntimeValue fromObject(const APMPPlatformObject& o, APMPError* error, int depth, APMPExec* run) {
  // Each node pays 1 unit, and a string also pays for its object and its host text before the
  // UTF-16 copy is made.
  if (!charge(run, 1 + (o.isString() ? APMPExec::kObjectCost + APMPExec::textFromHostCost(o.stringValue().size()) : 0),
              error))
    return APMPRuntimeValue();
  if (depth > APMPRuntimeEntityConverter::kMaxNesting) {
    setError(error, kAPMPErrBudget);
    return APMPRuntimeValue();
  }
  switch (o.type()) {
    case APMPPlatformObject::Type::kNil: return APMPRuntimeValue::null();
    case APMPPlatformObject::Type::kBoolean: return APMPRuntimeValue::boolean(o.boolValue());
    case APMPPlatformObject::Type::kInteger:
    case APMPPlatformObject::Type::kDouble:
      return APMPRuntimeValue::number(o.doubleValue());
    case APMPPlatformObject::Type::kString: {
      std::u16string s = APMPUtf16(o.stringValue());
      // The limit counts UTF-16 units, so it is tested after the conversion rather than on the
      // host text's size.
      if (s.size() > APMPExec::kMaxStringLength) {
        setError(error, kAPMPErrArgumentKind);
        return APMPRuntimeValue();
      }
      return APMPRuntimeValue::string(std::move(s));
    }
    case APMPPlatformObject::Type::kArray: {
      // Paid on top of the node's 1 unit and before any element is built: an array of 3 costs
      // kObjectCost + 3 * kSlotCost here, then each element pays for itself.
      if (!charge(run, APMPExec::kObjectCost + APMPExec::kSlotCost * o.arrayValue().size(), error))
        return APMPRuntimeValue();
      std::vector<APMPRuntimeValue> elements;
      for (const APMPPlatformObject& e : o.arrayValue()) {
        APMPRuntimeValue v = fromObject(e, error, depth + 1, run);
        if (error && *error) return APMPRuntimeValue();
        elements.push_back(std::move(v));
      }
      return APMPRuntimeValue(new APMPArrayValue(std::move(elements)));
    }
    case APMPPlatformObject::Type::kDictionary: return fromDictionary(o.dictionaryValue(), error, depth, run);
  }
  setError(error, kAPMPErrBadObject);
  return APMPRuntimeValue();
}

APMPPlatformObject toObject(const APMPRuntimeValue& v, APMPError* error, int depth, APMPExec* run);

APMPPlatformObject::Dictionary toDictionary(APMPMapValue* map, APMPError* error, int depth, APMPExec* run) {
  APMPPlatformObject::Dictionary out;
  // A map still marked as converting has been reached again through its own contents, which would
  // recurse without end, so it fails as a wrong kind of argument; excess depth alone gives the
  // budget error.
  if (map->converting || depth > APMPRuntimeEntityConverter::kMaxNesting) {
    setError(error, map->converting ? kAPMPErrArgumentKind : kAPMPErrBudget);
    return out;
  }
  // The mark covers only the walk of this map, so the same map met twice side by side converts
  // twice. Failures below leave the loop with break, not return, so that the mark is cleared; a
  // mark left set would make later conversions of this map fail.
  map->converting = true;
  const size_t entries = map->properties().size();
  for (const auto& e : map->properties().entries()) {
    // Each name is converted anew into a key of its own.
    if (!charge(run, APMPExec::hostEntryNodeCost(entries) + APMPExec::textToHostCost(e.name.asString()->text()), error))
      break;
    APMPPlatformObject o = toObject(e.value, error, depth + 1, run);
    if (error && *error) break;
    // A null value makes a nil object and its key is dropped, while undefined makes an empty
    // string and its key stays.
    if (!o.isNil()) out[APMPUtf8(e.name.asString()->text())] = std::move(o);
  }
  map->converting = false;
  return out;
}

// The text a value hands out: a string's, a function's name, or another
// value's conversion, charged as any text handed to the host: its UTF-8
// form is three bytes a unit of CJK text, where plain text makes one.
uint64_t textCost(const APMPRuntimeValue& v) {
  if (APMPStringValue* s = v.asString()) return APMPExec::textToHostCost(s->text());
  if (APMPFunctionValue* f = v.asFunction()) return APMPExec::textToHostCost(f->functionName());
  return 0;
}

APMPPlatformObject toObject(const APMPRuntimeValue& v, APMPError* error, int depth, APMPExec* run) {
  if (!charge(run, APMPExec::kHostValueCost + textCost(v), error)) return APMPPlatformObject();
  switch (v.kind()) {
    case APMPKind::kNull: return APMPPlatformObject();
    case APMPKind::kUndefined: return APMPPlatformObject::string("");
    case APMPKind::kMap: {
      if (!charge(run, APMPExec::kObjectCost, error)) return APMPPlatformObject();
      APMPPlatformObject::Dictionary d = toDictionary(v.asMap(), error, depth, run);
      return APMPPlatformObject::dictionary(std::move(d));
    }
    case APMPKind::kArray: {
      APMPArrayValue* a = v.asArray();
      APMPPlatformObject::Array out;
      // The same guard that toDictionary has for maps; here too the loop ends with break so that
      // the mark is cleared.
      if (a->converting || depth > APMPRuntimeEntityConverter::kMaxNesting) {
        setError(error, a->converting ? kAPMPErrArgumentKind : kAPMPErrBudget);
        return APMPPlatformObject::array(std::move(out));
      }
      if (!charge(run, APMPExec::kObjectCost, error)) return APMPPlatformObject();
      a->converting = true;
      for (const APMPRuntimeValue& e : a->elements()) {
        // A hole reads as undefined; null elements have no place and are left out.
        APMPPlatformObject o = toObject(e.isHole() ? APMPRuntimeValue() : e, error, depth + 1, run);
        if (error && *error) break;
        // Later elements move up: [1, null, 2] leaves as two elements, so host positions can
        // differ from the interpreter's.
        if (!o.isNil()) out.push_back(std::move(o));
      }
      a->converting = false;
      return APMPPlatformObject::array(std::move(out));
    }
    default: {
      // Paid for above: the local run only keeps the conversions' errors.
      APMPExec x;
      // Number first: a value that reads as one without failing or giving NaN leaves as a number,
      // whatever its kind. NaN itself falls through and leaves as its string form.
      double d = v.doubleValue(x);
      if (!x.failed() && !std::isnan(d)) return APMPPlatformObject::number(d);
      // Forgets a failed number reading, which would otherwise be taken below for a failure of the
      // string conversion.
      x.error = APMPError();
      std::u16string s = v.stringValue(x);
      if (x.failed()) {
        if (error && !*error) *error = x.error;
        return APMPPlatformObject();
      }
      return APMPPlatformObject::string(APMPUtf8(s));
    }
  }
}

}  // namespace

APMPRuntimeValue APMPRuntimeEntityConverter::stringValueFromRuntimeEntity(const APMPEntity& e) {
  // A missing string becomes the empty string, not an error.
  APMPRuntimeValue v(APMPHeap::current()->intern(APMPUtf16(e.stringValue.value_or(std::string()))));
  return v;
}

APMPRuntimeValue APMPRuntimeEntityConverter::numberValueFromRuntimeEntity(const APMPEntity& e) {
  // A missing number becomes NaN, which keeps it apart from a real 0.
  return APMPRuntimeValue::number(e.numberValue.value_or(std::numeric_limits<double>::quiet_NaN()));
}

APMPRuntimeValue APMPRuntimeEntityConverter::booleanValueFromRuntimeEntity(const APMPEntity& e) {
  return APMPRuntimeValue::boolean(e.booleanValue.value_or(false));
}

// Does not look at the entity's type: anything with a function name converts as a statement.
APMPRuntimeValue APMPRuntimeEntityConverter::statementValueFromRuntimeEntity(const APMPEntity& e, APMPError* error) {
  return convertStatement(e, error, 0);
}

APMPRuntimeValue APMPRuntimeEntityConverter::runtimeValueFromRuntimeEntity(const APMPEntity& e, APMPError* error) {
  return convertEntity(e, error, 0);
}

APMPRuntimeValue APMPRuntimeEntityConverter::runtimeValueFromNSObject(const APMPPlatformObject& o, APMPError* error,
                                                                      APMPExec* run) {
  return fromObject(o, error, 0, run);
}

APMPRuntimeValue APMPRuntimeEntityConverter::mapValueFromDictionary(const APMPPlatformObject::Dictionary& dictionary,
                                                                    APMPError* error, APMPExec* run,
                                                                    APMPParameterReads* reads) {
  return fromDictionary(dictionary, error, 0, run, reads);
}

APMPPlatformObject APMPRuntimeEntityConverter::objectFromRuntimeValue(const APMPRuntimeValue& v, APMPError* error,
                                                                      APMPExec* run) {
  return toObject(v, error, 0, run);
}

APMPPlatformObject::Dictionary APMPRuntimeEntityConverter::dictionaryFromMapValue(const APMPRuntimeValue& map,
                                                                                  APMPError* error, APMPExec* run) {
  // A value that is not a map gives an empty dictionary and sets no error, the same result as an
  // empty map.
  if (!map.isMap()) return {};
  return toDictionary(map.asMap(), error, 0, run);
}
