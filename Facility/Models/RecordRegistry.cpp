/*
 * Lets a caller decode JSON into a record type chosen by name at run time and get the result back
 * as JSON. A template is instantiated for each listed type and stored as a plain function pointer
 * next to the name, which erases the type from the entry. A caller looks the name up with find,
 * then calls the pointer on the bytes; decoding errors come back as a status.
 */
#include "Facility/Models/RecordRegistry.h"

#include <nlohmann/json.hpp>

#include "Facility/Models/BroadCastNotificationModel.h"
#include "Facility/Models/GeneralResponseModel.h"
#include "Facility/Models/MDLAllotedFacility.h"
#include "Facility/Models/MDLAssignAccess.h"
#include "Facility/Models/MDLBaseAssignAccess.h"
#include "Facility/Models/MDLBaseAssignAccessBuilding.h"
#include "Facility/Models/MDLBaseAssignFloor.h"
#include "Facility/Models/MDLBaseFacility.h"
#include "Facility/Models/MDLBaseVisitor.h"
#include "Facility/Models/MDLCloseComplainGet.h"
#include "Facility/Models/MDLCloseComplainList.h"
#include "Facility/Models/MDLCloseComplainSave.h"
#include "Facility/Models/MDLComplainCategory.h"
#include "Facility/Models/MDLComplainCount.h"
#include "Facility/Models/MDLComplainList.h"
#include "Facility/Models/MDLFacilityDashboard.h"
#include "Facility/Models/MDLFilterList.h"
#include "Facility/Models/MDLForgotPassword.h"
#include "Facility/Models/MDLFourWheeler.h"
#include "Facility/Models/MDLGetAccessToken.h"
#include "Facility/Models/MDLGetImage.h"
#include "Facility/Models/MDLGetVersion.h"
#include "Facility/Models/MDLInitApi.h"
#include "Facility/Models/MDLInitApiRequest.h"
#include "Facility/Models/MDLInitApiResponse.h"
#include "Facility/Models/MDLInviteVisitor.h"
#include "Facility/Models/MDLLocation.h"
#include "Facility/Models/MDLLogin.h"
#include "Facility/Models/MDLLogout.h"
#include "Facility/Models/MDLManageFacility.h"
#include "Facility/Models/MDLMyTaskCount.h"
#include "Facility/Models/MDLResetPassword.h"
#include "Facility/Models/MDLSetPassword.h"
#include "Facility/Models/MDLTwoWheeler.h"
#include "Facility/Models/MDLUserDashboard.h"
#include "Facility/Models/MDLVerifySecurity.h"
#include "Facility/Models/MDLVisitorBuilding.h"
#include "Facility/Models/NotificationCountModel.h"
#include "Facility/Models/VehicleDetailsModel.h"
#include "Facility/Models/WireRecordJson.h"

