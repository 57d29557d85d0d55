// Named properties in insertion order, with per-name and whole-map
// immutability. Names are interned string objects compared by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Analytics/Interpreter/APMPStringValue.h"

class APMPPropertyMap {
 public:
  struct Entry {
    APMPRuntimeValue name;  // interned string
    APMPRuntimeValue value;
    bool immutable = false;
  };

  APMPPropertyMap() = default;
  APMPPropertyMap(const APMPPropertyMap&) = delete;
  APMPPropertyMap& operator=(const APMPPropertyMap&) = delete;

  // `name` must be interned.
  bool hasName(const APMPStringValue* name) const { return find(name) != nullptr; }
  const Entry* find(const APMPStringValue* name) const;
  Entry* find(const APMPStringValue* name);
  APMPRuntimeValue valueForName(const APMPStringValue* name) const;
  void setValue(APMPStringValue* name, APMPRuntimeValue value);
  void setImmutableValue(APMPStringValue* name, APMPRuntimeValue value);
  void removeValueForName(const APMPStringValue* name);
  void makeImmutable() { immutable_ = true; }
  bool isImmutable() const { return immutable_; }
  size_t size() const { return entries_.size(); }
  // Whether names are found through a hash index rather than a short list.
  bool hashed() const { return index_ != nullptr; }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // Becomes a copy of `other` (an empty, mutable map only): its entries
  // copied, its index of names shared until either map adds or removes one.
  void copyFrom(const APMPPropertyMap& other);
  // The index nodes a name added now copies first: those of an index still
  // shared with the map this one was copied from, none otherwise.
  size_t sharedIndexSize() const { return index_ && index_.use_count() > 1 ? index_->size() : 0; }
  // Each of them: its node and bucket (some 56 bytes), and its entry's move
  // to a list of twice the size, a copy's list being held at its exact
  // count (40 bytes); two bytes a unit.
  static constexpr uint64_t kSharedIndexNodeCost = 48;

  // Text conveniences (intern through the current heap).
  bool hasName(std::u16string_view name) const;
  APMPRuntimeValue valueForName(std::u16string_view name) const;
  void setValue(std::u16string_view name, APMPRuntimeValue value);

  // The bytes of the entries and of the index (not of the names and values).
  size_t footprint() const;
  void trace(APMPTracer& t) const;
  void clear();

 private:
  using Index = std::unordered_map<const APMPStringValue*, uint32_t>;
  void put(APMPStringValue* name, APMPRuntimeValue value, bool immutable);
  void reindex();
  // The index, made this map's own first when it is shared.
  Index& ownIndex();

  std::vector<Entry> entries_;
  std::shared_ptr<Index> index_;
  bool immutable_ = false;
};
