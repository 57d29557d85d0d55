/*
 * Fills in the complaint form as a user would and checks the request that reaches the test server,
 * then looks at the shrinking of photos and at the thumbnails by themselves. Each test gets its
 * own photo folder behind the shared library, with canned replies for the categories and the save.
 * openForm() puts the form third on the navigation stack, and the pick and choose helpers fill it
 * through its pickers. Pictures are made on background queues, so tests wait with runUntil for a
 * visible result and guard what those queues record with a mutex. Requests are counted from the
 * last clearRequests().
 */
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/AddNewComplaintVC.h"
#include "Facility/Screens/Complaints/AttechmentImageCell.h"
#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Facility/Support/FormattedString.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Nib.h"
#include "tests/Facility/Screens/Complaints/ComplaintFilterFixture.h"
#include "tests/Facility/Screens/Complaints/UploadedPhotos.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/TestFolderName.h"

namespace screens_test {
namespace {

constexpr const char* kCategoryPath = "/api/Complain/ComplainCategory";
constexpr const char* kSavePath = "/api/Complain/ComplainSave";
constexpr double kDay = 86400;
using Reply = testsupport::FacilityTestServer::Reply;
using Form = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;
using Body = platform::Value::Dictionary;

// The three replies differ in names and identifiers, so a test can tell whose reply filled the
// list. Parking and Building both have two entries and Auditorium has one; Building's "Other"
// comes without an ID.
const char* kParkingTypes = R"({"IsSuccess":true,"lstComplainCategory":[{"ID":11,"Name":"Lights"},{"ID":12,"Name":"Gate"}]})";
const char* kAuditoriumTypes = R"({"IsSuccess":true,"lstComplainCategory":[{"ID":21,"Name":"Seats"}]})";
const char* kBuildingTypes = R"({"IsSuccess":true,"lstComplainCategory":[{"ID":31,"Name":"Lift"},{"Name":"Other"}]})";

// After an upload a photo is recognised by its pixel size alone, so two photos in one test get
// different sizes, such as 64x48 and 40x30.
uikit::ImagePtr picture(int width, int height, unsigned seed) {
  auto bitmap = facility_test::PhotoFixture::photoLike(width, height, seed);
  return uikit::Image::fromBitmap(bitmap.width, bitmap.height, std::move(bitmap.rgba));
}

// The asset carries its picture in memory and needs no file in the library folder. The creation
// date is the same for each one, so an order seen in a test comes from the selection and not from
// the dates.
photos::AssetPtr photoAsset(const std::string& id, const uikit::ImagePtr& image) {
  photos::Asset::Fields f;
  f.localIdentifier = id;
  f.pixelWidth = image->pixelWidth();
  f.pixelHeight = image->pixelHeight();
  f.creationDate = 1700000000.0;
  f.image = image;
  return photos::Asset::make(std::move(f));
}

// Searches depth first and returns the first match, the root included. A null root or an unknown
// identifier gives null, which the caller has to check.
std::shared_ptr<uikit::View> findView(const std::shared_ptr<uikit::View>& root, const std::string& id) {
  if (!root) return nullptr;
  if (root->accessibilityIdentifier() == id) return root;
  for (const auto& s : root->subviews()) {
    if (auto found = findView(s, id)) return found;
  }
  return nullptr;
}

// Text is quoted and whole numbers are bare, so 1 and "1" come out different: FacilityTypeID=1
// against VisitTime="10:30". A value of any other kind becomes "?", so two of those would compare
// equal.
std::string describeBody(const Body& body) {
  std::string out;
  for (const auto& [key, value] : body) {
    out += key + "=";
    if (const auto* s = value.getString()) {
      out += "\"" + *s + "\"";
    } else if (auto i = value.getInt()) {
      out += std::to_string(*i);
    } else {
      out += "?";
    }
    out += " ";
  }
  return out;
}

class AddNewComplaintTest : public ComplaintFilterFixture {
 protected:
  void SetUp() override {
    // The base goes first: the replies set below need its running server, and clearToast() needs
    // its clock.
    ComplaintFilterFixture::SetUp();
    // The process in the name: two builds' tests may run side by side.
    folder_ = std::filesystem::temp_directory_path() /
              ("complaint-form-" + std::to_string(::getpid()) + "-" +
               testsupport::TestFolderName());
    // A process number can come round again, so a folder left by an earlier run that ended early
    // is emptied before use.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    library = photos::PhotoLibrary::create(folder_.string());
    photos::PhotoLibrary::setShared(library);
    // Defaults for the whole test. A test that wants another answer sets it again before the step
    // that sends the request, since the latest setting for a path is the one used.
    server_.setJsonReply(kCategoryPath, kParkingTypes);
    server_.setJsonReply(kSavePath, R"({"IsSuccess":true,"Message":"Complaint saved"})");
    clearToast();
  }
  void TearDown() override {
    // The form goes first, then the base stops the server and lets queued work end while the
    // library is still in place. The shared pointer and the library follow, and the folder they
    // read from is deleted last.
    form.reset();
    ComplaintFilterFixture::TearDown();
    photos::PhotoLibrary::setShared(nullptr);
    library.reset();
    std::filesystem::remove_all(folder_);
  }

  // Long enough for a toast to fade in, stay and fade out, with 0.1 s to spare. The toast's view
  // is shared by the whole process, so one left from an earlier case would otherwise be taken for
  // a new one.
  void clearToast() { runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1); }
  static std::optional<std::string> toastOnScreen() {
    // No toast gives nullopt and a toast without text gives "". The refused save without a message
    // depends on that difference.
    if (!AppToastAlert::containerView()->superview()) return std::nullopt;
    return AppToastAlert::messageLabel()->text().value_or("");
  }

  // Root, a screen between (the raised list), then the form.
  void openForm() {
    // Going back to the root first lets one test open the form several times. The depth is then 3
    // each time, and the save tests tell "stayed on the form" (3) from "back at the root" (1) by
    // it.
    nav->popToRootViewController(false);
    nav->pushViewController(std::make_shared<uikit::ViewController>(), false);
    form = std::dynamic_pointer_cast<AddNewComplaintVC>(
        Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "AddNewComplaintVC"));
    ASSERT_TRUE(form);
    nav->pushViewController(form, false);
    pump();
  }

