// The running test's name as one folder name: a parameterized test's name
// carries a "/" ("Run/Case"), which would make a folder inside a folder and
// leave the outer one behind when the test removes its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace testsupport {

inline std::string TestFolderName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  return name;
}

}  // namespace testsupport
