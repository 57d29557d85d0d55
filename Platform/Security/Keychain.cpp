/*
 * Stores generic-password items as dictionaries in one array of a property-list file. Each
 * operation first has Parse reject what it does not allow and split the rest into a Query. Lookups
 * then scan the array, while add, update and remove hand an edit to modify(), which puts the items
 * back only when the edit succeeds and reports a change. One mutex covers each read or whole edit
 * made through the same object. Outcomes are OSStatus codes, with file errors mapped by
 * FromStatus.
 */
#include "Platform/Security/Keychain.h"

#include <string_view>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

constexpr const char* kItemsKey = "items";
constexpr const char* kFileName = "keychain.plist";

// The attributes an item can carry. Parse accepts exactly these as attributes, and copyMatching
// returns those the item has.
const char* const kAttributeKeys[] = {kSecAttrService, kSecAttrAccount, kSecAttrGeneric,
                                      kSecAttrAccessible};

bool IsAttributeKey(std::string_view key) {
  for (const char* k : kAttributeKeys) {
    if (key == k) return true;
  }
  return false;
}

// Attributes compare by their bytes: a text and a data attribute with the
// same bytes name the same thing.
std::string_view RawBytes(const Value& v) {
  // The view points into v and must not outlive it.
  if (const std::string* s = v.getString()) return *s;
  if (const Bytes* b = v.getBytes()) {
    return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  }
  // Other kinds compare as empty. Parse refuses them, so they can only come from the file.
  return {};
}

bool SameAttribute(const Value* a, const Value* b) {
  // Two absent attributes are equal, but an absent one differs from an empty one.
  if (!a || !b) return a == b;
  return RawBytes(*a) == RawBytes(*b);
}

bool IsTextOrBytes(const Value& v) { return v.isString() || v.isBytes(); }

// None when the value does not read as an integer, which Parse turns into errSecParam.
std::optional<bool> Flag(const Value& v) {
  if (auto n = v.numberAsInt64()) return *n != 0;
  return std::nullopt;
}

struct Query {
  Value::Dictionary attributes;  // the attribute keys given
  bool returnData = false;
  bool returnAttributes = false;
  bool hasValueData = false;
  Bytes valueData;
};

// The operation Parse checks for. Attributes are accepted for all four, value data for kForAdd and
// kForChanges, the return flags and the match limit for kForCopy, and the class for all but
// kForChanges.
enum Use { kForAdd, kForSearch, kForCopy, kForChanges };

// Checks the keys and value kinds allowed for the call and splits them out.
OSStatus Parse(const Value::Dictionary& in, Use use, Query* out) {
  // The first bad key ends the parse with out partly filled, so callers use it only after
  // errSecSuccess.
  for (const auto& [key, value] : in) {
    if (key == kSecClass) {
      if (use == kForChanges) return errSecParam;
      const std::string* cls = value.getString();
      if (!cls || *cls != kSecClassGenericPassword) return errSecParam;
    } else if (IsAttributeKey(key)) {
      if (!IsTextOrBytes(value)) return errSecParam;
      out->attributes[key] = value;
    } else if (key == kSecValueData) {
      if (use != kForAdd && use != kForChanges) return errSecParam;
      // Text is turned into its bytes here, so copyMatching later returns bytes whichever kind was
      // added.
      if (const Bytes* b = value.getBytes()) {
        out->valueData = *b;
      } else if (const std::string* s = value.getString()) {
        out->valueData.assign(s->begin(), s->end());
      } else {
        return errSecParam;
      }
      out->hasValueData = true;
    } else if (key == kSecReturnData || key == kSecReturnAttributes) {
      if (use != kForCopy) return errSecParam;
      auto flag = Flag(value);
      if (!flag) return errSecParam;
      (key == kSecReturnData ? out->returnData : out->returnAttributes) = *flag;
    } else if (key == kSecMatchLimit) {
      if (use != kForCopy) return errSecParam;
      const std::string* limit = value.getString();
      if (!limit) return errSecParam;
      // Without this key a lookup also stops at the first match.
      if (*limit != kSecMatchLimitOne) return errSecUnimplemented;
    } else {
      return errSecParam;
    }
  }
  // Changes with nothing in them are an error, whereas an empty search is allowed and matches
  // every item.
  if (use == kForChanges && out->attributes.empty() && !out->hasValueData) return errSecParam;
  return errSecSuccess;
}

