/*
 * Keeps one set of views and attaches them to whichever screen is loading. A queued show goes
 * through prepare(), which fixes the host and type and clears the old views, and then a build
 * attaches the views and starts the spinner. hide() queues a dismissal that ends in dismissAll().
 * The counter generation_ ties these together: queued work carries the number it saw and drops out
 * once a newer show has moved it on.
 */
#include "Facility/Widgets/AppLoader.h"

#include <vector>

#include "Facility/Storage/LocalStorage.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/LayoutConstraint.h"

using uikit::LayoutAttribute;
using uikit::LayoutConstraint;
using uikit::LayoutRelation;

AppLoader& AppLoader::shared() {
  // The instance is created once and not deleted, so queued closures may hold a plain this.
  static AppLoader* loader = new AppLoader();
  return *loader;
}

AppLoader::AppLoader() {
  const uikit::Color brand = uikit::Color::rgb255(0, 73, 118);
  backgroundView = std::make_shared<uikit::View>();
  backgroundView->setFrame(uikit::Device::screenBounds());
  backgroundView->setBackgroundColor(uikit::Color(0, 0, 0, 0.6));
  boxView = std::make_shared<uikit::View>();
  boxView->setBackgroundColor(uikit::Color(1, 1, 1, 1));
  boxView->layer().cornerRadius = 10;
  spinner = std::make_shared<uikit::ActivityIndicatorView>(uikit::ActivityIndicatorStyle::kLarge);
  spinner->color = brand;
  spinner->setHidesWhenStopped(true);
  messageLabel = std::make_shared<uikit::Label>();
  messageLabel->textAlignment = uikit::TextAlignment::kCenter;
  messageLabel->setTextColor(brand);
  messageLabel->setBackgroundColor(uikit::Color::clear());
  messageLabel->setFont(uikit::Font::namedOrSystem("Gotham-Book", 16));
  ringView = std::make_shared<uikit::View>();
  ringView->setBackgroundColor(uikit::Color::clear());
  gifImageView = std::make_shared<uikit::ImageView>();
  gifImageView->setBackgroundColor(uikit::Color::clear());
}

// Common start of both queued shows. Clearing happens at once on the calling thread, while the
// build comes later. Raising the generation makes builds and hides queued earlier drop out.
void AppLoader::prepare(uikit::ViewControllerPtr host, AppLoaderType newType) {
  hostViewController = host ? std::move(host) : LocalStorage::topViewControllerOfSceneWindow();
  removeLoaderViews();
  type = newType;
  ++generation_;
}

void AppLoader::removeLoaderViews() {
  // Loops over a copy, because removing a view changes the box's own list of subviews.
  for (const auto& sub : std::vector<std::shared_ptr<uikit::View>>(boxView->subviews())) {
    if (sub == spinner || sub == messageLabel || sub == ringView || sub == gifImageView) sub->removeFromSuperview();
  }
  // layoutMessageBox() adds a full set of constraints each time, so the old ones must go first or
  // they would pile up.
  boxView->removeConstraints(std::vector<uikit::LayoutConstraintPtr>(boxView->constraints()));
  backgroundView->removeFromSuperview();
}

void AppLoader::show(uikit::ViewControllerPtr host) {
  prepare(std::move(host), AppLoaderType::activityIndicator);
  // A later show in the same turn replaces this one before it is built.
  platform::RunLoop::main().async([this, shown = generation_.load()] {
    // If this show took number 4 and another show follows before the closure runs, the counter
    // reads 5 and this build is skipped.
    if (generation_.load() == shown) buildIndicator();
  });
}

void AppLoader::showWithMessage(uikit::ViewControllerPtr host, std::optional<std::string> message) {
  prepare(std::move(host), AppLoaderType::activityIndicatorWithMessage);
  platform::RunLoop::main().async([this, message, shown = generation_.load()] {
    if (generation_.load() == shown) buildIndicatorWithMessage(message);
  });
}

// Skips prepare(), so the host and type stay as they were set before. The new number cancels any
// build or hide still waiting in the queue.
void AppLoader::presentIndicator() {
  ++generation_;
  buildIndicator();
}

void AppLoader::presentIndicatorWithMessage(std::optional<std::string> message) {
  ++generation_;
  buildIndicatorWithMessage(std::move(message));
}

// Without a host the spinner is attached nowhere, yet the state still turns to animating, and a
// later hide resets it.
void AppLoader::buildIndicator() {
  if (hostViewController) {
    auto hostView = hostViewController->view();
    hostView->addSubview(spinner);
    LayoutConstraint::activate({
        LayoutConstraint::make(spinner, LayoutAttribute::kCenterX, LayoutRelation::kEqual, hostView,
                               LayoutAttribute::kCenterX, 1, 0),
        LayoutConstraint::make(spinner, LayoutAttribute::kCenterY, LayoutRelation::kEqual, hostView,
                               LayoutAttribute::kCenterY, 1, 0),
    });
  }
  isAnimating = true;
  spinner->startAnimating();
}

