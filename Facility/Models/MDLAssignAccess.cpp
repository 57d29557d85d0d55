/*
 * Maps the reply to saving an access assignment to its wire names, using one lazily built table
 * that is never freed.
 */
#include "Facility/Models/MDLAssignAccess.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLAssignAccess>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLAssignAccess", {
        field<&MDLAssignAccess::isSuccess>("IsSuccess"),
        field<&MDLAssignAccess::message>("Message"),
      });
    return t;
  }());
  return table;
}
