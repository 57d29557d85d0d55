/*
 * Keeps the grid in step with the user's taps, the shared store and the photo library. A tap
 * changes the store first and is then reported to the delegate, while applySelection works the
 * other way and makes the collection view match a list of assets. Index paths become assets
 * through fetchResult_, so it and the data source's copy are replaced together, before the
 * collection view is told to update. Library changes pass through ChangeRelay to the main queue
 * before they touch this state.
 */
#include "PhotoPicker/AssetsViewController.h"

#include <algorithm>

#include "PhotoPicker/VideoCollectionViewCell.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UIKit/Device.h"

namespace photopicker {

namespace {

// Keeps the order of the indexes, all in section 0: {2, 5} gives items 2 and 5. applyChange
// searches the result by bisection, so the order matters there.
std::vector<uikit::IndexPath> itemPaths(const std::vector<std::size_t>& indexes) {
  std::vector<uikit::IndexPath> paths;
  paths.reserve(indexes.size());
  for (auto i : indexes) paths.push_back(uikit::IndexPath::forItem(static_cast<long>(i), 0));
  return paths;
}

}  // namespace

// What the library holds as observer: it only hands each change to the main
// queue. Were the grid itself held there, the library's thread could end up
// releasing it.
class AssetsViewController::ChangeRelay : public photos::PhotoLibraryChangeObserver {
 public:
  explicit ChangeRelay(std::weak_ptr<AssetsViewController> grid) : grid_(std::move(grid)) {}
  void photoLibraryDidChange(const photos::ChangePtr& change) override {
    // The block copies the weak pointer rather than capturing the relay, so it can run after the
    // relay is gone. If the grid has been destroyed by then, the change is dropped.
    platform::DispatchQueue::main()->async([grid = grid_, change] {
      if (auto g = grid.lock()) g->applyChange(change);
    });
  }

 private:
  std::weak_ptr<AssetsViewController> grid_;
};

// fetchResult_ starts as an empty result, not null, so the other methods can use it before
// displayAlbum. The data source is built from fetchResult_ and store_, which must therefore stay
// declared before it.
AssetsViewController::AssetsViewController(std::shared_ptr<AssetStore> store)
    : store_(std::move(store)),
      collectionView_(std::make_shared<uikit::CollectionView>(uikit::Rect(), uikit::CollectionViewFlowLayout())),
      fetchResult_(photos::AssetFetchResult::empty()),
      dataSource_(std::make_shared<AssetsCollectionViewDataSource>(fetchResult_, store_)) {}

// Both pointers are null if the view never loaded, and then there is nothing to unregister.
AssetsViewController::~AssetsViewController() {
  if (observedLibrary_ && changeRelay_) observedLibrary_->unregisterChangeObserver(changeRelay_.get());
}

// Set this before the view loads: viewDidLoad reads the background colour once, and applyLayout
// does nothing without settings.
void AssetsViewController::setSettings(std::shared_ptr<Settings> settings) {
  settings_ = std::move(settings);
  dataSource_->settings = settings_;
}

// False without settings, so the badge methods then do nothing.
bool AssetsViewController::numbered() const {
  return settings_ && settings_->theme().selectionStyle() == Settings::Theme::SelectionStyle::kNumbered;
}

void AssetsViewController::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  observedLibrary_ = photos::PhotoLibrary::shared();
  // The relay keeps the grid only weakly, so being registered with the library does not keep the
  // grid alive.
  changeRelay_ = std::make_shared<ChangeRelay>(sharedAs<AssetsViewController>());
  observedLibrary_->registerChangeObserver(changeRelay_);

  setView(collectionView_);
  setTitle(" ");

