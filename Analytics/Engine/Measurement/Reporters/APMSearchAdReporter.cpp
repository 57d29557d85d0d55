/*
 * Runs a retry loop, one attempt a day, that ends when an answer is stored or the attempts are
 * used up. scheduleSearchAdReport arms the alarm, which runs maybeLogIAdCampaignEvent; that counts
 * an attempt, posts the token and arms the next attempt without waiting for the reply. The reply
 * comes back through the worker queue to handleAttributionReply, which asks for another attempt or
 * stores the answer and drops the alarm. The count, last attempt time and answer live in the
 * persisted config, where a new reporter picks them up. The reporter must be enabled before start,
 * since a disabled one arms nothing.
 */
#include "Analytics/Engine/Measurement/Reporters/APMSearchAdReporter.h"

#include <any>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/Foundation/JsonText.h"

namespace {

APMMonitor& SearchAdLog() { return APMMeasurementMonitor(); }

// The decimal text of a number, a string as it is, else nothing.
std::string SearchAdIDText(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // JSON parsing keeps non-negative integers as unsigned, so an ID above 9223372036854775807 would
  // turn negative if read as int64_t. Other types, such as a boolean or null, end in the empty
  // string, which the event code treats as no ID.
  if (it->is_number_integer()) return it->is_number_unsigned() ? std::to_string(it->get<uint64_t>())
                                                                : std::to_string(it->get<int64_t>());
  if (it->is_number_float()) return it->dump();
  return {};
}

}  // namespace

std::shared_ptr<APMSearchAdReporter> APMSearchAdReporter::initWithWorkerQueue(
    std::shared_ptr<APMScheduler> workerQueue, std::shared_ptr<APMPersistedConfig> persistedConfig) {
  if (!workerQueue) {
    SearchAdLog().logWithLevel(2, 32000, "Cannot init Search Ad reporter. Queue must be provided");
    return nullptr;
  }
  if (!persistedConfig) {
    SearchAdLog().logWithLevel(2, 32001, "Cannot init Search Ad reporter. Persisted config must be provided");
    return nullptr;
  }
  // Same limit as in scheduleSearchAdReport: a count of 9 still allows the tenth attempt, while 10
  // gives no reporter.
  if (persistedConfig->searchAdRetryCount() > kMaxRetryCount - 1) return nullptr;
  if (persistedConfig->searchAdCampaignValue()) {
    SearchAdLog().logWithLevel(7, 32002,
                               "Search Ad campaign attribution was already reported. Do not start Search Ad Reporter.");
    return nullptr;
  }
  return std::make_shared<APMSearchAdReporter>(PrivateTag{}, std::move(workerQueue), std::move(persistedConfig));
}

// Both pointers must be non-null, which initWithWorkerQueue checks. The alarm is built from the
// member because the parameter has already been moved from; this relies on workerQueue_ being
// declared before searchAdReporterAlarm_.
APMSearchAdReporter::APMSearchAdReporter(PrivateTag, std::shared_ptr<APMScheduler> workerQueue,
                                         std::shared_ptr<APMPersistedConfig> persistedConfig)
    : workerQueue_(std::move(workerQueue)),
      searchAdReporterAlarm_(std::make_shared<APMAlarm>(workerQueue_->workerQueue(), kAlarmName)),
      persistedConfig_(std::move(persistedConfig)),
      session_(platform::URLSession::shared()) {}

APMSearchAdReporter::~APMSearchAdReporter() { cancelScheduling(); }

std::optional<adservices::AAAttribution> APMSearchAdReporter::adClientInstance() {
  if (!APMEnvironmentInfo::systemVersionAtLeast(14, 3)) return std::nullopt;
  auto instance = platform::ClassRegistry::shared().instantiate(adservices::kAAAttributionClassName);
  if (!instance) return std::nullopt;
  const auto* attribution = std::any_cast<adservices::AAAttribution>(&*instance);
  if (attribution == nullptr) return std::nullopt;
  return *attribution;
}

void APMSearchAdReporter::start() {
  if (!adClientInstance()) {
    SearchAdLog().logWithLevel(7, 32014,
                               "AdServices framework is not linked. Search Ad Attribution Reporter is disabled.");
    return;
  }
  if (APMAEU::isNOD()) {
    SearchAdLog().logWithLevel(7, 32019, "Search Ad Attribution Reporter is disabled on the simulator");
    return;
  }
  scheduleSearchAdReport();
}

std::shared_ptr<APMAlarm> APMSearchAdReporter::alarm() const {
  std::lock_guard<std::mutex> lock(alarmMu_);
  return searchAdReporterAlarm_;
}

void APMSearchAdReporter::setURLSession(std::shared_ptr<platform::URLSession> session) {
  session_ = session ? std::move(session) : platform::URLSession::shared();
}

