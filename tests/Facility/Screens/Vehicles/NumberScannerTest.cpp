/*
 * Drives the plate scanner screen on a navigation stack, from a camera photo through text
 * recognition to the vehicle lookup and the popup that answers it. Photos come from a per-process
 * folder that an environment variable names as the camera source, so tests that take photos set it
 * before open() puts the screen up. A capture hands the photo to the picture queue, and the text
 * comes back to the field, where the Send button in the field's right view starts the lookup. Some
 * tests let the plates be read from the pixels, others install a scripted recogniser to fix the
 * answer or the moment it arrives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Facility/Screens/Vehicles/NumberScannerVC.h"
#include "Facility/Screens/Vehicles/ScanResultFailedPopupVC.h"
#include "Facility/Screens/Vehicles/ScanResultPopupVC.h"
#include "Facility/Support/PictureQueue.h"
#include "Platform/AVFoundation/CaptureDevice.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/Vision/TesseractTextRecognizer.h"
#include "tests/Facility/Screens/Common/AccessScreensFixture.h"
#include "tests/support/PlateRenderer.h"
#include "tests/support/ScriptedTextRecognizer.h"

namespace screens_test {
namespace {

namespace fs = std::filesystem;
using facility_test::PlateRenderer;
using facility_test::ScriptedTextRecognizer;

// Holds the camera folder, the navigation stack and the screen under test. The stack and screen
// stay null until open(), so the helpers that read the field or press a button need a successful
// open() first.
class NumberScannerTest : public AccessScreensFixture {
 protected:
  void SetUp() override {
    AccessScreensFixture::SetUp();
    camera_ = fs::temp_directory_path() / ("number-scanner-" + std::to_string(::getpid()));
    // The process id keeps parallel test processes out of each other's folder; clearing it first
    // removes photos left by an earlier run that had the same id and never reached its teardown.
    fs::remove_all(camera_);
    fs::create_directories(camera_);
  }
  void TearDown() override {
    // The test's own references go first, so they do not keep the screen and its stack alive into
    // the base fixture's teardown.
    screen.reset();
    nav.reset();
    ::unsetenv(avfoundation::CaptureDevice::kSourceVariable);
    fs::remove_all(camera_);
    AccessScreensFixture::TearDown();
  }

  // Plates as make-plate writes them, centred on a photo-sized canvas.
  void addPlate(const std::string& name, const std::string& text) {
    // A failed ASSERT leaves this helper alone, not the test that called it: the test is marked
    // failed but goes on without the photo.
    ASSERT_TRUE(PlateRenderer::writeJpeg(text, (camera_ / name).string(), facility_test::CanvasSize{1280, 960}).ok());
  }
  // The final 1 replaces a value that is already set. The variable belongs to the whole process
  // and stays until TearDown unsets it.
  void useCamera() { ::setenv(avfoundation::CaptureDevice::kSourceVariable, camera_.c_str(), 1); }

  // An empty number opens the screen for scanning, any other number opens it in edit mode. The
  // number and the beforeLoad hook are applied between creating the screen and pushing it, so both
  // are in place when it comes up.
  void open(const std::string& number = "", const std::function<void(NumberScannerVC&)>& beforeLoad = nullptr) {
    connect();
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    pump();
    screen = make<NumberScannerVC>(StoryboardName::facilityAdmin, "NumberScannerVC");
    ASSERT_TRUE(screen);
    screen->vehicleNumber = number;
    if (beforeLoad) beforeLoad(*screen);
    ASSERT_TRUE(nav->pushViewController(screen, false));
    pump();
  }

  // Presses the camera button and pumps until the reading has arrived: callers check the field
  // straight afterwards. While the picture queue is suspended the pump returns with the photo
  // still waiting.
  void capture() {
    screen->btnCamera.lock()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
    pump();
  }

  // The marker tells a field with no text at all from one holding an empty string.
  std::string fieldText() { return field()->text().value_or("<none>"); }
  std::shared_ptr<uikit::TextField> field() { return screen->txtNumberPlate.lock(); }
  // Both parts count: a right view that is present but not in the always mode is taken as hidden.
  bool sendShown() { return field()->rightView() && field()->rightViewMode == uikit::TextFieldViewMode::kAlways; }
  // The button is the first child of a container that serves as the field's right view. The result
  // is null when there is no container, it is empty or its first child is something else; callers
  // use the result unchecked.
  std::shared_ptr<uikit::Button> sendButton() {
    auto container = field()->rightView();
    return container && !container->subviews().empty()
               ? std::dynamic_pointer_cast<uikit::Button>(container->subviews().front())
               : nullptr;
  }

  // The vehicle numbers of the lookups so far, in the order requestsTo gives them. The marker
  // keeps a request without the key apart from one that sends an empty number, which is a case
  // tested below.
  std::vector<std::string> lookups() {
    std::vector<std::string> out;
    for (const auto& r : requestsTo(kLookupPath)) {
      auto body = bodyOf(r);
      out.push_back(body.count("VehicleNumber") ? body["VehicleNumber"] : "<absent>");
    }
    return out;
  }


  fs::path camera_;
  std::shared_ptr<uikit::NavigationController> nav;
  std::shared_ptr<NumberScannerVC> screen;
};

// No recogniser is scripted here, so the text has to come from the photos themselves. The five
// files are taken in name order and then from the start again.
TEST_F(NumberScannerTest, PlatePhotosFillTheFieldExactlyAndTheHintComesOnce) {
  addPlate("1.jpg", "MH 12 AB 1234");
  addPlate("2.jpg", "DL 3C AY 0075");
  addPlate("3.jpg", "TN 09 BX 8841");
  addPlate("4.jpg", "mh 12 ab 1234");
  addPlate("5.jpg", "");
  useCamera();
  open();
  ASSERT_TRUE(screen->stillImageOutput);
  EXPECT_TRUE(screen->btnCamera.lock()->isEnabled());
  EXPECT_FALSE(sendShown());

  capture();
  runFor(0.5);  // the hint's presentation
  EXPECT_EQ(fieldText(), "MH 12 AB 1234");
  EXPECT_TRUE(sendShown());
  auto hint = alertOnScreen();
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->alertTitle().value_or(""), "Alert");
  EXPECT_EQ(hint->message(), NumberScannerVC::kEditHint);
  ASSERT_EQ(hint->actions().size(), 1u);
  ASSERT_TRUE(hint->pressActionWithTitle("OK"));
  runFor(0.5);
  // The shake runs from 5 points left of the centre to 5 points right, so a centre at x = 40 would
  // move between 35 and 45 with y unchanged. At 0.05 s each way, five round trips take 0.5 s.
  const auto* shake = field()->rightView()->layer().animationForKey("position");
  ASSERT_NE(shake, nullptr) << "OK shakes the Send button";
  EXPECT_DOUBLE_EQ(shake->duration, 0.05);
  EXPECT_DOUBLE_EQ(shake->repeatCount, 5);
  EXPECT_TRUE(shake->autoreverses);
  const uikit::Point centre = field()->rightView()->center();
  EXPECT_EQ(std::get<uikit::Point>(*shake->fromValue), (uikit::Point{centre.x - 5, centre.y}));
  EXPECT_EQ(std::get<uikit::Point>(*shake->toValue), (uikit::Point{centre.x + 5, centre.y}));

  // The list starts at the second plate because the first capture has already used up the first.
  // The blank plate yields no text, so the field keeps what the fourth plate put there.
  const std::vector<std::string> expected = {"DL 3C AY 0075", "TN 09 BX 8841", "mh 12 ab 1234",
                                             "mh 12 ab 1234" /* blank plate */};
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : expected) {
      capture();
      EXPECT_EQ(fieldText(), text) << "round " << round;
      EXPECT_EQ(alertOnScreen(), nullptr) << "the hint is shown once per screen";
    }
    // Four captures in round 0 end on photo 5, so this extra one takes photo 1 and round 1 starts
    // at photo 2 again. That makes ten captures, and the hint belongs to the first of them.
    if (round == 0) {
      capture();  // the folder wraps to the first plate
      EXPECT_EQ(fieldText(), "MH 12 AB 1234");
    }
  }
}

