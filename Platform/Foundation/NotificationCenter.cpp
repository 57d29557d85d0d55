/*
 * Delivers notifications by name to registered observers, synchronously on the posting thread.
 * post copies the matching entries under mu_ and calls them after releasing it, so an observer may
 * itself add, remove or post.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <utility>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Leaked: observers may be removed while statics are destroyed.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  const Token token = nextToken_++;
  entries_.push_back({token, std::move(name), std::make_shared<Observer>(std::move(observer)),
                      std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  // Declared before the lock and so destroyed after it: destroying what the observer captured may
  // call back into this center, which would need mu_.
  std::shared_ptr<Observer> dropped;  // released outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->token == token) {
      // Copies held by a running post share this flag, so an observer removed before its turn is
      // skipped. A call already under way on another thread is not waited for.
      it->live->store(false);
      dropped = std::move(it->observer);
      entries_.erase(it);
      return;
    }
  }
}

std::size_t NotificationCenter::observerCount(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t count = 0;
  for (const Entry& e : entries_) count += e.name == name ? 1 : 0;
  return count;
}

void NotificationCenter::post(const std::string& name, NotificationUserInfo userInfo) {
  post(Notification{name, std::move(userInfo), {}});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<Entry> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : entries_) {
      if (e.name == notification.name) targets.push_back(e);
    }
  }
  for (const Entry& e : targets) {
    // An empty std::function would throw if called, so it is skipped.
    if (e.live->load() && *e.observer) (*e.observer)(notification);
  }
}

}  // namespace platform
