/*
 * Builds the table that ties the record's two members to their JSON keys, once, on the first
 * request for it.
 */
#include "Facility/Models/MDLSetPassword.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLSetPassword>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLSetPassword", {
        field<&MDLSetPassword::IsSuccess>("IsSuccess"),
        field<&MDLSetPassword::Message>("Message"),
      });
    return t;
  }());
  return table;
}
