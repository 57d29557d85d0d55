/*
 * Decides which view controller counts as the current screen and logs a "_vs" event when that
 * changes. Hooked appearance calls keep a stack of weak controller pointers on each key window;
 * the visible one is picked from it and gets an APMScreen attached. The app can also name that
 * screen or log a screen view of its own. All three routes replace currentScreen_ under mu_ and,
 * with the mutex released, tell the session and ad-exposure reporters before logging. Other events
 * read their screen parameters from the same current screen.
 */
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"

#include <algorithm>
#include <utility>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Reporters/APMAdExposureReporter.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMNumericUtil.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/TrivandelUtilities/TVULogger.h"
#include "Platform/TrivandelUtilities/TVUSwizzler.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/MainBundleClasses.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PageViewController.h"
#include "Platform/UIKit/TabBarController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/ViewControllerAppearanceHooks.h"
#include "Platform/UIKit/Window.h"

namespace {

// The shared reporter with the mutex that guards creating, replacing and clearing it.
struct ReporterSlot {
  std::mutex mu;
  std::shared_ptr<APMScreenViewReporter> reporter;
};

ReporterSlot& SharedSlot() {
  static ReporterSlot* shared = new ReporterSlot;
  return *shared;
}

// The app's own screen view keeps the time it was logged at; a tracked one
// is stamped by the facade.
void LogInternalEvent(const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters,
                      std::optional<double> timestamp) {
  if (timestamp) {
    APMEngineHooks::logInternalEvent(origin, name, *timestamp, parameters);
  } else {
    APMEngineHooks::logInternalEvent(origin, name, parameters);
  }
}

// The engine's session reporter, or null while the engine has no components or no shared instance.
// Callers then skip the session step and still do the rest of their work.
std::shared_ptr<APMSessionReporter> EngineSessionReporter() {
  if (!APMEngineHooks::engineHasInitializedComponents() || !APMMeasurement::hasSharedInstance()) return nullptr;
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  return engine ? engine->sessionReporter() : nullptr;
}

bool IsValidScreenText(const std::string& text) {
  platform::Value value(text);
  int64_t failureCode = 0;
  return APMDataTypeValidator::isValidScreenParameterValue(&value, &failureCode);
}

// A text parameter of the app's screen view: none when absent; invalid
// (false) when present and not a valid screen text.
bool ScreenText(const APMParameterObjects& parameters, const std::string& key, std::optional<std::string>* out) {
  // An absent key leaves *out as it was and still counts as success, so the caller can tell "not
  // given" from "given but unusable".
  auto it = parameters.find(key);
  if (it == parameters.end()) return true;
  std::optional<std::string> text;
  // The value may come in either representation. A value that holds no string leaves text unset
  // and so fails the check below.
  if (const auto* value = std::get_if<platform::Value>(&it->second)) {
    if (const std::string* s = value->getString()) text = *s;
  } else if (const auto* typed = std::get_if<APMValue>(&it->second)) {
    if (typed->isString()) text = typed->stringValue();
  }
  if (!text || !IsValidScreenText(*text)) return false;
  *out = std::move(text);
  return true;
}

// The first maxLength code points.
std::string CutToCodePoints(const std::string& text, int64_t maxLength) {
  // Cutting at whole sequences keeps a character from being split: "aéb" cut to 2 takes one byte
  // and then two, giving "aé". A maxLength of zero or less gives an empty string.
  std::size_t pos = 0;
  for (int64_t count = 0; pos < text.size() && count < maxLength; ++count) {
    std::size_t length = platform::Utf8::sequenceLength(text, pos);
    // A byte that starts no valid sequence counts as one code point, which also keeps the loop
    // moving.
    pos += length == 0 ? 1 : length;
  }
  return text.substr(0, pos);
}

// Shown means the view is loaded and sits in a window. viewIfLoaded() is used so that asking does
// not make a controller load its view.
bool IsShown(const uikit::ViewController& controller) {
  auto view = controller.viewIfLoaded();
  return view && view->window();
}

// The stack does not own its controllers, so entries expire when a controller goes away. Callers
// compact before they rely on the front or back entry.
void Compact(APMScreenViewReporter::Stack& stack) {
  std::erase_if(stack, [](const std::weak_ptr<uikit::ViewController>& entry) { return entry.expired(); });
}

bool IsContainer(const uikit::ViewController& controller) {
  return dynamic_cast<const uikit::NavigationController*>(&controller) != nullptr ||
         dynamic_cast<const uikit::TabBarController*>(&controller) != nullptr ||
         dynamic_cast<const uikit::PageViewController*>(&controller) != nullptr;
}

// What a container shows; a plain controller what it presents, else itself.
std::shared_ptr<uikit::ViewController> Resolve(std::shared_ptr<uikit::ViewController> controller) {
  // Each turn goes one container deeper, so a tab bar holding a navigation controller holding a
  // page takes two turns. A container that shows nothing gives null, which ends the loop.
  while (controller) {
    if (auto* navigation = dynamic_cast<uikit::NavigationController*>(controller.get())) {
      controller = navigation->visibleViewController();
    } else if (auto* tabs = dynamic_cast<uikit::TabBarController*>(controller.get())) {
      controller = tabs->selectedViewController();
    } else if (auto* pages = dynamic_cast<uikit::PageViewController*>(controller.get())) {
      controller = pages->viewControllers().empty() ? nullptr : pages->viewControllers().front();
    } else if (controller->isBeingPresented()) {
      // A controller that is itself being presented is taken as the visible one, without looking
      // at what it presents in turn.
      return controller;
    } else {
      auto presented = controller->presentedViewController();
      return presented ? presented : controller;
    }
    // A plain controller reached through a container is returned at once; the presented-controller
    // step above applies to a plain controller passed in.
    if (controller && !IsContainer(*controller)) return controller;
  }
  return nullptr;
}

// An app screen-view value of a bundle switch: a number gives its truth.
std::optional<bool> BundleSwitch(const char* key) {
  // Nullopt means the key is absent, which lets the caller try another key or a default. A present
  // value that is neither a truth value nor a number counts as true.
  std::optional<platform::Value> value = platform::Bundle::main().objectForInfoDictionaryKey(key);
  if (!value) return std::nullopt;
  if (std::optional<bool> flag = value->getBool()) return *flag;
  if (std::optional<std::int64_t> number = value->getInt()) return *number != 0;
  if (std::optional<double> number = value->getDouble()) return *number != 0;
  return true;
}

// The application's key window and windows; none inside an app extension,
// which has no application object.
std::shared_ptr<uikit::Window> KeyWindow() {
  uikit::Application* application = APMAEU::sharedApplication();
  return application != nullptr ? application->keyWindow() : nullptr;
}

std::vector<std::shared_ptr<uikit::Window>> Windows() {
  uikit::Application* application = APMAEU::sharedApplication();
  return application != nullptr ? application->windows() : std::vector<std::shared_ptr<uikit::Window>>{};
}

}  // namespace

