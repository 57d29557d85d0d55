/*
 * Drives ImagePickerController the way a host screen and a user do: fill the library, configure a
 * picker, present it over a root controller, tap cells or buttons, and compare what was reported.
 * Reports arrive by one of two routes, either a recording delegate on a directly presented picker
 * or the closures of presentImagePicker, which write to lines. Tests change settings between
 * makePicker and the presentation. The grid shows the newest photo first, so after addPhotos(3)
 * item 0 is p3 and item 2 is p1. Animations and library answers need the manual clock, hence the
 * runUntilIdle and runFor calls before many checks.
 */
#include "PhotoPicker/ImagePickerController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PhotoPicker/AssetCollectionViewCell.h"
#include "PhotoPicker/PreviewViewController.h"
#include "tests/PhotoPicker/PickerFixture.h"
#include "tests/support/PhotoFixture.h"

namespace photopicker::testing {
namespace {

using uikit::IndexPath;

// Joins the identifiers in the order given, so a comparison also checks the order of selection: p3
// then p2 gives "p3,p2", and no assets give an empty string.
std::string ids(const std::vector<photos::AssetPtr>& assets) {
  std::string text;
  for (const auto& a : assets) text += (text.empty() ? "" : ",") + a->localIdentifier();
  return text;
}

// Writes each delegate call as one line of text into a single list, so that a test can compare the
// order between different kinds of events as well as their contents.
class RecordingPickerDelegate : public ImagePickerControllerDelegate {
 public:
  void imagePickerDidSelectAsset(ImagePickerController&, const photos::AssetPtr& a) override {
    events.push_back("select " + a->localIdentifier());
  }
  void imagePickerDidDeselectAsset(ImagePickerController&, const photos::AssetPtr& a) override {
    events.push_back("deselect " + a->localIdentifier());
  }
  void imagePickerDidFinishWithAssets(ImagePickerController&, const std::vector<photos::AssetPtr>& a) override {
    events.push_back("finish " + ids(a));
  }
  void imagePickerDidCancelWithAssets(ImagePickerController&, const std::vector<photos::AssetPtr>& a) override {
    events.push_back("cancel " + ids(a));
  }
  void imagePickerDidReachSelectionLimit(ImagePickerController&, std::int64_t n) override {
    events.push_back("limit " + std::to_string(n));
  }
  std::vector<std::string> events;
};

class ImagePickerControllerTest : public PickerFixture {
 protected:
  void SetUp() override {
    PickerFixture::SetUp();
    // The root has to be on screen first, since the pickers are presented from it.
    root = std::make_shared<uikit::ViewController>();
    show(root);
  }

  // Replaces the fixture's picker, which the helpers below read through the member, so a looping
  // test gets fresh settings and a fresh selection in each round.
  std::shared_ptr<ImagePickerController> makePicker(std::vector<photos::AssetPtr> preselected = {}) {
    picker = std::make_shared<ImagePickerController>(std::move(preselected));
    return picker;
  }

  // The complaint screens' configuration.
  void complaintSettings() {
    // With two as the limit and unselecting switched off, a third tap is refused instead of
    // pushing out the oldest choice.
    picker->settings->selection().setMax(2);
    picker->settings->theme().setSelectionStyle(Settings::Theme::SelectionStyle::kNumbered);
    picker->settings->fetch().assets().setSupportedMediaTypes({Settings::Fetch::Assets::MediaTypes::kImage});
    picker->settings->selection().setUnselectOnReachingMax(false);
  }

  // Presented directly, reporting to the recorder.
  void presentWithRecorder() {
    // Used for direct presentation only. presentImagePicker makes the picker its own delegate, so
    // the recorder would not stay in place there.
    picker->setImagePickerDelegate(recorder);
    ASSERT_TRUE(root->present(picker, false));
    runUntilIdle();
  }

