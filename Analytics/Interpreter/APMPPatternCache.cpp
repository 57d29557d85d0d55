#include "Analytics/Interpreter/APMPPatternCache.h"

APMPPatternCache::Entry* APMPPatternCache::find(const std::u16string& text) {
  auto it = entries_.find(text);
  return it == entries_.end() ? nullptr : &it->second;
}

APMPPatternCache::Entry& APMPPatternCache::add(const std::u16string& text, Entry entry) {
  // One that overran holds no matcher: however long its compile took, the
  // bound on compile work held must not push it out, or the next run asking
  // for it would compile it again.
  if (entry.overran) entry.cost = 0;
  while (!order_.empty() && (entries_.size() - loaded_ >= kMaxEntries || cost_ + entry.cost > kMaxCost)) {
    auto oldest = entries_.find(order_.front());
    cost_ -= oldest->second.cost;
    entries_.erase(oldest);
    order_.pop_front();
  }
  cost_ += entry.cost;
  order_.push_back(text);
  return entries_.insert_or_assign(text, std::move(entry)).first->second;
}

bool APMPPatternCache::addLoaded(const std::u16string& text, Entry entry) {
  if (loaded_ >= kMaxEntries || loadedCost_ + entry.cost > kMaxCost || entries_.count(text) != 0) return false;
  ++loaded_;
  loadedCost_ += entry.cost;
  entries_.emplace(text, std::move(entry));
  return true;
}