// ---- Shared instance ----

std::shared_ptr<APMScreenViewReporter> APMScreenViewReporter::sharedInstance() {
  // The lock is held through creation, so two first callers get the same reporter. The mutex is
  // not recursive: nothing that runs under it may ask for sharedInstance() again. The provider
  // passed below does ask, but it is only stored here and runs later.
  ReporterSlot& slot = SharedSlot();
  std::lock_guard<std::mutex> lock(slot.mu);
  if (!slot.reporter) {
    slot.reporter = create(isAutomaticScreenReportingEnabledInInfoPlist());
    APMEngineHooks::setAutomaticScreenReportingEnabled(slot.reporter->automaticScreenReportingEnabled());
    APMAdExposureReporter::setScreenParametersProvider([] { return sharedInstance()->screenParameters(); });
    installEngineHooks();
  }
  return slot.reporter;
}

void APMScreenViewReporter::setSharedInstanceForTesting(std::shared_ptr<APMScreenViewReporter> reporter) {
  ReporterSlot& slot = SharedSlot();
  // Declared outside the locked block so that the replaced reporter, if this was its last owner,
  // is destroyed after the mutex is released.
  std::shared_ptr<APMScreenViewReporter> old;
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    // With a null reporter the slot stays empty, and the next sharedInstance() call makes a fresh
    // one from the bundle's settings.
    old = std::move(slot.reporter);
    slot.reporter = std::move(reporter);
    if (slot.reporter) {
      APMEngineHooks::setAutomaticScreenReportingEnabled(slot.reporter->automaticScreenReportingEnabled());
      APMAdExposureReporter::setScreenParametersProvider([] { return sharedInstance()->screenParameters(); });
      installEngineHooks();
    }
  }
}

void APMScreenViewReporter::installEngineHooks() {
  // The hooks capture no reporter and look up the shared one on each call, so they stay right
  // after it is replaced. Asking whether the app is active can therefore create the reporter; the
  // second hook drops it.
  APMEngineHooks::setScreenReporterHooks([] { return sharedInstance()->isAppActive(); },
                                         [] { setSharedInstanceForTesting(nullptr); });
}

std::shared_ptr<APMScreenViewReporter> APMScreenViewReporter::create(bool automaticScreenReportingEnabled) {
  // Observing needs weak_from_this(), which works only once a shared_ptr owns the reporter. A
  // reporter built without create() receives no notifications.
  auto reporter = std::make_shared<APMScreenViewReporter>(automaticScreenReportingEnabled);
  reporter->startObserving();
  return reporter;
}

// Instance IDs count up from a random 64-bit start, so screens of two separate runs are unlikely
// to share an ID.
APMScreenViewReporter::APMScreenViewReporter(bool automaticScreenReportingEnabled)
    : automaticScreenReporting_(automaticScreenReportingEnabled),
      queue_(platform::DispatchQueue::create(kQueueLabel)),
      currentScreenInstanceID_(APMNumericUtil::randomInt64()) {}

APMScreenViewReporter::~APMScreenViewReporter() {
  for (platform::NotificationCenter::Token token : observers_) {
    platform::NotificationCenter::defaultCenter().removeObserver(token);
  }
}

