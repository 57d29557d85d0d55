/*
 * Keeps a process-wide list of interceptors and passes application and scene callbacks on to them.
 * proxyOriginalDelegate() installs a Forwarder in the application, whose overrides call the static
 * forward methods; scene URLs enter through forwardSceneOpenURLContexts() directly. Each forward
 * method checks the enabled switch, takes a snapshot of the live interceptors and calls them
 * without holding the lock.
 */
#include "Platform/TrivandelUtilities/TVUAppDelegateSwizzler.h"

#include <algorithm>
#include <atomic>

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ApplicationDelegateProxy.h"

namespace platform {
namespace {

// mu guards the list only; enabled is atomic and read without it. The pointers are weak, so
// registering does not keep an interceptor alive, and its owner must.
struct Registry {
  std::mutex mu;
  std::vector<std::weak_ptr<TVUAppDelegateInterceptor>> interceptors;
  std::atomic<bool> enabled{true};
};

Registry& Shared() {
  // Never deleted, so calls made while static objects are being destroyed still find a valid
  // registry.
  static Registry* registry = new Registry;
  return *registry;
}

// The application's calls, handed to the registered interceptors.
class Forwarder final : public uikit::ApplicationDelegateProxy {
 public:
  bool openURL(const std::string& url, const std::map<std::string, std::string>& options) override {
    return TVUAppDelegateSwizzler::forwardOpenURL(url, options);
  }
  bool continueUserActivity(const UserActivity& activity) override {
    return TVUAppDelegateSwizzler::forwardContinueUserActivity(activity);
  }
  void handleEventsForBackgroundURLSession(const std::string& identifier,
                                           const std::function<void()>& completion) override {
    TVUAppDelegateSwizzler::forwardHandleEventsForBackgroundURLSession(identifier, completion);
  }
};

}  // namespace

bool TVUAppDelegateSwizzler::isAppDelegateProxyEnabled() { return Shared().enabled.load(); }

void TVUAppDelegateSwizzler::setAppDelegateProxyEnabled(bool enabled) { Shared().enabled = enabled; }

void TVUAppDelegateSwizzler::proxyOriginalDelegate() {
  // The switch is read here and again on each forwarded call, so turning it off later silences a
  // proxy that is already installed.
  if (!isAppDelegateProxyEnabled()) return;
  static const auto& forwarder = *new std::shared_ptr<uikit::ApplicationDelegateProxy>(std::make_shared<Forwarder>());
  uikit::Application::setDelegateProxy(forwarder);
}

void TVUAppDelegateSwizzler::registerAppDelegateInterceptor(
    const std::shared_ptr<TVUAppDelegateInterceptor>& interceptor) {
  if (!interceptor) return;
  std::lock_guard<std::mutex> lock(Shared().mu);
  // Duplicates are not filtered: an interceptor registered twice is called twice per event, and
  // one unregister call removes both entries.
  Shared().interceptors.push_back(interceptor);
}

void TVUAppDelegateSwizzler::unregisterAppDelegateInterceptor(
    const std::shared_ptr<TVUAppDelegateInterceptor>& interceptor) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  auto& list = Shared().interceptors;
  // Entries whose interceptor has died are swept out in the same pass.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::weak_ptr<TVUAppDelegateInterceptor>& weak) {
                              auto strong = weak.lock();
                              return !strong || strong == interceptor;
                            }),
             list.end());
}

// The strong pointers keep each interceptor alive while a forward method walks the copy. As the
// lock is released on return, an interceptor may register or unregister from inside its callback
// without deadlock; the change takes effect from the next event.
std::vector<std::shared_ptr<TVUAppDelegateInterceptor>> TVUAppDelegateSwizzler::interceptors() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  std::vector<std::shared_ptr<TVUAppDelegateInterceptor>> out;
  for (const auto& weak : Shared().interceptors) {
    if (auto strong = weak.lock()) out.push_back(strong);
  }
  return out;
}

bool TVUAppDelegateSwizzler::forwardOpenURL(const std::string& url,
                                            const std::map<std::string, std::string>& options) {
  if (!isAppDelegateProxyEnabled()) return false;
  bool handled = false;
  // The call stands left of ||, so an earlier true does not short-circuit it and later
  // interceptors still get the URL.
  for (const auto& interceptor : interceptors()) handled = interceptor->applicationOpenURL(url, options) || handled;
  return handled;
}

bool TVUAppDelegateSwizzler::forwardContinueUserActivity(const UserActivity& activity) {
  if (!isAppDelegateProxyEnabled()) return false;
  bool handled = false;
  for (const auto& interceptor : interceptors()) {
    handled = interceptor->applicationContinueUserActivity(activity) || handled;
  }
  return handled;
}

void TVUAppDelegateSwizzler::forwardHandleEventsForBackgroundURLSession(const std::string& identifier,
                                                                       const std::function<void()>& completion) {
  if (!isAppDelegateProxyEnabled()) return;
  for (const auto& interceptor : interceptors()) {
    interceptor->applicationHandleEventsForBackgroundURLSession(identifier, completion);
  }
}

void TVUAppDelegateSwizzler::forwardSceneOpenURLContexts(const std::vector<std::string>& urls) {
  if (!isAppDelegateProxyEnabled()) return;
  for (const auto& interceptor : interceptors()) interceptor->sceneOpenURLContexts(urls);
}

}  // namespace platform
