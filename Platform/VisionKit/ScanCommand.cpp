#include "Platform/VisionKit/ScanCommand.h"

#include <vector>

#include "Platform/AVFoundation/CaptureDevice.h"
#include "Platform/AVFoundation/CaptureDeviceInput.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/Vision/TextRecognizer.h"
#include "Platform/VisionKit/DataScannerViewController.h"

namespace visionkit {

namespace {

// What the back camera's next photo shows: each line of text recognised,
// top to bottom; none (with the reason) when there is nothing to read.
platform::Result<std::vector<RecognizedItem>> readCamera() {
  using namespace avfoundation;
  auto device = CaptureDevice::defaultDevice(CaptureDeviceType::kBuiltInWideAngleCamera, MediaType::kVideo,
                                             CaptureDevicePosition::kBack);
  if (!device) {
    return platform::Status::FailedPrecondition(std::string("there is no back camera (") +
                                                CaptureDevice::kSourceVariable + " names no folder of photos)");
  }
  // One input for the whole run, so that the camera moves on through its
  // photos from one scan to the next, as CaptureDeviceInput does.
  static auto& input = *new CaptureDeviceInputPtr();
  if (!input || input->device()->sourceFolder() != device->sourceFolder()) {
    auto made = CaptureDeviceInput::deviceInputWithDevice(device);
    if (!made.ok()) return made.status();
    input = *made;
  }
  auto photo = input->nextPhoto();
  if (!photo.ok()) return photo.status();
  return ScanCommand::readPhoto(*photo);
}

}  // namespace

platform::Result<std::vector<RecognizedItem>> ScanCommand::readPhoto(const std::vector<std::uint8_t>& photo) {
  // Decoded for the size text is read at: a large photo's JPEG at a
  // fraction of its size, the rest scaled by the recogniser.
  auto info = platform::ImageCodec::readInfo(photo);
  if (!info.ok()) return platform::ImageCodec::decode(photo).status();
  const auto [width, height] = vision::TextRecognizer::readingSize(info->width, info->height);
  auto bitmap = platform::ImageCodec::decode(photo, width, height);
  if (!bitmap.ok()) return bitmap.status();
  auto recognized = vision::TextRecognizer::current()->recognize(*bitmap, vision::RequestTextRecognitionLevel::kAccurate);
  if (!recognized.ok()) return recognized.status();
  if (!recognized->error.ok()) return recognized->error;
  std::vector<RecognizedItem> items;
  for (const auto& observation : recognized->observations) {
    auto best = observation.topCandidates(1);
    if (!best.empty() && !best.front().string.empty()) items.push_back(RecognizedItem::text(best.front().string));
  }
  if (items.empty()) return platform::Status::NotFound("the camera's photo shows no text");
  return items;
}

bool ScanCommand::registerWith(uikit::ConsoleDriver& driver) {
  return driver.addCommand("scan", kHelp, [](uikit::ConsoleDriver& d, const std::string& args) { return run(d, args); });
}

bool ScanCommand::run(uikit::ConsoleDriver& driver, const std::string& text) {
  auto scanner = DataScannerViewController::scanningOnScreen();
  if (!scanner) {
    driver.refuse("no live scanner is scanning on screen");
    return false;
  }
  std::vector<RecognizedItem> items;
  if (text.empty()) {
    auto seen = readCamera();
    if (!seen.ok()) {
      driver.refuse("scan: " + seen.status().message());
      return false;
    }
    items = std::move(seen).value();
    for (const auto& item : items) driver.note("the camera reads \"" + item.transcript + "\"");
  } else {
    items.push_back(RecognizedItem::text(text));
  }
  if (!scanner->recognize(items)) {
    driver.refuse("the live scanner does not read text");
    return false;
  }
  // What the screen did with it shows in the scanner: one that took the
  // text stops scanning; one that did not goes on, and nothing else moves.
  // A text typed after scan is quoted as the console lets a typed word be;
  // what the camera read is the program's own.
  std::string read;
  for (const auto& item : items) {
    read.append(read.empty() ? "" : ", ").append(text.empty() ? "\"" + item.transcript + "\"" : driver.quoted(text));
  }
  if (scanner->isScanning()) {
    driver.note("the live scanner read " + read + " and goes on scanning: the screen took nothing from it");
  } else {
    driver.note("the live scanner read " + read + " and stopped scanning");
  }
  return true;
}

}  // namespace visionkit