void APMSearchAdReporter::cancelScheduling() {
  std::shared_ptr<APMAlarm> dropped;
  {
    // Moving the pointer out leaves the member null, so a second call, such as the destructor's
    // after a stored answer, does nothing. The alarm is cancelled after the lock is released, so
    // cancel does not run while alarmMu_ is held.
    std::lock_guard<std::mutex> lock(alarmMu_);
    dropped = std::move(searchAdReporterAlarm_);
  }
  if (dropped) dropped->cancel();
}

void APMSearchAdReporter::scheduleSearchAdReport() {
  auto timer = alarm();
  if (!timer) {
    SearchAdLog().logWithLevel(5, 32013, "Search Ad Campaign attribution alarm is already canceled");
    return;
  }
  if (!isSearchAdReporterEnabled()) {
    // Cancelled but kept, unlike in the branches that call cancelScheduling, so a later call can
    // arm it once the reporter is enabled.
    timer->cancel();
    return;
  }
  if (persistedConfig_->searchAdCampaignValue()) {
    SearchAdLog().logWithLevel(
        7, 32004, "Search Ad report not scheduled. Search Ad campaign attribution was already reported.");
    cancelScheduling();
    return;
  }
  // The failure branches of handleAttributionReply normally end here, because
  // maybeLogIAdCampaignEvent has already armed the next attempt before the reply is handled.
  if (timer->hasActiveTimer()) {
    SearchAdLog().logWithLevel(5, 32005, "Search Ad Campaign attribution alarm is already scheduled");
    return;
  }
  // Reached right after the tenth attempt is sent. Dropping the alarm does not discard that
  // attempt's reply, which handleAttributionReply can still store while the reporter lives.
  if (persistedConfig_->searchAdRetryCount() >= kMaxRetryCount) {
    SearchAdLog().logWithLevel(
        5, 32007, "Search Ad Campaign attribution exceeds the max number of retries. Do not schedule again.");
    cancelScheduling();
    return;
  }
  SearchAdLog().logWithLevel(7, 32006, "Scheduling Search Ad Report timer");
  // An attempt 3600 seconds ago gives a delay of 82800, and a stored time of 0 gives a difference
  // far above 86400, so a delay of 0. With the absolute value, a last attempt that lies in the
  // future after the clock was set back cannot hold the next one up for more than a day.
  const double sinceLast = std::fabs(platform::Clock::nowSeconds() - persistedConfig_->lastSearchAdLookUpTimestamp());
  // A first attempt, or one more than a day after the last, is due at once.
  const double delay = std::max(0.0, kAttemptIntervalSeconds - sinceLast);
  // The reporter owns the alarm, so a strong pointer in the alarm's closure would form a cycle and
  // keep the reporter alive while an attempt is pending.
  std::weak_ptr<APMSearchAdReporter> weak = weak_from_this();
  timer->runAfterDelay(delay, [weak] {
    if (auto self = weak.lock()) self->maybeLogIAdCampaignEvent();
  });
}

void APMSearchAdReporter::maybeLogIAdCampaignEvent() {
  if (!adClientInstance()) return;
  // Stored before scheduleSearchAdReport reads it, which gives a delay of about 86400 seconds;
  // with the old time the next attempt would be due at once. fetchAttributionDetails must also run
  // before scheduling, because it raises the count that is checked against the limit.
  persistedConfig_->setLastSearchAdLookUpTimestamp(platform::Clock::nowSeconds());
  fetchAttributionDetails();
  scheduleSearchAdReport();
}

void APMSearchAdReporter::fetchAttributionDetails() {
  // Counted before the request, so an attempt that never answers counts too.
  persistedConfig_->setSearchAdRetryCount(persistedConfig_->searchAdRetryCount() + 1);
  auto attribution = adClientInstance();
  // The attempt stays counted when the token function is missing, returns an error or gives an
  // empty token; the caller still goes on to schedule the next one.
  if (!attribution || !attribution->attributionTokenWithError) return;
  auto token = attribution->attributionTokenWithError();
  if (!token.ok()) {
    SearchAdLog().logWithLevel(1, 32018, "Cannot send request for Search Ad campaign attribution. Error",
                               token.status().ToString());
    return;
  }
  if (!token->empty()) requestAttributionPayloadWithToken(*token);
}

