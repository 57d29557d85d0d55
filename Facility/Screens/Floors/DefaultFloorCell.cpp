/*
 * Builds the cell for a building's two default floors in code and declares it under its nib name.
 * The registered closure makes the cell, puts the views of both slots on its content view and
 * returns them with a list of outlets. Running an outlet stores one view in the matching weak
 * field, so the content view owns the views and the cell's fields only point at them.
 */
#include "Facility/Screens/Floors/DefaultFloorCell.h"

#include "Platform/UIKit/Nib.h"

void DefaultFloorCell::registerNib() {
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = uikit::View::make<DefaultFloorCell>(uikit::Rect(0, 0, 275, 200));
    auto content = cell->contentView();
    uikit::NibContents nib;
    nib.topLevelObjects.push_back(cell);
    // The outlets hold the cell weakly: one that outlives the cell neither keeps it alive nor
    // writes to it.
    std::weak_ptr<DefaultFloorCell> weak = cell;
    // Two slots side by side: arrow above the lift button, floor label below.
    for (int slot = 0; slot < 2; ++slot) {
      // The slots start at 20 and 155 and are 100 wide, so the second ends at 255 and the 275 wide
      // cell keeps 20 on both sides.
      const double x = 20 + slot * 135;
      auto up = uikit::View::make<uikit::ImageView>(uikit::Rect(x + 37, 10, 26, 26));
      // Both arrows share one frame; the screen that fills the cell shows one and hides the other.
      auto down = uikit::View::make<uikit::ImageView>(uikit::Rect(x + 37, 10, 26, 26));
      auto lift = uikit::View::make<uikit::ImageView>(uikit::Rect(x, 45, 100, 100));
      auto label = uikit::View::make<uikit::Label>(uikit::Rect(x, 155, 100, 30));
      label->textAlignment = uikit::TextAlignment::kCenter;
      auto button = uikit::Button::withType(uikit::ButtonType::kCustom);
      // The whole slot, label included, is the button.
      button->setFrame(uikit::Rect(x, 10, 100, 180));
      // The button goes in last, so it lies over the images and the label and receives their
      // touches.
      for (const auto& v : std::initializer_list<uikit::ViewPtr>{up, down, lift, label, button}) content->addSubview(v);
      if (slot == 0) {
        nib.outlets.push_back({"lbDefaultFloor1", [weak, label] { if (auto c = weak.lock()) c->lbDefaultFloor1 = label; }});
        nib.outlets.push_back({"imgVwFloorDefault1", [weak, lift] { if (auto c = weak.lock()) c->imgVwFloorDefault1 = lift; }});
        nib.outlets.push_back({"imgVwUpDefault1", [weak, up] { if (auto c = weak.lock()) c->imgVwUpDefault1 = up; }});
        nib.outlets.push_back({"imgVwDownDefault1", [weak, down] { if (auto c = weak.lock()) c->imgVwDownDefault1 = down; }});
        nib.outlets.push_back({"btnFloorDefault1", [weak, button] { if (auto c = weak.lock()) c->btnFloorDefault1 = button; }});
      } else {
        nib.outlets.push_back({"lbDefaultFloor2", [weak, label] { if (auto c = weak.lock()) c->lbDefaultFloor2 = label; }});
        nib.outlets.push_back({"imgVwFloorDefault2", [weak, lift] { if (auto c = weak.lock()) c->imgVwFloorDefault2 = lift; }});
        nib.outlets.push_back({"imgVwUpDefault2", [weak, up] { if (auto c = weak.lock()) c->imgVwUpDefault2 = up; }});
        nib.outlets.push_back({"imgVwDownDefault2", [weak, down] { if (auto c = weak.lock()) c->imgVwDownDefault2 = down; }});
        nib.outlets.push_back({"btnFloorDefault2", [weak, button] { if (auto c = weak.lock()) c->btnFloorDefault2 = button; }});
      }
    }
    return nib;
  });
}