  static void pickRow(const std::shared_ptr<uikit::TextField>& field, long row) {
    ASSERT_TRUE(field);
    // The row takes effect through the Done button, the same way a user confirms it, so the form's
    // own reaction to a choice runs too.
    auto input = TextFieldInput::of(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(input->pickerView()->userSelectRow(row, 0));
    input->btnDoneTapped();
  }
  static void pickDate(const std::shared_ptr<uikit::TextField>& field, double date) {
    ASSERT_TRUE(field);
    auto input = TextFieldInput::of(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The picker keeps its limits here: a date outside its minimum and maximum is moved to the
    // nearer one, as the thirty-day test shows.
    input->datePicker()->userSelectDate(date);
    input->btnDoneTapped();
  }
  static Strings pickerRows(const std::shared_ptr<uikit::TextField>& field) {
    // Reads the rows without opening the picker, so looking at them neither changes the selection
    // nor sets off a request.
    Strings rows;
    auto picker = TextFieldInput::of(field)->pickerView();
    for (long i = 0; i < picker->numberOfRowsInComponent(0); ++i) rows.push_back(picker->titleForRow(i, 0).value_or(""));
    return rows;
  }

  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  std::vector<Form> formsTo(const std::string& path) {
    // Forms come in order of arrival, so front() is the first request since the last clearing and
    // back() is the newest.
    std::vector<Form> forms;
    for (const auto& r : server_.requests()) {
      if (r.path == path) forms.push_back(r.form());
    }
    return forms;
  }
  static std::optional<std::string> field(const Form& form, const std::string& key) {
    // A missing key gives nullopt and an empty value gives "". The body uses both: an unset visit
    // date is sent as "", while a save without photos has no "StrImgupload" at all.
    for (const auto& [k, v] : form) {
      if (k == key) return v;
    }
    return std::nullopt;
  }

  // Chooses a place and waits until its categories are the picker's rows.
  void choosePlace(long row, std::size_t categories) {
    // The size is enough to wait for because a change of place empties the list at once; the count
    // can only be met again by the new reply. It has to match the reply the server is set to give,
    // for example 2 for Parking.
    pickRow(form->txtComplainFor(), row);
    ASSERT_TRUE(runUntil([&] { return form->arrComplainCategory.size() == categories; }));
    pump();
  }

  // Every field but the photos, with the category reply for Parking.
  void fillForm(const std::string& description = "Lights are out") {
    // The place comes before the type, since choosing a place clears the type. The day is two days
    // ahead, which lifts the lower limit on the time, so any hour can be picked after it.
    choosePlace(0, 2);
    pickRow(form->txtTypeOfComplain(), 0);
    pickDate(form->txtSuitableDate(), clock_->now() + 2 * kDay);
    pickDate(form->txtSuitableTime(), clock_->now() + 2 * 3600);
    form->txtvComplainDescription.lock()->setText(description);
  }

  void tapSave() {
    // Goes through the button in the view tree and not the form's method, so a button that is
    // missing, renamed or cut off from its action makes the tap fail.
    auto save = std::dynamic_pointer_cast<uikit::Button>(findView(form->view(), "btnSave"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(save->tap());
  }

  // Presents the picker as a tap on the dashed box does, makes the
  // selection and presses Done.
  void pickPhotos(const std::vector<photos::AssetPtr>& assets) {
    // setAssets replaces the whole selection, so an empty list means "nothing selected" and the
    // order given is the order the photos are uploaded in. The half seconds let the picker finish
    // coming up and going away; until it has been presented there is nothing to press Done on.
    form->actionAttechment();
    ASSERT_TRUE(runUntil([&] { return form->presentedViewController() == form->imagePicker; }));
    runFor(0.5);
    form->imagePicker->assetStore->setAssets(assets);
    form->imagePicker->doneButtonPressed();
    runFor(0.5);
  }

  // Identifiers of the assets the thumbnails show, in order.
  Strings thumbnails() {
    pump();
    Strings shown;
    // The form holds its views weakly, so the collection may be gone; the placeholder text then
    // fails the comparison with a readable message. The number of items comes from the collection
    // and the identifiers from the form's own list.
    auto collection = form->collAttechmentImages.lock();
    if (!collection) return {"<no collection>"};
    for (long i = 0; i < collection->numberOfItemsInSection(0); ++i) {
      shown.push_back((*form->arrSelectedImages)[static_cast<std::size_t>(i)]->localIdentifier());
    }
    return shown;
  }
  // "empty" (dashed box only), "filled" (thumbnails only) or "mixed".
  std::string attachmentArea() {
    auto dashed = form->attechmentDeshedView.lock();
    auto collection = form->attechmentImageCollectionView();
    if (!dashed || !collection) return "<none>";
    // Exactly one of the two views should be visible. "mixed" stands for both shown as well as
    // both hidden.
    if (!dashed->isHidden() && collection->isHidden()) return "empty";
    if (dashed->isHidden() && !collection->isHidden()) return "filled";
    return "mixed";
  }
  std::shared_ptr<AttechmentImageCell> thumbnailCell(long item) {
    // Asks the form for the cell directly, as the collection view would, so the item need not be
    // scrolled into view. The picture arrives later; a caller that needs it waits for the image.
    auto collection = form->collAttechmentImages.lock();
    return std::dynamic_pointer_cast<AttechmentImageCell>(
        form->collectionViewCellForItemAtIndexPath(*collection, uikit::IndexPath::forItem(item, 0)));
  }

  std::filesystem::path folder_;
  std::shared_ptr<photos::PhotoLibrary> library;
  std::shared_ptr<AddNewComplaintVC> form;
};

TEST_F(AddNewComplaintTest, TheSaveBodyCarriesTheFormAndPhotosOnlyWhenThereAreSome) {
  const auto wide = picture(64, 48, 1);
  const auto small = picture(40, 30, 2);
  // Three bytes that are no picture, with a size claimed for them: there is an image object but no
  // pixels to make a PNG from.
  const auto undrawn = uikit::Image::withData({1, 2, 3}, {10, 10});
  const ComplainFor parking{1, "Parking", false};
  const ComplainFor building{3, "Building", false};
  const ComplainCategory lights{11, "Lights"};
  // A category without an identifier is sent as ComplainMappingID 0, as the "category without id"
  // row expects.
  const ComplainCategory withoutId{std::nullopt, "Other"};
  struct Case {
    const char* name;
    ComplainFor place;
    std::optional<ComplainCategory> category;
    std::string date;
    std::vector<uikit::ImagePtr> images;
    Body fields;  // all but "StrImgupload"
    // nullopt means the body must not contain the photo key at all, which is not the same as an
    // empty list.
    std::optional<Strings> photos;
  };
  const Case cases[] = {
      {"no date", parking, lights, "", {},
       Body{{"FacilityTypeID", 1}, {"ComplainMappingID", 11}, {"VisitDate", ""}, {"VisitTime", "10:30"},
            {"Remark", "Dark"}},
       std::nullopt},
      {"category without id", building, withoutId, "17/03/2026", {},
       Body{{"FacilityTypeID", 3}, {"ComplainMappingID", 0}, {"VisitDate", "17/03/2026"}, {"VisitTime", "10:30"},
            {"Remark", "Dark"}},
       std::nullopt},
      {"two photos in picker order", parking, lights, "17/03/2026", {wide, small},
       Body{{"FacilityTypeID", 1}, {"ComplainMappingID", 11}, {"VisitDate", "17/03/2026"}, {"VisitTime", "10:30"},
            {"Remark", "Dark"}},
       Strings{"64x48", "40x30"}},
      {"the other order", parking, lights, "", {small, wide},
       Body{{"FacilityTypeID", 1}, {"ComplainMappingID", 11}, {"VisitDate", ""}, {"VisitTime", "10:30"},
            {"Remark", "Dark"}},
       Strings{"40x30", "64x48"}},
      {"an image without pixels is skipped", parking, lights, "", {undrawn, small},
       Body{{"FacilityTypeID", 1}, {"ComplainMappingID", 11}, {"VisitDate", ""}, {"VisitTime", "10:30"},
            {"Remark", "Dark"}},
       Strings{"40x30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen's texts are made off the main loop, an image without a PNG left out.
    Strings texts;
    // An image that gives no text is dropped here without leaving a gap, so {undrawn, small}
    // becomes a list with only the 40x30 photo.
    for (const auto& image : c.images) {
      if (auto text = ComplaintPhotoUpload::base64PngText(image)) texts.push_back(*text);
    }
    Body body = AddNewComplaintVC::complainSaveBody(c.place, c.category, c.date, "10:30", "Dark", texts);
    std::optional<std::string> upload;
    // The photo text is taken out and judged by the sizes of the pictures in it. Once it is
    // erased, the remaining fields can be compared exactly with the expected ones.
    if (auto it = body.find("StrImgupload"); it != body.end()) {
      ASSERT_TRUE(it->second.getString());
      upload = *it->second.getString();
      body.erase(it);
    }
    EXPECT_EQ(describeBody(body), describeBody(c.fields));
    ASSERT_EQ(upload.has_value(), c.photos.has_value());
    // The checks below need a photo text; for a row without photos its absence was already
    // compared above.
    if (!upload) continue;
    EXPECT_EQ(uploadedSizes(*upload), *c.photos);
    // Base64 texts of this size hold slashes, all written "\/".
    EXPECT_NE(upload->find("\\/"), std::string::npos);
    EXPECT_TRUE(slashesEscaped(*upload)) << *upload;
    // Pretty: one element per line, two-space indent.
    EXPECT_EQ(upload->rfind("[\n  \"", 0), 0u);
  }
}

TEST_F(AddNewComplaintTest, ASavedComplaintReachesTheServerWithItsPhotosInPickerOrder) {
  auto first = photoAsset("first", picture(64, 48, 3));
  auto second = photoAsset("second", picture(40, 30, 4));
  library->addAssets({first, second});
  pump();
  openForm();
  // The reply has to be in place before the choice, since choosing the place sends the request.
  // Row 2 is Building, which goes out as FacilityTypeID 3, and its first category is 31.
  server_.setJsonReply(kCategoryPath, kBuildingTypes);
  choosePlace(2, 2);
  pickRow(form->txtTypeOfComplain(), 0);
  // No date is chosen, so VisitDate is expected as "". The test clock stands at noon, and one hour
  // later gives "13:00".
  pickDate(form->txtSuitableTime(), clock_->now() + 3600);
  form->txtvComplainDescription.lock()->setText("Lift stuck / noisy");
  // Picked against the order in the library, so the expected "40x30", "64x48" can only come from
  // the selection.
  pickPhotos({second, first});
  ASSERT_EQ(thumbnails(), (Strings{"second", "first"}));
  server_.clearRequests();
  // The photos are read off the main loop: with their queue held the screen
  // goes on and nothing is sent; let go, the complaint goes.
  ComplaintPhotoUpload::pictureQueue()->suspend();
  tapSave();
  runFor(0.5);
  EXPECT_EQ(requestsTo(kSavePath), 0);
  // The fields are read when Save is tapped. Text typed while the photos are still being made must
  // not reach the request, so Remark is expected with the earlier words.
  form->txtvComplainDescription.lock()->setText("typed after the tap");
  ComplaintPhotoUpload::pictureQueue()->resume();
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
  const Form sent = formsTo(kSavePath).front();
  EXPECT_EQ(field(sent, "FacilityTypeID"), "3");
  EXPECT_EQ(field(sent, "ComplainMappingID"), "31");
  EXPECT_EQ(field(sent, "VisitDate"), "");
  EXPECT_EQ(field(sent, "VisitTime"), "13:00");
  EXPECT_EQ(field(sent, "Remark"), "Lift stuck / noisy");
  auto upload = field(sent, "StrImgupload");
  ASSERT_TRUE(upload);
  EXPECT_EQ(uploadedSizes(*upload), (Strings{"40x30", "64x48"}));
  EXPECT_NE(upload->find("\\/"), std::string::npos);
  EXPECT_TRUE(slashesEscaped(*upload));
  // Five fields plus the photo text; a field added to the request later has to be counted here.
  EXPECT_EQ(sent.size(), 6u);
}

// Where a save's pictures are made: every JPEG, decoding and PNG on the
// picture queue, the main loop given only the finished texts. A save the
// server refuses is tapped again: the photos are read afresh and the same
// texts go out.
TEST_F(AddNewComplaintTest, ASavesPhotoTextsAreMadeOffTheMainLoopAndAgainOnARetry) {
  auto first = photoAsset("first", picture(64, 48, 21));
  auto second = photoAsset("second", picture(40, 30, 22));
  library->addAssets({first, second});
  pump();
  openForm();
  fillForm();
  pickPhotos({second, first});
  // The coders write to the list from the picture queue while the test reads it from the main
  // thread, so each access takes this lock.
  std::mutex mu;
  Strings where;  // "jpeg@queue", "decode@queue", "png@queue"
  const auto real = ComplaintPhotoUpload::defaultCoders();
  const auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mu);
    where.push_back(std::string(what) + "@" + platform::DispatchQueue::currentLabel());
  };
  // Each coder is wrapped to note the queue it runs on and then does the real work, so the upload
  // stays a true one and its sizes can be checked.
  form->photoCoders = {
      [&, real](const uikit::Image& image, double quality, std::size_t maxBytes) {
        note("jpeg");
        return real.jpeg(image, quality, maxBytes);
      },
      [&, real](const std::vector<std::uint8_t>& bytes) {
        note("decode");
        return real.decode(bytes);
      },
      [&, real](const uikit::Image& image) {
        note("png");
        return real.png(image);
      },
  };
  const std::string queue = ComplaintPhotoUpload::pictureQueue()->label();
  // If the picture queue had the main queue's label, the comparisons below would pass for work
  // done on the main loop.
  ASSERT_NE(queue, platform::DispatchQueue::kMainLabel);
  // Compares the exact sequence and not just the labels. Two photos must give jpeg, decode, png,
  // jpeg, decode, png: one photo is finished before the next is begun, and photos this small fit
  // at the first JPEG quality.
  const auto madeOnQueue = [&](std::size_t photos) {
    std::lock_guard<std::mutex> lock(mu);
    Strings expected;
    for (std::size_t i = 0; i < photos; ++i) {
      for (const char* step : {"jpeg", "decode", "png"}) expected.push_back(std::string(step) + "@" + queue);
    }
    return where == expected;
  };
  server_.setJsonReply(kSavePath, R"({"IsSuccess":false,"Message":"Try again"})");
  server_.clearRequests();
  tapSave();
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
  EXPECT_TRUE(madeOnQueue(2)) << testing::PrintToString(where);
  // The screen keeps texts only, which the body is built from.
  EXPECT_EQ(uploadedSizes(ComplaintPhotoUpload::jsonText(form->selectedPhotoTexts)), (Strings{"40x30", "64x48"}));
  const auto firstUpload = field(formsTo(kSavePath).front(), "StrImgupload");
  ASSERT_TRUE(firstUpload);
  EXPECT_EQ(*firstUpload, ComplaintPhotoUpload::jsonText(form->selectedPhotoTexts));
  clearToast();

  {
    // Emptied so that the retry has to produce the full sequence again. Texts reused from the
    // first save would leave the list empty and fail the check.
    std::lock_guard<std::mutex> lock(mu);
    where.clear();
  }
  server_.setJsonReply(kSavePath, R"({"IsSuccess":true,"Message":"Complaint saved"})");
  tapSave();
  // The request log was not cleared after the refusal, so the retry is the second request to this
  // path.
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 2; }));
  EXPECT_TRUE(madeOnQueue(2)) << testing::PrintToString(where);
  EXPECT_EQ(field(formsTo(kSavePath).back(), "StrImgupload"), firstUpload);
}

// Save tapped while the attachment cells' pictures are still to be made:
// the photos are read on the library's decode queue, the one serial queue
// the cells' requests wait on, behind them. Held, that queue holds both the
// thumbnails and the save; let go, the thumbnails come and the save goes,
// every full-size read made on it, so never beside a thumbnail's decode.
TEST_F(AddNewComplaintTest, ASavesFullSizeReadsWaitBehindTheCellsPictures) {
  auto first = photoAsset("first", picture(64, 48, 31));
  auto second = photoAsset("second", picture(40, 30, 32));
  library->addAssets({first, second});
  pump();
  openForm();
  fillForm();
  const auto decodes = library->decodeQueue();
  // Held before the photos are picked, so that no thumbnail can be decoded ahead of the save.
  decodes->suspend();
  pickPhotos({second, first});
  ASSERT_EQ(thumbnails(), (Strings{"second", "first"}));
  const std::vector<std::shared_ptr<AttechmentImageCell>> cells = {thumbnailCell(0), thumbnailCell(1)};
  const auto shown = [&] {
    int count = 0;
    for (const auto& cell : cells) count += cell->imgAttechment.lock()->image() ? 1 : 0;
    return count;
  };
  std::mutex mu;
  Strings where;
  const auto real = ComplaintPhotoUpload::defaultCoders();
  // Only the JPEG step is wrapped: it is the first one to handle a photo, so its label tells where
  // the full-size picture was worked on.
  form->photoCoders.jpeg = [&, real](const uikit::Image& image, double quality, std::size_t maxBytes) {
    {
      std::lock_guard<std::mutex> lock(mu);
      where.push_back(platform::DispatchQueue::currentLabel());
    }
    return real.jpeg(image, quality, maxBytes);
  };
  server_.clearRequests();
  tapSave();
  // Time for the save to go out if it did not wait. Nothing may be shown, sent or encoded while
  // the queue is held.
  runFor(0.5);
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(requestsTo(kSavePath), 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_TRUE(where.empty());
  }
  decodes->resume();
  // Waits for the request and both thumbnails together, because either one alone may be there
  // before the other.
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1 && shown() == 2; }));
  EXPECT_EQ(uploadedSizes(*field(formsTo(kSavePath).front(), "StrImgupload")), (Strings{"40x30", "64x48"}));
  std::lock_guard<std::mutex> lock(mu);
  // Without this, an empty list would let the loop below pass having compared nothing.
  ASSERT_FALSE(where.empty());
  for (const auto& label : where) EXPECT_EQ(label, decodes->label());
}

