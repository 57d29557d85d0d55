// View model of the facility dashboard's location list.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/BaseFacilityService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMBaseFacility {
 public:
  std::shared_ptr<BaseFacilityService> baseFacilityService = std::make_shared<BaseFacilityService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestBaseFacility(ResponseCompletion<MDLBaseFacility> completion, NotDelivered notDelivered = nullptr);
};
