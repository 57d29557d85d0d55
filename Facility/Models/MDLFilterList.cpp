/*
 * Describes a filter tree of four levels: the list holds the data, the data holds places, and each
 * place holds sub-places. Each level has its own table, built on its first call, and the JSON keys
 * are spelled exactly like the C++ members.
 */
#include "Facility/Models/MDLFilterList.h"

using wire::field;

// isSelected is a listed field here, so the selection is part of the wire data and needs no
// describe hook.
const wire::RecordType& wire::RecordTraits<SubPlaces>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("SubPlaces", {
        field<&SubPlaces::name>("name"),
        field<&SubPlaces::id>("id"),
        field<&SubPlaces::isSelected>("isSelected"),
        field<&SubPlaces::monthInAPIFormate>("monthInAPIFormate"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<Places>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("Places", {
        field<&Places::name>("name"),
        field<&Places::id>("id"),
        field<&Places::isSelected>("isSelected"),
        field<&Places::subPlaces>("subPlaces"),
      });
    return t;
  }());
  return table;
}

// This level has a single key, which puts the groups at "responseData" and then "places".
const wire::RecordType& wire::RecordTraits<FilterData>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("FilterData", {
        field<&FilterData::places>("places"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLFilterList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLFilterList", {
        field<&MDLFilterList::responseData>("responseData"),
      });
    return t;
  }());
  return table;
}
