/*
 * Drives the complaint-closing popup, loaded from its storyboard, against a test server with
 * scripted replies, and checks what it shows, sends and leaves behind. Presenting the popup is
 * what starts the request for the details, so a test sets or holds that reply first; confirming
 * the close then sends the save request, whose form is compared field by field. Holding a reply or
 * suspending the picture queue lets a test look at the screen between two steps. The popup, the
 * closure counter and the server are shared through the fixture, so tests that present anew in a
 * loop dismiss the popup and clear the recorded requests at the end of each round.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Facility/Screens/Complaints/AttechmentImageCell.h"
#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/Device.h"
#include "tests/Facility/Screens/Complaints/UploadedPhotos.h"
#include "tests/support/PhotoFixture.h"
#include "tests/Facility/Screens/Complaints/FacilityTaskFixture.h"

namespace screens_test {
namespace {

using D = platform::Value::Dictionary;

// Base64 of a PNG of the given pixel size.
std::string pngText(double width, double height) {
  // The tests recognise such a picture by its pixel size alone, so callers give different sizes,
  // such as 3x2 and 4x5, to pictures they must tell apart.
  auto png = uikit::Image::filled({width, height}, AppColor::green())->pngData();
  return platform::Base64::encode(*png);
}

// The identifier is what thumbnails() reports and the pixel size is what the upload is checked by,
// so photos used together need to differ in both. The seed is handed to the bitmap maker.
photos::AssetPtr photoAsset(const std::string& id, int width, int height, unsigned seed) {
  auto bitmap = facility_test::PhotoFixture::photoLike(width, height, seed);
  // Just the pixel buffer is moved out; width and height are plain values and stay readable
  // whatever the order in which the arguments are evaluated.
  auto image = uikit::Image::fromBitmap(bitmap.width, bitmap.height, std::move(bitmap.rgba));
  photos::Asset::Fields f;
  f.localIdentifier = id;
  f.pixelWidth = width;
  f.pixelHeight = height;
  // A fixed date keeps the asset the same from run to run.
  f.creationDate = 1700000000.0;
  f.image = image;
  return photos::Asset::make(std::move(f));
}

// Adds the popup, its default server replies and the steps a user takes on it to the base fixture.
// The helpers that use ASSERT macros return void, because those macros leave the function with a
// plain return.
class ComplainClosurePopupTest : public FacilityTaskFixture {
 protected:
  // Stays empty until sharedLibraryIn() is called; TearDown takes a non-empty path as the sign
  // that a library has to be unshared and a folder deleted.
  std::filesystem::path photoFolder_;
  void SetUp() override {
    FacilityTaskFixture::SetUp();
    // By default both requests succeed. A test that needs another answer replaces it before the
    // request goes out.
    server_.setJsonReply(kGetPath, R"({"IsSuccess":true,"TenantID":12,"FacilityType":"Parking","Remark":"Dark"})");
    server_.setJsonReply(kSavePath, R"({"IsSuccess":true,"Message":"Complain closed"})");
  }
  void TearDown() override {
    // The test's own reference goes first, so it does not keep the screen alive while the library
    // and the base fixture are taken down.
    popup.reset();
    if (!photoFolder_.empty()) {
      // Unshared before the folder is deleted, so the shared library is never one whose files are
      // already gone.
      photos::PhotoLibrary::setShared(nullptr);
      std::filesystem::remove_all(photoFolder_);
    }
    FacilityTaskFixture::TearDown();
  }

  // A photo library on a fresh folder, shared for the picker; gone at the end.
  std::shared_ptr<photos::PhotoLibrary> sharedLibraryIn(const std::string& name) {
    // The process id keeps test processes running side by side out of each other's folder. Ids are
    // reused, so leftovers under the same name are removed first; removing a folder that does not
    // exist is no error.
    photoFolder_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(photoFolder_);
    std::filesystem::create_directories(photoFolder_);
    auto library = photos::PhotoLibrary::create(photoFolder_.string());
    photos::PhotoLibrary::setShared(library);
    return library;
  }

  // Presented as the task list does, over the root screen; with withClosure
  // the closure counts its calls.
  void presentPopup(bool withClosure = true) {
    // The storyboard hands out a general screen type. The cast gives null if the scene is of
    // another class, and the check below stops there.
    popup = std::dynamic_pointer_cast<ComplainClosurePopupVC>(
        Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "ComplainClosurePopupVC"));
    ASSERT_TRUE(popup);
    // Set before presenting, which starts the screen's work. The same "41" is expected back as
    // "ID" in the close form.
    popup->complainId = "41";
    // The lambda holds a plain pointer to the fixture. That works because TearDown drops the popup
    // while the fixture still exists.
    if (withClosure) popup->closeComplainClosure = [this] { ++closures; };
    popup->modalPresentationStyle = uikit::ModalPresentationStyle::kOverCurrentContext;
    ASSERT_TRUE(nav->present(popup, false));
    // Several tests hold the details reply, so this step must not depend on it; waiting for the
    // reply is left to the caller.
    stepHeld(0);
  }
  // Presented, the details answered and shown.
  void openPopup(bool withClosure = true) {
    // Needs a details reply that is accepted: objComplainList stays empty after a refused or
    // undecodable one, and the wait below would fail. Tests of such replies call presentPopup()
    // instead.
    presentPopup(withClosure);
    ASSERT_TRUE(waitForRequests(kGetPath, 1));
    ASSERT_TRUE(runUntil([&] { return popup->objComplainList.has_value(); }));
    runFor(0.5);
  }
  // An alert over the popup is presented by the popup itself, so the popup still counts as shown
  // then. Call it with popup set, since two null pointers would compare equal.
  bool popupShown() { return nav->presentedViewController() == popup; }
  // A popup that has no indicator yet counts as not spinning.
  bool spinning() { return popup->activityIndicator && popup->activityIndicator->isAnimating(); }

  // Taps the close-complaint button and answers the confirmation.
  void confirmClose(const std::string& answer) {
    // The outlets are weak pointers, hence the lock() before use. The answer is the title of the
    // alert's button, "Yes" or "No", so the order of the buttons does not matter here.
    ASSERT_TRUE(popup->btnCloseComplain.lock()->tap());
    runFor(0.5);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->pressActionWithTitle(answer));
    // The action runs once the alert is gone; its request may be held.
    stepHeld(0.5);
  }

  // "empty" (dashed box only), "filled" (thumbnails only) or "mixed".
  std::string attachmentArea() {
    auto dashed = popup->attechmentDeshedView.lock();
    auto thumbnails = popup->attechmentImageContainerView.lock();
    // The two areas are meant to be exclusive. Both visible or both hidden falls through to
    // "mixed", which no test expects, so either state fails the comparison with a readable word.
    if (!dashed->isHidden() && thumbnails->isHidden()) return "empty";
    if (dashed->isHidden() && !thumbnails->isHidden()) return "filled";
    return "mixed";
  }
  std::vector<std::string> thumbnails() {
    // Lets pending main-loop work finish, so the collection is asked after a change has reached
    // it.
    pump();
    std::vector<std::string> shown;
    auto collection = popup->collAttechmentImages.lock();
    for (long i = 0; i < collection->numberOfItemsInSection(0); ++i) {
      // Asks the popup for the cell directly, as the collection view would. The identifier comes
      // from the selection at the same index, so the result shows the count and order of the
      // selected photos, and "<no cell>" marks an item whose cell has another class.
      auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(
          popup->collectionViewCellForItemAtIndexPath(*collection, uikit::IndexPath::forItem(i, 0)));
      shown.push_back(cell ? (*popup->arrSelectedImages)[static_cast<std::size_t>(i)]->localIdentifier() : "<no cell>");
    }
    return shown;
  }
  // A tap on the dashed box, the selection, Done.
  void pickPhotos(const std::vector<photos::AssetPtr>& assets) {
    popup->actionAttechment();
    // Done is pressed only once the picker is really on screen, because what follows acts on a
    // presented picker.
    ASSERT_TRUE(runUntil([&] { return popup->presentedViewController() == popup->imagePicker; }));
    runFor(0.5);
    // Sets the whole selection at once, in the order given: {second, first} later shows as
    // thumbnails "second", "first".
    popup->imagePicker->assetStore->setAssets(assets);
    popup->imagePicker->doneButtonPressed();
    runFor(0.5);
  }
  // The close button of a thumbnail, then the answer to the removal alert.
  void removeThumbnail(long item, const std::string& answer) {
    // The item is the position at the time of the call. After item 0 is removed the next photo
    // moves up to 0, so removing two photos means asking for item 0 twice.
    auto collection = popup->collAttechmentImages.lock();
    auto cell = std::dynamic_pointer_cast<AttechmentImageCell>(
        popup->collectionViewCellForItemAtIndexPath(*collection, uikit::IndexPath::forItem(item, 0)));
    ASSERT_TRUE(cell && cell->closeButtonTapped);
    // Runs the handler the popup put on the cell, which must ask before it removes anything.
    cell->closeButtonTapped();
    runFor(0.5);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Alert"));
    EXPECT_EQ(alert->message(), std::optional<std::string>("Are you sure want to delete?"));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), std::optional<std::string>("Yes"));
    // This question lists "Yes" first and marks it destructive, whereas the question before
    // closing the complaint lists "No" first.
    EXPECT_EQ(alert->actions()[0]->style(), uikit::AlertActionStyle::kDestructive);
    EXPECT_EQ(alert->actions()[1]->title(), std::optional<std::string>("No"));
    ASSERT_TRUE(alert->pressActionWithTitle(answer));
    runFor(0.5);
  }

  // A strong reference, so the screen object outlives its dismissal until a test or TearDown
  // resets it.
  std::shared_ptr<ComplainClosurePopupVC> popup;
  // A count and not a flag, so that a second call would be noticed.
  int closures = 0;
};

// Checks the body builder by itself first, as it is static and needs no screen, and then one body
// as the server receives it.
TEST_F(ComplainClosurePopupTest, TheCloseBodyTakesTheDetailsCommentAndPhotos) {
  MDLCloseComplainGet full;
  full.tenantID = 12;
  full.facilityType = "Parking";
  // Left as constructed, with no tenant and no type; the body must then carry 0 and an empty text
  // instead of leaving the keys out.
  MDLCloseComplainGet nulls;  // "TenantID" and "FacilityType" null or absent
  struct Case {
    const char* name;
    std::optional<MDLCloseComplainGet> details;
    std::string remark;
    std::vector<std::string> photos;
    D body;
  };
  // The photos travel as one text holding a JSON array. No photos give "[]"; "ab/c" and "de+f"
  // give one entry to a line in the same order, with the slash written as \/ and the plus sign
  // unchanged.
  const Case cases[] = {
      {"no details", std::nullopt, "", {},
       D{{"TenantID", 0}, {"ID", "41"}, {"Remark", ""}, {"FacilityType", ""}, {"StrImgupload", "[]"}}},
      {"null tenant and type", nulls, "Done", {},
       D{{"TenantID", 0}, {"ID", "41"}, {"Remark", "Done"}, {"FacilityType", ""}, {"StrImgupload", "[]"}}},
      {"details and two photos in order", full, "Replaced / fixed", {"ab/c", "de+f"},
       D{{"TenantID", 12},
         {"ID", "41"},
         {"Remark", "Replaced / fixed"},
         {"FacilityType", "Parking"},
         {"StrImgupload", "[\n  \"ab\\/c\",\n  \"de+f\"\n]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComplainClosurePopupVC::closeComplainBody(c.details, "41", c.remark, c.photos), c.body);
  }

  // On the wire: a null tenant, no comment and no photos.
  server_.setJsonReply(kGetPath, R"({"IsSuccess":true,"TenantID":null,"FacilityType":null,"Remark":"Dark"})");
  openPopup();
  confirmClose("Yes");
  ASSERT_TRUE(waitForRequests(kSavePath, 1));
  // The number 0 arrives as the text "0" in the form. "Remark" is the resolver's comment, empty
  // here, and not the "Dark" that came with the details.
  EXPECT_EQ(formsOf(kSavePath)[0], (Form{{"FacilityType", ""},
                                         {"ID", "41"},
                                         {"Remark", ""},
                                         {"StrImgupload", "[]"},
                                         {"TenantID", "0"}}));
}

// What the received-photo row shows for the details' "ImageUpload". The
// image views start with a marker picture, so "kept" can be told apart
// from "cleared".
TEST_F(ComplainClosurePopupTest, ReceivedPhotosFollowTheImageUploadList) {
  // An entry is a data URL: the text before the comma says what it is, the text after it is the
  // picture.
  const std::string png32 = "data:image/png;base64," + pngText(3, 2);
  const std::string png45 = "data:image/png;base64," + pngText(4, 5);
  const std::string png67 = "data:image/png;base64," + pngText(6, 7);
  // Entries are put between quotes as they are, so they must already be valid inside a JSON
  // string. {a, b} gives ["a","b"]; the comma goes before every entry but the first.
  const auto list = [](std::vector<std::string> entries) {
    std::string json = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) json += (i ? ",\"" : "\"") + entries[i] + "\"";
    return json + "]";
  };
  struct Case {
    const char* name;
    std::optional<std::string> imageUpload;  // JSON; none: key absent
    std::string shown;
  };
  // The expected text names the row, then each view with "hidden" if it is hidden, then its
  // picture. An entry without a comma behaves differently by list length: alone it leaves the
  // marker in view one, while in a pair it empties its view. The bad Base64 holds a JSON \n, so a
  // line break lands inside the text. In the last case splitting at commas gives two empty pieces
  // first; once they are dropped, the picture is the second piece as usual.
  const Case cases[] = {
      {"absent list leaves the row as laid out", std::nullopt, "row | one marker | two marker"},
      {"empty list hides the row", "[]", "row hidden | one marker | two marker"},
      {"one entry", list({png32}), "row | one 3x2 | two hidden marker"},
      {"two entries", list({png32, png45}), "row | one 3x2 | two 4x5"},
      {"three entries show the first two", list({png32, png45, png67}), "row | one 3x2 | two 4x5"},
      {"a single entry without comma keeps the view", list({pngText(3, 2)}), "row | one marker | two hidden marker"},
      {"an entry without comma among two clears its view", list({png32, pngText(4, 5)}), "row | one 3x2 | two none"},
      {"bad Base64 keeps the view", list({"data:image/png;base64,iVBOR\\nw0K", png45}), "row | one marker | two 4x5"},
      {"empty pieces are dropped", list({",," + png32}), "row | one 3x2 | two hidden marker"},
  };
  const auto marker = uikit::Image::filled({9, 9}, AppColor::silver());
  const auto describe = [&](const std::shared_ptr<uikit::ImageView>& view) {
    const auto image = view->image();
    std::string text = view->isHidden() ? "hidden " : "";
    if (!image) return text + "none";
    // Compared by pointer, so a new picture is not mistaken for the marker, even one of the same
    // size.
    if (image == marker) return text + "marker";
    return text + std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no value the key is left out altogether, which is a different case from an empty list:
    // the row stays visible instead of being hidden.
    server_.setJsonReply(kGetPath, std::string(R"({"IsSuccess":true,"Remark":"Dark")") +
                                       (c.imageUpload ? ",\"ImageUpload\":" + *c.imageUpload : "") + "}");
    // Held until the markers are in place. Otherwise the reply could set the pictures first and
    // the markers would then cover them.
    server_.holdReply(kGetPath);
    presentPopup();
    popup->imgReceivedOne.lock()->setImage(marker);
    popup->imgReceivedTwo.lock()->setImage(marker);
    server_.releaseReply(kGetPath);
    ASSERT_TRUE(runUntil([&] { return popup->objComplainList.has_value(); }));
    // The pictures come after the details, from their own queue, so they are given time to arrive
    // before the views are read.
    runFor(0.5);
    auto one = popup->imgReceivedOne.lock();
    auto two = popup->imgReceivedTwo.lock();
    EXPECT_EQ(std::string(popup->photoStackView.lock()->isHidden() ? "row hidden" : "row") + " | one " +
                  describe(one) + " | two " + describe(two),
              c.shown);
    // The description must show whatever became of the pictures.
    EXPECT_EQ(popup->lblComplainDescription.lock()->text(), std::optional<std::string>("Dark"));
    nav->dismiss(false);
    pump();
    server_.clearRequests();
  }
}

// The server's pictures are decoded off the main loop (a 47 MB one held
// every screen for seconds): with their queue held, the details show and the
// screen answers while the views keep what they had; let go, the pictures
// come.
TEST_F(ComplainClosurePopupTest, ReceivedPhotosAreDecodedOffTheMainLoop) {
  const std::string entries = "[\"data:image/png;base64," + pngText(3, 2) + "\",\"data:image/png;base64," +
                              pngText(4, 5) + "\"]";
  server_.setJsonReply(kGetPath, R"({"IsSuccess":true,"Remark":"Dark","ImageUpload":)" + entries + "}");
  server_.holdReply(kGetPath);
  presentPopup();
  const auto marker = uikit::Image::filled({9, 9}, AppColor::silver());
  popup->imgReceivedOne.lock()->setImage(marker);
  popup->imgReceivedTwo.lock()->setImage(marker);
  // Suspended before the reply is let go, so no decoding can start ahead of the checks below.
  ComplaintPhotoUpload::pictureQueue()->suspend();
  server_.releaseReply(kGetPath);
  ASSERT_TRUE(runUntil([&] { return popup->objComplainList.has_value(); }));
  runFor(0.5);
  // Shows that the details reached the screen, so the markers checked next are there because
  // decoding is pending and not because nothing has arrived.
  EXPECT_EQ(popup->lblComplainDescription.lock()->text(), std::optional<std::string>("Dark"));
  EXPECT_EQ(popup->imgReceivedOne.lock()->image(), marker);
  EXPECT_EQ(popup->imgReceivedTwo.lock()->image(), marker);
  ComplaintPhotoUpload::pictureQueue()->resume();
  // Waits for the second view, which is filled last; by then the first must have its picture too.
  // The sizes tell them apart: 3x2 in view one, 4x5 in view two.
  ASSERT_TRUE(runUntil([&] { return popup->imgReceivedTwo.lock()->image() != marker; }));
  EXPECT_EQ(popup->imgReceivedOne.lock()->image()->pixelWidth(), 3);
  EXPECT_EQ(popup->imgReceivedTwo.lock()->image()->pixelHeight(), 5);
}

// Two 8192x8192 pictures of the server, stepped through their queue: each
// is decoded for its view's size in pixels (aspect fill), not whole, and
// shown once made; the second is decoded only after the first is shown.
// A gate queued behind the first decode holds the queue: the first picture
// comes while the second's decode waits behind the gate.
TEST_F(ComplainClosurePopupTest, EachReceivedPhotoIsMadeForItsViewAndShownBeforeTheNextIsDecoded) {
  const std::string entry =
      "data:image/jpeg;base64," + platform::Base64::encode(facility_test::PhotoFixture::greyJpeg(8192, 8192));
  server_.setJsonReply(kGetPath,
                       R"({"IsSuccess":true,"Remark":"Dark","ImageUpload":[")" + entry + "\",\"" + entry + "\"]}");
  server_.holdReply(kGetPath);
  presentPopup();
  const auto marker = uikit::Image::filled({9, 9}, AppColor::silver());
  auto one = popup->imgReceivedOne.lock();
  auto two = popup->imgReceivedTwo.lock();
  one->setImage(marker);
  two->setImage(marker);
  const auto& queue = ComplaintPhotoUpload::pictureQueue();
  // The order of the next steps fills the queue: suspended, it collects the first decode when the
  // details arrive, then the gate, and only then is it resumed. The second decode is queued after
  // the first picture is shown, so it lands behind the gate.
  queue->suspend();
  server_.releaseReply(kGetPath);
  ASSERT_TRUE(runUntil([&] { return popup->objComplainList.has_value(); }));
  runFor(0.5);
  // Opened on every way out, so a failed check leaves no block waiting.
  struct Gate {
    std::promise<void> promise;
    // A promise can be fulfilled only once and throws on a second try. The flag lets the
    // destructor call release() again after the test has done so.
    bool open = false;
    void release() {
      if (!open) promise.set_value();
      open = true;
    }
    ~Gate() { release(); }
  } gate;
  // A shared future can be copied, so the block holds its own copy and does not refer to the gate
  // object.
  auto opened = gate.promise.get_future().share();
  queue->async([opened] { opened.wait(); });
  queue->resume();
  const auto size = [](const std::shared_ptr<uikit::ImageView>& view) {
    const auto image = view->image();
    return image ? std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight()) : "none";
  };
  // The view's size is in points and the picture's in pixels, so it is converted for the device
  // before comparing. The casts drop any fraction. The same text is used for both views, which
  // therefore must be of equal size.
  const uikit::Size pixels = uikit::Device::pixelSize(one->bounds().size);
  const std::string forTheView = std::to_string(static_cast<int>(pixels.width)) + "x" +
                                 std::to_string(static_cast<int>(pixels.height));
  ASSERT_TRUE(runUntil([&] { return one->image() != marker; }));
  EXPECT_EQ(size(one), forTheView);
  // The main loop goes on; the second picture's decode waits behind the gate.
  (void)clock_->runUntil([] { return false; }, 0.3);
  EXPECT_EQ(two->image(), marker);
  gate.release();
  ASSERT_TRUE(runUntil([&] { return two->image() != marker; }));
  EXPECT_EQ(size(two), forTheView);
}

// A picture still waiting for its turn when the popup is closed is not
// decoded: a refused one, which logs when decoded, shows whether it was.
TEST_F(ComplainClosurePopupTest, AReceivedPhotoWaitingWhenThePopupClosesIsNotDecoded) {
  using Z = facility_test::PhotoFixture::ZeroPng;
  const std::string entry = "data:image/png;base64," +
                            platform::Base64::encode(facility_test::PhotoFixture::zeroPngOf(Z{2000000, 1, 8, false, 0, 0}));
  server_.setJsonReply(kGetPath, R"({"IsSuccess":true,"Remark":"Dark","ImageUpload":[")" + entry + "\"]}");
  server_.holdReply(kGetPath);
  presentPopup();
  const auto queue = ComplaintPhotoUpload::pictureQueue();
  // Keeps the decode waiting in the queue while the popup is closed.
  queue->suspend();
  server_.releaseReply(kGetPath);
  ASSERT_TRUE(runUntil([&] { return popup->objComplainList.has_value(); }));
  runFor(0.5);
  // Started before the popup closes, so it covers the whole time in which the waiting decode might
  // still run.
  platform::LogCapture capture;
  popup->actionClosePopup();
  stepHeld(1.0);
  ASSERT_FALSE(nav->presentedViewController());
  // With the test's own reference dropped, the popup must be gone. This proves that the block
  // still waiting in the queue does not keep it alive.
  std::weak_ptr<ComplainClosurePopupVC> gone = popup;
  popup.reset();
  pump();
  ASSERT_TRUE(gone.expired());
  // Atomic, because it is set on the queue and read on the main loop.
  std::atomic<bool> drained{false};
  // Queued behind the waiting decode. Once this block has run, the decode has had its turn, so the
  // count below is final.
  queue->async([&drained] { drained = true; });
  queue->resume();
  ASSERT_TRUE(runUntil([&] { return drained.load(); }));
  EXPECT_EQ(capture.count("not decoded"), 0u);
}

// In these cases the details are not taken over: no model is kept, the loader stops and the popup
// stays open.
TEST_F(ComplainClosurePopupTest, DetailsFailuresToastAndLeaveTheDescriptionEmpty) {
  struct Case {
    const char* name;
    Reply reply;
    bool anyText;  // a decoding failure's description
    std::string toast;
  };
  // A reply without "IsSuccess" counts as refused, and without "Message" its toast is empty. The
  // tenant sent as the text "12" does not decode as a number; the wording of that failure is not
  // fixed, so it is only checked to be non-empty.
  const Case cases[] = {
      {"refused", Reply(200, R"({"IsSuccess":false,"Message":"Unknown complaint","Remark":"x"})"), false,
       "Unknown complaint"},
      {"no verdict", Reply(200, R"({"Remark":"x"})"), false, ""},
      {"undecodable", Reply(200, R"({"TenantID":"12"})"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A toast left from the round before would satisfy the wait below at once.
    settleToast();
    server_.setReply(kGetPath, c.reply);
    presentPopup();
    ASSERT_TRUE(waitForRequests(kGetPath, 1));
    ASSERT_TRUE(runUntil([&] { return toastOnScreen().has_value(); }));
    runFor(0.3);
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    EXPECT_FALSE(popup->objComplainList);
    if (c.anyText) {
      EXPECT_FALSE(toastOnScreen()->empty());
    } else {
      EXPECT_EQ(toastOnScreen(), c.toast);
    }
    // Two of the replies carry the remark "x", so text taken from a refused reply would show up
    // here.
    EXPECT_EQ(popup->lblComplainDescription.lock()->text().value_or(""), "");
    EXPECT_TRUE(popupShown());
    nav->dismiss(false);
    pump();
    server_.clearRequests();
  }
}

// "No" first, then "Yes"; "No" sends nothing; "Yes" sends, toasts the
// server's message, calls the closure once and dismisses.
TEST_F(ComplainClosurePopupTest, ConfirmedCloseToastsTellsThePresenterOnceAndDismisses) {
  openPopup();
  ASSERT_TRUE(popup->btnCloseComplain.lock()->tap());
  runFor(0.5);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Are you sure?"));
  EXPECT_EQ(alert->message(), std::optional<std::string>("Do you want to close this complain?"));
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0]->title(), std::optional<std::string>("No"));
  EXPECT_EQ(alert->actions()[1]->title(), std::optional<std::string>("Yes"));
  ASSERT_TRUE(alert->pressActionWithTitle("No"));
  // Gives a request sent by mistake time to reach the server before the form list is checked.
  runFor(1.0);
  EXPECT_TRUE(formsOf(kSavePath).empty());
  EXPECT_TRUE(popupShown());
  EXPECT_EQ(closures, 0);

  popup->txtvResolverComment.lock()->setText("Bulb replaced");
  settleToast();
  // With the reply held, the spinner and the loader can be seen while the request is under way.
  server_.holdReply(kSavePath);
  confirmClose("Yes");
  ASSERT_TRUE(waitForRequests(kSavePath, 1));
  EXPECT_TRUE(spinning());
  EXPECT_TRUE(AppLoader::shared().isAnimating);
  server_.releaseReply(kSavePath);
  // The toast and the stopped spinner are checked as soon as the closure has run, so both must be
  // in place by then.
  ASSERT_TRUE(runUntil([&] { return closures > 0; }));
  EXPECT_EQ(toastOnScreen(), std::optional<std::string>("Complain closed"));
  EXPECT_FALSE(spinning());
  // Leaves time for the dismissal to finish and for a second closure call, if there were one, to
  // be counted.
  runFor(1.0);
  EXPECT_EQ(closures, 1);
  EXPECT_FALSE(nav->presentedViewController());
  // Tenant and type come from the details, the remark from the text view.
  EXPECT_EQ(formsOf(kSavePath)[0], (Form{{"FacilityType", "Parking"},
                                         {"ID", "41"},
                                         {"Remark", "Bulb replaced"},
                                         {"StrImgupload", "[]"},
                                         {"TenantID", "12"}}));
}

// The closure is optional. With none to count, the toast is the sign that the reply has been
// handled.
TEST_F(ComplainClosurePopupTest, AConfirmedCloseWithoutClosureStillToastsAndDismisses) {
  openPopup(false);
  confirmClose("Yes");
  ASSERT_TRUE(runUntil([&] { return toastOnScreen() == std::optional<std::string>("Complain closed"); }));
  runFor(1.0);
  EXPECT_FALSE(nav->presentedViewController());
}

// A refused or unreadable close keeps the popup with its comment, stops the
// spinner and does not tell the presenter; confirming again sends anew.
TEST_F(ComplainClosurePopupTest, AFailedCloseKeepsThePopupAndItsEntries) {
  // One popup serves all the cases, so each round also shows that the popup can still be used
  // after the failure before it.
  openPopup();
  popup->txtvResolverComment.lock()->setText("Needs a part");
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> toast;  // none: any text
  };
  // As with the details, a reply without "IsSuccess" counts as refused, and its message is shown.
  const Case cases[] = {
      {"refused", Reply(200, R"({"IsSuccess":false,"Message":"Already closed"})"), "Already closed"},
      {"no verdict", Reply(200, R"({"Message":"Server busy"})"), "Server busy"},
      {"undecodable", Reply(200, "<html>"), std::nullopt},
  };
  // The requests are not cleared between rounds, so the expected number grows by one each time and
  // the newest form is the last.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settleToast();
    server_.setReply(kSavePath, c.reply);
    confirmClose("Yes");
    ASSERT_TRUE(waitForRequests(kSavePath, ++sent));
    ASSERT_TRUE(runUntil([&] { return !spinning(); }));
    pump();
    ASSERT_TRUE(toastOnScreen());
    if (c.toast) {
      EXPECT_EQ(toastOnScreen(), c.toast);
    }
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    runFor(1.0);
    EXPECT_TRUE(popupShown());
    EXPECT_EQ(closures, 0);
    EXPECT_EQ(popup->txtvResolverComment.lock()->text(), "Needs a part");
    EXPECT_EQ(formsOf(kSavePath).back(), (Form{{"FacilityType", "Parking"},
                                               {"ID", "41"},
                                               {"Remark", "Needs a part"},
                                               {"StrImgupload", "[]"},
                                               {"TenantID", "12"}}));
  }
}

// No reply comes offline or on a refused connection: the spinner still
// stops, the popup stays and no toast is added.
TEST_F(ComplainClosurePopupTest, TheSpinnerStopsWhenTheCloseIsNotDelivered) {
  std::string closedURL;
  {
    // Started to get an address and stopped at the end of the block, so nothing listens there any
    // more and connections are refused.
    Server closed;
    ASSERT_TRUE(closed.start());
    closedURL = closed.baseURL();
  }
  struct Case {
    const char* name;
    bool offline;
  };
  const Case cases[] = {{"offline", true}, {"connection refused", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened while the server can still be reached, as the details have to load. The connection is
    // broken only afterwards.
    openPopup();
    popup->txtvResolverComment.lock()->setText("Done");
    settleToast();
    if (c.offline) {
      NetworkReachability::shared().isNetworkReachable = false;
    } else {
      UserDefaultsAccess::setValue(platform::Value(closedURL), UserDefaultsKey::serverUrl);
    }
    confirmClose("Yes");
    ASSERT_TRUE(runUntil([&] { return !spinning(); }));
    runFor(1.0);
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    EXPECT_EQ(toastOnScreen(), std::nullopt);
    EXPECT_EQ(closures, 0);
    EXPECT_EQ(popup->txtvResolverComment.lock()->text(), "Done");
    // The request layer's own "Sorry" alert sits over the popup.
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
    EXPECT_EQ(alert->presentingViewController(), popup);
    // Both settings outlast the popup, so both are put back whichever one was changed; the next
    // round has to load its details again.
    NetworkReachability::shared().isNetworkReachable = true;
    UserDefaultsAccess::setValue(platform::Value(server_.baseURL()), UserDefaultsKey::serverUrl);
    // The alert lies over the popup, so it is dismissed first.
    ASSERT_TRUE(alert->dismiss(false));
    pump();
    nav->dismiss(false);
    pump();
    server_.clearRequests();
  }
}

// Closed before the details come: the popup goes at once, and the late
// reply still hides the loader and toasts.
TEST_F(ComplainClosurePopupTest, ClosingBeforeTheDetailsSendsNothing) {
  // A refusal with a message of its own makes the late reply visible as a toast.
  server_.setJsonReply(kGetPath, R"({"IsSuccess":false,"Message":"Late"})");
  server_.holdReply(kGetPath);
  presentPopup();
  ASSERT_TRUE(waitForRequests(kGetPath, 1));
  EXPECT_TRUE(AppLoader::shared().isAnimating);
  // The test still holds the popup, so the screen object exists when the reply arrives, though it
  // is no longer presented.
  popup->actionClosePopup();
  stepHeld(1.0);
  EXPECT_FALSE(nav->presentedViewController());
  server_.releaseReply(kGetPath);
  ASSERT_TRUE(runUntil([&] { return toastOnScreen() == std::optional<std::string>("Late"); }));
  pump();
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  EXPECT_TRUE(formsOf(kSavePath).empty());
  EXPECT_EQ(closures, 0);
}

// The resolver's photos: picked in order, removed after a question, sent
// as PNG texts of the shrunk photos; a failed close keeps them.
TEST_F(ComplainClosurePopupTest, PhotosOfTheWorkAreAskedBeforeRemovalAndSentInPickerOrder) {
  auto library = sharedLibraryIn("closure-popup-photos");
  // The different sizes identify the photos in the upload, where their identifiers do not appear.
  auto first = photoAsset("first", 64, 48, 7);
  auto second = photoAsset("second", 40, 30, 8);
  library->addAssets({first, second});
  pump();

  openPopup();
  EXPECT_EQ(attachmentArea(), "empty");
  EXPECT_EQ(popup->imagePicker->settings->selection().max(), 2);
  EXPECT_EQ(popup->imagePicker->settings->theme().selectionStyle(),
            photopicker::Settings::Theme::SelectionStyle::kNumbered);
  // Picked in the reverse of the order in which they were added, so keeping the library's order
  // would be noticed.
  pickPhotos({second, first});
  EXPECT_EQ(attachmentArea(), "filled");
  EXPECT_EQ(thumbnails(), (std::vector<std::string>{"second", "first"}));
  removeThumbnail(0, "No");
  EXPECT_EQ(thumbnails(), (std::vector<std::string>{"second", "first"}));

  // Each photo's PNG is made on the picture queue, the screen given texts.
  std::mutex mu;
  std::vector<std::string> pngsMadeOn;
  auto coders = ComplaintPhotoUpload::defaultCoders();
  // Wraps the real coder to note the queue it runs on. The copy in "real" is taken before the
  // assignment; calling coders.png by reference would run the wrapper again without end.
  coders.png = [&, real = coders.png](const uikit::Image& image) {
    // The list is written on the picture queue and read on the main loop, so both sides take the
    // lock.
    std::lock_guard<std::mutex> lock(mu);
    pngsMadeOn.push_back(platform::DispatchQueue::currentLabel());
    return real(image);
  };
  popup->photoCoders = coders;
  server_.setJsonReply(kSavePath, R"({"IsSuccess":false,"Message":"Try again"})");
  confirmClose("Yes");
  ASSERT_TRUE(waitForRequests(kSavePath, 1));
  ASSERT_TRUE(runUntil([&] { return !spinning(); }));
  runFor(0.5);
  {
    std::lock_guard<std::mutex> lock(mu);
    const std::string queue = ComplaintPhotoUpload::pictureQueue()->label();
    // Two entries, one for each photo, and both made on the picture queue.
    EXPECT_EQ(pngsMadeOn, (std::vector<std::string>{queue, queue}));
  }
  std::string upload;
  const auto forms = formsOf(kSavePath);
  for (const auto& [key, value] : forms[0]) {
    if (key == "StrImgupload") upload = value;
  }
  // The second photo, 40x30, comes before the first, 64x48, as picked.
  EXPECT_EQ(uploadedSizes(upload), (std::vector<std::string>{"40x30", "64x48"}));
  EXPECT_TRUE(slashesEscaped(upload));
  EXPECT_EQ(attachmentArea(), "filled");
  EXPECT_EQ(thumbnails(), (std::vector<std::string>{"second", "first"}));

  // Removing the last thumbnail brings back the dashed box and a fresh picker.
  const auto picker = popup->imagePicker;
  removeThumbnail(0, "Yes");
  EXPECT_EQ(thumbnails(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(attachmentArea(), "filled");
  removeThumbnail(0, "Yes");
  EXPECT_EQ(attachmentArea(), "empty");
  EXPECT_NE(popup->imagePicker, picker);
  EXPECT_TRUE(popup->imagePicker->selectedAssets().empty());
  EXPECT_EQ(thumbnails(), std::vector<std::string>{});

  // The coder given to the popup refers to locals of this test, so the popup is let go here and
  // not left for TearDown, when they no longer exist.
  popup.reset();
  nav->dismiss(false);
  pump();
}


// The attachment box's icon, text and photo slots are connected from the
// scene and keep the scene's look while photos come and go.
TEST_F(ComplainClosurePopupTest, TheAttachmentBoxOutletsKeepTheScenesLook) {
  auto library = sharedLibraryIn("closure-popup-outlets");
  auto photo = photoAsset("photo", 40, 30, 9);
  library->addAssets({photo});
  pump();

  openPopup();
  auto icon = popup->imgAttechment.lock();
  auto text = popup->lblAttechmentText.lock();
  auto one = popup->imgOne.lock();
  auto two = popup->imgTwo.lock();
  auto oneView = popup->imgOneView.lock();
  auto twoView = popup->imgTwoView.lock();
  ASSERT_TRUE(icon && text && one && two && oneView && twoView);
  auto dashed = popup->attechmentDeshedView.lock();
  // The icon, the text and the two slots lie directly in the dashed box; each slot's image view
  // lies inside its slot.
  for (const uikit::View* v : std::vector<const uikit::View*>{icon.get(), text.get(), oneView.get(), twoView.get()}) {
    EXPECT_EQ(v->superview().get(), dashed.get());
  }
  EXPECT_EQ(one->superview(), oneView);
  EXPECT_EQ(two->superview(), twoView);
  // Puts the state of all six outlets into one text, so a single comparison finds any change. It
  // reads a view's own hidden flag, not that of the views around it, so these still count as
  // "shown" while the dashed box is hidden.
  auto look = [&] {
    std::string out;
    for (const uikit::View* v :
         std::vector<const uikit::View*>{icon.get(), text.get(), one.get(), two.get(), oneView.get(), twoView.get()}) {
      out += v->isHidden() ? "hidden " : "shown ";
    }
    out += icon->image() ? icon->image()->name() : "none";
    out += "|" + text->text().value_or("") + "|" + (one->image() ? "image" : "none") + "|" +
           (two->image() ? "image" : "none");
    return out;
  };
  const std::string scene = look();
  EXPECT_EQ(scene, "shown shown shown shown shown shown attach_photo|Tap to attach photos of the work|none|none");
  pickPhotos({photo});
  EXPECT_EQ(attachmentArea(), "filled");
  // The picked photo shows in the thumbnail collection; the two image views in the box stay empty.
  EXPECT_EQ(look(), scene);
  removeThumbnail(0, "Yes");
  EXPECT_EQ(attachmentArea(), "empty");
  EXPECT_EQ(look(), scene);

  popup.reset();
  nav->dismiss(false);
  pump();
}

}  // namespace
}  // namespace screens_test
