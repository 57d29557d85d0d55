/*
 * Reads a vehicle number from a camera photo, or takes one already given for editing, and looks it
 * up on the server. A photo travels from the capture callback to a background reading and back to
 * the main loop, where the text lands in the field and a Send button appears beside it. Sending
 * starts the lookup, and its reply decides which popup is presented. The views are held weakly,
 * and callbacks that can outlast the screen lock a weak pointer first. The vehicle number has to
 * be set before the view loads, as that is when the mode is chosen.
 */
#include "Facility/Screens/Vehicles/NumberScannerVC.h"

#include <algorithm>

#include "Facility/Screens/Vehicles/VehicleLookupPopup.h"
#include "Facility/Support/PictureQueue.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/HexColor.h"
#include "Platform/AVFoundation/CaptureDevice.h"
#include "Platform/AVFoundation/CaptureDeviceInput.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Storyboard.h"
#include "Platform/Vision/TextRecognizer.h"
#include "Platform/Vision/VNImageRequestHandler.h"
#include "Platform/Vision/VNRecognizeTextRequest.h"

namespace {

// The session starts off the main thread, as starting a camera blocks.
const std::shared_ptr<platform::DispatchQueue>& sessionStartQueue() {
  // The local static is created at the first call, and C++ makes that initialisation thread-safe.
  // All scanner screens share this one queue.
  static const auto queue = platform::DispatchQueue::create("com.facility.numberscanner.session");
  return queue;
}

// Takes the height at the moment of the call: 40 gives a radius of 20, and 240 gives 120. A later
// resize does not update the radius.
void roundByHalfHeight(const std::shared_ptr<uikit::View>& view) {
  view->layer().cornerRadius = view->frame().size.height / 2;
  view->setClipsToBounds(true);
}

}  // namespace

// The larger ratio makes the preview cover the scanner, and the smaller one would leave bars. For
// a scanner of 300 by 220 and a preview of 600 by 800 the ratios are 0.5 and 0.275; 0.5 gives 300
// by 400, which covers both sides. The negated comparisons in the guard also catch NaN.
double NumberScannerVC::previewScale(uikit::Size scanner, uikit::Size preferred) {
  // A preview without a size would give an infinite or undefined scale.
  if (!(preferred.width > 0) || !(preferred.height > 0)) return 1;
  return std::max(scanner.width / preferred.width, scanner.height / preferred.height);
}

// A non-empty vehicleNumber selects edit mode, which hides the camera parts and returns before any
// capture object is made. The outlets must already be connected, since each one that is missing is
// skipped silently.
void NumberScannerVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto field = txtNumberPlate.lock();
  auto scanned = lblScannedNumber.lock();
  const bool editMode = !vehicleNumber.empty();
  for (const auto& part : {firstView.lock(), secondView.lock(), thirdView.lock()}) {
    if (part) part->setHidden(editMode);
  }
  if (auto camera = btnCamera.lock()) camera->setHidden(editMode);
  if (scanned) scanned->setHidden(!editMode);
  if (editMode) {
    if (scanned) scanned->setText(vehicleNumber);
    if (field) {
      field->becomeFirstResponder();
      field->setText(vehicleNumber);
    }
    // Text set in code sends no editing event, so didChange does not run and the button has to be
    // added here.
    addSendButton();
    return;
  }
  setUpCamera();
  // Without a photo output the camera button has nothing to take photos with.
  if (auto camera = btnCamera.lock()) camera->setEnabled(stillImageOutput != nullptr);
}

void NumberScannerVC::viewDidLayoutSubviews() {
  uikit::ViewController::viewDidLayoutSubviews();
  if (auto scanner = scannerView.lock()) {
    // Repeating this on every layout pass does no harm, because the radius is fixed and does not
    // depend on the current size.
    scanner->layer().cornerRadius = 8;
    scanner->setClipsToBounds(true);
  }
}