// A 72-megapixel photo of the library folder goes with the complaint, its
// thumbnail shown: decoded at the most pixels a decode holds, then shrunk as
// any photo is.
TEST_F(AddNewComplaintTest, APhotoAboveTheDecodingBoundGoesWithTheComplaint) {
  ASSERT_TRUE(facility_test::PhotoFixture::writeFile((folder_ / "huge.jpg").string(),
                                                     facility_test::PhotoFixture::greyJpeg(9000, 8000))
                  .ok());
  // The file was written after the library had been created, so the library has to look at its
  // folder again before the photo can be found by its file name.
  library->rescan();
  pump();
  auto huge = library->snapshot()->assetWithIdentifier("huge.jpg");
  ASSERT_TRUE(huge);
  openForm();
  fillForm();
  pickPhotos({huge});
  ASSERT_EQ(thumbnails(), (Strings{"huge.jpg"}));
  auto cell = thumbnailCell(0);
  ASSERT_TRUE(runUntil([&] { return cell->imgAttechment.lock()->image() != nullptr; }));
  server_.clearRequests();
  tapSave();
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
  auto upload = field(formsTo(kSavePath).front(), "StrImgupload");
  ASSERT_TRUE(upload) << "the photo was left out";
  // 9000x8000 is 72 million pixels. It goes out at half of each side, 4500x4000, which is 18
  // million.
  EXPECT_EQ(uploadedSizes(*upload), (Strings{"4500x4000"}));
}

