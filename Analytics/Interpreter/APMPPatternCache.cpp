#include "Analytics/Interpreter/APMPPatternCache.h"

APMPPatternCache::Entry* APMPPatternCache::find(const std::u16string& text) {
  auto it = entries_.find(text);
  return it == entries_.end() ? nullptr : &it->second;
}

APMPPatternCache::Entry& APMPPatternCache::add(const std::u16string& text, Entry entry) {
  while (!order_.empty() && (entries_.size() >= kMaxEntries || cost_ + entry.cost > kMaxCost)) {
    auto oldest = entries_.find(order_.front());
    cost_ -= oldest->second.cost;
    entries_.erase(oldest);
    order_.pop_front();
  }
  cost_ += entry.cost;
  order_.push_back(text);
  return entries_.insert_or_assign(text, std::move(entry)).first->second;
}

bool APMPPatternCache::pay(uint64_t cost) {
  if (cost > accountLeft_) return false;
  accountLeft_ -= cost;
  return true;
}
