#include "Facility/Services/VMLrf.h"

#include <string>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Storage/UserType.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Platform/Foundation/Log.h"

void VMLrf::requestAuthenticateUser(const std::string& userName, const std::string& password,
                                    ResponseCompletion<MDLLogin> completion, NotDelivered notDelivered) {
  lrfService->requestAuthenticateUser(userName, password, hideLoaderAndComplete(std::move(completion)),
                                      std::move(notDelivered));
}

void VMLrf::requestForgotPassword(const std::string& emailId, ResponseCompletion<MDLForgotPassword> completion,
                                  NotDelivered notDelivered) {
  lrfService->requestForgotPassword(emailId, hideLoaderAndComplete(std::move(completion)), std::move(notDelivered));
}

void VMLrf::requestResetPassword(const std::string& emailId, const std::string& otp, const std::string& password,
                                 ResponseCompletion<MDLResetPassword> completion, NotDelivered notDelivered) {
  lrfService->requestResetPassword(emailId, otp, password, hideLoaderAndComplete(std::move(completion)),
                                   std::move(notDelivered));
}

void VMLrf::requestSetPassword(const std::string& userName, const std::string& password,
                               ResponseCompletion<MDLSetPassword> completion, NotDelivered notDelivered) {
  lrfService->requestSetPassword(userName, password, hideLoaderAndComplete(std::move(completion)),
                                 std::move(notDelivered));
}

bool VMLrf::saveLogin(const MDLLogin& login, const platform::Value::Dictionary& announced) {
  // A sign-in starts a session of its own: nothing asked before it is
  // answered, parked or replayed in it.
  SignInSession::advance();
  // A reply naming nobody, or no role a dashboard is made for, is no
  // session: nothing of it is kept.
  if (!login.EmpId) {
    platform::LogError("Login not stored: the sign-in reply names no employee");
    return false;
  }
  const std::string loginType = login.LoginType.value_or("U");
  if (!UserTypes::fromLoginLetter(loginType)) {
    platform::LogError("Login not stored: the sign-in reply names no known role");
    return false;
  }
  // A sign-out still waiting to be stored goes first: the keys below would
  // land where its removal cannot either.
  if (!PendingSignOut::retry()) {
    platform::LogError("Login not stored: the previous sign-out could not be stored yet");
    return false;
  }
  auto& context = CoreDataManager::shared().mainManagedObjectContext();
  const platform::Value::Dictionary key{{"empid", *login.EmpId}};
  // A store that cannot be read must not get a second record for the id.
  auto found = context.fetch(LoginEntity::predicateFromDictionary(key), {});
  if (!found.ok()) {
    // A store that could not be made (a full disk) failed a write, not a read.
    const char* failed = context.loadFailedWriting() ? "written" : "read";
    platform::LogError(std::string("Login not stored, the login records could not be ") + failed + ": " +
                       found.status().message());
    return false;
  }
  auto record = found.value().empty() ? LoginEntity::insertFromDictionary(key, &context) : found.value().front();
  if (!record) return false;

  record->empid = *login.EmpId;
  if (login.TenantId) record->tenantid = login.TenantId;
  if (login.TokenExpiredIn) record->tokenexpiredin = login.TokenExpiredIn;
  if (login.Version) record->version = login.Version;
  if (login.AccessToken) record->accesstoken = login.AccessToken;
  if (login.ImageUrl) record->imageurl = login.ImageUrl;
  record->logintype = loginType;
  if (login.RefreshToken) record->refreshtoken = login.RefreshToken;
  if (login.IsSSO) record->issso = login.IsSSO;
  if (login.apiKey) record->apikey = login.apiKey;
  if (login.TenantAdmin) record->tenantAdmin = login.TenantAdmin;
  if (login.FacilityAdmin) record->facilityAdmin = login.FacilityAdmin;
  if (context.hasChanges()) {
    if (platform::Status saved = context.save(); !saved.ok()) {
      platform::LogError("Error while saving the single change into mainManagedObjectContext :- " + saved.message());
      return false;
    }
  }
  // The keys that announce the session, "empid" naming the record among
  // them, come once the record is kept and in one write: a sign-in cut short
  // leaves all of them or none, never a session pointing at no record.
  platform::Value::Dictionary keys = announced;
  keys[UserDefaultsKey::empId.value] = platform::Value(*login.EmpId);
  if (login.AccessToken) keys[UserDefaultsKey::accessToken.value] = platform::Value(*login.AccessToken);
  return UserDefaultsAccess::setValues(keys).ok();
}