// Two 8192x8192 photos attached and saved: each thumbnail holds a picture
// of its view's size in pixels (aspect fill, as the picker's grid asks),
// not the 256 MiB photo, before and after the save; the upload alone reads
// each photo whole, one at a time, and sends it at its full size.
TEST_F(AddNewComplaintTest, ThumbnailsHoldTheirViewsPixelsAndTheUploadTheFullPhotos) {
  // Each photo is 8192 x 8192 pixels at 4 bytes, which makes 256 MiB once decoded. Two of them
  // held at once would be half a gigabyte, and that is why the size a thumbnail keeps matters.
  for (const char* name : {"first.jpg", "second.jpg"}) {
    ASSERT_TRUE(facility_test::PhotoFixture::writeFile((folder_ / name).string(),
                                                       facility_test::PhotoFixture::greyJpeg(8192, 8192))
                    .ok());
  }
  library->rescan();
  pump();
  auto first = library->snapshot()->assetWithIdentifier("first.jpg");
  auto second = library->snapshot()->assetWithIdentifier("second.jpg");
  ASSERT_TRUE(first && second);
  openForm();
  fillForm();
  pickPhotos({first, second});
  ASSERT_EQ(thumbnails(), (Strings{"first.jpg", "second.jpg"}));
  const std::vector<std::shared_ptr<AttechmentImageCell>> cells = {thumbnailCell(0), thumbnailCell(1)};
  // Gives the pixel size of the picture each cell holds now, or "none" before one has arrived, so
  // the same function serves the waiting and both comparisons.
  const auto held = [&] {
    Strings sizes;
    for (const auto& cell : cells) {
      const auto view = cell->imgAttechment.lock();
      const auto image = view ? view->image() : nullptr;
      sizes.push_back(image ? std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight())
                            : "none");
    }
    return sizes;
  };
  ASSERT_TRUE(clock_->runUntil([&] { return held()[0] != "none" && held()[1] != "none"; }, 120.0));
  // The view is measured in points. The device's scale turns that into the pixels a sharp picture
  // needs, and the whole numbers are cut in the same way as the text they are compared with.
  const uikit::Size pixels = uikit::Device::pixelSize(cells[0]->imgAttechment.lock()->bounds().size);
  const std::string forTheView = std::to_string(static_cast<int>(pixels.width)) + "x" +
                                 std::to_string(static_cast<int>(pixels.height));
  EXPECT_EQ(held(), (Strings{forTheView, forTheView}));
  server_.clearRequests();
  tapSave();
  // Two whole photos read, shrunk and encoded: a generous hang stop.
  ASSERT_TRUE(clock_->runUntil([&] { return requestsTo(kSavePath) == 1; }, 300.0));
  auto upload = field(formsTo(kSavePath).front(), "StrImgupload");
  ASSERT_TRUE(upload);
  EXPECT_EQ(uploadedSizes(*upload), (Strings{"8192x8192", "8192x8192"}));
  pump();
  // The same sizes as before the save: reading the photos whole for the upload must not put those
  // large pictures into the cells.
  EXPECT_EQ(held(), (Strings{forTheView, forTheView}));
}

// A photo refused before decoding (its header claims 65000x65000 pixels in
// 700 bytes, or it is arithmetic-coded over the decoding bound, or has
// thousands of scans): as any photo that cannot be read, its thumbnail stays
// empty and the complaint goes with the other photo only. The picker, the
// thumbnail and the upload all ask for it; its refusal is logged once.
struct RefusedPhoto {
  // The name becomes part of the test's name, so it may hold only letters, digits and underscores.
  // The bytes are a plain function, run when the test needs them and not while the table is set
  // up, and the refusal is the exact text looked for in the log.
  const char* name;
  std::vector<std::uint8_t> (*bytes)();
  const char* refusal;
};

// A valid small photo to start from; the cases below change its coding or the size in its header,
// so the file stays small whatever size it claims.
std::vector<std::uint8_t> tinyPhoto() {
  return facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(16, 16, 6));
}

const RefusedPhoto kRefusedPhotos[] = {
    {"ClaimingFarMoreThanItsBytesHold", [] { return facility_test::PhotoFixture::greyJpeg(65000, 65000, 700); },
     "JPEG image of 65000x65000 pixels not decoded: its 700 bytes are too few for that size"},
    {"ArithmeticCodedOverTheBound",
     [] {
       using facility_test::PhotoFixture;
       return PhotoFixture::claimingSize(PhotoFixture::recoded(tinyPhoto(), PhotoFixture::Coding::kArithmetic), 65000,
                                         65000);
     },
     "JPEG image of 65000x65000 pixels not decoded: it is arithmetic-coded"},
    {"ProgressiveArithmeticCodedOverTheBound",
     [] {
       using facility_test::PhotoFixture;
       return PhotoFixture::claimingSize(
           PhotoFixture::recoded(tinyPhoto(), PhotoFixture::Coding::kProgressiveArithmetic), 20000, 20000);
     },
     "JPEG image of 20000x20000 pixels not decoded: it is arithmetic-coded"},
    {"OfThousandsOfScans",
     [] {
       using facility_test::PhotoFixture;
       // The progressive photo has 10 scans of its own. Its last one is repeated 3000 times, which
       // gives the 3010 in the expected message. Its size is an ordinary 64x48, so the scan count
       // alone gets it refused.
       return PhotoFixture::lastScanRepeated(
           PhotoFixture::recoded(PhotoFixture::jpeg(PhotoFixture::photoLike(64, 48, 7)),
                                 PhotoFixture::Coding::kProgressive),
           3000);
     },
     "JPEG image of 64x48 pixels not decoded: its 3010 scans are more than 100"},
};

class AddNewComplaintRefusedPhotoTest : public AddNewComplaintTest,
                                        public ::testing::WithParamInterface<RefusedPhoto> {};

