/*
 * Turns a data source's counts and a delegate's sizes into item frames, then keeps cells only for
 * frames that meet the viewport. Loading is lazy: queries such as numberOfSections call
 * ensureLoaded, which reads counts, computes frames and lays out cells in that order, since each
 * step uses the result of the one before. Scrolling repeats only the last step, while structural
 * updates and full reloads recycle the cells first and then run all three. The cells_ member holds
 * counts, shown cells and selection, and recycled cells go to the reuse pool for dequeuing.
 */
#include "Platform/UIKit/CollectionView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"

namespace uikit {

CollectionView::CollectionView(CollectionViewFlowLayout layout) : layout_(layout) {}

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), layout_(layout) {}

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(const CollectionViewFlowLayout& layout, bool animated) {
  (void)animated;
  layout_ = layout;
  // Before the first load there is nothing to redo, as ensureLoaded will read the new layout_
  // itself.
  if (loaded_) relayoutAfterUpdate();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& d) {
  dataSource_ = d;
  // Clearing loaded_ defers the work: the new source is not called here but at the next layout or
  // query.
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
  delegate_ = d;
  // The base class gets the same object so that it can report scrolling to it, while delegate_
  // keeps the collection-specific type.
  ScrollView::setDelegate(d);
  // Item sizes and line spacing come from the delegate, so frames computed with the former one no
  // longer hold.
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::registerClass(const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionViewCell>()> factory) {
  // Wraps the factory so that an empty one yields a plain cell. A cell that already names its own
  // reuse identifier keeps it, and others take the registered one. Both captures are copies,
  // because the pool runs this long after the call has returned.
  pool_.registerClass(identifier, [factory, identifier]() -> std::shared_ptr<View> {
    auto cell = factory ? factory() : std::make_shared<CollectionViewCell>();
    if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
    return cell;
  });
}

void CollectionView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
  pool_.registerNib(nib, identifier);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const IndexPath& indexPath) {
  auto cell = ListCells<CollectionViewCell>::dequeue(pool_, identifier);
  if (!cell) {
    platform::LogError("unable to dequeue a cell with identifier " + identifier + " at " + indexPath.description() +
                       ": no class or nib is registered for it");
  }
  // An unregistered identifier is logged and gives null, so callers have to check the result.
  return cell;
}

// The visible rectangle in content coordinates. A width or height of zero is replaced by the
// screen's, so a view not yet sized still lays out a screenful instead of nothing.
Rect CollectionView::viewport() const {
  Rect b = bounds();
  Size screen = Device::current().screenSize;
  return Rect(b.x(), b.y(), b.width() > 0 ? b.width() : screen.width, b.height() > 0 ? b.height() : screen.height);
}

void CollectionView::refreshCounts() {
  auto ds = dataSource();
  if (!ds) {
    cells_.clearCounts();
    return;
  }
  cells_.setCounts(ds->numberOfSectionsInCollectionView(*this),
                   [&](long s) { return ds->collectionViewNumberOfItemsInSection(*this, s); });
}

