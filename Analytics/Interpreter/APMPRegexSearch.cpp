#include "Analytics/Interpreter/APMPRegexSearch.h"

#include "Analytics/Interpreter/APMPEngineMember.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucpmap.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<uint64_t> gCompiles{0};

// The set a compiled pattern's matches must start with, which a search
// looks each position's code point up in (kind 2 of the engine's start
// types).
APMP_ENGINE_MEMBER(CompiledStartTypeTag, int32_t, icu::RegexPattern, fStartType);
APMP_ENGINE_MEMBER(CompiledStartSetTag, icu::UnicodeSet*, icu::RegexPattern, fInitialChars);
constexpr int32_t kStartsWithSet = 2;

std::unique_ptr<icu::RegexPattern> Compile(const std::u16string& pattern, bool caseInsensitive, UErrorCode& status) {
  gCompiles.fetch_add(1, std::memory_order_relaxed);
  UParseError parseError;
  icu::UnicodeString p(false, pattern.data(), static_cast<int32_t>(pattern.size()));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(p, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) {
    compiled.reset();
  } else if ((*compiled).*memberOf(CompiledStartTypeTag{}) == kStartsWithSet) {
    // Before the pattern is shared: freezing writes to the set.
    icu::UnicodeSet* starts = (*compiled).*memberOf(CompiledStartSetTag{});
    if (starts != nullptr && starts->getRangeCount() > APMPRegexSearch::kSmallSetRanges) starts->freeze();
  }
  return compiled;
}

// Called by the match engine once per step: counts them and lets it go on.
UBool CountStep(const void* context, int32_t steps) {
  *static_cast<int32_t*>(const_cast<void*>(context)) = steps;
  return true;
}

}  // namespace

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether a property's text (after \p or \P) names emoji sequences
// ("RGI_Emoji", "rgi emoji zwj sequence"): sets of strings, the dearest to build.
bool namesEmojiSequences(const std::u16string& pattern, size_t at) {
  if (at >= pattern.size() || pattern[at] != u'{') return false;
  std::string name;
  for (size_t i = at + 1; i < pattern.size() && pattern[i] != u'}' && name.size() < 3; ++i) {
    const char16_t c = pattern[i];
    if (isAsciiLetter(c)) name += static_cast<char>(c | 0x20);
  }
  return name == "rgi";
}