TEST_P(AddNewComplaintRefusedPhotoTest, IsNotSentAndLoggedOnce) {
  using facility_test::PhotoFixture;
  // Its name holds a "/": the folder is still one, removed whole at the end.
  EXPECT_EQ(folder_.parent_path(), std::filesystem::temp_directory_path());
  ASSERT_TRUE(PhotoFixture::writeFile((folder_ / "refused.jpg").string(), GetParam().bytes()).ok());
  ASSERT_TRUE(
      PhotoFixture::writeFile((folder_ / "good.jpg").string(), PhotoFixture::jpeg(PhotoFixture::photoLike(64, 48, 5)))
          .ok());
  // Capturing starts before the library reads the folder, so a refusal logged as early as the scan
  // is counted too.
  platform::LogCapture capture;
  library->rescan();
  pump();
  auto refused = library->snapshot()->assetWithIdentifier("refused.jpg");
  auto good = library->snapshot()->assetWithIdentifier("good.jpg");
  ASSERT_TRUE(refused && good);
  openForm();
  fillForm();
  // The refused photo is picked first, so the good one also shows that a refusal does not stop the
  // photos behind it.
  pickPhotos({refused, good});
  ASSERT_EQ(thumbnails(), (Strings{"refused.jpg", "good.jpg"}));
  auto refusedCell = thumbnailCell(0);
  auto goodCell = thumbnailCell(1);
  // One decode queue: the refused photo's answer comes first.
  ASSERT_TRUE(runUntil([&] { return goodCell->imgAttechment.lock()->image() != nullptr; }));
  EXPECT_EQ(refusedCell->imgAttechment.lock()->image(), nullptr);
  server_.clearRequests();
  tapSave();
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
  auto upload = field(formsTo(kSavePath).front(), "StrImgupload");
  ASSERT_TRUE(upload);
  EXPECT_EQ(uploadedSizes(*upload), (Strings{"64x48"}));
  // The photo has been asked for by the picker, the thumbnail and the upload by now, and still
  // exactly one line may be in the log.
  EXPECT_EQ(capture.count(GetParam().refusal), 1u);
}

INSTANTIATE_TEST_SUITE_P(Photos, AddNewComplaintRefusedPhotoTest, ::testing::ValuesIn(kRefusedPhotos),
                         [](const ::testing::TestParamInfo<RefusedPhoto>& info) { return info.param.name; });

// Each step fills one more field; Save stops at the first empty one, in
// screen order, and sends nothing until all are filled.
TEST_F(AddNewComplaintTest, SaveChecksTheFieldsInScreenOrder) {
  openForm();
  // The steps build on each other on one form, so their order matters: each adds one field and
  // names the message for the next one missing. No message means the save goes through.
  struct Step {
    const char* name;
    std::function<void()> fill;
    std::optional<std::string> message;
  };
  const Step steps[] = {
      {"nothing filled", [] {}, "Complain For field can not be empty."},
      {"place", [&] { choosePlace(0, 2); }, "Type of Complain field can not be empty."},
      // The date is never asked for.
      {"type", [&] { pickRow(form->txtTypeOfComplain(), 1); }, "Suitable Time for Visit field can not be empty."},
      {"time", [&] { pickDate(form->txtSuitableTime(), clock_->now() + 60); },
       "Complain Description field can not be empty."},
      {"a description of spaces", [&] { form->txtvComplainDescription.lock()->setText("   "); }, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.fill();
    server_.clearRequests();
    tapSave();
    if (!step.message) {
      ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
      const Form sent = formsTo(kSavePath).front();
      // Spaces count as a description and are sent as they were typed. Row 1 of Parking's
      // categories is "Gate", hence the 12 below.
      EXPECT_EQ(field(sent, "Remark"), "   ");
      EXPECT_EQ(field(sent, "VisitDate"), "");
      EXPECT_EQ(field(sent, "ComplainMappingID"), "12");
      EXPECT_EQ(field(sent, "StrImgupload"), std::nullopt);
      continue;
    }
    runFor(0.5);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Alert");
    EXPECT_EQ(alert->message(), step.message);
    EXPECT_EQ(alert->displayedActionTitles(), (Strings{"Okay"}));
    // The alert has to be closed before the next step, which works the fields beneath it and taps
    // Save again.
    ASSERT_TRUE(alert->pressActionWithTitle("Okay"));
    runFor(0.5);
    EXPECT_EQ(requestsTo(kSavePath), 0u);
  }
}

TEST_F(AddNewComplaintTest, TheDateRunsFromTodayForThirtyDaysAndTodayLimitsTheTime) {
  openForm();
  const double opened = clock_->now();
  auto dateInput = TextFieldInput::of(form->txtSuitableDate());
  auto timeInput = TextFieldInput::of(form->txtSuitableTime());
  EXPECT_EQ(dateInput->datePicker()->datePickerMode, uikit::DatePickerMode::kDate);
  EXPECT_EQ(dateInput->datePicker()->minimumDate, opened);
  EXPECT_EQ(dateInput->datePicker()->maximumDate, opened + 30 * kDay);
  EXPECT_EQ(timeInput->datePicker()->datePickerMode, uikit::DatePickerMode::kTime);
  // Nothing chosen yet: the creation moment counts as today.
  EXPECT_EQ(timeInput->datePicker()->minimumDate, opened);

  // Two minutes pass so that the opening moment and "now" differ. Choosing today must limit the
  // time from now, opened + 120, and not from when the form was opened.
  runFor(120);
  struct Case {
    const char* name;
    double picked;
    std::string shown;
    std::optional<double> timeMinimum;
  };
  // The form opens on 15/03/2026. Three days later is 18/03; forty days later is cut to the
  // thirtieth, 14/04. No minimum for the time means any hour of that later day can be chosen.
  const Case cases[] = {
      {"a later day", opened + 3 * kDay, "18/03/2026", std::nullopt},
      {"today, now", opened + 120, "15/03/2026", opened + 120},
      {"past the last day", opened + 40 * kDay, "14/04/2026", std::nullopt},
      // Clamped to the opening moment, which is now in the past.
      {"yesterday", opened - kDay, "15/03/2026", opened + 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pickDate(form->txtSuitableDate(), c.picked);
    EXPECT_EQ(form->txtSuitableDate()->text(), c.shown);
    EXPECT_EQ(form->selectedSuitableDate, c.shown);
    EXPECT_EQ(timeInput->datePicker()->minimumDate, c.timeMinimum);
  }
  // The last case left today chosen with a minimum two minutes past noon. Two hours and five
  // minutes after opening lies beyond that, so it is kept as picked: 14:05.
  pickDate(form->txtSuitableTime(), opened + 2 * 3600 + 5 * 60);
  EXPECT_EQ(form->txtSuitableTime()->text(), "14:05");
  EXPECT_EQ(form->selectedSuitableTime, "14:05");
}

// The texts go to the server: ASCII digits whatever the phone's language,
// where a formatter in the user's locale would write Arabic-Indic ones.
TEST_F(AddNewComplaintTest, DateAndTimeTextsKeepAsciiDigitsInArabic) {
  platform::Locale::setCurrentOverride(platform::Locale("ar_EG"));
  const double picked = kMarch2026 + 3 * kDay + 2 * 3600 + 5 * 60;
  platform::DateFormatter userLocale("dd/MM/yyyy");
  // Shows that a formatter in the user's locale really writes something else here. If it did not,
  // the checks that follow would prove nothing about the digits.
  ASSERT_NE(userLocale.stringFromDate(platform::Date{picked}), "18/03/2026");
  EXPECT_EQ(formattedString(platform::Date{picked}, "dd/MM/yyyy"), "18/03/2026");
  EXPECT_EQ(formattedString(platform::Date{picked}, "HH:mm"), "14:05");

  openForm();
  pickDate(form->txtSuitableDate(), picked);
  pickDate(form->txtSuitableTime(), picked);
  EXPECT_EQ(form->selectedSuitableDate, "18/03/2026");
  EXPECT_EQ(form->selectedSuitableTime, "14:05");
}

// A type belongs to its place: another place clears it at once, and only
// the reply to the latest category request fills the list, however late an
// older one arrives.
TEST_F(AddNewComplaintTest, AnotherPlaceClearsTheTypeAndALateReplyForTheOldPlaceIsIgnored) {
  openForm();
  choosePlace(0, 2);
  pickRow(form->txtTypeOfComplain(), 0);
  ASSERT_EQ(form->txtTypeOfComplain()->text(), "Lights");

  // Auditorium's reply is held on the server.
  server_.setJsonReply(kCategoryPath, kAuditoriumTypes);
  // Holding begins before the place is chosen, so this one reply is caught on the server while the
  // request itself still arrives and is counted.
  server_.holdReply(kCategoryPath);
  pickRow(form->txtComplainFor(), 1);
  // Checked straight after the choice, with no waiting: the old type has to be gone from the
  // screen, from the stored text and from the chosen category before any reply comes.
  EXPECT_EQ(form->txtTypeOfComplain()->text().value_or(""), "");
  EXPECT_EQ(form->complainType, "");
  EXPECT_FALSE(form->selectedComplainCategory);
  EXPECT_TRUE(form->arrComplainCategory.empty());
  EXPECT_EQ(pickerRows(form->txtTypeOfComplain()), Strings{});
  // The first request was Parking's. The second has to be on the server before the reply is
  // changed below, or Auditorium would be answered with Building's categories.
  ASSERT_TRUE(runUntil([&] { return requestsTo(kCategoryPath) == 2; }));

  // Building's is answered first. Queues stay busy while a reply is held, so
  // this waits for the categories alone instead of for idle queues.
  server_.setJsonReply(kCategoryPath, kBuildingTypes);
  // Lets new requests be answered while the one already held stays held, which puts the two
  // replies in the wrong order.
  server_.stopHoldingNewReplies(kCategoryPath);
  pickRow(form->txtComplainFor(), 2);
  ASSERT_TRUE(runUntil([&] { return form->arrComplainCategory.size() == 2; }));
  pickRow(form->txtTypeOfComplain(), 0);
  ASSERT_EQ(form->txtTypeOfComplain()->text(), "Lift");

  // The late reply reaches the client (its body is logged as it arrives).
  platform::LogCapture log;
  server_.releaseReply(kCategoryPath);
  // Waiting for the name in the log shows that the old reply did come in. Without it, an unchanged
  // list could simply mean that nothing had arrived yet.
  ASSERT_TRUE(runUntil([&] { return log.contains("Seats"); }));
  pump();
  EXPECT_EQ(pickerRows(form->txtTypeOfComplain()), (Strings{"Lift", "Other"}));
  EXPECT_EQ(form->txtTypeOfComplain()->text(), "Lift");
  ASSERT_TRUE(form->selectedComplainCategory);
  EXPECT_EQ(form->selectedComplainCategory->categoryID, 31);

  pickDate(form->txtSuitableTime(), clock_->now() + 3600);
  form->txtvComplainDescription.lock()->setText("Stuck");
  server_.clearRequests();
  tapSave();
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1; }));
  // The request has to carry the new place together with its own type: 3 with 31, nothing from
  // Parking or Auditorium.
  const Form sent = formsTo(kSavePath).front();
  EXPECT_EQ(field(sent, "FacilityTypeID"), "3");
  EXPECT_EQ(field(sent, "ComplainMappingID"), "31");
}

