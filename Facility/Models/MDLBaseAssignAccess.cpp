/*
 * Maps the access-assignment form reply to its wire names, with a table created on first use.
 */
#include "Facility/Models/MDLBaseAssignAccess.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLBaseAssignAccess>::type() {
  static const auto& table = *new RecordType([] {
    // The building and parking lists hold shared pointers, so this table names records that other
    // holders may also keep and change.
    RecordType t = makeRecordType("MDLBaseAssignAccess", {
        field<&MDLBaseAssignAccess::isSuccess>("IsSuccess"),
        field<&MDLBaseAssignAccess::message>("Message"),
        field<&MDLBaseAssignAccess::buildingList>("BuildingList"),
        field<&MDLBaseAssignAccess::twoWheelerParkingList>("TwoWheelerParkingList"),
        field<&MDLBaseAssignAccess::fourWheelerParkingList>("FourWheelerParkingList"),
      });
    return t;
  }());
  return table;
}