  // Through the presenting operation, the closures writing to lines.
  void presentThroughOperation(photos::AuthorizationStatus status, bool animated = true) {
    // Set before the call, because the operation asks the library for access and acts on this
    // answer.
    library->setGrantedStatus(status);
    ImagePickerController::presentImagePicker(
        root, picker, animated, [this](const photos::AssetPtr& a) { lines.push_back("select " + a->localIdentifier()); },
        [this](const photos::AssetPtr& a) { lines.push_back("deselect " + a->localIdentifier()); },
        [this](const std::vector<photos::AssetPtr>& a) {
          lines.push_back("cancel " + ids(a));
          // Noted inside the closure, as the state afterwards no longer tells whether the picker
          // was still up when the report came.
          presentedAtClosure = root->presentedViewController() != nullptr;
        },
        [this](const std::vector<photos::AssetPtr>& a) {
          lines.push_back("finish " + ids(a));
          presentedAtClosure = root->presentedViewController() != nullptr;
        },
        [this] { lines.push_back("completion"); });
    // First the authorization answer is delivered, which may start the presentation; then half a
    // second lets its animation end.
    runUntilIdle();
    runFor(0.5);
  }

  std::shared_ptr<AssetsViewController> grid() { return picker->assetsViewController(); }
  // Returns whether the collection view accepted the tap; a refused one gives false, as at the
  // selection limit.
  bool tap(long item) { return grid()->collectionView()->userSelectItem(IndexPath::forItem(item, 0)); }
  // Gives null when the collection view has no cell for the item or the cell is of another type,
  // so tests that need the picture assert on it first.
  std::shared_ptr<AssetCollectionViewCell> cellAt(long item) {
    return std::dynamic_pointer_cast<AssetCollectionViewCell>(
        grid()->collectionView()->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
  }

  std::shared_ptr<uikit::ViewController> root;
  std::shared_ptr<ImagePickerController> picker;
  std::shared_ptr<RecordingPickerDelegate> recorder = std::make_shared<RecordingPickerDelegate>();
  std::vector<std::string> lines;
  bool presentedAtClosure = false;
};

TEST_F(ImagePickerControllerTest, OnlyAuthorizedAccessPresents) {
  addPhotos(2);
  using S = photos::AuthorizationStatus;
  // Limited access counts as a refusal here: of the five answers, kAuthorized alone lets the
  // picker appear.
  for (auto status : {S::kNotDetermined, S::kRestricted, S::kDenied, S::kLimited, S::kAuthorized}) {
    lines.clear();
    makePicker();
    library->setGrantedStatus(status);
    ImagePickerController::presentImagePicker(
        root, picker, true, [this](const photos::AssetPtr&) { lines.push_back("select"); },
        [this](const photos::AssetPtr&) { lines.push_back("deselect"); },
        [this](const std::vector<photos::AssetPtr>&) { lines.push_back("cancel"); },
        [this](const std::vector<photos::AssetPtr>&) { lines.push_back("finish"); },
        [this] { lines.push_back("completion"); });
    // The answer comes from the library's thread, never inside the call.
    EXPECT_FALSE(root->presentedViewController());
    // Delivers the answer first, then runs long enough for the animated presentation and its
    // completion closure.
    runUntilIdle();
    runFor(0.5);
    EXPECT_EQ(ImagePickerController::currentAuthorization(), status);
    bool granted = status == S::kAuthorized;
    EXPECT_EQ(root->presentedViewController() == picker, granted) << static_cast<int>(status);
    EXPECT_EQ(lines, granted ? std::vector<std::string>{"completion"} : std::vector<std::string>{})
        << static_cast<int>(status);
    // Without access the picker must be left untouched: no closures stored and the picker not made
    // its own delegate.
    EXPECT_EQ(static_cast<bool>(picker->onFinish), granted);
    EXPECT_EQ(picker->imagePickerDelegate() == picker, granted);
  }
}

TEST_F(ImagePickerControllerTest, TheComplaintConfigurationStopsAtTwo) {
  addPhotos(3);
  makePicker();
  complaintSettings();
  presentWithRecorder();
  // With nothing selected the title has no number, and the button is off because the selection is
  // below the minimum.
  EXPECT_EQ(picker->doneButton->title, "Done");
  EXPECT_FALSE(picker->doneButton->isEnabled);
  ASSERT_TRUE(tap(0));
  EXPECT_EQ(picker->doneButton->title, "Done (1)");
  EXPECT_TRUE(picker->doneButton->isEnabled);
  ASSERT_TRUE(tap(1));
  // The limit is reported by the tap that reaches it, the second one, after that tap's own select
  // event.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"select p3", "select p2", "limit 2"}));
  // The refused tap adds no event, not even another limit report, so the count stays at three.
  EXPECT_FALSE(tap(2));
  EXPECT_EQ(recorder->events.size(), 3u);
  EXPECT_EQ(picker->doneButton->title, "Done (2)");
  // Selection indexes start at 0, so the second chosen photo has index 1.
  EXPECT_EQ(cellAt(1)->selectionIndex(), std::optional<std::int64_t>(1));
}

TEST_F(ImagePickerControllerTest, PassingTheLimitDropsTheOldestFirst) {
  addPhotos(3);
  makePicker();
  // The maximum stays two, but now a further tap swaps photos instead of being refused.
  picker->settings->selection().setMax(2);
  picker->settings->selection().setUnselectOnReachingMax(true);
  presentWithRecorder();
  tap(0);
  tap(1);
  // Drops the events of the first two taps, so the comparison below covers the third tap alone.
  recorder->events.clear();
  ASSERT_TRUE(tap(2));
  // The selection was p3, p2. The third tap first removes p3, the oldest, then adds p1, and the
  // count is back at the limit of two, which is reported again.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"deselect p3", "select p1", "limit 2"}));
  EXPECT_EQ(ids(picker->selectedAssets()), "p2,p1");
  // The grid's own selection has to follow the picker's: item 0 (p3) is cleared, while items 1
  // (p2) and 2 (p1) remain.
  EXPECT_EQ(grid()->collectionView()->indexPathsForSelectedItems(),
            (std::vector<IndexPath>{IndexPath::forItem(1, 0), IndexPath::forItem(2, 0)}));
}

TEST_F(ImagePickerControllerTest, TheDoneTitleCountsTheSelection) {
  // The title gains a number when something is selected, and the button is on when the count is at
  // least min. So 0 selected with min 0 is enabled, while 3 selected with min 4 shows "Send (3)"
  // but stays disabled.
  struct Case {
    std::string title;
    std::int64_t min;
    int selected;
    std::string shown;
    bool enabled;
  } cases[] = {
      {"Done", 1, 0, "Done", false},
      {"Done", 0, 0, "Done", true},
      {"Send", 1, 3, "Send (3)", true},
      {"Send", 1, 0, "Send", false},
      {"Send", 4, 3, "Send (3)", false},
  };
  auto photos = addPhotos(3);
  for (const auto& c : cases) {
    // The iterator pair preselects the first c.selected photos; for 0 the range is empty.
    makePicker({photos.begin(), photos.begin() + c.selected});
    picker->doneButtonTitle = c.title;
    picker->settings->selection().setMin(c.min);
    // Called by hand because the title and minimum were changed after construction and this picker
    // is not presented.
    picker->updatedDoneButton();
    EXPECT_EQ(picker->doneButton->title, c.shown);
    EXPECT_EQ(picker->doneButton->isEnabled, c.enabled) << c.shown << " min " << c.min;
  }
}

TEST_F(ImagePickerControllerTest, DoneReportsBeforeTheDismissalItAsksFor) {
  // The report must be the same in both rounds; the setting decides merely whether the picker goes
  // away afterwards.
  for (bool dismissal : {true, false}) {
    addPhotos(2);
    makePicker();
    picker->settings->dismiss().setEnabled(dismissal);
    lines.clear();
    presentThroughOperation(photos::AuthorizationStatus::kAuthorized);
    ASSERT_EQ(root->presentedViewController(), picker);
    tap(1);
    ASSERT_TRUE(picker->doneButton->press());
    // Checked before the clock runs on: the finish closure must already have been called during
    // the press, with the picker still presented.
    EXPECT_TRUE(presentedAtClosure);
    runFor(0.5);
    // Completion comes first because it belongs to the presentation, which ends before the first
    // tap. Finishing adds one line and no cancel.
    EXPECT_EQ(lines, (std::vector<std::string>{"completion", "select p1", "finish p1"}));
    EXPECT_EQ(root->presentedViewController() == nullptr, dismissal);
    EXPECT_EQ(ids(picker->selectedAssets()), "p1");  // kept after finishing
    // With dismissal switched off the picker is still up, so it is taken down by hand to free
    // root.
    if (root->presentedViewController()) {
      root->dismiss(false);
      runUntilIdle();
    }
  }
}

TEST_F(ImagePickerControllerTest, SwipingDownFollowsBothDismissSettings) {
  // A swipe needs both settings: dismissing must be enabled and swiping allowed. Three of the four
  // combinations leave the picker where it is.
  struct Case {
    bool enabled;
    bool allowSwipe;
    bool dismisses;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  addPhotos(1);
  for (const auto& c : cases) {
    makePicker();
    picker->settings->dismiss().setEnabled(c.enabled);
    picker->settings->dismiss().setAllowSwipe(c.allowSwipe);
    lines.clear();
    presentThroughOperation(photos::AuthorizationStatus::kAuthorized);
    ASSERT_EQ(root->presentedViewController(), picker);
    tap(0);
    EXPECT_EQ(picker->presentationController()->userSwipeToDismiss(), c.dismisses);
    runFor(0.5);
    std::vector<std::string> expected{"completion", "select p1"};
    // A swipe that goes through is reported as a cancel with the current selection; a refused one
    // reports nothing.
    if (c.dismisses) expected.push_back("cancel p1");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(root->presentedViewController() == nullptr, c.dismisses);
    // Refused swipes leave the picker presented, and root has to be free again before the next
    // case can present its own.
    if (root->presentedViewController()) {
      root->dismiss(false);
      runUntilIdle();
    }
  }
}

TEST_F(ImagePickerControllerTest, CancelReportsTheSelectionAndKeepsIt) {
  auto photos = addPhotos(2);
  // The photo is selected in advance and never tapped, so the recorder must hold the cancel event
  // alone, without a select for p1.
  makePicker({photos[0]});
  presentWithRecorder();
  ASSERT_TRUE(picker->cancelButton->press());
  runFor(0.5);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"cancel p1"});
  EXPECT_FALSE(root->presentedViewController());
  // Cancelling hands the selection over but does not clear it.
  EXPECT_EQ(ids(picker->selectedAssets()), "p1");
}

TEST_F(ImagePickerControllerTest, DeselectingFromOutsideRenumbersAndReportsNothing) {
  addPhotos(4);
  makePicker();
  picker->settings->theme().setSelectionStyle(Settings::Theme::SelectionStyle::kNumbered);
  presentThroughOperation(photos::AuthorizationStatus::kAuthorized, false);
  // Selects p4, p3 and p2 in that order, with indexes 0, 1 and 2.
  tap(0);
  tap(1);
  tap(2);
  // The completion and the three selections are cleared, so anything left below would come from
  // the outside deselection.
  lines.clear();
  // Removes p4, the first chosen. The code asked for this change itself, so no deselect closure
  // may run, but the grid, the numbers and the Done title must all follow.
  picker->deselectWithAsset(picker->selectedAssets().front());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ids(picker->selectedAssets()), "p3,p2");
  EXPECT_FALSE(cellAt(0)->isSelected());
  // The numbers close up: p3 moves from index 1 to 0 and p2 from 2 to 1.
  EXPECT_EQ(cellAt(1)->selectionIndex(), std::optional<std::int64_t>(0));
  EXPECT_EQ(cellAt(2)->selectionIndex(), std::optional<std::int64_t>(1));
  EXPECT_EQ(picker->doneButton->title, "Done (2)");
}

TEST_F(ImagePickerControllerTest, PreselectedAssetsShowSelectedAndCount) {
  auto photos = addPhotos(3);
  // p1 is the oldest and p3 the newest, so they appear at items 2 and 0. The index paths expected
  // below are in grid order, not in the order of preselection.
  makePicker({photos[0], photos[2]});
  presentWithRecorder();
  EXPECT_EQ(picker->doneButton->title, "Done (2)");
  EXPECT_EQ(grid()->collectionView()->indexPathsForSelectedItems(),
            (std::vector<IndexPath>{IndexPath::forItem(0, 0), IndexPath::forItem(2, 0)}));
}

TEST_F(ImagePickerControllerTest, OneAlbumHidesTheAlbumButton) {
  addPhotos(1);
  makePicker();
  presentWithRecorder();
  // The photos belong to "Trip", yet the default fetch lists the library album alone; a user album
  // has to be added to the settings, as a later test does.
  ASSERT_EQ(picker->albums().size(), 1u);
  EXPECT_TRUE(picker->albumButton->isHidden());
  EXPECT_EQ(picker->albumButton->titleForState(uikit::kControlStateNormal), std::optional<std::string>("Library "));
  // The button stays the title view even when hidden, since one album leaves nothing to choose.
  EXPECT_EQ(picker->assetsViewController()->navigationItem().titleView, picker->albumButton);
  EXPECT_EQ(picker->viewControllers(), std::vector<uikit::ViewControllerPtr>{picker->assetsViewController()});
}

TEST_F(ImagePickerControllerTest, NoPhotoNoAlbumEmptyGrid) {
  makePicker();
  presentWithRecorder();
  // With no photo there is not even a library album, so the button never receives a title and the
  // grid has no fetch result rows to show.
  EXPECT_TRUE(picker->albums().empty());
  EXPECT_TRUE(picker->albumButton->isHidden());
  EXPECT_FALSE(picker->albumButton->titleForState(uikit::kControlStateNormal));
  EXPECT_EQ(grid()->collectionView()->numberOfItemsInSection(0), 0);
  EXPECT_FALSE(picker->doneButton->isEnabled);
}

TEST_F(ImagePickerControllerTest, ChoosingAnAlbumTitlesTheButtonAndTurnsTheArrowBack) {
  // Library holds all three photos and Trip two, so the grid's count later shows which album is in
  // use.
  addPhotos(2, "Trip", "t");
  addPhotos(1, "Home", "h", 100);
  makePicker();
  auto& album = picker->settings->fetch().album();
  // This is a copy of the list, so the extra fetch takes effect through setFetchResults, and that
  // must happen before the presentation reads the albums.
  auto results = album.fetchResults();
  results.push_back(photos::AssetCollection::fetchAssetCollections(
      photos::AssetCollectionType::kAlbum, photos::AssetCollectionSubtype::kAny, album.options()));
  album.setFetchResults(results);
  presentWithRecorder();
  ASSERT_EQ(picker->albums().size(), 3u);  // Library, Home, Trip
  EXPECT_FALSE(picker->albumButton->isHidden());
  auto arrow = picker->albumButton->imageView();
  ASSERT_TRUE(arrow);
  // The arrow starts unturned; the checks below follow it through half a turn and back.
  EXPECT_TRUE(arrow->transform().isIdentity());

  picker->albumButton->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  runFor(0.5);
  ASSERT_EQ(picker->presentedViewController(), picker->albumsViewController());
  // Half a turn: pointing up while the list is open.
  EXPECT_NEAR(arrow->transform().a, -1, 1e-9);
  // A rotation by 180 degrees has a and d equal to cos 180 = -1. The tolerance allows for rounding
  // in the sine and cosine.
  EXPECT_NEAR(arrow->transform().d, -1, 1e-9);

  auto table = picker->albumsViewController()->tableView();
  // Row 2 is the third album, Trip. Choosing it must close the list, retitle the button and reload
  // the grid.
  ASSERT_TRUE(table->userSelectRow(IndexPath::forRow(2, 0)));
  runFor(0.5);
  EXPECT_FALSE(picker->presentedViewController());
  EXPECT_EQ(picker->albumButton->titleForState(uikit::kControlStateNormal), std::optional<std::string>("Trip "));
  EXPECT_EQ(grid()->fetchResult()->count(), 2u);
  // Back to no rotation: a is 1 and b is 0, within rounding.
  EXPECT_NEAR(arrow->transform().a, 1, 1e-9);
  EXPECT_NEAR(arrow->transform().b, 0, 1e-9);
}

TEST_F(ImagePickerControllerTest, ALongPressPushesThePreviewOfThePhoto) {
  addPhotos(2);
  makePicker();
  presentWithRecorder();
  auto view = grid()->collectionView();
  // The press carries a point, and the grid finds the photo from it, so the centre of item 1's
  // frame is used; that item is p1, the older of the two.
  auto frame = view->frameForItemAtIndexPath(IndexPath::forItem(1, 0));
  for (const auto& r : view->gestureRecognizers()) {
    // The collection view may hold other recognizers as well, so the long press is picked out by
    // its type.
    if (auto lp = std::dynamic_pointer_cast<uikit::LongPressGestureRecognizer>(r)) {
      lp->fire({frame.midX(), frame.midY()});
    }
  }
  runFor(0.5);
  auto preview = std::dynamic_pointer_cast<PreviewViewController>(picker->topViewController());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->asset()->localIdentifier(), "p1");
  // The preview shares the picker's settings object rather than a copy of it.
  EXPECT_EQ(preview->settings, picker->settings);
}

