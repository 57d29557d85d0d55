/*
 * Builds the filter group row in code and connects its two labels to the cell. The cell's outlets
 * are weak, so the labels have to join the content view, which keeps them alive after this
 * function returns.
 */
#include "Facility/Screens/Complaints/LeftSideTableViewCell.h"

#include "Platform/UIKit/Nib.h"

std::shared_ptr<uikit::TableViewCell> LeftSideTableViewCell::instantiatePrototype() {
  auto cell = std::make_shared<LeftSideTableViewCell>();
  cell->setReuseIdentifier(kReuseIdentifier);
  auto name = uikit::View::make<uikit::Label>(uikit::Rect(10, 10, 90, 20));
  auto count = uikit::View::make<GenericLabel>(uikit::Rect(100, 10, 20, 20));
  // A white count on the current group's green row.
  count->setTag(7);
  cell->contentView()->addSubview(name);
  cell->contentView()->addSubview(count);
  uikit::Nib::wire(
      {
          {"lblName", [cell, name] { cell->lblName = name; }},
          {"lblCount", [cell, count] { cell->lblCount = count; }},
      },
      {cell});
  return cell;
}
