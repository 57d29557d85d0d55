/*
 * Hands the security code to its service as received and hides the shared loader before the caller
 * learns the result.
 */
#include "Facility/Services/VMVerifySecurity.h"

#include "Facility/Services/ViewModelLoader.h"

void VMVerifySecurity::requestVerifySecurityCode(const std::string& securityCode,
                                                 ResponseCompletion<MDLVerifySecurity> completion,
                                                 NotDelivered notDelivered) {
  verifySecurityService->requestVerifySecurityCode(securityCode, hideLoaderAndComplete(std::move(completion)),
                                                   std::move(notDelivered));
}
