/*
 * Drives the photos console command and the live photo view against a library in a temporary
 * folder, with time moved by hand. The first test changes files behind an open library, runs a
 * rescan through the console driver and checks both the printed counts and the new snapshot. The
 * second collects delegate callbacks as strings, so the order and number of playback events can be
 * compared in one step while the manual clock advances.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Platform/PhotosUI/LivePhotoView.h"
#include "Platform/PhotosUI/PhotosConsoleCommands.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "tests/Platform/Photos/PhotosFixture.h"

namespace photosui {
namespace {

using facility_test::PhotoFixture;

class PhotosUITest : public photos::PhotosFixture {};

TEST_F(PhotosUITest, ConsoleRescanReportsWhatChangedAndRefusesOtherArguments) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(8, 8, 1));
  open();
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, nullptr, clock_);
  ASSERT_TRUE(PhotosConsoleCommands::install(driver));
  EXPECT_NE(driver.help().find("photos rescan"), std::string::npos);

  // One file appears and one goes after the library was scanned, which is why the rescan must
  // count 1 added and 1 removed.
  writeJpeg("b.jpg", PhotoFixture::photoLike(8, 8, 2));
  std::filesystem::remove(path("a.jpg"));
  EXPECT_TRUE(driver.execute("photos rescan"));
  EXPECT_TRUE(driver.execute("expect photos: 1 added, 1 removed, 0 changed"));
  EXPECT_NE(photos::PhotoLibrary::shared()->snapshot()->assetWithIdentifier("b.jpg"), nullptr);
  // The second rescan compares against the state the first one left, so an untouched folder yields
  // zeros.
  EXPECT_TRUE(driver.execute("photos rescan"));
  EXPECT_TRUE(driver.execute("expect photos: 0 added, 0 removed, 0 changed"));
  driver.execute("photos delete");
  // Empties the buffer so that the exact comparison below sees just the output of the last
  // command.
  out.str("");
  driver.execute("photos rescan now");
  EXPECT_EQ(out.str(), "error: photos: unknown arguments \"rescan now\" (photos rescan)\n");
}

class Recorder : public LivePhotoViewDelegate {
 public:
  void livePhotoViewWillBeginPlayback(LivePhotoView&, LivePhotoViewPlaybackStyle s) override {
    // The style is stored as its number: in these tests full playback shows as 1 and a hint as 2.
    events.push_back("begin " + std::to_string(static_cast<int>(s)));
  }
  void livePhotoViewDidEndPlayback(LivePhotoView&, LivePhotoViewPlaybackStyle s) override {
    events.push_back("end " + std::to_string(static_cast<int>(s)));
  }
  std::vector<std::string> events;
};

TEST_F(PhotosUITest, LivePhotoPlaybackRunsOnTheClockAndAReplacedPhotoEndsItQuietly) {
  auto view = std::make_shared<LivePhotoView>();
  auto recorder = std::make_shared<Recorder>();
  view->setDelegate(recorder);
  view->startPlaybackWithStyle(LivePhotoViewPlaybackStyle::kFull);
  EXPECT_TRUE(recorder->events.empty()) << "nothing to play without a live photo";

  view->setLivePhoto(std::make_shared<const photos::LivePhoto>(uikit::Size{40, 30}, "l.jpg", "", "", 2.0));
  view->startPlaybackWithStyle(LivePhotoViewPlaybackStyle::kFull);
  view->startPlaybackWithStyle(LivePhotoViewPlaybackStyle::kHint);  // already playing
  // The photo lasts 2.0 seconds: at 1.9 it is still playing, and 0.2 more passes the end.
  clock_->runFor(1.9);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"begin 1"});
  clock_->runFor(0.2);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"begin 1", "end 1"}));

  view->startPlaybackWithStyle(LivePhotoViewPlaybackStyle::kHint);
  // Taking the photo away in mid-hint must cancel the pending end, so even 5 more seconds add no
  // "end 2".
  view->setLivePhoto(nullptr);
  clock_->runFor(5);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"begin 1", "end 1", "begin 2"}));
  EXPECT_NE(LivePhotoView::livePhotoBadgeImageWithOptions(kLivePhotoBadgeOverContent), nullptr);
}

}  // namespace
}  // namespace photosui
