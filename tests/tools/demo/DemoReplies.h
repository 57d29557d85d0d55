// What the demo's tests share: the fixture, form bodies as the program
// sends them, and replies checked against the app's own decoders (a reply
// the app would read differently, a renamed key or a wrong type, fails).
#pragma once

#include <cctype>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Facility/Network/APIName.h"
#include "Facility/Network/ReplayTable.h"
#include "tests/support/ProcessEnvironment.h"

namespace demo_test {

// tools/demo/fixtures/facility.json of the source tree; discarded when unread.
inline nlohmann::json loadFixture() {
  const std::string root = test_support::ProcessVariable("FACILITY_SOURCE_DIR").value_or(".");
  std::ifstream in(root + "/tools/demo/fixtures/facility.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// A form value, percent-encoded.
inline std::string formValue(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Every key sent must come back from the decoded record: a key the record
// does not know would be silently dropped by the decoder.
inline void expectKeysKept(const nlohmann::json& sent, const nlohmann::json& decoded, const std::string& where) {
  if (sent.is_object()) {
    ASSERT_TRUE(decoded.is_object()) << where;
    for (const auto& [key, value] : sent.items()) {
      ASSERT_TRUE(decoded.contains(key)) << where << ": key \"" << key << "\" is not part of the record";
      expectKeysKept(value, decoded[key], where + "." + key);
    }
  } else if (sent.is_array()) {
    ASSERT_TRUE(decoded.is_array() && decoded.size() == sent.size()) << where;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      expectKeysKept(sent[i], decoded[i], where + "[" + std::to_string(i) + "]");
    }
  }
}

// The endpoint's case by its catalogue name.
inline std::optional<APIName::Case> caseNamed(const std::string& name) {
  for (int i = 0; i < APIName::kCaseCount; ++i) {
    const APIName api(static_cast<APIName::Case>(i));
    if (api.name() == name) return api.apiCase();
  }
  return std::nullopt;
}

// The reply decodes into the endpoint's record with no key lost.
inline void expectDecodes(const std::string& endpoint, const nlohmann::json& body) {
  SCOPED_TRACE(endpoint);
  const auto apiCase = caseNamed(endpoint);
  ASSERT_TRUE(apiCase.has_value()) << "no endpoint " << endpoint;
  if (!ReplayTable::recordName(*apiCase)) return;  // the token reply has no record
  const auto described = ReplayTable::describeReply(*apiCase, body.dump());
  ASSERT_TRUE(described.has_value()) << "does not decode into " << *ReplayTable::recordName(*apiCase) << ": "
                                     << body.dump().substr(0, 400);
  expectKeysKept(body, nlohmann::json::parse(*described), endpoint);
}

}  // namespace demo_test
