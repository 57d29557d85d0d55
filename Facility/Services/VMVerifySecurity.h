// View model of the security-code check.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Facility/Services/VerifySecurityService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMVerifySecurity {
 public:
  std::shared_ptr<VerifySecurityService> verifySecurityService = std::make_shared<VerifySecurityService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestVerifySecurityCode(const std::string& securityCode, ResponseCompletion<MDLVerifySecurity> completion,
                                 NotDelivered notDelivered = nullptr);
};