// Covers two ways to have no camera: no source named at all, and a source naming a folder that
// does not exist. Each prints its own message, and neither leaves a photo output.
TEST_F(NumberScannerTest, CameraProblemsArePrintedAndLeaveNoPhotoOutput) {
  {
    // The inner block ends this capture before the next begins, so the messages of the first
    // opening cannot satisfy the check on the second.
    platform::LogCapture log;
    open();
    EXPECT_TRUE(log.contains("No camera found."));
    EXPECT_FALSE(screen->stillImageOutput);
    EXPECT_FALSE(screen->btnCamera.lock()->isEnabled()) << "nothing to take photos with";
    EXPECT_TRUE(screen->scannerView.lock()->layer().sublayers().empty()) << "no preview";
  }
  screen.reset();
  ::setenv(avfoundation::CaptureDevice::kSourceVariable, (camera_ / "missing").c_str(), 1);
  platform::LogCapture log;
  open();
  EXPECT_TRUE(log.contains("Error: The camera source"));
  EXPECT_FALSE(screen->stillImageOutput);
}

TEST_F(NumberScannerTest, MissingLanguageDataPrintsTheErrorAndKeepsTheField) {
  addPlate("1.jpg", "MH 12 AB 1234");
  useCamera();
  open();
  // A known text makes it visible if the failed reading were to empty or overwrite the field.
  field()->setText(std::string("KEEP 1"));
  // The data folder is set on the class, not on one recogniser, so it is changed after the screen
  // is open and set again right after the capture, ahead of the checks.
  vision::TesseractTextRecognizer::setDataFolder("/nonexistent/tessdata");
  platform::LogCapture log;
  capture();
  vision::TesseractTextRecognizer::setDataFolder("");
  EXPECT_TRUE(log.contains("Error: Text recognition is unavailable: language data 'eng' could not be loaded"));
  EXPECT_EQ(fieldText(), "KEEP 1");
  EXPECT_EQ(alertOnScreen(), nullptr);
}

