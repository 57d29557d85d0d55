#include "Platform/Foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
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

// How deep the XML text's elements nest, counted no further than limit + 1:
// libplist recurses once per level while it parses and frees, so a deep
// text must be refused before it gets there. Comments, CDATA sections,
// declarations and quoted attribute values are skipped; a text cut short
// stops the count (the parser refuses it).
int XmlDepth(std::string_view text, int limit) {
  int depth = 0;
  std::size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    const std::size_t at = text.find(end, i);
    i = at == std::string_view::npos ? text.size() : at + end.size();
  };
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      skipPast(">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      // An opening tag; "<x/>" opens nothing.
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (quote) {
          if (text[j] == quote) quote = 0;
        } else if (text[j] == '"' || text[j] == '\'') {
          quote = text[j];
        } else if (text[j] == '>') {
          break;
        }
      }
      if (j >= text.size()) return depth;
      if (text[j - 1] != '/' && ++depth > limit) return depth;
      i = j + 1;
    }
  }
  return depth;
}

// What a binary property list's references expand to, found without
// recursion and walking each object once: how deep its containers nest
// (counted no further than maxDepth + 1) and what the parser's tree of it
// costs (counted no further than maxCost + 1). The parser copies a shared
// object once per reference, so a few hundred bytes of references to
// references can expand to millions of nodes; the cost is what decides.
// Malformed tables end the walk; the parser refuses them.
struct BinaryShape {
  int depth = 0;
  std::uint64_t cost = 0;
  bool nulInText = false;  // libplist asserts that none of its texts holds one
};

BinaryShape BinaryShapeOf(std::string_view data, int maxDepth, std::uint64_t maxCost) {
  if (data.size() < 8 + 32) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::uint8_t* trailer = bytes + data.size() - 32;
  auto readBig = [](const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
  };
  const std::size_t offsetSize = trailer[6], refSize = trailer[7];
  const std::uint64_t objects = readBig(trailer + 8, 8), top = readBig(trailer + 16, 8),
                      tableAt = readBig(trailer + 24, 8);
  const std::uint64_t end = data.size() - 32;
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || top >= objects ||
      tableAt > end || objects > (end - tableAt) / offsetSize) {
    return {};
  }
  const std::uint64_t tooCostly = maxCost + 1;
  auto add = [tooCostly](std::uint64_t a, std::uint64_t b) { return std::min(tooCostly, a + std::min(tooCostly, b)); };
  // An object's own cost (a node and the bytes it copies out: text, data)
  // and the references it holds, none for a malformed one.
  struct Object {
    std::uint64_t own = PropertyList::kNodeCost, first = 0, count = 0;
  };
  bool nulInText = false;
  auto object = [&](std::uint64_t index) {
    Object o;
    const std::uint64_t at = readBig(bytes + tableAt + index * offsetSize, offsetSize);
    if (at >= end) return o;
    const std::uint8_t marker = bytes[at];
    const std::uint8_t kind = marker >> 4;
    const bool container = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
    const bool text = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0x7;
    if (!container && !text) return o;
    std::uint64_t n = marker & 0xF, pos = at + 1;
    if (n == 0xF) {
      if (pos >= end || (bytes[pos] >> 4) != 0x1) return o;
      const std::size_t width = std::size_t{1} << (bytes[pos] & 0x3);
      if (pos + 1 + width > end) return o;
      n = readBig(bytes + pos + 1, width);
      pos += 1 + width;
    }
    if (n > end) return o;
    if (text) {
      // UTF-16 text becomes up to three bytes of UTF-8 per unit.
      o.own += kind == 0x6 ? 3 * n : n;
      if (kind == 0x5 && n <= end - pos) {
        nulInText = nulInText || std::memchr(bytes + pos, 0, static_cast<std::size_t>(n)) != nullptr;
      } else if (kind == 0x6 && n <= (end - pos) / 2) {
        for (std::uint64_t k = 0; k < n && !nulInText; ++k) nulInText = bytes[pos + 2 * k] == 0 && bytes[pos + 2 * k + 1] == 0;
      }
      return o;
    }
    const std::uint64_t refs = kind == 0xD ? n * 2 : n;  // a dictionary's keys, then its values
    if (refs > (end - pos) / refSize) return o;
    o.first = pos;
    o.count = refs;
    return o;
  };
  // Depth-first with an explicit stack; each object's height and cost are
  // kept, so a shared one is walked once. A reference back up the stack (a
  // cycle) is the parser's to refuse.
  std::vector<int> height(static_cast<std::size_t>(objects), -1);  // -1 unseen, -2 on the stack
  std::vector<std::uint64_t> cost(static_cast<std::size_t>(objects), 0);
  struct Frame {
    std::uint64_t index, first, count, next, cost;
    int best;
  };
  std::vector<Frame> stack;
  auto push = [&](std::uint64_t index) {
    const Object o = object(index);
    height[static_cast<std::size_t>(index)] = -2;
    stack.push_back(Frame{index, o.first, o.count, 0, o.own, 0});
  };
  push(top);
  while (!stack.empty()) {
    if (static_cast<int>(stack.size()) > maxDepth) return {maxDepth + 1, 0, nulInText};
    Frame& f = stack.back();
    if (f.next < f.count && f.cost < tooCostly) {
      const std::uint64_t child = readBig(bytes + f.first + f.next * refSize, refSize);
      ++f.next;
      if (child >= objects) continue;
      const int h = height[static_cast<std::size_t>(child)];
      if (h == -1) {
        push(child);
      } else if (h >= 0) {
        f.best = std::max(f.best, h);
        f.cost = add(f.cost, cost[static_cast<std::size_t>(child)]);
        if (static_cast<int>(stack.size()) + f.best > maxDepth) return {maxDepth + 1, 0, nulInText};
      }
      continue;
    }
    const int done = f.best + 1;
    const std::uint64_t doneCost = f.cost;
    height[static_cast<std::size_t>(f.index)] = done;
    cost[static_cast<std::size_t>(f.index)] = doneCost;
    stack.pop_back();
    if (doneCost >= tooCostly) return {done, tooCostly, nulInText};
    if (!stack.empty()) {
      stack.back().best = std::max(stack.back().best, done);
      stack.back().cost = add(stack.back().cost, doneCost);
    }
  }
  return {height[static_cast<std::size_t>(top)], cost[static_cast<std::size_t>(top)], nulInText};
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

}  // namespace

