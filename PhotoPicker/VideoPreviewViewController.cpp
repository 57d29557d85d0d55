/*
 * Plays a video asset within the preview screen. setAsset asks the image manager for the video
 * and, when the answer comes, moves to the main queue, where setPlayer swaps the player and its
 * end observation before playback starts. The bar button is switched along with the player: pause
 * when it starts, play when a press, the end of the video or leaving the screen stops it. The
 * appearance methods keep the player's picture hidden while the screen moves in or out.
 */
#include "PhotoPicker/VideoPreviewViewController.h"

#include "Platform/AVFoundation/AudioSession.h"
#include "Platform/AVFoundation/PlayerItem.h"
#include "Platform/AVFoundation/URLAsset.h"
#include "Platform/Foundation/DispatchQueue.h"

namespace photopicker {

VideoPreviewViewController::VideoPreviewViewController()
    : playerView_(std::make_shared<PlayerView>()), videoImageManager_(photos::ImageManager::defaultManager()) {}

// The notification centre would otherwise keep the registration and its handler after this object
// is gone.
VideoPreviewViewController::~VideoPreviewViewController() { stopObserving(); }

void VideoPreviewViewController::viewDidLoad() {
  PreviewViewController::viewDidLoad();
  // Playback works without the category; a failure is not shown.
  (void)avfoundation::AudioSession::sharedInstance().setCategory(avfoundation::kAudioSessionCategoryPlayback,
                                                                 avfoundation::kAudioSessionModeDefault, 0);
  // The screen owns both buttons, so their handlers hold it weakly; a strong capture would let
  // screen and buttons keep each other alive.
  std::weak_ptr<VideoPreviewViewController> weak = sharedAs<VideoPreviewViewController>();
  auto self = sharedAs<VideoPreviewViewController>();
  pauseBarButton_ = uikit::BarButtonItem::withSystemItem(uikit::BarButtonSystemItem::kPause);
  pauseBarButton_->setTarget(self, [weak](uikit::BarButtonItem&) {
    if (auto p = weak.lock()) p->pausePressed();
  });
  playBarButton_ = uikit::BarButtonItem::withSystemItem(uikit::BarButtonSystemItem::kPlay);
  playBarButton_->setTarget(self, [weak](uikit::BarButtonItem&) {
    if (auto p = weak.lock()) p->playPressed();
  });
  auto root = view();
  playerView_->setFrame(root->bounds());
  playerView_->setAutoresizingMask(uikit::kAutoresizingFlexibleWidth | uikit::kAutoresizingFlexibleHeight);
  root->addSubview(playerView_);
  // With the scroll view deaf to touches and the double tap off, neither can zoom the still.
  scrollView()->setUserInteractionEnabled(false);
  doubleTapRecognizer()->setEnabled(false);
}

void VideoPreviewViewController::setAsset(photos::AssetPtr asset) {
  PreviewViewController::setAsset(asset);
  if (!asset || asset->mediaType() != photos::MediaType::kVideo) {
    setPlayer(nullptr);
    return;
  }
  // The request can outlast the screen, hence the weak pointer. It is locked only inside the
  // main-queue block, so the callback's thread never holds the screen and cannot be the one to
  // destroy it.
  std::weak_ptr<VideoPreviewViewController> weak = sharedAs<VideoPreviewViewController>();
  auto options = settings ? settings->fetch().preview().videoOptions() : nullptr;
  videoImageManager_->requestAVAsset(
      asset, options, [weak](avfoundation::AssetPtr answer, const photos::ImageResultInfo&) {
        // Any thread: only the kind is checked here; the screen is reached
        // on the main queue.
        auto urlAsset = std::dynamic_pointer_cast<const avfoundation::URLAsset>(answer);
        // Playback starts from a URL, so an answer that is null or of another kind leaves the
        // player and the button as they are.
        if (!urlAsset) return;
        platform::DispatchQueue::main()->async([weak, url = urlAsset->url()] {
          auto p = weak.lock();
          if (!p) return;
          // setPlayer comes before play so that the end observation is in place when the video
          // starts.
          p->setPlayer(avfoundation::Player::withURL(url));
          p->navigationItem().setRightBarButtonItem(p->pauseBarButton_);
          p->player_->play();
        });
      });
}

void VideoPreviewViewController::setPlayer(std::shared_ptr<avfoundation::Player> player) {
  // The old player goes with its end observation, from the screen and from
  // the layer: an asset that is no video must not keep a former video
  // shown, or its end rewinding this screen.
  stopObserving();
  player_ = std::move(player);
  playerView_->playerLayer().player = player_;
  if (!player_) return;
  auto item = player_->currentItem();
  if (!item) return;
  std::weak_ptr<VideoPreviewViewController> weak = sharedAs<VideoPreviewViewController>();
  // The handler keeps the item's number, not the item, so the observation does not keep the item
  // alive.
  std::int64_t id = item->identifier();
  endObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      avfoundation::kPlayerItemDidPlayToEndTimeNotification, [weak, id](const platform::Notification& n) {
        auto it = n.userInfo.find("item");
        // The observer is registered by name only, so the end of another player's item can arrive
        // here too. A notice without an item, or whose item is not an integer, is passed over as
        // well.
        if (it == n.userInfo.end() || it->second.getInt().value_or(-1) != id) return;
        if (auto p = weak.lock()) p->reachedEnd();
      });
}

void VideoPreviewViewController::stopObserving() {
  // 0 stands for no observation, which makes a repeated call harmless: setPlayer,
  // viewWillDisappear and the destructor all come through here.
  if (endObservation_ == 0) return;
  platform::NotificationCenter::defaultCenter().removeObserver(endObservation_);
  endObservation_ = 0;
}

void VideoPreviewViewController::viewWillAppear(bool animated) {
  PreviewViewController::viewWillAppear(animated);
  playerView_->setHidden(true);
}

void VideoPreviewViewController::viewDidAppear(bool animated) {
  PreviewViewController::viewDidAppear(animated);
  playerView_->setHidden(false);
  // Puts the scroll view behind the player view, which until now was hidden so that the still
  // could be seen.
  view()->sendSubviewToBack(scrollView());
}

void VideoPreviewViewController::viewWillDisappear(bool animated) {
  PreviewViewController::viewWillDisappear(animated);
  navigationItem().setRightBarButtonItem(playBarButton_);
  if (player_) player_->pause();
  playerView_->setHidden(true);
  stopObserving();
}

void VideoPreviewViewController::playPressed() {
  // A player standing at its end has nothing left to play, so it goes back first: a 3 s video at 3
  // restarts from 0, while at 2 it goes on from 2.
  if (player_ && player_->currentItem() && player_->currentTime() == player_->currentItem()->duration()) {
    player_->seekToTime(0);
  }
  navigationItem().setRightBarButtonItem(pauseBarButton_);
  if (player_) player_->play();
}

void VideoPreviewViewController::pausePressed() {
  navigationItem().setRightBarButtonItem(playBarButton_);
  if (player_) player_->pause();
}

void VideoPreviewViewController::reachedEnd() { rewindToStart(); }

// Without a player only the button changes.
void VideoPreviewViewController::rewindToStart() {
  if (player_) player_->seekToTime(0);
  navigationItem().setRightBarButtonItem(playBarButton_);
  if (player_) player_->pause();
}

}  // namespace photopicker
