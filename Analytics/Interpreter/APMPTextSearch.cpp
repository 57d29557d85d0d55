#include "Analytics/Interpreter/APMPTextSearch.h"

#include <algorithm>

#include "Analytics/Interpreter/APMPText.h"

namespace {

constexpr uint32_t kInside = UINT32_MAX;
constexpr size_t kNotFound = SIZE_MAX;
// Units of work: a unit of text looked at by the scan, a unit of needle put
// in the failure table; a character that the decomposition must ask the
// Unicode tables about, and a letter it must decompose through them (a unit
// decomposed is APMPExec::kDecomposeCost, as everywhere).
constexpr uint64_t kScanCost = 2;
constexpr uint64_t kTableCost = 1;
constexpr uint64_t kCharacterCost = 8;
constexpr uint64_t kLetterCost = 32;
// Units scanned between two charges.
constexpr size_t kScanStep = 4096;

struct Forward {
  const char16_t* data;
  size_t size;
  char16_t operator[](size_t i) const { return data[i]; }
};

// A sequence read from its end: element 0 is the last unit.
struct Backward {
  const char16_t* data;
  size_t size;
  char16_t operator[](size_t i) const { return data[size - 1 - i]; }
};

template <typename Seq>
void buildBorders(const Seq& p, std::vector<uint32_t>* border) {
  border->assign(p.size, 0);
  uint32_t k = 0;
  for (size_t i = 1; i < p.size; ++i) {
    while (k > 0 && p[i] != p[k]) k = (*border)[k - 1];
    if (p[i] == p[k]) ++k;
    (*border)[i] = k;
  }
}

// Scans text[from, size) for the needle and offers the start of each
// occurrence, in order, to `accept`; the first it takes is returned.
// kNotFound when none is taken or the budget ends the scan.
template <typename Text, typename Needle, typename Accept>
size_t scan(const Text& text, size_t from, const Needle& needle, const std::vector<uint32_t>& border,
            APMPWorkMeter& meter, Accept accept) {
  const size_t m = needle.size;
  if (m == 0 || m > text.size) return kNotFound;
  size_t k = 0;
  size_t i = from;
  while (i < text.size) {
    const size_t stop = std::min(text.size, i + kScanStep);
    if (!meter.spend((stop - i) * kScanCost)) return kNotFound;
    for (; i < stop; ++i) {
      const char16_t c = text[i];
      while (k > 0 && c != needle[k]) k = border[k - 1];
      if (c == needle[k]) ++k;
      if (k == m) {
        const size_t start = i + 1 - m;
        if (accept(start)) return start;
        k = border[m - 1];
      }
    }
  }
  return kNotFound;
}

}  // namespace

APMPTextSearch::APMPTextSearch(std::u16string_view text, std::u16string_view needle, APMPExec& x)
    : text_(text), needle_(needle), x_(x), meter_(x) {}

bool APMPTextSearch::prepare() {
  if (prepared_) return !x_.failed();
  prepared_ = true;
  // Telling whether the text is plain reads it: charged block by block, so a
  // search that looks at little of a long text still pays for the reading.
  if (!meter_.spend(needle_.size())) return false;
  plain_ = APMPIsPlainText(needle_);
  for (size_t i = 0; plain_ && i < text_.size(); i += kScanStep) {
    const std::u16string_view block = text_.substr(i, kScanStep);
    if (!meter_.spend(block.size())) return false;
    plain_ = APMPIsPlainText(block);
  }
  if (plain_) {
    haystack_ = text_;
    pattern_ = needle_;
    return true;
  }
  if (!meter_.spend(APMPExec::kDecomposeCost * needle_.size() + kLetterCost)) return false;
  APMPAppendDecomposed(needle_, &decomposedNeedle_);
  // The text letter by letter: a letter's decomposition is its own, so each
  // letter boundary of the text is one of its decomposition.
  const std::u16string_view s = text_;
  size_t letterStart = 0;
  bool plainLetter = true;
  auto endLetter = [&](size_t end) {
    sourceAt_.resize(decomposedText_.size(), kInside);
    sourceAt_.push_back(static_cast<uint32_t>(letterStart));
    boundaries_.push_back(static_cast<uint32_t>(decomposedText_.size()));
    if (plainLetter) {
      decomposedText_.append(s.substr(letterStart, end - letterStart));
    } else {
      if (!meter_.spend(kLetterCost)) return false;
      APMPAppendDecomposed(s.substr(letterStart, end - letterStart), &decomposedText_);
    }
    letterStart = end;
    plainLetter = true;
    return true;
  };
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i];
    size_t length = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      length = 2;
    }
    if (!meter_.spend(APMPExec::kDecomposeCost * length + (c >= 0xC0 ? kCharacterCost : 0))) return false;
    if (i > 0 && APMPStartsLetter(c) && !endLetter(i)) return false;
    if (c >= 0xC0) plainLetter = false;
    i += length;
  }
  if (!s.empty() && !endLetter(s.size())) return false;
  sourceAt_.resize(decomposedText_.size(), kInside);
  sourceAt_.push_back(static_cast<uint32_t>(s.size()));
  boundaries_.push_back(static_cast<uint32_t>(decomposedText_.size()));
  haystack_ = decomposedText_;
  pattern_ = decomposedNeedle_;
  return true;
}