// The value of a hex escape's digits at pattern[at, end), or -1.
long hexValue(const std::u16string& pattern, size_t at, size_t end) {
  if (at >= end || end > pattern.size() || end - at > 6) return -1;
  long value = 0;
  for (size_t i = at; i < end; ++i) {
    const char16_t c = pattern[i];
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// One member of a bracket class at pattern[*i] read as the code point it
// stands for: a literal (a surrogate pair as one), an escaped punctuation
// or control character or a hex escape. -1 for anything else (a set
// escape, a nested class, set operators, the class's end), which the
// caller does not read as a small class.
long classMember(const std::u16string& pattern, size_t* i) {
  const size_t n = pattern.size();
  const char16_t c = pattern[*i];
  if (U16_IS_LEAD(c) && *i + 1 < n && U16_IS_TRAIL(pattern[*i + 1])) {
    ++*i;
    return U16_GET_SUPPLEMENTARY(c, pattern[*i]);
  }
  if (c == u'[' || c == u']') return -1;
  if ((c == u'&' || c == u'-') && *i + 1 < n && pattern[*i + 1] == c) return -1;
  if (c != u'\\') return c;
  if (*i + 1 >= n) return -1;
  const char16_t d = pattern[++*i];
  switch (d) {
    case u'n': return u'\n';
    case u't': return u'\t';
    case u'r': return u'\r';
    case u'f': return u'\f';
    case u'a': return 0x07;
    case u'e': return 0x1b;
    case u'u': {
      const long v = hexValue(pattern, *i + 1, *i + 5);
      if (v >= 0) *i += 4;
      return v;
    }
    case u'x': {
      if (*i + 1 < n && pattern[*i + 1] == u'{') {
        const size_t close = pattern.find(u'}', *i + 2);
        if (close == std::u16string::npos) return -1;
        const long v = hexValue(pattern, *i + 2, close);
        if (v >= 0) *i = close;
        return v;
      }
      const long v = hexValue(pattern, *i + 1, *i + 3);
      if (v >= 0) *i += 2;
      return v;
    }
    default:
      // Escaped punctuation stands for itself; letters and digits name sets,
      // back-references or other escapes.
      return d < 0x80 && !isAsciiLetter(d) && !(d >= u'0' && d <= u'9') ? d : -1;
  }
}

// The number of code points of each value of the engine's integer
// properties (general category, script, block...) and of each binary
// property, counted once per process from the engine's own data: a
// property's closure over case costs about its size.
class PropertySizes {
 public:
  static const PropertySizes& shared() {
    static const auto& sizes = *new PropertySizes();
    return sizes;
  }
  // -1 when unknown.
  int64_t intValue(UProperty property, int32_t value) const {
    auto it = intValues_.find({property, value});
    return it == intValues_.end() ? -1 : it->second;
  }
  int64_t categoryMask(uint32_t mask) const {
    int64_t size = 0;
    for (int32_t c = 0; c < U_CHAR_CATEGORY_COUNT; ++c) {
      if ((mask & U_MASK(c)) != 0) size += std::max<int64_t>(intValue(UCHAR_GENERAL_CATEGORY, c), 0);
    }
    return size;
  }
  int64_t binary(UProperty property) const {
    auto it = binaries_.find(property);
    return it == binaries_.end() ? -1 : it->second;
  }

 private:
  PropertySizes() {
    for (int32_t p = UCHAR_INT_START; p < UCHAR_INT_LIMIT; ++p) {
      UErrorCode status = U_ZERO_ERROR;
      const UCPMap* map = u_getIntPropertyMap(static_cast<UProperty>(p), &status);
      if (U_FAILURE(status) || map == nullptr) continue;
      UChar32 start = 0;
      uint32_t value = 0;
      while (start <= 0x10ffff) {
        const UChar32 end = ucpmap_getRange(map, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
        if (end < start) break;
        intValues_[{static_cast<UProperty>(p), static_cast<int32_t>(value)}] += end - start + 1;
        start = end + 1;
      }
    }
    for (int32_t p = UCHAR_BINARY_START; p < UCHAR_BINARY_LIMIT; ++p) {
      UErrorCode status = U_ZERO_ERROR;
      const USet* set = u_getBinaryPropertySet(static_cast<UProperty>(p), &status);
      if (U_SUCCESS(status) && set != nullptr) binaries_[static_cast<UProperty>(p)] = uset_size(set);
    }
  }
  std::map<std::pair<UProperty, int32_t>, int64_t> intValues_;
  std::map<UProperty, int64_t> binaries_;
};

constexpr int64_t kAllCodePoints = 0x110000;

std::string asciiName(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The code points a property's text (as in \p{text} or [:text:]) names, -1
// when it is not one the tables know (a version, a numeric value, a name
// the engine reads its own way): read as the most there can be.
int64_t propertySize(std::u16string text) {
  bool negated = false;
  if (!text.empty() && text[0] == u'^') {
    negated = true;
    text.erase(0, 1);
  }
  const PropertySizes& sizes = PropertySizes::shared();
  int64_t size = -1;
  const size_t equals = text.find_first_of(u"=:");
  if (equals == std::u16string::npos) {
    const std::string name = asciiName(text);
    const UProperty property = u_getPropertyEnum(name.c_str());
    if (property >= UCHAR_BASIC_EMOJI && property <= UCHAR_RGI_EMOJI) {
      // A property of strings: its code points are not what it builds.
    } else if (property >= UCHAR_BINARY_START && property < UCHAR_BINARY_LIMIT) {
      size = sizes.binary(property);
    } else if (const int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
               mask != UCHAR_INVALID_CODE) {
      size = sizes.categoryMask(static_cast<uint32_t>(mask));
    } else if (const int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
               script != UCHAR_INVALID_CODE) {
      size = sizes.intValue(UCHAR_SCRIPT, script);
    } else if (name == "ASCII" || name == "ascii") {
      size = 128;
    }
  } else {
    const std::string key = asciiName(text.substr(0, equals));
    const std::string value = asciiName(text.substr(equals + 1));
    const UProperty property = u_getPropertyEnum(key.c_str());
    if (property == UCHAR_GENERAL_CATEGORY || property == UCHAR_GENERAL_CATEGORY_MASK) {
      const int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, value.c_str());
      if (mask != UCHAR_INVALID_CODE) size = sizes.categoryMask(static_cast<uint32_t>(mask));
    } else if (property == UCHAR_SCRIPT_EXTENSIONS) {
      // A script's extensions add the characters other scripts share.
      const int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, value.c_str());
      const int64_t own = script != UCHAR_INVALID_CODE ? sizes.intValue(UCHAR_SCRIPT, script) : -1;
      if (own >= 0) size = own + sizes.intValue(UCHAR_SCRIPT, USCRIPT_COMMON) + sizes.intValue(UCHAR_SCRIPT, USCRIPT_INHERITED);
    } else if (property >= UCHAR_INT_START && property < UCHAR_INT_LIMIT) {
      const int32_t v = u_getPropertyValueEnum(property, value.c_str());
      if (v != UCHAR_INVALID_CODE) size = sizes.intValue(property, v);
    }
  }
  if (size < 0) return kAllCodePoints;
  return negated ? kAllCodePoints - size : size;
}

// The text of a property after \p or \P at pattern[at]: {text} or one letter.
std::u16string propertyText(const std::u16string& pattern, size_t* at) {
  if (*at >= pattern.size()) return {};
  if (pattern[*at] != u'{') return std::u16string(1, pattern[*at]);
  const size_t close = pattern.find(u'}', *at);
  if (close == std::u16string::npos) {
    *at = pattern.size();
    return {};
  }
  std::u16string text = pattern.substr(*at + 1, close - *at - 1);
  *at = close;
  return text;
}

}  // namespace

size_t APMPRegexSearch::commentEnd(const std::u16string& pattern, size_t at) {
  if (pattern.compare(at, 3, u"(?#") != 0) return at;
  const size_t close = pattern.find(u')', at + 3);
  return close == std::u16string::npos ? pattern.size() : close + 1;
}

size_t APMPRegexSearch::escapeUnits(const std::u16string& pattern, size_t at) {
  return at + 1 < pattern.size() && pattern[at + 1] == u'c' ? 3 : 2;
}

size_t APMPRegexSearch::classEnd(const std::u16string& p, size_t at) {
  const size_t n = p.size();
  size_t j = at + 1;
  if (j < n && p[j] == u'^') ++j;
  if (j < n && p[j] == u']') ++j;
  for (int depth = 1; j < n && depth > 0;) {
    if (p[j] == u'\\' && j + 1 < n && p[j + 1] == u'Q') {
      const size_t end = p.find(u"\\E", j + 2);
      j = end == std::u16string::npos ? n : end + 2;
      continue;
    }
    if (p[j] == u'\\') {
      j += escapeUnits(p, j);
      continue;
    }
    if (p[j] == u'[') ++depth;
    if (p[j] == u']') --depth;
    ++j;
  }
  return std::min(j, n);
}

std::vector<size_t> APMPRegexSearch::groupsOf(const std::u16string& p) {
  std::vector<size_t> groups;
  const size_t n = p.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = p[i];
    if (c == u'\\' && i + 1 < n && p[i + 1] == u'Q') {
      const size_t end = p.find(u"\\E", i + 2);
      i = end == std::u16string::npos ? n : end + 2;
    } else if (c == u'\\') {
      i += escapeUnits(p, i);
    } else if (c == u'[') {
      i = classEnd(p, i);
    } else if (c == u'(') {
      groups.push_back(i);
      const size_t end = commentEnd(p, i);
      i = end != i ? end : i + 1;
    } else {
      ++i;
    }
  }
  return groups;
}

