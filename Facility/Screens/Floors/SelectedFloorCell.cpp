/*
 * Builds the cell for a row of up to three selectable floors in code and declares it as a nib. The
 * closure puts a caption and an inner row view on the content view, fills the row with three slots
 * of image, label and button, and returns the outlets that set the cell's weak fields. The floor
 * screen then shifts the whole row through its one constraint and hides the slots it has no floor
 * for.
 */
#include "Facility/Screens/Floors/SelectedFloorCell.h"

#include "Platform/UIKit/Nib.h"

void SelectedFloorCell::registerNib() {
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = uikit::View::make<SelectedFloorCell>(uikit::Rect(0, 0, 375, 100));
    auto content = cell->contentView();
    uikit::NibContents nib;
    nib.topLevelObjects.push_back(cell);
    std::weak_ptr<SelectedFloorCell> weak = cell;

    auto caption = uikit::View::make<uikit::Label>(uikit::Rect(20, 0, 335, 30));
    caption->setText("Select Floor");
    content->addSubview(caption);
    nib.outlets.push_back({"lbFloorSelection", [weak, caption] { if (auto c = weak.lock()) c->lbFloorSelection = caption; }});

    // The floor images of the row hang off one vertical-centre constraint,
    // moved down on the row that shows the caption.
    auto row = uikit::View::make(uikit::Rect(0, 20, 375, 60));
    content->addSubview(row);
    auto centerY = uikit::LayoutConstraint::make(row, uikit::LayoutAttribute::kCenterY, uikit::LayoutRelation::kEqual,
                                                 content, uikit::LayoutAttribute::kCenterY, 1, 0);
    // At 0 the row sits in the middle of the cell. In the 150 high first row the screen sets 30,
    // which puts the centre at 75 + 30 = 105, well below the caption's end at 30.
    centerY->setActive(true);
    nib.outlets.push_back({"cnImgVwFloorCenterY", [weak, centerY] { if (auto c = weak.lock()) c->cnImgVwFloorCenterY = centerY; }});

    for (int slot = 0; slot < 3; ++slot) {
      // The slots start at 30, 145 and 260 and are 60 wide, so the last one ends at 320 of 375.
      const double x = 30 + slot * 115;
      auto lift = uikit::View::make<uikit::ImageView>(uikit::Rect(x, 0, 60, 60));
      auto label = uikit::View::make<uikit::Label>(uikit::Rect(x, 15, 60, 30));
      label->textAlignment = uikit::TextAlignment::kCenter;
      auto button = uikit::Button::withType(uikit::ButtonType::kCustom);
      button->setFrame(uikit::Rect(x, 0, 60, 60));
      // The order counts: the label is drawn on the image, and the button on top covers both and
      // gets the touches.
      row->addSubview(lift);
      row->addSubview(label);
      row->addSubview(button);
      // Outlet names count from 1, the loop from 0: slot 2 yields "lbFloorNo3".
      const std::string n = std::to_string(slot + 1);
      if (slot == 0) {
        nib.outlets.push_back({"lbFloorNo" + n, [weak, label] { if (auto c = weak.lock()) c->lbFloorNo1 = label; }});
        nib.outlets.push_back({"imgVwFloor" + n, [weak, lift] { if (auto c = weak.lock()) c->imgVwFloor1 = lift; }});
        nib.outlets.push_back({"btnFloor" + n, [weak, button] { if (auto c = weak.lock()) c->btnFloor1 = button; }});
      } else if (slot == 1) {
        nib.outlets.push_back({"lbFloorNo" + n, [weak, label] { if (auto c = weak.lock()) c->lbFloorNo2 = label; }});
        nib.outlets.push_back({"imgVwFloor" + n, [weak, lift] { if (auto c = weak.lock()) c->imgVwFloor2 = lift; }});
        nib.outlets.push_back({"btnFloor" + n, [weak, button] { if (auto c = weak.lock()) c->btnFloor2 = button; }});
      } else {
        nib.outlets.push_back({"lbFloorNo" + n, [weak, label] { if (auto c = weak.lock()) c->lbFloorNo3 = label; }});
        nib.outlets.push_back({"imgVwFloor" + n, [weak, lift] { if (auto c = weak.lock()) c->imgVwFloor3 = lift; }});
        nib.outlets.push_back({"btnFloor" + n, [weak, button] { if (auto c = weak.lock()) c->btnFloor3 = button; }});
      }
    }
    return nib;
  });
}
