/*
 * Maps the three members to their JSON keys in a table built on first use and kept until the
 * program ends.
 */
#include "Facility/Models/MDLTwoWheeler.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLTwoWheeler>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLTwoWheeler", {
        field<&MDLTwoWheeler::text>("Text"),
        field<&MDLTwoWheeler::value>("Value"),
        field<&MDLTwoWheeler::isSelected>("IsSelected"),
      });
    return t;
  }());
  return table;
}