// Places the items line by line. "Along" is the scroll axis and "across" is the line's direction,
// so one loop serves both scroll directions. With a width of 320, no insets, items of 100 by 100
// and spacing of 10, items start at 0, 110 and 220. The fourth would end at 430, so it starts a
// new line at y 110.
void CollectionView::computeItems() {
  items_.clear();
  Rect vp = viewport();
  auto d = delegate();
  bool vertical = layout_.scrollDirection == ScrollDirection::kVertical;
  double extent = vertical ? vp.width() : vp.height();
  double pos = 0;  // along the scroll axis
  double maxCross = 0;
  for (long s = 0; s < cells_.numberOfSections(); ++s) {
    const EdgeInsets& in = layout_.sectionInset;
    pos += vertical ? in.top + layout_.headerReferenceSize.height : in.left + layout_.headerReferenceSize.width;
    double crossStart = vertical ? in.left : in.top;
    double crossLimit = extent - (vertical ? in.right : in.bottom);
    double cross = crossStart;
    double lineThickness = 0;
    // A negative answer, or no delegate, selects the layout's own spacing.
    double lineSpacing = d ? d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*this, s) : -1;
    if (lineSpacing < 0) lineSpacing = layout_.minimumLineSpacing;
    for (long i = 0; i < cells_.numberOfItemsInSection(s); ++i) {
      IndexPath p{s, i};
      Size size = d ? d->collectionViewLayoutSizeForItemAtIndexPath(*this, p) : Size{-1, -1};
      if (size.width < 0 || size.height < 0) size = layout_.itemSize;
      double along = vertical ? size.height : size.width;
      double across = vertical ? size.width : size.height;
      // The first test keeps an item wider than the line from wrapping off an empty line, which
      // would add only blank space. The small tolerance stops rounding errors from pushing out an
      // item that fits exactly.
      if (cross > crossStart && cross + across > crossLimit + 1e-9) {
        pos += lineThickness + lineSpacing;
        cross = crossStart;
        lineThickness = 0;
      }
      Rect r = vertical ? Rect(cross, pos, size.width, size.height) : Rect(pos, cross, size.width, size.height);
      items_.push_back({p, r});
      // The spacing is added after each item, but the wrap test looks only at the item's far edge,
      // so the last item on a line needs no room for trailing spacing.
      cross += across + layout_.minimumInteritemSpacing;
      // The thickest item sets the line's extent, and shorter ones align to its leading edge.
      lineThickness = std::max(lineThickness, along);
      maxCross = std::max(maxCross, cross);
    }
    // The last line is closed here without line spacing, since that is added only when another
    // line follows. An empty section still takes up its insets, header and footer.
    pos += lineThickness;
    pos += vertical ? in.bottom + layout_.footerReferenceSize.height : in.right + layout_.footerReferenceSize.width;
  }
  setContentSize(vertical ? Size{vp.width(), pos} : Size{pos, vp.height()});
}

void CollectionView::ensureLoaded() {
  if (loaded_) return;
  // Set before any callback, so a data source that asks this view for its counts while loading
  // does not start a second load.
  loaded_ = true;
  ++reloads_;
  refreshCounts();
  computeItems();
  layoutCells();
}

ListCells<CollectionViewCell>::CellCallback CollectionView::didEndDisplaying() {
  // The delegate is looked up when the callback runs, not when it is made. The raw this means that
  // the callback must not outlive the view.
  return [this](CollectionViewCell& cell, const IndexPath& path) {
    if (auto d = delegate()) d->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, cell, path);
  };
}

void CollectionView::recycle(const IndexPath& path) { cells_.recycle(path, pool_, didEndDisplaying()); }

void CollectionView::recycleAll() { cells_.recycleAll(pool_, didEndDisplaying()); }

// Matches the live cells to the viewport: recycles those that left it, asks the data source for
// those that entered, then announces upcoming items for prefetching. Cells already on screen are
// left alone, so repeated calls are cheap in data source work.
void CollectionView::layoutCells() {
  // Delegate and data source callbacks below may scroll or ask for layout again. Such nested calls
  // return at once instead of changing the cells in the middle of a pass.
  if (inLayout_) return;
  inLayout_ = true;
  // Holds a reference for the whole pass, in case a callback drops the last outside owner.
  auto keep = sharedAs<CollectionView>();
  Rect vp = viewport();
  bool vertical = layout_.scrollDirection == ScrollDirection::kVertical;
  // One more screen ahead is prefetched.
  Rect ahead = vertical ? Rect(vp.x(), vp.maxY(), vp.width(), vp.height()) : Rect(vp.maxX(), vp.y(), vp.width(), vp.height());
  std::set<IndexPath> wanted;
  // These point into items_, so they are valid only until items_ is next rebuilt.
  std::vector<const Item*> shown;  // the same, in item order: a screenful, not every item
  std::vector<IndexPath> toPrefetch;
  for (const auto& it : items_) {
    if (it.rect.intersects(vp)) {
      wanted.insert(it.path);
      shown.push_back(&it);
    } else if (it.rect.intersects(ahead) && !prefetched_.count(it.path)) {
      toPrefetch.push_back(it.path);
    }
  }
  // Recycling comes before the requests for new cells, so a cell that has just left can be
  // dequeued for an item entering in the same pass.
  cells_.recycleAllBut(wanted, pool_, didEndDisplaying());
  auto ds = dataSource();
  auto willDisplay = [this](CollectionViewCell& cell, const IndexPath& path) {
    if (auto d = delegate()) d->collectionViewWillDisplayCellForItemAtIndexPath(*this, cell, path);
  };
  for (const Item* it : shown) {
    if (cells_.isVisible(it->path) || !ds) continue;
    auto cell = ds->collectionViewCellForItemAtIndexPath(*this, it->path);
    if (!cell) {
      platform::LogError("collection view data source returned no cell for " + it->path.description());
      continue;
    }
    cells_.show(*this, it->path, it->rect, cell, willDisplay);
  }
  if (isPrefetchingEnabled && !toPrefetch.empty()) {
    if (auto pf = prefetchDataSource()) {
      // Marked only once a prefetch source exists, so items skipped for want of one are still
      // offered later. Marking before the call stops them from being offered twice.
      for (const auto& p : toPrefetch) prefetched_.insert(p);
      pf->collectionViewPrefetchItemsAtIndexPaths(*this, toPrefetch);
    }
  }
  inLayout_ = false;
}

