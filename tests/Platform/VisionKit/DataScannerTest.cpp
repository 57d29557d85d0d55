/*
 * Drives a scanner view controller in two ways and checks what its delegate hears: directly, by
 * handing recognized items to recognize(), and through the console's "scan" command, which has to
 * find the scanner on screen first. A recorder turns callbacks into short strings, so whole
 * histories compare as text. The console tests follow one order: show a root, register the
 * command, present a scanner, start it, execute a line, then compare what was printed. The photo
 * tests also point an environment variable at a temporary folder and install a scripted text
 * recognizer, so no real reading takes place.
 */
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/AVFoundation/CaptureDevice.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/VisionKit/DataScannerViewController.h"
#include "Platform/VisionKit/ScanCommand.h"
#include "tests/Platform/UIKit/UIKitFixture.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlateRenderer.h"
#include "tests/support/ProcessEnvironment.h"
#include "tests/support/ScriptedTextRecognizer.h"

namespace visionkit {
namespace {

using Items = std::vector<std::string>;

// Writes each callback as "added|all" with items as "t:<text>", "b:<code>"
// or "o".
class Recorder : public DataScannerViewControllerDelegate {
 public:
  void dataScannerDidAdd(DataScannerViewController& scanner, const std::vector<RecognizedItem>& added,
                         const std::vector<RecognizedItem>& all) override {
    calls.push_back(describe(added) + "|" + describe(all));
    // Stops from inside the callback, after recording it, which is how a screen that accepts a
    // text behaves; the "scan" command then reports that scanning stopped.
    if (stopOnFirst) scanner.stopScanning();
  }
  // Joins items in the order given, without spaces after the commas: an item of another kind
  // followed by the text "AB 1234" gives "o,t:AB 1234".
  static std::string describe(const std::vector<RecognizedItem>& items) {
    std::string s;
    for (const auto& i : items) {
      if (!s.empty()) s += ",";
      s += i.kind == RecognizedItem::Kind::kText ? "t:" + i.transcript
           : i.kind == RecognizedItem::Kind::kBarcode ? "b:" + i.payload : std::string("o");
    }
    return s;
  }
  // One entry per callback, oldest first; a recognize() that returns false is expected to leave no
  // entry here.
  std::vector<std::string> calls;
  bool stopOnFirst = false;
};

class DataScannerTest : public uikit::testing::UIKitFixture {
 protected:
  void TearDown() override {
    // Support, availability and the injected error are set through static functions, so they would
    // outlast the test that set them. Resetting here also covers a test that an ASSERT ended
    // early.
    DataScannerViewController::resetDevice();
    UIKitFixture::TearDown();
  }
  static DataScannerViewController::Options textOnly() {
    DataScannerViewController::Options o;
    o.recognizedDataTypes = {RecognizedDataType::text()};
    return o;
  }
};

TEST_F(DataScannerTest, ReportsOnlyWhileScanningAndOnlyTheKindsAskedFor) {
  auto scanner = std::make_shared<DataScannerViewController>(textOnly());
  auto recorder = std::make_shared<Recorder>();
  scanner->setDelegate(recorder);
  // Items offered before the start are refused and not held back for later: "before" appears in no
  // recorded call.
  EXPECT_FALSE(scanner->recognize({RecognizedItem::text("before")}));
  ASSERT_TRUE(scanner->startScanning().ok());
  // One wanted item is enough for true; the barcode is dropped from both the added and the full
  // list.
  EXPECT_TRUE(scanner->recognize({RecognizedItem::text("MH12"), RecognizedItem::barcode("123")}));
  // With the only item filtered out nothing is left to report, so the delegate is not called at
  // all.
  EXPECT_FALSE(scanner->recognize({RecognizedItem::barcode("456")}));
  // An item that is neither text nor barcode passes the filter, even though the options ask for
  // text alone.
  EXPECT_TRUE(scanner->recognize({RecognizedItem::other(), RecognizedItem::text("AB 1234")}));
  scanner->stopScanning();
  EXPECT_FALSE(scanner->recognize({RecognizedItem::text("after")}));
  // The second half of each entry grows over the run: MH12 from the first call stands ahead of the
  // two items the second call added.
  EXPECT_EQ(recorder->calls, (Items{"t:MH12|t:MH12", "o,t:AB 1234|t:MH12,o,t:AB 1234"}));
  // A new start forgets what the last run saw.
  ASSERT_TRUE(scanner->startScanning().ok());
  EXPECT_TRUE(scanner->recognize({RecognizedItem::text("again")}));
  EXPECT_EQ(recorder->calls.back(), "t:again|t:again");
}

TEST_F(DataScannerTest, DeviceStateDecidesWhetherScanningStarts) {
  struct Case {
    bool supported, available;
    // Empty means no injected error; passing it to the setter in each round also clears what an
    // earlier round left.
    std::optional<platform::Status> injected;
    platform::Status::Code expected;
  };
  // Each failing row has a single obstacle, so the expected code names its cause: no support, not
  // available, or the injected error handed back with its own code. The rows don't settle which
  // obstacle wins when several apply.
  const Case cases[] = {
      {true, true, std::nullopt, platform::Status::Code::kOk},
      {false, true, std::nullopt, platform::Status::Code::kNotSupported},
      {true, false, std::nullopt, platform::Status::Code::kFailedPrecondition},
      {true, true, platform::Status::IOError("camera busy"), platform::Status::Code::kIOError},
  };
  for (const auto& c : cases) {
    DataScannerViewController::setSupported(c.supported);
    DataScannerViewController::setAvailable(c.available);
    DataScannerViewController::setStartScanningError(c.injected);
    EXPECT_EQ(DataScannerViewController::isSupported(), c.supported);
    EXPECT_EQ(DataScannerViewController::isAvailable(), c.available);
    auto scanner = std::make_shared<DataScannerViewController>(textOnly());
    EXPECT_EQ(scanner->startScanning().code(), c.expected);
    // A refused start must leave the scanner idle, not half started.
    EXPECT_EQ(scanner->isScanning(), c.expected == platform::Status::Code::kOk);
  }
  DataScannerViewController::resetDevice();
  EXPECT_TRUE(DataScannerViewController::isSupported() && DataScannerViewController::isAvailable());
}

TEST_F(DataScannerTest, OptionsAreKeptAsGiven) {
  DataScannerViewController::Options o;
  o.recognizedDataTypes = {RecognizedDataType::text({"en-US"}, "licensePlate"), RecognizedDataType::barcode()};
  o.qualityLevel = QualityLevel::kFast;
  o.recognizesMultipleItems = true;
  o.isPinchToZoomEnabled = true;
  auto scanner = std::make_shared<DataScannerViewController>(o);
  // Asserted, not just expected, because the lines below index entries 0 and 1.
  ASSERT_EQ(scanner->options().recognizedDataTypes.size(), 2u);
  EXPECT_EQ(scanner->options().recognizedDataTypes[0].languages, (Items{"en-US"}));
  EXPECT_EQ(scanner->options().recognizedDataTypes[0].textContentType, "licensePlate");
  EXPECT_EQ(scanner->options().recognizedDataTypes[1].kind, RecognizedDataType::Kind::kBarcode);
  EXPECT_EQ(scanner->options().qualityLevel, QualityLevel::kFast);
  EXPECT_TRUE(scanner->options().recognizesMultipleItems);
  EXPECT_TRUE(scanner->options().isPinchToZoomEnabled);
}

// "scan" reaches the scanner that is scanning on screen, and only it: not
// one off screen, not one that stopped, not one being dismissed. It says what
// the scanner did with the text: a screen that takes nothing from it (a text
// that is no plate) leaves it scanning; one that takes it stops it.
TEST_F(DataScannerTest, ScanCommandFeedsTheScannerOnScreen) {
  auto root = std::make_shared<uikit::ViewController>();
  show(root);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, window, clock);
  ASSERT_TRUE(ScanCommand::registerWith(driver));
  EXPECT_NE(driver.help().find(ScanCommand::kHelp), std::string::npos);

