#include "Platform/Foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

// Property-list dates count from 2001-01-01 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

struct PlistDeleter {
  void operator()(plist_t p) const {
    if (p) plist_free(p);
  }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct CharDeleter {
  void operator()(char* p) const { std::free(p); }
};

Result<Value> FromNode(plist_t node, int depth) {
  if (depth > PropertyList::kMaxDepth) return Status::Corruption("property list nests too deep");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 bits; negative numbers come back
      // as their two's complement.
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      // By its length: libplist's copy of the text asserts it holds no NUL.
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      const std::string_view view = text ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view();
      if (view.find('\0') != std::string_view::npos) return Status::Corruption("property list text contains a NUL character");
      return Value(std::string(view));
    }
    case PLIST_KEY: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      std::unique_ptr<char, CharDeleter> owned(raw);
      return Value(std::string(raw ? raw : ""));
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      std::uint64_t len = 0;
      plist_get_data_val(node, &raw, &len);
      std::unique_ptr<char, CharDeleter> owned(raw);
      const auto* p = reinterpret_cast<const std::uint8_t*>(raw);
      return Value(p ? Bytes(p, p + len) : Bytes{});
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date{kReferenceDateOffset + sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      // By the iterator: a lookup by index walks the array from its start.
      Value::Array out;
      out.reserve(plist_array_get_size(node));
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      if (!it) return Value(std::move(out));
      std::unique_ptr<void, decltype(&std::free)> ownedIt(it, &std::free);
      while (true) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        auto v = FromNode(item, depth + 1);
        if (!v.ok()) return v;
        out.push_back(std::move(v).value());
      }
      return Value(std::move(out));
    }
    case PLIST_DICT: {
      Value::Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return Value(std::move(out));
      Status failure;
      while (true) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        std::unique_ptr<char, CharDeleter> owned(key);
        if (!item) {
          // A key without a value is a broken dictionary, not an empty one.
          if (key) failure = Status::Corruption("property list key without a value");
          break;
        }
        auto v = FromNode(item, depth + 1);
        if (!v.ok()) {
          failure = v.status();
          break;
        }
        out[key ? key : ""] = std::move(v).value();
      }
      std::free(it);
      if (!failure.ok()) return failure;
      return Value(std::move(out));
    }
    default:
      return Status::Corruption("property list holds an unsupported element");
  }
}

// Sums that saturate: a count past any bound stays past it.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return std::min(kSaturated, a + b); }
std::uint64_t Times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kSaturated / b ? kSaturated : a * b; }

Status TooDeep() { return Status::Corruption("property list nests too deep"); }

// What any list may cost by its size: kNodeCost a value and a sixteenth of
// that for each level above it (kNodeCost / kValueWork for each unit of
// work), plus its text and data.
std::uint64_t ListCost(std::uint64_t work, std::uint64_t bytes) {
  return Plus(Times(work, PropertyList::kNodeCost / PropertyList::kValueWork), bytes);
}
Status TooMuchWork(std::uint64_t values) {
  return Status::Corruption("property list holds more values than it may (" + std::to_string(values) + ")");
}

