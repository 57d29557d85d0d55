// Untrusted bytes through the property-list and JSON readers. Nothing may
// crash; whatever reads must write again, and writing is stable. A binary
// list the check in front of the parser accepts must build no more than
// the check counted: no deeper, and costing no more.
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Value.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// What the parser built of a list, priced as the check prices it: a node
// each, plus the bytes of its text, data or key.
platform::PropertyList::BinaryCount Built(plist_t root) {
  platform::PropertyList::BinaryCount built;
  std::vector<std::pair<plist_t, int>> open{{root, 1}};
  while (!open.empty()) {
    auto [node, depth] = open.back();
    open.pop_back();
    built.depth = std::max(built.depth, depth);
    built.cost += platform::PropertyList::kNodeCost;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING: {
        std::uint64_t length = 0;
        plist_get_string_ptr(node, &length);
        built.cost += length;
        break;
      }
      case PLIST_DATA: {
        std::uint64_t length = 0;
        plist_get_data_ptr(node, &length);
        built.cost += length;
        break;
      }
      case PLIST_ARRAY: {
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
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
          char* key = nullptr;
          plist_t item = nullptr;
          plist_dict_next_item(node, it, &key, &item);
          if (key) {
            built.cost += platform::PropertyList::kNodeCost + std::string_view(key).size();
            std::free(key);
          }
          if (!item) break;
          open.emplace_back(item, depth + 1);
        }
        std::free(it);
        break;
      }
      default:
        break;
    }
  }
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (text.starts_with("bplist00")) {
    if (auto counted = platform::PropertyList::countBinary(text); counted.ok()) {
      plist_t root = nullptr;
      plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
      if (root) {
        const auto built = Built(root);
        plist_free(root);
        Check(built.depth <= counted->depth && built.cost <= counted->cost);
      }
    }
  }

  if (auto value = platform::PropertyList::read(text); value.ok()) {
    auto xml = platform::PropertyList::writeXml(*value);
    if (xml.ok()) {
      auto again = platform::PropertyList::read(*xml);
      Check(again.ok());
      auto xml2 = platform::PropertyList::writeXml(*again);
      Check(xml2.ok() && *xml2 == *xml);
    }
    (void)value->description();
  }

  if (auto value = platform::Value::parseJson(text); value.ok()) {
    if (auto json = value->toJsonString(); json.ok()) {
      auto again = platform::Value::parseJson(*json);
      Check(again.ok() && *again == *value);
    }
  }
  return 0;
}