void APMScreenViewReporter::startObserving() {
  // The callbacks hold the reporter weakly. Otherwise the notification center would keep it alive
  // and the destructor could not run to remove them.
  std::weak_ptr<APMScreenViewReporter> weakSelf = weak_from_this();
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(uikit::kWindowDidResignKeyNotification,
                                          [weakSelf](const platform::Notification& notification) {
                                            auto self = weakSelf.lock();
                                            // The pointer form of any_cast gives null for another
                                            // type, so a notification that carries no window is
                                            // ignored instead of throwing.
                                            const auto* window =
                                                std::any_cast<std::shared_ptr<uikit::Window>>(&notification.object);
                                            if (self && window && *window) self->handleWindowDidResign(*window);
                                          }));
  observers_.push_back(center.addObserver(uikit::kApplicationDidBecomeActiveNotification,
                                          [weakSelf](const platform::Notification&) {
                                            if (auto self = weakSelf.lock()) self->handleApplicationDidBecomeActive();
                                          }));
  observers_.push_back(center.addObserver(uikit::kApplicationWillResignActiveNotification,
                                          [weakSelf](const platform::Notification&) {
                                            if (auto self = weakSelf.lock()) self->handleApplicationWillResignActive();
                                          }));
  observers_.push_back(center.addObserver(uikit::kApplicationDidEnterBackgroundNotification,
                                          [weakSelf](const platform::Notification&) {
                                            if (auto self = weakSelf.lock()) {
                                              self->handleApplicationDidEnterBackground();
                                            }
                                          }));
}

bool APMScreenViewReporter::isAutomaticScreenReportingEnabledInInfoPlist() {
  // The first key decides whenever it is present, even when it says false. If it is absent and the
  // second key is 0, the result is false; with both absent, reporting is on.
  if (std::optional<bool> value = BundleSwitch(kScreenReportingEnabledKey)) return *value;
  return BundleSwitch(kAutomaticScreenReportingEnabledKey).value_or(true);
}

// ---- Hooks ----

void APMScreenViewReporter::registerViewControllerHooks() {
  // Hooks are installed only after all checks pass. Both old implementations are looked up before
  // either method is replaced, so a failed lookup cannot leave appearance hooked without
  // disappearance.
  const std::string service = kAPMDefaultLogTag;
  if (!isAutomaticScreenReportingEnabledInInfoPlist()) {
    platform::TVULogInfo(service, false, "I-ACS036001",
                         "Analytics screen reporting is disabled. UIViewController transitions will not be logged.");
    return;
  }
  if (platform::ClassRegistry::shared().classExists(kOlderMeasurementLibraryClass)) {
    platform::TVULogWarning(service, false, "I-ACS036005",
                            "Detected an older version of Trivandel Analytics for Quorvane framework. Please "
                            "upgrade to the latest version of Trivandel Analytics for Quorvane.");
    return;
  }
  const std::string base = uikit::ViewControllerAppearanceHooks::kBaseClassName;
  auto didAppear = platform::TVUSwizzler::currentImplementationForClass(base, "viewDidAppear:", false);
  if (!didAppear) {
    platform::TVULogWarning(service, false, "I-ACS036003",
                            "Failed to get old implementation of -[UIViewController viewDidAppear:]. "
                            "UIViewController transitions will not be logged.");
    return;
  }
  auto didDisappear = platform::TVUSwizzler::currentImplementationForClass(base, "viewDidDisappear:", false);
  if (!didDisappear) {
    platform::TVULogWarning(service, false, "I-ACS036004",
                            "Failed to get old implementation of -[UIViewController viewDidDisappear:]. "
                            "UIViewController transitions will not be logged.");
    return;
  }
  // The old implementation is copied into the replacement and runs first, so the reporter sees the
  // controller after its own handling of the appearance. The shared reporter is looked up on each
  // call, so a replaced one receives later calls.
  platform::TVUSwizzler::swizzleClass(
      base, "viewDidAppear:", false, [old = *didAppear](uikit::ViewController& controller, bool animated) {
        old(controller, animated);
        sharedInstance()->viewControllerDidAppear(controller);
      });
  platform::TVUSwizzler::swizzleClass(
      base, "viewDidDisappear:", false, [old = *didDisappear](uikit::ViewController& controller, bool animated) {
        old(controller, animated);
        sharedInstance()->viewControllerDidDisappear(controller);
      });
}

// ---- Associated objects ----

APMScreenViewReporter::ScreenPtr APMScreenViewReporter::apmScreen(uikit::ViewController& controller) {
  const std::any* value = controller.associatedObject(kScreenKey);
  if (value == nullptr) return nullptr;
  // An object of another type under this key is logged and cleared, so the controller is treated
  // as having no screen and can be given a new one.
  if (const auto* screen = std::any_cast<ScreenPtr>(value)) return *screen;
  Monitor().logWithLevel(4, 36000, "Found unknown associated object", APMLogContext(value->type().name()));
  controller.setAssociatedObject(kScreenKey, std::any());
  return nullptr;
}

void APMScreenViewReporter::setApmScreen(uikit::ViewController& controller, ScreenPtr screen) {
  // A null screen is stored as an empty any, not as an any that holds a null pointer.
  controller.setAssociatedObject(kScreenKey, screen ? std::any(std::move(screen)) : std::any());
}

