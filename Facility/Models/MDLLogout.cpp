/*
 * Binds the logout reply's flag and message to their JSON keys in a table built on first use.
 */
#include "Facility/Models/MDLLogout.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLLogout>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLLogout", {
        field<&MDLLogout::isSuccess>("IsSuccess"),
        field<&MDLLogout::message>("Message"),
      });
    return t;
  }());
  return table;
}
