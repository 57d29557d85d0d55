/*
 * Ties the two members of the forgotten-password reply to their JSON keys in a table made once and
 * kept.
 */
#include "Facility/Models/MDLForgotPassword.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLForgotPassword>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLForgotPassword", {
        field<&MDLForgotPassword::IsSuccess>("IsSuccess"),
        field<&MDLForgotPassword::Message>("Message"),
      });
    return t;
  }());
  return table;
}