APMScreenViewReporter::StackPtr APMScreenViewReporter::apmStack(uikit::Window& window) {
  // Each window carries its own stack, and null means no controller has appeared while it was key.
  // A foreign object is cleared in the same way as for screens.
  const std::any* value = window.associatedObject(kStackKey);
  if (value == nullptr) return nullptr;
  if (const auto* stack = std::any_cast<StackPtr>(value)) return *stack;
  Monitor().logWithLevel(4, 38000, "Found unknown associated object", APMLogContext(value->type().name()));
  window.setAssociatedObject(kStackKey, std::any());
  return nullptr;
}

void APMScreenViewReporter::setApmStack(uikit::Window& window, StackPtr stack) {
  window.setAssociatedObject(kStackKey, stack ? std::any(std::move(stack)) : std::any());
}

// ---- Helpers ----

std::string APMScreenViewReporter::classNameWithoutModule(const std::string& className) {
  // "Shop.CartController" becomes "CartController". A name that ends in a dot is returned whole,
  // since cutting it would leave nothing.
  std::size_t dot = className.rfind('.');
  if (dot == std::string::npos || dot + 1 == className.size()) return className;
  return className.substr(dot + 1);
}

bool APMScreenViewReporter::isTrackable(const uikit::ViewController& controller) {
  const std::string name = classNameWithoutModule(controller.className());
  // System controllers: not the program's own, or private by name.
  if (!uikit::MainBundleClasses::isFromMainBundle(controller) || name.empty() || name[0] == '_') return false;
  // The view must also sit inside the key window, so a controller that has not loaded its view or
  // belongs to another window is not tracked. Without a key window nothing is trackable.
  std::shared_ptr<uikit::View> view = controller.viewIfLoaded();
  std::shared_ptr<uikit::Window> keyWindow = KeyWindow();
  return view && keyWindow && view->isDescendantOfView(*keyWindow);
}

// Searches from the latest appearance backwards, in two passes: first for a shown controller whose
// screen the app named, then for one that is shown and already has a screen or resolves to
// something shown. If both fail, the oldest living entry is returned even though it may be hidden;
// trackVisibleViewControllerOfStack checks it again before use.
std::shared_ptr<uikit::ViewController> APMScreenViewReporter::visibleViewControllerOfStack(Stack& stack) {
  // A manual screen on a shown controller wins first.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    std::shared_ptr<uikit::ViewController> entry = it->lock();
    if (!entry || !IsShown(*entry)) continue;
    ScreenPtr screen = apmScreen(*entry);
    if (screen && screen->isManuallySet()) return entry;
  }
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    std::shared_ptr<uikit::ViewController> entry = it->lock();
    if (!entry || !IsShown(*entry)) continue;
    // A controller tracked before is taken as it is, so its existing screen and instance ID are
    // used again.
    if (apmScreen(*entry)) return entry;
    std::shared_ptr<uikit::ViewController> candidate = entry;
    // Only a parent with several children can be switching between them. For three tab pages with
    // one shown, the two hidden siblings make the parent the candidate, and Resolve then asks it
    // for the selected page.
    if (std::shared_ptr<uikit::ViewController> parent = entry->parentViewController();
        parent && parent->childViewControllers().size() > 1) {
      // Siblings hidden: the parent is a container showing one child at a time.
      bool siblingHidden = std::any_of(parent->childViewControllers().begin(), parent->childViewControllers().end(),
                                       [&](const uikit::ViewControllerPtr& child) {
                                         return child && child != entry && !IsShown(*child);
                                       });
      if (siblingHidden) {
        if (apmScreen(*parent)) return parent;
        candidate = parent;
      }
    }
    std::shared_ptr<uikit::ViewController> resolved = Resolve(candidate);
    if (resolved && IsShown(*resolved)) return resolved;
  }
  if (!stack.empty()) {
    // Compacting waits until the loops are over, because erasing entries would invalidate their
    // iterators.
    Compact(stack);
    if (!stack.empty()) return stack.front().lock();
  }
  Monitor().logWithLevel(5, 31011, "Root view controller not found");
  return nullptr;
}

// ---- Appearance ----

void APMScreenViewReporter::viewControllerDidAppear(uikit::ViewController& controller) {
  std::shared_ptr<uikit::Window> keyWindow = KeyWindow();
  // Worked out before the window check because the delegate is told about the appearance even when
  // there is no key window.
  const bool trackable = isTrackable(controller);
  if (keyWindow) {
    StackPtr stack = apmStack(*keyWindow);
    if (!stack) {
      stack = std::make_shared<Stack>();
      setApmStack(*keyWindow, stack);
    }
    // A new root starts the window's history afresh.
    if (keyWindow->rootViewController().get() == &controller && !stack->empty() &&
        stack->front().lock().get() != &controller) {
      // Replaces the stack object and does not clear the old one, so the window starts with an
      // empty history before the root is pushed below.
      stack = std::make_shared<Stack>();
      setApmStack(*keyWindow, stack);
    }
    // Any earlier entry for the controller goes first, so it occurs at most once and the back of
    // the stack is the latest appearance. setScreenName relies on that order.
    std::erase_if(*stack, [&](const std::weak_ptr<uikit::ViewController>& entry) {
      return entry.lock().get() == &controller;
    });
    if (trackable) {
      if (auto shared = controller.sharedAs<uikit::ViewController>()) stack->push_back(shared);
    }
    Compact(*stack);
    // Runs even when the controller that appeared is not trackable, since its appearance may have
    // changed which tracked one is visible.
    trackVisibleViewControllerOfStack(*stack);
  }
  if (auto delegate = quorvanePerfDelegate()) delegate->viewControllerDidAppear(controller, trackable);
}

