// View model of saving an access assignment.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Facility/Services/AssignAccessService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMAssignAccess {
 public:
  std::shared_ptr<AssignAccessService> assignAccessService = std::make_shared<AssignAccessService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestAssignAccess(const std::string& employeeId, const AssignAccessService::Buildings& buildings,
                           const AssignAccessService::TwoWheelers& twoWheelers,
                           const AssignAccessService::FourWheelers& fourWheelers,
                           ResponseCompletion<MDLAssignAccess> completion, NotDelivered notDelivered = nullptr);
};
