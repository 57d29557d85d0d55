// Purchase reporting: one table of transaction classifications against
// receipt items, the purchase identity and fingerprint, exact prices, the
// entry with its product lookup, a dropped batch, and overlapping batches.
#include "Analytics/Storage/Purchases/APMInAppPurchaseTransactionReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "tests/Analytics/Storage/PurchaseFixture.h"
#include "tests/Analytics/Storage/ReceiptWriter.h"

namespace {

using receipttest::Purchase;
using receipttest::Receipt;
using storekit::SKPaymentTransaction;
using storekit::SKPaymentTransactionPtr;
using storekit::SKPaymentTransactionState;
using storekit::SKProduct;
using storekit::SKProductDiscount;
using storekit::SKProductDiscountPaymentMode;
using Parameters = APMEvent::Parameters;

// Checks how finished store transactions become logged purchase events. Receipts are written to
// disk and parsed back, then single transactions are reported with a known product, or whole
// batches go through the entry, which asks the product cache for what it does not know. The event
// logger hook collects the results, and the tests compare event name, parameters and the logged
// classification code. Later fixtures add a real database behind the duplicate filter, and threads
// that swap the receipt while batches run. Dates hang together: transactions made by the helper
// are dated at the same instant as the noon receipt text.
constexpr double kNoon = 1772366400;  // 2026-03-01T12:00:00Z
constexpr const char* kNoonText = "2026-03-01T12:00:00Z";
constexpr const char* kFebruaryText = "2026-02-01T12:00:00Z";
constexpr const char* kFirstID = "1000000123456789";
constexpr const char* kSecondID = "1000000123456790";
constexpr uint64_t kLineItem = 1000000055555555;
// These are the expected identities for the first transaction ID: with coins.100 and no line item,
// and with sub.monthly and kLineItem. They are written out as numbers so that a change in how
// identities are computed fails here.
constexpr int64_t kCoinsDid = 7062938597830631169;
constexpr int64_t kMonthlyDid = 9160176852588530424;

struct LoggedEvent {
  std::string origin;
  std::string name;
  Parameters parameters;
};

const SKProduct kCoins{"coins.100", "0.99", "EUR", "100 coins", std::nullopt};
const SKProduct kMonthly{"sub.monthly", "4.99", "EUR", "Monthly", std::nullopt};

// The product is taken by value, so the shared constants keep having no introductory price.
SKProduct WithIntroductoryPrice(SKProduct product, const std::string& price, SKProductDiscountPaymentMode mode) {
  product.introductoryPrice = SKProductDiscount{price, mode};
  return product;
}

// Prices are in millionths of the currency unit: "0.99" is 990000, and three of them give a value
// of 2970000. The multiplication is exact only when the price has at most six decimals, so the
// test with smaller fractions compares single keys instead.
Parameters Base(const SKProduct& product, int64_t price, int64_t quantity = 1) {
  return {{"product_id", APMValue(product.productIdentifier)},
          {"price", APMValue(price)},
          {"value", APMValue(price * quantity)},
          {"quantity", APMValue(quantity)},
          {"currency", APMValue(product.currencyCode)},
          {"product_name", APMValue(product.localizedTitle)}};
}

// An extra key replaces one that Base has already set, and the extras can only be integers.
Parameters With(Parameters parameters, const std::map<std::string, int64_t>& extra) {
  for (const auto& [key, value] : extra) parameters.insert_or_assign(key, APMValue(value));
  return parameters;
}

Purchase Item(const std::string& product, const std::string& transaction, const std::string& original,
              const std::string& date, uint64_t type) {
  Purchase p;
  p.productID = product;
  p.transactionID = transaction;
  p.originalTransactionID = original;
  p.purchaseDate = date;
  p.type = type;
  return p;
}

// Each period belongs to the same original purchase, so the original ID is fixed and only the
// transaction ID, date and line item tell periods apart. The flags are left unset unless asked
// for, which keeps the attribute out instead of giving it a 0.
Purchase Subscription(const std::string& transaction, const std::string& date, uint64_t lineItem,
                      bool freeTrial = false, bool introductory = false) {
  Purchase p = Item("sub.monthly", transaction, kFirstID, date, 3);
  p.webOrderLineItemID = lineItem;
  if (freeTrial) p.freeTrial = 1;
  if (introductory) p.introductoryOffer = 1;
  return p;
}

SKPaymentTransactionPtr Transaction(const std::string& product, std::optional<std::string> id,
                                    SKPaymentTransactionState state = SKPaymentTransactionState::kPurchased) {
  auto transaction = std::make_shared<SKPaymentTransaction>();
  transaction->transactionState = state;
  transaction->payment.productIdentifier = product;
  transaction->transactionIdentifier = std::move(id);
  // The date matches receipt items made with kNoonText; a test that needs another date has to
  // change it afterwards or call the reporter directly.
  transaction->transactionDate = kNoon;
  return transaction;
}

class PurchaseReporterTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    cache_ = APMInAppPurchaseProductCache::create();
    reporter_ = APMInAppPurchaseTransactionReporter::create(cache_);
    // The hook keeps a pointer to the fixture. The lock covers loggers called from another thread
    // than the test's.
    APMEngineHooks::setInternalEventLogger(
        [this](const std::string& origin, const std::string& name, const Parameters& parameters) {
          std::lock_guard<std::mutex> lock(mu_);
          events_.push_back({origin, name, parameters});
        });
  }
  // Returns a copy, so a test can look through the events without holding the lock.
  std::vector<LoggedEvent> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  void ClearEvents() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }
  // Products the cache knows, as after an answer.
  void Known(const std::vector<SKProduct>& products) {
    ASSERT_TRUE(storekit::StoreCatalogue::shared().setProducts(products).ok());
    std::set<std::string> ids;
    for (const SKProduct& product : products) ids.insert(product.productIdentifier);
    // The handler does nothing but must be there, because the cache sends no request when it is
    // null. The products are in the cache only after the clock has run.
    cache_->requestProductsWithProductIdentifiers(ids, platform::DispatchQueue::main(),
                                                  [](const auto&, const auto&, const auto&) {});
    ASSERT_TRUE(clock_->runUntilIdle());
  }

  std::shared_ptr<APMInAppPurchaseProductCache> cache_;
  std::shared_ptr<APMInAppPurchaseTransactionReporter> reporter_;
  std::mutex mu_;
  std::vector<LoggedEvent> events_;
};

