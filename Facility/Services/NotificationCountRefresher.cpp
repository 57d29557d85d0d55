/*
 * Reads the stored session and either posts "0" at once or requests the count, whose reply goes
 * through postNotificationCount to the same post helper. Listeners thus get one notification
 * format in both cases.
 */
#include "Facility/Services/NotificationCountRefresher.h"

#include <memory>
#include <string>

#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace {

void post(const std::string& count) {
  platform::NotificationCenter::defaultCenter().post(NotificationCountRefresher::kNotificationName,
                                                     {{NotificationCountRefresher::kCountKey, count}});
}

}  // namespace

void NotificationCountRefresher::refreshNotificationCount() {
  // The root choice's question: a flag or a record of no known role is
  // nobody, whose token would only earn a "Sorry".
  auto session = LocalStorage::currentSession();
  if (!session || !session->signedIn()) {
    post("0");
    return;
  }
  ViewModelLoader::show();
  // The VMGlobal is a temporary that is gone after this statement; the callback captures nothing
  // and calls a static method, so it does not depend on it.
  VMGlobal(std::make_shared<GlobalService>())
      .requestBroadCastNotificationCount(
          [](DataResponse<NotificationCountModel> response) { postNotificationCount(response); });
}

void NotificationCountRefresher::postNotificationCount(const DataResponse<NotificationCountModel>& response) {
  // A reply without a value or without isSuccess posts nothing, not "0", so a failure does not
  // reach the listeners as a zero count.
  if (!response.value || !response.value->isSuccess.value_or(false)) return;
  post(response.value->total.value_or("0"));
}