// A refused category request leaves no type of the old place behind to save.
TEST_F(AddNewComplaintTest, AFailedCategoryReplyAfterAPlaceChangeLeavesTheTypeEmpty) {
  openForm();
  choosePlace(0, 2);
  pickRow(form->txtTypeOfComplain(), 0);
  pickDate(form->txtSuitableTime(), clock_->now() + 3600);
  form->txtvComplainDescription.lock()->setText("Dark");
  // Set after Parking's categories have loaded, so only the request for the new place fails. The
  // other fields are already filled, which leaves the type as the only thing Save can complain
  // about.
  server_.setReply(kCategoryPath, Reply(500, "down"));
  platform::LogCapture log;
  pickRow(form->txtComplainFor(), 2);
  // The body is no JSON, so the log shows its size, not its text.
  ASSERT_TRUE(runUntil([&] { return log.contains("STATUS..: 500"); }));
  pump();
  server_.clearRequests();
  tapSave();
  runFor(0.5);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "Type of Complain field can not be empty.");
  EXPECT_EQ(requestsTo(kSavePath), 0u);
}

TEST_F(AddNewComplaintTest, ChoosingTheSamePlaceAgainAsksAgainAndClearsTheType) {
  // Choosing the same place differs from choosing another one: the request goes out again and the
  // type field empties, but the form still holds category 12 and the text "Gate".
  openForm();
  choosePlace(0, 2);
  EXPECT_EQ(formsTo(kCategoryPath).back(), (Form{{"FTID", "1"}}));
  pickRow(form->txtTypeOfComplain(), 1);
  pickRow(form->txtComplainFor(), 0);
  ASSERT_TRUE(runUntil([&] { return requestsTo(kCategoryPath) == 2; }));
  ASSERT_TRUE(runUntil([&] { return form->txtTypeOfComplain()->text().value_or("").empty(); }));
  // The chosen category stays, but must be chosen again on screen.
  ASSERT_TRUE(form->selectedComplainCategory);
  EXPECT_EQ(form->selectedComplainCategory->categoryID, 12);
  EXPECT_EQ(form->complainType, "Gate");
}

TEST_F(AddNewComplaintTest, ThePickerAndItsClosuresMoveTheAttachmentArea) {
  auto first = photoAsset("first", picture(64, 48, 5));
  auto second = photoAsset("second", picture(40, 30, 6));
  library->addAssets({first, second});
  pump();
  openForm();
  EXPECT_EQ(attachmentArea(), "empty");
  ASSERT_TRUE(form->imagePicker);
  auto& settings = *form->imagePicker->settings;
  EXPECT_EQ(form->imagePicker->doneButtonTitle, "Done");
  // At most two photos can be attached. A third tap must not push out an earlier choice, which is
  // what the next check is for.
  EXPECT_EQ(settings.selection().max(), 2);
  EXPECT_FALSE(settings.selection().unselectOnReachingMax());
  EXPECT_EQ(settings.theme().selectionStyle(), photopicker::Settings::Theme::SelectionStyle::kNumbered);
  EXPECT_EQ(settings.fetch().assets().supportedMediaTypes(),
            std::set<photopicker::Settings::Fetch::Assets::MediaTypes>{
                photopicker::Settings::Fetch::Assets::MediaTypes::kImage});
  // These three views stay hidden on the form; the attachments are shown by the dashed box and the
  // collection only.
  for (const auto& view : {form->attechmentImageContainerView(), form->attechmentImageOneView.lock(),
                           form->attechmentImageTwoView.lock()}) {
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isHidden());
  }

  pickPhotos({first, second});
  EXPECT_EQ(attachmentArea(), "filled");
  EXPECT_EQ(thumbnails(), (Strings{"first", "second"}));
  // The same picker keeps its selection for the next opening.
  const auto picker = form->imagePicker;

  // A cancel while photos are attached changes nothing.
  form->actionAttechment();
  ASSERT_TRUE(runUntil([&] { return form->presentedViewController() == picker; }));
  runFor(0.5);
  // The picker that was used before comes up again with its two photos still selected, so pressing
  // Done now would keep them.
  EXPECT_EQ(picker->selectedAssets().size(), 2u);
  picker->cancelButtonPressed();
  runFor(0.5);
  EXPECT_EQ(attachmentArea(), "filled");
  EXPECT_EQ(form->imagePicker, picker);

  // Done with nothing selected empties the area and starts a fresh picker.
  pickPhotos({});
  EXPECT_EQ(attachmentArea(), "empty");
  // Comparing the objects shows that the old picker was replaced and not just emptied, so no
  // selection can carry over into the next opening.
  EXPECT_NE(form->imagePicker, picker);
  EXPECT_TRUE(form->imagePicker->selectedAssets().empty());
  EXPECT_EQ(thumbnails(), Strings{});
}

TEST_F(AddNewComplaintTest, RemovingAThumbnailAsksFirstAndTheLastOneBringsBackTheDashedBox) {
  auto first = photoAsset("first", picture(64, 48, 7));
  auto second = photoAsset("second", picture(40, 30, 8));
  library->addAssets({first, second});
  pump();
  openForm();
  pickPhotos({first, second});
  ASSERT_EQ(thumbnails(), (Strings{"first", "second"}));
  const auto picker = form->imagePicker;

  // Presses the close button on one thumbnail, checks the question and gives the answer. The photo
  // may go only on "Yes"; the waits let the alert come up and leave before the thumbnails are
  // counted.
  auto pressOnRemoval = [&](long item, const std::string& answer) {
    auto cell = thumbnailCell(item);
    ASSERT_TRUE(cell);
    cell->actionCloseButton();
    runFor(0.5);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Alert");
    EXPECT_EQ(alert->message(), "Are you sure want to delete?");
    EXPECT_EQ(alert->displayedActionTitles(), (Strings{"Yes", "No"}));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->style(), uikit::AlertActionStyle::kDestructive);
    EXPECT_EQ(alert->actions()[1]->style(), uikit::AlertActionStyle::kDefault);
    ASSERT_TRUE(alert->pressActionWithTitle(answer));
    runFor(0.5);
  };
  pressOnRemoval(0, "No");
  EXPECT_EQ(thumbnails(), (Strings{"first", "second"}));
  pressOnRemoval(0, "Yes");
  EXPECT_EQ(thumbnails(), (Strings{"second"}));
  EXPECT_EQ(attachmentArea(), "filled");
  EXPECT_EQ(form->imagePicker, picker);
  // Item 0 again: with the first photo removed, the second has moved up into its place. Taking it
  // away too empties the area and brings a new picker, which the removal before did not.
  pressOnRemoval(0, "Yes");
  EXPECT_EQ(thumbnails(), Strings{});
  EXPECT_EQ(attachmentArea(), "empty");
  EXPECT_NE(form->imagePicker, picker);
  EXPECT_TRUE(form->imagePicker->selectedAssets().empty());
}