TEST_F(PurchaseReporterTest, ClassifiesTransactionsAgainstTheReceipt) {
  struct Case {
    const char* name;
    std::optional<std::vector<Purchase>> receipt;  // none: no readable receipt
    SKProduct product;
    int64_t quantity;
    std::optional<std::string> transactionID;
    std::optional<std::string> originalID;
    double date;
    std::optional<std::string> event;  // none: nothing logged
    Parameters parameters;
    int code;  // a classification line that must be logged
    // The last three members have defaults, so a row spells them out only when the system version,
    // the discount class or the receipt's file name matters.
    std::string systemVersion = "17.0";
    bool discountClass = true;
    std::string receiptName = "receipt";
  };
  // The receipt item's type picks the path. For a single matching purchase, type 1 is logged as
  // 40021, type 0 as 40022 and type 2 as 40025; type 3 marks the renewing subscriptions below.
  const Purchase coins = Item("coins.100", kFirstID, kFirstID, kNoonText, 1);
  const Purchase february = Subscription(kFirstID, kFebruaryText, kLineItem - 1);
  // With February before it, a transaction dated noon matches this item and counts as a renewal,
  // "_assr". When the earlier item was a free trial, the same transaction becomes "_assc". At noon
  // + 60 no item matches, and with two items at noon the choice is open; both cases log "_iapx"
  // without "_did".
  const Purchase march = Subscription(kSecondID, kNoonText, kLineItem);
  // With the discount class available the event takes 490000 as the price and 4990000 as the
  // original price. Without the class the price stays 4990000 and no original price is given, but
  // the event is still marked as discounted.
  const SKProduct introductory = WithIntroductoryPrice(kMonthly, "0.49", SKProductDiscountPaymentMode::kPayAsYouGo);
  // The payment mode matters only from system version 11.2: there the price is 0, while on 11.1
  // the same discount is charged at its stated 490000. Both versions log 40010.
  const SKProduct freeTrialDiscount = WithIntroductoryPrice(kMonthly, "0.49", SKProductDiscountPaymentMode::kFreeTrial);
  // The price is forced to 0 by the receipt's flag, since kMonthly itself has no introductory
  // price. Reported under another transaction ID with this one as its original, the trial turns
  // from "_iap" into "_iapx".
  const Purchase trialItem = Subscription(kFirstID, kNoonText, kLineItem, /*freeTrial=*/true);
  const Purchase introItem = Subscription(kFirstID, kNoonText, kLineItem, false, /*introductory=*/true);
  // These are the same arguments that the identity test ties to kMonthlyDid, so both names stand
  // for one number.
  const int64_t trialDid =
      APMInAppPurchaseTransactionReporter::purchaseIdentity(kFirstID, kLineItem, std::string("sub.monthly"));
  SKProduct noCurrency = kCoins;
  noCurrency.currencyCode.clear();
  SKProduct noTitle = kCoins;
  noTitle.localizedTitle.clear();
  // A missing title only removes "product_name" from the event, whereas a missing currency stops
  // the event altogether.
  Parameters untitled = With(Base(kCoins, 990000), {{"_did", kCoinsDid}});
  untitled.erase("product_name");

  // A transaction the receipt does not confirm is still reported, but as "_iapx" and without
  // "_did". A restore shows by its original ID differing from its transaction ID. The consumable
  // with two receipt items and no match at its date keeps "_iap" and gets -1 as its identity. The
  // renewal half a second after noon still finds the noon item, because dates match by whole
  // second.
  const std::vector<Case> cases = {
      {"consumable bought once", std::vector<Purchase>{coins}, kCoins, 1, kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(kCoins, 990000), {{"_did", kCoinsDid}}), 40021},
      {"three at once", std::vector<Purchase>{coins}, kCoins, 3, kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(kCoins, 990000, 3), {{"_did", kCoinsDid}}), 40021},
      {"non-consumable", std::vector<Purchase>{Item("coins.100", kFirstID, kFirstID, kNoonText, 0)}, kCoins, 1,
       kFirstID, std::nullopt, kNoon, "_iap", With(Base(kCoins, 990000), {{"_did", kCoinsDid}}), 40022},
      {"restore of a non-consumable", std::vector<Purchase>{Item("coins.100", kFirstID, kFirstID, kNoonText, 0)},
       kCoins, 1, kSecondID, kFirstID, kNoon, "_iapx", Base(kCoins, 990000), 40005},
      {"restore from a sandbox receipt",
       std::vector<Purchase>{Item("coins.100", kFirstID, kFirstID, kNoonText, 0)}, kCoins, 1, kSecondID, kFirstID,
       kNoon, "_iapx", With(Base(kCoins, 990000), {{"sandbox", 1}}), 40005, "17.0", true, "sandboxReceipt"},
      {"receipt item with mismatched IDs", std::vector<Purchase>{Item("coins.100", kSecondID, kFirstID, kNoonText, 1)},
       kCoins, 1, kSecondID, std::nullopt, kNoon, "_iap", Base(kCoins, 990000), 40007},
      {"missing in the receipt", std::vector<Purchase>{march}, kCoins, 1, kFirstID, std::nullopt, kNoon, "_iapx",
       Base(kCoins, 990000), 40020},
      {"no receipt", std::nullopt, kCoins, 1, kFirstID, std::nullopt, kNoon, "_iapx", Base(kCoins, 990000), 40020},
      {"empty transaction ID goes on", std::vector<Purchase>{coins}, kCoins, 1, "", std::nullopt, kNoon, "_iap",
       With(Base(kCoins, 990000), {{"_did", kCoinsDid}}), 40003},
      {"monthly renewal", std::vector<Purchase>{march, february}, kMonthly, 1, kSecondID, kFirstID, kNoon, "_assr",
       With(Base(kMonthly, 4990000), {{"_did", kMonthlyDid}}), 40008},
      {"renewal dated half a second past the receipt's second", std::vector<Purchase>{february, march}, kMonthly, 1,
       kSecondID, kFirstID, kNoon + 0.5, "_assr", With(Base(kMonthly, 4990000), {{"_did", kMonthlyDid}}), 40008},
      {"first paid period after a free trial",
       std::vector<Purchase>{Subscription(kFirstID, kFebruaryText, kLineItem - 1, true), march}, kMonthly, 1,
       kSecondID, kFirstID, kNoon, "_assc", With(Base(kMonthly, 4990000), {{"_did", kMonthlyDid}}), 40008},
      {"first subscription purchase", std::vector<Purchase>{Subscription(kFirstID, kNoonText, kLineItem)}, kMonthly,
       1, kFirstID, std::nullopt, kNoon, "_iap", With(Base(kMonthly, 4990000), {{"subscription", 1}, {"_did", trialDid}}),
       40008},
      {"free trial", std::vector<Purchase>{trialItem}, kMonthly, 1, kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(kMonthly, 0), {{"subscription", 1}, {"_did", trialDid}, {"free_trial", 1}, {"price_is_discounted", 1},
                                 {"original_price", 4990000}}),
       40009},
      {"free trial bought again", std::vector<Purchase>{trialItem}, kMonthly, 1, kSecondID, kFirstID, kNoon, "_iapx",
       With(Base(kMonthly, 0), {{"subscription", 1}, {"_did", trialDid}, {"free_trial", 1}, {"price_is_discounted", 1},
                                 {"original_price", 4990000}}),
       40011},
      {"introductory offer", std::vector<Purchase>{introItem}, introductory, 1, kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(introductory, 490000), {{"subscription", 1}, {"_did", trialDid}, {"price_is_discounted", 1},
                                          {"original_price", 4990000}}),
       40018},
      {"introductory offer without the discount class", std::vector<Purchase>{introItem}, introductory, 1, kFirstID,
       std::nullopt, kNoon, "_iap",
       With(Base(introductory, 4990000), {{"subscription", 1}, {"_did", trialDid}, {"price_is_discounted", 1}}),
       40018, "17.0", false},
      {"free-trial discount on 11.2", std::vector<Purchase>{introItem}, freeTrialDiscount, 1, kFirstID, std::nullopt,
       kNoon, "_iap",
       With(Base(freeTrialDiscount, 0), {{"subscription", 1}, {"_did", trialDid}, {"price_is_discounted", 1},
                                         {"original_price", 4990000}}),
       40010, "11.2"},
      {"free-trial discount on 11.1 takes the discount price", std::vector<Purchase>{introItem}, freeTrialDiscount, 1,
       kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(freeTrialDiscount, 490000), {{"subscription", 1}, {"_did", trialDid}, {"price_is_discounted", 1},
                                              {"original_price", 4990000}}),
       40010, "11.1"},
      {"non-renewing subscription",
       std::vector<Purchase>{Item("sub.monthly", kFirstID, kFirstID, kNoonText, 2),
                             Item("sub.monthly", kSecondID, kSecondID, kFebruaryText, 2)},
       kMonthly, 1, kFirstID, std::nullopt, kNoon, "_iap",
       With(Base(kMonthly, 4990000),
            {{"subscription", 1},
             {"_did", APMInAppPurchaseTransactionReporter::purchaseIdentity(kFirstID, std::nullopt,
                                                                             std::string("sub.monthly"))}}),
       40025},
      {"subscription missing at its date", std::vector<Purchase>{february, march}, kMonthly, 1, kSecondID, kFirstID,
       kNoon + 60, "_iapx", With(Base(kMonthly, 4990000), {{"subscription", 1}}), 40023},
      {"two items at the same date",
       std::vector<Purchase>{Subscription(kFirstID, kNoonText, kLineItem - 1), march}, kMonthly, 1, kSecondID,
       kFirstID, kNoon, "_iapx", With(Base(kMonthly, 4990000), {{"subscription", 1}}), 40024},
      {"consumable missing at its date",
       std::vector<Purchase>{coins, Item("coins.100", kSecondID, kSecondID, kFebruaryText, 1)}, kCoins, 1, kFirstID,
       std::nullopt, kNoon + 60, "_iap", With(Base(kCoins, 990000), {{"_did", -1}}), 40008},
      {"no currency", std::vector<Purchase>{coins}, noCurrency, 1, kFirstID, std::nullopt, kNoon, std::nullopt, {},
       40021},
      {"no title", std::vector<Purchase>{coins}, noTitle, 1, kFirstID, std::nullopt, kNoon, "_iap", untitled, 40021},
      {"quantity 0 has no value", std::vector<Purchase>{coins}, kCoins, 0, kFirstID, std::nullopt, kNoon,
       std::nullopt, {}, 40021},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile starts fresh for each row, and the discount class is set for each row too, so a
    // row with 11.1 or without the class does not affect the next.
    uikit::DeviceProfile profile = uikit::DeviceProfile::phone390x844();
    profile.systemVersion = c.systemVersion;
    uikit::Device::setCurrent(profile);
    SKProductDiscount::setClassAvailable(c.discountClass);
    std::optional<std::vector<APMInAppPurchaseItem>> items;
    if (c.receipt) {
      InstallReceipt(Receipt(*c.receipt), c.receiptName);
      items = APMInAppPurchaseTransactionReporter::parsePurchasedItemsFromReceipt();
      ASSERT_TRUE(items);
    } else {
      // The path leads into a directory that does not exist, so parsing gives no list. That
      // differs from a receipt with no purchases, which would give an empty one.
      storekit::AppStoreReceipt::setURL(root_.path() + "/none/" + c.receiptName);
      ASSERT_FALSE(APMInAppPurchaseTransactionReporter::parsePurchasedItemsFromReceipt());
    }
    ClearEvents();
    ForgetLog();
    reporter_->reportTransactionWithProduct(c.product, c.quantity, c.transactionID, c.originalID, c.date, items);
    // The events are read without running the clock, so reporting with a product in hand must log
    // before it returns.
    std::vector<LoggedEvent> events = Events();
    if (c.event) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].origin, "auto");
      EXPECT_EQ(events[0].name, *c.event);
      EXPECT_EQ(events[0].parameters, c.parameters);
    } else {
      EXPECT_TRUE(events.empty());
    }
    // Checked for rows without an event as well: a missing currency or a quantity of 0 drops the
    // event only after the transaction has been classified as 40021.
    EXPECT_TRUE(Logged(c.code));
  }
}

