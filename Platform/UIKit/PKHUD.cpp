/*
 * Runs one shared overlay: show() lays it over a host view, and the hide calls take it down now,
 * after an animation delay, or after a wait plus that delay. pending_ holds the one scheduled step
 * and completion_ the one waiting callback, so each new show or hide first calls supersede() to
 * cancel and answer the previous one.
 */
#include "Platform/UIKit/PKHUD.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {
std::unique_ptr<PKHUD>& slot() {
  static auto& hud = *new std::unique_ptr<PKHUD>();
  return hud;
}
}  // namespace

PKHUD& PKHUD::sharedHUD() {
  if (!slot()) slot() = std::make_unique<PKHUD>();
  return *slot();
}

void PKHUD::resetShared() {
  if (slot() && slot()->pending_) slot()->pending_->cancel();
  if (slot()) slot()->takeDown();
  slot().reset();
}

void PKHUD::takeDown() {
  if (view_) view_->removeFromSuperview();
  // The content view may have been moved to another parent since; it is then left there.
  if (contentView && view_ && contentView->superview() == view_) contentView->removeFromSuperview();
  view_ = nullptr;
}

void PKHUD::supersede() {
  if (pending_) pending_->cancel();
  pending_ = nullptr;
  // Both members are cleared before the callback runs, because it may itself call show() or
  // hide().
  auto c = std::move(completion_);
  completion_ = nullptr;
  if (c) c(false);
}

void PKHUD::show(const std::shared_ptr<View>& onView) {
  supersede();
  takeDown();
  visible_ = true;
  onView_ = onView;
  std::shared_ptr<View> host = onView;
  if (!host) host = Application::shared().keyWindow();
  if (!host) return;
  view_ = View::make(host->bounds());
  view_->setUserInteractionEnabled(!userInteractionOnUnderlyingViewsEnabled);
  if (dimsBackground) view_->setBackgroundColor(Color(0, 0, 0, 0.2));
  if (contentView) {
    contentView->setCenter({view_->bounds().midX(), view_->bounds().midY()});
    view_->addSubview(contentView);
  }
  host->addSubview(view_);
}

void PKHUD::finishHide(bool animated) {
  auto done = [] {
    PKHUD& hud = PKHUD::sharedHUD();
    hud.pending_ = nullptr;
    hud.visible_ = false;
    hud.takeDown();
    auto c = std::move(hud.completion_);
    hud.completion_ = nullptr;
    if (c) c(true);
  };
  if (animated) {
    pending_ = platform::RunLoop::main().asyncAfter(kHideAnimationDuration, done);
  } else {
    done();
  }
}

void PKHUD::hide(bool animated, std::function<void(bool)> completion) {
  supersede();
  completion_ = std::move(completion);
  finishHide(animated);
}

void PKHUD::hideAfterDelay(double delay, std::function<void(bool)> completion) {
  supersede();
  completion_ = std::move(completion);
  // Two steps: a delay of 2 finishes at about 2.25. finishHide() stores its own item in pending_,
  // so a later show() can cancel during either step.
  pending_ = platform::RunLoop::main().asyncAfter(delay, [] { PKHUD::sharedHUD().finishHide(true); });
}

}  // namespace uikit