  collectionView_->allowsMultipleSelection = true;
  collectionView_->bounces = true;
  collectionView_->alwaysBounceVertical = true;
  if (settings_) collectionView_->setBackgroundColor(settings_->theme().backgroundColor());
  auto self = sharedAs<AssetsViewController>();
  collectionView_->setDelegate(self);
  collectionView_->setDataSource(dataSource_);
  collectionView_->setPrefetchDataSource(dataSource_);
  collectionView_->registerClass(AssetCollectionViewCell::kReuseIdentifier,
                                 [] { return std::make_shared<AssetCollectionViewCell>(); });
  collectionView_->registerClass(VideoCollectionViewCell::kReuseIdentifier,
                                 [] { return std::make_shared<VideoCollectionViewCell>(); });

  longPress_ = std::make_shared<uikit::LongPressGestureRecognizer>();
  longPress_->minimumPressDuration = kLongPressDuration;
  // The grid owns the recogniser, so a strong pointer in its action would form a cycle and the
  // grid would never be released.
  std::weak_ptr<AssetsViewController> weak = self;
  longPress_->addTarget([weak](uikit::GestureRecognizer& r) {
    if (auto grid = weak.lock()) grid->collectionViewLongPressed(r);
  });
  collectionView_->addGestureRecognizer(longPress_);

  // The store may hold assets before the view loads; those in the current fetch result are shown
  // as selected from the start.
  applySelection(store_->assets());
}

void AssetsViewController::viewWillAppear(bool animated) {
  uikit::ViewController::viewWillAppear(animated);
  applyLayout(collectionView_->traitCollection());
}

void AssetsViewController::traitCollectionDidChange(const std::optional<uikit::TraitCollection>& previous) {
  uikit::ViewController::traitCollectionDidChange(previous);
  applyLayout(collectionView_->traitCollection());
}

// A row of n cells has n - 1 gaps. With a width of 304, spacing 2 and 3 per row, the side is (304
// - 4) / 3 = 100.
void AssetsViewController::applyLayout(const uikit::TraitCollection& traits) {
  if (!settings_) return;
  double spacing = settings_->list().spacing();
  // A rule answering below 1 would divide by zero or give negative cells.
  long perRow = std::max<long>(1, settings_->list().cellsPerRow()(traits.verticalSizeClass, traits.horizontalSizeClass));
  double side = (collectionView_->bounds().width() - spacing * static_cast<double>(perRow - 1)) /
                static_cast<double>(perRow);
  // A view without width yet would give a negative side: width 0, spacing 2 and 3 per row make -4
  // / 3.
  side = std::max(side, 1.0);
  uikit::CollectionViewFlowLayout layout = collectionView_->collectionViewLayout();
  layout.minimumLineSpacing = spacing;
  layout.minimumInteritemSpacing = spacing;
  layout.itemSize = {side, side};
  collectionView_->setCollectionViewLayout(layout, false);
  const uikit::Size imageSize = uikit::Device::pixelSize({side, side});
  // Compared before the data source's size is overwritten on the next line. That size must in turn
  // be set before requestThumbnail, which does nothing while it is zero.
  const bool resized = imageSize != dataSource_->imageSize;
  dataSource_->imageSize = imageSize;
  dataSource_->imageManager()->stopCachingImagesForAllAssets();
  // Cells made before this size was known asked for no picture.
  if (!resized) return;
  for (const auto& path : collectionView_->indexPathsForVisibleItems()) {
    auto cell = std::dynamic_pointer_cast<AssetCollectionViewCell>(collectionView_->cellForItemAtIndexPath(path));
    auto asset = fetchResult_->objectAt(static_cast<std::size_t>(path.item()));
    if (cell && asset) dataSource_->requestThumbnail(asset, *cell);
  }
}

// A null result becomes an empty one, so fetchResult_ is never null. The caller must follow up
// with a reload or matching batch updates, because the data source now answers for the new list.
void AssetsViewController::replaceFetchResult(photos::AssetFetchResultPtr result) {
  fetchResult_ = result ? std::move(result) : photos::AssetFetchResult::empty();
  dataSource_->fetchResult = fetchResult_;
  dataSource_->imageManager()->stopCachingImagesForAllAssets();
}