TEST_F(PurchaseReporterTest, TransactionsThatCannotBeDescribed) {
  struct Case {
    const char* name;
    std::optional<SKProduct> product;
    int code;
  };
  SKProduct unnamed = kCoins;
  unnamed.productIdentifier.clear();
  SKProduct unpriced = kCoins;
  unpriced.price.clear();
  SKProduct huge = kCoins;
  // 99999999999999 x 10^6 is about 10^20, while int64 ends near 9.2 x 10^18.
  huge.price = "99999999999999";  // x 10^6 is past int64
  // The first two rows stop before classification and log their own codes. The two price rows
  // still log 40021, so they are classified first and dropped when the price cannot be expressed.
  const Case cases[] = {
      {"no product", std::nullopt, 40026},
      {"no product ID", unnamed, 40027},
      {"no price", unpriced, 40021},
      {"price past int64", huge, 40021},
  };
  InstallReceipt(Receipt({Item("coins.100", kFirstID, kFirstID, kNoonText, 1)}));
  auto items = APMInAppPurchaseTransactionReporter::parsePurchasedItemsFromReceipt();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetLog();
    reporter_->reportTransactionWithProduct(c.product, 1, kFirstID, std::nullopt, kNoon, items);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Logged(c.code));
  }
}

TEST_F(PurchaseReporterTest, PricesAreExactDecimalMicros) {
  struct Case {
    const char* price;
    int64_t quantity;
    std::optional<int64_t> micros;
    std::optional<int64_t> value;
  };
  // The product is formed exactly and truncated once at the end. 0.0000015 x 10^6 is 1.5 and gives
  // 1; times 3 it is 4.5 and gives 4, not 3. 9223372036854.775807 lands exactly on INT64_MAX, one
  // more millionth gives no result, and so does a quantity of 2 although the single price still
  // fits.
  const Case cases[] = {
      {"2.01", 1, 2010000, 2010000},  // a double gives 2009999
      {"0.0000015", 3, 1, 4},         // truncated once, not per unit
      {"0.99", 7, 990000, 6930000},
      {"9223372036854.775807", 1, INT64_MAX, INT64_MAX},
      {"9223372036854.775808", 1, std::nullopt, std::nullopt},
      {"9223372036854.775807", 2, INT64_MAX, std::nullopt},
      {"0", 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " x " + std::to_string(c.quantity));
    auto number = APMDecimalNumber::fromString(c.price);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->truncatedInt64Product(1, 6), c.micros);
    EXPECT_EQ(number->truncatedInt64Product(c.quantity, 6), c.value);
  }
  // The negative side reaches one further than the positive one, so a check on the magnitude alone
  // would refuse this number.
  auto negative = APMDecimalNumber::fromString("-9223372036854.775808");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->truncatedInt64Product(1, 6), INT64_MIN);
  EXPECT_EQ(APMDecimalNumber::fromString("-1.9")->truncatedInt64Product(1, 0), -1) << "toward zero";
  // 120 x -2 x 10^2 is -24000: a negative quantity and another power of ten go through the same
  // path.
  EXPECT_EQ(APMDecimalNumber::fromString("120")->truncatedInt64Product(-2, 2), -24000);

  // Through the reporter: "price" and "value" of 2.01 and 0.0000015 x 3.
  InstallReceipt(Receipt({Item("coins.100", kFirstID, kFirstID, kNoonText, 1)}));
  auto items = APMInAppPurchaseTransactionReporter::parsePurchasedItemsFromReceipt();
  SKProduct product = kCoins;
  product.price = "2.01";
  reporter_->reportTransactionWithProduct(product, 1, kFirstID, std::nullopt, kNoon, items);
  product.price = "0.0000015";
  // The expected value of 4 is not the price of 1 times 3, which shows that the reporter computes
  // it from the decimal price and not from the rounded "price" parameter.
  reporter_->reportTransactionWithProduct(product, 3, kFirstID, std::nullopt, kNoon, items);
  auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].parameters.at("price"), APMValue(int64_t{2010000}));
  EXPECT_EQ(events[1].parameters.at("price"), APMValue(int64_t{1}));
  EXPECT_EQ(events[1].parameters.at("value"), APMValue(int64_t{4}));
}

