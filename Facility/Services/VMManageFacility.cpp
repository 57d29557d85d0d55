/*
 * Passes the employee-list query to its service untouched and hides the shared loader before the
 * caller's completion receives the reply.
 */
#include "Facility/Services/VMManageFacility.h"

#include "Facility/Services/ViewModelLoader.h"

void VMManageFacility::requestManageFacility(const ManageFacilityService::Query& query,
                                             ResponseCompletion<MDLManageFacility> completion,
                                             NotDelivered notDelivered) {
  manageFacilityService->requestManageFacility(query, hideLoaderAndComplete(std::move(completion)),
                                               std::move(notDelivered));
}
