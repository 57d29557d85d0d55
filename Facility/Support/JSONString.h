// JSON text of a parameter value, as services embed lists in form fields and
// the exchange log prints bodies. Slashes are written "\/", and the control
// characters (C0, DEL, C1) and the bidirectional controls (see
// platform::Utf8::controlAt) as \u escapes. A value that is
// no JSON (bytes, dates) or text that is not UTF-8 gives "{}" and a log line.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

std::string jsonString(bool pretty, const platform::Value& value);
// Appends well-formed UTF-8 text as a JSON string, written as jsonString
// writes texts.
void appendJsonString(std::string_view text, std::string& out);
