// The event object handed to every edit and create callback.
#pragma once

#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPParameterReads.h"

class APMPEventContext;

class APMPEventNativeFunctions final : public APMPMapValue {
 public:
  explicit APMPEventNativeFunctions(APMPEventContext* context) : eventContext_(context) {}
  APMPRuntimeValue applyNative(const std::u16string& name, APMPValueSpan args, APMPScope* scope, APMPExec& x,
                               bool* handled) override;
  // The run that made this object is over: a program that kept it reads
  // the next run's event afresh.
  void endRun() { reads_.clear(); }
  size_t footprint() const override { return APMPMapValue::footprint() + reads_.footprint(); }

 protected:
  void traceNative(APMPTracer& t) override { reads_.trace(t); }
  void clearNative() override { reads_.clear(); }

 private:
  APMPEventContext* eventContext_;
  APMPParameterReads reads_;
};

