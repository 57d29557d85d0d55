/*
 * Runs the complaint form from its pickers to the saved record. Picks go into members as well as
 * into their fields; a place also requests its categories, and the date decides the earliest time
 * on offer. Photos live in arrSelectedImages, which the thumbnail grid reads as its data source.
 * Saving checks the fields, turns photos into texts on the picture queue and sends the request
 * from the main loop. Once the success alert is answered, the opener is told and the app returns
 * to the root screen. Replies and picks reach the screen through weak references, so late ones do
 * nothing.
 */
#include "Facility/Screens/Complaints/AddNewComplaintVC.h"

#include <utility>

#include "Facility/Screens/Complaints/AttechmentImageCell.h"
#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Support/DisplayDateformat.h"
#include "Facility/Support/FormattedString.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/TextFieldDecor.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

// Equal to the sizes of the swatches that registerScene registers, 10 for the arrow and 15 for the
// calendar, so change them together.
constexpr double kArrowSide = 10;
constexpr double kCalendarSide = 15;
constexpr double kIconSpacing = 8;
// Goes with a passed check; submitComplaint shows a message only when the check fails, so this
// text does not reach an alert.
constexpr const char* kValid = "okay";

// In screen order: the field, then the message when it is empty.
constexpr const char* kComplainForEmpty = "Complain For field can not be empty.";
constexpr const char* kTypeOfComplainEmpty = "Type of Complain field can not be empty.";
constexpr const char* kSuitableTimeEmpty = "Suitable Time for Visit field can not be empty.";
constexpr const char* kDescriptionEmpty = "Complain Description field can not be empty.";

// Always-original rendering keeps the image's own colours where a template image would take the
// tint of its view. A name that is not registered gives null.
uikit::ImagePtr untinted(const char* name) {
  auto image = uikit::Image::named(name);
  return image ? image->withRenderingMode(uikit::ImageRenderingMode::kAlwaysOriginal) : nullptr;
}

// The alert every message of the form uses: titled "Alert", one "Okay".
void showFormAlert(const std::string& message, AlertPresenter::Handler handler = nullptr) {
  // With no view controller on top of the scene window there is nowhere to present: the message is
  // dropped and the handler does not run.
  auto top = LocalStorage::topViewControllerOfSceneWindow();
  if (!top) return;
  AlertPresenter::showAlert(*top, AppAlert(AppAlert::Alert).rawValue(), message, uikit::AlertControllerStyle::kAlert,
                            {}, std::move(handler));
}

}  // namespace

// Starting at the present moment makes the visit day count as today until a date is picked, so
// configureTimePicker offers no time already past.
AddNewComplaintVC::AddNewComplaintVC() : selectedSuitableDateDate(platform::Clock::nowSeconds()) {}

// ---- outlets ----

void AddNewComplaintVC::setTxtComplainFor(const std::shared_ptr<uikit::TextField>& field) {
  txtComplainFor_ = field;
  if (!field) return;
  TextFieldDecor::setRightImageView(*field, uikit::Image::named(kDownArrowImage), kArrowSide, kArrowSide,
                                    kIconSpacing);
  // One row per place, in the order of arrComplain, because complainForChosen uses the row number
  // as an index into that list.
  std::vector<TextFieldInput::Row> rows;
  for (const auto& place : arrComplain) rows.emplace_back(place.name);
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  TextFieldInput::of(field)->setListPickerInput(std::move(rows), complainFor,
                                                [weak](const std::string& text, long row, long) {
                                                  if (auto self = weak.lock()) self->complainForChosen(text, row);
                                                });
}

void AddNewComplaintVC::setTxtTypeOfComplain(const std::shared_ptr<uikit::TextField>& field) {
  txtTypeOfComplain_ = field;
  if (!field) return;
  TextFieldDecor::setRightImageView(*field, untinted(kDownArrowImage), kArrowSide, kArrowSide, kIconSpacing);
  configureCategoryPicker();
}

// Rebuilds the type picker from arrComplainCategory. It must run again whenever that list changes,
// as it does after a change of place and after a category reply, or the picker would offer rows of
// the former list.
void AddNewComplaintVC::configureCategoryPicker() {
  auto field = txtTypeOfComplain();
  if (!field) return;
  std::vector<TextFieldInput::Row> rows;
  // A category without a name still gets a row, an empty one. Leaving it out would shift the rows
  // after it, and complainCategoryChosen would then pick the wrong entry.
  for (const auto& category : arrComplainCategory) rows.emplace_back(category.categoryName.value_or(""));
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  TextFieldInput::of(field)->setListPickerInput(std::move(rows), complainType,
                                                [weak](const std::string& text, long row, long) {
                                                  if (auto self = weak.lock()) self->complainCategoryChosen(text, row);
                                                });
}