// A 72-megapixel photo of the library folder: its grid cell and its
// preview both get a picture, the preview at the most pixels a decode holds.
TEST_F(ImagePickerControllerTest, APhotoAboveTheDecodingBoundShowsInTheGridAndItsPreview) {
  ASSERT_TRUE(facility_test::PhotoFixture::writeFile((folder_ / "huge.jpg").string(),
                                                     facility_test::PhotoFixture::greyJpeg(9000, 8000))
                  .ok());
  // The file was written straight into the folder, so the library has to scan again before the
  // picker can list it.
  library->rescan();
  runUntilIdle();
  makePicker();
  presentWithRecorder();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  auto thumbnail = cell->imageView()->image();
  ASSERT_TRUE(thumbnail);
  std::uint8_t px[4];
  // Samples the middle pixel to prove that real picture data arrived and not just an image of the
  // right size; mid-grey is 128, with some room for JPEG rounding.
  ASSERT_TRUE(thumbnail->pixelAt(thumbnail->pixelWidth() / 2, thumbnail->pixelHeight() / 2, px));
  EXPECT_NEAR(px[0], 128, 8);
  // At the cell's size, also for the cells made before the first layout.
  const double side = grid()->dataSource()->imageSize.height;
  ASSERT_GT(side, 0);
  // A fractional cell side is rounded up to whole pixels, so the thumbnail is never smaller than
  // the cell.
  EXPECT_EQ(thumbnail->pixelHeight(), static_cast<int>(std::ceil(side)));

  auto view = grid()->collectionView();
  auto frame = view->frameForItemAtIndexPath(IndexPath::forItem(0, 0));
  for (const auto& r : view->gestureRecognizers()) {
    if (auto lp = std::dynamic_pointer_cast<uikit::LongPressGestureRecognizer>(r)) lp->fire({frame.midX(), frame.midY()});
  }
  runFor(0.5);
  // The push animation needs the clock, and the full picture's loading needs the queue to be
  // drained as well.
  runUntilIdle();
  auto preview = std::dynamic_pointer_cast<PreviewViewController>(picker->topViewController());
  ASSERT_TRUE(preview);
  auto full = preview->imageView()->image();
  ASSERT_TRUE(full);
  // Both sides are halved, 9000 by 8000 to 4500 by 4000, so the shape is kept and 72 million
  // pixels become 18 million.
  EXPECT_EQ(full->pixelWidth(), 4500);
  EXPECT_EQ(full->pixelHeight(), 4000);
}

