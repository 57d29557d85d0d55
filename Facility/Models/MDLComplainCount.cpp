/*
 * Maps the complaint count reply to its three JSON keys in a table that is built once, on the
 * first call, and never freed.
 */
#include "Facility/Models/MDLComplainCount.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLComplainCount>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLComplainCount", {
        field<&MDLComplainCount::isSuccess>("IsSuccess"),
        field<&MDLComplainCount::message>("Message"),
        field<&MDLComplainCount::complainCount>("ComplainCount"),
      });
    return t;
  }());
  return table;
}