TEST_F(PurchaseReporterTest, PurchaseIdentity) {
  struct Case {
    std::optional<std::string> original;
    std::optional<uint64_t> lineItem;
    std::optional<std::string> product;
    int64_t expected;
  };
  // The original transaction ID and the product ID are both required, and -1 stands for no
  // identity. The line item is optional, but when given it changes the result, which keeps the
  // periods of one subscription apart.
  const Case cases[] = {
      {kFirstID, std::nullopt, "coins.100", kCoinsDid},
      {kFirstID, kLineItem, "sub.monthly", kMonthlyDid},
      {std::nullopt, std::nullopt, "coins.100", -1},
      {"", kLineItem, "coins.100", -1},
      {kFirstID, std::nullopt, "", -1},
      {kFirstID, std::nullopt, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(APMInAppPurchaseTransactionReporter::purchaseIdentity(c.original, c.lineItem, c.product), c.expected);
  }
}

TEST_F(PurchaseReporterTest, Fingerprint) {
  struct Case {
    const char* name;
    SKPaymentTransactionPtr transaction;
    std::optional<std::string> expected;
    const char* monitored;
  };
  // Only a purchased transaction has a fingerprint. An identifier made of zeroes and dashes is
  // refused, since it would not tell purchases apart, but a single other digit, as in "0-1-0", is
  // enough to accept it.
  const Case cases[] = {
      {"purchased", Transaction("coins.100", "1000000987654321"), "aef0615a55910d9f5a8fcd57b5a4a45f", nullptr},
      {"no transaction", nullptr, std::nullopt, "Transaction is nil"},
      {"not purchased", Transaction("coins.100", "1000000987654321", SKPaymentTransactionState::kRestored),
       std::nullopt, nullptr},
      {"no identifier", Transaction("coins.100", std::nullopt), std::nullopt, "Transaction identifier is nil"},
      {"empty identifier", Transaction("coins.100", ""), std::nullopt, "Transaction identifier is empty"},
      {"zeroes and dashes", Transaction("coins.100", "000-000"), std::nullopt, "Transaction identifier is only zeroes"},
      {"one zero", Transaction("coins.100", "0"), std::nullopt, "Transaction identifier is only zeroes"},
      {"zeroes around a digit", Transaction("coins.100", "0-1-0"), "7c07f7c6a1e0a1fe1c9d2afa0daf872a",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per row because several rows expect similar lines about the identifier.
    ForgetLog();
    auto fingerprint = APMInAppPurchaseTransactionReporter::transactionFingerprint(c.transaction);
    EXPECT_EQ(fingerprint, c.expected);
    if (c.monitored) {
      EXPECT_TRUE(Monitored(c.monitored));
    }
  }
}

TEST_F(PurchaseReporterTest, EntryLooksUpUnknownProductsOnce) {
  ASSERT_TRUE(storekit::StoreCatalogue::shared().setProducts({kCoins, kMonthly}).ok());
  InstallReceipt(Receipt({Item("coins.100", kFirstID, kFirstID, kNoonText, 1)}));
  auto& queue = storekit::SKPaymentQueue::defaultQueue();
  // The batch mixes one good transaction with a failed one, one without a product ID and a null
  // pointer. The last three must be skipped without holding back the first.
  reporter_->paymentQueueUpdatedFilteredTransactions(
      queue, {Transaction("coins.100", kFirstID), Transaction("coins.100", kSecondID, SKPaymentTransactionState::kFailed),
              Transaction("", "1000000000000001"), nullptr});
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(storekit::StoreCatalogue::shared().requestCount(), 1);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u) << "only the purchased transaction with a product";
  EXPECT_EQ(events[0].name, "_iap");
  EXPECT_TRUE(Logged(21028));

  // Known now: reported without asking StoreKit.
  ClearEvents();
  // The first batch's answer has filled the cache, so the request count stays at 1 while the event
  // is still logged.
  reporter_->paymentQueueUpdatedFilteredTransactions(queue, {Transaction("coins.100", kFirstID)});
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(storekit::StoreCatalogue::shared().requestCount(), 1);
  EXPECT_EQ(Events().size(), 1u);

  // Nothing purchased: nothing asked, nothing reported.
  ClearEvents();
  // sub.monthly is in the catalogue but has not been cached, so an unchanged request count shows
  // that the state is checked before any lookup.
  reporter_->paymentQueueUpdatedFilteredTransactions(
      queue, {Transaction("sub.monthly", kFirstID, SKPaymentTransactionState::kPurchasing)});
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(storekit::StoreCatalogue::shared().requestCount(), 1);
  EXPECT_TRUE(Events().empty());

  // A product StoreKit does not know: asked, then skipped (no product).
  reporter_->paymentQueueUpdatedFilteredTransactions(queue, {Transaction("gone", kFirstID)});
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(storekit::StoreCatalogue::shared().requestCount(), 2);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Logged(40026));
}

