// View model of the visitor form data: shows the loader (blank text), hides
// it before the screen hears the reply.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/BaseVisitorService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMBaseVisitor {
 public:
  std::shared_ptr<BaseVisitorService> baseVisitorService = std::make_shared<BaseVisitorService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestBaseVisitor(ResponseCompletion<MDLBaseVisitor> completion, NotDelivered notDelivered = nullptr);
};