void AddNewComplaintVC::setTxtSuitableDate(const std::shared_ptr<uikit::TextField>& field) {
  txtSuitableDate_ = field;
  if (!field) return;
  TextFieldDecor::setRightImageView(*field, untinted(kCalendarImage), kCalendarSide, kCalendarSide, kIconSpacing);
  auto input = TextFieldInput::of(field);
  auto picker = input->datePicker();
  const double now = platform::Clock::nowSeconds();
  // The range runs from now to kDaysAhead calendar days later. If the calendar can't work out that
  // day, the latest date falls back to now, which leaves only today.
  const auto latest = platform::Calendar::current().dateByAdding(platform::Calendar::Unit::kDay, kDaysAhead,
                                                                 platform::Date{now});
  picker->minimumDate = now;
  picker->maximumDate = latest ? latest->secondsSince1970 : now;
  picker->datePickerMode = uikit::DatePickerMode::kDate;
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  input->setDatePickerInput(DisplayDateformat::date, std::nullopt, false, [weak](double date) {
    if (auto self = weak.lock()) self->suitableDateChosen(date);
  });
}

void AddNewComplaintVC::setTxtSuitableTime(const std::shared_ptr<uikit::TextField>& field) {
  txtSuitableTime_ = field;
  // Needs the field stored first, since configureTimePicker fetches it through the outlet and
  // returns when there is none.
  configureTimePicker();
}

void AddNewComplaintVC::setAttechmentImageCollectionView(const std::shared_ptr<uikit::View>& view) {
  attechmentImageCollectionView_ = view;
  // The thumbnails occupy the same place as the dashed box, so they stay hidden until photos are
  // picked.
  if (view) view->setHidden(true);
}

void AddNewComplaintVC::setAttechmentImageContainerView(const std::shared_ptr<uikit::View>& view) {
  attechmentImageContainerView_ = view;
  if (view) view->setHidden(true);
}

// ---- life cycle ----

void AddNewComplaintVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto self = sharedAs<AddNewComplaintVC>();
  // The screen serves the grid as data source and delegate; with no photos chosen it reports zero
  // items.
  if (auto collection = collAttechmentImages.lock()) {
    collection->setDataSource(self);
    collection->setDelegate(self);
  }
  if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(false);
  for (const auto& weakView : {attechmentImageContainerView_, attechmentImageOneView, attechmentImageTwoView}) {
    if (auto view = weakView.lock()) view->setHidden(true);
  }
  // Makes the first picker. Without one, actionAttechment returns and a tap on the dashed box
  // opens nothing.
  resetImagePicker();
}

void AddNewComplaintVC::viewDidLayoutSubviews() {
  uikit::ViewController::viewDidLayoutSubviews();
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  // Styling waits for the next turn of the main loop, after the current layout pass, because the
  // corner radii below are computed from the views' bounds.
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto description = self->txtvComplainDescription.lock()) {
      description->layer().cornerRadius = 4.0;
      description->setClipsToBounds(true);
      description->layer().borderWidth = 0.8;
      description->layer().borderColor = AppColor::darkGray();
    }
    // Layout runs again and again: one dashed border is enough.
    if (auto dashed = self->attechmentDeshedView.lock(); dashed && !self->dashedBorder_) {
      self->dashedBorder_ = ViewStyle::addDashedBorder(*dashed, 1.0);
    }
    if (auto container = self->containerView.lock()) {
      ViewStyle::setShadow(*container, uikit::Color::black(), 1.0, 2.0, 0.4F, 3.0);
    }
    for (const auto& weakView : {self->firstCloseButtonView, self->secondCloseButtonView}) {
      if (auto view = weakView.lock()) {
        // Half the height turns a square view into a circle: the 16 by 16 close views of the scene
        // get a radius of 8.
        view->layer().cornerRadius = view->bounds().height() / 2;
        view->setClipsToBounds(true);
      }
    }
  });
}

// ---- place, category, date and time ----