// The new result must be in place before reloadData asks for items. The selection comes after the
// reload, since its paths are positions in the new album.
void AssetsViewController::displayAlbum(const photos::AssetCollectionPtr& album) {
  auto options = settings_ ? settings_->fetch().assets().options() : nullptr;
  replaceFetchResult(photos::Asset::fetchAssetsInAssetCollection(album, options));
  collectionView_->reloadData();
  applySelection(store_->assets());
  collectionView_->setContentOffset({0, 0}, false);
}

// Clears the selection, then selects the listed assets found in the current result. Assets from
// other albums are skipped but stay in the store and keep their place: with A, B, C stored and
// only A and C shown, the badges get indexes 0 and 2.
void AssetsViewController::applySelection(const std::vector<photos::AssetPtr>& assets) {
  collectionView_->allowsMultipleSelection = true;
  for (const auto& path : collectionView_->indexPathsForSelectedItems()) {
    collectionView_->deselectItemAtIndexPath(path, false);
  }
  bool numberedStyle = numbered();
  for (const auto& asset : assets) {
    auto index = fetchResult_->indexOf(asset);
    if (!index) continue;
    uikit::IndexPath path = uikit::IndexPath::forItem(static_cast<long>(*index), 0);
    collectionView_->selectItemAtIndexPath(path, false, uikit::CollectionViewScrollPosition::kNone);
    if (numberedStyle) refreshSelectionIndex(path);
  }
}

// An item without a cell at the moment is skipped. The number comes from the asset's position in
// the store, not in the grid.
void AssetsViewController::refreshSelectionIndex(const uikit::IndexPath& indexPath) {
  if (!numbered()) return;
  auto cell = std::dynamic_pointer_cast<AssetCollectionViewCell>(collectionView_->cellForItemAtIndexPath(indexPath));
  if (!cell) return;
  auto asset = fetchResult_->objectAt(static_cast<std::size_t>(indexPath.item()));
  auto index = store_->indexOf(asset);
  cell->setSelectionIndex(index);
}

// Removing one asset moves up those chosen after it: when A leaves A, B, C, B goes from index 1 to
// 0 and C from 2 to 1.
void AssetsViewController::renumberSelectedItems() {
  if (!numbered()) return;
  for (const auto& path : collectionView_->indexPathsForSelectedItems()) refreshSelectionIndex(path);
}

// The new numbers are read from the store, so the caller must have removed the asset there first
// for the gap to close.
void AssetsViewController::deselectAsset(const photos::AssetPtr& asset) {
  auto index = fetchResult_->indexOf(asset);
  if (!index) return;
  collectionView_->deselectItemAtIndexPath(uikit::IndexPath::forItem(static_cast<long>(*index), 0), false);
  renumberSelectedItems();
}

// Without settings nothing can be selected. With a maximum of 3, a fourth tap is refused unless
// unselectOnReachingMax is on; then it passes, and the grid itself drops no earlier asset.
bool AssetsViewController::collectionViewShouldSelectItemAtIndexPath(uikit::CollectionView&,
                                                                     const uikit::IndexPath&) {
  if (!settings_) return false;
  if (store_->count() >= settings_->selection().max() && !settings_->selection().unselectOnReachingMax()) {
    return false;
  }
  selectionFeedback_.prepare();
  return true;
}

void AssetsViewController::collectionViewDidSelectItemAtIndexPath(uikit::CollectionView&,
                                                                  const uikit::IndexPath& indexPath) {
  selectionFeedback_.selectionChanged();
  auto asset = fetchResult_->objectAt(static_cast<std::size_t>(indexPath.item()));
  if (!asset) return;
  // Stored before the delegate is called, so the owner already sees the new asset in the store.
  // The badge is refreshed last and so reflects what the delegate may have changed.
  store_->append(asset);
  if (auto d = delegate()) d->assetsViewControllerDidSelectAsset(*this, asset);
  refreshSelectionIndex(indexPath);
}