// The XML text's elements counted as libplist reads the text (the plist
// element around the values aside), the count stopping once deeper than
// depthLimit: the parser recurses once per level
// while it parses and frees, so a deep text must be refused before it gets
// there. As the parser does: a comment ends at the first "-->" after its
// "<!--", a CDATA section at the first "]]>", a processing instruction at
// the first "?>" outside '"' quotes, an element's tag at the first '>'
// outside '"' quotes ('\'' quotes nothing), and "<x .../>" opens nothing.
// Markup whose end the parser may find elsewhere (a declaration holding '<',
// '[' or a '>' inside either kind of quote, a closing tag holding a quote or
// '<', an opening tag holding '<') is refused rather than guessed at, so
// the parser never reads an element the count did not. A text cut short
// inside markup stops the count: the parser refuses it there.
Result<PropertyList::Count> CountXmlText(std::string_view text, int depthLimit, std::uint64_t workLimit) {
  PropertyList::Count count;
  int depth = 0;
  bool wrapperSeen = false;
  // The parser decodes each reference ("&lt;", "&#60;") by moving the rest
  // of its text down: a text's cost grows with its references times its
  // length. Counted from an element's opening tag to the next closing tag,
  // a unit of work for each 65,536 of that product: nothing for what the
  // program writes, tens of milliseconds at most within a kept list's bound.
  std::size_t contentStart = std::string_view::npos;
  auto unreadable = [](const std::string& what) {
    return Status::Corruption("property list text holds markup that can be read more than one way: " + what);
  };
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = text.substr(i);
    auto skipTo = [&](std::string_view end, std::size_t from) {
      const std::size_t at = text.find(end, from);
      return at == std::string_view::npos ? text.size() : at + end.size();
    };
    if (rest.starts_with("<!--")) {
      i = skipTo("-->", i + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipTo("]]>", i + 9);
    } else if (rest.starts_with("<?")) {
      if (rest.starts_with("<?>")) return unreadable("\"<?>\"");
      bool quoted = false;
      std::size_t j = i + 2;
      for (; j + 1 < text.size(); ++j) {
        if (text[j] == '"') {
          quoted = !quoted;
        } else if (!quoted && text[j] == '?' && text[j + 1] == '>') {
          break;
        }
      }
      i = j + 2;
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      const std::size_t end = text.find('>', i + 2);
      if (end == std::string_view::npos) return count;
      const std::string_view body = text.substr(i + 2, end - i - 2);
      const bool closing = rest[1] == '/';
      if (body.find('<') != std::string_view::npos || (!closing && body.find('[') != std::string_view::npos)) {
        return unreadable(closing ? "a closing tag holding '<'" : "a declaration holding '<' or '['");
      }
      // Whichever quotes a reader honours, none may hold this '>'.
      char open = 0;
      bool doubleOpen = false, singleOpen = false;
      for (char c : body) {
        if (c != '"' && c != '\'') continue;
        if (closing) return unreadable("a closing tag holding a quote");
        if (open == 0) {
          open = c;
        } else if (open == c) {
          open = 0;
        }
        if (c == '"') doubleOpen = !doubleOpen;
        if (c == '\'') singleOpen = !singleOpen;
      }
      if (open != 0 || doubleOpen || singleOpen) return unreadable("a declaration whose end may be quoted");
      if (closing && contentStart != std::string_view::npos) {
        const std::string_view content = text.substr(contentStart, i - contentStart);
        const auto references = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '&'));
        count.work = Plus(count.work, Times(references, content.size()) >> 16);
        contentStart = std::string_view::npos;
        if (count.work > workLimit) return TooMuchWork(count.values);
      }
      if (closing && depth > 0) --depth;
      i = end + 1;
    } else {
      bool quoted = false;
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (text[j] == '"') {
          quoted = !quoted;
        } else if (!quoted && text[j] == '>') {
          break;
        } else if (!quoted && text[j] == '<') {
          return unreadable("a tag holding '<'");
        }
      }
      if (j >= text.size()) return count;
      const bool empty = text[j - 1] == '/';
      // The plist element around the values is none of them: the first
      // element, once, counts as the binary form's trailer does.
      if (!wrapperSeen && count.values == 0 && depth == 0 && rest.starts_with("<plist") && rest.size() > 6 &&
          rest[6] != '\0' && std::strchr(" \t\r\n>/", rest[6]) != nullptr) {
        wrapperSeen = true;
        i = j + 1;
        continue;
      }
      // The element is a value one level below those open, whether or not
      // it opens one itself.
      if (depth + 1 > depthLimit) return TooDeep();
      count.depth = std::max(count.depth, depth + 1);
      count.values = Plus(count.values, 1);
      count.work = Plus(count.work, PropertyList::kValueWork + static_cast<std::uint64_t>(depth));
      if (count.work > workLimit) return TooMuchWork(count.values);
      if (!empty) {
        ++depth;
        contentStart = j + 1;
      }
      i = j + 1;
    }
  }
  return count;
}

