/*
 * Maps the key reply with "isSuccess" and "message" starting in lower case, where MDLInitApi has
 * the same members under capitalised keys.
 */
#include "Facility/Models/MDLInitApiResponse.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLInitApiResponse>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLInitApiResponse", {
        field<&MDLInitApiResponse::key>("key"),
        field<&MDLInitApiResponse::isSuccess>("isSuccess"),
        field<&MDLInitApiResponse::message>("message"),
      });
    return t;
  }());
  return table;
}