const std::vector<uint32_t>& APMPTextSearch::borders(bool backwards) {
  std::vector<uint32_t>& table = backwards ? backwardBorders_ : forwardBorders_;
  bool& have = backwards ? haveBackward_ : haveForward_;
  if (!have && meter_.spend(kTableCost * pattern_.size())) {
    have = true;
    if (backwards) buildBorders(Backward{pattern_.data(), pattern_.size()}, &table);
    else buildBorders(Forward{pattern_.data(), pattern_.size()}, &table);
  }
  return table;
}

long APMPTextSearch::find(size_t from, size_t* matchLength) {
  if (needle_.empty() || from > text_.size() || !prepare()) return -1;
  const std::vector<uint32_t>& border = borders(false);
  if (x_.failed()) return -1;
  const Forward needle{pattern_.data(), pattern_.size()};
  const size_t m = pattern_.size();
  if (plain_) {
    size_t start = scan(Forward{text_.data(), text_.size()}, from, needle, border, meter_, [](size_t) { return true; });
    if (start == kNotFound) return -1;
    if (matchLength) *matchLength = m;
    return static_cast<long>(start);
  }
  // Matches begin at a letter boundary at or after `from`: scan from the first.
  auto first = std::lower_bound(boundaries_.begin(), boundaries_.end(), from,
                                [&](uint32_t b, size_t f) { return sourceAt_[b] < f; });
  if (first == boundaries_.end()) return -1;
  size_t start = scan(Forward{haystack_.data(), haystack_.size()}, *first, needle, border, meter_,
                      [&](size_t p) { return sourceAt_[p] != kInside && sourceAt_[p + m] != kInside; });
  if (start == kNotFound) return -1;
  if (matchLength) *matchLength = sourceAt_[start + m] - sourceAt_[start];
  return static_cast<long>(sourceAt_[start]);
}

long APMPTextSearch::findLast(size_t limit, size_t* matchLength) {
  if (needle_.empty() || !prepare()) return -1;
  limit = std::min(limit, text_.size());
  const std::vector<uint32_t>& border = borders(true);
  if (x_.failed()) return -1;
  const Backward needle{pattern_.data(), pattern_.size()};
  const size_t m = pattern_.size();
  // Matches end at or before `end` (a letter boundary when decomposed): scan
  // backwards from there; the first match found is the last.
  size_t end = limit;
  if (!plain_) {
    auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), limit,
                                  [&](size_t l, uint32_t b) { return l < sourceAt_[b]; });
    end = *(after - 1);
  }
  size_t r = scan(Backward{haystack_.data(), end}, 0, needle, border, meter_, [&](size_t q) {
    const size_t e = end - q;
    return plain_ || (sourceAt_[e - m] != kInside && sourceAt_[e] != kInside);
  });
  if (r == kNotFound) return -1;
  const size_t start = end - r - m;
  if (plain_) {
    if (matchLength) *matchLength = m;
    return static_cast<long>(start);
  }
  if (matchLength) *matchLength = sourceAt_[start + m] - sourceAt_[start];
  return static_cast<long>(sourceAt_[start]);
}
