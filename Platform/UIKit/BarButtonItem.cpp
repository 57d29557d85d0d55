/*
 * Builds bar button items, runs their action on a press and resolves their title attributes. An
 * item with no attributes of its own for a state asks one shared appearance item at lookup time,
 * so a change to the shared item also reaches items that already exist.
 */
#include "Platform/UIKit/BarButtonItem.h"

#include "Platform/UIKit/View.h"

namespace uikit {

namespace {
std::shared_ptr<BarButtonItem>& barButtonProxySlot() {
  // The slot is allocated and never deleted, so it stays usable while other static objects are
  // destroyed at exit. It is returned by reference so that resetAppearance() can replace the item
  // in it.
  static auto& proxy = *new std::shared_ptr<BarButtonItem>(std::make_shared<BarButtonItem>());
  return proxy;
}
}  // namespace

BarButtonItemPtr BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title = std::move(title);
  item->style = style;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemPtr BarButtonItem::withImage(ImagePtr image, BarButtonItemStyle style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image = std::move(image);
  item->style = style;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemPtr BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem = system;
  switch (system) {
    case BarButtonSystemItem::kDone: item->title = "Done"; item->style = BarButtonItemStyle::kDone; break;
    case BarButtonSystemItem::kCancel: item->title = "Cancel"; break;
    case BarButtonSystemItem::kEdit: item->title = "Edit"; break;
    case BarButtonSystemItem::kSave: item->title = "Save"; item->style = BarButtonItemStyle::kDone; break;
    case BarButtonSystemItem::kClose: item->title = "Close"; break;
    case BarButtonSystemItem::kPlay: item->title = "Play"; break;
    case BarButtonSystemItem::kPause: item->title = "Pause"; break;
    // kNone, kAdd and the two space kinds get no title; systemItem is what tells them apart.
    default: break;
  }
  item->action_ = std::move(action);
  return item;
}

BarButtonItemPtr BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView = std::move(view);
  return item;
}

bool BarButtonItem::press() {
  if (!isEnabled || !action_) return false;
  std::shared_ptr<const void> target;
  // hasTarget_ is needed because an expired weak pointer looks the same as one never set: without
  // a target the action runs, with a dead one it must not. The locked pointer then keeps the
  // target alive through the call.
  if (hasTarget_) {
    target = target_.lock();
    if (!target) return false;
  }
  // The action may drop the last reference to this item or set a new action, so both the item and
  // the closure are held locally while it runs.
  auto keep = sharedAs<BarButtonItem>();
  auto action = action_;
  action(*this);
  return true;
}

const TextAttributes* BarButtonItem::titleTextAttributes(unsigned state) const {
  auto it = titleAttributes_.find(state);
  if (it != titleAttributes_.end()) return &it->second;
  // The state must match exactly; there is no fallback to the normal state. The shared item itself
  // stops here, as asking itself again would recurse without end.
  if (this != barButtonProxySlot().get()) return barButtonProxySlot()->titleTextAttributes(state);
  return nullptr;
}

BarButtonItem& BarButtonItem::appearance() { return *barButtonProxySlot(); }

// Installs a fresh item, so a reference kept from an earlier appearance() call no longer names the
// shared one.
void BarButtonItem::resetAppearance() { barButtonProxySlot() = std::make_shared<BarButtonItem>(); }

}  // namespace uikit
