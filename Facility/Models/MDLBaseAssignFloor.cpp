/*
 * Maps a floor to its wire names and also converts it to a dictionary for use as a parameter
 * value.
 */
#include "Facility/Models/MDLBaseAssignFloor.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLBaseAssignFloor>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLBaseAssignFloor", {
        field<&MDLBaseAssignFloor::text>("Text"),
        field<&MDLBaseAssignFloor::value>("Value"),
        field<&MDLBaseAssignFloor::isSelected>("IsSelected"),
      });
    return t;
  }());
  return table;
}

// The keys are lower-case here, unlike the wire names "Value" and "Text". An absent text and an
// empty one become indistinguishable.
platform::Value::Dictionary MDLBaseAssignFloor::dictionary() const {
  platform::Value::Dictionary d;
  d["value"] = platform::Value(value.value_or(""));
  d["text"] = platform::Value(text.value_or(""));
  d["isSelected"] = platform::Value(isSelected.value_or(false));
  return d;
}
