// View model of sending an invitation: shows the loader (blank text), hides
// it before the screen hears the reply.
#pragma once

#include <memory>
#include <utility>

#include "Facility/Services/InviteVisitorService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMInviteVisitor {
 public:
  std::shared_ptr<InviteVisitorService> inviteVisitorService = std::make_shared<InviteVisitorService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestInviteVisitor(const VisitorInvitation& invitation, ResponseCompletion<MDLInviteVisitor> completion,
                            NotDelivered notDelivered = nullptr);
};
