/*
 * Turns caller parameters into the checked dictionary an event stores, and supplies the name
 * tables and error helpers that work needs. A sanitising pass first judges each entry, collecting
 * refused keys and altered values apart from the input, then merges them and trims custom
 * parameters to the limits read from APMEventHooks. A bad parameter does not stop the pass: where
 * it has an error code, that is noted in "_err", "_ev" and "_el" of the result unless an earlier
 * one is there. The items of an array go through the same pass, one by one.
 */
#include "Analytics/Engine/Events/APMEventUtilities.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventHooks.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/Runtime/CharacterSet.h"

namespace {

using NameSet = std::set<std::string, std::less<>>;

// Text is measured in code points, not bytes, and an array in items. Other values measure 0, so
// they cannot exceed a limit of zero or more.
int64_t LengthOf(const APMValue& value) {
  if (const std::string* text = value.stringPointer()) {
    return static_cast<int64_t>(platform::CharacterSet::codePointCount(*text));
  }
  if (const auto* array = value.arrayPointer()) return static_cast<int64_t>(array->size());
  return 0;
}

// None means the whole array is refused, with the reason in failureCode. A bad item merely drops
// out, so the array returned may be shorter than the input or empty.
std::optional<APMValue> SanitizeArray(const platform::Value::Array& array, const std::string& paramName,
                                      const std::optional<std::string>& eventName, APMEvent::Parameters& replacements,
                                      bool nested, bool isPublic, int64_t* failureCode) {
  // Read in place: the items are copied once, each into its own parameters.
  size_t count = array.size();
  if (!APMDataTypeValidator::isValidArrayParamForEvent(eventName.value_or(""), paramName,
                                                       static_cast<int64_t>(count), nested, failureCode)) {
    // Too many items (more than 200): the first 200 are kept.
    if (*failureCode != 12) return std::nullopt;
    // The failure code stays 12 although the array is kept, so the caller still reports the cut
    // through APMRecordArrayParamError, as error 17.
    count = 200;
  }
  platform::Value::Array sanitized;
  for (size_t index = 0; index < count; ++index) {
    int64_t itemCode = 0;
    if (!APMDataTypeValidator::isValidArrayParamItem(array[index], &itemCode)) {
      // The index is the position in the input, before refused items drop out: a bad third item of
      // "items" is reported as "items[2]". The error goes to the outer parameters, while errors
      // found inside an item stay in that item.
      APMSetErrorParametersIfAbsent(replacements, 4, paramName + "[" + std::to_string(index) + "]", 40, std::nullopt);
      continue;
    }
    // Both maps keep their keys in one order: each key goes at the end.
    APMParameterObjects item;
    // The dereference relies on the item check above having let through dictionaries and nothing
    // else.
    for (const auto& [key, value] : *array[index].getDictionary()) item.emplace_hint(item.end(), key, value);
    auto result = APMSanitizeEventParameters(std::move(item), eventName, isPublic, true);
    // None comes back just for an empty dictionary, which drops out without an error. An item
    // whose keys were all refused stays in the array, holding at most its error parameters.
    if (!result) continue;
    // The item's own checked copy: its keys and values move.
    platform::Value::Dictionary plain;
    while (!result->empty()) {
      // A key is const while it sits in the map; extracting its node is what lets the key be moved
      // as well as the value.
      auto node = result->extract(result->begin());
      plain.emplace_hint(plain.end(), std::move(node.key()), std::move(node.mapped()).plainValue());
    }
    sanitized.push_back(platform::Value(std::move(plain)));
  }
  return APMValue(std::move(sanitized));
}

}  // namespace

const APMNameTable& APMPublicToInternalEventNames() {
  static const auto* table = new APMNameTable{
      {"adunit_exposure", "_xu"}, {"ad_activeview", "_aa"}, {"ad_click", "_ac"}, {"ad_exposure", "_xa"},
      {"ad_impression", "_ai"}, {"ad_query", "_aq"}, {"ad_reward", "_ar"}, {"app_clear_data", "_cd"},
      {"app_exception", "_ae"}, {"app_remove", "_ui"}, {"app_store_refund", "_asr"},
      {"app_store_subscription_cancel", "_asse"}, {"app_store_subscription_convert", "_assc"},
      {"app_store_subscription_renew", "_assr"}, {"app_update", "_au"}, {"app_upgrade", "_ug"},
      {"error", "_err"}, {"quorvane_campaign", "_cmp"}, {"first_open", "_f"}, {"first_visit", "_v"},
      {"tq_campaign", "_cmp"}, {"tq_extra_parameter", "_ep"}, {"in_app_purchase", "_iap"},
      {"notification_dismiss", "_nd"}, {"notification_foreground", "_nf"}, {"notification_open", "_no"},
      {"notification_receive", "_nr"}, {"os_update", "_ou"}, {"screen_view", "_vs"}, {"session_start", "_s"},
      {"session_start_with_rollout", "_ssr"}, {"user_engagement", "_e"},
  };
  return *table;
}

