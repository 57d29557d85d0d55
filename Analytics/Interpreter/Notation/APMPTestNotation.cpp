/*
 * Reads the JSON notation into entities, programs and events, and writes platform objects and
 * events back as JSON. The text entry points parse the JSON and pass it to their counterparts for
 * parsed values; statements then go through one recursive parser that carries its depth along. The
 * place that finds a problem words the message, and false travels up unchanged. Output may be
 * partly filled after a failure. Conversion between JSON and platform objects has no failure
 * result.
 */
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"

#include <cmath>
#include <limits>

#include "Platform/Foundation/JsonText.h"

namespace {

// Deepest level accepted, the outermost entity being level 0. Raw entities need 3 * 512 = 1536
// levels of JSON for this, so the limit of 4 * 512 = 2048 below leaves room for the program around
// them.
constexpr int kMaxNesting = 512;
// A raw entity ({"entity": {"args": [...]}}) takes three levels of JSON per
// level of nesting; the program around it a few more.
constexpr int kMaxProgramJsonDepth = 4 * kMaxNesting;

// Declared ahead because parseRaw and parse call each other.
bool parse(const nlohmann::json& j, APMPEntity* out, std::string* error, int depth);

// JSON has no literal for the non-finite values, so three exact strings stand for them. Any other
// string, "1" included, is refused, and `out` is then left as it was.
bool numberFrom(const nlohmann::json& j, double* out) {
  if (j.is_number()) {
    *out = j.get<double>();
    return true;
  }
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (s == "NaN") *out = std::numeric_limits<double>::quiet_NaN();
    else if (s == "Infinity") *out = std::numeric_limits<double>::infinity();
    else if (s == "-Infinity") *out = -std::numeric_limits<double>::infinity();
    else return false;
    return true;
  }
  return false;
}

// Returns false in every case, so that callers can report and leave in one statement. `error` may
// be null.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Sets only the fields that are present, so the caller must pass a fresh entity. Each key is
// tested with contains() first, because operator[] on a const JSON object requires the key to
// exist. Keys not listed here are ignored.
bool parseRaw(const nlohmann::json& j, APMPEntity* out, std::string* error, int depth) {
  if (!j.is_object()) return fail(error, "\"entity\" must be an object");
  if (j.contains("type")) {
    // Holds for signed and unsigned integers but not for 3.0, which is a floating-point number in
    // JSON.
    if (!j["type"].is_number_integer()) return fail(error, "entity type must be an integer");
    out->type = j["type"].get<int>();
  }
  if (j.contains("name")) {
    if (!j["name"].is_string()) return fail(error, "entity name must be a string");
    out->functionName = j["name"].get<std::string>();
  }
  if (j.contains("string")) {
    if (!j["string"].is_string()) return fail(error, "entity string must be a string");
    out->stringValue = j["string"].get<std::string>();
  }
  if (j.contains("bool")) {
    if (!j["bool"].is_boolean()) return fail(error, "entity bool must be a boolean");
    out->booleanValue = j["bool"].get<bool>();
  }
  if (j.contains("number")) {
    double d;
    if (!numberFrom(j["number"], &d)) return fail(error, "entity number must be a number");
    out->numberValue = d;
  }
  if (j.contains("args")) {
    if (!j["args"].is_array()) return fail(error, "entity args must be an array");
    for (const auto& a : j["args"]) {
      APMPEntity e;
      // Arguments are one level deeper, which makes parse's depth check cover raw entities as
      // well.
      if (!parse(a, &e, error, depth + 1)) return false;
      out->arguments.push_back(std::move(e));
    }
  }
  return true;
}