void AddNewComplaintVC::complainForChosen(const std::string& text, long row) {
  // The sign is tested before the cast, because a negative row turned into size_t would become a
  // huge number.
  if (row < 0 || static_cast<std::size_t>(row) >= arrComplain.size()) return;
  const ComplainFor chosen = arrComplain[static_cast<std::size_t>(row)];
  // Places are compared by id, not by name. Picking the same place again skips this block and
  // keeps the chosen type for now, but still sends a new category request below.
  if (chosen.id != selectedComplainFor.id) {
    // The type belongs to the place: another place clears it at once.
    if (auto type = txtTypeOfComplain()) type->setText(std::string());
    complainType.clear();
    selectedComplainCategory.reset();
    arrComplainCategory.clear();
    // The list is empty at this point, so the picker offers nothing from the former place while
    // the new categories are on their way.
    configureCategoryPicker();
  }
  complainFor = text;
  selectedComplainFor = chosen;
  if (auto field = txtComplainFor()) field->setText(text);
  // Each request takes the next number and its reply brings that number back. If two quick picks
  // draw 4 and 5, the reply to 4 is dropped even when it arrives last, because
  // lastCategoryRequest_ is then 5.
  const std::uint64_t sequence = ++lastCategoryRequest_;
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  ComplainWebServicesManager::shared().requestComplainCategory(
      std::to_string(selectedComplainFor.id), [weak, sequence](DataResponse<MDLComplainCategory> response) {
        if (auto self = weak.lock()) self->handleCategoryReply(sequence, response);
      });
}

void AddNewComplaintVC::handleCategoryReply(std::uint64_t sequence, const DataResponse<MDLComplainCategory>& response) {
  // Only the latest request's reply belongs to the place shown.
  if (sequence != lastCategoryRequest_) return;
  // A failed request, a reply without a success flag or with a false one, and a reply without a
  // list all end here without a message. The list stays as it was, which after a change of place
  // means empty.
  if (!response.value) return;
  const MDLComplainCategory& reply = *response.value;
  if (!reply.isSuccess || !*reply.isSuccess || !reply.arrComplainCategory) return;
  // Stored before configureCategoryPicker runs, since the picker's rows are read from this member.
  arrComplainCategory = *reply.arrComplainCategory;
  if (auto type = txtTypeOfComplain()) type->setText(std::string());
  configureCategoryPicker();
}

void AddNewComplaintVC::complainCategoryChosen(const std::string& text, long row) {
  // Checked against the current list, which may have been replaced or emptied since the picker was
  // filled.
  if (row < 0 || static_cast<std::size_t>(row) >= arrComplainCategory.size()) return;
  complainType = text;
  // The whole category is kept, not its row number, so the choice does not depend on later changes
  // to the list; complainSaveBody takes its id from it.
  selectedComplainCategory = arrComplainCategory[static_cast<std::size_t>(row)];
  if (auto field = txtTypeOfComplain()) field->setText(text);
}

void AddNewComplaintVC::suitableDateChosen(double date) {
  // Must come before configureTimePicker, which compares this moment with the clock to choose the
  // earliest time.
  selectedSuitableDateDate = date;
  configureTimePicker();
  // The same text goes to the field and, as VisitDate, into the request.
  selectedSuitableDate = formattedString(platform::Date{date}, DisplayDateformat::date);
  if (auto field = txtSuitableDate()) field->setText(selectedSuitableDate);
}

// Called when the time field is connected and after every date pick. A date 86400 seconds ahead
// lies past the clock and clears the minimum; a date equal to the clock or behind it sets the
// minimum to now. Connecting a field that is gone does nothing.
void AddNewComplaintVC::configureTimePicker() {
  auto field = txtSuitableTime();
  if (!field) return;
  auto input = TextFieldInput::of(field);
  auto picker = input->datePicker();
  const double now = platform::Clock::nowSeconds();
  // A later day may start at any time; today not before now.
  if (selectedSuitableDateDate > now) {
    picker->minimumDate.reset();
  } else {
    picker->minimumDate = now;
  }
  TextFieldDecor::setRightImageView(*field, untinted(kCalendarImage), kCalendarSide, kCalendarSide, kIconSpacing);
  picker->datePickerMode = uikit::DatePickerMode::kTime;
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  input->setDatePickerInput(DisplayDateformat::time, std::nullopt, false, [weak](double time) {
    auto self = weak.lock();
    if (!self) return;
    // Formatted once, so the time on show and the VisitTime that is sent can't differ.
    self->selectedSuitableTime = formattedString(platform::Date{time}, DisplayDateformat::time);
    if (auto f = self->txtSuitableTime()) f->setText(self->selectedSuitableTime);
  });
}

// ---- photos ----

void AddNewComplaintVC::resetImagePicker() {
  auto picker = std::make_shared<photopicker::ImagePickerController>(std::vector<photos::AssetPtr>{});
  picker->doneButtonTitle = "Done";
  auto& settings = *picker->settings;
  settings.selection().setMax(kMaximumPhotos);
  settings.theme().setSelectionStyle(photopicker::Settings::Theme::SelectionStyle::kNumbered);
  settings.fetch().assets().setSupportedMediaTypes({photopicker::Settings::Fetch::Assets::MediaTypes::kImage});
  settings.selection().setUnselectOnReachingMax(false);
  imagePicker = std::move(picker);
}

