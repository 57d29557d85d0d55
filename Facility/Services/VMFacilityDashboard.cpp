/*
 * Gives several facility screens one route to FacilityDashboardService. Each method forwards its
 * arguments as given and wraps just the completion, so the shared loader is hidden first and the
 * caller then gets the response unchanged. None of them shows the loader, so a caller that wants
 * it visible shows it before calling. The methods share the service pointer but keep no result, so
 * they need no order among themselves.
 */
#include "Facility/Services/VMFacilityDashboard.h"

#include "Facility/Services/ViewModelLoader.h"

void VMFacilityDashboard::requestFacilityAdminDashboard(const std::string& locationId,
                                                        ResponseCompletion<MDLFacilityDashboard> completion,
                                                        NotDelivered notDelivered) {
  facilityDashboardService->requestFacilityAdminDashboard(locationId, hideLoaderAndComplete(std::move(completion)),
                                                          std::move(notDelivered));
}

void VMFacilityDashboard::requestFindVehicleNumber(const std::string& vehicleNumber,
                                                   ResponseCompletion<VehicleDetailsModel> completion,
                                                   NotDelivered notDelivered) {
  // The number is passed on exactly as received; no trimming or case change happens here.
  facilityDashboardService->requestFindVehicleNumber(vehicleNumber, hideLoaderAndComplete(std::move(completion)),
                                                     std::move(notDelivered));
}

void VMFacilityDashboard::requestSendNotification(const platform::Value::Dictionary& parameters,
                                                  ResponseCompletion<GeneralResponseModel> completion,
                                                  NotDelivered notDelivered) {
  // The dictionary is forwarded whole; its keys are neither read nor added to here.
  facilityDashboardService->requestSendNotification(parameters, hideLoaderAndComplete(std::move(completion)),
                                                    std::move(notDelivered));
}

void VMFacilityDashboard::requestBroadCastNotification(ResponseCompletion<BroadCastNotificationModel> completion,
                                                       NotDelivered notDelivered) {
  facilityDashboardService->requestBroadCastNotification(hideLoaderAndComplete(std::move(completion)),
                                                         std::move(notDelivered));
}
