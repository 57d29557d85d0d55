/*
 * Runs the popup that closes a complaint: it loads the details, shows the description and up to
 * two received pictures, collects photos and a remark, and sends the closure once the user
 * confirms. The details arrive in objComplainList and the picked photos in arrSelectedImages, and
 * the two meet in the body of the save request. Picture work runs on ComplaintPhotoUpload's queue,
 * and views are changed on the main loop. complainId must be set before the view loads, since
 * viewDidLoad sends it. Server replies hold the popup strongly, while user actions and the
 * decoding of received pictures hold it weakly.
 */
#include "Facility/Screens/Complaints/ComplainClosurePopupVC.h"

#include <string_view>
#include <tuple>

#include "Facility/Screens/Complaints/AttechmentImageCell.h"
#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

using Weak = std::weak_ptr<ComplainClosurePopupVC>;

// Clears loader views already up before presenting a new indicator. Both reply handlers take the
// shared loader down again as their first step.
void showLoader() {
  auto& loader = AppLoader::shared();
  loader.removeLoaderViews();
  loader.type = AppLoader::AppLoaderType::activityIndicator;
  loader.presentIndicator();
}

// Splits at commas and drops empty pieces, so leading, trailing and doubled commas leave no trace:
// "a,,b," gives "a" and "b", and "," gives nothing.
std::vector<std::string> nonEmptyPieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The <= matters after a trailing comma, where start equals the size: one more pass finds no
  // comma and no characters, and ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

// Builds the body of the save request. Without loaded details the tenant falls back to 0 and the
// facility type to an empty text, so the same five keys are sent either way. The photos travel as
// one JSON text inside the body, not as a nested array.
platform::Value::Dictionary ComplainClosurePopupVC::closeComplainBody(const std::optional<MDLCloseComplainGet>& details,
                                                                      const std::string& complainId,
                                                                      const std::string& remark,
                                                                      const std::vector<std::string>& photoTexts) {
  const std::int64_t tenant = details ? details->tenantID.value_or(0) : 0;
  const std::string facilityType = details ? details->facilityType.value_or("") : "";
  return {{"TenantID", tenant},
          {"ID", complainId},
          {"Remark", remark},
          {"FacilityType", facilityType},
          {"StrImgupload", ComplaintPhotoUpload::jsonText(photoTexts)}};
}

// Turns one received entry into a picture with three possible results: nullopt tells the caller to
// leave the view alone, a null image is still handed to the view, and a real image is shown. The
// Base64 text is taken from the second comma-separated piece, so "head,QUJD" decodes "QUJD" to
// three bytes; further pieces are ignored.
std::optional<uikit::ImagePtr> ComplainClosurePopupVC::receivedImage(const std::string& entry, bool severalEntries,
                                                                     uikit::Size pixels) {
  const auto pieces = nonEmptyPieces(entry);
  std::string_view encoded;
  if (pieces.size() >= 2) {
    // A view into pieces, which therefore has to live until the decoding is done.
    encoded = pieces[1];
  } else if (!severalEntries) {
    // An entry without a second piece ends here if it is the only one. Among several entries it
    // goes on to the decoder with an empty text instead.
    return std::nullopt;
  }
  // Strict: line breaks or other characters outside the alphabet fail.
  auto bytes = platform::Base64::decode(encoded);
  // Text that cannot be decoded counts as no picture at all, unlike decoded bytes that turn out to
  // be no image, which give a null image below.
  if (!bytes.ok()) return std::nullopt;
  if (bytes->empty()) return uikit::ImagePtr();
  auto bitmap = photos::ImageManager::decodedForTarget(*bytes, pixels, photos::ImageContentMode::kAspectFill);
  if (!bitmap.ok()) return uikit::ImagePtr();
  return uikit::Image::fromBitmap(bitmap->width, bitmap->height, std::move(bitmap->rgba));
}

// ---- life cycle ----

void ComplainClosurePopupVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto self = sharedAs<ComplainClosurePopupVC>();
  // This spinner is the popup's own and turns during a closure, whereas showLoader drives the
  // shared loader, which is also used while the details load.
  activityIndicator = std::make_shared<uikit::ActivityIndicatorView>(uikit::ActivityIndicatorStyle::kLarge);
  activityIndicator->color = uikit::Color::black();
  activityIndicator->setCenter(view()->center());
  activityIndicator->setHidesWhenStopped(true);
  view()->addSubview(activityIndicator);
  if (auto collection = collAttechmentImages.lock()) {
    collection->setDataSource(self);
    collection->setDelegate(self);
  }
  view()->setBackgroundColor(uikit::Color::white(0.3, 0.35));
  // The picker has to exist before the first tap on the dashed box, since actionAttechment passes
  // imagePicker on without checking it.
  resetImagePicker();
  showLoader();
  // The reply holds the popup: a reply after an early close still hides the
  // loader and toasts.
  ComplainWebServicesManager::shared().requestCloseComplainGet(
      {{"ID", complainId}},
      [self](DataResponse<MDLCloseComplainGet> response) { self->handleCloseComplainGetReply(response); });
}

void ComplainClosurePopupVC::viewWillAppear(bool animated) {
  uikit::ViewController::viewWillAppear(animated);
  if (auto label = lblComplainDescription.lock()) label->delegate = sharedAs<ComplainClosurePopupVC>();
}

void ComplainClosurePopupVC::viewDidLayoutSubviews() {
  uikit::ViewController::viewDidLayoutSubviews();
  Weak weak = sharedAs<ComplainClosurePopupVC>();
  // Layout can happen many times in the life of the popup, and each pass queues this block again,
  // so whatever is added here must bear being repeated. It runs on a later turn of the main loop,
  // once the current pass is over.
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto dashed = self->attechmentDeshedView.lock()) (void)ViewStyle::addDashedBorder(*dashed, 1.0);
    if (auto container = self->containerView.lock()) {
      container->layer().cornerRadius = 4.0;
      container->setClipsToBounds(true);
    }
  });
}

// ---- actions ----

void ComplainClosurePopupVC::actionAttechment() {
  Weak weak = sharedAs<ComplainClosurePopupVC>();
  photopicker::ImagePickerController::presentImagePicker(
      sharedAs<ComplainClosurePopupVC>(), imagePicker, true,
      [](const photos::AssetPtr& asset) { platform::LogDebug("Selected: " + (asset ? asset->localIdentifier() : "")); },
      [](const photos::AssetPtr& asset) {
        platform::LogDebug("Deselected: " + (asset ? asset->localIdentifier() : ""));
      },
      [weak](const std::vector<photos::AssetPtr>& assets) {
        // This callback leaves arrSelectedImages as it was; a new selection is stored by the next
        // one.
        auto self = weak.lock();
        if (!self) return;
        if (assets.empty()) self->showEmptyAttachmentArea();
        if (self->arrSelectedImages && self->arrSelectedImages->empty()) self->showEmptyAttachmentArea();
      },
      [weak](const std::vector<photos::AssetPtr>& assets) {
        auto self = weak.lock();
        if (!self) return;
        // The result replaces the whole list and is not added to it, so photos missing from the
        // new selection are no longer attached.
        self->arrSelectedImages = assets;
        // Just queues the reload, which therefore runs after the two areas have been switched
        // below.
        self->reloadAttachmentList();
        if (assets.empty()) {
          self->showEmptyAttachmentArea();
          return;
        }
        if (auto dashed = self->attechmentDeshedView.lock()) dashed->setHidden(true);
        if (auto thumbnails = self->attechmentImageContainerView.lock()) thumbnails->setHidden(false);
      },
      nullptr);
}

void ComplainClosurePopupVC::actionClosureOfComplain() { confirmComplaintClosure(); }

// Leaves without calling closeComplainClosure, which is kept for a closure the server has
// accepted.
void ComplainClosurePopupVC::actionClosePopup() { (void)dismiss(true); }

// ---- attachments ----

void ComplainClosurePopupVC::resetImagePicker() {
  // A new controller, not a cleared one: it starts with an empty selection, so earlier picks do
  // not count towards kMaximumPhotos. The settings belong to the controller and must be applied
  // again to each new one.
  imagePicker = std::make_shared<photopicker::ImagePickerController>(std::vector<photos::AssetPtr>{});
  auto& settings = *imagePicker->settings;
  settings.selection().setMax(kMaximumPhotos);
  settings.theme().setSelectionStyle(photopicker::Settings::Theme::SelectionStyle::kNumbered);
  settings.fetch().assets().setSupportedMediaTypes({photopicker::Settings::Fetch::Assets::MediaTypes::kImage});
  settings.selection().setUnselectOnReachingMax(false);
}

