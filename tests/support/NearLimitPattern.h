// The near-limit regular expressions that audience tests and benchmarks aim
// at evaluation: each distinct, and each just under the match-step limit on
// a value of a hundred "a"s.
#pragma once

#include <string>

namespace audience_shapes {

inline std::string NearLimitPattern(int index) {
  return "(?:a{0," + std::to_string(20 + index % 11) + "}a{0,30}a{0,30}c)|a{" + std::to_string(1 + index / 11) + "}";
}

}  // namespace audience_shapes
