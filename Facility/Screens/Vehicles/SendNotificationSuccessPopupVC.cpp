/*
 * Shows a message for a fixed time, then dismisses itself and calls the presenter back. The
 * factory's outlet closure stores and styles the label, after which viewDidLoad fills it and
 * starts the timer. Nothing here lets the user close it sooner.
 */
#include "Facility/Screens/Vehicles/SendNotificationSuccessPopupVC.h"

#include "Facility/Widgets/HexColor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Storyboard.h"

void SendNotificationSuccessPopupVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  view()->setBackgroundColor(uikit::Color::black().withAlphaComponent(0.5));
  // The presenter's text arrives after the outlets are connected.
  if (auto label = lblShowMessage.lock()) label->setText(successMessage);
  // Holds the popup until it has closed itself.
  auto self = sharedAs<SendNotificationSuccessPopupVC>();
  // The delay counts from the loading of the view, not from the end of its fade-in, so the message
  // is fully visible for a little less than kDisplayTime.
  platform::RunLoop::main().asyncAfter(kDisplayTime, [self] {
    // Copied out so that the completion needs only the callback and not the popup.
    auto report = self->messageDisplayed;
    // The presenter acts (pops its stack) only once this popup is gone.
    self->dismiss(true, [report] {
      if (report) report();
    });
  });
}

void SendNotificationSuccessPopupVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "SendNotificationSuccessPopupVC", [] {
    uikit::StoryboardSceneContents contents;
    auto c = std::make_shared<SendNotificationSuccessPopupVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    auto view = uikit::View::make(screen);
    // Half the box's height is taken off the middle to centre it: on an 800-point screen it spans
    // 325 to 475.
    auto box = uikit::View::make(uikit::Rect(20, screen.size.height / 2 - 75, screen.size.width - 40, 150));
    box->setBackgroundColor(uikit::Color::white());
    auto label = uikit::View::make<uikit::Label>(uikit::Rect(10, 10, box->frame().size.width - 20, 130));
    box->addSubview(label);
    view->addSubview(box);
    std::weak_ptr<SendNotificationSuccessPopupVC> weak = c;
    contents.controller = c;
    contents.view = view;
    contents.outlets = {{"lblShowMessage", [weak, label] {
                           auto s = weak.lock();
                           if (!s) return;
                           s->lblShowMessage = label;
                           label->setFont(uikit::Font::namedOrSystem("Gotham-Medium", 20));
                           label->textAlignment = uikit::TextAlignment::kCenter;
                           label->setTextColor(HexColor::colorWithHexString("#5DC241"));
                           label->setNumberOfLines(0);
                         }}};
    return contents;
  });
}