bool APMPRegexSearch::mayTurnOn(const std::u16string& p, char16_t flag) {
  for (const size_t at : groupsOf(p)) {
    if (at + 1 >= p.size() || p[at + 1] != u'?') continue;
    for (size_t j = at + 2; j < p.size() && (isAsciiLetter(p[j]) || p[j] == u'-'); ++j) {
      if (p[j] == u'-') break;
      if (p[j] == flag) return true;
    }
  }
  return false;
}

int64_t APMPRegexSearch::compileCost(const std::u16string& pattern, bool caseInsensitive) {
  // The engine's measured costs, in nanoseconds, read high, as a compile
  // takes up to twice as long at some moments as at others
  // (bench_interpreter's BM_PatternCompileEstimate rows hold the estimate
  // against them): a unit of pattern text; a bracket class; a property
  // built (a table's name, or one the tables do not know, such as a
  // character's name); a property closed over case, about its size, where a
  // property of many short ranges costs more for its few code points (in
  // brackets, or complemented there, 12-16.5 ns a code point and 0.2-0.35 ms
  // for a small cased one: priced at about 1.4 times either), yet never
  // more than closing Unicode's whole range (about 3.5-11 ms, and as much
  // again for the class holding it); a set escape inside brackets (a
  // digit or space set, a word set closed over case, a complement closed
  // over case, about Unicode's whole range); a range inside brackets closed
  // over case, and a complement nested in brackets, closed as the whole
  // range; a named character, at the dearest name of the engine's table
  // (its names are looked up one group after another: a late one takes
  // 130-220 us); a property of emoji sequences; what any compile may build
  // once (a digit set outside brackets, about 50 us). Then what grows with
  // the pattern: a unit with case ignored (a literal folding to several
  // characters takes up to 0.9 us); a quantifier, as the engine inserts
  // its loop in front of all it has built so far: a counted or possessive
  // one (5-11 ns for each unit before it), any other or a look-behind (up
  // to 3.6 ns).
  constexpr int64_t kCompile = 100000, kUnit = 100, kCaseUnit = 1800, kCountedLoopPerUnit = 16, kLoopPerUnit = 8,
                    kClass = 2000, kCaseClass = 10000, kProperty = 100000, kUnknownProperty = 400000,
                    kCaseProperty = 400000, kCasePropertyPerCodePoint = 20, kEscape = 60000, kSpaceEscape = 5000,
                    kCaseWordEscape = 1600000, kCaseComplementEscape = 11000000, kCaseRangePerCodePoint = 12,
                    kNamed = 400000, kSequences = 30000000, kCaseSequences = 60000000;
  constexpr int64_t kCaseWholeRange = kCaseRangePerCodePoint * kAllCodePoints;
  const size_t n = pattern.size();
  // Read conservatively: case is taken as ignored everywhere once the
  // pattern can turn it on.
  const bool caseless = caseInsensitive || mayTurnOn(pattern, u'i');
  auto property = [&](const std::u16string& text) {
    const int64_t size = propertySize(text);
    if (!caseless) return size == kAllCodePoints ? kUnknownProperty : kProperty;
    return kProperty + kCaseProperty + std::min(kCasePropertyPerCodePoint * size, kCaseWholeRange);
  };
  int64_t cost = kCompile + (caseless ? kCaseUnit : kUnit) * static_cast<int64_t>(n);
  // Where free spacing may be on, white space in a class is no member.
  const bool freeSpacing = mayTurnOn(pattern, u'x');
  // Free spacing makes the engine skip blanks inside constructs (a flag
  // group's letters, a complement's '^') and read a '#' as a comment to the
  // line's end, which no reader here follows where the mode may be on or
  // off: such a pattern is refused rather than priced from text the engine
  // does not read. So is a comment holding a '\\', which a reader might
  // end elsewhere than the engine.
  if (freeSpacing) return -1;
  for (const size_t at : groupsOf(pattern)) {
    const size_t end = commentEnd(pattern, at);
    if (end != at && pattern.find(u'\\', at) < end) return -1;
  }
  // Each open class's members, closed over case: a class that holds another
  // set (a nested class, a POSIX class, an intersection or a difference)
  // closes all it holds once more, and its own class closes that again.
  struct Open {
    int64_t members = 0;
    bool holdsSet = false;
    bool complement = false;
  };
  std::vector<Open> open;
  auto caseMember = [&](int64_t c) {
    cost += c;
    if (!open.empty()) open.back().members = std::min(open.back().members + c, kCaseWholeRange);
  };
  // Where the innermost open class's first member is (past free
  // spacing's blanks): a ']' there is a literal, not the class's end.
  size_t firstMember = 0;
  auto firstInClass = [&](size_t at) { return at == firstMember; };
  // A range from first (-1 when it cannot be read: the whole range) to the
  // member at pattern[at + 2], when pattern[at + 1] is its '-': its cost
  // added and *i moved to its last unit.
  auto caseRangeFrom = [&](long first, size_t at, size_t* i) {
    if (at + 2 >= n || pattern[at + 1] != u'-' || pattern[at + 2] == u']') return false;
    size_t end = at + 2;
    const long last = classMember(pattern, &end);
    caseMember(kCaseRangePerCodePoint * (first >= 0 && last > first ? last - first + 1 : kAllCodePoints));
    *i = end;
    return true;
  };
  // A range inside brackets at pattern[*i], closed over case: its cost
  // added and *i moved to its last unit; false when none begins there.
  auto caseRange = [&](size_t* i) {
    size_t at = *i;
    const long first = pattern[at] == u']' && firstInClass(at) ? long{u']'} : classMember(pattern, &at);
    return first >= 0 && caseRangeFrom(first, at, i);
  };
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = pattern[i];
    if (open.empty() && commentEnd(pattern, i) != i) {
      i = commentEnd(pattern, i) - 1;
      continue;
    }
    if (c == u'\\' && i + 1 < n) {
      const char16_t d = pattern[i + 1];
      if (d == u'c') {
        // A control character: its X is data, whatever it is; as a
        // range's first end, read as the whole range.
        const size_t x = std::min(i + 2, n - 1);
        if (open.empty() || !caseless || !caseRangeFrom(-1, x, &i)) i = x;
        continue;
      }
      if (d == u'Q') {
        // Quoted text up to \E is taken as it is.
        const size_t quote = i;
        const size_t end = pattern.find(u"\\E", i + 2);
        i = end == std::u16string::npos ? n : end + 1;
        // Its last character may begin a range.
        if (caseless && !open.empty() && i < n) {
          long last = -1;
          if (end > quote + 2) {
            last = pattern[end - 1];
            if (U16_IS_TRAIL(last) && end - 1 > quote + 2 && U16_IS_LEAD(pattern[end - 2])) {
              last = U16_GET_SUPPLEMENTARY(pattern[end - 2], pattern[end - 1]);
            }
          }
          caseRangeFrom(last, i, &i);
        }
        continue;
      }
      if (d == u'p' || d == u'P') {
        size_t at = i + 2;
        std::u16string text = propertyText(pattern, &at);
        if (namesEmojiSequences(pattern, i + 2)) {
          cost += caseless ? kCaseSequences : kSequences;
        } else {
          const int64_t built = property(d == u'P' ? u"^" + text : text);
          // One closed over case as Unicode's whole range is closed so once
          // more by the class holding it.
          if (caseless && !open.empty() && built >= kProperty + kCaseProperty + kCaseWholeRange) {
            open.back().holdsSet = true;
          }
          if (caseless) caseMember(built); else cost += built;
        }
        i = at;
        continue;
      }
      if (d == u'N') {
        cost += kNamed;
        // The name is no pattern text; its '}' is read on as a class's
        // member that may begin a range, where the named one could.
        const size_t close = pattern.find(u'}', i + 2);
        i = close == std::u16string::npos ? i + 1 : close - 1;
        continue;
      }
      if (!open.empty()) {
        switch (d) {
          case u's': case u'v': case u'S': case u'V':
            if (!caseless || d == u's' || d == u'v') {
              cost += kSpaceEscape;
              ++i;
              continue;
            }
            break;
          case u'w': case u'd': case u'h': case u'W': case u'D': case u'H':
            if (!caseless || d == u'd' || d == u'h') {
              cost += kEscape;
              ++i;
              continue;
            }
            break;
          default: break;
        }
        switch (d) {
          case u'w': caseMember(kCaseWordEscape); ++i; continue;
          case u'W': case u'D': case u'H': case u'S': case u'V': caseMember(kCaseComplementEscape); ++i; continue;
          default: break;
        }
      }
      // A range's first end, read with its escape.
      if (open.empty() || !caseless || !caseRange(&i)) {
        ++i;
        if (d == u'x' && i + 1 < n && pattern[i + 1] == u'{') {
          const size_t close = pattern.find(u'}', i + 2);
          if (close != std::u16string::npos) i = close;
        }
      }
      continue;
    }
    if (c == u'[') {
      if (i + 1 < n && pattern[i + 1] == u':') {
        const size_t close = pattern.find(u":]", i + 2);
        if (close != std::u16string::npos) {
          // A complement ([:^alpha:]) covers what the property does not.
          const std::u16string text = pattern.substr(i + 2, close - i - 2);
          if (caseless) {
            if (!open.empty()) open.back().holdsSet = true;
            caseMember(property(text));
          } else {
            cost += property(text);
          }
          i = close + 1;
          continue;
        }
      }
      cost += caseless ? kCaseClass : kClass;
      if (!open.empty()) open.back().holdsSet = true;
      open.push_back({});
      firstMember = i + 1;
      if (firstMember < n && pattern[firstMember] == u'^') {
        open.back().complement = true;
        ++firstMember;
      }
      while (freeSpacing && firstMember < n &&
             u_hasBinaryProperty(pattern[firstMember], UCHAR_PATTERN_WHITE_SPACE)) {
        ++firstMember;
      }
      continue;
    }
    if (open.empty()) {
      if ((c == u'*' || c == u'+' || c == u'?' || c == u'{') && i > 0 && pattern[i - 1] != u'(') {
        const char16_t before = pattern[i - 1];
        const bool possessive =
            c == u'+' && (before == u'*' || before == u'+' || before == u'?' || before == u'}');
        cost += (c == u'{' || possessive ? kCountedLoopPerUnit : kLoopPerUnit) * static_cast<int64_t>(i);
      } else if (c == u'<' && i >= 2 && pattern[i - 1] == u'?' && pattern[i - 2] == u'(' && i + 1 < n &&
                 (pattern[i + 1] == u'=' || pattern[i + 1] == u'!')) {
        // A look-behind is inserted likewise.
        cost += kLoopPerUnit * static_cast<int64_t>(i);
      }
      continue;
    }
    // A ']' first in a class is read as a member here: read either way, the
    // rest is counted at least as dearly.
    if (c == u']' && !firstInClass(i)) {
      Open closed = open.back();
      open.pop_back();
      // A complement inside brackets is closed over case as what it covers,
      // about all of Unicode, whatever it lists.
      if (caseless && closed.complement && !open.empty()) {
        closed.members = kCaseWholeRange;
        cost += kCaseWholeRange;
      }
      if (caseless) {
        if (closed.holdsSet) cost += closed.members;
        if (!open.empty()) open.back().members = std::min(open.back().members + closed.members, kCaseWholeRange);
      }
      continue;
    }
    if ((c == u'-' || c == u'&') && i + 1 < n && pattern[i + 1] == c) open.back().holdsSet = true;
    if (caseless) caseRange(&i);
  }
  return cost;
}

