// Brings a row of a list (a table or a grid) into sight as a person does
// before touching what sits in it: by scrolling the list to it, never by
// asking for more (a paging list loads its next page only at "more"). The
// lists it scrolled go back to where they stood at putBack(), unless kept
// where they now show (the command that needed the row was made).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Platform/UIKit/Geometry.h"
#include "Platform/UIKit/IndexPath.h"

namespace uikit {

class ScrollView;
class View;

class RowSight {
 public:
  // The rows the list holds, in order (sections, then rows); none for a
  // view that is no table or grid.
  static std::vector<IndexPath> paths(const std::shared_ptr<View>& list);
  // Scrolls the list to the row and gives its cell; none when the list has
  // no such row.
  std::shared_ptr<View> cellAt(const std::shared_ptr<View>& list, const IndexPath& path);
  // Every list scrolled since the last putBack or keep goes back.
  void putBack();
  // The lists stay where they were scrolled to.
  void keep() { stood_.clear(); }
  // Those that do not hold target go back; the others stay.
  void putBackAllBut(const View& target);
  // Takes over the lists other scrolled, to put back or keep with its own.
  void take(RowSight& other);

 private:
  std::vector<std::pair<std::shared_ptr<ScrollView>, Point>> stood_;
};

}  // namespace uikit