// A photo whose header claims 65000x65000 pixels in 700 bytes is over the
// decoding bound and damaged: its cell stays without a picture, as that of a
// photo with damaged segments does, while the photo beside them shows.
TEST_F(ImagePickerControllerTest, APhotoWhoseHeaderClaimsFarMoreThanItsBytesHoldShowsAsUnreadable) {
  // 65000 times 65000 is 4.225 billion pixels, about 16.9 GB at four bytes each, so a decoder that
  // believed the header would ask for far too much memory.
  const auto claims = facility_test::PhotoFixture::greyJpeg(65000, 65000, 700);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {"claims.jpg", claims},
      {"broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x01, 0x13, 0x37}},
      {"good.jpg", facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(64, 48, 2))},
  };
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(facility_test::PhotoFixture::writeFile((folder_ / name).string(), bytes).ok());
  }
  library->rescan();
  runUntilIdle();
  makePicker();
  presentWithRecorder();
  // Keyed by identifier, which for a library file is its name, so the result does not depend on
  // the order in which the grid lists the three files.
  std::map<std::string, bool> pictured;
  for (long item = 0; item < 3; ++item) {
    auto asset = grid()->fetchResult()->objectAt(static_cast<std::size_t>(item));
    auto cell = cellAt(item);
    // The damaged photos must still have an asset and a cell; what they lack is the picture alone.
    ASSERT_TRUE(asset && cell);
    pictured[asset->localIdentifier()] = cell->imageView()->image() != nullptr;
  }
  EXPECT_EQ(pictured, (std::map<std::string, bool>{{"broken.jpg", false}, {"claims.jpg", false}, {"good.jpg", true}}));
}

}  // namespace
}  // namespace photopicker::testing