void CollectionView::layoutSubviews() {
  ensureLoaded();
  if (backgroundView) {
    // Inserted at index 0 so that it sits behind the cells. Its frame follows the bounds, which
    // keeps it in place while the content scrolls.
    if (backgroundView->superview().get() != this) insertSubview(backgroundView, 0);
    backgroundView->setFrame(bounds());
  }
  // ensureLoaded does nothing once loaded, so this call is what picks up a change of bounds.
  layoutCells();
}

void CollectionView::contentOffsetDidChange() {
  if (loaded_) layoutCells();
}

// Starts afresh: cells, selection and prefetch marks all go before the new counts are read, since
// old index paths may now mean other items. It sets loaded_ itself, so a later query does not load
// again.
void CollectionView::reloadData() {
  loaded_ = true;
  ++reloads_;
  recycleAll();
  cells_.clearSelection();
  prefetched_.clear();
  refreshCounts();
  computeItems();
  layoutCells();
}

long CollectionView::numberOfSections() {
  ensureLoaded();
  return cells_.numberOfSections();
}

long CollectionView::numberOfItemsInSection(long section) {
  ensureLoaded();
  return cells_.numberOfItemsInSection(section);
}

// The common end of structural updates. Inside a batch it does nothing, because the data source
// may be only partly changed, and the outermost performBatchUpdates runs it once at the end. Every
// cell is recycled, as a surviving path may now name a different item.
void CollectionView::relayoutAfterUpdate() {
  if (updateDepth_ > 0) return;
  recycleAll();
  refreshCounts();
  cells_.dropSelectionOutsideCounts();
  computeItems();
  layoutCells();
}

// Loads first so that the updates start from known counts. Batches may nest, and only the
// outermost one lays out again. The completion is posted to the main run loop, so it runs after
// this call has returned, and it receives true.
void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  ensureLoaded();
  ++updateDepth_;
  if (updates) updates();
  --updateDepth_;
  relayoutAfterUpdate();
  if (completion) platform::RunLoop::main().async([completion] { completion(true); });
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  // The selection shifts at once even within a batch, so the order of edits in the batch matters
  // to it.
  cells_.shiftSelectionForInsert(paths);
  relayoutAfterUpdate();
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  cells_.shiftSelectionForDelete(paths);
  relayoutAfterUpdate();
}

void CollectionView::moveItemAtIndexPath(const IndexPath& from, const IndexPath& to) {
  cells_.shiftSelectionForMove(from, to);
  relayoutAfterUpdate();
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  ensureLoaded();
  for (const auto& p : paths) recycle(p);
  // Frames and counts stay as they are, and layoutCells fetches new cells for the gaps. In a batch
  // this is left to the closing relayout.
  if (updateDepth_ == 0) layoutCells();
}

void CollectionView::insertSections(const std::vector<long>& sections) {
  (void)sections;
  relayoutAfterUpdate();
}

void CollectionView::deleteSections(const std::vector<long>& sections) {
  cells_.dropSelectionInSections(sections);
  relayoutAfterUpdate();
}

void CollectionView::reloadSections(const std::vector<long>& sections) {
  ensureLoaded();
  cells_.recycleSections(sections, pool_, didEndDisplaying());
  relayoutAfterUpdate();
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) {
  ensureLoaded();
  return cells_.cellAt(indexPath);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
  ensureLoaded();
  return cells_.cells();
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  ensureLoaded();
  return cells_.paths();
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
  return cells_.pathOf(cell);
}

