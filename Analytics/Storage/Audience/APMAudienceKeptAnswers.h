// The answers one pattern keeps for the last few short values. The values
// are interned for the process, one text object per distinct text alive, so
// a lookup compares addresses inside the pattern's own record and touches
// no text: a configuration of thousands of patterns asks every one of them
// on every event, and two memory misses each were most of that event.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class APMAudienceKeptAnswers {
 public:
  using Subject = std::shared_ptr<const std::u16string>;
  static constexpr size_t kMost = 4;

  // The one object holding this text while any holds it.
  static Subject intern(const std::u16string& text);

  std::optional<bool> find(const Subject& subject) const {
    for (size_t i = 0; i < count_; ++i) {
      if (entries_[i].subject == subject) return entries_[i].found;
    }
    return std::nullopt;
  }
  // Kept in the order of their texts; a full set gives up its first.
  void keep(Subject subject, bool found);
  size_t size() const { return count_; }

 private:
  struct Entry {
    Subject subject;
    bool found = false;
  };
  std::array<Entry, kMost> entries_;
  size_t count_ = 0;
};
