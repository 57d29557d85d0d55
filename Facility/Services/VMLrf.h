// View model of the sign-in and password screens; also stores a successful
// sign-in in the login record.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Facility/Services/LRFService.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Platform/Foundation/Value.h"

class VMLrf {
 public:
  std::shared_ptr<LRFService> lrfService = std::make_shared<LRFService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestAuthenticateUser(const std::string& userName, const std::string& password,
                               ResponseCompletion<MDLLogin> completion, NotDelivered notDelivered = nullptr);
  void requestForgotPassword(const std::string& emailId, ResponseCompletion<MDLForgotPassword> completion,
                             NotDelivered notDelivered = nullptr);
  void requestResetPassword(const std::string& emailId, const std::string& otp, const std::string& password,
                            ResponseCompletion<MDLResetPassword> completion, NotDelivered notDelivered = nullptr);
  void requestSetPassword(const std::string& userName, const std::string& password,
                          ResponseCompletion<MDLSetPassword> completion, NotDelivered notDelivered = nullptr);

  // Writes the reply into the employee's login record (the first row of that
  // id), then, in one write, "empid", "accesstoken" and the announced keys
  // (the caller's, such as the sign-in flag). False, with nothing written,
  // for a reply without an employee id or with a login type naming no known
  // role; false too when the login could not be kept (the store unreadable,
  // the record or the keys not written): the device then has no session
  // for the user.
  bool saveLogin(const MDLLogin& login, const platform::Value::Dictionary& announced = {});
};
