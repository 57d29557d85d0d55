// View model of the tenant dashboard's allotted facilities and complaint count.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/GetAllottedFacilityService.h"
#include "Facility/Models/MDLComplainCount.h"
#include "Facility/Services/ViewModelLoader.h"

class VMAllottedFacility {
 public:
  std::shared_ptr<GetAllottedFacilityService> getAllottedFacilityService =
      std::make_shared<GetAllottedFacilityService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestAllotedFacility(ResponseCompletion<MDLAllotedFacility> completion, NotDelivered notDelivered = nullptr);
  // Leaves the loader alone: it runs inside the allotted-facility handling.
  void requestComplainCount(ResponseCompletion<MDLComplainCount> completion, NotDelivered notDelivered = nullptr);
};