namespace wire {

namespace {

// Decodes the bytes as T and describes the resulting record. All instantiations share one
// signature, which is what lets different record types sit in the same table.
template <class T>
platform::Result<nlohmann::ordered_json> decodeDescribed(std::string_view json) {
  auto record = decode<T>(json);
  // Returned before the record is touched, since a failed result holds none; the decoder's message
  // reaches the caller unchanged.
  if (!record.ok()) return record.status();
  // The choice is made at compile time because only one branch is valid for a given T: a shared
  // record comes behind a pointer and needs a second dereference, which a plain record does not
  // offer.
  if constexpr (RecordTraits<T>::shared) {
    return describe(**record);
  } else {
    return describe(*record);
  }
}

// Ties a name to the decoder for T. Nothing checks that the two agree, so the string and the
// template argument must be kept the same by hand. Names are passed as string literals, whose
// storage lasts for the whole program, so a view of them stays valid.
template <class T>
RecordEntry entry(std::string_view name) {
  return RecordEntry{name, &decodeDescribed<T>};
}

}  // namespace

// The table of types that can be decoded by name. A record type missing from it still works
// through the typed decode, but find cannot reach it.
const std::vector<RecordEntry>& RecordRegistry::decodable() {
  // Built on the first call and never changed or destroyed, so pointers to its entries stay valid
  // until the program ends.
  static const auto& entries = *new std::vector<RecordEntry>{
      entry<GeneralResponseModel>("GeneralResponseModel"),
      entry<MDLCloseComplainSave>("MDLCloseComplainSave"),
      entry<MDLAssignAccess>("MDLAssignAccess"),
      entry<MDLInviteVisitor>("MDLInviteVisitor"),
      entry<MDLLogout>("MDLLogout"),
      entry<MDLSetPassword>("MDLSetPassword"),
      entry<MDLResetPassword>("MDLResetPassword"),
      entry<MDLForgotPassword>("MDLForgotPassword"),
      entry<MDLLogin>("MDLLogin"),
      entry<MDLVerifySecurity>("MDLVerifySecurity"),
      entry<MDLGetAccessToken>("MDLGetAccessToken"),
      entry<MDLGetVersion>("MDLGetVersion"),
      entry<MDLGetImage>("MDLGetImage"),
      entry<NotificationCountModel>("NotificationCountModel"),
      entry<MDLInitApi>("MDLInitApi"),
      entry<MDLInitApiResponse>("MDLInitApiResponse"),
      entry<MDLDefaultFloor>("MDLDefaultFloor"),
      entry<MDLFloorSelection>("MDLFloorSelection"),
      entry<MDLBuildingList>("MDLBuildingList"),
      entry<MDLUserDashboard>("MDLUserDashboard"),
      entry<MDLLocation>("MDLLocation"),
      entry<MDLBaseFacility>("MDLBaseFacility"),
      entry<MDLParkingTile>("MDLParkingTile"),
      entry<MDLParkingTenantTile>("MDLParkingTenantTile"),
      entry<MDLParkingTileList>("MDLParkingTileList"),
      entry<MDLVisitorGlobalTile>("MDLVisitorGlobalTile"),
      entry<MDLVisitorTenantTile>("MDLVisitorTenantTile"),
      entry<MDLVisitorTileList>("MDLVisitorTileList"),
      entry<MDLFacilityDashboard>("MDLFacilityDashboard"),
      entry<MDLOccupancy>("MDLOccupancy"),
      entry<MDLIdentity>("MDLIdentity"),
      entry<MDLAllottedParkingTileList>("MDLAllottedParkingTileList"),
      entry<MDLAllotedFacility>("MDLAllotedFacility"),
      entry<MDLComplainCount>("MDLComplainCount"),
      entry<MDLEmployee>("MDLEmployee"),
      entry<MDLManageFacility>("MDLManageFacility"),
      entry<MDLBaseAssignFloor>("MDLBaseAssignFloor"),
      entry<MDLTwoWheeler>("MDLTwoWheeler"),
      entry<MDLFourWheeler>("MDLFourWheeler"),
      entry<MDLBaseAssignAccessBuilding>("MDLBaseAssignAccessBuilding"),
      entry<MDLBaseAssignAccess>("MDLBaseAssignAccess"),
      entry<MDLVisitoryCategory>("MDLVisitoryCategory"),
      entry<DefaultUpList>("DefaultUpList"),
      entry<DefaultDownList>("DefaultDownList"),
      entry<MDLBaseVisitor>("MDLBaseVisitor"),
      entry<MDLVisitorBuilding>("MDLVisitorBuilding"),
      entry<ComplainCategory>("ComplainCategory"),
      entry<MDLComplainCategory>("MDLComplainCategory"),
      entry<MDLComplain>("MDLComplain"),
      entry<MDLComplainList>("MDLComplainList"),
      entry<MDLCloseComplain>("MDLCloseComplain"),
      entry<MDLCloseComplainList>("MDLCloseComplainList"),
      entry<MDLCloseComplainGet>("MDLCloseComplainGet"),
      entry<MDLMyTaskCount>("MDLMyTaskCount"),
      entry<SubPlaces>("SubPlaces"),
      entry<Places>("Places"),
      entry<FilterData>("FilterData"),
      entry<MDLFilterList>("MDLFilterList"),
      entry<EmployeeDetailsModel>("EmployeeDetailsModel"),
      entry<VehicleDetailsModel>("VehicleDetailsModel"),
      entry<BroadCastNotificationListModel>("BroadCastNotificationListModel"),
      entry<BroadCastNotificationModel>("BroadCastNotificationModel"),
  };
  return entries;
}

// Looks a name up by exact, case-sensitive match and returns null when there is none, so the
// caller must check before using the entry. MDLLogin gives the ninth entry, while mdllogin gives
// null.
const RecordEntry* RecordRegistry::find(std::string_view name) {
  // A linear scan in table order; if a name were listed twice, the earlier entry would be
  // returned.
  for (const RecordEntry& e : decodable()) {
    // The loop variable is a reference, so this is the address of the entry in the table and not
    // of a temporary copy.
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace wire
