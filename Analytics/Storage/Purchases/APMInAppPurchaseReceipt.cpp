/*
 * Finds in-app purchase records and the first obtained version in a store receipt by sliding byte
 * patterns over it, then sorts and filters the records. One matcher, APMReceiptPatternMatch,
 * serves both paths: the record walk hands each matched value to SetField for the current item,
 * while the version check unpacks a single attribute and compares it with the bundle. Callers load
 * the bytes with APMAppStoreReceiptData, parse them and pass the items to APMFilteredReceiptItems,
 * which reads their date texts at that point. No state is kept between calls except the version
 * answer, guarded by its mutex.
 */
#include "Analytics/Storage/Purchases/APMInAppPurchaseReceipt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Utf8.h"

namespace {

// A pattern cannot ask for a literal 0xFF, since that value matches any byte.
constexpr uint8_t X = kAPMReceiptPatternWildcard;

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kUTF8String = 0x0C;
constexpr uint8_t kIA5String = 0x16;

// An in-app attribute: INTEGER type, INTEGER version, OCTET STRING holding
// one DER value whose tag is the tenth byte.
constexpr std::array<uint8_t, 11> Attribute(uint8_t typeLow, uint8_t innerTag) {
  // The type is a two-byte INTEGER with high byte 0x06, so typeLow 0xA6 gives 02 02 06 A6. The
  // wildcards are, in turn, the version value, the OCTET STRING length and the inner value's
  // length. The matcher uses the last one, so it returns the inner value without its tag and
  // length.
  return {kInteger, 0x02, 0x06, typeLow, kInteger, 0x01, X, 0x04, X, innerTag, X};
}

// The only wildcard here is the second INTEGER's value, so that value serves as L. With a value of
// 1 the match returns the one byte after 0x04, and the walk goes on 7 + 1 = 8 bytes further,
// inside the record.
constexpr std::array<uint8_t, 7> kRecordStart = {kInteger, 0x01, 0x11, kInteger, 0x01, X, 0x04};
// The last wildcard is the OCTET STRING length, so the match returns the whole inner DER value
// with its tag and length bytes still in front, unlike an Attribute match.
constexpr std::array<uint8_t, 10> kOriginalVersion = {0x30, X, 0x02, 0x01, 0x13, 0x02, 0x01, X, 0x04, X};

enum class Field {
  kProductID,
  kTransactionID,
  kOriginalTransactionID,
  kExpirationDate,
  kFreeTrial,
  kIntroductoryOffer,
  kPurchaseType,
  kWebOrderLineItemID,
  kPurchaseDate,
  kOriginalPurchaseDate,
  kCancellationDate,
};

struct AttributePattern {
  Field field;
  std::array<uint8_t, 11> bytes;
};

// In the order a record's attributes are tried.
constexpr std::array<AttributePattern, 11> kAttributes = {{
    {Field::kProductID, Attribute(0xA6, kUTF8String)},
    {Field::kTransactionID, Attribute(0xA7, kUTF8String)},
    {Field::kOriginalTransactionID, Attribute(0xA9, kUTF8String)},
    {Field::kExpirationDate, Attribute(0xAC, kIA5String)},
    {Field::kFreeTrial, Attribute(0xB1, kInteger)},
    {Field::kIntroductoryOffer, Attribute(0xB7, kInteger)},
    {Field::kPurchaseType, Attribute(0xAB, kInteger)},
    {Field::kWebOrderLineItemID, Attribute(0xAF, kInteger)},
    {Field::kPurchaseDate, Attribute(0xA8, kIA5String)},
    {Field::kOriginalPurchaseDate, Attribute(0xAA, kIA5String)},
    {Field::kCancellationDate, Attribute(0xB0, kIA5String)},
}};

std::optional<std::string> Utf8Text(const platform::Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!platform::Utf8::isValid(text)) return std::nullopt;
  return text;
}

std::optional<std::string> AsciiText(const platform::Bytes& bytes) {
  if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b > 0x7F; })) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