const APMNameTable& APMInternalToPublicEventNames() {
  static const auto* table = [] {
    auto* inverse = new APMNameTable;
    // "_cmp" maps back to its "tq_" spelling, the one the public interface documents.
    for (const auto& [publicName, internalName] : APMPublicToInternalEventNames()) {
      // Two public spellings of one internal name would overwrite each other in the inverse, so a
      // further alias in the table above needs a choice like this one.
      if (internalName == "_cmp" && publicName != "tq_campaign") continue;
      (*inverse)[internalName] = publicName;
    }
    return inverse;
  }();
  return *table;
}

const APMNameTable& APMAllowedPublicEventNames() {
  static const auto* table = new APMNameTable{{"ad_impression", "_ai"}};
  return *table;
}

const std::map<int64_t, std::string>& APMErrorCodeNames() {
  // Codes 24 to 27 have no entry, so a lookup must allow for a missing code.
  static const auto* table = new std::map<int64_t, std::string>{
      {0, "NoError"}, {1, "InvalidKVLAppID"}, {2, "InvalidEventName"}, {3, "InvalidParameterName"},
      {4, "InvalidParameterValue"}, {5, "ParameterLimitReached"}, {6, "InvalidUserPropertyName"},
      {7, "UserPropertyValueTooLong"}, {8, "EventLimitReached"}, {9, "UserPropertyLimitReached"},
      {10, "ConversionEventLimitReached"}, {11, "EventIsBlocked"}, {12, "UserPropertyIsBlocked"},
      {13, "EventNameIsReserved"}, {14, "ParameterNameIsReserved"}, {15, "UserPropertyNameIsReserved"},
      {16, "PublicEventLimitReached"}, {17, "TooManyExtraParamEvents"}, {18, "ValueIsNotNumeric"},
      {19, "CurrencyCodeIsMissingOrInvalid"}, {20, "InvalidArrayParamName"}, {21, "InvalidArrayParamEventName"},
      {22, "InvalidArrayParamNesting"}, {23, "CustomParamsInArrayElement"},
      {28, "ItemScopedCustomParameterLimitReached"},
  };
  return *table;
}

void APMLogErrorEvent(int64_t code) {
  if (code == 0) return;
  APMEventHooks::logInternalEvent("auto", "_err", {{"_err", APMValue(code)}});
}

void APMLogErrorEventWithNameAndValue(int64_t code, std::string_view name, int64_t maxLength,
                                      const std::optional<APMValue>& value) {
  // Code 0 means no error, so a caller can pass on a code without testing it first.
  if (code == 0) return;
  APMEvent::Parameters parameters{{"_err", APMValue(code)}};
  std::optional<APMValue> passed;
  // The value serves just to give its length as "_el"; its text is not put in the report. With
  // code 3, a maxLength of 40 and a value of 30 characters there is no "_el"; with code 4 the same
  // value gives "_el" 30.
  if (value && (LengthOf(*value) > maxLength || code == 7 || code == 4)) passed = value;
  APMSetErrorNameAndValue(parameters, name, maxLength, passed);
  APMEventHooks::logInternalEvent("auto", "_err", parameters);
}

// The dots come on top of maxLength, so a cut name has maxLength + 3 characters: 300 characters
// cut at 256 give 259. The "_ev" handling in the sanitiser depends on that figure. A negative
// maxLength counts as 0.
std::string APMTrimmedName(std::string_view name, int64_t maxLength) {
  if (maxLength < 0) maxLength = 0;
  if (static_cast<int64_t>(platform::CharacterSet::codePointCount(name)) <= maxLength) return std::string(name);
  return platform::CharacterSet::prefix(name, static_cast<size_t>(maxLength)) + "...";
}