// Each early return leaves stillImageOutput null, which viewDidLoad reads afterwards to disable
// the camera button. captureSession is already set by then, but it is started only when the whole
// setup succeeds.
void NumberScannerVC::setUpCamera() {
  auto session = avfoundation::CaptureSession::create();
  session->setSessionPreset(avfoundation::kCaptureSessionPresetPhoto);
  captureSession = session;
  auto camera = avfoundation::CaptureDevice::defaultDevice(avfoundation::CaptureDeviceType::kBuiltInWideAngleCamera,
                                                           avfoundation::MediaType::kVideo,
                                                           avfoundation::CaptureDevicePosition::kBack);
  if (!camera) {
    platform::LogInfo("No camera found.");
    return;
  }
  auto input = avfoundation::CaptureDeviceInput::deviceInputWithDevice(camera);
  if (!input.ok()) {
    platform::LogInfo("Error: " + input.status().message());
    return;
  }
  auto output = std::make_shared<avfoundation::CapturePhotoOutput>();
  // Both checks come before either addition, so a refused output does not leave a session with
  // just an input. AVFoundation raises an exception when something that cannot be added is added
  // anyway.
  if (!session->canAddInput(*input) || !session->canAddOutput(output)) return;
  session->addInput(*input);
  session->addOutput(output);
  stillImageOutput = output;
  startPreview();
}

void NumberScannerVC::startPreview() {
  auto scanner = scannerView.lock();
  if (!scanner) return;
  previewLayer = std::make_shared<avfoundation::CaptureVideoPreviewLayer>(captureSession);
  previewLayer->videoGravity = avfoundation::kLayerVideoGravityResizeAspectFill;
  previewLayer->videoOrientation = avfoundation::CaptureVideoOrientation::kPortrait;
  scanner->layer().addSublayer(previewLayer);
  // The layer lives in the scanner's own coordinate system, so it takes bounds and not frame.
  // Bounds also stay unchanged by the transform set below.
  previewLayer->setFrame(scanner->bounds());
  const double s = previewScale(scanner->bounds().size, previewLayer->preferredFrameSize());
  scanner->setTransform(uikit::AffineTransform::scale(s, s));
  // The local copy lets the queued block keep the session alive without capturing the screen,
  // which may close before the camera has started.
  auto session = captureSession;
  sessionStartQueue()->async([session] { session->startRunning(); });
}

void NumberScannerVC::captureImage() {
  if (!stillImageOutput) return;
  // Settings are made anew for each photo, because AVFoundation refuses a settings object that was
  // used before.
  auto settings = avfoundation::CapturePhotoSettings::photoSettingsWithFormat(
      {{avfoundation::kVideoCodecKey, avfoundation::kVideoCodecTypeJPEG}});
  stillImageOutput->capturePhotoWithSettings(settings, sharedAs<NumberScannerVC>());
}

void NumberScannerVC::captureOutputDidFinishProcessingPhoto(avfoundation::CapturePhotoOutput&,
                                                            const avfoundation::CapturePhoto& photo,
                                                            const platform::Status&) {
  const auto& data = photo.fileDataRepresentation();
  if (!data) return;
  // Decoding a camera's photo and reading it take seconds: the main loop
  // only shows what was read.
  std::weak_ptr<NumberScannerVC> weakSelf = sharedAs<NumberScannerVC>();
  // The bytes are copied into the job because the photo reference is borrowed from the callback.
  // The job captures nothing of the screen, so closing it during the reading is harmless; the
  // result is then dropped when the lock fails.
  PictureQueue::run<PlateReading>([photo = *data] { return readPlate(photo); },
                                  [weakSelf](PlateReading reading) {
                                    auto self = weakSelf.lock();
                                    if (!self) return;
                                    if (!reading.error.empty()) platform::LogInfo("Error: " + reading.error);
                                    if (reading.text) self->showRecognizedText(*reading.text);
                                  });
}

