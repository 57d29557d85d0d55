/*
 * Keeps compiled patterns in a map by text, with a queue of texts in insertion order. find stamps
 * an entry with the current run, and add drops the oldest entries without that stamp until all
 * three limits hold.
 */
#include "Analytics/Interpreter/APMPPatternCache.h"

APMPPatternCache::Entry* APMPPatternCache::find(const std::u16string& text) {
  auto it = entries_.find(text);
  if (it == entries_.end()) return nullptr;
  it->second.run = run_;
  return &it->second;
}

APMPPatternCache::Entry* APMPPatternCache::add(const std::u16string& text, Entry& entry) {
  while (entries_.size() >= kMaxEntries || cost_ + entry.cost > kMaxCost || units_ + text.size() > kMaxUnits) {
    auto unused = order_.begin();
    while (unused != order_.end() && entries_.find(*unused)->second.run == run_) ++unused;
    if (unused == order_.end()) return nullptr;
    // Map and queue must hold the same texts, as lookups from the queue are not checked.
    auto oldest = entries_.find(*unused);
    cost_ -= oldest->second.cost;
    units_ -= oldest->first.size();
    entries_.erase(oldest);
    order_.erase(unused);
  }
  cost_ += entry.cost;
  units_ += text.size();
  entry.run = run_;
  order_.push_back(text);
  return &entries_.insert_or_assign(text, std::move(entry)).first->second;
}

bool APMPPatternCache::pay(uint64_t cost) {
  if (cost > accountLeft_) return false;
  accountLeft_ -= cost;
  return true;
}
