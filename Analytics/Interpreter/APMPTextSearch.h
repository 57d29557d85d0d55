// Plain-text search as the platform's default string search does it:
// case-sensitive, canonically equivalent sequences match, a match begins and
// ends between letters (never inside a letter and its accents), and the empty
// needle is never found. A search is linear in the text and the needle (a
// failure table keeps every unit of the text from being looked at more than
// twice), and its work is charged to the run's budget as it is done: a search
// the budget cannot pay for gives -1 with error 18 set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Analytics/Interpreter/APMPExec.h"

class APMPTextSearch {
 public:
  // The text and the needle must outlive the search.
  APMPTextSearch(std::u16string_view text, std::u16string_view needle, APMPExec& x);
  APMPTextSearch(const APMPTextSearch&) = delete;
  APMPTextSearch& operator=(const APMPTextSearch&) = delete;

  // The first match beginning at or after `from`, else -1; `matchLength`
  // receives its length in the text. Successive calls with starts after the
  // previous match look at each unit of the text once.
  long find(size_t from, size_t* matchLength = nullptr);
  // The last match lying entirely within [0, limit), else -1.
  long findLast(size_t limit, size_t* matchLength = nullptr);

 private:
  // Decomposes the text and the needle when they are not plain.
  bool prepare();
  // The failure table of the needle read forwards or backwards.
  const std::vector<uint32_t>& borders(bool backwards);

  std::u16string_view text_;
  std::u16string_view needle_;
  APMPExec& x_;
  APMPWorkMeter meter_;
  bool plain_ = false;
  bool prepared_ = false;
  // The searched sequences: the text and needle themselves when plain, else
  // their decompositions.
  std::u16string_view haystack_;
  std::u16string_view pattern_;
  std::u16string decomposedText_;
  std::u16string decomposedNeedle_;
  // Text position of each position of the decomposed text that lies between
  // two letters (kInside elsewhere), and those positions in order.
  std::vector<uint32_t> sourceAt_;
  std::vector<uint32_t> boundaries_;
  std::vector<uint32_t> forwardBorders_;
  std::vector<uint32_t> backwardBorders_;
  bool haveForward_ = false;
  bool haveBackward_ = false;
};
