/*
 * Sends a visitor invitation with the shared loader up until the reply arrives.
 */
#include "Facility/Services/VMInviteVisitor.h"

#include "Facility/Services/ViewModelLoader.h"

void VMInviteVisitor::requestInviteVisitor(const VisitorInvitation& invitation,
                                           ResponseCompletion<MDLInviteVisitor> completion, NotDelivered notDelivered) {
  // Comes first because a completion run before the service returns would otherwise leave the
  // loader showing.
  ViewModelLoader::showWithBlankMessage();
  inviteVisitorService->requestInviteVisitor(invitation, hideLoaderAndComplete(std::move(completion)),
                                             std::move(notDelivered));
}
