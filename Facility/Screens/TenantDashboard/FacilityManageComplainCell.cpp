/*
 * Builds the open-complaints card in code and passes its two button taps on to callbacks set by
 * the card's user. Connecting the outlets styles the icon and count frames through their setters,
 * while the card's shadow waits for awakeFromNib(). The taps travel from button to action method
 * to callback.
 */
#include "Facility/Screens/TenantDashboard/FacilityManageComplainCell.h"

#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Nib.h"

void FacilityManageComplainCell::awakeFromNib() {
  uikit::TableViewCell::awakeFromNib();
  // UIKit calls awakeFromNib() once the outlets are connected, so containerView can be locked
  // here.
  if (auto card = containerView.lock()) ViewStyle::setShadow(*card, AppColor::black(), 1, 2, 0.4F, 3);
}

void FacilityManageComplainCell::setOpenImageContainerView(const std::shared_ptr<uikit::View>& view) {
  // Stored before styling, because the style method reads the view back from this field.
  openImageContainerView = view;
  if (view) styleOpenImageContainer();
}

void FacilityManageComplainCell::setOpenCountContainerView(const std::shared_ptr<uikit::View>& view) {
  openCountContainerView = view;
  if (view) styleOpenCountContainer();
}

void FacilityManageComplainCell::styleOpenImageContainer() {
  auto view = openImageContainerView.lock();
  if (!view) return;
  view->layer().cornerRadius = 12;
  view->layer().masksToBounds = true;
  ViewStyle::setBorderColor(*view, AppColor::green());
  ViewStyle::setBorderWidth(*view, 1);
}

void FacilityManageComplainCell::styleOpenCountContainer() {
  auto view = openCountContainerView.lock();
  if (!view) return;
  view->setBackgroundColor(AppColor::white());
  view->layer().cornerRadius = 6;
  // Clips the content to the rounded corners, so the white background does not show outside them.
  view->layer().masksToBounds = true;
  ViewStyle::setBorderColor(*view, AppColor::green());
  ViewStyle::setBorderWidth(*view, 1);
}

void FacilityManageComplainCell::actionOpenApply() {
  // Calling an empty std::function throws, so a tap with no callback set is ignored.
  if (actionOpenComplain) actionOpenComplain();
}

void FacilityManageComplainCell::actionNewApply() {
  if (actionAddComplain) actionAddComplain();
}

void FacilityManageComplainCell::registerNib() {
  // Comes before the guard, so the image is registered on each call, while the nib is registered
  // only if its name is still free.
  uikit::Image::registerNamed(kFolderImage, uikit::Image::filled({30, 30}, AppColor::green()));
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    constexpr double kWidth = 350;
    auto cell = std::make_shared<FacilityManageComplainCell>();
    cell->setFrame(uikit::Rect(0, 0, kWidth + 20, kHeight));
    cell->contentView()->setFrame(cell->bounds());
    // Leaves 10 points at each side of the 370 point cell and 5 above and below: 130 - 10 gives a
    // card 120 high.
    auto container = uikit::View::make(uikit::Rect(10, 5, kWidth, kHeight - 10));
    auto caption = uikit::View::make<uikit::Label>(uikit::Rect(10, 10, kWidth - 20, 24));
    caption->setText("Manage Complaints");
    auto iconFrame = uikit::View::make(uikit::Rect(10, 45, 44, 44));
    auto icon = uikit::View::make<uikit::ImageView>(uikit::Rect(7, 7, 30, 30));
    icon->setImage(uikit::Image::named(kFolderImage));
    iconFrame->addSubview(icon);
    auto countFrame = uikit::View::make(uikit::Rect(64, 50, 100, 34));
    auto count = uikit::View::make<uikit::Label>(uikit::Rect(5, 5, 90, 24));
    count->setAccessibilityIdentifier("lblOpenCount");
    countFrame->addSubview(count);
    auto open = uikit::Button::withType(uikit::ButtonType::kCustom);
    // Spans x 10 to 170 and y 45 to 89, covering both the icon frame (10 to 54) and the count
    // frame (64 to 164), so a tap on either one opens the complaints.
    open->setFrame(uikit::Rect(10, 45, 160, 44));
    open->setAccessibilityIdentifier("btnOpenComplain");
    auto add = uikit::Button::withType(uikit::ButtonType::kCustom);
    // Starts at 350 - 150 = 200, clear of the open button's end at 170, and ends 10 points short
    // of the card's edge.
    add->setFrame(uikit::Rect(kWidth - 150, 45, 140, 44));
    add->setTitle("New Complaint");
    add->setAccessibilityIdentifier("btnAddComplain");
    // Order matters: later subviews lie on top, so the open button must follow the two frames it
    // covers in order to receive their touches.
    for (const auto& v : std::vector<std::shared_ptr<uikit::View>>{caption, iconFrame, countFrame, open, add}) {
      container->addSubview(v);
    }
    cell->contentView()->addSubview(container);
    // The cell owns the buttons through its view tree; a strong capture in their actions would
    // form a cycle and keep the cell alive.
    std::weak_ptr<FacilityManageComplainCell> weak = cell;
    open->addTarget(cell, [weak](uikit::Control&) {
      if (auto c = weak.lock()) c->actionOpenApply();
    }, uikit::kControlEventTouchUpInside);
    add->addTarget(cell, [weak](uikit::Control&) {
      if (auto c = weak.lock()) c->actionNewApply();
    }, uikit::kControlEventTouchUpInside);
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    // The two frames go through their setters to be styled on connection; the other outlets are
    // plain assignments.
    contents.outlets = {
        {"containerView", [weak, container] { if (auto c = weak.lock()) c->containerView = container; }},
        {"lblManageComplainText", [weak, caption] { if (auto c = weak.lock()) c->lblManageComplainText = caption; }},
        {"imgOpenFolder", [weak, icon] { if (auto c = weak.lock()) c->imgOpenFolder = icon; }},
        {"openImageContainerView", [weak, iconFrame] { if (auto c = weak.lock()) c->setOpenImageContainerView(iconFrame); }},
        {"openCountContainerView", [weak, countFrame] { if (auto c = weak.lock()) c->setOpenCountContainerView(countFrame); }},
        {"lblOpenCount", [weak, count] { if (auto c = weak.lock()) c->lblOpenCount = count; }},
    };
    return contents;
  });
}