// A binary property list read the way libplist reads it, without recursion
// and walking each object once: how deep its containers nest and what the
// parser's tree of it holds. The parser copies a shared object once per
// reference, so a few hundred bytes of references to references can expand
// to millions of nodes; the count is what decides. Widths and counts are read
// as the parser reads them: any width of offsets and references from 1 byte
// up, of which the last 8 bytes count; a count after a 0xF nibble as an
// integer of 1, 2, 4, 8 or 16 bytes (again the last 8). Anything the walk
// cannot account for in full (an unknown marker, a table, count or
// reference outside the bytes the objects occupy, a reference back up to
// an object being walked) refuses the whole list, so that what is handed to
// the parser is exactly what was counted.
constexpr std::size_t kHeaderBytes = 8, kTrailerBytes = 32;

std::uint64_t ReadWide(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k) v = (v << 8) | p[k];  // wider than 8: the last 8 bytes remain
  return v;
}

class BinaryWalk {
 public:
  BinaryWalk(std::string_view data, int maxDepth)
      : bytes_(reinterpret_cast<const std::uint8_t*>(data.data())), size_(data.size()), maxDepth_(maxDepth),
        maxCost_(PropertyList::maxCost(data.size())) {}

  Result<PropertyList::Count> run() {
    if (size_ < kHeaderBytes + kTrailerBytes) return Refuse("it is cut short");
    const std::uint8_t* trailer = bytes_ + size_ - kTrailerBytes;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objects_ = ReadWide(trailer + 8, 8);
    const std::uint64_t top = ReadWide(trailer + 16, 8);
    tableAt_ = ReadWide(trailer + 24, 8);
    const std::uint64_t end = size_ - kTrailerBytes;
    if (offsetSize_ == 0 || refSize_ == 0) return Refuse("its trailer gives a width of 0");
    if (tableAt_ < kHeaderBytes || tableAt_ > end || objects_ == 0 || objects_ > (end - tableAt_) / offsetSize_ ||
        top >= objects_) {
      return Refuse("its offset table lies outside it");
    }
    height_.assign(static_cast<std::size_t>(objects_), kUnseen);
    held_.assign(static_cast<std::size_t>(objects_), Held{});
    if (Status s = push(top); !s.ok()) return s;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next < f.count) {
        const std::uint64_t child = ReadWide(bytes_ + f.first + f.next * refSize_, refSize_);
        ++f.next;
        if (child >= objects_) return Refuse("a reference leads past its objects");
        const int h = height_[static_cast<std::size_t>(child)];
        if (h == kOnStack) return Refuse("an object holds itself");
        if (h == kUnseen) {
          if (Status s = push(child); !s.ok()) return s;
          continue;
        }
        f.best = std::max(f.best, h);
        f.held.add(held_[static_cast<std::size_t>(child)]);
      } else {
        const int done = f.best + 1;
        height_[static_cast<std::size_t>(f.index)] = done;
        held_[static_cast<std::size_t>(f.index)] = f.held;
        const Held doneHeld = f.held;
        stack_.pop_back();
        if (!stack_.empty()) {
          stack_.back().best = std::max(stack_.back().best, done);
          stack_.back().held.add(doneHeld);
        }
      }
      if (!stack_.empty()) {
        const Frame& g = stack_.back();
        if (static_cast<int>(stack_.size()) + g.best > maxDepth_) return TooDeep();
        if (g.held.cost() > maxCost_) return TooCostly();
      }
    }
    const Held& all = held_[static_cast<std::size_t>(top)];
    return PropertyList::Count{height_[static_cast<std::size_t>(top)], all.values, all.work, all.bytes};
  }

 private:
  static constexpr int kUnseen = -1, kOnStack = -2;
  // What an object's tree holds, itself counted at level 0: each value below
  // it sits one level deeper in its parent's tree.
  struct Held {
    std::uint64_t values = 0, work = 0, bytes = 0;
    void add(const Held& child) {
      values = Plus(values, child.values);
      work = Plus(work, Plus(child.work, child.values));
      bytes = Plus(bytes, child.bytes);
    }
    // At least what the values cost where they lie, their levels counted
    // from this object down.
    std::uint64_t cost() const { return ListCost(work, bytes); }
  };
  struct Frame {
    std::uint64_t index, first, count, next;
    Held held;
    int best;  // the greatest height among the children walked
  };

  static Status Refuse(const std::string& why) {
    return Status::Corruption("property list holds what cannot be accounted for: " + why);
  }
  Status TooCostly() const {
    return Status::Corruption("property list expands to more than its " + std::to_string(size_) +
                              " bytes can hold");
  }

  // Reads the object's marker and count and puts it on the stack with its
  // own count: a value, and the bytes it copies out (text, data, keys).
  Status push(std::uint64_t index) {
    if (static_cast<int>(stack_.size()) + 1 > maxDepth_) return TooDeep();
    const std::uint64_t at = ReadWide(bytes_ + tableAt_ + index * offsetSize_, offsetSize_);
    if (at < kHeaderBytes || at >= tableAt_) return Refuse("an object lies outside its objects");
    const std::uint64_t room = tableAt_ - at - 1;  // bytes after the marker
    const std::uint8_t marker = bytes_[at];
    const std::uint8_t kind = marker >> 4, low = marker & 0xF;
    Frame f{index, 0, 0, 0, Held{1, PropertyList::kValueWork, 0}, 0};
    auto fixed = [&](std::uint64_t payload) {
      return payload <= room ? Status::OK() : Refuse("an object runs past its objects");
    };
    Status read;
    switch (kind) {
      case 0x0:
        read = marker == 0x08 || marker == 0x09 ? Status::OK() : UnknownMarker(marker);
        break;
      case 0x1:  // integers of 1, 2, 4, 8 or 16 bytes
        read = low <= 4 ? fixed(std::uint64_t{1} << low) : UnknownMarker(marker);
        break;
      case 0x2:  // reals of 4 or 8 bytes
        read = low == 2 || low == 3 ? fixed(std::uint64_t{1} << low) : UnknownMarker(marker);
        break;
      case 0x3:
        read = marker == 0x33 ? fixed(8) : UnknownMarker(marker);
        break;
      case 0x8:  // a UID of low + 1 bytes
        read = fixed(std::uint64_t{low} + 1);
        break;
      case 0x4:  // data
      case 0x5:  // ASCII text
      case 0x6:  // UTF-16 text
      case 0xA:  // array
      case 0xC:  // set, read as an array
      case 0xD: {  // dictionary: its keys' references, then its values'
        std::uint64_t n = low, pos = at + 1;
        if (low == 0xF) {
          if (room < 1) return Refuse("an object runs past its objects");
          const std::uint8_t countMarker = bytes_[pos];
          if ((countMarker >> 4) != 0x1 || (countMarker & 0xF) > 4) return Refuse("a count is no integer");
          const std::uint64_t width = std::uint64_t{1} << (countMarker & 0xF);
          if (width > room - 1) return Refuse("an object runs past its objects");
          n = ReadWide(bytes_ + pos + 1, static_cast<std::size_t>(width));
          pos += 1 + width;
        }
        const std::uint64_t left = tableAt_ - pos;
        if (kind == 0x4 || kind == 0x5 || kind == 0x6) {
          const std::uint64_t unit = kind == 0x6 ? 2 : 1;
          if (n > left / unit) return Refuse("a text runs past its objects");
          // UTF-16 text becomes up to three bytes of UTF-8 per unit.
          f.held.bytes = kind == 0x6 ? 3 * n : n;
          const std::uint8_t* p = bytes_ + pos;
          if (kind == 0x5 && std::memchr(p, 0, static_cast<std::size_t>(n)) != nullptr) return NulInText();
          if (kind == 0x6) {
            for (std::uint64_t k = 0; k < n; ++k) {
              if (p[2 * k] == 0 && p[2 * k + 1] == 0) return NulInText();
            }
          }
          break;
        }
        if (kind == 0xD && n > left) return Refuse("a container's references run past its objects");
        const std::uint64_t refs = kind == 0xD ? 2 * n : n;
        if (refs > left / refSize_) return Refuse("a container's references run past its objects");
        f.first = pos;
        f.count = refs;
        break;
      }
      default:
        read = UnknownMarker(marker);
        break;
    }
    if (!read.ok()) return read;
    height_[static_cast<std::size_t>(index)] = kOnStack;
    stack_.push_back(f);
    return Status::OK();
  }

  static Status UnknownMarker(std::uint8_t marker) {
    static constexpr char kHex[] = "0123456789abcdef";
    return Refuse(std::string("an unknown marker 0x") + kHex[marker >> 4] + kHex[marker & 0xF]);
  }
  static Status NulInText() { return Status::Corruption("property list text contains a NUL character"); }

  const std::uint8_t* bytes_;
  const std::uint64_t size_;
  const int maxDepth_;
  const std::uint64_t maxCost_;
  std::size_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t objects_ = 0, tableAt_ = 0;
  std::vector<int> height_;  // kUnseen, kOnStack, or the height of a walked object
  std::vector<Held> held_;
  std::vector<Frame> stack_;
};