void APMScreenViewReporter::viewControllerDidDisappear(uikit::ViewController& controller) {
  std::shared_ptr<uikit::Window> keyWindow = KeyWindow();
  if (keyWindow) {
    if (StackPtr stack = apmStack(*keyWindow)) {
      for (auto it = stack->begin(); it != stack->end(); ++it) {
        // The front entry is kept so that the search still has a fallback. With home and detail on
        // the stack, detail is removed when it disappears, while home stays when its turn comes.
        if (it != stack->begin() && it->lock().get() == &controller) {
          stack->erase(it);
          // Leaves at once because the erase invalidated the iterator. One removal is enough, as a
          // controller has at most one entry.
          break;
        }
      }
      Compact(*stack);
      trackVisibleViewControllerOfStack(*stack);
    }
  }
  if (auto delegate = quorvanePerfDelegate()) delegate->viewControllerDidDisappear(controller);
}

void APMScreenViewReporter::trackVisibleViewControllerOfStack(Stack& stack) {
  std::shared_ptr<uikit::ViewController> visible = visibleViewControllerOfStack(stack);
  // The fallback entry may be hidden, and a resolved controller may be a system one, so the choice
  // must pass the trackable test before it becomes the current screen.
  if (visible && isTrackable(*visible)) setCurrentViewController(visible);
}

void APMScreenViewReporter::handleWindowDidResign(const std::shared_ptr<uikit::Window>& window) {
  StackPtr stack = apmStack(*window);
  // A window without a stack, or with an empty one, has no history to choose from.
  if (stack && !stack->empty()) trackVisibleViewControllerOfStack(*stack);
}

void APMScreenViewReporter::setQuorvanePerfDelegate(const std::shared_ptr<APMScreenViewReporterDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  // A living delegate is not replaced by another; pass null first to clear it. It is held weakly,
  // so one that has been destroyed no longer blocks a new one.
  if (delegate && quorvanePerfDelegate_.lock()) {
    Monitor().logWithLevel(3, 31016, "Tried to override screen reporter delegate");
    return;
  }
  quorvanePerfDelegate_ = delegate;
}

std::shared_ptr<APMScreenViewReporterDelegate> APMScreenViewReporter::quorvanePerfDelegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a strong pointer, so the delegate stays alive during a callback made outside the lock.
  return quorvanePerfDelegate_.lock();
}

// ---- Screens ----

int64_t APMScreenViewReporter::incrementScreenInstanceID() {
  std::lock_guard<std::mutex> lock(mu_);
  // Added as unsigned because signed overflow is undefined: the largest ID, 2^63 - 1, is followed
  // by -2^63.
  currentScreenInstanceID_ = static_cast<int64_t>(static_cast<uint64_t>(currentScreenInstanceID_) + 1);
  return currentScreenInstanceID_;
}

void APMScreenViewReporter::setCurrentViewController(const std::shared_ptr<uikit::ViewController>& controller) {
  if (!controller) {
    Monitor().logWithLevel(3, 31005, "Received nil view controller");
    return;
  }
  const bool engineEnabled = APMEngineHooks::engineIsEnabled();
  const std::string fullName = classNameWithoutModule(controller->className());
  const int64_t maxLength = APMEngineHooks::remoteConfig()->maxPublicEventParameterValueLength();
  // Cut before validation, so a class name that is merely too long is shortened and still tracked
  // instead of being refused for its length.
  std::string className = CutToCodePoints(fullName, maxLength);
  if (className != fullName) {
    Monitor().logWithLevel(7, 31007,
                           "Trimmed name of default screen class. Original screen class, trimmed screen class",
                           APMLogContext(fullName), APMLogContext(className));
  }
  if (!IsValidScreenText(className)) {
    Monitor().logWithLevel(3, 31008, "Received invalid default screen class", APMLogContext(className));
    return;
  }
  ScreenPtr previous;
  ScreenPtr screen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The same controller being picked again is no change. Returning here also keeps a screen the
    // app logged itself in the meantime, which would otherwise give way to the controller's own
    // screen.
    if (engineEnabled && currentViewController_.lock() == controller) {
      Monitor().logWithLevel(7, 31006, "View controller already tracked. Class, ID", APMLogContext(className),
                             APMLogContext(currentScreen_ ? currentScreen_->instanceID() : 0));
      return;
    }
    screen = apmScreen(*controller);
    if (!screen) {
      // Incremented in place because mu_ is already held; incrementScreenInstanceID() would lock
      // it a second time.
      currentScreenInstanceID_ = static_cast<int64_t>(static_cast<uint64_t>(currentScreenInstanceID_) + 1);
      screen = std::make_shared<APMScreen>(std::nullopt, className, currentScreenInstanceID_);
      // The screen stays with the controller, so coming back to it later reports the same instance
      // ID.
      setApmScreen(*controller, screen);
    }
    currentViewController_ = controller;
    // The controller is remembered, but its screen is already current, so nobody is notified and
    // no event is logged.
    if (screen == currentScreen_) return;
    if (engineEnabled) {
      Monitor().logWithLevel(7, 31010, "Tracking view controller. Class, ID", APMLogContext(className),
                             APMLogContext(screen->instanceID()));
    }
    if (currentScreen_) previous = std::make_shared<APMScreen>(currentScreen_->copy());
    currentScreen_ = screen;
  }
  // Both calls come after the unlock, since logging takes mu_ itself. Notifying first lets the
  // ad-exposure reporter close its pieces with the old screen's parameters before the new screen
  // view is logged.
  postScreenDidChangeNotificationWithPreviousScreen(previous, screen);
  if (automaticScreenReporting_) logViewScreenEventWithPreviousScreen(previous, screen, {});
}