// One scripted answer is used up per capture, in the order given: an error, an observation without
// a candidate, then a mixed list. The single photo is served again each time.
TEST_F(NumberScannerTest, ScriptedOutcomesTheEngineCannotGiveOnDemand) {
  addPlate("1.jpg", "ANY");
  useCamera();
  ScriptedTextRecognizer::Installed scripted;
  scripted.recognizer->answerCompletionError("recognition broke");
  scripted.recognizer->answerObservations({vision::VNRecognizedTextObservation()});
  // The second observation wins with a confidence of 0.3 over the later 0.9: position in the list
  // decides, not confidence. The empty one before it is passed over.
  scripted.recognizer->answerObservations(
      {vision::VNRecognizedTextObservation(), vision::VNRecognizedTextObservation({{"ka 05 mn 77", 0.3f}}),
       vision::VNRecognizedTextObservation({{"later line", 0.9f}})});
  open();
  field()->setText(std::string("BEFORE"));
  platform::LogCapture log;
  capture();
  EXPECT_TRUE(log.contains("Error: recognition broke"));
  EXPECT_EQ(fieldText(), "BEFORE");
  capture();
  EXPECT_EQ(fieldText(), "BEFORE") << "no candidate in any observation";
  // Neither the error nor the empty answer uses up the one-time hint, so it still appears with the
  // first text found by the next capture.
  EXPECT_EQ(alertOnScreen(), nullptr);
  capture();
  EXPECT_EQ(fieldText(), "ka 05 mn 77") << "the first observation that has a candidate";
  EXPECT_EQ(scripted.recognizer->lastWidth(), 1280) << "the photo's bitmap";
  EXPECT_NE(alertOnScreen(), nullptr);
}

// A recogniser that notes the queue each request runs on.
class QueueNotingRecognizer : public ScriptedTextRecognizer {
 public:
  std::vector<std::string> labels;
  platform::Result<vision::TextRecognition> recognize(const platform::Bitmap& image,
                                                      vision::RequestTextRecognitionLevel level) override {
    // Noted before the scripted answer is returned, so the label is already in the list when the
    // text reaches the field.
    labels.push_back(platform::DispatchQueue::currentLabel());
    return ScriptedTextRecognizer::recognize(image, level);
  }
};