void APMSetErrorNameAndValue(APMEvent::Parameters& parameters, std::string_view name, int64_t maxLength,
                             const std::optional<APMValue>& value) {
  // "_ev" and "_el" describe one error together, so if either is there neither is written;
  // otherwise the name of one error could stand beside the length of another.
  if (parameters.count("_ev") != 0 || parameters.count("_el") != 0) return;
  // The name is often the one refused for not being UTF-8: "_ev" names it as
  // the log lines do, so that the report itself converts and arrives. Only
  // its head is read: a character is at most four bytes of it, so a name
  // longer than that of maxLength + 1 characters is cut within it (a
  // program may hand over a name of megabytes).
  const size_t head = 4 * (static_cast<size_t>(std::max<int64_t>(maxLength, 0)) + 1);
  // With maxLength 40 the head is 4 * 41 = 164 bytes. In valid text that holds more than 40 whole
  // characters even if the last one is split, so the split character falls outside the 40 that are
  // kept.
  parameters.insert_or_assign(
      "_ev", APMValue(name.size() <= head ? APMTrimmedName(platform::Utf8::sanitize(name), maxLength)
                                          : platform::CharacterSet::prefix(platform::Utf8::sanitize(name.substr(0, head)),
                                                                           static_cast<size_t>(maxLength)) +
                                                "..."));
  if (value) parameters.insert_or_assign("_el", APMValue(LengthOf(*value)));
}

void APMSetErrorCodeIfAbsent(APMEvent::Parameters& parameters, int64_t code) {
  if (parameters.count("_err") == 0) parameters.insert_or_assign("_err", APMValue(code));
}

void APMSetErrorParametersIfAbsent(APMEvent::Parameters& parameters, int64_t code, std::string_view name,
                                   int64_t maxLength, const std::optional<APMValue>& value) {
  // Any one of the three blocks the write, so the first error keeps its own code, name and length.
  if (parameters.count("_ev") != 0 || parameters.count("_el") != 0 || parameters.count("_err") != 0) return;
  parameters.insert_or_assign("_err", APMValue(code));
  APMSetErrorNameAndValue(parameters, name, maxLength, value);
}

void APMRecordArrayParamError(APMEvent::Parameters& parameters, int64_t failureCode, std::string_view paramName,
                              std::string_view eventName) {
  int64_t code = 0;
  std::string_view name;
  // Translates the array validator's codes into error event codes. Code 10 is reported under the
  // event's name and the others under the parameter's: 13 for "items" writes "_err" 22 and "_ev"
  // "items". Any other code writes nothing.
  switch (failureCode) {
    case 10: code = 21; name = eventName; break;
    case 11: code = 20; name = paramName; break;
    case 12: code = 17; name = paramName; break;
    case 13: code = 22; name = paramName; break;
    default: return;
  }
  APMSetErrorParametersIfAbsent(parameters, code, name, 40, std::nullopt);
}

int64_t APMRefusedPublicEventNameCode(std::string_view name) {
  int64_t failureCode = 0;
  if (APMDataTypeValidator::isValidPublicEventName(name, &failureCode)) return 0;
  // Failure 4 becomes 13, the reserved name error; whatever else made the validator refuse the
  // name becomes 2.
  return failureCode == 4 ? 13 : 2;
}

bool APMIsPublicName(std::string_view name) {
  if (name.empty()) {
    Monitor().logWithLevel(2, 18003, "Cannot check the name. Name is empty");
    return false;
  }
  return name[0] != '_';
}

bool APMIsErrorEvent(const APMEvent& event) {
  if (event.name().empty()) {
    Monitor().logWithLevel(2, 18004, "Cannot check the event name. Name is empty");
    return false;
  }
  return event.name() == "_err";
}

bool APMIsNotErrorEventName(std::string_view name) { return name != "_err"; }

// Not the opposite of APMIsPublicName: "ad_click" is in the table and so counts as internal here,
// yet it has no leading underscore and is a public name there.
bool APMIsInternalEventName(std::string_view name) {
  return APMPublicToInternalEventNames().count(name) != 0 || (!name.empty() && name[0] == '_');
}

int64_t APMEventParameterValueMaxLength(std::string_view eventName) {
  // The public spelling of an internal event gets the longer limit too: "ad_click" and "_ac" both
  // allow 256.
  return APMIsInternalEventName(eventName) ? 256 : 100;
}