bool IsBinary(std::string_view data) { return data.size() >= 8 && data.substr(0, 8) == "bplist00"; }

// The list counted as read() counts it, refused past the bounds: both forms
// of a value count alike, so what is read within them is written within
// them again. A text's own size bounds its text and data; those of a binary
// list, whose text escapes a character in up to 6 bytes and writes each
// value on a line of its own indented by its depth, may be an eighth of it.
Result<PropertyList::Count> CountList(std::string_view data, const PropertyList::Bounds& bounds) {
  const bool binary = IsBinary(data);
  Result<PropertyList::Count> counted =
      binary ? BinaryWalk(data, bounds.depth).run() : CountXmlText(data, bounds.depth, bounds.work);
  if (!counted.ok()) return counted;
  if (!binary) {
    if (ListCost(counted->work, 0) > PropertyList::maxCost(data.size())) {
      return Status::Corruption("property list expands to more than its " + std::to_string(data.size()) +
                                " bytes can hold");
    }
    counted->bytes = data.size();
  }
  if (counted->work > bounds.work) return TooMuchWork(counted->values);
  if (counted->bytes > (binary ? bounds.bytes / 8 : bounds.bytes)) {
    return Status::Corruption("property list holds more text and data than it may (" +
                              std::to_string(counted->bytes) + " bytes)");
  }
  return counted;
}

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

