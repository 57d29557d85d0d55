/*
 * Builds the field tables for the dashboard reply and the records nested in it: the dashboard
 * holds buildings, and a building holds two kinds of floor list. Each table is made on the first
 * call of its type function and shared by later calls. The two floor types also hook in a function
 * that shows their local selection flag in the diagnostic form only.
 */
#include "Facility/Models/MDLUserDashboard.h"

#include <nlohmann/json.hpp>

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLDefaultFloor>::type() {
  // Allocated and never destroyed, so references to the table stay valid even while other statics
  // are torn down at exit.
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLDefaultFloor", {
        field<&MDLDefaultFloor::text>("Text"),
        field<&MDLDefaultFloor::value>("Value"),
        field<&MDLDefaultFloor::type>("Type"),
      });
    // isSelected has no entry in the field table, so the wire form omits it; the encoder calls
    // this hook only when locals are asked for.
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      const auto& rec = *static_cast<const MDLDefaultFloor*>(r);
      out["isSelected"] = rec.isSelected;
    };
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLFloorSelection>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLFloorSelection", {
        field<&MDLFloorSelection::text>("Text"),
        field<&MDLFloorSelection::value>("Value"),
      });
    // The pointer must be to an MDLFloorSelection, as the cast is unchecked.
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      const auto& rec = *static_cast<const MDLFloorSelection*>(r);
      out["isSelected"] = rec.isSelected;
    };
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLBuildingList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLBuildingList", {
        field<&MDLBuildingList::text>("Text"),
        field<&MDLBuildingList::value>("Value"),
        field<&MDLBuildingList::defaultFloorList>("DefaultFloorList"),
        field<&MDLBuildingList::floorSelectionlist>("FloorSelectionList"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLUserDashboard>::type() {
  static const auto& table = *new RecordType([] {
    // Both lists hold the same nine keys, but the second puts IsInviteVisitor last instead of
    // second.
    RecordType t = makeRecordType("MDLUserDashboard", {
        field<&MDLUserDashboard::isSuccess>("IsSuccess"),
        field<&MDLUserDashboard::isInviteVisitor>("IsInviteVisitor"),
        field<&MDLUserDashboard::message>("Message"),
        field<&MDLUserDashboard::name>("Name"),
        field<&MDLUserDashboard::tagId>("TagId"),
        field<&MDLUserDashboard::mobile>("Mobile"),
        field<&MDLUserDashboard::carSpace>("CarSpace"),
        field<&MDLUserDashboard::bikeSpace>("BikeSpace"),
        field<&MDLUserDashboard::buildingList>("BuildingList"),
      },
      {"IsSuccess", "Message", "Name", "TagId", "Mobile", "CarSpace", "BikeSpace", "BuildingList", "IsInviteVisitor"});
    return t;
  }());
  return table;
}
