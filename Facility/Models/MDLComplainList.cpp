/*
 * Describes one complaint and the list reply around it as two tables of member and key pairs. Each
 * is built on its first call and kept for the life of the process.
 */
#include "Facility/Models/MDLComplainList.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLComplain>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLComplain", {
        field<&MDLComplain::id>("ID"),
        field<&MDLComplain::status>("Status"),
        field<&MDLComplain::complainFor>("ComplainFor"),
        field<&MDLComplain::typeOfComplain>("TypeOfComplain"),
        field<&MDLComplain::description>("Description"),
        field<&MDLComplain::visitDate>("VisitDate"),
      });
    return t;
  }());
  return table;
}

// The rows travel under "lstComplainList" while the member is arrComplains, so the member can be
// renamed without touching the wire format.
const wire::RecordType& wire::RecordTraits<MDLComplainList>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLComplainList", {
        field<&MDLComplainList::isSuccess>("IsSuccess"),
        field<&MDLComplainList::message>("Message"),
        field<&MDLComplainList::arrComplains>("lstComplainList"),
      });
    return t;
  }());
  return table;
}