// Each attribute in the query must be present with the same bytes; attributes the query leaves out
// are ignored. A query with no attributes matches every dictionary, so remove() with only the
// class given clears them all.
bool Matches(const Value& item, const Query& q) {
  if (!item.isDictionary()) return false;
  for (const auto& [key, wanted] : q.attributes) {
    const Value* have = item.find(key);
    if (!have || !SameAttribute(have, &wanted)) return false;
  }
  return true;
}

// Service and account together identify an item; the other attributes do not count. "mail"/"ann"
// and "mail"/"bob" can both be stored, but a second "mail"/"ann" is a duplicate even with a
// different generic attribute.
bool SamePrimaryKey(const Value& a, const Value& b) {
  return SameAttribute(a.find(kSecAttrService), b.find(kSecAttrService)) &&
         SameAttribute(a.find(kSecAttrAccount), b.find(kSecAttrAccount));
}

bool HasDuplicates(const Value::Array& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isDictionary()) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (items[j].isDictionary() && SamePrimaryKey(items[i], items[j])) return true;
    }
  }
  return false;
}

OSStatus FromStatus(const Status& s) {
  if (s.ok()) return errSecSuccess;
  if (s.IsCorruption()) return errSecDecode;
  if (s.IsInvalidArgument()) return errSecParam;
  // Failures of any other kind are reported as an input/output error.
  return errSecIO;
}

}  // namespace

Keychain& Keychain::shared() {
  static Keychain* keychain = new Keychain();
  return *keychain;
}

Keychain::Keychain(std::string filePath) : fixedPath_(std::move(filePath)) {}

std::string Keychain::filePath() const {
  // An empty fixed path means the default place, which is asked for on each call and not
  // remembered.
  if (!fixedPath_.empty()) return fixedPath_;
  return DataRoot::keychainDirectory() + "/" + kFileName;
}

OSStatus Keychain::modify(const std::function<OSStatus(Value::Array& items, bool& changed)>& edit) {
  // Held until the edit is done, so an edit must not call this object's public operations: the
  // mutex is not recursive.
  std::lock_guard<std::mutex> lock(mu_);
  std::string path = filePath();
  // Only the default directory is made here; the directory of a path given to the constructor is
  // not.
  if (fixedPath_.empty()) {
    std::string dir = DataRoot::keychainDirectory();
    if (!FileManager::defaultManager().fileExistsAtPath(dir)) {
      Status made = FileManager::defaultManager().createDirectoryAtPath(dir, true);
      if (!made.ok()) {
        StoredFile::report(path, StoredFile::Event::kCannotWrite, "cannot write " + path + ": " + made.message());
        return errSecIO;
      }
    }
  }
  // There are two outcomes: s for the file and result for the edit. The file's failure wins,
  // because an edit that succeeded in memory may not have been saved.
  OSStatus result = errSecSuccess;
  Status s = file_.modify(path, [&](Value& contents) {
    Value::Array items;
    // A missing list counts as empty, so the first add needs no set-up.
    if (const Value* stored = contents.find(kItemsKey); stored && stored->isArray()) {
      // The edit works on a copy, so one that fails halfway leaves the contents as they were.
      // update() relies on this.
      items = *stored->getArray();
    }
    bool changed = false;
    result = edit(items, changed);
    if (result != errSecSuccess || !changed) return false;
    contents.set(kItemsKey, Value(std::move(items)));
    return true;
  });
  // File failures are logged by the file, once each.
  if (!s.ok()) return FromStatus(s);
  return result;
}

