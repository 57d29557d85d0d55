// View model of the tenant dashboard's employee list.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/ManageFacilityService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMManageFacility {
 public:
  std::shared_ptr<ManageFacilityService> manageFacilityService = std::make_shared<ManageFacilityService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestManageFacility(const ManageFacilityService::Query& query, ResponseCompletion<MDLManageFacility> completion,
                             NotDelivered notDelivered = nullptr);
};