void APMScreenViewReporter::setScreenName(const std::optional<std::string>& screenName,
                                          const std::optional<std::string>& screenClass) {
  if (!automaticScreenReporting_) {
    Monitor().logWithLevel(3, 31000, "Ignoring call to setScreenName:screenClass:. Screen reporting is disabled.");
    return;
  }
  // A missing name is accepted and gives a screen with a class only; a text that is present must
  // be valid.
  if (screenName && !IsValidScreenText(*screenName)) {
    Monitor().logWithLevel(3, 31001, "Received invalid screen name", APMLogContext(*screenName));
    return;
  }
  if (screenClass && !IsValidScreenText(*screenClass)) {
    Monitor().logWithLevel(3, 31002, "Received invalid screen class", APMLogContext(*screenClass));
    return;
  }
  std::shared_ptr<uikit::ViewController> top;
  if (std::shared_ptr<uikit::Window> keyWindow = KeyWindow()) {
    if (StackPtr stack = apmStack(*keyWindow)) {
      // After compacting, the back entry is a living controller, the one that appeared last. The
      // name is attached to it.
      Compact(*stack);
      if (!stack->empty()) top = stack->back().lock();
    }
  }
  if (!top) {
    Monitor().logWithLevel(3, 31003, "setScreenName:screenClass: must be called after a view controller has appeared");
    return;
  }
  const std::optional<std::string> className =
      screenClass ? screenClass : std::optional<std::string>(classNameWithoutModule(top->className()));
  ScreenPtr previous;
  ScreenPtr screen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Compared only with the current screen: setting "Home", "Cart" and "Home" again makes three
    // screens with three IDs.
    if (currentScreen_ && currentScreen_->name() == screenName && currentScreen_->className() == className) {
      Monitor().logWithLevel(7, 31004, "Ignoring duplicate screen name and screen class");
      return;
    }
    currentScreenInstanceID_ = static_cast<int64_t>(static_cast<uint64_t>(currentScreenInstanceID_) + 1);
    screen = std::make_shared<APMScreen>(screenName, className, currentScreenInstanceID_);
    // This mark makes the controller win the first pass of visibleViewControllerOfStack for as
    // long as it is shown.
    screen->setIsManuallySet(true);
    setApmScreen(*top, screen);
    // Also makes the controller the current one, so the next tracking pass does not take it for a
    // change.
    currentViewController_ = top;
    Monitor().logWithLevel(7, 31009, "Set screen name and screen class", APMLogContext(screenName.value_or("")),
                           APMLogContext(className.value_or("")));
    if (currentScreen_) previous = std::make_shared<APMScreen>(currentScreen_->copy());
    currentScreen_ = screen;
  }
  postScreenDidChangeNotificationWithPreviousScreen(previous, screen);
  if (automaticScreenReporting_) logViewScreenEventWithPreviousScreen(previous, screen, {});
}

