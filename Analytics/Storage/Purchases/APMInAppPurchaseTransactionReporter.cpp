/*
 * Turns purchased StoreKit transactions into internal purchase events. The queue callback filters
 * a batch, has uncached products looked up, and moves the work to a global queue, where the
 * receipt is parsed once and each transaction is classified against its records. The parameter map
 * carries both event data and marker flags: parametersForTransaction sets the markers, and
 * reportTransactionWithProduct turns some of them into an event name and removes them before
 * logging. If the product lookup fails outright, the batch is dropped and its fingerprints are
 * given back to the engine so that a redelivery can be handled.
 */
#include "Analytics/Storage/Purchases/APMInAppPurchaseTransactionReporter.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseReceipt.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/StoreKit/SKProductDiscount.h"

namespace {

using storekit::SKPaymentTransactionPtr;
using storekit::SKPaymentTransactionState;
using storekit::SKProduct;

constexpr const char* kOrigin = "auto";
// Prices are sent as whole millionths of the currency unit, so "4.99" becomes 4990000.
constexpr int kMicrosPower = 6;

// Receipt purchase types.
constexpr uint8_t kNonConsumable = 0;
// These values are compared with an optional type, so a record without a type equals none of them.
constexpr uint8_t kConsumable = 1;
constexpr uint8_t kNonRenewingSubscription = 2;
constexpr uint8_t kAutoRenewableSubscription = 3;

// Both present and equal (a missing ID equals nothing).
bool Same(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

bool IsFlagSet(const APMEvent::Parameters& parameters, const char* key) {
  auto found = parameters.find(key);
  return found != parameters.end() && found->second.isInt64() && found->second.int64Value() == 1;
}

void SetFlag(APMEvent::Parameters& parameters, const char* key) { parameters.insert_or_assign(key, APMValue(1)); }

// price x 10^6 x factor, exact and truncated once; none for no price or a
// result outside int64.
std::optional<int64_t> Micros(const std::string& price, int64_t factor) {
  auto number = APMDecimalNumber::fromString(price);
  if (!number || !SKProduct::isDecimalText(price)) return std::nullopt;
  // The factor goes in before truncation: "0.0000005" with factor 2 gives 1, while truncating the
  // unit price first would give 0.
  return number->truncatedInt64Product(factor, kMicrosPower);
}

// Sets "price" and, for a non-zero quantity, "value" from a decimal price;
// each is left out when it does not fit in int64.
void SetPrice(APMEvent::Parameters& parameters, const std::string& price, int64_t quantity) {
  // Erased first because this also runs a second time with a discount price. If that price does
  // not fit, the full price must not remain in its place; the missing key then makes
  // parametersForTransaction return none.
  parameters.erase("price");
  if (auto micros = Micros(price, 1)) parameters.insert_or_assign("price", APMValue(*micros));
  // "4.99" with quantity 2 gives price 4990000 and value 9980000. With quantity 0 "value" is left
  // as it was, so it is normally absent and the final check for required keys fails.
  if (quantity != 0) {
    parameters.erase("value");
    if (auto value = Micros(price, quantity)) parameters.insert_or_assign("value", APMValue(*value));
  }
}

// Both amounts become 0, which also satisfies the final check for "price" and "value" when the
// product had no usable price of its own.
void ApplyFreeTrial(APMEvent::Parameters& parameters) {
  auto price = parameters.find("price");
  // Must come before the price is overwritten, or the original amount is lost.
  if (price != parameters.end()) parameters.insert_or_assign("original_price", price->second);
  SetFlag(parameters, "price_is_discounted");
  parameters.insert_or_assign("price", APMValue(int64_t{0}));
  parameters.insert_or_assign("value", APMValue(int64_t{0}));
}

// A renewal or, right after a free-trial item, its conversion to paid.
void MarkRenewal(APMEvent::Parameters& parameters, const std::vector<APMInAppPurchaseItem>& sortedItems,
                 const std::optional<APMInAppPurchaseItem>& item) {
  // Equal IDs mean a first purchase, which gets no flag. Same is false when either ID is missing,
  // so such an item goes on as a renewal.
  if (!item || Same(item->originalTransactionID, item->transactionID)) return;
  // The list has to be one product's items with the earliest first, as APMFilteredReceiptItems
  // returns them; only then is the preceding element the previous purchase. The item is a copy, so
  // it is looked up by value.
  auto found = std::find(sortedItems.begin(), sortedItems.end(), *item);
  const bool previousIsFreeTrial =
      found != sortedItems.end() && found != sortedItems.begin() && std::prev(found)->isFreeTrial();
  SetFlag(parameters, previousIsFreeTrial ? "sub_convert" : "sub_renew");
}

}  // namespace

const std::shared_ptr<APMInAppPurchaseTransactionReporter>& APMInAppPurchaseTransactionReporter::sharedInstance() {
  // The pointer is never deleted, so the shared reporter outlives static destruction and callbacks
  // can still use it.
  static const auto* instance = new std::shared_ptr<APMInAppPurchaseTransactionReporter>(
      create(APMInAppPurchaseProductCache::sharedInstance()));
  return *instance;
}

// The reporter has to be owned by a shared_ptr: the queue callback takes weak_from_this(), and
// without an owner that pointer would be empty and no batch would be reported.
std::shared_ptr<APMInAppPurchaseTransactionReporter> APMInAppPurchaseTransactionReporter::create(
    std::shared_ptr<APMInAppPurchaseProductCache> productCache) {
  return std::make_shared<APMInAppPurchaseTransactionReporter>(PrivateTag{}, std::move(productCache));
}

APMInAppPurchaseTransactionReporter::APMInAppPurchaseTransactionReporter(
    PrivateTag, std::shared_ptr<APMInAppPurchaseProductCache> productCache)
    : productCache_(std::move(productCache)) {}

// Only hands work on: classification and receipt reading run later on the global queue. The
// transactions are captured by value, so the caller's vector need not live that long.
void APMInAppPurchaseTransactionReporter::paymentQueueUpdatedFilteredTransactions(
    storekit::SKPaymentQueue& queue, const std::vector<SKPaymentTransactionPtr>& transactions) {
  (void)queue;
  std::vector<SKPaymentTransactionPtr> kept;
  std::set<std::string> missing;
  for (const SKPaymentTransactionPtr& transaction : transactions) {
    if (!transaction || transaction->transactionState != SKPaymentTransactionState::kPurchased) continue;
    const std::string& productID = transaction->payment.productIdentifier;
    if (productID.empty()) continue;
    kept.push_back(transaction);
    // A set, so several transactions of one product ask for it once.
    if (!productCache_->cachedProductForProductIdentifier(productID)) missing.insert(productID);
  }
  if (kept.empty()) return;
  const platform::DispatchQueuePtr& global = platform::DispatchQueue::global(platform::QueuePriority::defaultPriority);
  // A weak pointer, so pending work does not keep the reporter alive; if it is gone by then, the
  // batch is not reported.
  std::weak_ptr<APMInAppPurchaseTransactionReporter> weakSelf = weak_from_this();
  if (missing.empty()) {
    global->async([weakSelf, kept] {
      if (auto self = weakSelf.lock()) self->reportTransactionsFromArray(kept);
    });
    return;
  }
  // One uncached product makes the whole batch wait, so its transactions are reported together and
  // share one receipt read.
  productCache_->requestProductsWithProductIdentifiers(
      missing, global,
      [weakSelf, kept](const APMInAppPurchaseProductCache::Products& products, const std::set<std::string>&,
                       const std::optional<APMError>& error) {
        // Dropped only if there is an error and not a single product. With a partial result the
        // batch goes on, and a transaction whose product is still not in the cache is skipped
        // later with log 40026.
        if (error && products.empty()) {
          // Needs no reporter instance, so the fingerprints are released even if the reporter has
          // been destroyed meanwhile.
          dropBatch(kept, error);
          return;
        }
        if (auto self = weakSelf.lock()) self->reportTransactionsFromArray(kept);
      });
}

void APMInAppPurchaseTransactionReporter::dropBatch(const std::vector<SKPaymentTransactionPtr>& transactions,
                                                    const std::optional<APMError>& error) {
  Log().logWithLevel(1, 21027, "Cannot request product information. Error",
                     error ? APMLogContext(*error) : APMLogContext());
  // The engine stored these fingerprints before the lookup: kept, they would
  // make the purchases' redelivery look like duplicates and lose them.
  std::vector<std::string> fingerprints;
  for (const SKPaymentTransactionPtr& transaction : transactions) {
    // None for a transaction without a usable identifier; there is nothing to release for it.
    auto fingerprint = transactionFingerprint(transaction);
    if (fingerprint && !fingerprint->empty()) fingerprints.push_back(*fingerprint);
  }
  if (!fingerprints.empty()) APMEngineHooks::forgetPurchaseFingerprints(fingerprints);
}

void APMInAppPurchaseTransactionReporter::reportTransactionsFromArray(
    const std::vector<SKPaymentTransactionPtr>& transactions) {
  // Read once per batch and kept by the batch alone.
  const std::optional<std::vector<APMInAppPurchaseItem>> receiptItems = parsePurchasedItemsFromReceipt();
  for (const SKPaymentTransactionPtr& transaction : transactions) {
    if (!transaction) continue;
    const std::optional<SKProduct> product =
        productCache_->cachedProductForProductIdentifier(transaction->payment.productIdentifier);
    // Only a restored or repeated purchase is expected to carry an original transaction; without
    // one, restoredOrRepurchased is later false.
    const std::optional<std::string> original =
        transaction->originalTransaction ? transaction->originalTransaction->transactionIdentifier : std::nullopt;
    reportTransactionWithProduct(product, transaction->payment.quantity, transaction->transactionIdentifier,
                                 original, transaction->transactionDate, receiptItems);
  }
}

std::optional<std::vector<APMInAppPurchaseItem>> APMInAppPurchaseTransactionReporter::parsePurchasedItemsFromReceipt() {
  std::optional<platform::Bytes> receipt = APMAppStoreReceiptData();
  if (!receipt) return std::nullopt;
  auto items = APMPurchaseItemsOfReceipt(receipt);
  Log().logWithLevel(7, 21028, "Parsed purchase items from receipt", static_cast<int64_t>(items ? items->size() : 0));
  return items;
}

// Chooses the event name from the marker flags. Parameters of none mean that the transaction is
// not logged at all, not even as invalid.
void APMInAppPurchaseTransactionReporter::reportTransactionWithProduct(
    const std::optional<SKProduct>& product, int64_t paymentQuantity,
    const std::optional<std::string>& transactionIdentifier,
    const std::optional<std::string>& originalTransactionIdentifier, std::optional<double> transactionDate,
    const std::optional<std::vector<APMInAppPurchaseItem>>& receiptItems) {
  std::optional<APMEvent::Parameters> parameters = parametersForTransaction(
      product, paymentQuantity, transactionIdentifier, originalTransactionIdentifier, transactionDate, receiptItems);
  if (!parameters || parameters->empty()) return;
  std::string name = "_iap";
  if (IsFlagSet(*parameters, "invalid")) {
    // Marker flags are taken out before logging because the name already says the same. Others,
    // such as "subscription" and "free_trial", stay in the event.
    parameters->erase("invalid");
    if (APMAEU::isASRS()) SetFlag(*parameters, "sandbox");
    name = "_iapx";
  }
  // A later block would override the name set by an earlier one, but parametersForTransaction
  // never combines "invalid" with a renewal flag, and MarkRenewal sets at most one of its two.
  if (IsFlagSet(*parameters, "sub_renew")) {
    parameters->erase("sub_renew");
    name = "_assr";
  }
  if (IsFlagSet(*parameters, "sub_convert")) {
    parameters->erase("sub_convert");
    name = "_assc";
  }
  APMEngineHooks::logInternalEvent(kOrigin, name, *parameters);
}

// Works in three steps: basic values from the product, classification against the product's
// receipt records, then discount prices chosen by the flags of the second step. A final check
// returns none if a required key is absent.
std::optional<APMEvent::Parameters> APMInAppPurchaseTransactionReporter::parametersForTransaction(
    const std::optional<SKProduct>& product, int64_t quantity, const std::optional<std::string>& transactionID,
    const std::optional<std::string>& originalTransactionID, std::optional<double> transactionDate,
    const std::optional<std::vector<APMInAppPurchaseItem>>& receiptItems) const {
  if (!product) {
    Log().logWithLevel(8, 40026, "IAP Transaction cannot be created from nil product");
    return std::nullopt;
  }
  if (product->productIdentifier.empty()) {
    Log().logWithLevel(8, 40027, "IAP Transaction cannot be created from empty or nil product ID");
    return std::nullopt;
  }
  const std::string& productID = product->productIdentifier;
  APMEvent::Parameters parameters;
  parameters.insert_or_assign("product_id", APMValue(productID));
  // Without a product price neither the amounts nor the quantity are set; such a transaction can
  // pass the final check only if a later discount step supplies the amounts.
  if (!product->price.empty()) {
    SetPrice(parameters, product->price, quantity);
    if (quantity != 0) parameters.insert_or_assign("quantity", APMValue(quantity));
  }
  if (!product->currencyCode.empty()) parameters.insert_or_assign("currency", APMValue(product->currencyCode));
  if (!product->localizedTitle.empty()) {
    parameters.insert_or_assign("product_name", APMValue(product->localizedTitle));
  }
  // Only logged: a missing ID does not stop the report, it just makes restoredOrRepurchased false.
  if (!IsNonEmpty(transactionID)) Log().logWithLevel(8, 40003, "Transaction ID cannot be nil or empty.");
  const bool restoredOrRepurchased =
      IsNonEmpty(transactionID) && IsNonEmpty(originalTransactionID) && *transactionID != *originalTransactionID;

  const std::vector<APMInAppPurchaseItem> noItems;
  // Filtered by product alone here; the date comes in later, and only where several records may
  // exist. The product ID was checked to be non-empty above, since an empty one would turn the
  // filter off and give none.
  const std::optional<std::vector<APMInAppPurchaseItem>> items =
      APMFilteredReceiptItems(receiptItems ? *receiptItems : noItems, productID, std::nullopt);
  if (!items || items->empty()) {
    Log().logWithLevel(8, 40020, "Transaction missing in receipt will be reported as invalid");
    SetFlag(parameters, "invalid");
  } else {
    // Items are sorted with the earliest first, so this is the latest purchase of the product. Its
    // type decides the classification for the whole group, including when an older record matches
    // the transaction.
    const APMInAppPurchaseItem& last = items->back();
    const std::optional<uint8_t> type = last.purchaseType;
    // A web order ID is enough on its own, which covers records that carry no purchase type.
    const bool subscriptionLike =
        type == kNonRenewingSubscription || type == kAutoRenewableSubscription || last.webOrderLineItemID.has_value();
    // Tested before the single-record cases, otherwise a restored non-consumable with one matching
    // record would be reported as a new purchase.
    if (type == kNonConsumable && restoredOrRepurchased) {
      Log().logWithLevel(8, 40005, "Restore/repurchase of non-consumable item will be reported as invalid");
      SetFlag(parameters, "invalid");
    } else if (items->size() == 1 && !subscriptionLike && Same(last.transactionID, last.originalTransactionID)) {
      if (type == kConsumable) Log().logWithLevel(8, 40021, "Transaction of consumable item will be reported");
      if (type == kNonConsumable) {
        Log().logWithLevel(8, 40022, "Transaction of non-consumable item will be reported");
      }
      // "_did" depends only on the original transaction and the product, so the same purchase gets
      // the same value each time it is reported.
      parameters.insert_or_assign(
          "_did", APMValue(purchaseIdentity(last.originalTransactionID, std::nullopt, last.productID)));
    } else if (items->size() == 1 && !subscriptionLike) {
      Log().logWithLevel(8, 40007,
                         "Transaction with mismatched transaction ID and original transaction ID will be reported as "
                         "consumable");
    } else {
      // Reached with several records or a subscription, so the transaction is tied to one record
      // by purchase date in whole seconds. Without a transaction date nothing matches.
      const std::vector<APMInAppPurchaseItem> matches =
          transactionDate ? APMFilteredReceiptItems(*items, productID, transactionDate).value_or(noItems) : noItems;
      if (matches.empty() && subscriptionLike) {
        Log().logWithLevel(8, 40023, "Subscription transaction missing in receipt will be reported as invalid");
        SetFlag(parameters, "invalid");
        SetFlag(parameters, "subscription");
      } else if (matches.size() >= 2) {
        Log().logWithLevel(8, 40024, "Subscription transaction with duplicate transaction date will be reported as invalid",
                           static_cast<int64_t>(matches.size()));
        SetFlag(parameters, "invalid");
        SetFlag(parameters, "subscription");
      } else {
        // None is possible only for a product that is not subscription-like, because a
        // subscription without a match was handled above. "_did" is then -1 and MarkRenewal
        // returns without a flag.
        const std::optional<APMInAppPurchaseItem> item =
            matches.empty() ? std::nullopt : std::optional<APMInAppPurchaseItem>(matches.front());
        const std::optional<std::string> itemOriginal = item ? item->originalTransactionID : std::nullopt;
        const std::optional<std::string> itemProduct = item ? item->productID : std::nullopt;
        if (type == kNonRenewingSubscription) {
          SetFlag(parameters, "subscription");
          // The web order ID is left out here, unlike in the branch below.
          parameters.insert_or_assign("_did", APMValue(purchaseIdentity(itemOriginal, std::nullopt, itemProduct)));
          Log().logWithLevel(8, 40025, "Transaction of non-renewing subscription will be reported");
        } else {
          // Set only for the first purchase; later periods are told apart by the flags of
          // MarkRenewal instead.
          if (item && Same(item->transactionID, item->originalTransactionID)) SetFlag(parameters, "subscription");
          // Including the web order ID gives periods with different IDs different "_did" values,
          // although they share one original transaction ID.
          parameters.insert_or_assign(
              "_did", APMValue(purchaseIdentity(itemOriginal, item ? item->webOrderLineItemID : std::nullopt,
                                                itemProduct)));
          const bool freeTrial = item && item->isFreeTrial();
          const bool introductoryOffer = item && item->isIntroductoryOffer();
          bool stopped = false;
          if (!freeTrial && !introductoryOffer) {
            Log().logWithLevel(8, 40008, "Transaction of auto-renewable subscription will be reported");
            // Gets the product's full list, not just the date matches, because it has to look at
            // the record before this one.
            MarkRenewal(parameters, *items, item);
          } else if (freeTrial) {
            SetFlag(parameters, "free_trial");
            if (restoredOrRepurchased) {
              Log().logWithLevel(8, 40011,
                                 "Repurchase of free-trial auto-renewable subscription will be reported as invalid");
              // "free_trial" stays set beside "invalid", so the amounts are still zeroed below and
              // the event can pass the check for required keys.
              SetFlag(parameters, "invalid");
              stopped = true;
            } else {
              Log().logWithLevel(8, 40009, "Transaction of free-trial auto-renewable subscription will be reported");
            }
          } else {
            SetFlag(parameters, "price_is_discounted");
            MarkRenewal(parameters, *items, item);
            Log().logWithLevel(8, 40018, "Transaction of introductory offer will be reported");
          }
          if ((freeTrial || introductoryOffer) && !stopped) {
            Log().logWithLevel(8, 40010, "Transaction of auto-renewable subscription renewal will be reported");
          }
        }
      }
    }
  }

  // Discounts.
  if (IsFlagSet(parameters, "free_trial")) {
    // The receipt alone decides this case; the product's introductory price is not consulted.
    ApplyFreeTrial(parameters);
  } else if (IsFlagSet(parameters, "price_is_discounted") && storekit::SKProductDiscount::isClassAvailable() &&
             product->introductoryPrice) {
    const storekit::SKProductDiscount& discount = *product->introductoryPrice;
    // The version test comes first, so the payment mode is looked at only on 11.2 or later; on
    // older systems the discount is judged by its price.
    if (APMEnvironmentInfo::systemVersionAtLeast(11, 2) &&
        discount.paymentMode == storekit::SKProductDiscountPaymentMode::kFreeTrial) {
      ApplyFreeTrial(parameters);
    } else if (!discount.price.empty()) {
      auto price = parameters.find("price");
      // Saved before SetPrice replaces it. A 9.99 product with a 4.99 offer and quantity 1 ends
      // with original_price 9990000 and both price and value 4990000.
      if (price != parameters.end()) parameters.insert_or_assign("original_price", price->second);
      SetPrice(parameters, discount.price, quantity);
    }
  }

  // This also covers amounts left out by SetPrice: a price outside int64, or quantity 0 without a
  // free trial, means no event.
  for (const char* required : {"price", "value", "currency", "product_id"}) {
    if (parameters.find(required) == parameters.end()) return std::nullopt;
  }
  return parameters;
}

// Gives a stable key for a purchased transaction, or none if its identifier cannot tell it from
// others. The error code is read only for the log lines.
std::optional<std::string> APMInAppPurchaseTransactionReporter::transactionFingerprint(
    const SKPaymentTransactionPtr& transaction) {
  if (!transaction) {
    Log().logWithLevel(2, 21014, "Transaction is nil");
    return std::nullopt;
  }
  if (transaction->transactionState != SKPaymentTransactionState::kPurchased) return std::nullopt;
  const APMLogContext errorCode =
      transaction->errorCode ? APMLogContext(static_cast<int64_t>(*transaction->errorCode)) : APMLogContext();
  const std::optional<std::string>& identifier = transaction->transactionIdentifier;
  if (!identifier) {
    Log().logWithLevel(2, 21015, "Transaction identifier is nil. Code", errorCode);
    return std::nullopt;
  }
  // Tested before the zero check, because the search below also returns npos for an empty string
  // and would log it as zeroes.
  if (identifier->empty()) {
    Log().logWithLevel(2, 21016, "Transaction identifier is empty. Code", errorCode);
    return std::nullopt;
  }
  // Catches identifiers made only of zeroes and dashes, such as "0000-0000", which would give
  // unrelated transactions the same fingerprint.
  if (identifier->find_first_not_of("0-") == std::string::npos) {
    Log().logWithLevel(2, 21017, "Transaction identifier is only zeroes. Code", errorCode);
    return std::nullopt;
  }
  return apm_MD5String(*identifier);
}

// The parts are joined without separators: original "1000", web order ID 25 and product "pro" give
// "100025pro". Changing the order or format would change the "_did" of purchases already reported.
int64_t APMInAppPurchaseTransactionReporter::purchaseIdentity(const std::optional<std::string>& originalTransactionID,
                                                              std::optional<uint64_t> webOrderLineItemID,
                                                              const std::optional<std::string>& productID) {
  // -1 is shared by all purchases lacking either ID, so it does not identify one.
  if (!IsNonEmpty(originalTransactionID) || !IsNonEmpty(productID)) return -1;
  std::string text = *originalTransactionID;
  if (webOrderLineItemID) text += std::to_string(*webOrderLineItemID);
  text += *productID;
  return apm_64LSBMD5(platform::Bytes(text.begin(), text.end()));
}
