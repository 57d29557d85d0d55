/*
 * Runs the picker's flow: permission, album choice, selection and the final report. The asset grid
 * and this controller share one AssetStore, so a pick made in the grid shows up in the done
 * button's count. Wiring happens in viewDidLoad, where settings, delegates and button actions are
 * connected and the first album is shown. Grid and album events then arrive through delegate
 * methods, which update the controls and pass the event on to the picker's delegate. When
 * presentImagePicker is used, that delegate is the picker itself, and it calls the client's
 * closures.
 */
#include "PhotoPicker/ImagePickerController.h"

#include <cmath>
#include <numbers>

#include "PhotoPicker/ArrowView.h"
#include "PhotoPicker/PreviewBuilder.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Photos/Asset.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/Font.h"

namespace photopicker {

// The grid is built from assetStore, so that member must stay declared before
// assetsViewController_: members are initialised in declaration order. Delegates and button
// targets wait for viewDidLoad, because they need a shared pointer to the picker, which does not
// exist during construction.
ImagePickerController::ImagePickerController(std::vector<photos::AssetPtr> selectedAssets)
    : doneButton(uikit::BarButtonItem::withTitle("", uikit::BarButtonItemStyle::kDone)),
      cancelButton(uikit::BarButtonItem::withSystemItem(uikit::BarButtonSystemItem::kCancel)),
      albumButton(uikit::Button::withType(uikit::ButtonType::kCustom)),
      assetStore(std::make_shared<AssetStore>(std::move(selectedAssets))),
      assetsViewController_(std::make_shared<AssetsViewController>(assetStore)),
      albumsViewController_(std::make_shared<AlbumsViewController>()),
      dropdownTransitionDelegate_(std::make_shared<DropdownTransitionDelegate>()),
      zoomTransitionDelegate_(std::make_shared<ZoomTransitionDelegate>()) {}

void ImagePickerController::authorize(const std::shared_ptr<uikit::ViewController>& presenter,
                                      std::function<void()> onAuthorized) {
  (void)presenter;
  photos::PhotoLibrary::shared()->requestAuthorization(
      [onAuthorized = std::move(onAuthorized)](photos::AuthorizationStatus status) mutable {
        // Only the answer is looked at here, on the library's thread; the
        // continuation (which holds screens) is run or released on the main
        // queue either way.
        bool granted = status == photos::AuthorizationStatus::kAuthorized;
        platform::DispatchQueue::main()->async([granted, onAuthorized = std::move(onAuthorized)] {
          if (granted && onAuthorized) onAuthorized();
        });
      });
}

photos::AuthorizationStatus ImagePickerController::currentAuthorization() {
  return photos::PhotoLibrary::authorizationStatus();
}

void ImagePickerController::presentImagePicker(const std::shared_ptr<uikit::ViewController>& presenter,
                                               const std::shared_ptr<ImagePickerController>& picker, bool animated,
                                               AssetHandler select, AssetHandler deselect, AssetsHandler cancel,
                                               AssetsHandler finish, std::function<void()> completion) {
  if (!presenter || !picker) return;
  // The presenter is held weakly, so a pending permission request does not keep its screen alive;
  // if it has gone by then, nothing is presented. The picker is held strongly, since the caller
  // may drop its own reference before the answer comes.
  std::weak_ptr<uikit::ViewController> weakPresenter = presenter;
  authorize(presenter, [weakPresenter, picker, animated, select = std::move(select),
                        deselect = std::move(deselect), cancel = std::move(cancel), finish = std::move(finish),
                        completion = std::move(completion)] {
    auto from = weakPresenter.lock();
    if (!from) return;
    picker->onSelection = select;
    picker->onDeselection = deselect;
    picker->onCancel = cancel;
    picker->onFinish = finish;
    // This replaces a delegate the client set earlier. The picker stores it weakly, so pointing at
    // itself makes no cycle.
    picker->setImagePickerDelegate(picker);
    if (from->present(picker, animated, completion)) picker->presentationController()->setDelegate(picker);
  });
}

const std::vector<photos::AssetCollectionPtr>& ImagePickerController::albums() {
  // The optional tells "not computed yet" from "computed and empty", so an empty result is kept
  // too. Albums that appear in the library later are not picked up unless setAlbums is called.
  if (!albums_) albums_ = computeAlbums();
  return *albums_;
}

std::vector<photos::AssetCollectionPtr> ImagePickerController::computeAlbums() {
  // A copy, so that the limit below does not end up in the settings' own fetch options.
  auto options = std::make_shared<photos::FetchOptions>(*settings->fetch().assets().options());
  // One asset is enough to show that an album has something to offer under the client's fetch
  // options. Albums keep the order of the fetch results: if the first holds A and an empty B and
  // the second holds C, the list is A, C.
  options->fetchLimit = 1;
  std::vector<photos::AssetCollectionPtr> offered;
  for (const auto& result : settings->fetch().album().fetchResults()) {
    if (!result) continue;
    for (const auto& collection : result->objects()) {
      auto first = photos::Asset::fetchAssetsInAssetCollection(collection, options);
      if (first && !first->isEmpty()) offered.push_back(collection);
    }
  }
  return offered;
}

void ImagePickerController::viewDidLoad() {
  uikit::NavigationController::viewDidLoad();
  auto self = sharedAs<ImagePickerController>();

  // Settings are handed out here, not in the constructor, so the client can replace the object
  // before the view loads. Replacing the pointer afterwards would not reach these screens.
  albumsViewController_->settings = settings;
  if (auto ds = albumsViewController_->dataSource()) ds->settings = settings;
  assetsViewController_->setSettings(settings);
  albumsViewController_->setDelegate(self);
  assetsViewController_->setDelegate(self);

  setViewControllers({assetsViewController_}, false);
  view()->setBackgroundColor(settings->theme().backgroundColor());
  // The navigation delegate supplies the zoom used when a preview is pushed.
  setDelegate(zoomTransitionDelegate_);
  // Covers a picker that was presented without presentImagePicker.
  if (presentingViewController()) presentationController()->setDelegate(self);

  auto bar = navigationBar();
  bar->isTranslucent = false;

  albumButton->setTitleColor(albumButton->tintColor(), uikit::kControlStateNormal);
  albumButton->titleLabel()->setFont(uikit::Font::systemFont(kAlbumButtonFontSize));
  albumButton->titleLabel()->adjustsFontSizeToFitWidth = true;
  auto arrow = std::make_shared<ArrowView>(uikit::Rect(0, 0, 8, 8));
  arrow->setBackgroundColor(uikit::Color::clear());
  arrow->strokeColor = albumButton->tintColor();
  albumButton->setImage(arrow->renderedImage(), uikit::kControlStateNormal);
  // Forcing right-to-left puts the image after the title, so the arrow stands to the right of the
  // album name.
  albumButton->setSemanticContentAttribute(uikit::SemanticContentAttribute::kForceRightToLeft);
  // The picker owns the buttons and the buttons keep these closures, so a strong capture would
  // keep the picker alive for good.
  std::weak_ptr<ImagePickerController> weak = self;
  albumButton->addTarget(
      self, [weak](uikit::Control&) { if (auto p = weak.lock()) p->albumsButtonPressed(); },
      uikit::kControlEventTouchUpInside);

  auto& item = assetsViewController_->navigationItem();
  item.titleView = albumButton;
  doneButton->setTarget(self, [weak](uikit::BarButtonItem&) {
    if (auto p = weak.lock()) p->doneButtonPressed();
  });
  item.setRightBarButtonItem(doneButton);
  cancelButton->setTarget(self, [weak](uikit::BarButtonItem&) {
    if (auto p = weak.lock()) p->cancelButtonPressed();
  });
  item.setLeftBarButtonItem(cancelButton);

  updatedDoneButton();
  albumButton->setHidden(albums().size() < 2);
  // Fills in a colour only if the client chose none. The drop-down list later takes its background
  // from this value.
  if (!bar->barTintColor) bar->barTintColor = uikit::Color::systemBackground();
  if (!albums().empty()) selectWithAlbum(albums().front());
}

// The count appears from the first asset on, while enabling depends on the minimum. With a minimum
// of 3, two assets give "Done (2)" on a disabled button.
void ImagePickerController::updatedDoneButton() {
  auto n = assetStore->count();
  doneButton->title = n >= 1 ? doneButtonTitle + " (" + std::to_string(n) + ")" : doneButtonTitle;
  doneButton->isEnabled = n >= settings->selection().min();
}

void ImagePickerController::updateAlbumButton() {
  albumButton->setHidden(albums().size() < 2);
}

// An album without a title, or a null one, leaves just the space that separates the name from the
// arrow. The button is resized because its width follows the title.
void ImagePickerController::selectWithAlbum(const photos::AssetCollectionPtr& album) {
  assetsViewController_->displayAlbum(album);
  std::string title = album ? album->localizedTitle().value_or("") : "";
  albumButton->setTitle(title + " ", uikit::kControlStateNormal);
  albumButton->sizeToFit();
}

void ImagePickerController::albumsButtonPressed() {
  albumsViewController_->albums = albums();
  // The delegate and the custom style must both be set before present, or the list would not open
  // as a band.
  albumsViewController_->setTransitioningDelegate(dropdownTransitionDelegate_);
  albumsViewController_->modalPresentationStyle = uikit::ModalPresentationStyle::kCustom;
  rotateButtonArrow();
  present(albumsViewController_, true);
}

void ImagePickerController::rotateButtonArrow() {
  std::weak_ptr<ImagePickerController> weak = sharedAs<ImagePickerController>();
  uikit::View::animate(kArrowRotationDuration, [weak] {
    auto picker = weak.lock();
    if (!picker) return;
    auto imageView = picker->albumButton->imageView();
    if (!imageView) return;
    // Adds half a turn to the current transform, so two calls bring the arrow back to its start.
    // Each opening therefore needs exactly one matching call on dismissal.
    imageView->setTransform(uikit::AffineTransform::rotation(std::numbers::pi).concat(imageView->transform()));
  });
}

void ImagePickerController::albumsViewControllerDidSelectAlbum(AlbumsViewController& list,
                                                               const photos::AssetCollectionPtr& album) {
  selectWithAlbum(album);
  // The arrow is not turned here: didDismissAlbumsViewController does that, and a second turn
  // would leave it pointing the wrong way.
  list.dismiss(true);
}

void ImagePickerController::didDismissAlbumsViewController(AlbumsViewController&) { rotateButtonArrow(); }

void ImagePickerController::assetsViewControllerDidSelectAsset(AssetsViewController&, const photos::AssetPtr& asset) {
  auto& selection = settings->selection();
  // With a maximum of 3 and four assets in the store, the oldest is removed and reported as
  // deselected before the new one is reported as selected. The count is then 3, so the limit is
  // reported as well.
  if (selection.unselectOnReachingMax() && assetStore->count() > selection.max()) {
    auto oldest = assetStore->removeFirst();
    assetsViewController_->deselectAsset(oldest);
    if (auto d = imagePickerDelegate()) d->imagePickerDidDeselectAsset(*this, oldest);
  }
  updatedDoneButton();
  if (auto d = imagePickerDelegate()) d->imagePickerDidSelectAsset(*this, asset);
  // Reported for each selection that leaves the count at or above the maximum, not just the first.
  if (assetStore->count() >= selection.max()) {
    if (auto d = imagePickerDelegate()) d->imagePickerDidReachSelectionLimit(*this, assetStore->count());
  }
}

void ImagePickerController::assetsViewControllerDidDeselectAsset(AssetsViewController&,
                                                                 const photos::AssetPtr& asset) {
  updatedDoneButton();
  if (auto d = imagePickerDelegate()) d->imagePickerDidDeselectAsset(*this, asset);
}

void ImagePickerController::assetsViewControllerDidLongPressCell(AssetsViewController&, AssetCollectionViewCell& cell,
                                                                 const photos::AssetPtr& asset) {
  auto preview = PreviewBuilder::createPreviewController(asset, settings);
  if (!preview) return;
  // Both ends of the zoom are set before the push, because the push starts the transition that
  // uses them.
  zoomTransitionDelegate_->setZoomedOutView(cell.imageView());
  zoomTransitionDelegate_->setZoomedInView(preview->imageView());
  pushViewController(preview, true);
}

void ImagePickerController::deselectWithAsset(const photos::AssetPtr& given) {
  // A copy: the caller may pass an entry of the store itself, which the
  // removal below shifts.
  photos::AssetPtr asset = given;
  assetStore->remove(asset);
  assetsViewController_->deselectAsset(asset);
  updatedDoneButton();
}

void ImagePickerController::doneButtonPressed() {
  // The client's handler may release the last outside reference to the picker; this one keeps it
  // alive until the method ends.
  auto keep = sharedAs<ImagePickerController>();
  auto selection = assetStore->assets();  // a closure may change the store
  if (auto d = imagePickerDelegate()) d->imagePickerDidFinishWithAssets(*this, selection);
  if (settings->dismiss().enabled()) dismiss(true);
}

void ImagePickerController::cancelButtonPressed() {
  auto keep = sharedAs<ImagePickerController>();
  auto selection = assetStore->assets();
  if (auto d = imagePickerDelegate()) d->imagePickerDidCancelWithAssets(*this, selection);
  // With dismissal disabled the client only gets the report and has to take the picker down
  // itself.
  if (settings->dismiss().enabled()) dismiss(true);
}

bool ImagePickerController::presentationControllerShouldDismiss(uikit::PresentationController&) {
  return settings->dismiss().enabled() && settings->dismiss().allowSwipe();
}

// Swiping the picker away counts as cancelling. The screen has already gone, so no dismiss
// follows.
void ImagePickerController::presentationControllerDidDismiss(uikit::PresentationController&) {
  if (auto d = imagePickerDelegate()) d->imagePickerDidCancelWithAssets(*this, assetStore->assets());
}

void ImagePickerController::imagePickerDidSelectAsset(ImagePickerController&, const photos::AssetPtr& asset) {
  if (onSelection) onSelection(asset);
}

void ImagePickerController::imagePickerDidDeselectAsset(ImagePickerController&, const photos::AssetPtr& asset) {
  if (onDeselection) onDeselection(asset);
}

void ImagePickerController::imagePickerDidFinishWithAssets(ImagePickerController&,
                                                           const std::vector<photos::AssetPtr>& assets) {
  if (onFinish) onFinish(assets);
}

void ImagePickerController::imagePickerDidCancelWithAssets(ImagePickerController&,
                                                           const std::vector<photos::AssetPtr>& assets) {
  if (onCancel) onCancel(assets);
}

// No closure exists for this event; a client that wants it has to set its own delegate.
void ImagePickerController::imagePickerDidReachSelectionLimit(ImagePickerController&, std::int64_t) {}

}  // namespace photopicker