// Has three outcomes: text, an error message, or neither when the picture cannot be decoded or
// holds no readable text. With neither, the caller logs nothing and leaves the field as it was.
NumberScannerVC::PlateReading NumberScannerVC::readPlate(const std::vector<std::uint8_t>& photo) {
  PlateReading reading;
  // Decoded for the size text is read at (a large photo's JPEG at a
  // fraction of its size); the recogniser scales the rest.
  auto info = platform::ImageCodec::readInfo(photo);
  if (!info.ok()) {
    // Refused with the decoder's own log line.
    (void)platform::ImageCodec::decode(photo);
    return reading;
  }
  // The size is worked out from the original dimensions before decoding, so the full picture need
  // not be unpacked first.
  const auto [width, height] = vision::TextRecognizer::readingSize(info->width, info->height);
  auto bitmap = platform::ImageCodec::decode(photo, width, height);
  if (!bitmap.ok() || bitmap->rgba.empty()) return reading;
  // Capturing reading by reference relies on perform calling this handler before it returns, while
  // the local variable still exists.
  auto request = std::make_shared<vision::VNRecognizeTextRequest>(
      [&reading](vision::VNRecognizeTextRequest& done, const platform::Status& error) {
        if (!error.ok()) {
          reading.error = error.message();
          return;
        }
        // Takes the best candidate of the first observation that has one and ignores the rest. If
        // the first has no candidate and the second offers "AB12", the result is "AB12".
        for (const auto& observation : done.results()) {
          auto top = observation.topCandidates(1);
          if (top.empty()) continue;
          reading.text = top.front().string;
          return;
        }
      });
  request->recognitionLevel = vision::RequestTextRecognitionLevel::kAccurate;
  vision::VNImageRequestHandler handler(std::move(bitmap).value());
  platform::Status performed = handler.perform({request});
  // A failure of perform itself replaces any message the handler stored.
  if (!performed.ok()) reading.error = performed.message();
  return reading;
}

// The field is filled and the Send button added before the alert, because closing the alert shakes
// that button and needs it in place.
void NumberScannerVC::showRecognizedText(const std::string& text) {
  platform::LogInfo(text);
  if (auto field = txtNumberPlate.lock()) field->setText(text);
  addSendButton();
  // The hint appears once per screen object; later photos just replace the text and the button.
  if (hasShownAlert) return;
  hasShownAlert = true;
  std::weak_ptr<NumberScannerVC> weakSelf = sharedAs<NumberScannerVC>();
  AlertPresenter::showAlert(*this, std::string("Alert"), std::string(kEditHint), uikit::AlertControllerStyle::kAlert,
                            {AAction::Custom("OK")}, [weakSelf](const AAction&) {
                              if (auto self = weakSelf.lock()) self->shakeSendButton();
                            });
}

// Builds a new button on every call and replaces the field's right view, so repeated calls do not
// pile up buttons. Without the field nothing happens.
void NumberScannerVC::addSendButton() {
  auto field = txtNumberPlate.lock();
  if (!field) return;
  const double h = field->frame().size.height;
  auto button = uikit::Button::withType(uikit::ButtonType::kCustom);
  button->setFrame(uikit::Rect(0, 0, 50, h));
  button->setTitle("Send");
  button->setTitleColor(uikit::Color::black());
  button->titleLabel()->setFont(uikit::Font::namedOrSystem("Gotham-Medium", 15));
  std::weak_ptr<NumberScannerVC> weakSelf = sharedAs<NumberScannerVC>();
  button->addTarget(shared_from_this(),
                    [weakSelf](uikit::Control&) {
                      if (auto self = weakSelf.lock()) self->sendButtonTapped();
                    },
                    uikit::kControlEventTouchUpInside);
  auto container = uikit::View::make(uikit::Rect(0, 0, 58, 30));
  // The container starts at the origin, so its centre in parent coordinates equals the middle of
  // its own area, (29, 15). The button, 50 wide, then runs from 4 to 54 and leaves 4 points on
  // either side.
  button->setCenter(container->center());
  container->addSubview(button);
  field->setRightView(container);
  field->rightViewMode = uikit::TextFieldViewMode::kAlways;
}