Result<PlistPtr> ToNode(const Value& value, int depth) {
  if (depth > PropertyList::kMaxDepth) return Status::InvalidArgument("value nests too deep");
  switch (value.type()) {
    case Value::Type::kNull:
      return Status::InvalidArgument("null has no property-list form");
    case Value::Type::kBool:
      return PlistPtr(plist_new_bool(*value.getBool() ? 1 : 0));
    case Value::Type::kInteger:
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*value.getInt())));
    case Value::Type::kDouble:
      return PlistPtr(plist_new_real(*value.getDouble()));
    case Value::Type::kString: {
      // A C string would silently cut the text at the first NUL.
      if (HasNul(*value.getString())) return Status::InvalidArgument("text with a NUL character");
      return PlistPtr(plist_new_string(value.getString()->c_str()));
    }
    case Value::Type::kBytes: {
      const Bytes& b = *value.getBytes();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case Value::Type::kDate: {
      double rel = value.getDate()->secondsSince1970 - kReferenceDateOffset;
      if (!std::isfinite(rel)) return Status::InvalidArgument("date is not finite");
      double whole = std::floor(rel);
      if (whole < std::numeric_limits<std::int32_t>::min() ||
          whole >= std::numeric_limits<std::int32_t>::max()) {
        return Status::InvalidArgument("date out of the property-list range");
      }
      auto sec = static_cast<std::int32_t>(whole);
      auto usec = static_cast<std::int32_t>(std::llround((rel - whole) * 1e6));
      if (usec >= 1000000) {
        ++sec;
        usec -= 1000000;
      }
      return PlistPtr(plist_new_date(sec, usec));
    }
    case Value::Type::kArray: {
      PlistPtr arr(plist_new_array());
      for (const auto& e : *value.getArray()) {
        auto child = ToNode(e, depth + 1);
        if (!child.ok()) return child.status();
        plist_array_append_item(arr.get(), child->release());
      }
      return arr;
    }
    case Value::Type::kDictionary: {
      PlistPtr dict(plist_new_dict());
      for (const auto& [k, e] : *value.getDictionary()) {
        if (HasNul(k)) return Status::InvalidArgument("key with a NUL character");
        auto child = ToNode(e, depth + 1);
        if (!child.ok()) return child.status();
        plist_dict_set_item(dict.get(), k.c_str(), child->release());
      }
      return dict;
    }
  }
  return Status::Internal("unknown value kind");
}

