/*
 * Answers layout questions for one presentation and runs the swipe that dismisses it. Both view
 * controllers and the delegate are held weakly, so each use locks them and copes with their
 * absence. A swipe asks permission, announces the dismissal, starts it on the presented controller
 * and reports the end from the completion.
 */
#include "Platform/UIKit/PresentationController.h"

#include "Platform/UIKit/View.h"
#include "Platform/UIKit/ViewController.h"

namespace uikit {

PresentationController::PresentationController(const std::shared_ptr<ViewController>& presented,
                                               const std::shared_ptr<ViewController>& presenting)
    : presented_(presented), presenting_(presenting) {}

std::shared_ptr<View> PresentationController::presentedView() const {
  auto vc = presentedViewController();
  return vc ? vc->view() : nullptr;
}

Rect PresentationController::frameOfPresentedViewInContainerView() const {
  return container_ ? container_->bounds() : Rect();
}

Size PresentationController::sizeForChildContentContainer(const ViewController& child, Size parentSize) const {
  (void)child;
  return parentSize;
}

bool PresentationController::allowsSwipeToDismiss() {
  auto presented = presentedViewController();
  if (!presented || presented->isModalInPresentation) return false;
  auto d = delegate();
  // Without a delegate the swipe is allowed.
  return !d || d->presentationControllerShouldDismiss(*this);
}

bool PresentationController::userSwipeToDismiss() {
  auto presented = presentedViewController();
  // A transition already under way ends the swipe before the delegate hears anything.
  if (!presented || presented->isBeingPresented() || presented->isBeingDismissed()) return false;
  auto d = delegate();
  if (!allowsSwipeToDismiss()) {
    if (d) d->presentationControllerDidAttemptToDismiss(*this);
    return false;
  }
  if (d) d->presentationControllerWillDismiss(*this);
  auto self = sharedAs<PresentationController>();
  // The completion must not keep this controller alive; if it is gone by then, no end is reported.
  // The delegate is looked up afresh at that point.
  std::weak_ptr<PresentationController> weak = self;
  presented->dismiss(true, [weak] {
    auto pc = weak.lock();
    if (!pc) return;
    if (auto dd = pc->delegate()) dd->presentationControllerDidDismiss(*pc);
  });
  return true;
}

}  // namespace uikit