  // Scanning but never presented, so only its absence from the screen can be the reason for the
  // refusal.
  auto offScreen = std::make_shared<DataScannerViewController>(textOnly());
  auto offRecorder = std::make_shared<Recorder>();
  offScreen->setDelegate(offRecorder);
  ASSERT_TRUE(offScreen->startScanning().ok());
  // A refused command still returns true from execute(); the refusal shows in the printed text and
  // in the count that run() returns at the end.
  EXPECT_TRUE(driver.execute("scan MH12AB1234"));
  EXPECT_EQ(out.str(), "error: no live scanner is scanning on screen\n");  // one line for one refusal

  auto scanner = std::make_shared<DataScannerViewController>(textOnly());
  auto recorder = std::make_shared<Recorder>();
  scanner->setDelegate(recorder);
  ASSERT_TRUE(root->present(scanner, true));
  ASSERT_TRUE(scanner->startScanning().ok());
  // Emptied before each command whose output is compared, since the comparison is with the whole
  // stream.
  out.str("");
  EXPECT_TRUE(driver.execute("scan hello"));
  EXPECT_EQ(out.str(), "the live scanner read \"hello\" and goes on scanning: the screen took nothing from it\n");
  // Clears only the recorder. The scanner keeps its own list for the run, which is why "hello"
  // still leads the full list below.
  recorder->calls.clear();
  recorder->stopOnFirst = true;
  out.str("");
  // Everything after "scan " is one text, inner spaces included.
  EXPECT_TRUE(driver.execute("scan MH 12 AB 1234"));
  EXPECT_EQ(out.str(), "the live scanner read \"MH 12 AB 1234\" and stopped scanning\n");
  EXPECT_EQ(recorder->calls, (Items{"t:MH 12 AB 1234|t:hello,t:MH 12 AB 1234"}));
  // The delegate stopped it: a second scan finds no scanner.
  EXPECT_TRUE(driver.execute("scan AB12"));
  EXPECT_EQ(recorder->calls.size(), 1u);
  // Started again so that the next refusal comes from the dismissal and not from the earlier stop.
  ASSERT_TRUE(scanner->startScanning().ok());
  runFor(0.3);
  // No time is run after this animated dismissal, so the next command meets the scanner while it
  // is on its way out.
  ASSERT_TRUE(scanner->dismiss(true));
  EXPECT_TRUE(driver.execute("scan AB12"));
  EXPECT_EQ(recorder->calls.size(), 1u);
  EXPECT_TRUE(driver.execute("scan"));
  EXPECT_TRUE(offRecorder->calls.empty());
  std::istringstream none("");
  // Empty input runs no further command, so this is the count of failures so far: the scan with
  // only the off-screen scanner, the one after the delegate's stop, the one during dismissal, and
  // the bare "scan". The two texts that were read don't count.
  EXPECT_EQ(driver.run(none), 4);
}

// "scan" alone points the scanner at what the back camera sees: its next
// photo, read by text recognition; without a camera, or with nothing to
// read, it says so and counts as failed.
TEST_F(DataScannerTest, ScanWithoutTextReadsTheBackCamerasNextPhoto) {
  namespace fs = std::filesystem;
  // The process ID keeps test processes running side by side out of each other's folders; a
  // leftover folder of the same name is removed first.
  const fs::path camera = fs::temp_directory_path() / ("scan-camera-" + std::to_string(::getpid()));
  fs::remove_all(camera);
  fs::create_directories(camera);
  ASSERT_TRUE(facility_test::PlateRenderer::writeJpeg("MH 12 AB 1234", (camera / "1.jpg").string(),
                                                      facility_test::CanvasSize{640, 480})
                  .ok());
  auto root = std::make_shared<uikit::ViewController>();
  show(root);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, window, clock);
  ASSERT_TRUE(ScanCommand::registerWith(driver));
  auto scanner = std::make_shared<DataScannerViewController>(textOnly());
  auto recorder = std::make_shared<Recorder>();
  scanner->setDelegate(recorder);
  ASSERT_TRUE(root->present(scanner, false));
  ASSERT_TRUE(scanner->startScanning().ok());

