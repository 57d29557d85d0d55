/*
 * Passes an access assignment to its service unchanged, wrapping just the completion so that the
 * shared loader is hidden before the caller sees the reply.
 */
#include "Facility/Services/VMAssignAccess.h"

#include "Facility/Services/ViewModelLoader.h"

void VMAssignAccess::requestAssignAccess(const std::string& employeeId, const AssignAccessService::Buildings& buildings,
                                         const AssignAccessService::TwoWheelers& twoWheelers,
                                         const AssignAccessService::FourWheelers& fourWheelers,
                                         ResponseCompletion<MDLAssignAccess> completion, NotDelivered notDelivered) {
  // notDelivered is moved on unwrapped, so no hide is added to it here.
  assignAccessService->requestAssignAccess(employeeId, buildings, twoWheelers, fourWheelers,
                                           hideLoaderAndComplete(std::move(completion)), std::move(notDelivered));
}
