/*
 * Stores, reads, deletes and migrates text items in the keychain. Every operation starts from the
 * same base query and adds the keys it needs, so that reads, writes and deletes address the same
 * item. Text reads pass through a migration that runs once per process, then through the raw byte
 * read; writes use that byte read to choose between updating and adding. Keychain errors are not
 * logged here: they come back as no value or false, and a delete reports nothing.
 */
#include "Analytics/Engine/Support/APMKeychainWrapper.h"

#include <mutex>

#include "Platform/Foundation/Utf8.h"
#include "Platform/Security/Keychain.h"

using platform::Keychain;
using platform::Value;

// Generic and account both carry the identifier as text. An item that stores either one as bytes
// is what the migration below looks for.
std::optional<Value::Dictionary> APMKeychainWrapper::searchDirectoryForIdentifier(const std::string& identifier,
                                                                                  const std::string& appID) {
  if (identifier.empty() || appID.empty()) return std::nullopt;
  return Value::Dictionary{
      {platform::kSecClass, Value(platform::kSecClassGenericPassword)},
      {platform::kSecAttrService, Value(appID)},
      {platform::kSecAttrGeneric, Value(identifier)},
      {platform::kSecAttrAccount, Value(identifier)},
  };
}

// Asks for one match and for its data alone, so the result is expected to be plain bytes rather
// than a dictionary of attributes.
std::optional<platform::Bytes> APMKeychainWrapper::keychainDataWithIdentifier(const std::string& identifier,
                                                                              const std::string& appID) {
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (!query) return std::nullopt;
  (*query)[platform::kSecMatchLimit] = Value(platform::kSecMatchLimitOne);
  (*query)[platform::kSecReturnData] = Value(true);
  Value result;
  if (Keychain::shared().copyMatching(*query, &result) != platform::errSecSuccess) return std::nullopt;
  const platform::Bytes* bytes = result.getBytes();
  if (bytes == nullptr) return std::nullopt;
  return *bytes;
}

std::optional<std::string> APMKeychainWrapper::keychainValueWithIdentifier(const std::string& identifier,
                                                                           const std::string& appID) {
  // One flag serves all identifiers: the pair passed by the first caller is the one migrated.
  // Threads arriving meanwhile wait in call_once until that rewrite is over, so they do not read
  // halfway through it.
  static std::once_flag migrated;
  std::call_once(migrated, [&] { migrateKeychainDataToStringWithIdentifier(identifier, appID); });
  auto data = keychainDataWithIdentifier(identifier, appID);
  if (!data || data->empty()) return std::nullopt;
  std::string text(data->begin(), data->end());
  // The stored bytes are checked before they are handed out as text, since the byte read accepts
  // any content.
  if (!platform::Utf8::isValid(text)) return std::nullopt;
  return text;
}

bool APMKeychainWrapper::upsertKeychainValue(const std::string& value, const std::string& identifier,
                                             const std::string& appID) {
  if (value.empty()) return false;
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (!query) return false;
  (*query)[platform::kSecAttrAccessible] = Value(platform::kSecAttrAccessibleAlwaysThisDeviceOnly);
  const Value data = Value::bytes(value);
  // The keychain refuses to add an item that already exists, so a readable one is updated instead.
  // An item whose bytes cannot be read counts as absent here and takes the add path.
  if (keychainDataWithIdentifier(identifier, appID)) {
    // An update takes the query and the changed attributes apart, whereas an add takes one
    // dictionary that includes the data.
    return Keychain::shared().update(*query, {{platform::kSecValueData, data}}) == platform::errSecSuccess;
  }
  (*query)[platform::kSecValueData] = data;
  return Keychain::shared().add(*query) == platform::errSecSuccess;
}

void APMKeychainWrapper::deleteKeychainValueWithIdentifier(const std::string& identifier, const std::string& appID) {
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (query) Keychain::shared().remove(*query);
}

// Attributes are requested along with the data, which makes the keychain answer with a dictionary
// whose value types can be inspected.
bool APMKeychainWrapper::isMigrationNeededForIdentifier(const std::string& identifier, const std::string& appID) {
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (!query) return false;
  (*query)[platform::kSecMatchLimit] = Value(platform::kSecMatchLimitOne);
  (*query)[platform::kSecReturnData] = Value(true);
  (*query)[platform::kSecReturnAttributes] = Value(true);
  Value item;
  // With no matching item, or a failed lookup, there is nothing to rewrite.
  if (Keychain::shared().copyMatching(*query, &item) != platform::errSecSuccess || !item.isDictionary()) return false;
  const Value* account = item.find(platform::kSecAttrAccount);
  const Value* generic = item.find(platform::kSecAttrGeneric);
  if (account == nullptr || !account->isString()) return true;
  return generic == nullptr || !generic->isString();
}

void APMKeychainWrapper::migrateKeychainDataToStringWithIdentifier(const std::string& identifier,
                                                                  const std::string& appID) {
  if (!isMigrationNeededForIdentifier(identifier, appID)) return;
  auto data = keychainDataWithIdentifier(identifier, appID);
  if (!data || data->empty()) return;
  auto query = searchDirectoryForIdentifier(identifier, appID);
  // `query` holds a value here: the migration check answers true only after building it from the
  // same two texts. Only the two attributes are rewritten; the stored data stays as it was.
  Keychain::shared().update(*query, {{platform::kSecAttrGeneric, Value(identifier)},
                                     {platform::kSecAttrAccount, Value(identifier)}});
}
