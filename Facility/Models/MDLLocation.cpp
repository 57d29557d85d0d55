/*
 * Maps a location's two plain strings to "Value" and "Text"; neither is optional, so absence can't
 * be recorded.
 */
#include "Facility/Models/MDLLocation.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLLocation>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLLocation", {
        field<&MDLLocation::value>("Value"),
        field<&MDLLocation::text>("Text"),
      });
    return t;
  }());
  return table;
}