// The views are nested before layoutMessageBox() runs, because constraints can only be activated
// between views that share an ancestor.
void AppLoader::buildIndicatorWithMessage(std::optional<std::string> message) {
  messageLabel->setText(message);
  if (hostViewController) hostViewController->view()->addSubview(backgroundView);
  backgroundView->addSubview(boxView);
  boxView->addSubview(spinner);
  boxView->addSubview(messageLabel);
  layoutMessageBox();
  isAnimating = true;
  spinner->startAnimating();
}

// Holds two layouts in one set of constraints and picks one by priority. With text, the vertical
// chain is required, and the box is 25 + spinner + 15 + label + 15 high. Without text, the spinner
// is centred with 25 on each side, and the label's ties are optional. An empty caption still
// counts as text if the label reports one, since only its presence is tested.
void AppLoader::layoutMessageBox() {
  const bool withText = messageLabel->text().has_value();
  auto make = [](const auto& a, LayoutAttribute aa, const auto& b, LayoutAttribute ba, double c, float p) {
    auto k = LayoutConstraint::make(a, aa, LayoutRelation::kEqual, b, ba, 1, c);
    // The priority is set before activation, so the layout does not meet both alternatives as
    // required at once.
    k->setPriority(p);
    return k;
  };
  const float req = uikit::kLayoutPriorityRequired;
  LayoutConstraint::activate({
      make(boxView, LayoutAttribute::kCenterX, backgroundView, LayoutAttribute::kCenterX, 0, req),
      make(boxView, LayoutAttribute::kCenterY, backgroundView, LayoutAttribute::kCenterY, 0, req),
      make(spinner, LayoutAttribute::kCenterX, boxView, LayoutAttribute::kCenterX, 0, req),
      make(spinner, LayoutAttribute::kTop, boxView, LayoutAttribute::kTop, 25, withText ? 1000.f : 750.f),
      make(spinner, LayoutAttribute::kLeading, boxView, LayoutAttribute::kLeading, 25, withText ? 750.f : 1000.f),
      make(spinner, LayoutAttribute::kCenterY, boxView, LayoutAttribute::kCenterY, 0, withText ? 750.f : 1000.f),
      make(messageLabel, LayoutAttribute::kCenterX, boxView, LayoutAttribute::kCenterX, 0, req),
      make(messageLabel, LayoutAttribute::kTop, spinner, LayoutAttribute::kBottom, 15, withText ? 1000.f : 750.f),
      make(messageLabel, LayoutAttribute::kLeading, boxView, LayoutAttribute::kLeading, 15, withText ? 1000.f : 750.f),
      make(messageLabel, LayoutAttribute::kBottom, boxView, LayoutAttribute::kBottom, -15, withText ? 1000.f : 749.f),
  });
  spinner->layoutIfNeeded();
}

// The generation is read now, on the calling thread, and compared again in each queued step. If a
// show raises it from 4 to 5 in between, the hide stops and leaves the new loader alone.
void AppLoader::hide() {
  const std::uint64_t seen = generation_.load();
  auto current = [this, seen] { return generation_.load() == seen; };
  platform::RunLoop::main().async([this, current] {
    if (!current()) return;
    switch (type) {
      case AppLoaderType::activityIndicator:
        // The second trip through the queue puts the removal behind builds that were already
        // waiting when the first step ran.
        platform::RunLoop::main().async([this, current] {
          if (current()) dismissIndicator();
        });
        break;
      case AppLoaderType::activityIndicatorWithMessage:
        platform::RunLoop::main().async([this, current] {
          if (current()) dismissIndicatorWithMessage();
        });
        break;
      case AppLoaderType::circularRing:
        platform::RunLoop::main().async([this, current] {
          if (current()) dismissRing();
        });
        break;
      case AppLoaderType::animatedGIF:
        dismissGIF();
        break;
    }
  });
}

void AppLoader::dismissIndicator() { dismissAll(); }

void AppLoader::dismissIndicatorWithMessage() { dismissAll(); }

// The rotation is taken off the layer first, as dismissAll() only stops the spinner.
void AppLoader::dismissRing() {
  ringView->layer().removeAnimation("rotationAnimation");
  dismissAll();
}

void AppLoader::dismissGIF() { dismissAll(); }

// Runs on the main queue and may be repeated without harm. The box comes off the background with
// its label still inside; the next prepare() empties it.
void AppLoader::dismissAll() {
  isAnimating = false;
  spinner->stopAnimating();
  spinner->removeFromSuperview();
  for (const auto& sub : std::vector<std::shared_ptr<uikit::View>>(backgroundView->subviews())) sub->removeFromSuperview();
  backgroundView->removeFromSuperview();
  hostViewController.reset();  // a hidden loader must not keep its screen alive
}