bool APMIsSubscriptionEvent(const APMEvent& event) {
  if (event.name() == "_assc" || event.name() == "_assr") return true;
  if (event.name() != "_iap") return false;
  const APMValue* subscription = event.parameter("subscription");
  // The flag must be the integer 1; the text "1" does not make "_iap" a subscription.
  return subscription != nullptr && subscription->isInt64() && subscription->int64Value() == 1;
}

bool APMIsEcommerceEvent(std::string_view name) {
  static const auto* names = new NameSet{
      "add_payment_info", "add_shipping_info", "add_to_cart", "add_to_wishlist", "begin_checkout",
      "purchase", "refund", "remove_from_cart", "select_item", "select_promotion", "view_cart", "view_item",
      "view_item_list", "view_promotion", "ecommerce_purchase", "checkout_progress", "purchase_refund",
      "select_content", "set_checkout_option", "view_search_results"};
  return names->count(name) != 0;
}

// A name in this set is passed over when an item is trimmed to its custom parameter limit, so
// adding one here protects it from removal.
bool APMIsItemParameterName(std::string_view name) {
  static const auto* names = new NameSet{
      "affiliation", "coupon", "creative_name", "creative_slot", "currency", "discount", "index", "item_id",
      "item_brand", "item_category", "item_category2", "item_category3", "item_category4", "item_category5",
      "item_list_name", "item_list_id", "item_name", "item_variant", "location_id", "payment_type", "price",
      "promotion_id", "promotion_name", "quantity", "shipping", "shipping_tier", "tax", "transaction_id", "value",
      "checkout_step", "checkout_option", "item_list", "item_location_id"};
  return names->count(name) != 0;
}

bool APMIsPurchaseEvent(std::string_view name) {
  static const auto* names = new NameSet{"ecommerce_purchase", "_f", "_iap", "purchase", "refund"};
  return names->count(name) != 0;
}

// Removes custom parameters from the end of the key order until the limit is met, so the same
// input loses the same keys each time. With a limit of 2, custom keys "a", "b", "c" and "d" lose
// "d" and then "c".
void APMTrimCustomParameters(APMEvent::Parameters& parameters, int limit, bool itemScope) {
  int count = APMCountCustomParameters(parameters, itemScope);
  if (count <= limit) return;
  std::vector<std::string> keys;
  // The keys are copied so that erasing an entry leaves both this list and the reference given to
  // erase intact.
  for (const auto& entry : parameters) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  for (auto it = keys.rbegin(); it != keys.rend() && count > limit; ++it) {
    const std::string& key = *it;
    // Skipped keys do not lower the count, so these skips have to agree with what
    // APMCountCustomParameters counts, or the wrong number of entries is removed.
    if (key.empty() || key[0] == '_') continue;
    if (itemScope && APMIsItemParameterName(key)) continue;
    parameters.erase(key);
    --count;
  }
}

void APMTrimDefaultEventParameters(APMEvent::Parameters& parameters, int limit) {
  APMTrimCustomParameters(parameters, limit, false);
}

