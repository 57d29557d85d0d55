// An ordinary validation over a full purchase, as a measurement service
// sends it: four rules (a Unicode name, a SKU, a price label and a list of
// keywords ignoring case) over the items of a purchase at the engine's
// limits (200 items of 41 parameters), each rule counting the items it
// finds something in. Written the ways a server team writes it: each rule's
// block reading the items again, through a helper
// matches(v, p) { return v.search(p) !== -1 } or searching in place, or
// marking each item with the helper's answer, or the items read once. The
// engine, apm-interp and ICU itself must agree on it.
#pragma once

#include <nlohmann/json.hpp>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <string>
#include <vector>

namespace purchase_validation {

struct Rule {
  const char* field;    // of each item
  const char* pattern;  // the regular expression's text
  const char* output;   // the event parameter the count goes to
};

inline const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"item_name", R"(^[\p{Lu}\p{Lt}][\p{L}\p{M}\p{N} ,'-]*$)", "named_items"},
      {"item_id", R"((?i)^SKU-[0-9]{1,6}$)", "sku_items"},
      {"price_label", R"(^[0-9]{1,4},[0-9]{2} €)", "priced_items"},
      {"item_name", R"((?i)\b(?:zapato|bota|sandalia|piel|oferta|niño|straße)\b)", "keyword_items"},
  };
  return rules;
}

// The purchase's parameters: 200 items, each of the engine's 14 item
// parameters and 27 of its own, whose values the rules find or not.
inline nlohmann::json Parameters() {
  static const char* const kKinds[] = {"Zapato de piel",    "Bota de montaña",     "Sandalia de cuero", "Bolso de mano",
                                       "Cinturón trenzado", "zapatilla deportiva", "Mocasín clásico"};
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) {
    const std::string size = std::to_string(38 + i % 8);
    const std::string number = std::to_string(4000 + i);
    nlohmann::json item = {
        {"item_id", (i % 5 == 0 ? "REF-00" : "SKU-00") + number},
        {"item_name", std::string(kKinds[i % 7]) + " para hombre, número " + size + ", color marrón oscuro"},
        {"affiliation", "Tienda online de Madrid"},
        {"coupon", "VERANO2024"},
        {"discount", 2.5},
        {"index", i},
        {"item_brand", "Calzados Hermanos García"},
        {"item_category", "Calzado y complementos"},
        {"item_category2", "Zapatos de vestir para hombre"},
        {"item_list_id", "related_products_footwear"},
        {"item_list_name", "Productos relacionados: calzado"},
        {"item_variant", "marrón oscuro / talla " + size},
        {"price", 89.95 + i},
        {"quantity", 1 + i % 3},
        {"price_label", std::to_string(89 + i) + (i % 3 == 0 ? ".95 EUR" : ",95 € (IVA incluido)")},
    };
    for (int k = 0; k < 26; ++k) {
      const std::string two = (k < 10 ? "0" : "") + std::to_string(k);
      item["custom_dimension_" + two] = "valor de dimensión personalizada " + two;
    }
    items.push_back(std::move(item));
  }
  return {{"items", std::move(items)}, {"currency", "EUR"}, {"value", 4321.5}, {"transaction_id", "T-20240101-0001"}};
}

// How the program reaches the items and the patterns.
enum class Form {
  kHelper,    // each rule reads the items again and searches through matches(v, p)
  kInPlace,   // each rule reads the items again and searches in place
  kReadOnce,  // the items read once, searched in place
  kMarked,    // each rule reads the items again and marks each with matches(v, p), then counts the marks
};

// The program in the interpreter's JSON notation.
inline std::string Program(Form form) {
  using json = nlohmann::json;
  const json ev = {{"var", "ev"}};
  const json readItems = json::array({"2", ev, "getParamValue", json::array({"7", "items"})});
  json body = json::array({"51", "cb", json::array({"7", "ev"})});
  // Other events (the engine's own among them) are left alone.
  body.push_back(json::array({"22", json::array({"21", json::array({"2", ev, "getEventName", json::array({"7"})}), "purchase"}),
                              json::array({"46", json::array({"36", 0})})}));
  if (form == Form::kReadOnce) {
    body.push_back(json::array({"41", "items"}));
    body.push_back(json::array({"3", "items", readItems}));
  }
  for (const Rule& rule : Rules()) {
    const std::string n = std::string("n_") + rule.output;
    const json value = json::array({"16", {{"var", "item"}}, rule.field});
    const bool helper = form == Form::kHelper || form == Form::kMarked;
    const json found = helper ? json::array({"matches", value, rule.pattern})
                              : json::array({"21", json::array({"2", value, "search", json::array({"7", rule.pattern})}), -1});
    const json counted = json::array({"46", json::array({"3", n, json::array({"0", {{"var", n}}, 1})})});
    json perItem = json::array({"46", json::array({"22", found, counted})});
    if (form == Form::kMarked) {
      const std::string mark = std::string("found_") + rule.output;
      perItem = json::array({"46", json::array({"43", {{"var", "item"}}, mark, found}),
                             json::array({"22", json::array({"16", {{"var", "item"}}, mark}), counted})});
    }
    body.push_back(json::array({"41", n}));
    body.push_back(json::array({"3", n, 0}));
    body.push_back(json::array(
        {"64", "item", form == Form::kReadOnce ? json({{"var", "items"}}) : readItems, perItem}));
    body.push_back(json::array({"2", ev, "setParamValue", json::array({"7", rule.output, {{"var", n}}})}));
  }
  body.push_back(json::array({"36", 0}));
  json instructions = json::array();
  if (form == Form::kHelper || form == Form::kMarked) {
    instructions.push_back(json::array(
        {"50", "matches", json::array({"7", "v", "p"}),
         json::array({"36", json::array({"21", json::array({"2", {{"var", "v"}}, "search", json::array({"7", {{"var", "p"}}})}),
                                          -1})})}));
  }
  instructions.push_back(json::array({"41", "reg"}));
  instructions.push_back(json::array({"3", "reg", json::array({"require", "internal.registerCallback"})}));
  instructions.push_back(json::array({"reg", 0, body, json::array({"8", "type", "edit"})}));
  return json{{"instructions", instructions}}.dump();
}

// Each rule's count, by its output parameter, as ICU itself answers.
inline std::map<std::string, int64_t> IcuCounts() {
  std::map<std::string, int64_t> counts;
  const nlohmann::json items = Parameters()["items"];
  for (const Rule& rule : Rules()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rule.pattern), 0, status));
    int64_t n = 0;
    for (const nlohmann::json& item : items) {
      const icu::UnicodeString value = icu::UnicodeString::fromUTF8(item[rule.field].get<std::string>());
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(value, status));
      if (U_SUCCESS(status) && matcher->find()) ++n;
    }
    counts[rule.output] = U_SUCCESS(status) ? n : -1;
  }
  return counts;
}

}  // namespace purchase_validation