void AssetsViewController::collectionViewDidDeselectItemAtIndexPath(uikit::CollectionView&,
                                                                    const uikit::IndexPath& indexPath) {
  selectionFeedback_.selectionChanged();
  auto asset = fetchResult_->objectAt(static_cast<std::size_t>(indexPath.item()));
  if (!asset) return;
  // The asset may already have left the store; the delegate is told of the deselection either way.
  if (store_->contains(asset)) store_->remove(asset);
  if (auto d = delegate()) d->assetsViewControllerDidDeselectAsset(*this, asset);
  renumberSelectedItems();
}

void AssetsViewController::collectionViewLongPressed(uikit::GestureRecognizer& recognizer) {
  if (!settings_ || !settings_->preview().enabled()) return;
  // The recogniser also reports later states of the same press; acting only on the first gives one
  // preview request per press.
  if (recognizer.state() != uikit::GestureState::kBegan) return;
  selectionFeedback_.selectionChanged();
  auto path = collectionView_->indexPathForItemAtPoint(recognizer.locationInView(collectionView_.get()));
  if (!path) return;
  auto cell = std::dynamic_pointer_cast<AssetCollectionViewCell>(collectionView_->cellForItemAtIndexPath(*path));
  if (!cell) return;
  auto asset = fetchResult_->objectAt(static_cast<std::size_t>(path->item()));
  if (!asset) return;
  if (auto d = delegate()) d->assetsViewControllerDidLongPressCell(*this, *cell, asset);
}

// Before viewDidLoad there is no relay, and the change is ignored.
void AssetsViewController::photoLibraryDidChange(const photos::ChangePtr& change) {
  if (changeRelay_) changeRelay_->photoLibraryDidChange(change);
}

// Runs on the main queue. Details are worked out against the result shown now, and null details
// mean that this list is unaffected.
void AssetsViewController::applyChange(const photos::ChangePtr& change) {
  auto details = change ? change->changeDetailsForFetchResult(fetchResult_) : nullptr;
  if (!details) return;
  // Delegate calls below may drop the last outside reference to the grid; this one keeps it alive
  // until the method returns.
  auto keep = sharedAs<AssetsViewController>();
  if (details->hasIncrementalChanges()) {
    collectionView_->performBatchUpdates([&] {
      // Removed items can only be looked up in the old list, because the next line replaces the
      // current one.
      auto before = details->fetchResultBeforeChanges();
      replaceFetchResult(details->fetchResultAfterChanges());
      if (!details->removedIndexes().empty()) {
        auto removedPaths = itemPaths(details->removedIndexes());
        for (const auto& path : collectionView_->indexPathsForSelectedItems()) {
          // Selected paths are still old positions here. If items 1 and 3 of A, B, C, D are
          // removed while 1 and 2 are selected, only B is dropped from the store and reported.
          if (!std::binary_search(removedPaths.begin(), removedPaths.end(), path)) continue;
          auto asset = before ? before->objectAt(static_cast<std::size_t>(path.item())) : nullptr;
          if (!asset) continue;
          // The store follows what the owner is told, so the count, the
          // limit and the finished list agree with the reported deselection.
          store_->remove(asset);
          if (auto d = delegate()) d->assetsViewControllerDidDeselectAsset(*this, asset);
        }
        collectionView_->deleteItemsAtIndexPaths(removedPaths);
      }
      if (!details->insertedIndexes().empty()) {
        collectionView_->insertItemsAtIndexPaths(itemPaths(details->insertedIndexes()));
      }
      details->enumerateMoves([&](std::size_t from, std::size_t to) {
        collectionView_->moveItemAtIndexPath(uikit::IndexPath::forItem(static_cast<long>(from), 0),
                                             uikit::IndexPath::forItem(static_cast<long>(to), 0));
      });
    });
    // Reloaded after the batch has finished, so these indexes count positions in the new list.
    if (!details->changedIndexes().empty()) {
      collectionView_->reloadItemsAtIndexPaths(itemPaths(details->changedIndexes()));
    }
  } else {
    replaceFetchResult(details->fetchResultAfterChanges());
    collectionView_->reloadData();
  }
  // Needed on both branches: positions have shifted or been reloaded, and removals change the
  // badge numbers.
  applySelection(store_->assets());
}

}  // namespace photopicker