namespace {

// Objects: APMParameterObjects, const (values copied into the result) or not
// (values moved).
template <class Objects>
std::optional<APMEvent::Parameters> SanitizeEventParameters(Objects& parameters,
                                                            const std::optional<std::string>& eventName,
                                                            bool isPublic, bool isItem) {
  // None is returned for empty input alone. If there were parameters but all were refused, the
  // caller gets a dictionary, possibly an empty one.
  if (parameters.empty()) return std::nullopt;
  const bool isInternalEvent = eventName && APMIsInternalEventName(*eventName);
  NameSet removed;
  APMEvent::Parameters replacements;
  for (const auto& [key, object] : parameters) {
    int64_t nameCode = 0;
    // A public name has to pass both checks. The second runs only if the first passes, so nameCode
    // tells of the check that refused the key.
    bool nameValid = isPublic ? (APMDataTypeValidator::isValidPublicEventParameterName(key, &nameCode) &&
                                 APMDataTypeValidator::isValidInternalEventParameterName(key, &nameCode))
                              : APMDataTypeValidator::isValidInternalEventParameterName(key, &nameCode);
    if (!nameValid) {
      removed.insert(key);
      if (nameCode != 0 && replacements.count("_err") == 0) {
        std::optional<APMValue> tooLong;
        // A key of more than 40 characters also gets its full length as "_el": one of 50 gives
        // "_ev" with 40 characters and dots, and "_el" 50. A shorter refused key gets "_ev" alone.
        if (platform::CharacterSet::codePointCountUpTo(key, 41) >= 41) tooLong = APMValue(key);
        APMSetErrorParametersIfAbsent(replacements, nameCode == 4 ? 14 : 3, key, 40, tooLong);
      }
      continue;
    }
    // A typed value is only looked at here; a plain one is converted.
    const APMValue* value = std::get_if<APMValue>(&object);
    // Declared outside the branch because value may point into it until the end of the iteration.
    std::optional<APMValue> converted;
    if (value == nullptr) {
      converted = APMValue::valueFromObject(object, true);
      if (!converted) {
        // A value of an unsupported type is dropped with a log line alone; no error parameter is
        // set for it.
        removed.insert(key);
        const auto& plain = std::get<platform::Value>(object);
        Monitor().logWithLevel(3, 18015, "Event parameter value must be of type NSString, NSNumber or NSArray. Type",
                               APMLogContext::className(platform::Value::typeName(plain.type())));
        continue;
      }
      value = &*converted;
    }
    bool inputIsTyped = std::holds_alternative<APMValue>(object);
    int64_t failure = 0;
    bool keep = true;
    bool replaced = false;
    if (isPublic && !APMDataTypeValidator::isValidPublicEventParameterValue(value, &failure)) keep = false;
    // Values with no length check below (another origin's event that is
    // neither public nor internal, "_ev") must still be text: one that is not
    // UTF-8 would make the stored event fail to convert at bundling.
    if (keep && !isPublic && (key == "_ev" || !isInternalEvent) &&
        !APMDataTypeValidator::isValidValue(value, 0, std::numeric_limits<int64_t>::max(),
                                            APMDataTypeValidator::kEventParameterValue, &failure)) {
      keep = false;
    }
    if (key == "_ev") {
      const std::string* text = value->stringPointer();
      if (keep && text != nullptr) {
        int64_t length = static_cast<int64_t>(platform::CharacterSet::codePointCount(*text));
        // 259 is 256 characters plus the three dots, the mark of a text cut in an earlier pass. A
        // text of 300 becomes 259 with "_el" 300; when the event is copied and sanitised again it
        // is left alone, where a second cut would change "_el" to 259.
        bool alreadyCut = length == 259 && text->size() >= 3 && text->compare(text->size() - 3, 3, "...") == 0;
        if (length > 256 && !alreadyCut && replacements.count("_ev") == 0 && replacements.count("_el") == 0) {
          // An overlong "_ev" is shortened and kept, whereas other overlong text is refused. Once
          // "_ev" is in the replacements, problems found in later keys no longer record their
          // details.
          replacements.insert_or_assign("_ev", APMValue(APMTrimmedName(*text, 256)));
          replacements.insert_or_assign("_el", APMValue(length));
          replaced = true;
        }
      }
    } else if (keep && isInternalEvent &&
               !APMDataTypeValidator::isValidInternalEventParameterValue(value, &failure)) {
      keep = false;
    }
    int64_t arrayCode = 0;
    // A caller's typed array is checked item by item as a plain one is.
    if (keep && value->isArray()) {
      // isItem is passed as the nested flag, so an array found inside an array's item is judged as
      // a nested one.
      auto sanitized = SanitizeArray(*value->arrayPointer(), key, eventName, replacements, isItem, isPublic, &arrayCode);
      if (!sanitized) {
        keep = false;
      } else {
        replacements.insert_or_assign(key, std::move(*sanitized));
        replaced = true;
      }
    }
    if (!keep) removed.insert(key);
    // Failure 2 is reported as error 4 under the parameter's name, with "_el" added for text: a
    // 300-character text refused this way under "title" gives "_ev" "title" and "_el" 300.
    if (failure == 2 && replacements.count("_err") == 0) {
      APMSetErrorParametersIfAbsent(replacements, 4, key, 40,
                                    value->isString() ? std::optional<APMValue>(*value) : std::nullopt);
    }
    // Runs after the items were checked, so an item's error wins: an array of 250 with a bad third
    // item reports error 4 for that item and not 17 for the size.
    if (value->isArray() && arrayCode != 0) APMRecordArrayParamError(replacements, arrayCode, key, eventName.value_or(""));
    // The converted copy is not read again.
    if (keep && !inputIsTyped && !replaced) replacements.insert_or_assign(key, std::move(*converted));
  }

  APMEvent::Parameters result;
  // With every key refused, the replacements hold nothing but error entries, so there is nothing
  // to merge or trim.
  if (removed.size() == parameters.size()) {
    return replacements;
  }
  for (auto& [key, object] : parameters) {
    if (removed.count(key) != 0) continue;
    // Only typed values are taken from the input here. Plain ones that passed were put in the
    // replacements in converted form and join the result below.
    if (auto* typed = std::get_if<APMValue>(&object)) {
      if constexpr (std::is_const_v<Objects>) {
        result.insert_or_assign(key, *typed);
      } else {
        result.insert_or_assign(key, std::move(*typed));
      }
    }
  }
  // The replacements are not read again: each entry moves over whole (a
  // sanitized items array is not copied), taking the place of a kept one.
  while (!replacements.empty()) {
    // If the key is already in the result, insert hands the node back in entry and its value
    // overwrites the old one. This is how a sanitised array replaces the typed array kept above,
    // and how a new "_err" replaces one the caller passed.
    auto [position, inserted, entry] = result.insert(replacements.extract(replacements.begin()));
    if (!inserted) position->second = std::move(entry.mapped());
  }

  const APMEventHooks::ParameterLimits limits = APMEventHooks::parameterLimits();
  if (isItem) {
    // Switching custom item parameters off acts as a limit of 0: all of them go and the code is
    // 23. Under the default limit of 27, an item with 30 loses the last three in key order and
    // gets 28.
    int limit = limits.itemScopedCustomParameterEnabled ? limits.maxItemScopedCustomParameters : 0;
    if (APMCountCustomParameters(result, true) > limit) {
      APMTrimCustomParameters(result, limit, true);
      if (result.count("_err") == 0) result.insert_or_assign("_err", APMValue(int64_t{limit != 0 ? 28 : 23}));
      Monitor().logWithLevel(0, 18016, "Item cannot contain custom parameters");
    }
  } else {
    // isPublic is not asked, so the limit holds for non-public events too. With the default of 25,
    // an event with 28 custom parameters loses the last three in key order and gets "_err" 5,
    // unless it already has an error.
    int limit = limits.maxPublicEventParams;
    if (APMCountCustomParameters(result, false) > limit) {
      APMTrimCustomParameters(result, limit, false);
      if (result.count("_err") == 0) result.insert_or_assign("_err", APMValue(int64_t{5}));
      Monitor().logWithLevel(1, 18017, "Event cannot contain more than " + std::to_string(limit) + " parameters");
    }
  }
  return result;
}

}  // namespace

