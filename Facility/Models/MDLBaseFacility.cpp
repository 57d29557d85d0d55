/*
 * Maps the administrator's location reply to its wire names; the member locations is filled under
 * the key "LocationList".
 */
#include "Facility/Models/MDLBaseFacility.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLBaseFacility>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLBaseFacility", {
        field<&MDLBaseFacility::IsSuccess>("IsSuccess"),
        field<&MDLBaseFacility::Message>("Message"),
        field<&MDLBaseFacility::locations>("LocationList"),
      });
    return t;
  }());
  return table;
}
