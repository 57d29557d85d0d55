/*
 * Describes the allotted-facility reply and its nested parking and identity records for the wire
 * layer. The reply's table names lists whose elements have tables of their own, so one reply spans
 * several record types. Each table is built on the first call of its type() and then shared.
 */
#include "Facility/Models/MDLAllotedFacility.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLOccupancy>::type() {
  static const auto& table = *new RecordType([] {
    // The wire key is "VehicalType" although the member is vehicleType; the key has to keep that
    // spelling to match the data.
    RecordType t = makeRecordType("MDLOccupancy", {
        field<&MDLOccupancy::vehicleType>("VehicalType"),
        field<&MDLOccupancy::total>("Total"),
        field<&MDLOccupancy::occupied>("Occupied"),
        field<&MDLOccupancy::free>("Free"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLIdentity>::type() {
  static const auto& table = *new RecordType([] {
    // Uses the same three counter names as MDLOccupancy; only the name of the type field tells the
    // two records apart.
    RecordType t = makeRecordType("MDLIdentity", {
        field<&MDLIdentity::identityType>("IdentityType"),
        field<&MDLIdentity::total>("Total"),
        field<&MDLIdentity::occupied>("Occupied"),
        field<&MDLIdentity::free>("Free"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLAllottedParkingTileList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLAllottedParkingTileList", {
        field<&MDLAllottedParkingTileList::tileId>("TileId"),
        field<&MDLAllottedParkingTileList::tileName>("TileName"),
        field<&MDLAllottedParkingTileList::occupancyList>("OccupancyList"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLAllotedFacility>::type() {
  static const auto& table = *new RecordType([] {
    // The elements of "BuildingList" are MDLVisitorBuilding records, declared in their own header,
    // while the tile and identity elements are described above.
    RecordType t = makeRecordType("MDLAllotedFacility", {
        field<&MDLAllotedFacility::isSuccess>("IsSuccess"),
        field<&MDLAllotedFacility::message>("Message"),
        field<&MDLAllotedFacility::buildingList>("BuildingList"),
        field<&MDLAllotedFacility::parkingTileList>("ParkingTileList"),
        field<&MDLAllotedFacility::identityList>("IdentityList"),
      });
    return t;
  }());
  return table;
}
