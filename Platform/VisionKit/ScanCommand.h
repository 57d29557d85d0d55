// The console's "scan": the live scanner on screen recognises text. With a
// text it reads that text, as its camera would when pointed at it; without
// one it reads the back camera's next photo (the folder FACILITY_CAMERA
// names), by text recognition, as a person holding the phone to a plate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/Status.h"
#include "Platform/VisionKit/RecognizedItem.h"

namespace uikit {
class ConsoleDriver;
}

namespace visionkit {

class ScanCommand {
 public:
  static constexpr const char* kHelp =
      "scan [<text>]          the live scanner on screen reads the text, or without one what\n"
      "                       the back camera's next photo shows";
  // Adds "scan" to the driver's commands.
  static bool registerWith(uikit::ConsoleDriver& driver);
  // Runs one scan; false (with a line saying why) when no scanner is
  // scanning on screen, there is no camera or its photo shows no text, or
  // the scanner took nothing. Otherwise a line says what the scanner read
  // and whether it goes on scanning (the screen did not take the text, as
  // with a text that is not a number plate) or stopped.
  static bool run(uikit::ConsoleDriver& driver, const std::string& text);
  // What a photo's bytes show: each line of text recognised, top to bottom;
  // none (with the reason) when it does not decode or shows no text.
  static platform::Result<std::vector<RecognizedItem>> readPhoto(const std::vector<std::uint8_t>& photo);
};

}  // namespace visionkit