void APMSearchAdReporter::requestAttributionPayloadWithToken(const std::string& token) {
  using platform::Deployment;
  platform::URLRequest request;
  request.method = "POST";
  request.url = "https://" + Deployment::searchAdsAttributionServiceHost() + kAttributionPath;
  request.headers = {{"cache-control", "no-cache"}, {"Content-Type", "text/plain"}};
  request.body = token;
  request.timeoutSeconds = kRequestTimeoutSeconds;
  if (auto certificates = Deployment::trustedCertificatesFile()) {
    request.extraTrustedCertificatesFile = *certificates;
    request.trustedHosts = {Deployment::measurementServiceHost(), Deployment::adsConversionServiceHost(),
                            Deployment::searchAdsAttributionServiceHost()};
  }
  std::weak_ptr<APMSearchAdReporter> weak = weak_from_this();
  // The completion holds the scheduler itself, so it can queue the reply without touching the
  // reporter. If the reporter is gone by then, the queued block finds the weak pointer empty and
  // the reply is dropped.
  auto scheduler = workerQueue_;
  session_->dataTaskWithRequest(
      std::move(request), [weak, scheduler](std::optional<platform::URLResponse> response, std::string body,
                                            std::optional<platform::Status> error) {
        // Only the hand-over here: the alarm and the stored values belong to the worker queue.
        scheduler->scheduleOnWorkerQueueBlockID(
            kReplyBlockID, [weak, response = std::move(response), body = std::move(body), error = std::move(error)] {
              if (auto self = weak.lock()) self->handleAttributionReply(response, body, error);
            });
      });
}

void APMSearchAdReporter::handleAttributionReply(const std::optional<platform::URLResponse>& response,
                                                 const std::string& body,
                                                 const std::optional<platform::Status>& error) {
  if ((error && !error->ok()) || !response) {
    SearchAdLog().logWithLevel(1, 32015, "Cannot send request for Search Ad campaign attribution. Error",
                               error ? error->ToString() : std::string("no response"));
    scheduleSearchAdReport();
    return;
  }
  // An error status is no answer, whatever its body says.
  if (response->statusCode != 200) {
    SearchAdLog().logWithLevel(1, 32015, "Cannot send request for Search Ad campaign attribution. Error",
                               "HTTP status " + std::to_string(response->statusCode));
    scheduleSearchAdReport();
    return;
  }
  const nlohmann::json reply = platform::JsonText::parse(body);
  if (reply.is_discarded() || !reply.is_object()) {
    SearchAdLog().logWithLevel(1, 32017, "Search Ad Reporter failed to parse JSON data. Error",
                               reply.is_discarded() ? std::string("not JSON") : std::string("not a JSON object"));
    scheduleSearchAdReport();
    return;
  }
  if (reply.empty()) {
    scheduleSearchAdReport();
    return;
  }
  const std::string campaign = SearchAdIDText(reply, "campaignId");
  if (SearchAdIDText(reply, "adId") == kTestAnswerID && campaign == kTestAnswerID) {
    SearchAdLog().logWithLevel(7, 32016, "Search Ad Reporter returned test data. Will retry next time.");
    scheduleSearchAdReport();
    return;
  }
  auto attribution = reply.find("attribution");
  // A missing or non-boolean value counts as false, so a reply of {"adId": 5} is stored as not
  // attributed and ends the attempts.
  const bool attributed = attribution != reply.end() && attribution->is_boolean() && attribution->get<bool>();
  logCampaignEventWithSearchAdCampaign(attributed, campaign, SearchAdIDText(reply, "keywordId"));
  cancelScheduling();
}

void APMSearchAdReporter::logCampaignEventWithSearchAdCampaign(bool attribution, const std::string& campaign,
                                                               const std::string& term) {
  // The lock makes the check and the store one step, so two replies cannot both log the event.
  std::lock_guard<std::mutex> lock(campaignMu_);
  if (persistedConfig_->searchAdCampaignValue()) {
    SearchAdLog().logWithLevel(5, 32008, "Search Ad Campaign is already tracked");
    return;
  }
  // Any answer ends further attempts, whatever it says.
  persistedConfig_->setSearchAdCampaignValue(platform::Value(attribution));
  if (!attribution) return;
  APMParameterObjects parameters{{"source", platform::Value("Apple")}, {"medium", platform::Value("search")}};
  if (!campaign.empty()) parameters["campaign"] = platform::Value(campaign);
  if (!term.empty()) parameters["term"] = platform::Value(term);
  const int64_t firstOpenMillis = persistedConfig_->firstOpenTimestampMilliseconds();
  // The click is placed one millisecond before the first open: 1700000000000 gives 1699999999999.
  // Below 2 the result would be 0 or negative, so the parameter is left out and the event is still
  // logged.
  if (firstOpenMillis < 2) {
    SearchAdLog().logWithLevel(5, 32009, "Search Ad Campaign does not have click_timestamp.");
  } else {
    parameters["click_timestamp"] = platform::Value(firstOpenMillis - 1);
  }
  APMAnalytics::logInternalEventWithOrigin("auto", "_cmp", parameters);
}