// The dashed box and the thumbnails share one frame. This method and showFilledAttachments set
// both views each time, so that exactly one of them shows.
void AddNewComplaintVC::showEmptyAttachments() {
  if (auto collection = attechmentImageCollectionView()) collection->setHidden(true);
  if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(false);
}

void AddNewComplaintVC::showFilledAttachments() {
  if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(true);
  if (auto collection = attechmentImageCollectionView()) collection->setHidden(false);
}

void AddNewComplaintVC::actionAttechment() {
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    // Checked when the deferred call runs, because the screen may have gone since the tap.
    if (!self || !self->imagePicker) return;
    photopicker::ImagePickerController::presentImagePicker(
        self, self->imagePicker, true,
        [](const photos::AssetPtr& asset) {
          platform::LogDebug("AddNewComplaintVC: selected " + (asset ? asset->localIdentifier() : std::string()));
        },
        [](const photos::AssetPtr& asset) {
          platform::LogDebug("AddNewComplaintVC: deselected " + (asset ? asset->localIdentifier() : std::string()));
        },
        [weak](const std::vector<photos::AssetPtr>& assets) {
          auto screen = weak.lock();
          if (!screen) return;
          // This callback stores nothing. With no assets passed in, or with a stored list that is
          // empty, the picker is made anew and the dashed box returns; otherwise the earlier
          // photos and the present picker stay.
          if (assets.empty() || (screen->arrSelectedImages && screen->arrSelectedImages->empty())) {
            screen->resetImagePicker();
            screen->showEmptyAttachments();
          }
        },
        [weak](const std::vector<photos::AssetPtr>& assets) {
          auto screen = weak.lock();
          if (!screen) return;
          // The new list replaces the old one instead of adding to it, and it is stored before the
          // reload because the grid takes its count and its cells from this member.
          screen->arrSelectedImages = assets;
          screen->reloadAttachmentList();
          if (assets.empty()) {
            screen->resetImagePicker();
            screen->showEmptyAttachments();
          } else {
            screen->showFilledAttachments();
          }
        },
        nullptr);
  });
}

// The reload runs on a later turn of the main loop and so shows the photo list as it is then. Only
// the grid is captured, weakly, and a grid that is gone is skipped.
void AddNewComplaintVC::reloadAttachmentList() {
  std::weak_ptr<uikit::CollectionView> weak = collAttechmentImages;
  platform::RunLoop::main().async([weak] {
    if (auto collection = weak.lock()) collection->reloadData();
  });
}

void AddNewComplaintVC::confirmAttachmentRemoval(std::size_t index) {
  auto alert = uikit::AlertController::make(AppAlert(AppAlert::Alert).rawValue(), std::string(kRemovalQuestion),
                                            uikit::AlertControllerStyle::kAlert);
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  // The position is fixed when the question is asked. The list may be different by the time of the
  // answer, which is why removeAttachment tests the index again.
  alert->addAction(uikit::AlertAction::make("Yes", uikit::AlertActionStyle::kDestructive, [weak, index](uikit::AlertAction&) {
    if (auto self = weak.lock()) self->removeAttachment(index);
  }));
  alert->addAction(uikit::AlertAction::make("No", uikit::AlertActionStyle::kDefault));
  present(alert, true);
}

// An index past the end, such as 1 when a single photo is left, removes nothing but still reloads.
// Removing the last photo also renews the picker and brings back the dashed box.
void AddNewComplaintVC::removeAttachment(std::size_t index) {
  if (arrSelectedImages && index < arrSelectedImages->size()) {
    arrSelectedImages->erase(arrSelectedImages->begin() + static_cast<std::ptrdiff_t>(index));
    if (arrSelectedImages->empty()) {
      resetImagePicker();
      showEmptyAttachments();
    }
  }
  reloadAttachmentList();
}

void AddNewComplaintVC::actionFirstCloseButton() {}

void AddNewComplaintVC::actionSecondCloseButton() {
  if (auto container = attechmentImageContainerView()) container->setHidden(false);
  if (auto one = attechmentImageOneView.lock()) one->setHidden(false);
  if (auto dashed = attechmentDeshedView.lock()) dashed->setHidden(true);
  if (auto two = attechmentImageTwoView.lock()) two->setHidden(true);
}

