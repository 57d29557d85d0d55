/*
 * Relays the location-list request to its service, hiding the shared loader before the caller's
 * completion runs.
 */
#include "Facility/Services/VMBaseFacility.h"

#include "Facility/Services/ViewModelLoader.h"

void VMBaseFacility::requestBaseFacility(ResponseCompletion<MDLBaseFacility> completion, NotDelivered notDelivered) {
  baseFacilityService->requestBaseFacility(hideLoaderAndComplete(std::move(completion)), std::move(notDelivered));
}
