/*
 * Models what a tenant has been allotted as a tree of values: the reply owns its tiles and each
 * tile owns its occupancy rows. Copying a reply therefore copies the nested rows declared here,
 * and equality compares them in list order.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/Models/RecordType.h"
#include "Facility/Models/MDLVisitorBuilding.h"

// Parking occupancy of one vehicle type.
struct MDLOccupancy {
  std::optional<std::string> vehicleType{};
  // The counters are texts, not numbers, so code that does arithmetic has to parse them first and
  // handle an absent or non-numeric value.
  std::optional<std::string> total{};
  std::optional<std::string> occupied{};
  std::optional<std::string> free{};

  // Compares the counters as text, so "5" and "05" are unequal.
  friend bool operator==(const MDLOccupancy&, const MDLOccupancy&) = default;
};
FACILITY_WIRE_RECORD(MDLOccupancy, kDecode, false)

// Counters of one identity type.
struct MDLIdentity {
  std::optional<std::string> identityType{};
  std::optional<std::string> total{};
  std::optional<std::string> occupied{};
  std::optional<std::string> free{};

  friend bool operator==(const MDLIdentity&, const MDLIdentity&) = default;
};
FACILITY_WIRE_RECORD(MDLIdentity, kDecode, false)

// One parking tile of the allotted facility.
struct MDLAllottedParkingTileList {
  std::optional<std::string> tileId{};
  std::optional<std::string> tileName{};
  // Occupancy is kept per tile, one row for each vehicle type; the same rows in another order make
  // two tiles unequal.
  std::optional<std::vector<MDLOccupancy>> occupancyList{};

  friend bool operator==(const MDLAllottedParkingTileList&, const MDLAllottedParkingTileList&) = default;
};
FACILITY_WIRE_RECORD(MDLAllottedParkingTileList, kDecode, false)

// Reply: what a tenant has been allotted in the building.
struct MDLAllotedFacility {
  std::optional<bool> isSuccess{};
  std::optional<std::string> message{};
  std::optional<std::vector<MDLVisitorBuilding>> buildingList{};
  std::optional<std::vector<MDLAllottedParkingTileList>> parkingTileList{};
  std::optional<std::vector<MDLIdentity>> identityList{};

  friend bool operator==(const MDLAllotedFacility&, const MDLAllotedFacility&) = default;
};
FACILITY_WIRE_RECORD(MDLAllotedFacility, kDecode, false)
