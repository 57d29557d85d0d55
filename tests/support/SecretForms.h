// The forms a typed secret may take in what a program writes: as it stands,
// with its control characters escaped as the console writes them ("\u202e"),
// its bytes in hex (either case), and in Base64 at each of the three places
// a longer text may start it in a group (the groups it shares with other
// bytes left out). A test looks for every one of them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/CommonCrypto/Base64.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"

namespace testsupport {

inline std::vector<std::string> secretForms(const std::string& secret) {
  std::vector<std::string> forms = {secret};
  const std::string escaped = uikit::ScreenPrinter::escaped(secret);
  if (escaped != secret) forms.push_back(escaped);
  std::string lower, upper;
  for (unsigned char c : secret) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    lower += pair;
    std::snprintf(pair, sizeof pair, "%02X", c);
    upper += pair;
  }
  forms.push_back(lower);
  forms.push_back(upper);
  for (std::size_t before = 0; before < 3; ++before) {
    std::string encoded = platform::Base64::encode(std::string(before, '\0') + secret);
    const std::size_t total = before + secret.size();
    // The last group, when the bytes end inside it, and the first, when
    // other bytes begin it, depend on what surrounds the secret.
    if (total % 3 != 0) encoded.resize(encoded.size() - 4);
    if (before > 0) encoded.erase(0, 4);
    if (encoded.size() >= 8) forms.push_back(encoded);
  }
  return forms;
}

}  // namespace testsupport
