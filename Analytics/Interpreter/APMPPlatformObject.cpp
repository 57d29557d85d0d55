/*
 * Reads, compares and prints a host value by switching on type(), which is the variant's index
 * cast to the enum, so Type and Storage must list their kinds in the same order. Equality and
 * description recurse through arrays and dictionaries.
 */
#include "Analytics/Interpreter/APMPPlatformObject.h"

#include <cmath>
#include <cstdio>

double APMPPlatformObject::doubleValue() const {
  switch (type()) {
    case Type::kBoolean: return boolValue() ? 1 : 0;
    case Type::kInteger: return static_cast<double>(integerValue());
    case Type::kDouble: return std::get<double>(storage_);
    // Nil, strings and collections give NaN; text is not parsed.
    default: return NAN;
  }
}

const void* APMPPlatformObject::sharedStorage() const {
  switch (type()) {
    // Alternatives 5 and 6 of the variant are the array and the dictionary, so a kind inserted
    // before them shifts these numbers.
    case Type::kArray: return std::get<5>(storage_).get();
    case Type::kDictionary: return std::get<6>(storage_).get();
    default: return nullptr;
  }
}

bool APMPPlatformObject::isEqual(const APMPPlatformObject& o) const {
  bool numeric = type() == Type::kBoolean || isNumber();
  bool otherNumeric = o.type() == Type::kBoolean || o.isNumber();
  if (numeric || otherNumeric) {
    // A boolean equals a number of the same value, true and 1.0 for example, but a number never
    // equals a string.
    if (!numeric || !otherNumeric) return false;
    // Integers are compared as integers because doubles would merge large neighbours such as
    // 9007199254740992 and 9007199254740993.
    if (type() == Type::kInteger && o.type() == Type::kInteger) return integerValue() == o.integerValue();
    return doubleValue() == o.doubleValue();
  }
  if (type() != o.type()) return false;
  switch (type()) {
    case Type::kNil: return true;
    case Type::kString: return stringValue() == o.stringValue();
    case Type::kArray: {
      const Array& a = arrayValue();
      const Array& b = o.arrayValue();
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].isEqual(b[i])) return false;
      return true;
    }
    case Type::kDictionary: {
      const Dictionary& a = dictionaryValue();
      const Dictionary& b = o.dictionaryValue();
      // With equal sizes, finding each key of a in b is enough; b cannot have an extra one.
      if (a.size() != b.size()) return false;
      for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || !v.isEqual(it->second)) return false;
      }
      return true;
    }
    default: return false;
  }
}

std::string APMPPlatformObject::description() const {
  switch (type()) {
    case Type::kNil: return "nil";
    case Type::kBoolean: return boolValue() ? "1" : "0";
    case Type::kInteger: return std::to_string(integerValue());
    case Type::kDouble: {
      char buf[64];
      // Seventeen significant digits are enough to read the same double back, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", doubleValue());
      return buf;
    }
    case Type::kString: return stringValue();
    case Type::kArray: {
      std::string s = "(";
      for (size_t i = 0; i < arrayValue().size(); ++i) s += (i ? ", " : "") + arrayValue()[i].description();
      return s + ")";
    }
    case Type::kDictionary: {
      std::string s = "{";
      bool first = true;
      // The map iterates in key order, so equal key sets print in the same order however they were
      // built.
      for (const auto& [k, v] : dictionaryValue()) {
        s += (first ? "" : "; ") + k + " = " + v.description();
        first = false;
      }
      return s + "}";
    }
  }
  return "";
}
