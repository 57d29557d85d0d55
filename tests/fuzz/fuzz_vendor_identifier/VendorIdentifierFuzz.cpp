// Outside bytes in the vendor identifier's file, read as the engine reads it
// at its start. An identifier is always answered: the file's own when its
// text is one (36 hexadecimal digits and dashes, then any newlines and
// spaces), else a new one the file keeps from then on, the damaged bytes
// moved aside whole. A second read answers the same.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/StoredFile.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/UIKit/Device.h"
#include "tests/support/FileText.h"
#include "tests/support/FuzzCheck.h"

namespace {

using testsupport::FuzzCheck;
namespace fs = std::filesystem;

// The identifier's text form, read independently of the reader under test.
bool IsIdentifierText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TemporaryDataRoot root;  // for the whole run, removed at exit
  (void)root;
  platform::LogCapture quiet;  // damage is expected; keep its lines off the console
  const std::string folder = platform::DataRoot::libraryDirectory() + "/Device";
  const std::string path = folder + "/identifierForVendor";
  fs::create_directories(folder);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));

  const auto first = uikit::Device::identifierForVendor();
  FuzzCheck(first.has_value(), "no identifier answered");
  const std::string answered = first->uuidString();
  if (IsIdentifierText(bytes)) {
    FuzzCheck(SameIgnoringCase(answered, std::string_view(bytes).substr(0, 36)), "the file's identifier was replaced");
    FuzzCheck(testsupport::FileText(path) == bytes, "a good file was rewritten");
  } else {
    FuzzCheck(testsupport::FileText(platform::StoredFile::asidePath(path)) == bytes, "the damaged bytes were not kept aside");
    FuzzCheck(testsupport::FileText(path) == answered + "\n", "the new identifier was not kept");
  }
  const auto second = uikit::Device::identifierForVendor();
  FuzzCheck(second.has_value() && second->uuidString() == answered, "a second read answered another identifier");

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