// Puts the dashed box in place of the thumbnails and starts over with an empty picker. Both views
// have the same frame in the scene, so they have to be switched together. arrSelectedImages is not
// changed here; callers deal with it themselves.
void ComplainClosurePopupVC::showEmptyAttachmentArea() {
  resetImagePicker();
  if (auto thumbnails = attechmentImageContainerView.lock()) thumbnails->setHidden(true);
  if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(false);
}

void ComplainClosurePopupVC::reloadAttachmentList() {
  // Holds the collection view weakly and the popup not at all, so a reload still queued after the
  // popup has gone does nothing.
  std::weak_ptr<uikit::CollectionView> collection = collAttechmentImages;
  platform::RunLoop::main().async([collection] {
    if (auto c = collection.lock()) c->reloadData();
  });
}

// Asks before a photo is removed. The index is fixed when the alert is made, while the list can
// change before Yes is tapped, so removeAttachment checks the range again.
void ComplainClosurePopupVC::confirmAttachmentRemoval(long index) {
  auto alert = uikit::AlertController::make("Alert", "Are you sure want to delete?", uikit::AlertControllerStyle::kAlert);
  Weak weak = sharedAs<ComplainClosurePopupVC>();
  alert->addAction(uikit::AlertAction::make("Yes", uikit::AlertActionStyle::kDestructive, [weak, index](uikit::AlertAction&) {
    if (auto self = weak.lock()) self->removeAttachment(index);
  }));
  alert->addAction(uikit::AlertAction::make("No", uikit::AlertActionStyle::kDefault,
                                            [](uikit::AlertAction&) { platform::LogDebug("Attachment kept"); }));
  (void)present(alert, true);
}

void ComplainClosurePopupVC::removeAttachment(long index) {
  // An unset list or an index outside it removes nothing. The signed index is tested against zero
  // before the cast, which would turn a negative number into a huge one.
  if (arrSelectedImages && index >= 0 && static_cast<std::size_t>(index) < arrSelectedImages->size()) {
    arrSelectedImages->erase(arrSelectedImages->begin() + index);
    if (arrSelectedImages->empty()) {
      // Once the last photo is gone the picker has to start empty as well, or its old selection
      // would still be there at the next pick.
      resetImagePicker();
      if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(false);
      if (auto thumbnails = attechmentImageContainerView.lock()) thumbnails->setHidden(true);
    }
  }
  // The reload also renews the indexes held by the cells' close buttons. When photo 1 of 0, 1 and
  // 2 goes, the former photo 2 moves to 1, and its button must ask about 1 from then on.
  reloadAttachmentList();
}

// ---- details ----

void ComplainClosurePopupVC::handleCloseComplainGetReply(const DataResponse<MDLCloseComplainGet>& response) {
  // Comes first, so the loader is gone whichever way the reply turns out.
  AppLoader::shared().hide();
  // A reply fails in two ways: without a value, where the error supplies the toast's text, or with
  // isSuccess false or missing, where the server's message does. Both leave objComplainList as it
  // was.
  if (!response.value) {
    AppToastAlert::show(ToastPosition::bottom, response.error ? response.error->localizedDescription : "");
    return;
  }
  if (response.value->isSuccess.value_or(false)) {
    objComplainList = *response.value;
    showComplainDetails();
    return;
  }
  AppToastAlert::show(ToastPosition::bottom, response.value->message.value_or(""));
}

void ComplainClosurePopupVC::showComplainDetails() {
  auto self = sharedAs<ComplainClosurePopupVC>();
  // Reads objComplainList when the block runs, not when it is queued, so it shows the newest
  // record. The strong capture keeps the popup alive until then.
  platform::RunLoop::main().async([self] {
    const auto& record = self->objComplainList;
    if (auto label = self->lblComplainDescription.lock()) {
      label->setText(record ? record->remark.value_or("") : std::string());
    }
    // A record without a picture list leaves the picture row untouched, while an empty list hides
    // it.
    if (!record || !record->imageUpload) return;
    const auto& entries = *record->imageUpload;
    auto stack = self->photoStackView.lock();
    if (entries.empty()) {
      if (stack) stack->setHidden(true);
      return;
    }
    if (stack) stack->setHidden(false);
    auto one = self->imgReceivedOne.lock();
    auto two = self->imgReceivedTwo.lock();
    if (one) one->setHidden(false);
    // Two views, so two pictures at most: of three entries the first two are taken, and with a
    // single entry the second view is hidden.
    const bool several = entries.size() >= 2;
    if (two) two->setHidden(!several);
    // A copy of the texts, so that decoding does not depend on objComplainList, which another
    // reply could replace in the meantime.
    std::vector<std::string> wanted(entries.begin(), entries.begin() + (several ? 2 : 1));
    // Gives this showing a number of its own. The first one gets 1; as soon as a newer one raises
    // the counter to 2, decoding steps that carry 1 stop at their next check.
    const unsigned shown = ++*self->detailsShown_;
    self->decodeReceivedPicture(std::make_shared<const std::vector<std::string>>(std::move(wanted)), 0, several,
                                shown);
  });
}

