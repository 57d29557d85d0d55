/*
 * Gives a login record's typed fields a second face by attribute name, which the context uses to
 * bind, read and compare columns without knowing the fields. The attribute table drives the
 * dictionary conversions and the SQL built from it, while two chains of name tests map each name
 * to its field. The static helpers insert and find records through a context, taking the main one
 * when none is given. Inserted records stay pending in that context until it is saved.
 */
#include "Facility/Storage/LoginEntity.h"

#include <algorithm>

#include "Facility/Storage/CoreDataManager.h"
#include "Platform/Foundation/Log.h"

using platform::Value;

const std::vector<LoginEntity::Attribute>& LoginEntity::attributes() {
  // A new attribute needs an entry here, a field, and a branch in both valueForKey and
  // setValueForKey; with the entry alone, its value would read as null and never be set. The
  // context lists its columns in this order. The vector is never deleted, so the reference lasts
  // to the end of the process.
  static const auto& kAttributes = *new std::vector<Attribute>{
      {"accesstoken", AttributeType::kText},     {"apikey", AttributeType::kText},
      {"empid", AttributeType::kInteger64},      {"facilityAdmin", AttributeType::kText},
      {"imageurl", AttributeType::kText},        {"issso", AttributeType::kBoolean},
      {"logintype", AttributeType::kText},       {"refreshtoken", AttributeType::kText},
      {"tenantAdmin", AttributeType::kText},     {"tenantid", AttributeType::kInteger64},
      {"tokenexpiredin", AttributeType::kInteger64}, {"version", AttributeType::kText},
  };
  return kAttributes;
}

const LoginEntity::Attribute* LoginEntity::storedAttribute(std::string_view column) {
  for (const Attribute& a : attributes()) {
    // Compares by the opener's rule for column names rather than exactly, unlike valueForKey and
    // setValueForKey, which need the exact case.
    if (platform::SqliteOpener::sameName(a.name, column)) return &a;
  }
  return nullptr;
}

namespace {

template <typename T>
Value toValue(const std::optional<T>& v) {
  // An unset field becomes a null Value, which dictionaryValue leaves out and the context stores
  // as SQL NULL.
  return v ? Value(*v) : Value();
}

bool assignText(std::optional<std::string>& field, const Value& v) {
  if (v.isNull()) return field.reset(), true;
  // A refused value leaves the field as it was; the same holds for the two helpers below.
  if (!v.isString()) return false;
  field = *v.getString();
  return true;
}

bool assignInt(std::optional<std::int64_t>& field, const Value& v) {
  if (v.isNull()) return field.reset(), true;
  // Tested before the number conversion, so true is not stored as 1 in a number field.
  if (v.isBool()) return false;
  auto i = v.numberAsInt64();
  // A double is taken only when the integer converted back equals it: 3.0 is stored as 3, while
  // 3.5 is refused because no integer gives 3.5 back.
  if (!i || (v.isDouble() && static_cast<double>(*i) != *v.getDouble())) return false;
  field = *i;
  return true;
}

bool assignBool(std::optional<bool>& field, const Value& v) {
  if (v.isNull()) return field.reset(), true;
  if (v.isBool()) return field = *v.getBool(), true;
  // Whole numbers count as flags, 0 false and others true, which covers stores and replies that
  // write a flag as a number. A double or a text is refused.
  if (v.isInteger()) return field = (*v.getInt() != 0), true;
  return false;
}

}  // namespace

// Returns a copy, so changing the result does not touch the record. An unset attribute and an
// unknown name both give null.
Value LoginEntity::valueForKey(const std::string& name) const {
  if (name == "accesstoken") return toValue(accesstoken);
  if (name == "apikey") return toValue(apikey);
  if (name == "empid") return toValue(empid);
  if (name == "facilityAdmin") return toValue(facilityAdmin);
  if (name == "imageurl") return toValue(imageurl);
  if (name == "issso") return toValue(issso);
  if (name == "logintype") return toValue(logintype);
  if (name == "refreshtoken") return toValue(refreshtoken);
  if (name == "tenantAdmin") return toValue(tenantAdmin);
  if (name == "tenantid") return toValue(tenantid);
  if (name == "tokenexpiredin") return toValue(tokenexpiredin);
  if (name == "version") return toValue(version);
  return Value();
}

