// The string methods reached through the method-call command. Positions and
// lengths count UTF-16 units of the receiver.
#pragma once

#include <string>

#include "Analytics/Interpreter/APMPArgs.h"

class APMPStringCommandEvaluator {
 public:
  static const APMPStringCommandEvaluator& sharedInstance();
  // `receiver` is a string value.
  APMPRuntimeValue evaluateCommand(const std::u16string& name, const APMPRuntimeValue& receiver,
                                   APMPValueSpan arguments, APMPScope* scope, APMPExec& x) const;
  static bool supports(const std::u16string& name);
};
