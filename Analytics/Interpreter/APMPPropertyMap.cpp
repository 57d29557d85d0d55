/*
 * Stores named values in a vector in insertion order and finds them by the name's string object;
 * the overloads taking text intern it first to get that object. Larger maps add an index from name
 * to position, which must be kept in step with the vector. copyFrom lets maps share one index, and
 * a map makes its own before changing it.
 */
#include "Analytics/Interpreter/APMPPropertyMap.h"

#include "Analytics/Interpreter/APMPHeap.h"

namespace {
// Up to 12 entries are scanned; adding the 13th builds the index.
constexpr size_t kIndexThreshold = 12;
}

const APMPPropertyMap::Entry* APMPPropertyMap::find(const APMPStringValue* name) const {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? nullptr : &entries_[it->second];
  }
  for (const Entry& e : entries_)
    if (e.name.object() == name) return &e;
  return nullptr;
}

APMPPropertyMap::Entry* APMPPropertyMap::find(const APMPStringValue* name) {
  return const_cast<Entry*>(static_cast<const APMPPropertyMap*>(this)->find(name));
}

APMPRuntimeValue APMPPropertyMap::valueForName(const APMPStringValue* name) const {
  const Entry* e = find(name);
  return e ? e->value : APMPRuntimeValue();
}

void APMPPropertyMap::put(APMPStringValue* name, APMPRuntimeValue value, bool immutable) {
  if (immutable_) return;
  if (Entry* e = find(name)) {
    // Writes to an immutable entry or map are ignored without an error.
    if (e->immutable) return;
    e->value = std::move(value);
    e->immutable = immutable;
    return;
  }
  entries_.push_back(Entry{APMPRuntimeValue(name), std::move(value), immutable});
  if (index_) {
    // ownIndex comes first, or maps sharing the index would see a position that their own vectors
    // lack.
    ownIndex().emplace(name, static_cast<uint32_t>(entries_.size() - 1));
  } else if (entries_.size() > kIndexThreshold) {
    reindex();
  }
}

void APMPPropertyMap::setValue(APMPStringValue* name, APMPRuntimeValue value) { put(name, std::move(value), false); }

void APMPPropertyMap::setImmutableValue(APMPStringValue* name, APMPRuntimeValue value) {
  put(name, std::move(value), true);
}

void APMPPropertyMap::removeValueForName(const APMPStringValue* name) {
  if (immutable_) return;
  const Entry* e = find(name);
  if (!e || e->immutable) return;
  // Every later entry moves down one place, so the positions in the index are stale until reindex
  // runs.
  entries_.erase(entries_.begin() + (e - entries_.data()));
  if (index_) reindex();
}

void APMPPropertyMap::reindex() {
  if (entries_.size() <= kIndexThreshold) {
    index_.reset();
    return;
  }
  // A shared index is left to the maps that share it.
  if (!index_ || index_.use_count() > 1) index_ = std::make_shared<Index>();
  index_->clear();
  for (size_t i = 0; i < entries_.size(); ++i)
    index_->emplace(entries_[i].name.asString(), static_cast<uint32_t>(i));
}

APMPPropertyMap::Index& APMPPropertyMap::ownIndex() {
  if (index_.use_count() > 1) index_ = std::make_shared<Index>(*index_);
  return *index_;
}

void APMPPropertyMap::copyFrom(const APMPPropertyMap& other) {
  // The vector is copied in order, so the positions in the shared index hold for both maps.
  entries_ = other.entries_;
  index_ = other.index_;
}

bool APMPPropertyMap::hasName(std::u16string_view name) const { return hasName(APMPHeap::current()->intern(name)); }

APMPRuntimeValue APMPPropertyMap::valueForName(std::u16string_view name) const {
  return valueForName(APMPHeap::current()->intern(name));
}

void APMPPropertyMap::setValue(std::u16string_view name, APMPRuntimeValue value) {
  setValue(APMPHeap::current()->intern(name), std::move(value));
}

size_t APMPPropertyMap::footprint() const {
  // An index node holds a key, a position and the hash table's links.
  // A shared index counts a share for each of its maps.
  const size_t index = index_ ? (index_->size() * 32 + index_->bucket_count() * 8) / index_.use_count() : 0;
  return entries_.capacity() * sizeof(Entry) + index;
}

void APMPPropertyMap::trace(APMPTracer& t) const {
  for (const Entry& e : entries_) {
    t.visit(e.name.object());
    if (APMPHeapObject* o = e.value.object()) t.visit(o);
  }
}

void APMPPropertyMap::clear() {
  // The old entries are destroyed on return, when the map is already empty and without an index.
  // Swapping also gives up the vector's capacity, which clearing it would keep.
  std::vector<Entry> dropped;
  dropped.swap(entries_);
  index_.reset();
}