// The engine's duplicate filter and fingerprint deletion over a real
// measurement database: a failed product lookup drops the batch, which must
// not leave its purchases marked as reported.
class PurchaseDroppedBatchTest : public PurchaseReporterTest {
 protected:
  void SetUp() override {
    PurchaseReporterTest::SetUp();
    APMError error;
    database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName,
                                                  APMPersistedConfig::initWithSuiteName("purchase-test"), &error);
    ASSERT_TRUE(database_) << error.localizedDescription();
    // The hook deletes from the same database that Filter writes to, so a forgotten purchase
    // passes the filter the next time. It also keeps each list it was given, which lets tests
    // count the calls.
    APMEngineHooks::setPurchaseFingerprintsForgetter([this](const std::vector<std::string>& fingerprints) {
      forgotten_.push_back(fingerprints);
      APMError deleteError;
      EXPECT_TRUE(database_->deletePurchaseFingerprints(fingerprints, &deleteError));
    });
  }
  void TearDown() override {
    database_.reset();
    PurchaseReporterTest::TearDown();
  }
  // The engine's filter: passes what it had not recorded yet.
  std::vector<SKPaymentTransactionPtr> Filter(const std::vector<SKPaymentTransactionPtr>& transactions) {
    std::vector<SKPaymentTransactionPtr> passed;
    for (const auto& transaction : transactions) {
      auto fingerprint = APMInAppPurchaseTransactionReporter::transactionFingerprint(transaction);
      // A transaction without a fingerprint cannot be recorded, so it is let through on each
      // delivery instead of being held back as a duplicate.
      if (!fingerprint) {
        passed.push_back(transaction);
        continue;
      }
      APMError error;
      // The insert both asks and records. If the database gives no answer, value_or(true) passes
      // the transaction on, so a storage error risks a repeated report and not a lost one.
      if (database_->insertIfNotDuplicatePurchaseFingerprint(*fingerprint, &error).value_or(true)) {
        passed.push_back(transaction);
      }
    }
    return passed;
  }
  // The fingerprints are recorded by Filter before the reporter runs. That order is why a batch
  // dropped later has to be forgotten again.
  void Deliver(const std::vector<SKPaymentTransactionPtr>& transactions) {
    reporter_->paymentQueueUpdatedFilteredTransactions(storekit::SKPaymentQueue::defaultQueue(), Filter(transactions));
    ASSERT_TRUE(clock_->runUntilIdle());
  }

  std::shared_ptr<APMDatabase> database_;
  std::vector<std::vector<std::string>> forgotten_;
};