void NumberScannerVC::shakeSendButton() {
  auto field = txtNumberPlate.lock();
  auto sendView = field ? field->rightView() : nullptr;
  if (!sendView) return;
  const uikit::Point centre = sendView->center();
  // One swing takes 0.05 seconds and as long back, so five repeats last half a second. The
  // animation changes just what is drawn, and the view returns to its real position without a
  // reset. The fixed key makes a new shake replace one still running.
  uikit::LayerAnimation shake;
  shake.keyPath = "position";
  shake.duration = 0.05;
  shake.repeatCount = 5;
  shake.autoreverses = true;
  shake.fromValue = uikit::Point{centre.x - 5, centre.y};
  shake.toValue = uikit::Point{centre.x + 5, centre.y};
  sendView->layer().addAnimation(shake, "position");
}

void NumberScannerVC::didChange() {
  auto field = txtNumberPlate.lock();
  if (!field) return;
  if (field->text().value_or("").empty()) {
    // Hides the right view without removing it; the next typed character builds a fresh one and
    // switches the mode back.
    field->rightViewMode = uikit::TextFieldViewMode::kNever;
  } else {
    addSendButton();
  }
}

void NumberScannerVC::sendButtonTapped() {
  platform::LogInfo("Send button tapped!");
  auto field = txtNumberPlate.lock();
  const std::string number = field ? field->text().value_or("") : "";
  AppLoader::shared().show();
  std::weak_ptr<NumberScannerVC> weakSelf = sharedAs<NumberScannerVC>();
  vmFacilityDashboard->requestFindVehicleNumber(
      number, [weakSelf](DataResponse<VehicleDetailsModel> response) { handleLookupReply(weakSelf, response); });
}

// A failed lookup is handled before the check on self, so its alert call is reached even when the
// screen is gone and self is null. A successful reply needs the screen, as it has to present the
// popup.
void NumberScannerVC::handleLookupReply(const std::weak_ptr<NumberScannerVC>& screen,
                                        const DataResponse<VehicleDetailsModel>& response) {
  auto self = screen.lock();
  if (!response.value) {
    showResponseErrorAlert(self, std::nullopt, {AAction::Ok}, nullptr, response);
    return;
  }
  if (!self) return;
  VehicleLookupPopup::Actions actions;
  // The actions capture the weak pointer and not self: the screen holds the popup it presents, and
  // a strong capture would close a cycle that keeps both alive.
  actions.showSuccessPopup = [screen](const std::string& message) {
    if (auto s = screen.lock()) s->showNotificationSent(message);
  };
  actions.scanAgain = [screen] {
    auto s = screen.lock();
    if (!s) return;
    // Emptied in code, which is no edit: the Send button stays.
    if (auto field = s->txtNumberPlate.lock()) field->setText(std::string());
  };
  // forReply may return no popup, in which case the reply ends without anything being presented.
  if (auto popup = VehicleLookupPopup::forReply(*response.value, std::move(actions))) self->present(popup, true);
}

void NumberScannerVC::showNotificationSent(const std::string& message) {
  std::weak_ptr<NumberScannerVC> weakSelf = sharedAs<NumberScannerVC>();
  // The callback returns to the root of the navigation stack, past the screen that opened the
  // scanner. Outside a navigation controller it does nothing.
  auto popup = VehicleLookupPopup::notificationSent(message, [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto nav = self->navigationController()) nav->popToRootViewController(true);
  });
  if (popup) present(popup, true);
}

