/*
 * Ties the password reset reply's flag and message to their JSON keys in a table made on first
 * use.
 */
#include "Facility/Models/MDLResetPassword.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLResetPassword>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLResetPassword", {
        field<&MDLResetPassword::IsSuccess>("IsSuccess"),
        field<&MDLResetPassword::Message>("Message"),
      });
    return t;
  }());
  return table;
}
