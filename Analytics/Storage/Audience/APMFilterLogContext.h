// A filter message as a log-line context: its class and its fields as text.
#pragma once

#include <string>

#include "Analytics/Engine/Monitor/APMLogContext.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBTextFormat.h"
#include "Analytics/Protobuf/NANOMessageBase.h"

// Nothing when this thread's line budget is spent: the line is dropped, and
// writing a large filter out as text would cost more than the rest of it.
inline APMLogContext APMFilterLogContext(const char* className, const NANOMessageBase& message) {
  if (APMMonitor::lineBudgetSpent()) return APMLogContext();
  const APMPBMessageInfo* info = message.messageInfo();
  return APMLogContext::object(className, info != nullptr ? APMPBTextFormat(*info) : std::string());
}