// A one-byte flag: 0 NO, 1 YES, other values NO (logged); longer values do
// not count.
void SetReceiptFlag(bool* flag, const platform::Bytes& value, int64_t code, const char* message) {
  // A value of another length leaves the flag at whatever the item started with.
  if (value.size() != 1) return;
  if (value[0] > 1) Log().logWithLevel(5, code, message, static_cast<int64_t>(value[0]));
  *flag = value[0] == 1;
}

// The walk calls this at most once per field and record. Text that fails its check leaves the
// field none, yet the walk still counts the attribute as found, so a later copy in the same record
// is not tried.
void SetField(APMInAppPurchaseItem& item, Field field, const platform::Bytes& value) {
  switch (field) {
    case Field::kProductID:
      item.productID = Utf8Text(value);
      break;
    case Field::kTransactionID:
      item.transactionID = Utf8Text(value);
      break;
    case Field::kOriginalTransactionID:
      item.originalTransactionID = Utf8Text(value);
      break;
    case Field::kExpirationDate:
      item.subscriptionExpirationDateIA5String = AsciiText(value);
      break;
    case Field::kFreeTrial:
      SetReceiptFlag(&item.freeTrial, value, 39025, "Subdata FT unexpected value");
      break;
    case Field::kIntroductoryOffer:
      SetReceiptFlag(&item.introductoryOffer, value, 39028, "Subdata IO unexpected value");
      break;
    case Field::kPurchaseType:
      if (value.size() == 1) item.purchaseType = value[0];
      break;
    case Field::kWebOrderLineItemID: {
      const uint64_t id = static_cast<uint64_t>(apm_64LeastSignificantBits(value));
      // Zero is treated as no ID. The reporter takes the mere presence of this field as a sign of
      // a subscription, so storing 0 would change how a plain purchase is classified.
      if (id != 0) item.webOrderLineItemID = id;
      break;
    }
    case Field::kPurchaseDate:
      item.purchaseDateIA5String = AsciiText(value);
      break;
    case Field::kOriginalPurchaseDate:
      item.originalPurchaseDateIA5String = AsciiText(value);
      break;
    case Field::kCancellationDate:
      item.cancellationDateIA5String = AsciiText(value);
      break;
  }
}

struct OriginalVersionState {
  std::mutex mu;
  // None means not computed yet; both YES and NO are kept answers.
  std::optional<bool> answer;
};

OriginalVersionState& StoredOriginalVersion() {
  // Allocated once and never freed, so the mutex stays usable for threads that still call in while
  // static objects are being destroyed.
  static OriginalVersionState* state = new OriginalVersionState;
  return *state;
}

bool ComputeIsOriginalVersion() {
  if (APMAEU::isNOD() || APMAEU::isASRS()) return true;
  std::optional<platform::Bytes> data;
  if (auto url = APMAEU::appStoreRURL()) {
    // Read here and not through APMAppStoreReceiptData, which returns none for both an unreadable
    // and an empty file; the two cases are logged under different codes below.
    auto contents = platform::FileManager::defaultManager().contentsAtPath(*url);
    if (contents.ok()) data = std::move(contents).value();
  }
  if (!data) {
    Log().logWithLevel(5, 39002, "Version data is nil");
    return false;
  }
  if (data->empty()) {
    Log().logWithLevel(5, 39004, "Version data is empty");
    return false;
  }
  std::optional<platform::Bytes> version;
  const std::span<const uint8_t> bytes(*data);
  // This pattern starts with 0x30, so the INTEGER shortcut of the purchase walk cannot be used and
  // each offset is tried until the first match.
  for (size_t offset = 0; offset < bytes.size() && !version; ++offset) {
    version = APMReceiptPatternMatch(kOriginalVersion, bytes, static_cast<int64_t>(offset));
  }
  const size_t length = version ? version->size() : 0;
  // No match counts as length 0. More than two bytes are required because the indexing of bytes 0
  // and 1 and the begin() + 2 below rely on it.
  if (length <= 2) {
    Log().logWithLevel(5, 39006, "V data is too short. Length", static_cast<int64_t>(length));
    return false;
  }
  // A wrong tag or inner length is only logged; the comparison still goes ahead with the bytes
  // from index 2 on.
  if ((*version)[0] != kUTF8String) {
    Log().logWithLevel(5, 39007, "V data byte 0 is wrong. Value", static_cast<int64_t>((*version)[0]));
  }
  if ((*version)[1] != length - 2) {
    Log().logWithLevel(5, 39008, "V data byte 1 is wrong. Value, expected", static_cast<int64_t>((*version)[1]),
                       static_cast<int64_t>(length - 2));
  }
  // For example 0C 03 31 2E 30 has length 5, its byte 1 is 3 = 5 - 2, and the text left is "1.0".
  const std::string original(version->begin() + 2, version->end());
  auto bundleVersion = APMMainBundle::infoValue("CFBundleVersion");
  const std::string* running = bundleVersion ? bundleVersion->getString() : nullptr;
  return running != nullptr && platform::Utf8::isValid(original) && original == *running;
}

}  // namespace

