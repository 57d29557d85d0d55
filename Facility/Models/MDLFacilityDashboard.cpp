/*
 * Maps the dashboard reply and the tile records nested in it to their JSON keys, with one lazily
 * built table per record type. The reply holds a parking list and a visitor list, and each tile in
 * them holds facility-wide figures and a list of figures per tenant. Parking and visitor tiles use
 * the same four keys but not the same shapes, and both add a local segment index through a
 * describe hook.
 */
#include "Facility/Models/MDLFacilityDashboard.h"

#include <nlohmann/json.hpp>

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLParkingTile>::type() {
  // The static is a reference to a heap object that is never deleted, so the table stays usable
  // even while other statics are being destroyed at exit. The language runs the initializer once,
  // even when several threads make the first call together.
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLParkingTile", {
        field<&MDLParkingTile::vehicalType>("VehicalType"),
        field<&MDLParkingTile::total>("Total"),
        field<&MDLParkingTile::occupied>("Occupied"),
        field<&MDLParkingTile::free>("Free"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLParkingTenantTile>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLParkingTenantTile", {
        field<&MDLParkingTenantTile::tenantName>("TenantName"),
        field<&MDLParkingTenantTile::parkingTileList>("ParkingTileList"),
      });
    return t;
  }());
  return table;
}

// "GlobalTile" and "TenantTile" are singular keys, yet both members bound to them here are
// vectors.
const wire::RecordType& wire::RecordTraits<MDLParkingTileList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLParkingTileList", {
        field<&MDLParkingTileList::tileId>("TileId"),
        field<&MDLParkingTileList::tileName>("TileName"),
        field<&MDLParkingTileList::globalTiles>("GlobalTile"),
        field<&MDLParkingTileList::tenantTiles>("TenantTile"),
      });
    // selectedSegmentIndex is not in the field list above, so this hook adds it to the
    // description.
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      const auto& rec = *static_cast<const MDLParkingTileList*>(r);
      out["selectedSegmentIndex"] = rec.selectedSegmentIndex;
    };
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLVisitorGlobalTile>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLVisitorGlobalTile", {
        field<&MDLVisitorGlobalTile::total>("Total"),
        field<&MDLVisitorGlobalTile::In>("In"),
        field<&MDLVisitorGlobalTile::out>("Out"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLVisitorTenantTile>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLVisitorTenantTile", {
        field<&MDLVisitorTenantTile::tenantName>("TenantName"),
        field<&MDLVisitorTenantTile::total>("Total"),
        field<&MDLVisitorTenantTile::In>("In"),
        field<&MDLVisitorTenantTile::out>("Out"),
      });
    return t;
  }());
  return table;
}

// Here "GlobalTile" binds to a single MDLVisitorGlobalTile, so this table can't stand in for the
// parking one although the keys match.
const wire::RecordType& wire::RecordTraits<MDLVisitorTileList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLVisitorTileList", {
        field<&MDLVisitorTileList::tileId>("TileId"),
        field<&MDLVisitorTileList::tileName>("TileName"),
        field<&MDLVisitorTileList::globalTile>("GlobalTile"),
        field<&MDLVisitorTileList::tenantTiles>("TenantTile"),
      });
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      // The void pointer carries no type, so the cast must name this record's own type; naming the
      // parking tile would read the wrong layout.
      const auto& rec = *static_cast<const MDLVisitorTileList*>(r);
      out["selectedSegmentIndex"] = rec.selectedSegmentIndex;
    };
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLFacilityDashboard>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLFacilityDashboard", {
        field<&MDLFacilityDashboard::isSuccess>("IsSuccess"),
        field<&MDLFacilityDashboard::message>("Message"),
        field<&MDLFacilityDashboard::parkingTileList>("ParkingTileList"),
        field<&MDLFacilityDashboard::visitorTileList>("VisitorTileList"),
      });
    return t;
  }());
  return table;
}