void ComplainClosurePopupVC::decodeReceivedPicture(std::shared_ptr<const std::vector<std::string>> entries,
                                                   std::size_t index, bool several, unsigned shown) {
  // Ends the chain: two entries lead to calls with index 0, 1 and 2, and the last one returns
  // here. It also stops when newer details have taken over the views.
  if (index >= entries->size() || index >= 2 || *detailsShown_ != shown) return;
  // Both callers are on the main loop, so the view may be read here. The queue gets just the size
  // in pixels, because UIKit views must not be touched from it.
  auto view = (index == 0 ? imgReceivedOne : imgReceivedTwo).lock();
  // Made for the view's size in pixels, covering it as a thumbnail does.
  const uikit::Size pixels = uikit::Device::pixelSize(view ? view->bounds().size : uikit::Size{});
  // One picture at a time: the next is decoded only once this one is shown,
  // so the popup holds one decode and the pictures made, and the first
  // waits for nothing but itself. Nothing happens for a popup gone or
  // showing newer details.
  ComplaintPhotoUpload::pictureQueue()->async([weak = Weak(sharedAs<ComplainClosurePopupVC>()),
                                               current = std::weak_ptr<std::atomic<unsigned>>(detailsShown_),
                                               entries, index, several, shown, pixels] {
    // Closed, or newer details shown, while this waited its turn: no decode.
    if (const auto now = current.lock(); !now || *now != shown) return;
    // So far the queue has locked the counter and not the popup. Locking the popup here could
    // leave this thread holding its last reference, and the popup and its views would then be
    // destroyed off the main thread.
    auto image = receivedImage((*entries)[index], several, pixels);
    platform::RunLoop::main().async([weak, entries, index, several, shown, image = std::move(image)] {
      auto self = weak.lock();
      // Checked again because decoding takes time, in which the popup may have closed or newer
      // details may have come.
      if (!self || *self->detailsShown_ != shown) return;
      auto view = (index == 0 ? self->imgReceivedOne : self->imgReceivedTwo).lock();
      // Tests the optional, not the image inside it: nullopt skips the view, but a null image is
      // still set.
      if (image && view) view->setImage(*image);
      // Called even if this entry gave no picture, so a bad first entry does not hold back the
      // second.
      self->decodeReceivedPicture(entries, index + 1, several, shown);
    });
  });
}

// ---- closure ----

void ComplainClosurePopupVC::confirmComplaintClosure() {
  auto alert = uikit::AlertController::make("Are you sure?", "Do you want to close this complain?",
                                            uikit::AlertControllerStyle::kAlert);
  alert->addAction(uikit::AlertAction::make("No", uikit::AlertActionStyle::kDefault));
  // The popup presents the alert, and the alert's action refers back to the popup, so the link
  // back is weak. Yes leads on to the submission; No has no handler and changes nothing.
  Weak weak = sharedAs<ComplainClosurePopupVC>();
  alert->addAction(uikit::AlertAction::make("Yes", uikit::AlertActionStyle::kDefault, [weak](uikit::AlertAction&) {
    if (auto self = weak.lock()) self->submitComplaintClosure();
  }));
  (void)present(alert, true);
}

void ComplainClosurePopupVC::submitComplaintClosure() {
  // Read at once on the main loop, as the text view cannot be read from the queue. What is sent is
  // the remark at the moment of confirming, even if the text is edited while photos are being
  // encoded.
  auto comment = txtvResolverComment.lock();
  const std::string remark = comment ? comment->text() : std::string();
  if (activityIndicator) activityIndicator->startAnimating();
  showLoader();
  // Without photos to read it goes at once; photos are read and encoded off
  // the main loop, and the request goes out from it once they are.
  if (!arrSelectedImages || arrSelectedImages->empty() || !photos::ImageManager::defaultManager()) {
    sendComplaintClosure({}, remark);
    return;
  }
  auto self = sharedAs<ComplainClosurePopupVC>();
  // The list is copied, so photos added or removed from now on do not affect this submission. The
  // strong capture keeps the popup until the request is out: closing it while photos are being
  // encoded does not drop the closure.
  ComplaintPhotoUpload::pictureQueue()->async([self, assets = arrSelectedImages, coders = photoCoders, remark] {
    std::vector<std::string> photoTexts;
    auto manager = photos::ImageManager::defaultManager();
    if (assets && manager) photoTexts = ComplaintPhotoUpload::uploadTexts(*assets, *manager, coders);
    platform::RunLoop::main().async(
        [self, photoTexts = std::move(photoTexts), remark] { self->sendComplaintClosure(photoTexts, remark); });
  });
}

