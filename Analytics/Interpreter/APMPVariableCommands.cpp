// Variable commands: declarations, assignment, reads, literals, property
// access and type names.
#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPCommands.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPScope.h"

namespace {

// Gives the interned object for a name, the form in which scopes and property tables are asked for
// it. `v` must already be known to hold a string, since asString() is used unchecked; callers test
// isString() first. A string not yet interned is charged one unit of work per UTF-16 unit, and the
// charge's result is not returned, so a caller learns of it from x.failed().
APMPStringValue* nameOf(const APMPRuntimeValue& v, APMPExec& x) {
  APMPStringValue* s = v.asString();
  if (!s->interned()) x.chargeWork(s->text().size());
  return APMPHeap::current()->intern(s);
}

// Null means the value has no table of named properties. Arrays also end up there, so callers have
// to try asArray() before this. The pointer leads into the map or function itself and is good only
// while that object lives.
APMPPropertyMap* propertiesOf(const APMPRuntimeValue& v) {
  if (APMPMapValue* m = v.asMap()) return &m->properties();
  if (APMPFunctionValue* f = v.asFunction()) return &f->properties();
  return nullptr;
}

// Tries arrays, then maps and functions, then strings. Whatever is left, numbers and nothing
// included, reads as the default value with no error, whereas the write in case 43 fails on
// nothing.
APMPRuntimeValue readProperty(const APMPRuntimeValue& object, const APMPRuntimeValue& key, APMPExec& x) {
  if (APMPArrayValue* a = object.asArray()) return a->valueForProperty(key, x);
  if (APMPPropertyMap* props = propertiesOf(object)) {
    // Converting the key can fail, so `k` is not used until x has been checked.
    std::u16string k = key.stringValue(x);
    if (x.failed()) return APMPRuntimeValue();
    return props->valueForName(APMPHeap::current()->intern(k));
  }
  if (APMPStringValue* s = object.asString()) {
    std::u16string k = key.stringValue(x);
    if (x.failed()) return APMPRuntimeValue();
    const std::u16string& text = s->text();
    // Length counts UTF-16 units, so a character stored as a surrogate pair adds 2.
    if (k == u"length") return APMPRuntimeValue::number(static_cast<double>(text.size()));
    double index;
    // The bound is tested while the index is still a double, so a huge one never reaches the cast
    // to size_t. In "abc" index 1 gives "b", while 3 is not below 3 and yields the default value.
    if (APMPArrayValue::indexForKey(key, &index) && index < static_cast<double>(text.size())) {
      if (!x.chargeWork(APMPExec::kObjectCost + 1)) return APMPRuntimeValue();
      return APMPRuntimeValue::string(std::u16string(1, text[static_cast<size_t>(index)]));
    }
    return APMPRuntimeValue();
  }
  return APMPRuntimeValue();
}

}  // namespace

