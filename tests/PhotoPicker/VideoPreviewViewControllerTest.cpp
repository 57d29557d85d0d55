/*
 * Plays a short clip in the video preview and checks that the player, the bar button and the
 * player view stay in step. pushClip writes a movie file into the library folder, rescans, fetches
 * the asset and pushes the preview, which starts playing without a tap. The tests then advance the
 * clock with runFor and press the bar buttons to reach a pause, the end of the clip or the moment
 * the screen is left.
 */
#include "PhotoPicker/VideoPreviewViewController.h"

#include <gtest/gtest.h>

#include <memory>

#include "PhotoPicker/PreviewBuilder.h"
#include "Platform/AVFoundation/AudioSession.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/PhotoPicker/PickerFixture.h"
#include "tests/support/MovieFileMaker.h"
#include "tests/support/PhotoFixture.h"

namespace photopicker::testing {
namespace {

class VideoPreviewViewControllerTest : public PickerFixture {
 protected:
  void TearDown() override {
    // The session is a singleton, so a category or a failure set by one test would otherwise reach
    // the next.
    avfoundation::AudioSession::sharedInstance().reset();
    PickerFixture::TearDown();
  }

  // A three-second clip in the library folder, previewed on a stack.
  std::shared_ptr<VideoPreviewViewController> pushClip() {
    auto bytes = facility_test::MovieFileMaker::mp4(3000, 1000, 64, 48);
    EXPECT_TRUE(facility_test::PhotoFixture::writeFile((folder_ / "clip.mp4").string(), bytes).ok());
    // The file was written behind the library's back and has no asset until the folder is scanned
    // again.
    library->rescan();
    runUntilIdle();
    auto all = library->fetchAssets(libraryAlbum(), nullptr);
    EXPECT_EQ(all->count(), 1u);
    auto settings = std::make_shared<Settings>();
    auto preview = std::dynamic_pointer_cast<VideoPreviewViewController>(
        PreviewBuilder::createPreviewController(all->firstObject(), settings));
    EXPECT_TRUE(preview);
    // Callers have to check for null before using the result, as a fatal assertion can't be used
    // in a function that returns a value.
    if (!preview) return nullptr;
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    show(nav);
    nav->pushViewController(preview, false);
    runUntilIdle();
    return preview;
  }

  std::shared_ptr<uikit::NavigationController> nav;
};

TEST_F(VideoPreviewViewControllerTest, PlaysToTheEndRewindsAndPlaysAgain) {
  auto preview = pushClip();
  ASSERT_TRUE(preview);
  ASSERT_TRUE(preview->player());
  EXPECT_EQ(avfoundation::AudioSession::sharedInstance().category(), avfoundation::kAudioSessionCategoryPlayback);
  EXPECT_EQ(preview->playerView()->playerLayer().player, preview->player());
  EXPECT_FALSE(preview->playerView()->isHidden());
  // Zooming by double tap belongs to still pictures and is switched off for video.
  EXPECT_FALSE(preview->doubleTapRecognizer()->isEnabled());
  EXPECT_TRUE(preview->player()->isPlaying());
  // The button shows what a press would do, so it is the pause button while the clip plays and the
  // play button while it rests.
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->pauseBarButton());

  runFor(1);
  preview->pauseBarButton()->press();
  EXPECT_FALSE(preview->player()->isPlaying());
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->playBarButton());
  preview->playBarButton()->press();  // resumes where it was
  EXPECT_NEAR(preview->player()->currentTime(), 1, 1e-6);
  EXPECT_TRUE(preview->player()->isPlaying());

  // The clip was resumed at 1 second, so 2.5 more would reach 3.5, past its length of 3. The end
  // stops the player, rewinds it to 0 and brings back the play button, which makes the next press
  // start from the beginning.
  runFor(2.5);  // past the end
  EXPECT_FALSE(preview->player()->isPlaying());
  EXPECT_DOUBLE_EQ(preview->player()->currentTime(), 0);
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->playBarButton());
  preview->playBarButton()->press();
  EXPECT_TRUE(preview->player()->isPlaying());
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->pauseBarButton());
}

// An empty player empties the screen and its view: the former clip is no
// longer shown, and its end no longer reaches the screen.
TEST_F(VideoPreviewViewControllerTest, AnEmptyPlayerDropsTheFormerOneAndItsEnd) {
  auto preview = pushClip();
  ASSERT_TRUE(preview && preview->player());
  // Held here because the preview is about to let go of it and the test still has to play it.
  auto former = preview->player();
  preview->setPlayer(nullptr);
  EXPECT_FALSE(preview->player());
  EXPECT_FALSE(preview->playerView()->playerLayer().player);
  // Serves as a marker: if the former clip's end still reached the screen, the handler would swap
  // this for the play button.
  preview->navigationItem().setRightBarButtonItem(preview->pauseBarButton());
  former->play();
  runFor(4);  // past the clip's end
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->pauseBarButton());
}

TEST_F(VideoPreviewViewControllerTest, LeavingInFullScreenShowsTheBarsAndPauses) {
  auto preview = pushClip();
  ASSERT_TRUE(preview && preview->player());
  preview->setFullscreen(true);
  ASSERT_TRUE(nav->isNavigationBarHidden());
  // Taken before the pop so that its state can be read after the preview has left.
  auto player = preview->player();
  nav->popViewController(false);
  runUntilIdle();
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(preview->playerView()->isHidden());
  EXPECT_EQ(preview->navigationItem().rightBarButtonItem(), preview->playBarButton());
  // No longer observed: the end passes without a rewind.
  player->play();
  runFor(5);
  // An end that was still observed would put the time back to 0; staying at 3 shows that the
  // observer went away with the screen.
  EXPECT_DOUBLE_EQ(player->currentTime(), 3);
}

TEST_F(VideoPreviewViewControllerTest, AFailingAudioSessionStillPlays) {
  // Has to be set before the clip is pushed, because the preview sets up the session on its way to
  // playing.
  avfoundation::AudioSession::sharedInstance().setFailure(platform::Status::IOError("busy"));
  auto preview = pushClip();
  ASSERT_TRUE(preview && preview->player());
  EXPECT_TRUE(preview->player()->isPlaying());
}

}  // namespace
}  // namespace photopicker::testing
