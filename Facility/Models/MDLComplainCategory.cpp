/*
 * Builds the wire tables for a complaint category and for the reply that holds a list of them,
 * tying each C++ member to its JSON key. Both tables are made on first use and then shared.
 */
#include "Facility/Models/MDLComplainCategory.h"

#include <nlohmann/json.hpp>

using wire::field;

const wire::RecordType& wire::RecordTraits<ComplainCategory>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("ComplainCategory", {
        field<&ComplainCategory::categoryID>("ID"),
        field<&ComplainCategory::categoryName>("Name"),
      });
    // isSelected has no key in the table above, so this hook adds it to the description. The cast
    // is unchecked: r must point to a ComplainCategory.
    t.describeLocals = [](const void* r, nlohmann::ordered_json& out) {
      const auto& rec = *static_cast<const ComplainCategory*>(r);
      out["isSelected"] = rec.isSelected;
    };
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLComplainCategory>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLComplainCategory", {
        field<&MDLComplainCategory::FTID>("FTID"),
        field<&MDLComplainCategory::isSuccess>("IsSuccess"),
        field<&MDLComplainCategory::message>("Message"),
        field<&MDLComplainCategory::arrComplainCategory>("lstComplainCategory"),
      });
    return t;
  }());
  return table;
}
