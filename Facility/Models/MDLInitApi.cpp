/*
 * Maps the set-up reply to JSON, with capitalised keys for the status pair but a lower-case "key".
 */
#include "Facility/Models/MDLInitApi.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLInitApi>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLInitApi", {
        field<&MDLInitApi::isSuccess>("IsSuccess"),
        field<&MDLInitApi::message>("Message"),
        field<&MDLInitApi::key>("key"),
      });
    return t;
  }());
  return table;
}
