// The whole content of a file, as bytes; "" when it cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
