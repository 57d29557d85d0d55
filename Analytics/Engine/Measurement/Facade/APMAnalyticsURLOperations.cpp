// The facade's opened URLs and user activities, the app-delegate proxy and
// the payment queue's transactions.
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalyticsState.h"
#include "Analytics/Engine/Measurement/Facade/APMAppDelegateInterceptor.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseTransactionReporter.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/StoreKit/SKPaymentQueue.h"
#include "Platform/TrivandelUtilities/TVUAppDelegateSwizzler.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"

void APMAnalytics::handleOpenURL(const std::string& url) {
  // The time is taken on the caller's thread, so waiting in the serial queue does not shift the
  // moment of opening.
  double timestamp = platform::Clock::nowSeconds();
  dispatchAsyncOnSerialQueue([url, timestamp] {
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) {
      engine->handleNonFirstOpenEventURL(url, timestamp);
    }
    OpenURLListener listener;
    {
      State& shared = state();
      std::lock_guard<std::mutex> lock(shared.mu);
      // The listener is copied under the lock and called after it. It runs on the serial queue,
      // where addLogEventListener works inline and takes this same non-recursive mutex, so calling
      // it with the lock held would deadlock.
      listener = shared.openURLListener;
    }
    // The listener hears the URL after the engine, and also when there is no engine.
    if (listener) listener(url);
  });
}

void APMAnalytics::handleUserActivity(const platform::UserActivity& activity) {
  double timestamp = platform::Clock::nowSeconds();
  dispatchAsyncOnSerialQueue([activity, timestamp] {
    std::optional<std::string> url = APMMeasurement::deepLinkFromUserActivity(activity);
    // An activity without a deep link ends here. One with a link goes to the engine alone; the
    // open-URL listener is not told.
    if (!url || url->empty()) return;
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) {
      engine->handleNonFirstOpenEventURL(*url, timestamp);
    }
  });
}

void APMAnalytics::setOpenURLListener(OpenURLListener listener) {
  // The serial queue keeps order, so a URL passed to handleOpenURL by the same thread after this
  // call reaches the new listener. An empty listener clears the old one.
  dispatchAsyncOnSerialQueue([listener = std::move(listener)]() mutable {
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mu);
    shared.openURLListener = std::move(listener);
  });
}

void APMAnalytics::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                       const std::function<void()>& completionHandler) {
  platform::TVUNetwork::handleEventsForBackgroundURLSessionID(identifier, completionHandler);
}

void APMAnalytics::createAppDelegateProxy() {
  // The exchange reads and sets the mark in one step, so of two threads arriving together just one
  // goes on. The mark is set before the work, so the other may return while the proxy is still
  // being put in place.
  if (state().appDelegateProxyCreated.exchange(true)) return;
  platform::TVUAppDelegateSwizzler::proxyOriginalDelegate();
  platform::TVUAppDelegateSwizzler::registerAppDelegateInterceptor(APMAppDelegateInterceptor::sharedInstance());
}

void APMAnalytics::paymentQueueUpdatedTransactions(storekit::SKPaymentQueue& queue,
                                                   const std::vector<storekit::SKPaymentTransactionPtr>& transactions) {
  handleUpdatedTransactions(queue, transactions);
}

void APMAnalytics::handleUpdatedTransactions(storekit::SKPaymentQueue& queue,
                                             const std::vector<storekit::SKPaymentTransactionPtr>& transactions) {
  // The blocks below keep this pointer without owning the queue, so the queue object has to
  // outlive them, including any wait for the start. The transaction list is copied.
  storekit::SKPaymentQueue* paymentQueue = &queue;
  queueOperationWithBlock([paymentQueue, transactions] {
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    // Transactions that arrive before the start are held, and dropped if analytics turns out to be
    // disabled when the block runs.
    if (!engine || !isAnalyticsEnabled()) return;
    // The reporter is called from the filter's callback and gets the filtered list, not the one
    // captured above.
    engine->filterPurchaseTransactions(transactions, [paymentQueue](APMMeasurement::PaymentTransactions filtered) {
      APMInAppPurchaseTransactionReporter::sharedInstance()->paymentQueueUpdatedFilteredTransactions(*paymentQueue,
                                                                                                    filtered);
    });
  });
}