void ComplainClosurePopupVC::sendComplaintClosure(const std::vector<std::string>& photoTexts,
                                                  const std::string& remark) {
  // Built only now, after any photos are encoded, so details that arrived in the meantime still
  // supply the tenant and the facility type.
  const auto body = closeComplainBody(objComplainList, complainId, remark, photoTexts);
  auto self = sharedAs<ComplainClosurePopupVC>();
  ComplainWebServicesManager::shared().requestCloseComplainSave(
      body, [self](DataResponse<MDLCloseComplainSave> response) { self->handleCloseComplainSaveReply(response); },
      // Offline or refused: no reply will come, so the spinner stops here and
      // the popup stays as it is.
      [self] {
        if (self->activityIndicator) self->activityIndicator->stopAnimating();
      });
}

// Handles the answer to the closure. All three outcomes end in finishComplaintClosure, which stops
// the spinner. The two failures show their own toast first, while success leaves the toast to that
// method, so one reply gives one toast.
void ComplainClosurePopupVC::handleCloseComplainSaveReply(const DataResponse<MDLCloseComplainSave>& response) {
  AppLoader::shared().hide();
  if (!response.value) {
    AppToastAlert::show(ToastPosition::bottom, response.error ? response.error->localizedDescription : "");
    finishComplaintClosure(false, std::nullopt);
    return;
  }
  if (response.value->isSuccess.value_or(false)) {
    finishComplaintClosure(true, response.value->message.value_or(""));
    return;
  }
  AppToastAlert::show(ToastPosition::bottom, response.value->message.value_or(""));
  finishComplaintClosure(false, std::nullopt);
}

void ComplainClosurePopupVC::finishComplaintClosure(bool success, const std::optional<std::string>& message) {
  if (activityIndicator) activityIndicator->stopAnimating();
  // After a failure the popup stays open with its remark and photos, ready for another try.
  if (!success) return;
  AppToastAlert::show(ToastPosition::bottom, message.value_or(""));
  // The callback is optional, and it runs before the dismissal starts, while the popup is still on
  // screen.
  if (closeComplainClosure) closeComplainClosure();
  (void)dismiss(true);
}

// ---- folding label ----

void ComplainClosurePopupVC::willExpandLabel(FoldingLabel&) { platform::LogDebug("willExpandLabel"); }
// The label's callbacks just log, so the popup keeps no state about whether the description is
// open or folded.
void ComplainClosurePopupVC::didExpandLabel(FoldingLabel&) { platform::LogDebug("didExpandLabel"); }
void ComplainClosurePopupVC::willCollapseLabel(FoldingLabel&) { platform::LogDebug("willCollapseLabel"); }
void ComplainClosurePopupVC::didCollapseLabel(FoldingLabel&) { platform::LogDebug("didCollapseLabel"); }

// ---- thumbnails ----

long ComplainClosurePopupVC::collectionViewNumberOfItemsInSection(uikit::CollectionView& view, long section) {
  (void)view, (void)section;
  // An unset list, as before the first pick, counts as no photos.
  return arrSelectedImages ? static_cast<long>(arrSelectedImages->size()) : 0;
}