// Each wildcard overwrites the length, so the last one wins. Pattern 02 01 FF 04 FF on the bytes
// 02 01 01 04 02 41 42 collects 1, then 2, and returns 41 42.
std::optional<platform::Bytes> APMReceiptPatternMatch(std::span<const uint8_t> pattern,
                                                      std::span<const uint8_t> data, int64_t offset) {
  if (offset < 0 || data.empty() || pattern.empty()) return std::nullopt;
  const size_t start = static_cast<size_t>(offset);
  // The start is checked first so that the unsigned subtraction cannot wrap. Using >= leaves at
  // least one byte after the pattern, which a non-zero L needs anyway.
  if (start >= data.size() || pattern.size() >= data.size() - start) return std::nullopt;
  std::optional<uint8_t> length;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const uint8_t byte = data[start + i];
    if (pattern[i] == kAPMReceiptPatternWildcard) {
      length = byte;
    } else if (pattern[i] != byte) {
      return std::nullopt;
    }
  }
  if (!length || *length == 0) return std::nullopt;
  const size_t valueStart = start + pattern.size();
  // Compared with the bytes that remain, so the copy below cannot run past the end.
  if (*length > data.size() - valueStart) return std::nullopt;
  if (*length >= 128) Log().logWithLevel(5, 39027, "Data is longer than 127", static_cast<int64_t>(*length));
  return platform::Bytes(data.begin() + static_cast<std::ptrdiff_t>(valueStart),
                         data.begin() + static_cast<std::ptrdiff_t>(valueStart + *length));
}

std::optional<std::vector<APMInAppPurchaseItem>> APMPurchaseItemsOfReceipt(
    const std::optional<platform::Bytes>& receipt) {
  if (!receipt) return std::nullopt;
  const std::span<const uint8_t> data(*receipt);
  std::vector<APMInAppPurchaseItem> items;
  std::optional<APMInAppPurchaseItem> current;
  std::array<bool, kAttributes.size()> found{};
  size_t i = 0;
  // Written as i + 1 because data.size() - 1 would wrap for empty data. A lone last byte cannot
  // begin a match.
  while (i + 1 < data.size()) {
    // Every pattern of the walk starts with an INTEGER tag: other offsets
    // (most of a receipt: certificates, signature) are passed at once.
    if (data[i] != kInteger) {
      ++i;
      continue;
    }
    const int64_t offset = static_cast<int64_t>(i);
    if (auto version = APMReceiptPatternMatch(kRecordStart, data, offset)) {
      // The end of a record is not tracked: it lasts until the next record start, and is stored
      // only then.
      if (current && current->productID) items.push_back(std::move(*current));
      current.emplace();
      // These marks belong to one record; without the reset, attributes seen in the previous
      // record would be ignored in this one.
      found.fill(false);
      i += kRecordStart.size() + version->size();
      continue;
    }
    bool matched = false;
    if (current) {
      for (size_t a = 0; a < kAttributes.size() && !matched; ++a) {
        // The first match of each attribute wins within a record. The type bytes in the table all
        // differ, so at most one pattern can match at an offset.
        if (found[a]) continue;
        auto value = APMReceiptPatternMatch(kAttributes[a].bytes, data, offset);
        if (!value) continue;
        SetField(*current, kAttributes[a].field, *value);
        found[a] = true;
        matched = true;
        // Jumps over the value as well, so bytes inside it are not mistaken for another attribute.
        i += kAttributes[a].bytes.size() + value->size();
      }
    }
    if (!matched) ++i;
  }
  if (current) items.push_back(std::move(*current));
  return items;
}