long AddNewComplaintVC::collectionViewNumberOfItemsInSection(uikit::CollectionView&, long) {
  // An unset list means no photos were ever confirmed, and it counts as zero items just like an
  // empty one.
  return arrSelectedImages ? static_cast<long>(arrSelectedImages->size()) : 0;
}

std::shared_ptr<uikit::CollectionViewCell> AddNewComplaintVC::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  // The cast gives null when the identifier yields another kind of cell. The error is logged and a
  // blank cell returned, so the grid still receives one.
  auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(
      view.dequeueReusableCellWithReuseIdentifier(AttechmentImageCell::kReuseIdentifier, indexPath));
  if (!cell) {
    platform::LogError("AddNewComplaintVC: no AttechmentImageCell registered");
    return std::make_shared<uikit::CollectionViewCell>();
  }
  const long item = indexPath.item();
  // The grid may ask for an item the list no longer has; it then gets the cell without an asset or
  // a new close action.
  if (!arrSelectedImages || item < 0 || static_cast<std::size_t>(item) >= arrSelectedImages->size()) return cell;
  const auto index = static_cast<std::size_t>(item);
  cell->showAsset((*arrSelectedImages)[index]);
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  // Each fill ties the close button to the cell's present position. After photo 0 of two is
  // removed, the reload fills the remaining photo's cell as item 0 and so gives it the right
  // index.
  cell->closeButtonTapped = [weak, index] {
    platform::RunLoop::main().async([weak, index] {
      if (auto self = weak.lock()) self->confirmAttachmentRemoval(index);
    });
  };
  return cell;
}

uikit::Size AddNewComplaintVC::collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView&,
                                                                          const uikit::IndexPath&) {
  // The same constants set up the flow layout in registerScene, so the delegate and the layout
  // agree on the size of a tile.
  return {kThumbnailSide, kThumbnailSide};
}

double AddNewComplaintVC::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView&, long) {
  return kThumbnailSpacing;
}

// ---- validation and save ----

AddNewComplaintVC::ValidationResult AddNewComplaintVC::validateComplaint() const {
  // Any character counts, spaces included; the date takes no part.
  auto filled = [](const std::shared_ptr<uikit::TextField>& field) {
    // A field that is not connected counts as empty, so the check fails instead of passing over
    // it.
    return field && !field->text().value_or("").empty();
  };
  // The checks stop at the first gap: with both the type and the time empty, only the message
  // about the type is returned.
  if (!filled(txtComplainFor())) return {false, kComplainForEmpty};
  if (!filled(txtTypeOfComplain())) return {false, kTypeOfComplainEmpty};
  if (!filled(txtSuitableTime())) return {false, kSuitableTimeEmpty};
  auto description = txtvComplainDescription.lock();
  if (!description || description->text().empty()) return {false, kDescriptionEmpty};
  return {true, kValid};
}

// Works from its arguments alone and reads nothing from the screen's members. A missing category,
// or one without an id, is sent as 0.
platform::Value::Dictionary AddNewComplaintVC::complainSaveBody(const ComplainFor& place,
                                                                const std::optional<ComplainCategory>& category,
                                                                const std::string& visitDate,
                                                                const std::string& visitTime,
                                                                const std::string& remark,
                                                                const std::vector<std::string>& photoTexts) {
  platform::Value::Dictionary body{
      {"FacilityTypeID", place.id},
      {"ComplainMappingID", category ? category->categoryID.value_or(0) : 0},
      {"VisitDate", visitDate},
      {"VisitTime", visitTime},
      {"Remark", remark},
  };
  // The photo key is present only when there are texts; a complaint without photos leaves it out
  // instead of sending an empty list.
  if (!photoTexts.empty()) body["StrImgupload"] = ComplaintPhotoUpload::jsonText(photoTexts);
  return body;
}

void AddNewComplaintVC::actionSave() { submitComplaint(); }