bool LoginEntity::setValueForKey(const std::string& name, const Value& v) {
  // The chosen helper fixes the accepted type, so each name must be paired with the helper of its
  // field's type, in line with the attribute table.
  if (name == "accesstoken") return assignText(accesstoken, v);
  if (name == "apikey") return assignText(apikey, v);
  if (name == "empid") return assignInt(empid, v);
  if (name == "facilityAdmin") return assignText(facilityAdmin, v);
  if (name == "imageurl") return assignText(imageurl, v);
  if (name == "issso") return assignBool(issso, v);
  if (name == "logintype") return assignText(logintype, v);
  if (name == "refreshtoken") return assignText(refreshtoken, v);
  if (name == "tenantAdmin") return assignText(tenantAdmin, v);
  if (name == "tenantid") return assignInt(tenantid, v);
  if (name == "tokenexpiredin") return assignInt(tokenexpiredin, v);
  if (name == "version") return assignText(version, v);
  return false;
}

Value::Dictionary LoginEntity::dictionaryValue() const {
  Value::Dictionary d;
  for (const auto& a : attributes()) {
    Value v = valueForKey(a.name);
    // Leaving nulls out makes an unset attribute an absent key. The context compares this
    // dictionary with the one kept at the last save, so clearing a field shows up as a change.
    if (!v.isNull()) d.emplace(a.name, std::move(v));
  }
  return d;
}

std::shared_ptr<LoginEntity> LoginEntity::insertFromDictionary(const Value::Dictionary& dictionary,
                                                               ManagedObjectContext* context) {
  ManagedObjectContext& ctx = context ? *context : CoreDataManager::shared().mainManagedObjectContext();
  auto object = ctx.insertNewObject();
  for (const auto& a : attributes()) {
    auto it = dictionary.find(a.name);
    // Walks the attributes, not the dictionary, so unknown keys are ignored. A value of the wrong
    // type counts as absent: an "empid" given as text leaves empid null and does not stop the
    // insert.
    if (it == dictionary.end() || !object->setValueForKey(a.name, it->second)) {
      object->setValueForKey(a.name, Value());
    }
  }
  return object;
}

Predicate LoginEntity::predicateFromDictionary(const Value::Dictionary& dictionary) {
  // The entries are taken as they are; names are checked later, when the context's fetch builds
  // its SQL.
  return Predicate{dictionary};
}

std::shared_ptr<LoginEntity> LoginEntity::findByDictionary(const Value::Dictionary& dictionary,
                                                           ManagedObjectContext* context) {
  ManagedObjectContext& ctx = context ? *context : CoreDataManager::shared().mainManagedObjectContext();
  // With no sort the stored rows come in row id order and pending inserts after them, so a pending
  // record is returned only when no stored row matches. An unknown key fails the fetch and ends in
  // the logged branch.
  auto result = ctx.fetch(predicateFromDictionary(dictionary), {});
  if (!result.ok()) {
    platform::LogError("Error while finding the NSManagedObject with dict :- " + Value(dictionary).description() +
                       " AND error is :- " + result.status().message());
    return nullptr;
  }
  // Duplicates of one employee id: the oldest row is the record, for the
  // writer and every reader alike.
  return result.value().empty() ? nullptr : result.value().front();
}

std::optional<std::vector<std::shared_ptr<LoginEntity>>> LoginEntity::fetchObjects(
    const std::optional<Predicate>& predicate, const std::optional<std::vector<SortDescriptor>>& sort) {
  auto& ctx = CoreDataManager::shared().mainManagedObjectContext();
  // No predicate means one without conditions, which matches every record, and no sort means row
  // id order.
  auto result = ctx.fetch(predicate.value_or(Predicate{}), sort.value_or(std::vector<SortDescriptor>{}));
  if (!result.ok()) {
    // Spells out the sort for the log alone, for example "(empid descending, version ascending)".
    std::string sortText = "(";
    if (sort) {
      for (std::size_t i = 0; i < sort->size(); ++i) {
        sortText += (i ? ", " : "") + (*sort)[i].key + ((*sort)[i].ascending ? " ascending" : " descending");
      }
    } else {
      sortText += "(null), ascending";
    }
    sortText += ")";
    platform::LogError("Error while fetching the NSManagedObjects with predicate :- " +
                       predicate.value_or(Predicate{}).description() + ", sortDescriptor :- " + sortText +
                       " AND error is :- " + result.status().message());
    return std::nullopt;
  }
  // Moves the list out instead of copying it; the records themselves stay shared with the context.
  // No match gives an empty list, distinct from the none of a failed fetch.
  return std::move(result).value();
}
