/*
 * Builds font values whose metrics come from one average character width per em, and measures and
 * wraps text with them. Named faces are looked up in a process-wide table behind one mutex, while
 * system faces are made from their weight without touching that table. A font copies the numbers
 * of its face, so a later change to the table leaves existing fonts as they were. Measuring runs
 * from sizeOfText through linesOfText to widthOfText, so wrapping and the reported size rest on
 * the same widths.
 */
#include "Platform/UIKit/Font.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace uikit {

namespace {

struct Face {
  std::string family;
  double widthEm;
  FontWeight weight;
};

std::mutex& registryMutex() {
  static std::mutex mu;
  return mu;
}

// Callers hold registryMutex() for as long as they use the reference. The map is allocated once
// and not freed, so it stays usable while other statics are destroyed at exit.
std::map<std::string, Face>& registry() {
  static auto& faces = *new std::map<std::string, Face>{
      {"Gotham-Book", {"Gotham", 0.55, FontWeight::kRegular}},
      {"Gotham-Medium", {"Gotham", 0.58, FontWeight::kMedium}},
      {"Helvetica", {"Helvetica", 0.52, FontWeight::kRegular}},
      {"Helvetica-Bold", {"Helvetica", 0.56, FontWeight::kBold}},
  };
  return faces;
}

// The result is the tail of a system font's name, and named() compares against it to recover the
// weight, so no two weights may share a suffix.
const char* weightSuffix(FontWeight w) {
  switch (w) {
    case FontWeight::kUltraLight: return "UltraLight";
    case FontWeight::kThin: return "Thin";
    case FontWeight::kLight: return "Light";
    case FontWeight::kRegular: return "Regular";
    case FontWeight::kMedium: return "Medium";
    case FontWeight::kSemibold: return "Semibold";
    case FontWeight::kBold: return "Bold";
    case FontWeight::kHeavy: return "Heavy";
    case FontWeight::kBlack: return "Black";
  }
  return "Regular";
}

// Relies on FontWeight being declared from lightest to heaviest.
double weightWidth(FontWeight w) {
  return w >= FontWeight::kSemibold ? 0.53 : 0.5;
}

// Count of code points: every character gets the same advance.
std::size_t glyphCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char ch : s) {
    // Skips UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts once. A combining mark is
    // a code point of its own and adds one.
    if ((ch & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// The same values as systemFont(17), so the two compare equal; keep them in step.
Font::Font() : Font(".SFUI-Regular", ".SF UI", 17, FontWeight::kRegular, 0.5, true) {}

Font::Font(std::string name, std::string family, double size, FontWeight weight, double widthEm, bool system)
    : name_(std::move(name)), family_(std::move(family)), size_(size), weight_(weight), widthEm_(widthEm),
      system_(system) {}

std::optional<Font> Font::named(const std::string& name, double pointSize) {
  // Must come before the prefix test: ".SFUI-RegularItalic" also starts with ".SFUI-" but matches
  // no weight suffix, so it would end as nullopt.
  if (name == italicSystemFont(pointSize).fontName()) return italicSystemFont(pointSize);
  if (name.rfind(".SFUI-", 0) == 0) {
    std::string w = name.substr(6);
    // Walks the weights by number, which needs the enumerators to stay contiguous from 0 with
    // kBlack last.
    for (int i = 0; i <= static_cast<int>(FontWeight::kBlack); ++i) {
      if (w == weightSuffix(static_cast<FontWeight>(i))) return systemFont(pointSize, static_cast<FontWeight>(i));
    }
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(name);
  if (it == registry().end()) return std::nullopt;
  return Font(name, it->second.family, pointSize, it->second.weight, it->second.widthEm, false);
}

Font Font::systemFont(double pointSize, FontWeight weight) {
  return Font(std::string(".SFUI-") + weightSuffix(weight), ".SF UI", pointSize, weight, weightWidth(weight), true);
}

// The changed name is what sets this font apart in operator== and lets named() find it again.
Font Font::italicSystemFont(double pointSize) {
  Font f = systemFont(pointSize);
  f.name_ += "Italic";
  f.italic_ = true;
  return f;
}

void Font::registerFont(const std::string& name, double averageCharWidthEm, FontWeight weight) {
  std::lock_guard<std::mutex> lock(registryMutex());
  // "Gotham-Book" gives "Gotham"; without a hyphen, find returns npos and the whole name becomes
  // the family.
  std::string family = name.substr(0, name.find('-'));
  // Registering a name again replaces its face.
  registry()[name] = Face{family, averageCharWidthEm, weight};
}

bool Font::unregisterFont(const std::string& name) {
  std::lock_guard<std::mutex> lock(registryMutex());
  return registry().erase(name) > 0;
}

// Names come out in the map's sorted order, not in order of registration.
std::vector<std::string> Font::registeredNames() {
  std::lock_guard<std::mutex> lock(registryMutex());
  std::vector<std::string> names;
  for (const auto& [name, face] : registry()) names.push_back(name);
  return names;
}

Font Font::withSize(double pointSize) const {
  Font f = *this;
  f.size_ = pointSize;
  return f;
}

// Rounds up to hundredths of a point: three characters of the 17-point system font take 3 * 0.5 *
// 17 = 25.5.
double Font::widthOfText(std::string_view text) const {
  return std::ceil(static_cast<double>(glyphCount(text)) * widthEm_ * size_ * 100) / 100;
}

std::vector<std::string> Font::linesOfText(std::string_view text, double maxWidth) const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // An empty paragraph measures 0 and is kept as an empty line, so "a\n\nb" gives three lines
    // and a final line break adds an empty one.
    if (maxWidth <= 0 || widthOfText(para) <= maxWidth) {
      lines.emplace_back(para);
    } else {
      // Greedy word wrap; a word longer than the line is broken by characters.
      std::string line;
      std::size_t i = 0;
      while (i < para.size()) {
        std::size_t sp = para.find(' ', i);
        // The word keeps the space after it, so joining words restores the original spacing.
        std::string word(para.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i + 1));
        i = sp == std::string_view::npos ? para.size() : sp + 1;
        std::string candidate = line + word;
        // Trailing spaces don't count towards the fit. With 10-point characters and a maxWidth of
        // 20, "ab " still fits, while "ab cd" measures 50 and starts a new line.
        std::string trimmed = candidate;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        if (widthOfText(trimmed) <= maxWidth) {
          line = candidate;
          continue;
        }
        if (!line.empty()) {
          while (!line.empty() && line.back() == ' ') line.pop_back();
          lines.push_back(line);
          line.clear();
        }
        // Break an over-long word by code points.
        std::string piece;
        for (std::size_t k = 0; k < word.size();) {
          std::size_t len = 1;
          // The unsigned cast matters: where char is signed, lead bytes are negative and would
          // fail the comparisons that give the sequence length.
          unsigned char ch = static_cast<unsigned char>(word[k]);
          if (ch >= 0xF0) len = 4; else if (ch >= 0xE0) len = 3; else if (ch >= 0xC0) len = 2;
          std::string next = piece + word.substr(k, len);
          // A piece takes at least one character, so the loop advances even when maxWidth is
          // narrower than a glyph. With 10-point characters and a maxWidth of 20, "abcde" pushes
          // "ab" and "cd" and leaves "e". A word that fits on a line of its own passes through
          // whole.
          if (!piece.empty() && widthOfText(next) > maxWidth && word.substr(k, len) != " ") {
            lines.push_back(piece);
            piece = word.substr(k, len);
          } else {
            piece = next;
          }
          k += len;
        }
        // The remainder stays open, so following words can join it.
        line = piece;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

Size Font::sizeOfText(std::string_view text, double maxWidth, int maxLines) const {
  if (text.empty()) return {0, 0};
  std::vector<std::string> lines = linesOfText(text, maxWidth);
  // Lines past the limit are dropped before measuring, so they affect neither width nor height.
  if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) lines.resize(static_cast<std::size_t>(maxLines));
  double w = 0;
  for (const auto& l : lines) w = std::max(w, widthOfText(l));
  // A single character wider than maxWidth still gets a line, so the width is capped here.
  if (maxWidth > 0) w = std::min(w, maxWidth);
  return {w, std::ceil(lineHeight() * static_cast<double>(lines.size()) * 100) / 100};
}

std::string Font::description() const {
  char buf[32];
  // %g drops trailing zeros: 17.0 prints as "17" and 12.5 as "12.5".
  std::snprintf(buf, sizeof buf, "%g", size_);
  return name_ + " " + buf + "pt";
}

// Weight, family and widths are not compared; the tolerance absorbs rounding in computed sizes.
bool operator==(const Font& a, const Font& b) {
  return a.name_ == b.name_ && std::fabs(a.size_ - b.size_) < 1e-9;
}

}  // namespace uikit
