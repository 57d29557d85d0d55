/*
 * Describes a body with one field, "key", in a table built on first use and then reused.
 */
#include "Facility/Models/MDLInitApiRequest.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLInitApiRequest>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLInitApiRequest", {
        field<&MDLInitApiRequest::key>("key"),
      });
    return t;
  }());
  return table;
}