// Literals are tried first, then statements, then the object forms. The depth check stands before
// everything else so that recursion ends even when each level is otherwise valid.
bool parse(const nlohmann::json& j, APMPEntity* out, std::string* error, int depth) {
  if (depth > kMaxNesting) return fail(error, "program nested too deeply");
  if (j.is_string()) {
    *out = APMPEntity::string(j.get<std::string>());
    return true;
  }
  if (j.is_boolean()) {
    *out = APMPEntity::boolean(j.get<bool>());
    return true;
  }
  if (j.is_number()) {
    *out = APMPEntity::number(j.get<double>());
    return true;
  }
  if (j.is_array()) {
    // The emptiness test has to come first: j[0] on an empty const array is undefined.
    if (j.empty() || !j[0].is_string()) return fail(error, "a statement is [\"name\", arguments...]");
    std::vector<APMPEntity> args;
    // Element 0 is the operation's name, so ["3", "a", 1] yields two arguments.
    for (size_t i = 1; i < j.size(); ++i) {
      APMPEntity e;
      if (!parse(j[i], &e, error, depth + 1)) return false;
      args.push_back(std::move(e));
    }
    *out = APMPEntity::statement(j[0].get<std::string>(), std::move(args));
    return true;
  }
  if (j.is_object()) {
    // Requiring exactly one key turns a stray one into an error: {"number": 1, "x": 2} matches no
    // form and reaches the message at the end.
    if (j.size() == 1 && j.contains("number")) {
      double d;
      if (!numberFrom(j["number"], &d)) return fail(error, "bad \"number\"");
      *out = APMPEntity::number(d);
      return true;
    }
    // Shorthand for a statement: {"var": "a"} builds the same tree as ["15", "a"], 15 being the
    // opcode that reads a variable. A name that is not a string falls through to the final error.
    if (j.size() == 1 && j.contains("var") && j["var"].is_string()) {
      *out = APMPEntity::statement("15", {APMPEntity::string(j["var"].get<std::string>())});
      return true;
    }
    if (j.size() == 1 && j.contains("entity")) {
      *out = APMPEntity();
      // The depth is passed on unchanged, since the wrapping object and the entity inside it are a
      // single level of the program.
      return parseRaw(j["entity"], out, error, depth);
    }
  }
  return fail(error, "unknown program notation: " + platform::JsonText::dump(j));
}

// Appends to `out`, so the items before a failing one remain there. Every item starts at depth 0,
// and a bare literal is accepted as an item just as a statement is.
bool parseList(const nlohmann::json& j, std::vector<APMPEntity>* out, std::string* error) {
  if (!j.is_array()) return fail(error, "a statement list must be an array");
  for (const auto& s : j) {
    APMPEntity e;
    if (!parse(s, &e, error, 0)) return false;
    out->push_back(std::move(e));
  }
  return true;
}

}  // namespace

bool APMPTestNotation::parseEntity(const nlohmann::json& json, APMPEntity* out, std::string* error) {
  return parse(json, out, error, 0);
}

bool APMPTestNotation::parseProgram(const nlohmann::json& json, APMPProgram* out, std::string* error) {
  *out = APMPProgram();
  // The bare array form supplies instructions only and leaves activities unset.
  if (json.is_array()) return parseList(json, &out->instructions, error);
  if (!json.is_object()) return fail(error, "a program is an array or an object");
  // Both keys are optional, so {} is a valid program with no instructions.
  if (json.contains("instructions") && !parseList(json["instructions"], &out->instructions, error)) return false;
  if (json.contains("activities")) {
    if (!json["activities"].is_array()) return fail(error, "\"activities\" must be an array");
    // Created before the loop so that "activities": [] gives an empty list, distinct from leaving
    // the key out.
    out->activities.emplace();
    for (const auto& a : json["activities"]) {
      if (!a.is_object()) return fail(error, "an activity is an object");
      APMPActivity activity;
      if (a.contains("name")) {
        if (!a["name"].is_string()) return fail(error, "activity name must be a string");
        activity.name = a["name"].get<std::string>();
      }
      // Name and data may each be missing; without data the activity has no statements.
      if (a.contains("data") && !parseList(a["data"], &activity.data, error)) return false;
      out->activities->push_back(std::move(activity));
    }
  }
  return true;
}

bool APMPTestNotation::parseProgramText(const std::string& text, APMPProgram* out, std::string* error) {
  // The JSON depth is given here because valid programs nest far deeper than ordinary data.
  // Malformed text comes back as a discarded value and is tested for below.
  nlohmann::json j = platform::JsonText::parse(text, {.maxDepth = kMaxProgramJsonDepth});
  if (j.is_discarded()) return fail(error, "program is not valid JSON");
  return parseProgram(j, out, error);
}

