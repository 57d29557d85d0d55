/*
 * Runs the application object: launch, scene connection, the moves between active, inactive and
 * background, and the delivery of outside events to the delegate and a process-wide proxy.
 * launch() ends by connecting a scene, and that connection brings the application to the active
 * state. A state change writes the application's state first, then the scenes' states, then calls
 * the scene delegates and posts its notification last, so listeners already see the new state.
 * Windows are held weakly in the order they registered, and hit testing walks them from the top
 * down.
 */
#include "Platform/UIKit/Application.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Runtime/LoadHookRegistry.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

// The fallback for a delegate that does not override this. It carries the session's role, and its
// name can still pick up a factory registered under "Default Configuration".
SceneConfiguration ApplicationDelegate::applicationConfigurationForConnectingSceneSessionOptions(
    Application& app, SceneSession& session, const SceneConnectionOptions& options) {
  (void)app, (void)options;
  return SceneConfiguration("Default Configuration", session.role());
}

namespace {
// Reached from any thread (the engine asks for the key window from its
// queues), so made and swapped under a lock.
struct SharedSlot {
  std::mutex mu;
  std::shared_ptr<Application> app;
};

SharedSlot& sharedSlot() {
  // Allocated once and never deleted, so the mutex and pointer stay usable while other static
  // objects are destroyed at exit.
  static SharedSlot* slot = new SharedSlot;
  return *slot;
}

struct ProxySlot {
  std::mutex mu;
  std::shared_ptr<ApplicationDelegateProxy> proxy;
};

// Kept apart from the application's slot, so a proxy that has been set outlives resetShared().
ProxySlot& proxySlot() {
  static ProxySlot* slot = new ProxySlot;
  return *slot;
}
}  // namespace

Application& Application::shared() {
  auto& slot = sharedSlot();
  std::lock_guard<std::mutex> lock(slot.mu);
  if (!slot.app) slot.app = std::shared_ptr<Application>(new Application());
  return *slot.app;
}

// The next shared() call makes a new application. std::mutex is not recursive, so a destructor
// that called shared() while this lock was held would block on itself. References from earlier
// shared() calls do not keep the old object alive.
void Application::resetShared() {
  std::shared_ptr<Application> old;
  {
    std::lock_guard<std::mutex> lock(sharedSlot().mu);
    old = std::move(sharedSlot().app);
    sharedSlot().app = nullptr;
  }
  old.reset();  // outside the lock: what it holds may ask for the application
}

void Application::registerSceneConfiguration(const std::string& name, SceneConfiguration::DelegateFactory factory) {
  manifest_[name] = std::move(factory);
}

bool Application::launch(const LaunchOptions& options) {
  // Pending load hooks run before the delegate hears of the launch, so what they set up is in
  // place by then.
  platform::LoadHookRegistry::shared().runPending();
  bool ok = true;
  // The delegate's answer is only passed back to the caller: on false the notification is still
  // posted and the scene still connected. Without a delegate the result is true.
  if (auto d = delegate_) ok = d->applicationDidFinishLaunchingWithOptions(*this, options);
  platform::NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification, options.userInfo());
  connectScene();
  return ok;
}

std::shared_ptr<WindowScene> Application::connectScene(const SceneConnectionOptions& options) {
  auto session = std::make_shared<SceneSession>("session-" + std::to_string(nextSession_++),
                                                kWindowSceneSessionRoleApplication);
  SceneConfiguration config("Default Configuration", session->role());
  if (auto d = delegate_) config = d->applicationConfigurationForConnectingSceneSessionOptions(*this, *session, options);
  session->setConfiguration(config);
  auto scene = std::make_shared<WindowScene>(session);
  SceneConfiguration::DelegateFactory factory = config.delegateFactory();
  // A factory carried by the configuration wins; the manifest is searched by name only when there
  // is none. If neither has one, the scene connects without a delegate from here.
  if (!factory) {
    auto it = manifest_.find(config.name());
    if (it != manifest_.end()) factory = it->second;
  }
  if (factory) scene->setDelegate(factory());
  // Listed before anyone is told, so that observers find the scene in the application and the two
  // state changes below reach it too.
  scenes_.push_back(scene);
  scene->setActivationState(SceneActivationState::kForegroundInactive);
  platform::Notification willConnect{kSceneWillConnectNotification, {}, std::shared_ptr<Scene>(scene)};
  platform::NotificationCenter::defaultCenter().post(willConnect);
  if (auto sd = scene->delegate()) sd->sceneWillConnectToSessionOptions(*scene, *session, options);
  enterForeground();
  becomeActive();
  return scene;
}

