/*
 * Scrolls by moving the bounds origin and reports each step to a weakly held delegate. Code and
 * simulated gestures share the same path: userScroll ends in setContentOffset, and pinches and
 * zoomToRect go through setZoomScale, which may resize the content and so move the offset again.
 * Drags also fire the refresh and infinite-scrolling add-ons once the offset passes their limits.
 */
#include "Platform/UIKit/ScrollView.h"

#include <algorithm>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/RefreshControl.h"

namespace uikit {

namespace {
// Serves both as the pull distance that triggers a refresh and as the height of the
// pull-to-refresh view.
constexpr double kPullThreshold = 60;
}

ScrollView::ScrollView() { setClipsToBounds(true); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() = default;

void ScrollView::setContentSize(Size size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  // Delegate and observer handlers run below and might release the last owner.
  auto keep = sharedAs<ScrollView>();
  // Content that shrank below the part on show brings the end of it back
  // into sight (a list reloaded with fewer rows), as the platform does.
  const Rect b = bounds();
  // The furthest offset on each axis: content 500 high with a bottom inset of 20 in bounds of 400
  // gives 120.
  const Point end{std::max(0.0, size.width + contentInset.right - b.width()),
                  std::max(0.0, size.height + contentInset.bottom - b.height())};
  if (b.minX() > end.x || b.minY() > end.y) {
    // Taking the smaller value leaves an axis that is still in range, or pulled below zero, where
    // it was.
    setContentOffset({std::min(b.minX(), end.x), std::min(b.minY(), end.y)});
  }
  // A handler may add or drop observers; it walks a copy.
  auto observers = contentSizeObservers_;
  std::erase_if(contentSizeObservers_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : observers) {
    // A token dropped by an earlier handler in this walk no longer locks and is skipped.
    if (auto observer = weak.lock()) observer->notify(size);
  }
}

std::shared_ptr<ContentSizeObservation> ScrollView::observeContentSize(ContentSizeObservation::Handler handler) {
  auto observation = std::make_shared<ContentSizeObservation>(std::move(handler));
  // Only a weak reference is kept, so the caller's token decides how long the observation lasts.
  contentSizeObservers_.push_back(observation);
  return observation;
}

void ScrollView::notifyDidScroll() {
  if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  Rect b = bounds();
  if (b.origin != offset) {
    setBounds(Rect(offset, b.size));
    contentOffsetDidChange();
    notifyDidScroll();
  }
  // The offset has already jumped; only the end callback is delayed, and it comes even if the
  // offset did not change. The weak pointer lets the view go away meanwhile.
  if (animated) {
    std::weak_ptr<ScrollView> weak = sharedAs<ScrollView>();
    platform::RunLoop::main().asyncAfter(0.3, [weak] {
      if (auto self = weak.lock()) {
        if (auto d = self->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*self);
      }
    });
  }
}

void ScrollView::setZoomScale(double scale, bool animated) {
  (void)animated;
  // With limits 1 and 3, a request for 5 gives 3. If the limits cross, the minimum wins.
  double s = std::max(minimumZoomScale, std::min(maximumZoomScale, scale));
  if (s == zoomScale_) return;
  zoomScale_ = s;
  if (auto d = scrollDelegate()) {
    if (auto z = d->viewForZoomingInScrollView(*this)) {
      z->setTransform(AffineTransform::scale(s, s));
      // Read after the transform is set, because the scaled size feeds both the centre and the
      // content size.
      Rect f = z->frame();
      // The scaled view starts at the content's origin.
      z->setCenter({f.width() / 2, f.height() / 2});
      setContentSize(f.size);
    }
    d->scrollViewDidZoom(*this);
  }
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  if (rect.isEmpty()) return;
  Size b = bounds().size;
  // The smaller ratio keeps the whole rectangle in view: 100 x 200 in bounds of 300 x 400 gives
  // min(3, 2) = 2.
  setZoomScale(std::min(b.width / rect.width(), b.height / rect.height()), animated);
  // Read back because the limits may have held the scale below or above the request.
  double s = zoomScale_;
  Size content = contentSize();
  Point offset{rect.midX() * s - b.width / 2, rect.midY() * s - b.height / 2};
  // Zero is applied last, so content narrower than the bounds stays at the origin instead of going
  // negative.
  offset.x = std::max(0.0, std::min(offset.x, content.width - b.width));
  offset.y = std::max(0.0, std::min(offset.y, content.height - b.height));
  setContentOffset(offset, animated);
}

void ScrollView::userPinch(double factor) {
  // Written as a negation so that NaN is rejected too.
  if (!(factor > 0)) return;
  setZoomScale(zoomScale_ * factor);
  if (auto d = scrollDelegate()) {
    auto z = d->viewForZoomingInScrollView(*this);
    // Reported even when the limits left the scale unchanged.
    d->scrollViewDidEndZooming(*this, z.get(), zoomScale_);
  }
}

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
  if (refreshControl_) refreshControl_->removeFromSuperview();
  refreshControl_ = std::move(control);
  if (refreshControl_) addSubview(refreshControl_);
}

void ScrollView::userScroll(Point offset, bool decelerate) {
  if (!isScrollEnabled || !isUserInteractionEnabled()) return;
  auto keep = sharedAs<ScrollView>();
  if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
  setContentOffset(offset);
  // The delegate is fetched again for each callback, since an earlier one may have replaced or
  // released it.
  if (auto d = scrollDelegate()) d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
  // Pulling down makes the offset negative: -60 triggers, -59 does not.
  if (offset.y <= -kPullThreshold) {
    if (refreshControl_) refreshControl_->userPull();
    if (pullToRefresh_ && showsPullToRefresh) pullToRefresh_->trigger();
  }
  // Content 1000 high with an inset of 20 in bounds of 400 triggers from 620. Content shorter than
  // the bounds gives a negative limit, so even offset 0 triggers; the height check excludes empty
  // content.
  double bottom = contentSize_.height + contentInset.bottom - bounds().height();
  if (infinite_ && showsInfiniteScrolling && contentSize_.height > 0 && offset.y >= bottom) {
    infinite_->trigger();
  }
  if (decelerate) {
    if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
  }
}

void ScrollView::addPullToRefreshWithActionHandler(std::function<void()> handler) {
  // A second call keeps the existing view and its state and replaces just the handler.
  if (!pullToRefresh_) {
    pullToRefresh_ = std::make_shared<PullToRefreshView>();
    // Sits directly above the content, out of sight at offset zero.
    pullToRefresh_->setFrame(Rect(0, -kPullThreshold, bounds().width(), kPullThreshold));
    addSubview(pullToRefresh_);
  }
  pullToRefresh_->actionHandler = std::move(handler);
}

void ScrollView::triggerPullToRefresh() {
  if (pullToRefresh_ && showsPullToRefresh) pullToRefresh_->trigger();
}

void ScrollView::addInfiniteScrollingWithActionHandler(std::function<void()> handler) {
  if (!infinite_) {
    infinite_ = std::make_shared<InfiniteScrollingView>();
    addSubview(infinite_);
  }
  infinite_->actionHandler = std::move(handler);
}

void ScrollView::triggerInfiniteScrolling() {
  if (infinite_ && showsInfiniteScrolling) infinite_->trigger();
}

}  // namespace uikit