  // Must come before the variable is changed, so that the value saved is the one from outside the
  // test.
  test_support::SavedProcessVariables saved{avfoundation::CaptureDevice::kSourceVariable};
  ::unsetenv(avfoundation::CaptureDevice::kSourceVariable);
  out.str("");
  EXPECT_TRUE(driver.execute("scan"));
  EXPECT_EQ(out.str(), std::string("error: scan: there is no back camera (") +
                           avfoundation::CaptureDevice::kSourceVariable + " names no folder of photos)\n");

  ::setenv(avfoundation::CaptureDevice::kSourceVariable, camera.c_str(), 1);
  facility_test::ScriptedTextRecognizer::Installed scripted;
  // One answer for one reading. The folder holds a single picture throughout, so the different
  // result of the second scan comes from the used-up script, not from another photo.
  scripted.recognizer->answerLines({"MH 12 AB 1234"});
  out.str("");
  EXPECT_TRUE(driver.execute("scan"));
  EXPECT_EQ(out.str(),
            "the camera reads \"MH 12 AB 1234\"\n"
            "the live scanner read \"MH 12 AB 1234\" and goes on scanning: the screen took nothing from it\n");
  EXPECT_EQ(recorder->calls, (Items{"t:MH 12 AB 1234|t:MH 12 AB 1234"}));
  // The photo was written 640 wide, below the reading size, and reaches the recognizer at that
  // width.
  EXPECT_EQ(scripted.recognizer->lastWidth(), 640);
  // The next photo shows nothing to read (the script has run out).
  out.str("");
  EXPECT_TRUE(driver.execute("scan"));
  EXPECT_NE(out.str().find("error: scan: the camera's photo shows no text"), std::string::npos) << out.str();
  std::istringstream none("");
  // Two failures: the scan without a camera and the one that found no text.
  EXPECT_EQ(driver.run(none), 2);
  fs::remove_all(camera);
}