void Application::disconnectScene(const std::shared_ptr<Scene>& scene) {
  auto it = std::find(scenes_.begin(), scenes_.end(), scene);
  if (it == scenes_.end()) return;
  auto keep = scene;
  scenes_.erase(it);
  scene->setActivationState(SceneActivationState::kUnattached);
  if (auto sd = scene->delegate()) sd->sceneDidDisconnect(*scene);
}

void Application::forEachSceneDelegate(const std::function<void(SceneDelegate&, Scene&)>& fn) {
  // Walks a copy, because a delegate may connect or disconnect scenes from its callback, which
  // would invalidate iterators into scenes_. The copy also keeps each scene alive until the loop
  // ends.
  auto scenes = scenes_;
  for (const auto& s : scenes) {
    if (auto d = s->delegate()) fn(*d, *s);
  }
}

void Application::post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

void Application::resignActive() {
  if (state_ != ApplicationState::kActive) return;
  state_ = ApplicationState::kInactive;
  for (const auto& s : scenes_) s->setActivationState(SceneActivationState::kForegroundInactive);
  forEachSceneDelegate([](SceneDelegate& d, Scene& s) { d.sceneWillResignActive(s); });
  post(kApplicationWillResignActiveNotification);
}

void Application::terminate() { post(kApplicationWillTerminateNotification); }

void Application::enterBackground() {
  // An active application passes through inactive first, so its scene delegates hear
  // will-resign-active before did-enter-background. When it is already inactive this call does
  // nothing.
  resignActive();
  if (state_ == ApplicationState::kBackground) return;
  state_ = ApplicationState::kBackground;
  for (const auto& s : scenes_) s->setActivationState(SceneActivationState::kBackground);
  forEachSceneDelegate([](SceneDelegate& d, Scene& s) { d.sceneDidEnterBackground(s); });
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  if (state_ == ApplicationState::kActive) return;
  // Read before state_ is overwritten. The scene delegates are called when coming from inactive
  // too, as at a first connection, but the notification is posted only on a real return from the
  // background.
  bool fromBackground = state_ == ApplicationState::kBackground;
  state_ = ApplicationState::kInactive;
  for (const auto& s : scenes_) s->setActivationState(SceneActivationState::kForegroundInactive);
  forEachSceneDelegate([](SceneDelegate& d, Scene& s) { d.sceneWillEnterForeground(s); });
  if (fromBackground) post(kApplicationWillEnterForegroundNotification);
}

void Application::becomeActive() {
  if (state_ == ApplicationState::kActive) return;
  // Coming straight from the background, the foreground step runs first, so delegates and
  // observers get will-enter-foreground before did-become-active.
  if (state_ == ApplicationState::kBackground) enterForeground();
  state_ = ApplicationState::kActive;
  for (const auto& s : scenes_) s->setActivationState(SceneActivationState::kForegroundActive);
  forEachSceneDelegate([](SceneDelegate& d, Scene& s) { d.sceneDidBecomeActive(s); });
  post(kApplicationDidBecomeActiveNotification);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : windows_) {
    if (auto s = w.lock()) out.push_back(s);
  }
  return out;
}

std::shared_ptr<View> Application::hitTest(Point point, const std::shared_ptr<Window>& extra) const {
  auto all = windows();
  // A window that is not registered joins the end of the list and so counts as the newest of its
  // level; one already listed keeps its place.
  if (extra && std::find(all.begin(), all.end(), extra) == all.end()) all.push_back(extra);
  // Later windows lie over earlier ones of their level.
  std::reverse(all.begin(), all.end());
  // The sort must be stable to keep the reversed order within a level. Registered as C (level 1),
  // A (0), B (0), the list reverses to B, A, C and sorts to C, B, A.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->windowLevel > b->windowLevel; });
  for (const auto& w : all) {
    if (auto hit = w->hitTest(w->convertPointFromView(point, nullptr))) return hit;
  }
  return nullptr;
}

void Application::registerWindow(const std::shared_ptr<Window>& window) {
  // Entries of destroyed windows are dropped on each registration, which keeps the list from
  // growing. Registering a window twice leaves it at its first position.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                 windows_.end());
  for (const auto& w : windows_) {
    if (w.lock() == window) return;
  }
  windows_.push_back(window);
}