std::optional<APMEvent::Parameters> APMSanitizeEventParameters(const APMParameterObjects& parameters,
                                                               const std::optional<std::string>& eventName,
                                                               bool isPublic, bool isItem) {
  return SanitizeEventParameters(parameters, eventName, isPublic, isItem);
}

std::optional<APMEvent::Parameters> APMSanitizeEventParameters(APMParameterObjects&& parameters,
                                                               const std::optional<std::string>& eventName,
                                                               bool isPublic, bool isItem) {
  // A named rvalue reference is an lvalue, so Objects becomes the non-const map and typed values
  // are moved out; the overload above gives a const map and copies them.
  return SanitizeEventParameters(parameters, eventName, isPublic, isItem);
}

namespace {

// Whether sanitising typed parameters of an internal read would keep each
// one as it is; decided without a log line, so that a "no" can go through
// the full path, which logs what it finds.
bool KeepsEveryTypedParameter(const APMEvent::Parameters& parameters, const std::optional<std::string>& eventName) {
  // A "no" here costs just the slower path, but a "yes" skips it, so a check added to the
  // sanitiser for non-public events needs its counterpart here.
  const bool isInternalEvent = eventName && APMIsInternalEventName(*eventName);
  for (const auto& [key, value] : parameters) {
    if (!APMDataTypeValidator::isPlainInternalName(key, 40)) return false;
    // Arrays are checked item by item on the full path.
    if (value.isArray()) return false;
    const std::string* text = value.stringPointer();
    if (text == nullptr) continue;
    if (!platform::Utf8::isValid(*text)) return false;
    // A text already cut to 259 characters also answers "no"; the full path then recognises the
    // cut and keeps it.
    if ((key == "_ev" || isInternalEvent) && platform::CharacterSet::codePointCount(*text) > 256) return false;
  }
  return true;
}

}  // namespace

