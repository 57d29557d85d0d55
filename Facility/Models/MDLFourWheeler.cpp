/*
 * Maps a parking place to its JSON keys; isSelected is a wire field here, so its starting value
 * can come with the data.
 */
#include "Facility/Models/MDLFourWheeler.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLFourWheeler>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLFourWheeler", {
        field<&MDLFourWheeler::text>("Text"),
        field<&MDLFourWheeler::value>("Value"),
        field<&MDLFourWheeler::isSelected>("IsSelected"),
      });
    return t;
  }());
  return table;
}