std::shared_ptr<uikit::CollectionViewCell> ComplainClosurePopupVC::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(
      view.dequeueReusableCellWithReuseIdentifier(AttechmentImageCell::kReuseIdentifier, indexPath));
  // Without the prototype the collection view still gets a plain, empty cell rather than null.
  if (!cell) {
    platform::LogError("ComplainClosurePopupVC: no AttechmentImageCell prototype");
    return std::make_shared<uikit::CollectionViewCell>();
  }
  const long item = indexPath.item();
  // Reloads are queued, so the list can be shorter by now than when the collection view last
  // counted it. A cell beyond the end then gets no photo.
  if (arrSelectedImages && item >= 0 && static_cast<std::size_t>(item) < arrSelectedImages->size()) {
    cell->showAsset((*arrSelectedImages)[static_cast<std::size_t>(item)]);
  }
  Weak weak = sharedAs<ComplainClosurePopupVC>();
  // Set each time a cell is handed out, because a reused cell still carries the closure of its
  // former position. The captured item is right until the list changes, which is why a removal is
  // followed by a reload.
  cell->closeButtonTapped = [weak, item] {
    if (!weak.lock()) return;
    // The alert is put up on a later turn of the main loop, once the handling of the tap has
    // returned. The popup is looked up again then, as it may have closed in between.
    platform::RunLoop::main().async([weak, item] {
      if (auto self = weak.lock()) self->confirmAttachmentRemoval(item);
    });
  };
  return cell;
}

uikit::Size ComplainClosurePopupVC::collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView& view,
                                                                               const uikit::IndexPath& indexPath) {
  (void)view, (void)indexPath;
  // The same constant sets the layout's itemSize and the collection view's height in the scene,
  // which is what makes the thumbnails fit in one row. Change the constant, not one of its uses.
  return {kThumbnailSide, kThumbnailSide};
}

double ComplainClosurePopupVC::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView& view,
                                                                                       long section) {
  (void)view, (void)section;
  return kThumbnailSpacing;
}

// ---- storyboard ----

