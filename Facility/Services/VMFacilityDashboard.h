// View model of the facility dashboard, the broadcast list, the number
// scanner and the scan-result popup.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Facility/Services/FacilityDashboardService.h"
#include "Facility/Services/ViewModelLoader.h"

class VMFacilityDashboard {
 public:
  std::shared_ptr<FacilityDashboardService> facilityDashboardService = std::make_shared<FacilityDashboardService>();

  // The completion this view model hands its service: it hides the shared
  // loader, then gives the screen's completion the response unchanged.
  template <class R>
  static ResponseCompletion<R> hideLoaderAndComplete(ResponseCompletion<R> completion) {
    return ViewModelLoader::hidingBefore(std::move(completion));
  }

  void requestFacilityAdminDashboard(const std::string& locationId, ResponseCompletion<MDLFacilityDashboard> completion,
                                     NotDelivered notDelivered = nullptr);
  void requestFindVehicleNumber(const std::string& vehicleNumber, ResponseCompletion<VehicleDetailsModel> completion,
                                NotDelivered notDelivered = nullptr);
  void requestSendNotification(const platform::Value::Dictionary& parameters,
                               ResponseCompletion<GeneralResponseModel> completion,
                               NotDelivered notDelivered = nullptr);
  void requestBroadCastNotification(ResponseCompletion<BroadCastNotificationModel> completion,
                                    NotDelivered notDelivered = nullptr);
};