std::optional<double> APMReceiptItemPurchaseDate(const APMInAppPurchaseItem& item) {
  if (!item.purchaseDateIA5String) return std::nullopt;
  platform::DateFormatter formatter("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
  // A fixed locale keeps the user's regional and calendar settings from changing how the text is
  // read.
  formatter.setLocale(platform::Locale("en_US_POSIX"));
  formatter.setTimeZone(platform::TimeZone::gmt());
  auto date = formatter.dateFromString(*item.purchaseDateIA5String);
  if (!date) return std::nullopt;
  return date->secondsSince1970;
}

std::optional<std::vector<APMInAppPurchaseItem>> APMFilteredReceiptItems(
    const std::vector<APMInAppPurchaseItem>& items, const std::optional<std::string>& productID,
    std::optional<double> purchaseDate) {
  // An empty product ID means no product filter, not a search for items with an empty ID.
  const bool byProduct = productID && !productID->empty();
  if (items.empty() || (!byProduct && !purchaseDate)) return std::nullopt;
  const std::optional<double> wholeSeconds =
      purchaseDate ? std::optional<double>(std::trunc(*purchaseDate)) : std::nullopt;
  // Holds each date so that it is parsed once and not at every comparison. The pointers refer to
  // the caller's vector, which must stay unchanged until the copies are made below.
  struct Kept {
    std::optional<double> date;
    const APMInAppPurchaseItem* item;
  };
  std::vector<Kept> kept;
  for (const APMInAppPurchaseItem& item : items) {
    if (byProduct && item.productID != productID) continue;
    std::optional<double> date = APMReceiptItemPurchaseDate(item);
    // An undated item never equals a requested date and is dropped. A requested 1000.7 becomes
    // 1000 and matches a receipt date of 1000.
    if (wholeSeconds && date != wholeSeconds) continue;
    kept.push_back({date, &item});
  }
  // Undated items sort first; equal dates keep receipt order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.date < b.date; });
  std::vector<APMInAppPurchaseItem> result;
  result.reserve(kept.size());
  for (const Kept& k : kept) result.push_back(*k.item);
  // May be empty when nothing passed the filters, which is distinct from the none returned above;
  // callers have to handle both.
  return result;
}

std::optional<platform::Bytes> APMAppStoreReceiptData() {
  auto url = APMAEU::appStoreRURL();
  if (!url) return std::nullopt;
  auto contents = platform::FileManager::defaultManager().contentsAtPath(*url);
  if (!contents.ok() || contents->empty()) return std::nullopt;
  return std::move(contents).value();
}

bool APMIsAppVersionSameAsOriginalVersion() {
  OriginalVersionState& state = StoredOriginalVersion();
  std::lock_guard<std::mutex> lock(state.mu);
  // Computed with the lock held: concurrent first callers wait for one receipt read. The mutex is
  // not recursive, so ComputeIsOriginalVersion must not call back into this function.
  if (!state.answer) state.answer = ComputeIsOriginalVersion();
  return *state.answer;
}

void APMSetOriginalVersionAnswerForTesting(std::optional<bool> answer) {
  OriginalVersionState& state = StoredOriginalVersion();
  std::lock_guard<std::mutex> lock(state.mu);
  state.answer = answer;
}
