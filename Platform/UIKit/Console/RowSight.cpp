/*
 * Lists the rows of a table or grid, scrolls a wanted one into sight and remembers where each
 * moved list stood before. Looking up a cell fills stood_ with lists and their first offsets; the
 * caller then puts the lists back, keeps them where they are, or hands the record to another
 * RowSight. A view of another kind gives no rows and no cell.
 */
#include "Platform/UIKit/Console/RowSight.h"

#include <algorithm>

#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"

namespace uikit {

std::vector<IndexPath> RowSight::paths(const std::shared_ptr<View>& list) {
  auto table = std::dynamic_pointer_cast<TableView>(list);
  auto grid = std::dynamic_pointer_cast<CollectionView>(list);
  std::vector<IndexPath> all;
  if (!table && !grid) return all;
  const long sections = table ? table->numberOfSections() : grid->numberOfSections();
  for (long s = 0; s < sections; ++s) {
    const long rows = table ? table->numberOfRowsInSection(s) : grid->numberOfItemsInSection(s);
    for (long r = 0; r < rows; ++r) all.push_back(IndexPath{s, r});
  }
  return all;
}

std::shared_ptr<View> RowSight::cellAt(const std::shared_ptr<View>& list, const IndexPath& path) {
  auto table = std::dynamic_pointer_cast<TableView>(list);
  auto grid = std::dynamic_pointer_cast<CollectionView>(list);
  // The path is checked against the list's counts before anything scrolls, so a wrong path leaves
  // the list and stood_ untouched.
  if ((!table && !grid) || path.section < 0 || path.row < 0) return nullptr;
  const long sections = table ? table->numberOfSections() : grid->numberOfSections();
  if (path.section >= sections) return nullptr;
  const long rows = table ? table->numberOfRowsInSection(path.section) : grid->numberOfItemsInSection(path.section);
  if (path.row >= rows) return nullptr;
  auto scroll = std::static_pointer_cast<ScrollView>(list);
  const Point stood = scroll->contentOffset();
  if (table) {
    table->scrollToRowAtIndexPath(path, TableViewScrollPosition::kNone, false);
  } else {
    grid->scrollToItemAtIndexPath(path, CollectionViewScrollPosition::kNone, false);
  }
  const bool known = std::any_of(stood_.begin(), stood_.end(), [&](const auto& s) { return s.first == scroll; });
  // The first offset is the one kept: a list at 0 scrolled to 300 and then to 500 still goes back
  // to 0. A scroll that moves nothing adds no entry.
  if (!known && scroll->contentOffset() != stood) stood_.emplace_back(scroll, stood);
  if (table) return table->cellForRowAtIndexPath(path);
  return grid->cellForItemAtIndexPath(path);
}

void RowSight::putBack() {
  // The latest first: a list inside a row of another stands where it did.
  for (auto it = stood_.rbegin(); it != stood_.rend(); ++it) {
    if (it->first->contentOffset() != it->second) it->first->setContentOffset(it->second);
  }
  stood_.clear();
}

void RowSight::putBackAllBut(const View& target) {
  std::vector<std::pair<std::shared_ptr<ScrollView>, Point>> others;
  for (const auto& s : stood_) {
    if (!target.isDescendantOfView(*s.first)) others.push_back(s);
  }
  // Lists around target drop out of the record here, so they stay where they are and a later
  // putBack does not move them.
  stood_ = std::move(others);
  putBack();
}

void RowSight::take(RowSight& other) {
  for (auto& s : other.stood_) {
    const bool known = std::any_of(stood_.begin(), stood_.end(), [&](const auto& mine) { return mine.first == s.first; });
    // For a list both have scrolled, the offset recorded here wins and the other's is dropped.
    if (!known) stood_.push_back(std::move(s));
  }
  other.stood_.clear();
}

}  // namespace uikit