// Validates, then takes one of two ways to sendComplaint: directly when there are no photos, or by
// way of the picture queue when there are. The loader shown here is hidden again by
// handleSaveReply.
void AddNewComplaintVC::submitComplaint() {
  const ValidationResult check = validateComplaint();
  if (!check.valid) {
    showFormAlert(check.message);
    return;
  }
  auto description = txtvComplainDescription.lock();
  // The description is copied now and travels with the photo work, so later typing does not alter
  // it. The place, category, date and time are read later, when sendComplaint builds the body.
  const std::string remark = description ? description->text() : std::string();
  AppLoader::shared().show();
  // Without photos to read it goes at once.
  if (!arrSelectedImages || arrSelectedImages->empty()) {
    // Drops texts left by an earlier save, which would otherwise be sent for photos the user has
    // since removed.
    if (arrSelectedImages) selectedPhotoTexts.clear();
    sendComplaint(remark);
    return;
  }
  // Every save reads the photos afresh, each a decode at full size, and
  // makes their texts off the main loop; only the texts come back to it,
  // and the request goes out from there.
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  // The asset list and the coders are captured by value, so the work on the queue does not touch
  // the screen's members while the main loop may change them.
  ComplaintPhotoUpload::pictureQueue()->async([weak, assets = arrSelectedImages, coders = photoCoders, remark] {
    std::optional<std::vector<std::string>> texts;
    if (assets) texts = ComplaintPhotoUpload::uploadTexts(*assets, *photos::ImageManager::defaultManager(), coders);
    // The lambda is mutable so that the finished texts can be moved into the member instead of
    // copied; being base64 or similar in bulk is not assumed, only that they may be long.
    platform::RunLoop::main().async([weak, texts = std::move(texts), remark]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (texts) self->selectedPhotoTexts = std::move(*texts);
      self->sendComplaint(remark);
    });
  });
}

// Both paths of submitComplaint arrive here on the main loop, with selectedPhotoTexts already
// settled, since the body takes the photos from that member.
void AddNewComplaintVC::sendComplaint(const std::string& remark) {
  const auto body = complainSaveBody(selectedComplainFor, selectedComplainCategory, selectedSuitableDate,
                                     selectedSuitableTime, remark, selectedPhotoTexts);
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  ComplainWebServicesManager::shared().requestComplainSave(body, [weak](DataResponse<MDLInviteVisitor> response) {
    if (auto self = weak.lock()) self->handleSaveReply(response);
  });
}

void AddNewComplaintVC::handleSaveReply(const DataResponse<MDLInviteVisitor>& response) {
  // Comes before every early return, so the loader goes away whatever the reply holds.
  AppLoader::shared().hide();
  if (!response.value) {
    AppToastAlert::show(ToastPosition::bottom, response.error ? response.error->localizedDescription : "");
    return;
  }
  const MDLInviteVisitor& reply = *response.value;
  // A reply without a success flag ends here with no message and the form stays open. A false flag
  // shows the reply's message as a toast, and only a true one leads on to the alert.
  if (!reply.isSuccess) return;
  if (!*reply.isSuccess) {
    AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(""));
    return;
  }
  std::weak_ptr<AddNewComplaintVC> weak = sharedAs<AddNewComplaintVC>();
  // Leaving the form waits for the alert's handler, so the user can read the message before the
  // screen goes.
  showFormAlert(reply.message.value_or(""), [weak](const AAction&) {
    if (auto self = weak.lock()) self->finishSave();
  });
}

void AddNewComplaintVC::finishSave() {
  // The pop may release the last other reference to this screen, so a local one keeps it alive to
  // the end of the method.
  auto keep = sharedAs<AddNewComplaintVC>();
  // The opener is told before the pop, so its count is updated before the root screen comes back.
  if (actionUpdateCount) actionUpdateCount();
  if (auto navigation = navigationController()) navigation->popToRootViewController(true);
}

// ---- scene ----

