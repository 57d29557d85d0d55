/*
 * Answers the calls a program makes on the event object. A method name is matched to one of six
 * cases, the raw arguments are evaluated, and the case then reads or edits the output event held
 * by the context. Text and values crossing between program and host are charged as work. A failure
 * is left in x while an empty value is returned, so a caller has to look at x.failed() and not at
 * the result.
 */
#include "Analytics/Interpreter/APMPEventNativeFunctions.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPEventContext.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/APMPText.h"

namespace {

// The count must match exactly: an extra argument fails the run just as a missing one does.
bool exactly(size_t n, const APMPArgs& args, APMPExec& x) {
  if (args.size() != n) {
    x.fail(kAPMPErrArgumentCount);
    return false;
  }
  return true;
}

}  // namespace

APMPRuntimeValue APMPEventNativeFunctions::applyNative(const std::u16string& name, APMPValueSpan raw,
                                                       APMPScope* scope, APMPExec& x, bool* handled) {
  enum { kGetEventName, kGetParamValue, kGetParams, kGetTimestamp, kSetEventName, kSetParamValue, kNone } m = kNone;
  if (name == u"getEventName") m = kGetEventName;
  else if (name == u"getParamValue") m = kGetParamValue;
  else if (name == u"getParams") m = kGetParams;
  else if (name == u"getTimestamp") m = kGetTimestamp;
  else if (name == u"setEventName") m = kSetEventName;
  else if (name == u"setParamValue") m = kSetParamValue;
  *handled = m != kNone;
  // An unknown name leaves with handled false before any argument is evaluated, so the caller may
  // still treat the call otherwise without running the arguments twice.
  if (m == kNone) return APMPRuntimeValue();
  APMPArgs args;
  // Evaluation comes before the count check in each case, so an argument that fails reports its
  // own error rather than the argument count one.
  APMPEvaluateArguments(raw, scope, x, &args);
  if (x.failed()) return APMPRuntimeValue();
  const APMPEvent& output = eventContext_->outputEvent();
  switch (m) {
    // A 10-byte name costs 32 + 3 * 10 = 62 units, paid before the text is made.
    case kGetEventName: {
      if (!exactly(0, args, x)) return APMPRuntimeValue();
      // The name is converted anew on every call.
      if (!x.chargeWork(APMPExec::kObjectCost + APMPExec::textFromHostCost(output.name().size())))
        return APMPRuntimeValue();
      return APMPRuntimeValue::string(output.name());
    }
    case kGetParamValue: {
      if (!exactly(1, args, x)) return APMPRuntimeValue();
      std::u16string key = args[0].stringValue(x);
      // The key is paid for before its UTF-8 form is made: "value" costs 2 * 5 + 2 * 5 = 20 units.
      if (x.failed() || !x.chargeWork(APMPExec::textToHostCost(key))) return APMPRuntimeValue();
      const APMPPlatformObject* p = output.parameterForName(APMPUtf8(key));
      // A parameter the event lacks reads as null and does not fail the run.
      if (!p) return APMPRuntimeValue::null();
      APMPError error;
      APMPRuntimeValue v = reads_.read(*p, x, &error);
      if (error) {
        x.failWith(error);
        return APMPRuntimeValue();
      }
      return v;
    }
    case kGetParams: {
      if (!exactly(0, args, x)) return APMPRuntimeValue();
      APMPError error;
      // Shares reads_ with getParamValue; endRun() empties it between runs.
      APMPRuntimeValue v = APMPRuntimeEntityConverter::mapValueFromDictionary(output.parameters(), &error, &x, &reads_);
      if (error) {
        x.failWith(error);
        return APMPRuntimeValue();
      }
      return v;
    }
    case kGetTimestamp:
      if (!exactly(0, args, x)) return APMPRuntimeValue();
      return APMPRuntimeValue::number(output.timestamp());
    case kSetEventName: {
      if (!exactly(1, args, x)) return APMPRuntimeValue();
      // Tested ahead of stringValue(), so a nothing argument fails whatever text it would give.
      if (args[0].isNothing()) return APMPFail(x, kAPMPErrArgumentKind);
      std::u16string n = args[0].stringValue(x);
      if (x.failed() || !x.chargeWork(APMPExec::kObjectCost + APMPExec::textToHostCost(n))) return APMPRuntimeValue();
      eventContext_->setOutputName(APMPUtf8(n));
      return APMPRuntimeValue::string(std::move(n));
    }
    case kSetParamValue: {
      if (!exactly(2, args, x)) return APMPRuntimeValue();
      std::u16string key = args[0].stringValue(x);
      if (x.failed() || !x.chargeWork(APMPExec::textToHostCost(key))) return APMPRuntimeValue();
      APMPError error;
      APMPPlatformObject value = APMPRuntimeEntityConverter::objectFromRuntimeValue(args[1], &error, &x);
      if (error) {
        x.failWith(error);
        return APMPRuntimeValue();
      }
      if (!eventContext_->setOutputParameter(value, APMPUtf8(key), x)) return APMPRuntimeValue();
      // The program gets its own argument back, not the converted host value.
      return args[1];
    }
    case kNone: break;
  }
  return APMPRuntimeValue();
}
