/*
 * Relays the dashboard request; on a reply the shared loader is hidden even when the caller's
 * completion is empty.
 */
#include "Facility/Services/VMUserDashboard.h"

#include "Facility/Services/ViewModelLoader.h"

void VMUserDashboard::requestUserDashboard(ResponseCompletion<MDLUserDashboard> completion, NotDelivered notDelivered) {
  userdashboardService->requestUserDashboard(hideLoaderAndComplete(std::move(completion)), std::move(notDelivered));
}
