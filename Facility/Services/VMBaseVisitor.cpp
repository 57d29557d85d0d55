/*
 * Wraps a visitor form request in the shared loader.
 */
#include "Facility/Services/VMBaseVisitor.h"

#include "Facility/Services/ViewModelLoader.h"

void VMBaseVisitor::requestBaseVisitor(ResponseCompletion<MDLBaseVisitor> completion, NotDelivered notDelivered) {
  // Must precede the request: a completion run synchronously would otherwise hide the loader
  // before it appears.
  ViewModelLoader::showWithBlankMessage();
  baseVisitorService->requestBaseVisitor(hideLoaderAndComplete(std::move(completion)), std::move(notDelivered));
}