// A linear search over every item, giving an empty rectangle for an unknown path.
Rect CollectionView::frameForItemAtIndexPath(const IndexPath& indexPath) {
  ensureLoaded();
  for (const auto& it : items_) {
    if (it.path == indexPath) return it.rect;
  }
  return Rect();
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
  ensureLoaded();
  for (const auto& it : items_) {
    if (it.rect.contains(point)) return it.path;
  }
  return std::nullopt;
}

// With kNone it moves only as far as needed to show the item. For an item from y 500 to 550 and a
// viewport from 0 to 480, the offset becomes 550 - 480 = 70.
void CollectionView::scrollToItemAtIndexPath(const IndexPath& indexPath, CollectionViewScrollPosition position,
                                             bool animated) {
  ensureLoaded();
  Rect r = frameForItemAtIndexPath(indexPath);
  Rect vp = viewport();
  bool vertical = layout_.scrollDirection == ScrollDirection::kVertical;
  Point off = contentOffset();
  if (vertical) {
    double y = off.y;
    if (position == CollectionViewScrollPosition::kTop) y = r.minY();
    else if (position == CollectionViewScrollPosition::kBottom) y = r.maxY() - vp.height();
    else if (position == CollectionViewScrollPosition::kCenteredVertically) y = r.midY() - vp.height() / 2;
    else if (r.minY() < vp.minY()) y = r.minY();
    else if (r.maxY() > vp.maxY()) y = r.maxY() - vp.height();
    // The inner max keeps the upper bound from going below zero when the content is shorter than
    // the viewport, as std::clamp requires ordered bounds.
    off.y = std::clamp(y, 0.0, std::max(0.0, contentSize().height - vp.height()));
  } else {
    double x = off.x;
    if (r.minX() < vp.minX()) x = r.minX();
    else if (r.maxX() > vp.maxX()) x = r.maxX() - vp.width();
    off.x = std::clamp(x, 0.0, std::max(0.0, contentSize().width - vp.width()));
  }
  setContentOffset(off, animated);
}

// Selection from code: no path clears the selection, and the null callback means that the delegate
// is not told of items deselected here.
void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                           CollectionViewScrollPosition position) {
  ensureLoaded();
  if (!indexPath) {
    cells_.deselectAll(animated);
    return;
  }
  if (!allowsMultipleSelection) cells_.deselectAllBut(*indexPath, animated, nullptr);
  cells_.select(*indexPath, animated);
  if (position != CollectionViewScrollPosition::kNone) scrollToItemAtIndexPath(*indexPath, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& indexPath, bool animated) {
  cells_.deselect(indexPath, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
  return cells_.selectedPaths();
}

// Returns true only when the tap selects the item. Refusals, unknown paths and a tap that toggles
// an item off give false. The delegate is asked before each change and told after it.
bool CollectionView::userSelectItem(const IndexPath& indexPath) {
  ensureLoaded();
  if (!allowsSelection || !isUserInteractionEnabled()) return false;
  if (!cells_.contains(indexPath)) return false;
  // Keeps the view alive through the delegate calls, which may release it.
  auto keep = sharedAs<CollectionView>();
  // Brings the item into view without animation, so its cell can be laid out before the selection
  // changes.
  scrollToItemAtIndexPath(indexPath, CollectionViewScrollPosition::kNone, false);
  auto d = delegate();
  if (allowsMultipleSelection && cells_.isSelected(indexPath)) {
    if (d && !d->collectionViewShouldDeselectItemAtIndexPath(*this, indexPath)) return false;
    deselectItemAtIndexPath(indexPath, true);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, indexPath);
    return false;
  }
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, indexPath)) return false;
  if (!allowsMultipleSelection) {
    // Under single selection the former item is deselected and reported before the new one is
    // selected, and the tapped path itself is spared.
    cells_.deselectAllBut(indexPath, true, [&](const IndexPath& p) {
      if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, p);
    });
  }
  cells_.select(indexPath, true);
  if (d) d->collectionViewDidSelectItemAtIndexPath(*this, indexPath);
  return true;
}

}  // namespace uikit