void Application::registerForRemoteNotifications() {
  ++remoteRegistrations_;
  // Until a result has been set, a call is counted but gets no answer.
  if (!hasRemoteResult_) return;
  auto token = remoteToken_;
  auto error = remoteError_;
  // Token and error are copied now, so a result set later does not change this answer. The
  // application and its delegate are looked up only when the task runs; a token marks the
  // application registered even if there is no delegate.
  platform::RunLoop::main().async([token, error] {
    auto& app = Application::shared();
    auto d = app.delegate();
    if (token) {
      app.registeredForRemote_ = true;
      if (d) d->applicationDidRegisterForRemoteNotificationsWithDeviceToken(app, *token);
    } else if (d) {
      d->applicationDidFailToRegisterForRemoteNotificationsWithError(app, error);
    }
  });
}

void Application::setRemoteNotificationRegistrationResult(std::optional<std::vector<std::uint8_t>> token,
                                                          std::string error) {
  remoteToken_ = std::move(token);
  remoteError_ = std::move(error);
  hasRemoteResult_ = true;
}

void Application::deliverRemoteNotification(const RemoteNotification& userInfo) {
  if (auto d = delegate_) d->applicationDidReceiveRemoteNotification(*this, userInfo);
}

void Application::openURL(const std::string& url, const std::map<std::string, std::string>& options,
                          std::function<void(bool)> completion) {
  (void)options;
  // The URL is recorded whether or not it can be opened.
  openedURLs_.push_back(url);
  bool ok = canOpenURL(url);
  if (completion) {
    // The result is fixed now, but the completion is queued on the main run loop.
    platform::RunLoop::main().async([completion, ok] { completion(ok); });
  }
}

void Application::setDelegateProxy(std::shared_ptr<ApplicationDelegateProxy> proxy) {
  std::lock_guard<std::mutex> lock(proxySlot().mu);
  proxySlot().proxy = std::move(proxy);
}

std::shared_ptr<ApplicationDelegateProxy> Application::delegateProxy() {
  std::lock_guard<std::mutex> lock(proxySlot().mu);
  return proxySlot().proxy;
}

bool Application::deliverOpenURL(const std::string& url, const std::map<std::string, std::string>& options) {
  bool handled = false;
  if (auto proxy = delegateProxy()) handled = proxy->openURL(url, options);
  // The delegate call stands left of the || on purpose: with handled first, a proxy that returned
  // true would short-circuit it and the delegate would never see the URL.
  if (auto d = delegate_) handled = d->applicationOpenURLOptions(*this, url, options) || handled;
  return handled;
}

bool Application::deliverContinueUserActivity(const platform::UserActivity& activity) {
  bool handled = false;
  if (auto proxy = delegateProxy()) handled = proxy->continueUserActivity(activity);
  // Same order as in deliverOpenURL, so the delegate gets the activity even when the proxy has
  // handled it.
  if (auto d = delegate_) handled = d->applicationContinueUserActivity(*this, activity) || handled;
  return handled;
}

void Application::deliverBackgroundURLSessionEvents(const std::string& identifier, std::function<void()> completion) {
  // The system's handler must run once; both the proxy and the delegate may call it.
  auto called = std::make_shared<std::atomic<bool>>(false);
  // Copying a std::function copies its captures, so the flag sits behind a shared pointer that all
  // copies use. exchange returns the old value: the first caller reads false and runs the handler,
  // later ones read true and do nothing, even from other threads.
  std::function<void()> once = [called, completion = std::move(completion)] {
    if (!called->exchange(true) && completion) completion();
  };
  if (auto proxy = delegateProxy()) proxy->handleEventsForBackgroundURLSession(identifier, once);
  if (auto d = delegate_) d->applicationHandleEventsForBackgroundURLSession(*this, identifier, once);
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::string name, std::function<void()> expiryHandler) {
  return backgroundTasks_.begin(std::move(name), std::move(expiryHandler));
}

bool Application::endBackgroundTask(BackgroundTaskIdentifier identifier) { return backgroundTasks_.end(identifier); }

bool Application::canOpenURL(const std::string& url) const {
  // An installed check decides alone, for an empty URL too; without one, any non-empty string
  // counts as openable.
  if (canOpen_) return canOpen_(url);
  return !url.empty();
}

}  // namespace uikit