TEST_F(PurchaseDroppedBatchTest, LookupFailureForgetsTheBatchSoItsRedeliveryIsReportedOnce) {
  ASSERT_TRUE(storekit::StoreCatalogue::shared().setProducts({kCoins}).ok());
  InstallReceipt(Receipt({Item("coins.100", "1000000987654321", "1000000987654321", kNoonText, 1)}));
  // The two transactions differ in one way that matters here: the first has a fingerprint, the
  // second has none because its identifier is only zeroes and a dash.
  const std::vector<SKPaymentTransactionPtr> batch = {Transaction("coins.100", "1000000987654321"),
                                                      Transaction("coins.100", "000-000")};
  storekit::StoreCatalogue::shared().setScriptedError(
      storekit::SKError{storekit::kSKErrorDomain, storekit::kSKErrorCloudServiceNetworkConnectionFailed, "offline"});
  Deliver(batch);
  EXPECT_TRUE(Logged(21027));
  EXPECT_TRUE(Events().empty());
  ASSERT_EQ(forgotten_.size(), 1u);
  // One call with one fingerprint is expected, the same text the fingerprint test gives for this
  // identifier. The second transaction adds nothing to the list.
  EXPECT_EQ(forgotten_[0], std::vector<std::string>{"aef0615a55910d9f5a8fcd57b5a4a45f"});

  storekit::StoreCatalogue::shared().setScriptedError(std::nullopt);
  // The first redelivery reports both transactions, as the fingerprint was deleted. The second
  // finds it recorded again and passes only the one without a fingerprint, so the events are 2 + 1
  // = 3.
  Deliver(batch);
  Deliver(batch);
  auto events = Events();
  // The identifier made of zeroes has no fingerprint, so it passes each time.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(forgotten_.size(), 1u);
}

