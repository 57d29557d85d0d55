/*
 * Requests the allotted facilities through a service and the complaint count straight from
 * APIManager; just the first wraps its completion to hide the shared loader.
 */
#include "Facility/Services/VMAllottedFacility.h"

#include "Facility/Services/ViewModelLoader.h"

void VMAllottedFacility::requestAllotedFacility(ResponseCompletion<MDLAllotedFacility> completion,
                                                NotDelivered notDelivered) {
  // An empty completion still gets the loader hidden, since the wrapper tests for it after hiding.
  getAllottedFacilityService->requestAllotedFacility(hideLoaderAndComplete(std::move(completion)),
                                                     std::move(notDelivered));
}

void VMAllottedFacility::requestComplainCount(ResponseCompletion<MDLComplainCount> completion,
                                              NotDelivered notDelivered) {
  APIManager::sendIfReachable<MDLComplainCount>(APIRequest::make(APIName::Case::ComplainCount, HTTPMethod::GET),
                                                std::move(completion), std::move(notDelivered));
}