bool IsAnyList(const PropertyList::Bounds& bounds) {
  const PropertyList::Bounds& any = PropertyList::kAnyList;
  return bounds.depth == any.depth && bounds.work == any.work && bounds.bytes == any.bytes;
}

// The XML text the program writes of the value; with what a read of it
// would refuse past the bounds (Corruption) beside it.
struct Written {
  std::string text;
  Status counted;
};
Result<Written> WrittenWithin(const Value& value, const PropertyList::Bounds& bounds) {
  auto node = ToNode(value, 0);
  if (!node.ok()) return node.status();
  char* xml = nullptr;
  std::uint32_t len = 0;
  plist_to_xml(node->get(), &xml, &len);
  std::unique_ptr<char, CharDeleter> owned(xml);
  if (!xml) return Status::Internal("property-list writer failed");
  Written out{std::string(xml, len), Status::OK()};
  if (auto counted = CountList(out.text, bounds); !counted.ok()) out.counted = counted.status();
  return out;
}

}  // namespace

Result<Value> PropertyList::read(std::string_view data, const Bounds& bounds) {
  if (data.empty()) return Status::Corruption("empty property list");
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::Corruption("property list too large");
  }
  // XML forbids NUL characters, and the parser would keep them inside text
  // nodes whose readers then abort; refuse such text up front.
  if (!IsBinary(data) && data.find('\0') != std::string_view::npos) {
    return Status::Corruption("property list text contains a NUL character");
  }
  if (auto counted = CountList(data, bounds); !counted.ok()) return counted.status();
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  PlistPtr owned(root);
  if (!root) return Status::Corruption("not a property list");
  auto value = FromNode(root, 0);
  owned.reset();
  if (!value.ok() || IsAnyList(bounds)) return value;
  // A bounded list is one the program keeps and writes again: admitted only
  // if its own text of it fits the same bounds. That text may be far larger
  // than what was read: '<' and '>' held raw (in CDATA, or '>' anywhere)
  // come back as references, data as indented lines of base64.
  auto written = WrittenWithin(*value, bounds);
  if (!written.ok() || !written->counted.ok()) {
    return Status::Corruption("property list would not be written back within its bounds (" +
                              (written.ok() ? written->counted : written.status()).message() + ")");
  }
  return value;
}

Result<PropertyList::Count> PropertyList::countBinary(std::string_view data) {
  return BinaryWalk(data, kAnyList.depth).run();
}

Result<PropertyList::Count> PropertyList::countXml(std::string_view data) {
  return CountXmlText(data, kAnyList.depth, kAnyList.work);
}

Result<Value> PropertyList::read(const Bytes& data, const Bounds& bounds) {
  return read(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), bounds);
}

Result<std::string> PropertyList::writeXml(const Value& value, const Bounds& bounds) {
  auto written = WrittenWithin(value, bounds);
  if (!written.ok()) return written.status();
  // Nothing is written that would not be read back.
  if (!written->counted.ok()) {
    return Status::InvalidArgument("value is larger than it may be read back: " + written->counted.message());
  }
  return std::move(written->text);
}

Result<Value> PropertyList::readFile(const std::string& path, const Bounds& bounds) {
  auto bytes = StoredFile::contents(path);
  if (!bytes.ok()) return bytes.status();
  auto v = read(*bytes, bounds);
  if (!v.ok()) return Status::Corruption(path + ": " + v.status().message());
  return v;
}

Status PropertyList::writeFile(const std::string& path, const Value& value, unsigned mode, const Bounds& bounds) {
  auto xml = writeXml(value, bounds);
  if (!xml.ok()) return xml.status();
  return FileManager::defaultManager().writeAtomically(path, *xml, mode);
}

}  // namespace platform
