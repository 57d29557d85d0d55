/*
 * Builds, on first use, the table that maps a building's text, value and nested floor list to
 * their JSON keys.
 */
#include "Facility/Models/MDLVisitorBuilding.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLVisitorBuilding>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLVisitorBuilding", {
        field<&MDLVisitorBuilding::text>("Text"),
        field<&MDLVisitorBuilding::value>("Value"),
        field<&MDLVisitorBuilding::floorList>("FloorList"),
      });
    return t;
  }());
  return table;
}
