// Untrusted bytes through the property-list and JSON readers. Nothing may
// crash; whatever reads must write again, and writing is stable. A list the
// count in front of the parser admits must build no more than the count
// said, in either form: no deeper, no more values, no more work or bytes.
// The parser runs on a thread with a small stack, so one that went deeper
// than counted before it failed (and freed what it built) overflows it.
// A list read within a kept list's bounds is written within them again and
// reads back the same value; what is written within them is read within
// them.
#include <plist/plist.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Value.h"

namespace {

using platform::PropertyList;

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr PropertyList::Bounds kSmallKept{8, 512 * PropertyList::kValueWork, 16 << 10};

// Equal, a real that is no number equal to one that is none, and a date
// to one of the same second (the text form holds whole seconds).
bool SameValue(const platform::Value& a, const platform::Value& b) {
  if (a.type() != b.type()) return false;
  if (a.type() == platform::Value::Type::kDate) {
    return std::fabs(a.getDate()->secondsSince1970 - b.getDate()->secondsSince1970) < 1.0;
  }
  if (a.type() == platform::Value::Type::kDouble) {
    const double x = *a.getDouble(), y = *b.getDouble();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (const auto* list = a.getArray()) {
    const auto& other = *b.getArray();
    if (list->size() != other.size()) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!SameValue((*list)[i], other[i])) return false;
    }
    return true;
  }
  if (const auto* dict = a.getDictionary()) {
    const auto& other = *b.getDictionary();
    if (dict->size() != other.size()) return false;
    for (auto i = dict->begin(), j = other.begin(); i != dict->end(); ++i, ++j) {
      if (i->first != j->first || !SameValue(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

// What the parser built of a list, counted as the count in front of it
// counts: a value each (a dictionary's key too) at the level it lies, and
// the bytes of its text, data or key.
PropertyList::Count Built(plist_t root) {
  PropertyList::Count built;
  std::vector<std::pair<plist_t, int>> open{{root, 1}};
  auto add = [&](int depth, std::uint64_t bytes) {
    built.depth = std::max(built.depth, depth);
    built.values += 1;
    built.work += PropertyList::kValueWork + static_cast<std::uint64_t>(depth - 1);
    built.bytes += bytes;
  };
  while (!open.empty()) {
    auto [node, depth] = open.back();
    open.pop_back();
    switch (plist_get_node_type(node)) {
      case PLIST_STRING: {
        std::uint64_t length = 0;
        plist_get_string_ptr(node, &length);
        add(depth, length);
        break;
      }
      case PLIST_DATA: {
        std::uint64_t length = 0;
        plist_get_data_ptr(node, &length);
        add(depth, length);
        break;
      }
      case PLIST_ARRAY: {
        add(depth, 0);
        // By its iterator, as the reader walks it: an item by its index is
        // found from the front, and a long array walked so costs its square.
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (plist_t item = nullptr; it;) {
          plist_array_next_item(node, it, &item);
          if (!item) break;
          open.emplace_back(item, depth + 1);
        }
        std::free(it);
        break;
      }
      case PLIST_DICT: {
        add(depth, 0);
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
          char* key = nullptr;
          plist_t item = nullptr;
          plist_dict_next_item(node, it, &key, &item);
          if (key) {
            add(depth + 1, std::string_view(key).size());
            std::free(key);
          }
          if (!item) break;
          open.emplace_back(item, depth + 1);
        }
        std::free(it);
        break;
      }
      default:
        add(depth, 0);
        break;
    }
  }
  return built;
}

// The deepest list admitted (kMaxDepth + 2 levels of text) takes libplist
// some 35 KB of stack to parse and free; this is a few times that, and a
// few thousand levels overflow it.
constexpr std::size_t kParserStack = 128 * 1024;

struct Parse {
  std::string_view text;
  plist_t root = nullptr;
};

void* ParseOnThread(void* arg) {
  auto* parse = static_cast<Parse*>(arg);
  plist_from_memory(parse->text.data(), static_cast<std::uint32_t>(parse->text.size()), &parse->root);
  return nullptr;
}

plist_t ParseWithSmallStack(std::string_view text) {
  Parse parse{text};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kParserStack);
  pthread_t thread;
  Check(pthread_create(&thread, &attr, ParseOnThread, &parse) == 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return parse.root;
}

void FreeOnThread(plist_t root) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kParserStack);
  pthread_t thread;
  Check(pthread_create(
            &thread, &attr,
            [](void* node) -> void* {
              plist_free(static_cast<plist_t>(node));
              return nullptr;
            },
            root) == 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

bool Within(const PropertyList::Count& built, const PropertyList::Count& counted, bool binary) {
  return built.depth <= counted.depth && built.values <= counted.values && built.work <= counted.work &&
         (!binary || built.bytes <= counted.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool binary = text.starts_with("bplist00");

  auto counted = binary ? PropertyList::countBinary(text) : PropertyList::countXml(text);
  if (counted.ok() && !text.empty() && (binary || text.find('\0') == std::string_view::npos)) {
    if (plist_t root = ParseWithSmallStack(text)) {
      const PropertyList::Count built = Built(root);
      FreeOnThread(root);
      Check(Within(built, *counted, binary));
    }
  }

  if (auto value = PropertyList::read(text); value.ok()) {
    auto xml = PropertyList::writeXml(*value);
    if (xml.ok()) {
      auto again = PropertyList::read(*xml);
      Check(again.ok());
      auto xml2 = PropertyList::writeXml(*again);
      Check(xml2.ok() && *xml2 == *xml);
    }
    (void)value->description();
  }

  // A kept list: what reads within its bounds is written within them and
  // reads back as it was; nothing written within them fails to read. The
  // kept bound's text is past what an input here holds, so a bound of the
  // same kind but some inputs' size is held to it too, where what grows in
  // the writing (escapes, base64 lines) reaches it.
  for (const PropertyList::Bounds& bounds : {PropertyList::kKeptList, kSmallKept}) {
    if (auto kept = PropertyList::read(text, bounds); kept.ok()) {
      auto xml = PropertyList::writeXml(*kept, bounds);
      Check(xml.ok());
      auto again = PropertyList::read(*xml, bounds);
      Check(again.ok() && SameValue(*again, *kept));
      auto xml2 = PropertyList::writeXml(*again, bounds);
      Check(xml2.ok() && *xml2 == *xml);
    }
  }

  if (auto value = platform::Value::parseJson(text); value.ok()) {
    if (auto json = value->toJsonString(); json.ok()) {
      auto again = platform::Value::parseJson(*json);
      Check(again.ok() && *again == *value);
    }
  }
  return 0;
}