void AddNewComplaintVC::registerScene() {
  // The images and the cell's nib are registered ahead of the scene, because the outlet setters
  // look the images up by name and the scene's grid asks for the nib.
  uikit::Image::registerNamed(kDownArrowImage, uikit::Image::filled({10, 10}, AppColor::darkGray()));
  uikit::Image::registerNamed(kCalendarImage, uikit::Image::filled({15, 15}, AppColor::darkGray()));
  AttechmentImageCell::registerNib();
  // The closure builds a fresh controller and view tree on each call, so no state passes from one
  // complaint to the next.
  uikit::Storyboard::registerScene(kStoryboard, "AddNewComplaintVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<AddNewComplaintVC>();
    controller->setTitle("Raise Complaint");
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.size.width;
    // Both margins are 10 inside a container that is itself 20 narrower than the screen: a width
    // of 320 gives a container of 300 and fields of 280.
    const double inner = width - 40;
    auto view = uikit::View::make(screen);
    view->setBackgroundColor(AppColor::white());
    auto container = uikit::View::make(uikit::Rect(10, 10, width - 20, screen.size.height - 100));
    container->setBackgroundColor(AppColor::white());
    container->setAccessibilityIdentifier("containerView");
    view->addSubview(container);

    const uikit::Font book = uikit::Font::namedOrSystem("Gotham-Book", 13);
    // The running top edge for the parts below. A label moves it by 22 and a field by 46, so four
    // pairs take it from 10 to 282. The description label brings it to 304 and the text box to
    // 394, where the photo area starts.
    double y = 10;
    // Captures by reference because each call advances the shared y; the calls must therefore stay
    // in screen order.
    auto addLabel = [&](const std::string& text) {
      auto label = uikit::View::make<uikit::Label>(uikit::Rect(10, y, inner, 20));
      label->setText(text);
      label->setFont(book);
      label->setTextColor(AppColor::darkGray());
      container->addSubview(label);
      y += 22;
      return label;
    };
    auto addField = [&](const std::string& identifier, const std::string& placeholder) {
      auto field = uikit::View::make<uikit::TextField>(uikit::Rect(10, y, inner, 36));
      field->setAccessibilityIdentifier(identifier);
      field->setPlaceholder(placeholder);
      field->font = book;
      container->addSubview(field);
      y += 46;
      return field;
    };
    auto forLabel = addLabel("Complain For");
    auto forField = addField("txtComplainFor", "Select");
    auto typeLabel = addLabel("Type of Complain");
    auto typeField = addField("txtTypeOfComplain", "Select");
    auto dateLabel = addLabel("Suitable Date for Visit");
    auto dateField = addField("txtSuitableDate", "DD/MM/YYYY");
    auto timeLabel = addLabel("Suitable Time for Visit");
    auto timeField = addField("txtSuitableTime", "HH:mm");
    auto descriptionLabel = addLabel("Complain Description");
    auto description = std::make_shared<uikit::TextView>();
    description->setFrame(uikit::Rect(10, y, inner, 80));
    description->setAccessibilityIdentifier("txtvComplainDescription");
    description->font = book;
    container->addSubview(description);
    y += 90;

    // The dashed box that invites a photo, and the thumbnails in its place.
    auto dashed = uikit::View::make(uikit::Rect(10, y, inner, 60));
    dashed->setAccessibilityIdentifier("attechmentDeshedView");
    auto dashedLabel = uikit::View::make<uikit::Label>(uikit::Rect(10, 20, inner - 20, 20));
    dashedLabel->setText(std::string("Attach photos (up to 2)"));
    dashedLabel->setFont(book);
    dashed->addSubview(dashedLabel);
    auto thumbnails = uikit::View::make(uikit::Rect(10, y, inner, 60));
    thumbnails->setAccessibilityIdentifier("attechmentImageCollectionView");
    uikit::CollectionViewFlowLayout layout;
    layout.itemSize = {kThumbnailSide, kThumbnailSide};
    layout.minimumLineSpacing = kThumbnailSpacing;
    layout.minimumInteritemSpacing = kThumbnailSpacing;
    // The grid is 50 high and starts 5 down, which centres it in the 60 high box.
    auto collection = std::make_shared<uikit::CollectionView>(uikit::Rect(0, 5, inner, 50), layout);
    collection->setAccessibilityIdentifier("collAttechmentImages");
    // Needed before the first cell is requested: cellForItem dequeues by this same identifier.
    collection->registerNib(uikit::Nib::named(AttechmentImageCell::kNibName), AttechmentImageCell::kReuseIdentifier);
    thumbnails->addSubview(collection);

    // The older two-slot layout, kept hidden.
    auto slots = uikit::View::make(uikit::Rect(10, y, inner, 60));
    slots->setAccessibilityIdentifier("attechmentImageContainerView");
    auto slotOne = uikit::View::make(uikit::Rect(0, 0, 60, 60));
    auto slotTwo = uikit::View::make(uikit::Rect(70, 0, 60, 60));
    auto imageOne = uikit::View::make<uikit::ImageView>(uikit::Rect(0, 0, 50, 50));
    auto imageTwo = uikit::View::make<uikit::ImageView>(uikit::Rect(0, 0, 50, 50));
    auto closeOne = uikit::View::make(uikit::Rect(44, 0, 16, 16));
    auto closeTwo = uikit::View::make(uikit::Rect(44, 0, 16, 16));
    auto closeOneButton = uikit::Button::withType(uikit::ButtonType::kCustom);
    closeOneButton->setFrame(uikit::Rect(0, 0, 16, 16));
    auto closeTwoButton = uikit::Button::withType(uikit::ButtonType::kCustom);
    closeTwoButton->setFrame(uikit::Rect(0, 0, 16, 16));
    closeOne->addSubview(closeOneButton);
    closeTwo->addSubview(closeTwoButton);
    slotOne->addSubview(imageOne);
    slotOne->addSubview(closeOne);
    slotTwo->addSubview(imageTwo);
    slotTwo->addSubview(closeTwo);
    slots->addSubview(slotOne);
    slots->addSubview(slotTwo);
    container->addSubview(dashed);
    container->addSubview(thumbnails);
    container->addSubview(slots);

    auto save = uikit::Button::withType(uikit::ButtonType::kSystem);
    // Centred: on a 320 wide screen the left edge is at 80. The container ends 90 above the bottom
    // of the screen and the button starts 80 above it, which leaves a gap of 10.
    save->setFrame(uikit::Rect((width - 160) / 2, screen.size.height - 80, 160, 44));
    save->setTitle(std::string("Save"));
    save->setAccessibilityIdentifier("btnSave");
    view->addSubview(save);

    // The controller holds its view and the view's controls hold these actions, so a strong
    // reference here would keep the screen alive in a cycle.
    std::weak_ptr<AddNewComplaintVC> weak = controller;
    TapActions::addAction(save, [weak](uikit::Button&) {
      if (auto c = weak.lock()) c->actionSave();
    });
    TapActions::addTapGesture(dashed, [weak] {
      if (auto c = weak.lock()) c->actionAttechment();
    });
    TapActions::addAction(closeOneButton, [weak](uikit::Button&) {
      if (auto c = weak.lock()) c->actionFirstCloseButton();
    });
    TapActions::addAction(closeTwoButton, [weak](uikit::Button&) {
      if (auto c = weak.lock()) c->actionSecondCloseButton();
    });

    contents.controller = controller;
    contents.view = view;
    // Outlets with a setter go through it, because the setter also attaches pickers and icons or
    // hides the view; the others are plain assignments. The closures hold the views strongly and
    // the controller weakly.
    contents.outlets = {
        {"containerView", [weak, container] { if (auto c = weak.lock()) c->containerView = container; }},
        {"txtComplainFor", [weak, forField] { if (auto c = weak.lock()) c->setTxtComplainFor(forField); }},
        {"txtTypeOfComplain", [weak, typeField] { if (auto c = weak.lock()) c->setTxtTypeOfComplain(typeField); }},
        {"txtSuitableDate", [weak, dateField] { if (auto c = weak.lock()) c->setTxtSuitableDate(dateField); }},
        {"txtSuitableTime", [weak, timeField] { if (auto c = weak.lock()) c->setTxtSuitableTime(timeField); }},
        {"txtvComplainDescription",
         [weak, description] { if (auto c = weak.lock()) c->txtvComplainDescription = description; }},
        {"lblComplainFor", [weak, forLabel] { if (auto c = weak.lock()) c->lblComplainFor = forLabel; }},
        {"lblTypeOfComplain", [weak, typeLabel] { if (auto c = weak.lock()) c->lblTypeOfComplain = typeLabel; }},
        {"lblSuitableDate", [weak, dateLabel] { if (auto c = weak.lock()) c->lblSuitableDate = dateLabel; }},
        {"lblSuitableTime", [weak, timeLabel] { if (auto c = weak.lock()) c->lblSuitableTime = timeLabel; }},
        {"lblComplainDescription",
         [weak, descriptionLabel] { if (auto c = weak.lock()) c->lblComplainDescription = descriptionLabel; }},
        {"attechmentDeshedView", [weak, dashed] { if (auto c = weak.lock()) c->attechmentDeshedView = dashed; }},
        {"attechmentImageCollectionView",
         [weak, thumbnails] { if (auto c = weak.lock()) c->setAttechmentImageCollectionView(thumbnails); }},
        {"collAttechmentImages", [weak, collection] { if (auto c = weak.lock()) c->collAttechmentImages = collection; }},
        {"attechmentImageContainerView",
         [weak, slots] { if (auto c = weak.lock()) c->setAttechmentImageContainerView(slots); }},
        {"attechmentImageOneView", [weak, slotOne] { if (auto c = weak.lock()) c->attechmentImageOneView = slotOne; }},
        {"attechmentImageTwoView", [weak, slotTwo] { if (auto c = weak.lock()) c->attechmentImageTwoView = slotTwo; }},
        {"imgOne", [weak, imageOne] { if (auto c = weak.lock()) c->imgOne = imageOne; }},
        {"imgTwo", [weak, imageTwo] { if (auto c = weak.lock()) c->imgTwo = imageTwo; }},
        {"firstCloseButtonView", [weak, closeOne] { if (auto c = weak.lock()) c->firstCloseButtonView = closeOne; }},
        {"secondCloseButtonView", [weak, closeTwo] { if (auto c = weak.lock()) c->secondCloseButtonView = closeTwo; }},
    };
    return contents;
  });
}