// A camera's photo larger than text is read at is decoded for that size,
// not whole: an 8192x8192 one reaches the recogniser at 2048x2048.
TEST_F(DataScannerTest, ScanDecodesALargePhotoForTheSizeTextIsReadAt) {
  namespace fs = std::filesystem;
  const fs::path camera = fs::temp_directory_path() / ("scan-large-camera-" + std::to_string(::getpid()));
  fs::remove_all(camera);
  fs::create_directories(camera);
  // A plain grey picture will do: the recognizer's answer is scripted, and only the size it is
  // handed matters here.
  ASSERT_TRUE(facility_test::PhotoFixture::writeFile((camera / "1.jpg").string(),
                                                     facility_test::PhotoFixture::greyJpeg(8192, 8192))
                  .ok());
  auto root = std::make_shared<uikit::ViewController>();
  show(root);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, window, clock);
  ASSERT_TRUE(ScanCommand::registerWith(driver));
  auto scanner = std::make_shared<DataScannerViewController>(textOnly());
  ASSERT_TRUE(root->present(scanner, false));
  ASSERT_TRUE(scanner->startScanning().ok());
  test_support::SavedProcessVariables saved{avfoundation::CaptureDevice::kSourceVariable};
  ::setenv(avfoundation::CaptureDevice::kSourceVariable, camera.c_str(), 1);
  facility_test::ScriptedTextRecognizer::Installed scripted;
  scripted.recognizer->answerLines({"MH 12 AB 1234"});
  EXPECT_TRUE(driver.execute("scan")) << out.str();
  // Both sides are checked: 8192 down to 2048 is a quarter of each side, so a sixteenth of the
  // pixels.
  EXPECT_EQ(scripted.recognizer->lastWidth(), vision::TextRecognizer::kReadingSide);
  EXPECT_EQ(scripted.recognizer->lastHeight(), vision::TextRecognizer::kReadingSide);
  fs::remove_all(camera);
}

}  // namespace
}  // namespace visionkit