// Arguments are evaluated once, before the opcode is looked at, so even the constants 44 and 45
// run theirs. An error there ends the command before it changes anything. Errors travel in `x`;
// the value returned with one carries no information.
APMPRuntimeValue APMPVariableCommand(int op, APMPValueSpan raw, APMPScope* scope, APMPExec& x) {
  APMPArgs args;
  APMPEvaluateArguments(raw, scope, x, &args);
  if (x.failed()) return APMPRuntimeValue();
  switch (op) {
    case 15: {
      if (args.size() != 1) return APMPFail(x, kAPMPErrArgumentCount);
      if (!args[0].isString()) return APMPFail(x, kAPMPErrArgumentKind);
      APMPStringValue* name = nameOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      return scope->valueForName(name, x);
    }
    case 3: {
      if (args.size() != 2) return APMPFail(x, kAPMPErrArgumentCount);
      if (!args[0].isString()) return APMPFail(x, kAPMPErrArgumentKind);
      APMPStringValue* name = nameOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      // A false result means the name is not declared. Any error recorded in x during a
      // successful-looking assign is caught by the next test.
      if (!scope->assign(name, args[1], x)) return APMPFail(x, kAPMPErrUndeclared);
      if (x.failed()) return APMPRuntimeValue();
      return args[1];
    }
    case 41: {
      // Names are checked and declared one at a time, so those before a non-string argument are
      // already declared when the error is raised. With no arguments nothing happens.
      for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].isString()) return APMPFail(x, kAPMPErrArgumentKind);
        scope->addValue(nameOf(args[i], x), APMPRuntimeValue());
      }
      return APMPRuntimeValue();
    }
    case 52: {
      // Arguments are name and value in turn: ("a", 1, "b", 2) is taken at i = 0 and i = 2.
      // Refusing an odd count first keeps args[i + 1] in range.
      if (args.size() % 2 != 0) return APMPFail(x, kAPMPErrArgumentCount);
      for (size_t i = 0; i < args.size(); i += 2) {
        if (!args[i].isString()) return APMPFail(x, kAPMPErrArgumentKind);
        scope->addImmutableValue(nameOf(args[i], x), args[i + 1]);
      }
      return APMPRuntimeValue();
    }
    case 7: {
      // Slots and object are paid for before the elements are copied, so an array beyond the
      // budget is not built.
      if (!x.chargeSlots(args.size()) || !x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
      APMPValueSpan s = args.span();
      return APMPRuntimeValue(new APMPArrayValue(std::vector<APMPRuntimeValue>(s.begin(), s.end())));
    }
    case 8: {
      if (args.size() % 2 != 0) return APMPFail(x, kAPMPErrArgumentCount);
      // Each key is converted, named (interned) and entered anew: a name
      // entered in a table, charged as a map entry converted is.
      if (!x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
      APMPRuntimeValue map(new APMPMapValue());
      APMPPropertyMap& properties = map.asMap()->properties();
      // The final number of entries, not the number so far: in a literal of three, each key is
      // charged as entering a table of 3.
      const size_t entries = args.size() / 2;
      for (size_t i = 0; i < args.size(); i += 2) {
        std::u16string k = args[i].stringValue(x);
        if (x.failed() || !x.chargeWork(APMPExec::hostEntryCost(k.size(), entries))) {
          return APMPRuntimeValue();
        }
        properties.setValue(APMPHeap::current()->intern(k), args[i + 1]);
      }
      return map;
    }
    case 16: case 17: {
      // Both opcodes do the same here: object first, key second.
      if (args.size() != 2) return APMPFail(x, kAPMPErrArgumentCount);
      return readProperty(args[0], args[1], x);
    }
    case 43: {
      if (args.size() != 3) return APMPFail(x, kAPMPErrArgumentCount);
      const APMPRuntimeValue& object = args[0];
      // Other values without properties, such as numbers and strings, match neither branch below:
      // the write has no effect and the assigned value is still returned.
      if (object.isNothing()) return APMPFail(x, kAPMPErrPropertyOnNothing);
      if (APMPArrayValue* a = object.asArray()) {
        a->setValueForProperty(args[1], args[2], x);
      } else if (APMPPropertyMap* props = propertiesOf(object)) {
        std::u16string k = args[1].stringValue(x);
        if (x.failed()) return APMPRuntimeValue();
        APMPStringValue* name = APMPHeap::current()->intern(k);
        // A new name is entered in the table as a literal's key is; in a
        // copy of a parameter read, after the index it shares is made its own.
        if (!props->hasName(name) &&
            !x.chargeWork(APMPExec::hostEntryCost(k.size(), props->size() + 1) +
                          APMPPropertyMap::kSharedIndexNodeCost * props->sharedIndexSize())) {
          return APMPRuntimeValue();
        }
        // A name already in the table gets here without a charge, as hasName() short-circuits the
        // test above.
        props->setValue(name, args[2]);
      }
      // The array branch reports failure only through x, so it is picked up here.
      if (x.failed()) return APMPRuntimeValue();
      return args[2];
    }
    case 40: {
      if (args.size() != 1) return APMPFail(x, kAPMPErrArgumentCount);
      const char16_t* name;
      // Kinds without a case of their own share "object".
      switch (args[0].kind()) {
        case APMPKind::kBoolean: name = u"boolean"; break;
        case APMPKind::kFunction: name = u"function"; break;
        case APMPKind::kNumber: name = u"number"; break;
        case APMPKind::kString: name = u"string"; break;
        case APMPKind::kUndefined: name = u"undefined"; break;
        default: name = u"object"; break;
      }
      if (!x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
      return APMPRuntimeValue::string(std::u16string(name));
    }
    case 44: return APMPRuntimeValue();
    case 45: return APMPRuntimeValue::null();
    // An unknown opcode yields the default value and sets no error.
    default: return APMPRuntimeValue();
  }
}