void ComplainClosurePopupVC::registerScene() {
  // The cell's nib and the attach icon are looked up by name when the scene's factory runs, so
  // both have to be registered before the popup is first made.
  AttechmentImageCell::registerNib();
  uikit::Image::registerNamed(kAttachImage, uikit::Image::filled({30, 30}, AppColor::darkGray()));
  uikit::Storyboard::registerScene(kStoryboard, "ComplainClosurePopupVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<ComplainClosurePopupVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    // Leaves 20 points on each side of the container and 15 inside it: a screen 390 points wide
    // gives a width of 350 and an inner width of 320.
    const double width = screen.size.width - 40;
    const double inner = width - 30;
    auto view = uikit::View::make(screen);
    auto container = uikit::View::make(uikit::Rect(20, 80, width, 520));
    container->setAccessibilityIdentifier("containerView");
    container->setBackgroundColor(AppColor::white());
    auto title = uikit::View::make<uikit::Label>(uikit::Rect(15, 15, inner - 30, 22));
    title->setText(std::string("Close Complain"));
    auto close = uikit::Button::withType(uikit::ButtonType::kCustom);
    close->setFrame(uikit::Rect(width - 40, 10, 30, 30));
    close->setTitle(std::string("X"));
    close->setAccessibilityIdentifier("btnClosePopup");
    auto descriptionBox = uikit::View::make(uikit::Rect(15, 45, inner, 90));
    descriptionBox->setBackgroundColor(AppColor::paleBlue());
    auto descriptionTitle = uikit::View::make<uikit::Label>(uikit::Rect(10, 5, inner - 20, 18));
    descriptionTitle->setText(std::string("Complain Description"));
    auto description = uikit::View::make<FoldingLabel>(uikit::Rect(10, 25, inner - 20, 60));
    description->setAccessibilityIdentifier("lblComplainDescription");
    descriptionBox->addSubview(descriptionTitle);
    descriptionBox->addSubview(description);
    auto stack = uikit::View::make<uikit::StackView>();
    stack->setFrame(uikit::Rect(15, 145, inner, 60));
    stack->setAccessibilityIdentifier("photoStackView");
    stack->spacing = 10;
    auto receivedOne = uikit::View::make<uikit::ImageView>(uikit::Rect(0, 0, 60, 60));
    receivedOne->setAccessibilityIdentifier("imgReceivedOne");
    auto receivedTwo = uikit::View::make<uikit::ImageView>(uikit::Rect(70, 0, 60, 60));
    receivedTwo->setAccessibilityIdentifier("imgReceivedTwo");
    stack->addArrangedSubview(receivedOne);
    stack->addArrangedSubview(receivedTwo);
    auto commentTitle = uikit::View::make<uikit::Label>(uikit::Rect(15, 215, inner, 18));
    commentTitle->setText(std::string("Resolver Comment"));
    auto comment = uikit::View::make<uikit::TextView>();
    comment->setFrame(uikit::Rect(15, 238, inner, 80));
    comment->setAccessibilityIdentifier("txtvResolverComment");
    auto attachmentTitle = uikit::View::make<uikit::Label>(uikit::Rect(15, 328, inner, 18));
    attachmentTitle->setText(std::string("Attach Photos"));
    auto dashed = uikit::View::make(uikit::Rect(15, 350, inner, 70));
    dashed->setAccessibilityIdentifier("attechmentDeshedView");
    auto attachIcon = uikit::View::make<uikit::ImageView>(uikit::Rect(10, 20, 30, 30));
    attachIcon->setImage(uikit::Image::named(kAttachImage));
    auto dashedText = uikit::View::make<uikit::Label>(uikit::Rect(50, 25, inner - 160, 20));
    dashedText->setText(std::string("Tap to attach photos of the work"));
    // Two empty photo slots at the box's end, each an image in a frame.
    auto slot = [&](double x) {
      auto frame = uikit::View::make(uikit::Rect(x, 10, 50, 50));
      frame->layer().cornerRadius = 4.0;
      frame->layer().borderWidth = 1.0;
      frame->layer().borderColor = AppColor::gray180();
      auto image = uikit::View::make<uikit::ImageView>(uikit::Rect(10, 10, 30, 30));
      frame->addSubview(image);
      dashed->addSubview(frame);
      return std::make_pair(frame, image);
    };
    // Named variables, not a structured binding: the scene's lambdas below
    // capture them.
    std::shared_ptr<uikit::View> slotOne, slotTwo;
    std::shared_ptr<uikit::ImageView> slotOneImage, slotTwoImage;
    // The slots are 50 wide with 5 points between them and 5 after them. For an inner width of 320
    // they cover x 210 to 260 and 265 to 315, and the hint text, starting at 50 and 160 wide, ends
    // just where the first begins.
    std::tie(slotOne, slotOneImage) = slot(inner - 110);
    std::tie(slotTwo, slotTwoImage) = slot(inner - 55);
    dashed->addSubview(attachIcon);
    dashed->addSubview(dashedText);
    auto thumbnails = uikit::View::make(uikit::Rect(15, 350, inner, 70));
    thumbnails->setAccessibilityIdentifier("attechmentImageContainerView");
    uikit::CollectionViewFlowLayout layout;
    layout.scrollDirection = uikit::ScrollDirection::kHorizontal;
    layout.itemSize = {kThumbnailSide, kThumbnailSide};
    layout.minimumLineSpacing = kThumbnailSpacing;
    layout.minimumInteritemSpacing = kThumbnailSpacing;
    auto collection = std::make_shared<uikit::CollectionView>(uikit::Rect(0, 10, inner, kThumbnailSide), layout);
    collection->setAccessibilityIdentifier("collAttechmentImages");
    // The identifier has to match the one used for dequeuing in
    // collectionViewCellForItemAtIndexPath, or no AttechmentImageCell is found there.
    collection->registerNib(uikit::Nib::named(AttechmentImageCell::kNibName), AttechmentImageCell::kReuseIdentifier);
    thumbnails->addSubview(collection);
    auto closeComplain = uikit::Button::withType(uikit::ButtonType::kCustom);
    closeComplain->setFrame(uikit::Rect(15, 440, inner, 44));
    closeComplain->setTitle(std::string("Close Complain"));
    closeComplain->setAccessibilityIdentifier("btnCloseComplain");
    closeComplain->setBackgroundColor(AppColor::darkBlue());
    // The order is also the stacking order: thumbnails comes after dashed and so lies on top of it
    // in the frame they share.
    for (const auto& v : std::vector<std::shared_ptr<uikit::View>>{
             title, close, descriptionBox, stack, commentTitle, comment, attachmentTitle, dashed, thumbnails,
             closeComplain}) {
      container->addSubview(v);
    }
    view->addSubview(container);

    // The controller owns the view tree, and the tree holds these actions. A strong capture would
    // close that circle and keep the popup alive after it is dismissed.
    Weak weak = controller;
    TapActions::addAction(close, [weak](uikit::Button&) {
      if (auto self = weak.lock()) self->actionClosePopup();
    });
    TapActions::addAction(closeComplain, [weak](uikit::Button&) {
      if (auto self = weak.lock()) self->actionClosureOfComplain();
    });
    TapActions::addTapGesture(dashed, [weak] {
      if (auto self = weak.lock()) self->actionAttechment();
    });

    // Captures nothing, so the outlet closures can each take a copy and use it after this function
    // has returned.
    const auto radius = [](uikit::View& v) { v.layer().cornerRadius = 4.0; };
    contents.controller = controller;
    contents.view = view;
    // Each closure connects one view under its name and, for some, applies the styling that goes
    // with it. The closures hold the controller weakly but the views strongly, so a view exists
    // when its outlet is connected; an outlet name must match what the scene's user expects.
    contents.outlets = {
        {"containerView",
         [weak, container, radius] {
           if (auto c = weak.lock()) c->containerView = container;
           radius(*container);
         }},
        {"lblContainerTitle",
         [weak, title] {
           if (auto c = weak.lock()) c->lblContainerTitle = title;
           title->setFont(uikit::Font::namedOrSystem("Gotham-Medium", 14));
         }},
        {"complainDescriptionContainerView",
         [weak, descriptionBox, radius] {
           if (auto c = weak.lock()) c->complainDescriptionContainerView = descriptionBox;
           radius(*descriptionBox);
         }},
        {"lblComplainDescriptionTitle",
         [weak, descriptionTitle] {
           if (auto c = weak.lock()) c->lblComplainDescriptionTitle = descriptionTitle;
           descriptionTitle->setFont(uikit::Font::namedOrSystem("Gotham-Book", 12));
         }},
        {"lblComplainDescription",
         [weak, description] {
           if (auto c = weak.lock()) c->lblComplainDescription = description;
           description->setFont(uikit::Font::namedOrSystem("Gotham-Book", 11));
           // The folding is set up while the label is still empty; the text follows in
           // showComplainDetails once the reply is in. Collapsed, the label is limited to two
           // lines with a "Read More" link, and opened it offers "Read Less".
           description->shouldCollapse = true;
           description->textReplacementType = FoldingLabel::TextReplacementType::word;
           description->setNumberOfLines(2);
           description->setCollapsed(true);
           uikit::TextAttributes link;
           link.foregroundColor = uikit::Color::systemBlue();
           description->setCollapsedAttributedLink(uikit::AttributedString("Read More", link));
           description->setExpandedLink("Read Less", link, std::nullopt);
         }},
        {"photoStackView", [weak, stack] { if (auto c = weak.lock()) c->photoStackView = stack; }},
        {"imgReceivedOne", [weak, receivedOne] { if (auto c = weak.lock()) c->imgReceivedOne = receivedOne; }},
        {"imgReceivedTwo", [weak, receivedTwo] { if (auto c = weak.lock()) c->imgReceivedTwo = receivedTwo; }},
        {"lblResolverComment", [weak, commentTitle] { if (auto c = weak.lock()) c->lblResolverComment = commentTitle; }},
        {"txtvResolverComment",
         [weak, comment, radius] {
           if (auto c = weak.lock()) c->txtvResolverComment = comment;
           radius(*comment);
         }},
        {"attechmentDeshedView", [weak, dashed] { if (auto c = weak.lock()) c->attechmentDeshedView = dashed; }},
        {"attechmentImageContainerView",
         [weak, thumbnails] {
           if (auto c = weak.lock()) c->attechmentImageContainerView = thumbnails;
           // Starts hidden because nothing is picked yet; otherwise it would cover the dashed box
           // and take the taps that open the picker.
           thumbnails->setHidden(true);
         }},
        {"collAttechmentImages", [weak, collection] { if (auto c = weak.lock()) c->collAttechmentImages = collection; }},
        {"lblAttechmentTitle",
         [weak, attachmentTitle] { if (auto c = weak.lock()) c->lblAttechmentTitle = attachmentTitle; }},
        {"btnCloseComplain",
         [weak, closeComplain, radius] {
           if (auto c = weak.lock()) c->btnCloseComplain = closeComplain;
           radius(*closeComplain);
         }},
        {"imgAttechment", [weak, attachIcon] { if (auto c = weak.lock()) c->imgAttechment = attachIcon; }},
        {"lblAttechmentText", [weak, dashedText] { if (auto c = weak.lock()) c->lblAttechmentText = dashedText; }},
        {"imgOne", [weak, slotOneImage] { if (auto c = weak.lock()) c->imgOne = slotOneImage; }},
        {"imgOneView", [weak, slotOne] { if (auto c = weak.lock()) c->imgOneView = slotOne; }},
        {"imgTwo", [weak, slotTwoImage] { if (auto c = weak.lock()) c->imgTwo = slotTwoImage; }},
        {"imgTwoView", [weak, slotTwo] { if (auto c = weak.lock()) c->imgTwoView = slotTwo; }},
    };
    return contents;
  });
}
