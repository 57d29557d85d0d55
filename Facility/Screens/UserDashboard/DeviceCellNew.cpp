/*
 * Builds the door cell's view tree in code and keeps its badge round. A closure registered under
 * the nib's name makes a new tree whenever it runs and hands the views to the cell's outlets.
 * Layout passes then set the badge's radius from its current width.
 */
#include "Facility/Screens/UserDashboard/DeviceCellNew.h"

#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Nib.h"

void DeviceCellNew::awakeFromNib() {
  uikit::CollectionViewCell::awakeFromNib();
  // Both layers are cleared, since either one filled would cover the card behind the carousel.
  setBackgroundColor(AppColor::clear());
  contentView()->setBackgroundColor(AppColor::clear());
}

void DeviceCellNew::layoutSubviews() {
  uikit::CollectionViewCell::layoutSubviews();
  if (auto round = vwRound.lock()) {
    // Laid out first, so the width is current: 70 points give a radius of 35, a full circle.
    round->layoutIfNeeded();
    ViewStyle::setCornerRadius(*round, round->frame().width() / 2);
  }
}

void DeviceCellNew::registerNib() {
  uikit::Image::registerNamed(kDoorImage, uikit::Image::filled({40, 40}, AppColor::darkBlue()));
  // A repeated call registers only the image again; the nib keeps its first closure.
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<DeviceCellNew>(uikit::Rect(0, 0, 300, 160));
    auto inner = std::make_shared<uikit::View>(uikit::Rect(0, 0, 300, 160));
    auto round = std::make_shared<uikit::View>(uikit::Rect(115, 10, 70, 70));
    auto door = std::make_shared<uikit::ImageView>(uikit::Rect(15, 15, 40, 40));
    door->setImage(uikit::Image::named(kDoorImage));
    auto name = std::make_shared<uikit::Label>(uikit::Rect(10, 100, 280, 30));
    name->setAccessibilityIdentifier("lbDeviceName");
    round->addSubview(door);
    inner->addSubview(round);
    inner->addSubview(name);
    cell->contentView()->addSubview(inner);
    // Weak, so the outlet closures do not own the cell.
    std::weak_ptr<DeviceCellNew> weak = cell;
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    contents.outlets = {
        {"vwInner", [weak, inner] { if (auto c = weak.lock()) c->vwInner = inner; }},
        {"vwRound", [weak, round] { if (auto c = weak.lock()) c->vwRound = round; }},
        {"lbDeviceName", [weak, name] { if (auto c = weak.lock()) c->lbDeviceName = name; }},
        {"imgVwDoor", [weak, door] { if (auto c = weak.lock()) c->imgVwDoor = door; }},
    };
    return contents;
  });
}
