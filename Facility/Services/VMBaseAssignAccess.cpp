/*
 * Forwards the id to the service as given and hides the shared loader when the reply arrives,
 * ahead of the caller's completion.
 */
#include "Facility/Services/VMBaseAssignAccess.h"

#include "Facility/Services/ViewModelLoader.h"

void VMBaseAssignAccess::requestBaseAssignAccess(const std::string& id,
                                                 ResponseCompletion<MDLBaseAssignAccess> completion,
                                                 NotDelivered notDelivered) {
  baseAssignAccessService->requestBaseAssignAccess(id, hideLoaderAndComplete(std::move(completion)),
                                                   std::move(notDelivered));
}
