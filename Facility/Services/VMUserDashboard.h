// View model of the user dashboard: hides the loader before the screen hears the reply.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/UserdashboardService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMUserDashboard {
 public:
  std::shared_ptr<UserdashboardService> userdashboardService = std::make_shared<UserdashboardService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestUserDashboard(ResponseCompletion<MDLUserDashboard> completion, NotDelivered notDelivered = nullptr);
};