namespace {

std::u16string asciiText(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Builds what the engine builds once per process for each kind of property
// (a binary property, a value of an integer one, a name, a POSIX class): up
// to 3.5 ms the first time a pattern uses one of its kind, microseconds
// after. Properties of emoji sequences are left out: they are priced above
// what building them costs.
void warmProperties() {
  for (int32_t p = UCHAR_BINARY_START; p < UCHAR_BINARY_LIMIT; ++p) {
    const UProperty property = static_cast<UProperty>(p);
    if (p >= UCHAR_BASIC_EMOJI && p <= UCHAR_RGI_EMOJI && p != UCHAR_BASIC_EMOJI && p != UCHAR_EMOJI_KEYCAP_SEQUENCE) {
      continue;
    }
    if (const char* name = u_getPropertyName(property, U_LONG_PROPERTY_NAME)) {
      APMPRegexSearch::compiles(u"\\p{" + asciiText(name) + u"}", false);
    }
  }
  for (int32_t p = UCHAR_INT_START; p < UCHAR_INT_LIMIT; ++p) {
    const UProperty property = static_cast<UProperty>(p);
    const char* name = u_getPropertyName(property, U_LONG_PROPERTY_NAME);
    const int32_t value = u_getIntPropertyMinValue(property) + 1;
    const char* valueName = u_getPropertyValueName(property, value, U_LONG_PROPERTY_NAME);
    if (valueName == nullptr) valueName = u_getPropertyValueName(property, value, U_SHORT_PROPERTY_NAME);
    if (name != nullptr && valueName != nullptr) {
      APMPRegexSearch::compiles(u"\\p{" + asciiText(name) + u"=" + asciiText(valueName) + u"}", false);
    }
  }
  for (const char16_t* pattern : {u"\\p{Age=3.0}", u"\\p{Numeric_Value=5}", u"\\p{Name=SPACE}", u"\\N{SPACE}",
                                  u"\\N{HANGUL SYLLABLE GA}\\N{CJK UNIFIED IDEOGRAPH-4E00}",
                                  u"[[:graph:][:print:][:alnum:][:word:][:blank:][:xdigit:]]"}) {
    APMPRegexSearch::compiles(pattern, false);
  }
  // A name looked for and not found reads the whole table of names.
  UErrorCode status = U_ZERO_ERROR;
  u_charFromName(U_EXTENDED_CHAR_NAME, "NO CHARACTER HAS THIS NAME", &status);
}

}  // namespace

void APMPRegexSearch::warmUp() {
  static const bool warmed = [] {
    warmProperties();
    return compiles(u"[0-9]\\p{L}\\s", true) && compileCost(u"\\p{L}", true) > 0;
  }();
  (void)warmed;
}

uint64_t APMPRegexSearch::compileCount() { return gCompiles.load(std::memory_order_relaxed); }

bool APMPRegexSearch::compiles(const std::u16string& pattern, bool caseInsensitive, int32_t* status) {
  return compile(pattern, caseInsensitive, status) != nullptr;
}

APMPRegexSearch::Pattern APMPRegexSearch::compile(const std::u16string& pattern, bool caseInsensitive,
                                                  int32_t* status) {
  UErrorCode error = U_ZERO_ERROR;
  Pattern compiled = Compile(pattern, caseInsensitive, error);
  if (status != nullptr) *status = static_cast<int32_t>(error);
  return compiled;
}

APMPRegexSearch::Result APMPRegexSearch::find(const icu::RegexPattern& pattern, const std::u16string& subject,
                                              int32_t timeLimitSteps, int32_t stackLimitBytes) {
  Result result;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(false, subject.data(), static_cast<int32_t>(subject.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(s, status));
  if (U_SUCCESS(status)) matcher->setTimeLimit(timeLimitSteps, status);
  if (U_SUCCESS(status)) matcher->setStackLimit(stackLimitBytes, status);
  if (U_SUCCESS(status)) matcher->setMatchCallback(CountStep, &result.steps, status);
  bool found = U_SUCCESS(status) && matcher->find(status);
  if (found) {
    result.start = matcher->start(status);
    result.end = matcher->end(status);
  }
  result.status = static_cast<int32_t>(status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    result.outcome = Outcome::kLimitReached;
  } else if (U_FAILURE(status)) {
    result.outcome = Outcome::kFailed;
  } else {
    result.outcome = found ? Outcome::kFound : Outcome::kNotFound;
  }
  return result;
}
