// View model of the access-assignment form.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Facility/Services/BaseAssignAccessService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMBaseAssignAccess {
 public:
  std::shared_ptr<BaseAssignAccessService> baseAssignAccessService = std::make_shared<BaseAssignAccessService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestBaseAssignAccess(const std::string& id, ResponseCompletion<MDLBaseAssignAccess> completion,
                               NotDelivered notDelivered = nullptr);
};