Result<Value> PropertyList::read(std::string_view data) {
  if (data.empty()) return Status::Corruption("empty property list");
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::Corruption("property list too large");
  }
  // XML forbids NUL characters, and the parser would keep them inside text
  // nodes whose readers then abort; refuse such text up front.
  const bool binary = data.size() >= 8 && data.substr(0, 8) == "bplist00";
  if (!binary && data.find('\0') != std::string_view::npos) {
    return Status::Corruption("property list text contains a NUL character");
  }
  // Values nest kMaxDepth + 1 levels at most; in the text, the plist element
  // around them adds one more. Text names each value it holds, so only the
  // binary form can cost more than its bytes.
  if (binary) {
    const BinaryShape shape = BinaryShapeOf(data, kMaxDepth + 1, maxCost(data.size()));
    if (shape.depth > kMaxDepth + 1) return Status::Corruption("property list nests too deep");
    if (shape.cost > maxCost(data.size())) {
      return Status::Corruption("property list expands to more than its " + std::to_string(data.size()) +
                                " bytes can hold");
    }
    if (shape.nulInText) return Status::Corruption("property list text contains a NUL character");
  } else if (XmlDepth(data, kMaxDepth + 2) > kMaxDepth + 2) {
    return Status::Corruption("property list nests too deep");
  }
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  PlistPtr owned(root);
  if (!root) return Status::Corruption("not a property list");
  return FromNode(root, 0);
}

Result<Value> PropertyList::read(const Bytes& data) {
  return read(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<std::string> PropertyList::writeXml(const Value& value) {
  auto node = ToNode(value, 0);
  if (!node.ok()) return node.status();
  char* xml = nullptr;
  std::uint32_t len = 0;
  plist_to_xml(node->get(), &xml, &len);
  std::unique_ptr<char, CharDeleter> owned(xml);
  if (!xml) return Status::Internal("property-list writer failed");
  return std::string(xml, len);
}

Result<Value> PropertyList::readFile(const std::string& path) {
  auto bytes = StoredFile::contents(path);
  if (!bytes.ok()) return bytes.status();
  auto v = read(*bytes);
  if (!v.ok()) return Status::Corruption(path + ": " + v.status().message());
  return v;
}

Status PropertyList::writeFile(const std::string& path, const Value& value, unsigned mode) {
  auto xml = writeXml(value);
  if (!xml.ok()) return xml.status();
  return FileManager::defaultManager().writeAtomically(path, *xml, mode);
}

}  // namespace platform