APMPPlatformObject APMPTestNotation::objectFromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return APMPPlatformObject::boolean(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return APMPPlatformObject::integer(j.get<int64_t>());
    // The JSON library stores a parsed non-negative integer as unsigned, so a plain 5 arrives here
    // and not in the case above.
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      // 9223372036854775807 still fits a signed integer; 9223372036854775808 does not and becomes
      // a double, which may lose low digits for values of this size.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return APMPPlatformObject::number(static_cast<double>(u));
      return APMPPlatformObject::integer(static_cast<int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return APMPPlatformObject::number(j.get<double>());
    case nlohmann::json::value_t::string: return APMPPlatformObject::string(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      APMPPlatformObject::Array a;
      // Nulls keep their place in an array, so [1, null] has two elements and later positions do
      // not shift.
      for (const auto& e : j) a.push_back(objectFromJson(e));
      return APMPPlatformObject::array(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      APMPPlatformObject::Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) {
        APMPPlatformObject o = objectFromJson(it.value());
        // In a dictionary a null entry is dropped: {"a": null} becomes an empty dictionary.
        if (!o.isNil()) d[it.key()] = std::move(o);
      }
      return APMPPlatformObject::dictionary(std::move(d));
    }
    default: return APMPPlatformObject();
  }
}

// Not an exact inverse of objectFromJson: a NaN or infinity is written as a string and would be
// read back as a string object.
nlohmann::json APMPTestNotation::jsonFromObject(const APMPPlatformObject& o) {
  switch (o.type()) {
    case APMPPlatformObject::Type::kNil: return nullptr;
    case APMPPlatformObject::Type::kBoolean: return o.boolValue();
    case APMPPlatformObject::Type::kInteger: return o.integerValue();
    case APMPPlatformObject::Type::kDouble: {
      double d = o.doubleValue();
      // Non-finite values are spelled as numberFrom reads them; left as numbers, the JSON library
      // would print them as null.
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      return d;
    }
    case APMPPlatformObject::Type::kString: return o.stringValue();
    case APMPPlatformObject::Type::kArray: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : o.arrayValue()) a.push_back(jsonFromObject(e));
      return a;
    }
    case APMPPlatformObject::Type::kDictionary: {
      nlohmann::json d = nlohmann::json::object();
      for (const auto& [k, v] : o.dictionaryValue()) d[k] = jsonFromObject(v);
      return d;
    }
  }
  return nullptr;
}

nlohmann::json APMPTestNotation::jsonFromEvent(const APMPEvent& e) {
  // Starts as an object so that an event without parameters shows {} and not null.
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [k, v] : e.parameters()) params[k] = jsonFromObject(v);
  return {{"name", e.name()}, {"timestamp", e.timestamp()}, {"params", params}};
}

// Appends to `out` without clearing it, unlike parseProgram, and events before a failing one stay.
// Only the name is required.
bool APMPTestNotation::parseEvents(const nlohmann::json& json, std::vector<APMPEvent>* out, std::string* error) {
  if (!json.is_array()) return fail(error, "events must be an array");
  for (const auto& e : json) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
      return fail(error, "an event is {\"name\", \"timestamp\", \"params\"}");
    // Used when the event gives no timestamp. One that is given may also be "NaN" or an infinity,
    // through numberFrom.
    double timestamp = 0;
    if (e.contains("timestamp") && !numberFrom(e["timestamp"], &timestamp))
      return fail(error, "event timestamp must be a number");
    APMPPlatformObject::Dictionary params;
    if (e.contains("params")) {
      if (!e["params"].is_object()) return fail(error, "event params must be an object");
      // The object test above guarantees that the conversion gives a dictionary. Parameters that
      // are null are missing from it.
      params = objectFromJson(e["params"]).dictionaryValue();
    }
    out->emplace_back(e["name"].get<std::string>(), timestamp, std::move(params));
  }
  return true;
}

bool APMPTestNotation::parseEventsText(const std::string& text, std::vector<APMPEvent>* out, std::string* error) {
  // No depth is passed, so the JSON reader's own default applies, not the larger limit programs
  // use.
  nlohmann::json j = platform::JsonText::parse(text);
  if (j.is_discarded()) return fail(error, "events are not valid JSON");
  return parseEvents(j, out, error);
}