// The photo is decoded and read on the picture queue, never on the main
// loop: with the queue held the screen answers and keeps its field; let go,
// the text and the hint come. A large photo is decoded at the size text is
// read at.
TEST_F(NumberScannerTest, PhotosAreDecodedAndReadOffTheMainLoop) {
  ASSERT_TRUE(PlateRenderer::writeJpeg("BIG 1", (camera_ / "1.jpg").string(), facility_test::CanvasSize{4096, 3072})
                  .ok());
  useCamera();
  auto recognizer = std::make_shared<QueueNotingRecognizer>();
  recognizer->answerLines({"KA 01 AB 2345"});
  vision::TextRecognizer::install(recognizer);
  open();
  field()->setText(std::string("BEFORE"));
  // Suspended before the capture, so neither decoding nor reading can start. The half second that
  // follows shows that the main loop keeps running meanwhile and does not read the photo itself.
  PictureQueue::shared()->suspend();
  capture();
  runFor(0.5);
  EXPECT_EQ(recognizer->requests(), 0);
  EXPECT_EQ(fieldText(), "BEFORE");
  EXPECT_EQ(alertOnScreen(), nullptr);
  PictureQueue::shared()->resume();
  const bool read = runUntil([&] { return fieldText() == "KA 01 AB 2345"; });
  // Uninstalled before the assertion, because a failed ASSERT returns at once and would leave this
  // recogniser in place for later tests.
  vision::TextRecognizer::install(nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(recognizer->labels, std::vector<std::string>{PictureQueue::shared()->label()});
  // A 4096 by 3072 photo read at a height of 1536 is halved, so its width becomes 2048. The 1280
  // wide photo of the scripted test is below that and keeps its size.
  EXPECT_EQ(recognizer->lastWidth(), vision::TextRecognizer::kReadingSide);
  EXPECT_EQ(recognizer->lastHeight(), 1536);
  runFor(0.5);
  EXPECT_NE(alertOnScreen(), nullptr) << "the hint, once the text is shown";
}

// A screen closed while its photo is read is left alone by the result.
TEST_F(NumberScannerTest, AReadingThatOutlivesItsScreenChangesNothing) {
  addPlate("1.jpg", "ANY");
  useCamera();
  ScriptedTextRecognizer::Installed scripted;
  scripted.recognizer->answerLines({"GONE 1"});
  open();
  // The weak pointer shows when the screen is freed, while the strong one keeps its text field
  // alive so that it can still be inspected afterwards.
  std::weak_ptr<NumberScannerVC> weak = screen;
  auto kept = field();
  // Holding the queue guarantees that the reading is still pending when the screen is popped.
  PictureQueue::shared()->suspend();
  capture();
  nav->popViewController(false);
  screen.reset();
  pump();
  // Expiry at this point proves that the waiting photo work does not own the screen. The reading
  // still runs once the queue resumes, and its result finds no screen to change.
  EXPECT_TRUE(weak.expired());
  PictureQueue::shared()->resume();
  pump();
  EXPECT_EQ(scripted.recognizer->requests(), 1);
  EXPECT_NE(kept->text().value_or(""), "GONE 1");
}

TEST_F(NumberScannerTest, EditModeShowsNoCameraAndNoHint) {
  // A working camera is provided on purpose, so the missing session below can be put down to edit
  // mode and not to a lack of camera.
  addPlate("1.jpg", "MH 12 AB 1234");
  useCamera();
  open("GJ 01 XY 9999");
  EXPECT_EQ(fieldText(), "GJ 01 XY 9999");
  EXPECT_TRUE(sendShown());
  EXPECT_TRUE(screen->btnCamera.lock()->isHidden());
  EXPECT_TRUE(screen->firstView.lock()->isHidden());
  EXPECT_FALSE(screen->lblScannedNumber.lock()->isHidden());
  EXPECT_EQ(screen->lblScannedNumber.lock()->text().value_or(""), "GJ 01 XY 9999");
  EXPECT_FALSE(screen->captureSession) << "no camera session in edit mode";
  EXPECT_EQ(alertOnScreen(), nullptr);
}

TEST_F(NumberScannerTest, PreviewScaleIsOneWithoutAPreferredSize) {
  struct Case {
    uikit::Size scanner, preferred;
    double scale;
  };
  // The larger of the two side ratios wins, so the preview covers the view: 300/150 = 2 and 200/50
  // = 4 give 4. One preferred side of zero or less is enough for a scale of 1; otherwise 200/0
  // would give infinity, and -5 by 10 would give 20.
  for (const Case& c : {Case{{300, 200}, {300, 200}, 1}, Case{{300, 200}, {150, 50}, 4},
                        Case{{300, 200}, {0, 0}, 1}, Case{{0, 0}, {0, 0}, 1}, Case{{300, 200}, {100, 0}, 1},
                        Case{{300, 200}, {-5, 10}, 1}}) {
    double s = NumberScannerVC::previewScale(c.scanner, c.preferred);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_DOUBLE_EQ(s, c.scale) << c.preferred.width << "x" << c.preferred.height;
  }
  // A zero-sized scanner view gives a zero-sized preview layer: no transform.
  addPlate("1.jpg", "MH 12 AB 1234");
  useCamera();
  // The frame is zeroed before the push, so the preview layer is built against an empty view.
  open("", [](NumberScannerVC& vc) { vc.scannerView.lock()->setFrame(uikit::Rect(0, 0, 0, 0)); });
  ASSERT_TRUE(screen->previewLayer);
  EXPECT_EQ(screen->previewLayer->videoGravity, avfoundation::kLayerVideoGravityResizeAspectFill);
  EXPECT_EQ(screen->previewLayer->frame(), screen->scannerView.lock()->bounds());
  EXPECT_EQ(screen->scannerView.lock()->transform(), uikit::AffineTransform::identity());
}

TEST_F(NumberScannerTest, SendLooksUpTheFieldAsIsAndTheOwnerPopupLeadsBackToTheRoot) {
  server_.setJsonReply(kLookupPath,
                       R"({"IsSuccess":true,"VehicleNumber":"MH12AB1234","EmpList":[)"
                       R"({"EmpName":"First Owner","TenantName":"Acme"},{"EmpName":"Second"},{"EmpName":"Third"}]})");
  server_.setJsonReply("/api/FindVehicle/SendNotification", R"({"IsSuccess":true,"Message":"Owner notified"})");
  // Lower case and a trailing space would reveal any trimming or change of case on the way to the
  // server.
  open("mh 12 ab 1234 ");
  platform::LogCapture log;
  sendButton()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(settleUntil([&] { return std::dynamic_pointer_cast<ScanResultPopupVC>(screen->presentedViewController()) != nullptr; }));
  EXPECT_TRUE(log.contains("Send button tapped!"));
  EXPECT_EQ(lookups(), std::vector<std::string>{"mh 12 ab 1234 "}) << "sent unchanged";
  auto owner = std::dynamic_pointer_cast<ScanResultPopupVC>(screen->presentedViewController());
  ASSERT_TRUE(owner->objEmp);
  EXPECT_EQ(owner->objEmp->empName.value_or(""), "First Owner") << "the first record only";
  // The popup carries the number from the server's reply, not the text that was typed.
  EXPECT_EQ(owner->vehicleNumber, "MH12AB1234");
  EXPECT_EQ(owner->modalPresentationStyle, uikit::ModalPresentationStyle::kOverCurrentContext);
  EXPECT_EQ(owner->modalTransitionStyle, uikit::ModalTransitionStyle::kCrossDissolve);
  // Lets the popup's cross dissolve finish before the send leads to its dismissal.
  runFor(0.5);
  owner->sendOwnerNotification();
  // The confirmation shows for 2.5 s and then the stack pops to its root.
  ASSERT_TRUE(settleUntil([&] { return nav->viewControllers().size() == 1; }));
}

TEST_F(NumberScannerTest, NotFoundScanAgainEmptiesTheFieldAndSendStillSendsIt) {
  server_.setJsonReply(kLookupPath, R"({"IsSuccess":false,"Message":"Vehicle not registered"})");
  open("XX 00");
  sendButton()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(settleUntil([&] { return std::dynamic_pointer_cast<ScanResultFailedPopupVC>(screen->presentedViewController()) != nullptr; }));
  auto failed = std::dynamic_pointer_cast<ScanResultFailedPopupVC>(screen->presentedViewController());
  EXPECT_EQ(failed->faildMessage, "Vehicle not registered");
  EXPECT_FALSE(failed->actionAddManually) << "left unset";
  runFor(0.5);
  failed->scanAgainTapped();
  ASSERT_TRUE(settleUntil([&] { return screen->presentedViewController() == nullptr; }));
  pump();
  // Scan Again clears the field by setting its text, which does not pass through didChange, so
  // Send stays and its next tap looks up an empty number.
  EXPECT_EQ(fieldText(), "");
  EXPECT_TRUE(sendShown()) << "emptying in code is no edit";
  sendButton()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(settleUntil([&] { return lookups().size() == 2; }));
  EXPECT_EQ(lookups(), (std::vector<std::string>{"XX 00", ""}));
}

TEST_F(NumberScannerTest, EditsToggleSendAndRepliesWithoutOwnerOrBodyShowNoPopup) {
  open("AB 1");
  field()->setText(std::string(""));
  // Setting text in code reports no edit, so the tests call the handler that typing would reach.
  // It hides Send for an empty field and brings it back for a single character.
  screen->didChange();
  EXPECT_FALSE(sendShown());
  field()->setText(std::string("A"));
  screen->didChange();
  EXPECT_TRUE(sendShown());

  server_.setJsonReply(kLookupPath, R"({"IsSuccess":true,"EmpList":[]})");
  sendButton()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(settleUntil([&] { return lookups().size() == 1 && loaderCalls_.size() >= 1; }));
  // A popup that should not appear needs time to show up, so the clock runs on for a second after
  // the reply before the check.
  runFor(1.0);
  EXPECT_EQ(screen->presentedViewController(), nullptr) << "success without an owner shows nothing";

  // Status 500 with an unreadable body stands for a failed call, which shows an alert where the
  // success without an owner stayed silent.
  server_.setJsonReply(kLookupPath, "not json", 500);
  sendButton()->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(settleUntil([&] { return alertOnScreen() != nullptr; }));
  EXPECT_EQ(alertOnScreen()->alertTitle().value_or(""), "Sorry");
}

}  // namespace
}  // namespace screens_test
