/*
 * Builds the raise-complaint card in code and forwards its button tap to a callback set by the
 * card's user. The only outlet is the container, which awakeFromNib() needs for the shadow;
 * caption and button are reached through the view tree alone.
 */
#include "Facility/Screens/TenantDashboard/FacilityRaiseComplainCell.h"

#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/Nib.h"

void FacilityRaiseComplainCell::awakeFromNib() {
  uikit::TableViewCell::awakeFromNib();
  // Relies on the containerView outlet being connected by now; without it the card simply gets no
  // shadow.
  if (auto card = containerView.lock()) ViewStyle::setShadow(*card, AppColor::black(), 1, 2, 0.4F, 3);
}

void FacilityRaiseComplainCell::actionFilterApply() {
  // The callback is optional, and calling an empty std::function would throw.
  if (actionRaiseComplain) actionRaiseComplain();
}

void FacilityRaiseComplainCell::registerNib() {
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    constexpr double kWidth = 350;
    auto cell = std::make_shared<FacilityRaiseComplainCell>();
    cell->setFrame(uikit::Rect(0, 0, kWidth + 20, kHeight));
    cell->contentView()->setFrame(cell->bounds());
    // With kHeight 110 the card is 100 high, so the button, ending at 45 + 44 = 89, leaves 11
    // points below it.
    auto container = uikit::View::make(uikit::Rect(10, 5, kWidth, kHeight - 10));
    auto caption = uikit::View::make<uikit::Label>(uikit::Rect(10, 10, kWidth - 20, 24));
    caption->setText("Facing an issue?");
    auto raise = uikit::Button::withType(uikit::ButtonType::kCustom);
    raise->setFrame(uikit::Rect(10, 45, kWidth - 20, 44));
    raise->setTitle("Raise Complaint");
    raise->setAccessibilityIdentifier("btnRaiseComplain");
    container->addSubview(caption);
    container->addSubview(raise);
    cell->contentView()->addSubview(container);
    // Weak, because the cell owns the button and a strong capture in its action would keep both
    // alive.
    std::weak_ptr<FacilityRaiseComplainCell> weak = cell;
    raise->addTarget(cell, [weak](uikit::Control&) {
      if (auto c = weak.lock()) c->actionFilterApply();
    }, uikit::kControlEventTouchUpInside);
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    contents.outlets.push_back({"containerView", [weak, container] { if (auto c = weak.lock()) c->containerView = container; }});
    return contents;
  });
}
