#include "Analytics/Storage/Audience/APMAudienceKeptAnswers.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

std::mutex g_internMu;
// Texts by content; an entry whose text no one holds any more is swept out
// once the table has doubled since the last sweep.
std::unordered_map<std::u16string, std::weak_ptr<const std::u16string>>& g_interned =
    *new std::unordered_map<std::u16string, std::weak_ptr<const std::u16string>>;  // guarded by g_internMu
size_t g_sweepAt = 64;                                                                // guarded by g_internMu

}  // namespace

APMAudienceKeptAnswers::Subject APMAudienceKeptAnswers::intern(const std::u16string& text) {
  std::lock_guard<std::mutex> lock(g_internMu);
  auto [it, inserted] = g_interned.try_emplace(text);
  if (!inserted) {
    if (Subject alive = it->second.lock()) return alive;
  }
  auto made = std::make_shared<const std::u16string>(text);
  it->second = made;
  if (g_interned.size() >= g_sweepAt) {
    std::erase_if(g_interned, [](const auto& entry) { return entry.second.expired(); });
    g_sweepAt = std::max<size_t>(64, 2 * g_interned.size());
  }
  return made;
}

void APMAudienceKeptAnswers::keep(Subject subject, bool found) {
  for (size_t i = 0; i < count_; ++i) {
    if (entries_[i].subject == subject) return;  // kept already: the first answer stands
  }
  if (count_ == kMost) {
    for (size_t i = 1; i < count_; ++i) entries_[i - 1] = std::move(entries_[i]);
    --count_;
  }
  size_t at = count_;
  while (at > 0 && *subject < *entries_[at - 1].subject) {
    entries_[at] = std::move(entries_[at - 1]);
    --at;
  }
  entries_[at] = Entry{std::move(subject), found};
  ++count_;
}