TEST_F(PurchaseDroppedBatchTest, ADroppedBatchWithoutFingerprintsForgetsNothing) {
  storekit::StoreCatalogue::shared().setScriptedError(
      storekit::SKError{storekit::kSKErrorDomain, storekit::kSKErrorUnknown, "down"});
  // Neither transaction has a fingerprint, so the forgetter must not be called at all, not even
  // with an empty list.
  Deliver({Transaction("coins.100", "000-000"), Transaction("coins.100", std::nullopt)});
  EXPECT_TRUE(Logged(21027));
  EXPECT_TRUE(forgotten_.empty());
  EXPECT_FALSE(Logged(21029));
}

// Batches overlapping in time, each against the receipt it read at its
// start: a batch is classified with one receipt throughout.
TEST_F(PurchaseReporterTest, OverlappingBatchesEachKeepTheirReceipt) {
  // The product is cached beforehand, so the threads can report straight away and each transaction
  // has a product to be described with.
  Known({kCoins});
  // The event name tells which receipt was used: with the coins item the transaction is "_iap",
  // and with only the other product it is not found and becomes "_iapx".
  const platform::Bytes withCoins = Receipt({Item("coins.100", kFirstID, kFirstID, kNoonText, 1)});
  const platform::Bytes withoutCoins = Receipt({Item("other", kFirstID, kFirstID, kNoonText, 1)});
  const std::string path = InstallReceipt(withCoins);

  // Each thread has its own pointer, so the one shared hook can write to the list of the thread
  // that is reporting, without a lock. This works because the events are logged on the thread that
  // calls the reporter. The lambda needs no capture for a thread_local variable.
  thread_local std::vector<std::string>* batchNames = nullptr;
  // This replaces the fixture's logger, so Events() stays empty in this test.
  APMEngineHooks::setInternalEventLogger([](const std::string&, const std::string& name, const Parameters&) {
    if (batchNames != nullptr) batchNames->push_back(name);
  });
  std::vector<SKPaymentTransactionPtr> batch;
  // All twenty are the same transaction, so any difference between the names within a batch must
  // come from the receipt and not from the input.
  for (int i = 0; i < 20; ++i) batch.push_back(Transaction("coins.100", kFirstID));

  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::atomic<int> batches{0};
  std::thread swapper([&] {
    for (int i = 0; !done.load(); ++i) {
      // The first write takes the coins item away, and the two receipts then alternate. Writing
      // atomically matters: a reader gets one whole receipt or the other, and never a half-written
      // file that would blur the result.
      const platform::Bytes& bytes = i % 2 == 0 ? withoutCoins : withCoins;
      ASSERT_TRUE(platform::FileManager::defaultManager()
                      .writeAtomically(path, std::string(bytes.begin(), bytes.end()))
                      .ok());
    }
  });
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t) {
    reporters.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        std::vector<std::string> names;
        batchNames = &names;
        reporter_->reportTransactionsFromArray(batch);
        // The pointer is cleared before the list goes out of scope, so the hook cannot write into
        // a list that is gone.
        batchNames = nullptr;
        ++batches;
        // The size is compared first, and the short circuit keeps front() from being called on an
        // empty list. A batch then counts as mixed unless all twenty names equal the first.
        if (names.size() != batch.size() ||
            std::count(names.begin(), names.end(), names.front()) != static_cast<long>(names.size())) {
          ++mixed;
        }
      }
    });
  }
  // The reporters are joined before the flag is set, so the receipt keeps changing until the last
  // batch is done. The swapper is joined next, before the path and receipts it refers to go away.
  for (auto& thread : reporters) thread.join();
  done = true;
  swapper.join();
  // Four threads with 25 rounds each make 100 batches; the count shows that no thread ended early,
  // which would make the zero below mean less.
  EXPECT_EQ(batches.load(), 100);
  EXPECT_EQ(mixed.load(), 0) << "a batch was classified with more than one receipt";
}

}  // namespace
