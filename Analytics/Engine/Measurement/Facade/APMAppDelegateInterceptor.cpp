/*
 * Passes each opened URL straight to the analytics facade and sends a continued activity the same
 * way once its deep link is extracted; background-session events go to the network layer together
 * with their completion.
 */
#include "Analytics/Engine/Measurement/Facade/APMAppDelegateInterceptor.h"

#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"

const std::shared_ptr<APMAppDelegateInterceptor>& APMAppDelegateInterceptor::sharedInstance() {
  // Allocated once and never deleted, so the pointer stays usable during static destruction.
  static const auto* shared = new std::shared_ptr<APMAppDelegateInterceptor>(std::make_shared<APMAppDelegateInterceptor>());
  return *shared;
}

bool APMAppDelegateInterceptor::applicationOpenURL(const std::string& url,
                                                   const std::map<std::string, std::string>& options) {
  (void)options;
  APMAnalytics::handleOpenURL(url);
  return false;
}

bool APMAppDelegateInterceptor::applicationContinueUserActivity(const platform::UserActivity& activity) {
  std::optional<std::string> url = APMMeasurement::deepLinkFromUserActivity(activity);
  // A missing and an empty link are both dropped here.
  if (url && !url->empty()) APMAnalytics::handleOpenURL(*url);
  return false;
}

void APMAppDelegateInterceptor::applicationHandleEventsForBackgroundURLSession(
    const std::string& identifier, const std::function<void()>& completion) {
  platform::TVUNetwork::handleEventsForBackgroundURLSessionID(identifier, completion);
}