std::optional<APMEvent::Parameters> APMSanitizeTypedEventParameters(APMEvent::Parameters&& parameters,
                                                                    const std::optional<std::string>& eventName,
                                                                    bool isPublic, bool isItem) {
  if (parameters.empty()) return std::nullopt;
  if (!isPublic && !isItem && KeepsEveryTypedParameter(parameters, eventName) &&
      APMCountCustomParameters(parameters, false) <= APMEventHooks::parameterLimits().maxPublicEventParams) {
    return std::move(parameters);
  }
  APMParameterObjects objects;
  // Leaves the caller's map with moved-from values, so it must not be read afterwards.
  for (auto& [key, value] : parameters) objects.emplace(key, std::move(value));
  return SanitizeEventParameters(objects, eventName, isPublic, isItem);
}

std::optional<APMEvent::Parameters> APMSanitizeParameters(const APMParameterObjects& parameters, bool isPublic) {
  // Without an event name the parameters do not count as those of an internal event, so the
  // internal value check is skipped, and arrays are judged against an empty event name.
  return APMSanitizeEventParameters(parameters, std::nullopt, isPublic, false);
}

bool APMValidateValueAndCurrency(APMEvent::Parameters& parameters) {
  auto value = parameters.find("value");
  // Without a value there is nothing to price, so a missing or odd currency passes unseen.
  if (value == parameters.end()) return true;
  int64_t code = 0;
  if (!APMDataTypeValidator::isValidNumericValue(&value->second, &code)) {
    parameters.erase(value);
    APMSetErrorParametersIfAbsent(parameters, 18, "value", 256, std::nullopt);
    return false;
  }
  auto currency = parameters.find("currency");
  // A missing currency is handed to the validator as null, so absent and malformed codes share one
  // path.
  const APMValue* currencyValue = currency == parameters.end() ? nullptr : &currency->second;
  if (!APMDataTypeValidator::isValidCurrencyCode(currencyValue, &code)) {
    Monitor().logWithLevel(3, 18014,
                           "Value parameter discarded. You must also supply a 3-letter ISO_4217 currency code in the "
                           "currency parameter.");
    // The amount is removed although the currency is at fault, and the currency stays. The error
    // names "currency" with code 19, whereas a value that is not numeric gives 18 under "value".
    parameters.erase("value");
    APMSetErrorParametersIfAbsent(parameters, 19, "currency", 256, std::nullopt);
    return false;
  }
  return true;
}

int64_t APMTotalArrayItemCount(const APMEvent& event) {
  int64_t total = 0;
  for (const auto& [key, value] : event.parameters()) {
    // Adds up the top-level arrays alone: arrays of 3 and 2 items give 5, and an array inside an
    // item is not counted.
    if (const auto* array = value.arrayPointer()) total += static_cast<int64_t>(array->size());
  }
  return total;
}

bool APMHasScreenParameters(const APMEvent::Parameters& parameters) {
  return parameters.count("_si") != 0 || parameters.count("_sc") != 0 || parameters.count("_sn") != 0;
}

APMEvent::Parameters APMScreenParameters(const APMEvent::Parameters& parameters) {
  APMEvent::Parameters out;
  for (const char* key : {"_sn", "_sc", "_si"}) {
    auto it = parameters.find(key);
    // Absent keys are left out, so the result may hold fewer than three entries or none.
    if (it != parameters.end()) out.insert_or_assign(key, it->second);
  }
  return out;
}

bool APMExcludeFileFromBackup(const std::string& path, APMError* error) {
  platform::Status status = platform::FileManager::defaultManager().setExcludedFromBackup(path, true);
  if (!status.ok()) {
    // Written on failure alone, so after success the caller's error object still holds whatever it
    // held before. A caller that needs no details may pass null.
    if (error != nullptr) *error = APMError("platform.FileManager", static_cast<int64_t>(status.code()), status.message());
    return false;
  }
  return true;
}