TEST_F(AddNewComplaintTest, SaveRepliesToastOrConfirmAndReturnToTheRoot) {
  // opener says whether the form was given a closure to report to. For alert and toast, nullopt
  // means none is shown and "" means one is shown without text. depthAfter is 1 when the stack
  // went back to its root and 3 when the form stayed.
  struct Case {
    const char* name;
    Reply reply;
    bool opener;
    std::optional<std::string> alert;
    std::optional<std::string> toast;
    int updates;
    std::size_t depthAfter;
  };
  const Case cases[] = {
      {"confirmed", Reply(200, R"({"IsSuccess":true,"Message":"Complaint saved"})"), true, "Complaint saved",
       std::nullopt, 1, 1},
      {"confirmed, no closure from the opener", Reply(200, R"({"IsSuccess":true,"Message":"Complaint saved"})"),
       false, "Complaint saved", std::nullopt, 0, 1},
      {"confirmed without message", Reply(200, R"({"IsSuccess":true})"), true, "", std::nullopt, 1, 1},
      {"refused", Reply(200, R"({"IsSuccess":false,"Message":"Try later"})"), true, std::nullopt, "Try later", 0, 3},
      {"refused without message", Reply(200, R"({"IsSuccess":false})"), true, std::nullopt, "", 0, 3},
      {"no verdict", Reply(200, R"({"Message":"?"})"), true, std::nullopt, std::nullopt, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearToast();
    openForm();
    fillForm();
    int updates = 0;
    std::size_t depthAtUpdate = 0;
    if (c.opener) {
      form->actionUpdateCount = [&] {
        ++updates;
        // Notes how deep the stack is at the moment of the call, since the form is gone by the
        // time the test could look for itself.
        depthAtUpdate = nav->viewControllers().size();
      };
    }
    server_.setReply(kSavePath, c.reply);
    // The reply is held before the tap so the loader can be seen running; an immediate answer
    // could hide it again before the test looked.
    server_.holdReply(kSavePath);
    server_.clearRequests();
    tapSave();
    ASSERT_TRUE(server_.waitForRequests(1, 5.0));
    // The loader stays while the reply is held.
    EXPECT_TRUE(runUntil([&] { return AppLoader::shared().isAnimating; }));
    server_.releaseReply(kSavePath);
    ASSERT_TRUE(runUntil([&] { return !AppLoader::shared().isAnimating; }));
    runFor(0.5);
    auto alert = alertOnScreen();
    EXPECT_EQ(alert ? alert->message() : std::nullopt, c.alert);
    EXPECT_EQ(toastOnScreen(), c.toast);
    if (alert) {
      EXPECT_EQ(alert->alertTitle(), "Alert");
      EXPECT_EQ(alert->displayedActionTitles(), (Strings{"Okay"}));
      // The saved complaint is not reported while the message is still up; it takes the Okay to
      // set off the report and the return to the root.
      EXPECT_EQ(updates, 0);
      ASSERT_TRUE(alert->pressActionWithTitle("Okay"));
      runFor(1.0);
    }
    EXPECT_EQ(updates, c.updates);
    // The opener hears of the save before the stack returns to its root.
    if (c.updates) {
      EXPECT_EQ(depthAtUpdate, 3u);
    }
    EXPECT_EQ(nav->viewControllers().size(), c.depthAfter);
    // A refused save keeps every entry for another try.
    if (c.depthAfter == 3) {
      EXPECT_EQ(form->txtTypeOfComplain()->text(), "Lights");
    }
  }
}

TEST_F(AddNewComplaintTest, ABrokenSaveReplyToastsItsErrorAndKeepsTheForm) {
  openForm();
  fillForm();
  server_.setReply(kSavePath, Reply(200, "not json"));
  tapSave();
  // The request is counted before its reply has been dealt with, so the loader has to have stopped
  // as well before the toast can be looked for.
  ASSERT_TRUE(runUntil([&] { return requestsTo(kSavePath) == 1 && !AppLoader::shared().isAnimating; }));
  runFor(0.3);
  auto toast = toastOnScreen();
  ASSERT_TRUE(toast);
  // Only asks that there is some text; the wording of the error is left open.
  EXPECT_FALSE(toast->empty());
  EXPECT_FALSE(alertOnScreen());
  EXPECT_EQ(nav->topViewController(), form);
}

// ---- the shrink loop ----

TEST(ShrinkImageForUploadTest, LowersTheQualityInStepsUntilTheBytesFitOrTwentyStepsAreDone) {
  const auto image = picture(8, 8, 9);
  const auto tooLarge = [](int, double) -> std::optional<std::size_t> { return 600000; };
  // answer gets the number of the call, counted from 0, and gives the size of that encoding or
  // nullopt for a failure. decodedSize 0 means the decoder is not reached, and kept tells whether
  // an image comes back.
  struct Case {
    const char* name;
    std::function<std::optional<std::size_t>(int, double)> answer;
    bool decodes;
    bool kept;
    int encodes;
    std::size_t decodedSize;
  };
  // The limit itself still fits: 512000 bytes need one encoding. In "fits after three steps" calls
  // 0, 1 and 2 are too large and call 3 fits, so there are 4 encodings. A failure at call 5 ends
  // the work with the sixth.
  const Case cases[] = {
      {"fits at once", [](int, double) -> std::optional<std::size_t> { return 1000; }, true, true, 1, 1000},
      {"exactly the limit fits", [](int, double) -> std::optional<std::size_t> { return 512000; }, true, true, 1,
       512000},
      {"fits after three steps",
       [](int call, double) -> std::optional<std::size_t> { return call < 3 ? 700000 : 400000; }, true, true, 4,
       400000},
      {"never fits: still sent after twenty steps", tooLarge, true, true, 21, 600000},
      {"the first encoding fails", [](int, double) -> std::optional<std::size_t> { return std::nullopt; }, true,
       false, 1, 0},
      {"a later encoding fails",
       [](int call, double) -> std::optional<std::size_t> {
         if (call == 5) return std::nullopt;
         return 600000;
       },
       true, false, 6, 0},
      {"the decoding fails", tooLarge, false, false, 21, 600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> qualities;
    std::vector<std::size_t> limits;
    int decodes = 0;
    std::size_t decodedSize = 0;
    const ComplaintPhotoUpload::Encoder encoder =
        [&](const uikit::Image&, double quality, std::size_t maxBytes) -> platform::Result<std::vector<std::uint8_t>> {
      // Read before this call's quality is added, so the first call is number 0.
      const int call = static_cast<int>(qualities.size());
      qualities.push_back(quality);
      limits.push_back(maxBytes);
      auto size = c.answer(call, quality);
      if (!size) return platform::Status::Internal("no encoding");
      // Two kinds of refusal with different results: "too large" makes the loop try a lower
      // quality, while the internal error above ends it without an image.
      if (*size > maxBytes) return platform::Status::ResourceExhausted("too large");
      // Only the length matters, as the decoder below records the size and does not look at the
      // content.
      return std::vector<std::uint8_t>(*size, 0x5A);
    };
    const ComplaintPhotoUpload::Decoder decoder = [&](const std::vector<std::uint8_t>& bytes) -> uikit::ImagePtr {
      ++decodes;
      decodedSize = bytes.size();
      return c.decodes ? picture(4, 4, 1) : nullptr;
    };
    const auto shrunk = ComplaintPhotoUpload::shrinkImageForUpload(*image, encoder, decoder);
    EXPECT_EQ(static_cast<bool>(shrunk), c.kept);
    ASSERT_EQ(static_cast<int>(qualities.size()), c.encodes);
    EXPECT_EQ(qualities.front(), 1.0);
    // Each step takes 0.05 off, so the fourth encoding is at 0.85. Repeated subtraction is not
    // exact in floating point, hence the tolerance.
    for (std::size_t i = 1; i < qualities.size(); ++i) EXPECT_NEAR(qualities[i], 1.0 - 0.05 * i, 1e-9) << i;
    // Every encoding but the twenty-first may stop at the limit; that one is sent whatever its size.
    for (std::size_t i = 0; i < limits.size(); ++i) {
      EXPECT_EQ(limits[i], i < 20 ? ComplaintPhotoUpload::kMaximumBytes : std::numeric_limits<std::size_t>::max())
          << i;
    }
    if (c.encodes == 21) {
      // The twentieth step lands just below zero, which ends the loop.
      EXPECT_LT(qualities.back(), 0.0);
      EXPECT_GT(qualities.back(), -1e-9);
      EXPECT_GT(qualities[19], 0.0);
    }
    EXPECT_EQ(decodedSize, c.decodedSize);
    // The decoder runs once, on the encoding that is kept, and not on the ones that were too
    // large.
    EXPECT_EQ(decodes, c.decodedSize ? 1 : 0);
  }
}

uikit::ImagePtr noisy(int width, int height, int amplitude) {
  auto bitmap = facility_test::PhotoFixture::noisyGradient(width, height, amplitude, 11);
  return uikit::Image::fromBitmap(bitmap.width, bitmap.height, std::move(bitmap.rgba));
}

// With the real codec: a camera-sized photo ends within the limit as JPEG
// and goes out as a PNG of its full size; pure noise stays larger even at
// the lowest quality and still goes out.
TEST(ShrinkImageForUploadTest, TheRealCodecShrinksAPhotoAndStillSendsOneThatStaysLarge) {
  struct Case {
    const char* name;
    int width, height, amplitude;
    bool fits;
    int encodes;  // 0: not checked
  };
  // Random noise hardly compresses, so the second picture goes through all twenty steps plus the
  // first try, 21 encodings. How many the first picture needs depends on the codec, so that number
  // is left open.
  const Case cases[] = {
      {"moderate noise on a gradient", 3000, 2000, 30, true, 0},
      {"noise alone", 3000, 2000, 255, false, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = noisy(c.width, c.height, c.amplitude);
    ASSERT_TRUE(image);
    int encodes = 0;
    std::size_t lastSize = 0;
    const auto real = ComplaintPhotoUpload::jpegEncoder();
    // Passes each call on to the real encoder and remembers the size of the last result. An
    // attempt refused as too large counts as 0, but the last attempt is the one that is sent, so
    // its true size is what remains.
    const ComplaintPhotoUpload::Encoder counting = [&](const uikit::Image& i, double quality, std::size_t maxBytes) {
      ++encodes;
      auto bytes = real(i, quality, maxBytes);
      lastSize = bytes.ok() ? bytes->size() : 0;
      return bytes;
    };
    const auto shrunk = ComplaintPhotoUpload::shrinkImageForUpload(*image, counting, ComplaintPhotoUpload::imageDecoder());
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(lastSize <= ComplaintPhotoUpload::kMaximumBytes, c.fits) << lastSize;
    // More than one encoding shows that the picture did not fit at full quality and the loop had
    // work to do.
    EXPECT_GT(encodes, 1);
    if (c.encodes) {
      EXPECT_EQ(encodes, c.encodes);
    }
    const auto png = ComplaintPhotoUpload::base64PngText(shrunk);
    ASSERT_TRUE(png);
    const std::string text = ComplaintPhotoUpload::jsonText({*png});
    // Only the quality is lowered, not the dimensions: a picture of 3000x2000 goes in and a PNG of
    // 3000x2000 comes out.
    EXPECT_EQ(uploadedSizes(text), (Strings{std::to_string(c.width) + "x" + std::to_string(c.height)}));
  }
}

// ---- thumbnails ----

class RecordingImageView : public uikit::ImageView {
 public:
  // Keeps the pictures in the order they were set. Looking at the final image alone would miss one
  // that was shown for a moment and then replaced.
  std::vector<uikit::ImagePtr> shown;
  void setImage(uikit::ImagePtr image) override {
    shown.push_back(image);
    uikit::ImageView::setImage(std::move(image));
  }
};

// A cell given another photo drops the request for the earlier one, so a
// late picture of a removed photo never shows.
TEST_F(AddNewComplaintTest, AThumbnailShowsOnlyThePhotoItWasLastGiven) {
  auto removed = photoAsset("removed", picture(64, 48, 12));
  auto kept = photoAsset("kept", picture(40, 30, 13));
  library->addAssets({removed, kept});
  pump();
  // The form is not opened in this test, so the nib has to be registered before it can be looked
  // up by name.
  AttechmentImageCell::registerNib();
  struct Case {
    const char* name;
    bool deliverFirst;
    Strings shown;
  };
  const Case cases[] = {
      {"given again before the first picture came", false, {"40x30"}},
      {"given again after it", true, {"64x48", "40x30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = uikit::Nib::named(AttechmentImageCell::kNibName)->instantiateWithOwner(nullptr);
    ASSERT_FALSE(objects.empty());
    auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(objects.front());
    ASSERT_TRUE(cell);
    // The cell only refers to its image view weakly, so this local pointer is what keeps the
    // recorder alive until the end of the case.
    auto recorder = std::make_shared<RecordingImageView>();
    cell->imgAttechment = recorder;
    cell->showAsset(removed);
    // With the pump the first picture arrives and is shown before the second photo is given.
    // Without it the first request is still open then, and its picture must not turn up later:
    // just 40x30 is expected.
    if (c.deliverFirst) pump();
    cell->showAsset(kept);
    pump();
    Strings shown;
    for (const auto& image : recorder->shown) {
      shown.push_back(std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight()));
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(AddNewComplaintTest, TheCellAndTheFormAreStyledAfterLayout) {
  openForm();
  // The styling is applied when the view is laid out, so a layout is forced before the layers are
  // looked at.
  form->view()->setNeedsLayout();
  form->view()->layoutIfNeeded();
  pump();
  auto description = form->txtvComplainDescription.lock();
  ASSERT_TRUE(description);
  EXPECT_EQ(description->layer().cornerRadius, 4.0);
  EXPECT_EQ(description->layer().borderWidth, 0.8);
  EXPECT_EQ(description->layer().borderColor, AppColor::darkGray());
  auto container = form->containerView.lock();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->layer().shadowOpacity, 0.4F);
  EXPECT_EQ(container->layer().shadowRadius, 3.0);
  auto dashed = form->attechmentDeshedView.lock();
  ASSERT_TRUE(dashed);
  // Layout runs often; the box keeps one dashed border.
  form->view()->setNeedsLayout();
  form->view()->layoutIfNeeded();
  pump();
  std::size_t dashedBorders = 0;
  // The dashed border is a shape layer added to the box, so counting those layers after a second
  // layout shows whether another one was put on top.
  for (const auto& layer : dashed->layer().sublayers()) {
    dashedBorders += std::dynamic_pointer_cast<uikit::ShapeLayer>(layer) ? 1 : 0;
  }
  EXPECT_EQ(dashedBorders, 1u);

  auto objects = uikit::Nib::named(AttechmentImageCell::kNibName)->instantiateWithOwner(nullptr);
  auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(objects.front());
  ASSERT_TRUE(cell);
  pump();
  auto frame = cell->imgContainerView.lock();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->layer().borderWidth, 1.2);
  EXPECT_EQ(frame->layer().borderColor, AppColor::darkGray());
  // A radius of half the height rounds the ends of the frame fully. It depends on the final
  // bounds, so it has to be set once the layout is known, and clipping keeps the picture inside
  // the curve.
  EXPECT_EQ(frame->layer().cornerRadius, frame->bounds().height() / 2);
  EXPECT_TRUE(frame->clipsToBounds());
}

}  // namespace
}  // namespace screens_test
