/*
 * Describes an assignable building to the wire layer and links its default floors. The wire
 * carries the defaults as value texts; the finish hook turns them into pointers into the
 * building's own floor list, and a second hook writes out the local state that has no wire field.
 */
#include "Facility/Models/MDLBaseAssignAccessBuilding.h"

#include <nlohmann/json.hpp>

#include "Facility/Models/RecordEncoder.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLBaseAssignAccessBuilding>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLBaseAssignAccessBuilding", {
        field<&MDLBaseAssignAccessBuilding::text>("Text"),
        field<&MDLBaseAssignAccessBuilding::value>("Value"),
        field<&MDLBaseAssignAccessBuilding::floorList>("FloorList"),
        field<&MDLBaseAssignAccessBuilding::defaultUpValue>("DefaultUp"),
        field<&MDLBaseAssignAccessBuilding::defaultDownValue>("DefaultDown"),
      });
    // Needs floorList and both value texts to be filled already, because it looks the defaults up
    // there. Sharing the floor objects, not copying them, makes a tick on a default floor visible
    // in the list.
    t.finish = [](void* r) {
      auto& b = *static_cast<MDLBaseAssignAccessBuilding*>(r);
      b.defaultUp = b.floorWithValue(b.defaultUpValue);
      b.defaultDown = b.floorWithValue(b.defaultDownValue);
    };
    // An unresolved default is written as null.
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      const auto& b = *static_cast<const MDLBaseAssignAccessBuilding*>(r);
      out["isSelected"] = b.isSelected;
      const auto& floor = wire::RecordTraits<MDLBaseAssignFloor>::type();
      out["defaultUp"] = b.defaultUp ? wire::RecordEncoder::encode(floor, b.defaultUp.get(), true) : nullptr;
      out["defaultDown"] = b.defaultDown ? wire::RecordEncoder::encode(floor, b.defaultDown.get(), true) : nullptr;
    };
    return t;
  }());
  return table;
}

// With floors "1", "2", "2" and v "2", the second entry is returned. Null entries and floors
// without a value are skipped.
std::shared_ptr<MDLBaseAssignFloor> MDLBaseAssignAccessBuilding::floorWithValue(
    const std::optional<std::string>& v) const {
  if (!v || !floorList) return nullptr;
  for (const auto& floor : *floorList) {
    if (floor && floor->value && *floor->value == *v) return floor;
  }
  return nullptr;
}