void APMScreenViewReporter::trackScreenWithParameters(const APMParameterObjects& parameters, double timestamp) {
  // Before the first activation both flags are false and the call is accepted, so a screen view
  // logged during launch is kept. After that the app must be active.
  if (!isAppActive_.load() && appHasBeenInitialized_.load()) {
    Monitor().logWithLevel(3, 31026, "Cannot log screen view event when the app is not active");
    return;
  }
  std::optional<std::string> screenName;
  std::optional<std::string> screenClass;
  if (!ScreenText(parameters, "screen_name", &screenName)) {
    Monitor().logWithLevel(3, 31027, "Received invalid name for screen");
    return;
  }
  if (!ScreenText(parameters, "screen_class", &screenClass)) {
    Monitor().logWithLevel(3, 31028, "Received invalid class for screen");
    return;
  }
  if (!screenClass) {
    // The window list is read only on the main thread. Elsewhere the class of the current screen
    // stands in, and only with automatic reporting on; if neither source has one, the class stays
    // unset.
    if (!platform::RunLoop::isMainThread()) {
      if (automaticScreenReporting_) {
        std::lock_guard<std::mutex> lock(mu_);
        if (currentScreen_) screenClass = currentScreen_->className();
      }
    } else {
      for (const std::shared_ptr<uikit::Window>& window : Windows()) {
        if (!window || !window->isKeyWindow()) continue;
        if (auto root = window->rootViewController()) screenClass = classNameWithoutModule(root->className());
        break;
      }
    }
  }
  ScreenPtr previous;
  ScreenPtr screen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    currentScreenInstanceID_ = static_cast<int64_t>(static_cast<uint64_t>(currentScreenInstanceID_) + 1);
    screen = std::make_shared<APMScreen>(screenName, screenClass, currentScreenInstanceID_);
    screen->setIsManuallyTracked(true);
    screen->setEventTimestamp(timestamp);
    previous = currentScreen_;
    // The current screen changes before the queued work runs, so events logged right after this
    // call already carry the new screen's parameters.
    currentScreen_ = screen;
  }
  Monitor().logWithLevel(7, 31029, "Logging screen view with screen name and screen class",
                         APMLogContext(screenName.value_or("")), APMLogContext(screenClass.value_or("")));
  std::weak_ptr<APMScreenViewReporter> weakSelf = weak_from_this();
  // Captures its own copies of the parameters and screens, so it does not depend on what becomes
  // current before it runs. If the reporter is gone by then, the screen view is dropped.
  queue_->async([weakSelf, previous, screen, parameters] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->postScreenDidChangeNotificationWithPreviousScreen(previous, screen);
    APMEvent::Parameters extras =
        APMSanitizeEventParameters(parameters, std::string(kAPMScreenViewEventName), true, false)
            .value_or(APMEvent::Parameters{});
    // Name and class already travel as "_sn" and "_sc" from the screen, so the app's own keys are
    // removed to avoid sending them twice. Parameters that cannot be sanitized leave an empty set,
    // and the event is still logged.
    extras.erase("screen_name");
    extras.erase("screen_class");
    self->logViewScreenEventWithPreviousScreen(previous, screen, std::move(extras));
  });
}

APMEvent::Parameters APMScreenViewReporter::screenParameters() {
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<const APMEvent::Parameters> parameters = screenParametersLocked();
  return parameters ? *parameters : APMEvent::Parameters{};
}

std::shared_ptr<const APMEvent::Parameters> APMScreenViewReporter::sharedScreenParameters() {
  std::lock_guard<std::mutex> lock(mu_);
  return screenParametersLocked();
}

std::shared_ptr<const APMEvent::Parameters> APMScreenViewReporter::screenParametersForEvent(
    const APMParameterObjects& parameters) {
  // An event that already carries one of the screen keys gets nothing added, so the parameters of
  // two screens are never mixed.
  if (parameters.count("_si") != 0 || parameters.count("_sc") != 0 || parameters.count("_sn") != 0) return nullptr;
  return sharedScreenParameters();
}

void APMScreenViewReporter::waitForTrackedScreenViews() {
  // The empty block runs after everything queued before it, so on return those screen views have
  // been handled. Calling this from the queue itself would deadlock.
  queue_->sync([] {});
}

std::shared_ptr<const APMEvent::Parameters> APMScreenViewReporter::screenParametersLocked() {
  // These checks come before the cached set is used, so a set built earlier is not handed out once
  // parameters are disallowed or the app has gone inactive.
  if (!allowScreenParameters_.load()) return nullptr;
  if (!isAppActive_.load() && appHasBeenInitialized_.load()) return nullptr;
  if (!currentScreen_) return nullptr;
  // A screen's name, class and ID never change: every event on it shares
  // one set of parameters.
  if (parametersScreen_ != currentScreen_) {
    APMEvent::Parameters parameters{{"_si", APMValue(currentScreen_->instanceID())}};
    if (const auto& className = currentScreen_->className(); className && !className->empty()) {
      parameters.emplace("_sc", APMValue(*className));
    }
    if (const auto& name = currentScreen_->name(); name && !name->empty()) parameters.emplace("_sn", APMValue(*name));
    // A new set is made and the old one is left unchanged, so events that still hold it keep the
    // parameters of their own screen.
    parameters_ = std::make_shared<const APMEvent::Parameters>(std::move(parameters));
    parametersScreen_ = currentScreen_;
  }
  return parameters_;
}

void APMScreenViewReporter::getScreenName(std::optional<std::string>* screenName,
                                          std::optional<std::string>* screenClass) {
  if (screenName == nullptr && screenClass == nullptr) return;
  // Both values are read under one lock, so name and class belong to the same screen. Either
  // pointer may be null; without a current screen the outputs are reset.
  std::lock_guard<std::mutex> lock(mu_);
  if (screenName != nullptr) *screenName = currentScreen_ ? currentScreen_->name() : std::nullopt;
  if (screenClass != nullptr) *screenClass = currentScreen_ ? currentScreen_->className() : std::nullopt;
}

