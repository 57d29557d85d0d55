/*
 * Feeds the photo grid from a fetch result, with one cell type for videos and another for
 * everything else. Each cell is dequeued with animations off, given its settings, sent a thumbnail
 * request and then numbered from the selection store. The request id travels in the cell's tag,
 * which lets a recycled cell cancel its previous request. The owner sets the image size; until it
 * is positive, neither thumbnails nor prefetching start.
 */
#include "PhotoPicker/AssetsCollectionViewDataSource.h"

#include <string>

#include "PhotoPicker/VideoCollectionViewCell.h"
#include "Platform/UIKit/View.h"

namespace photopicker {

AssetsCollectionViewDataSource::AssetsCollectionViewDataSource(photos::AssetFetchResultPtr fetchResult,
                                                               std::shared_ptr<AssetStore> store)
    : fetchResult(std::move(fetchResult)),
      imageManager_(std::make_shared<photos::CachingImageManager>()),
      store_(std::move(store)) {
  // Padding keeps zero units visible, and with hours not allowed a video of 3700 seconds counts as
  // 61 minutes and 40 seconds.
  durationFormatter_.setUnitsStyle(platform::DateComponentsFormatter::UnitsStyle::kPositional);
  durationFormatter_.setZeroFormattingBehavior(platform::DateComponentsFormatter::ZeroFormattingBehavior::kPad);
  durationFormatter_.setAllowedUnits(platform::DateComponentsFormatter::kMinute |
                                     platform::DateComponentsFormatter::kSecond);
}

long AssetsCollectionViewDataSource::numberOfSectionsInCollectionView(uikit::CollectionView&) { return 1; }

long AssetsCollectionViewDataSource::collectionViewNumberOfItemsInSection(uikit::CollectionView&, long) {
  // No fetch result means an empty grid.
  return fetchResult ? static_cast<long>(fetchResult->count()) : 0;
}

std::shared_ptr<uikit::CollectionViewCell> AssetsCollectionViewDataSource::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  auto asset = fetchResult ? fetchResult->objectAt(static_cast<std::size_t>(indexPath.item())) : nullptr;
  // A missing asset counts as not a video and gets an ordinary cell.
  bool video = asset && asset->mediaType() == photos::MediaType::kVideo;

  // Dequeuing (and a video's duration) must not animate the recycled cell.
  bool animations = uikit::View::areAnimationsEnabled();
  uikit::View::setAnimationsEnabled(false);
  std::shared_ptr<AssetCollectionViewCell> cell;
  if (video) {
    auto videoCell = std::dynamic_pointer_cast<VideoCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(VideoCollectionViewCell::kReuseIdentifier, indexPath));
    if (videoCell) {
      videoCell->durationLabel()->setText(durationFormatter_.stringFromTimeInterval(asset->duration()));
    }
    // If the cast failed this is null, and the plain cell further down is returned.
    cell = videoCell;
  } else {
    cell = std::dynamic_pointer_cast<AssetCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(AssetCollectionViewCell::kReuseIdentifier, indexPath));
  }
  // The earlier value is put back rather than true, so a caller that had switched animations off
  // keeps them off. This has to happen before any return.
  uikit::View::setAnimationsEnabled(animations);
  if (!cell) return std::make_shared<uikit::CollectionViewCell>();

  // Identifiers count from 1: item 0 is "Photo 1".
  cell->setAccessibilityIdentifier("Photo " + std::to_string(indexPath.item() + 1));
  cell->setAccessibilityTraits(uikit::kAccessibilityTraitButton);
  cell->setIsAccessibilityElement(true);
  cell->setSettings(settings);
  if (!asset) return cell;
  requestThumbnail(asset, *cell);
  // The store is used without a null check, so it must be present whenever there are assets to
  // show.
  auto index = store_->indexOf(asset);
  // An asset that is not selected gives no index, which clears any number on the badge.
  cell->setSelectionIndex(index);
  return cell;
}

void AssetsCollectionViewDataSource::requestThumbnail(const photos::AssetPtr& asset, AssetCollectionViewCell& cell) {
  // A tag of 0 means that no request was recorded.
  if (cell.tag() != 0) imageManager_->cancelImageRequest(static_cast<photos::ImageRequestID>(cell.tag()));
  // Resetting the tag before the size check keeps a cancelled id from being used again when no new
  // request follows.
  cell.setTag(0);
  // Before the first layout there is no cell size: a zero target would ask
  // for the whole photo. The layout asks for the visible cells' pictures.
  if (!(imageSize.width > 0) || !(imageSize.height > 0)) return;
  // The manager may answer after the cell is gone, so the handler must not own it.
  std::weak_ptr<AssetCollectionViewCell> weak = cell.sharedAs<AssetCollectionViewCell>();
  auto options = settings ? settings->fetch().preview().photoOptions() : nullptr;
  photos::ImageRequestID id = imageManager_->requestImage(
      asset, imageSize, contentMode, options, [weak](uikit::ImagePtr image, const photos::ImageResultInfo&) {
        if (!image) return;
        if (auto target = weak.lock()) target->imageView()->setImage(std::move(image));
      });
  // The id stays here after the picture has arrived, until the cell is next given an asset.
  cell.setTag(id);
}

void AssetsCollectionViewDataSource::collectionViewPrefetchItemsAtIndexPaths(
    uikit::CollectionView&, const std::vector<uikit::IndexPath>& paths) {
  if (!fetchResult || !(imageSize.width > 0) || !(imageSize.height > 0)) return;
  std::vector<photos::AssetPtr> assets;
  assets.reserve(paths.size());
  for (const auto& p : paths) {
    // Positions without an asset are skipped, so the list may be shorter than paths.
    if (auto asset = fetchResult->objectAt(static_cast<std::size_t>(p.item()))) assets.push_back(asset);
  }
  imageManager_->startCachingImages(assets, imageSize, contentMode, nullptr);
}

}  // namespace photopicker