OSStatus Keychain::add(const Value::Dictionary& attributes) {
  Query q;
  if (OSStatus st = Parse(attributes, kForAdd, &q); st != errSecSuccess) return st;
  Value item = Value::dictionary();
  item.set(kSecClass, Value(kSecClassGenericPassword));
  for (const auto& [k, v] : q.attributes) item.set(k, v);
  // Value data is optional; for an item without it, copyMatching gives empty bytes.
  if (q.hasValueData) item.set(kSecValueData, Value(q.valueData));
  return modify([&](Value::Array& items, bool& changed) {
    for (const Value& existing : items) {
      // The key is checked inside the edit, under the same lock as the insertion, so two threads
      // cannot both add it through this object.
      if (existing.isDictionary() && SamePrimaryKey(existing, item)) return errSecDuplicateItem;
    }
    items.push_back(item);
    changed = true;
    return errSecSuccess;
  });
}

OSStatus Keychain::copyMatching(const Value::Dictionary& query, Value* result) {
  Query q;
  if (OSStatus st = Parse(query, kForCopy, &q); st != errSecSuccess) return st;
  std::lock_guard<std::mutex> lock(mu_);
  auto contents = file_.read(filePath());
  if (!contents.ok()) return FromStatus(contents.status());
  const Value* items = (*contents)->find(kItemsKey);
  // A file without a list is treated like one without a match.
  if (!items || !items->isArray()) return errSecItemNotFound;
  for (const Value& item : *items->getArray()) {
    if (!Matches(item, q)) continue;
    // A null result asks only whether an item exists; the return flags then have no effect.
    if (!result) return errSecSuccess;
    Bytes data;
    if (const Value* d = item.find(kSecValueData); d && d->isBytes()) data = *d->getBytes();
    // The flags decide the shape: attributes give a dictionary, with the data inside if that is
    // asked for too; data alone gives plain bytes; neither gives a default Value.
    if (q.returnAttributes) {
      Value out = Value::dictionary();
      out.set(kSecClass, Value(kSecClassGenericPassword));
      for (const char* k : kAttributeKeys) {
        if (const Value* a = item.find(k)) out.set(k, *a);
      }
      if (q.returnData) out.set(kSecValueData, Value(std::move(data)));
      *result = std::move(out);
    } else if (q.returnData) {
      *result = Value(std::move(data));
    } else {
      *result = Value();
    }
    return errSecSuccess;
  }
  return errSecItemNotFound;
}

OSStatus Keychain::update(const Value::Dictionary& query, const Value::Dictionary& changes) {
  Query q, c;
  if (OSStatus st = Parse(query, kForSearch, &q); st != errSecSuccess) return st;
  if (OSStatus st = Parse(changes, kForChanges, &c); st != errSecSuccess) return st;
  return modify([&](Value::Array& items, bool& changed) {
    bool found = false;
    // Changes every match, not only the first.
    for (Value& item : items) {
      if (!Matches(item, q)) continue;
      found = true;
      for (const auto& [k, v] : c.attributes) item.set(k, v);
      if (c.hasValueData) item.set(kSecValueData, Value(c.valueData));
    }
    if (!found) return errSecItemNotFound;
    // Checked once all matches are changed, since they can collide with each other as well as with
    // untouched items: giving two "mail" items the account "ann" makes their keys equal. The error
    // drops the edited copy, so none of the changes is kept.
    if (HasDuplicates(items)) return errSecDuplicateItem;
    changed = true;
    return errSecSuccess;
  });
}

OSStatus Keychain::remove(const Value::Dictionary& query) {
  Query q;
  if (OSStatus st = Parse(query, kForSearch, &q); st != errSecSuccess) return st;
  return modify([&](Value::Array& items, bool& changed) {
    std::size_t before = items.size();
    std::erase_if(items, [&](const Value& item) { return Matches(item, q); });
    // An unchanged size means that nothing matched, which is an error and leaves the stored list
    // alone.
    if (items.size() == before) return errSecItemNotFound;
    changed = true;
    return errSecSuccess;
  });
}

}  // namespace platform
