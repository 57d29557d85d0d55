/*
 * Keeps one lazily created proxy bar whose settings each new bar copies in its constructor. Later
 * changes to the proxy do not reach bars that already exist.
 */
#include "Platform/UIKit/NavigationBar.h"

namespace uikit {

namespace {
std::shared_ptr<NavigationBar>& proxySlot() {
  static auto& proxy = *new std::shared_ptr<NavigationBar>();
  return proxy;
}
}  // namespace

NavigationBar::NavigationBar() {
  auto& proxy = proxySlot();
  // The slot is still empty while the proxy itself is being built, so the proxy starts from plain
  // defaults.
  if (proxy && proxy.get() != this) {
    barTintColor = proxy->barTintColor;
    isTranslucent = proxy->isTranslucent;
    titleTextAttributes = proxy->titleTextAttributes;
    standardAppearance = proxy->standardAppearance;
    scrollEdgeAppearance = proxy->scrollEdgeAppearance;
    compactScrollEdgeAppearance = proxy->compactScrollEdgeAppearance;
    if (auto tint = proxy->tintColorIfSet()) setTintColor(*tint);
  }
}

NavigationBar& NavigationBar::appearance() {
  auto& proxy = proxySlot();
  if (!proxy) {
    proxy = std::shared_ptr<NavigationBar>(new NavigationBar());
  }
  return *proxy;
}

// The next appearance() call builds a fresh proxy, so references from earlier calls must not be
// kept.
void NavigationBar::resetAppearance() { proxySlot() = nullptr; }

}  // namespace uikit