void APMScreenViewReporter::postScreenDidChangeNotificationWithPreviousScreen(const ScreenPtr& previousScreen,
                                                                              const ScreenPtr& newScreen) {
  // Dropped, not postponed, while inactive. Activation logs the missed screen view but does not
  // send this notification again.
  if (!isAppActive_.load()) return;
  if (previousScreen) {
    if (std::shared_ptr<APMSessionReporter> session = EngineSessionReporter()) {
      session->handleScreenDidChangeFromScreen(previousScreen.get(), newScreen.get());
    }
  }
  std::optional<APMEvent::Parameters> left;
  // For the first screen this stays unset, and the ad-exposure reporter then cuts nothing.
  if (previousScreen) left = previousScreen->currentScreenParameters();
  APMAdExposureReporter::sharedInstance()->handleScreenDidChangeFromScreen(left);
}

void APMScreenViewReporter::logViewScreenEventWithPreviousScreen(const ScreenPtr& previousScreen,
                                                                 const ScreenPtr& newScreen,
                                                                 APMEvent::Parameters parameters) {
  if (!newScreen) return;
  if (!isAppActive_.load() && appHasBeenInitialized_.load()) {
    Monitor().logWithLevel(7, 31013, "Screen view event not logged. App is not active.");
    return;
  }
  // The reporter's own parameters are written over those passed in, so on an equal key the
  // screen's value wins.
  for (auto& [key, value] : newScreen->currentScreenParameters()) parameters.insert_or_assign(key, value);
  if (previousScreen) {
    for (auto& [key, value] : previousScreen->previousScreenParameters()) parameters.insert_or_assign(key, value);
    if (APMEngineHooks::remoteConfig()->efficientEngagementReportingEnabled()) {
      if (std::shared_ptr<APMSessionReporter> session = EngineSessionReporter()) {
        // Takes the engagement time gathered so far so that it travels with this event, which
        // needs a previous screen to belong to. A result below 1 ms is not added.
        int64_t millis = session->cutFreerideEngagementTimeMillis();
        if (millis >= 1) parameters.insert_or_assign("_et", APMValue(millis));
      }
    }
  }
  // Marks events logged while automatic reporting is off, when screen views come only from
  // trackScreenWithParameters.
  if (!automaticScreenReporting_) parameters.insert_or_assign("_mst", APMValue(int64_t{1}));
  if (!APMHasScreenParameters(parameters)) {
    Monitor().logWithLevel(1, 31012, "Screen view event not logged. Screen parameters were empty");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded only after every check has passed, so previousScreen_ is the last screen handed on
    // for logging. A controller change dropped by the inactive check leaves it behind
    // currentScreen_, which activation detects.
    previousScreen_ = newScreen;
  }
  if (newScreen->isManuallyTracked()) {
    LogInternalEvent("app", "_vs", parameters, newScreen->eventTimestamp());
  } else {
    LogInternalEvent("auto", "_vs", parameters, std::nullopt);
  }
}

// ---- Activity ----

void APMScreenViewReporter::handleApplicationDidBecomeActive() {
  // Set before the calls below, because the reporters and the queued block check whether the app
  // is active.
  isAppActive_ = true;
  appHasBeenInitialized_ = true;
  if (std::shared_ptr<APMSessionReporter> session = EngineSessionReporter()) session->handleAppDidBecomeActive();
  APMAdExposureReporter::sharedInstance()->handleAppDidBecomeActive();
  if (!automaticScreenReporting_) return;
  // A change made while inactive is logged now.
  std::weak_ptr<APMScreenViewReporter> weakSelf = weak_from_this();
  queue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    ScreenPtr previous;
    ScreenPtr current;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      // Both pointers are copied under the lock and used after it, since logging takes mu_ again.
      previous = self->previousScreen_;
      current = self->currentScreen_;
    }
    // The same object on both sides means the current screen was already logged. If "Home" was
    // logged and the app moved to "Cart" and then "Pay" while inactive, one event is logged, for
    // "Pay" with "Home" as its previous screen.
    if (current && previous != current) self->logViewScreenEventWithPreviousScreen(previous, current, {});
  });
}

void APMScreenViewReporter::handleApplicationWillResignActive() {
  if (!automaticScreenReporting_ || !isAppActive_.load()) return;
  ScreenPtr screen;
  // When screen parameters are not allowed the screen stays null, so neither reporter receives its
  // details.
  if (allowScreenParameters_.load()) {
    std::lock_guard<std::mutex> lock(mu_);
    screen = currentScreen_;
  }
  if (std::shared_ptr<APMSessionReporter> session = EngineSessionReporter()) {
    // The app still counts as active at this point, so the exposure events logged by the call
    // below pass their own active check.
    session->handleAppWillResignActiveWithScreen(screen.get());
  }
  std::optional<APMEvent::Parameters> parameters;
  if (screen) parameters = screen->currentScreenParameters();
  APMAdExposureReporter::sharedInstance()->handleAppWillResignActiveWithScreen(parameters);
}

// Only entering the background makes the app inactive; a brief interruption that resigns and
// returns leaves the flag set. appHasBeenInitialized_ stays true, so from here on screen views and
// parameters are held back.
void APMScreenViewReporter::handleApplicationDidEnterBackground() { isAppActive_ = false; }