void NumberScannerVC::registerScene() {
  // The block builds a fresh controller and view tree each time it runs, so two scanner screens
  // share no views.
  uikit::Storyboard::registerScene(kStoryboard, "NumberScannerVC", [] {
    uikit::StoryboardSceneContents contents;
    auto c = std::make_shared<NumberScannerVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double w = screen.size.width;
    auto view = uikit::View::make(screen);
    view->setBackgroundColor(uikit::Color::white());
    auto showText = uikit::View::make<uikit::Label>(uikit::Rect(20, 100, w - 40, 24));
    // Shares its top edge of 140 with the first view. They do not collide on screen, because
    // viewDidLoad shows this label in edit mode and the first view in camera mode.
    auto scanned = uikit::View::make<uikit::Label>(uikit::Rect(20, 140, w - 40, 24));
    auto first = uikit::View::make(uikit::Rect(20, 140, w - 40, 40));
    auto second = uikit::View::make(uikit::Rect(20, 190, w - 40, 240));
    // Placed in the coordinates of the second view. On a screen 390 wide it measures 330 by 220
    // inside 350 by 240, which leaves a margin of 10 on all sides.
    auto scanner = uikit::View::make(uikit::Rect(10, 10, w - 60, 220));
    second->addSubview(scanner);
    auto third = uikit::View::make(uikit::Rect(20, 440, w - 40, 40));
    auto instruction = uikit::View::make<uikit::Label>(uikit::Rect(20, 490, w - 40, 40));
    auto field = uikit::View::make<uikit::TextField>(uikit::Rect(20, 620, w - 40, 44));
    auto camera = uikit::Button::withType(uikit::ButtonType::kCustom);
    camera->setFrame(uikit::Rect(w / 2 - 30, 540, 60, 60));
    camera->setAccessibilityIdentifier("camera");
    field->setAccessibilityIdentifier("txtNumberPlate");
    // The list needs an explicit element type, because labels, plain views, a button and a text
    // field have no common type to deduce. Adding them here gives them an owner, as the
    // controller's outlets are weak.
    for (const auto& v : std::initializer_list<uikit::ViewPtr>{showText, scanned, first, second, third, instruction,
                                                               camera, field}) {
      view->addSubview(v);
    }
    std::weak_ptr<NumberScannerVC> weak = c;
    // The controller owns the view tree and with it this button, so a strong capture in the
    // handler would keep the controller alive for good.
    camera->addTarget(c, [weak](uikit::Control&) { if (auto s = weak.lock()) s->captureImage(); },
                      uikit::kControlEventTouchUpInside);
    field->addTarget(c, [weak](uikit::Control&) { if (auto s = weak.lock()) s->didChange(); },
                     uikit::kControlEventEditingChanged);
    auto styleLabel = [](const std::shared_ptr<uikit::Label>& label, const char* font, double size,
                         const char* text) {
      label->setFont(uikit::Font::namedOrSystem(font, size));
      label->textAlignment = uikit::TextAlignment::kCenter;
      label->setTextColor(HexColor::colorWithHexString("#707070"));
      // A null text leaves the label as it is. The scanned number label uses this, since
      // viewDidLoad fills it in edit mode.
      if (text) label->setText(std::string(text));
    };
    contents.controller = c;
    contents.view = view;
    contents.outlets = {
        {"scannerView",
         [weak, scanner] {
           if (auto s = weak.lock()) {
             s->scannerView = scanner;
             scanner->layer().cornerRadius = 8;
             scanner->setClipsToBounds(true);
           }
         }},
        {"btnCamera", [weak, camera] { if (auto s = weak.lock()) s->btnCamera = camera; }},
        {"txtNumberPlate",
         [weak, field] {
           if (auto s = weak.lock()) {
             s->txtNumberPlate = field;
             field->font = uikit::Font::namedOrSystem("Gotham-Medium", 18);
             field->setPlaceholder(std::string("Vehicle number"));
           }
         }},
        {"firstView", [weak, first] { if (auto s = weak.lock()) { s->firstView = first; roundByHalfHeight(first); } }},
        {"secondView", [weak, second] { if (auto s = weak.lock()) { s->secondView = second; roundByHalfHeight(second); } }},
        {"thirdView", [weak, third] { if (auto s = weak.lock()) { s->thirdView = third; roundByHalfHeight(third); } }},
        {"lblShowNPText",
         [weak, showText, styleLabel] {
           if (auto s = weak.lock()) {
             s->lblShowNPText = showText;
             styleLabel(showText, "Gotham-Medium", 20, "Show the number plate");
           }
         }},
        {"lblScannedNumber",
         [weak, scanned, styleLabel] {
           if (auto s = weak.lock()) {
             s->lblScannedNumber = scanned;
             styleLabel(scanned, "Gotham-Medium", 20, nullptr);
           }
         }},
        {"lblInstructionText",
         [weak, instruction, styleLabel] {
           if (auto s = weak.lock()) {
             s->lblInstructionText = instruction;
             styleLabel(instruction, "Gotham-Book", 15, "Take a photo of the number plate, then check the number.");
           }
         }},
    };
    return contents;
  });
}
