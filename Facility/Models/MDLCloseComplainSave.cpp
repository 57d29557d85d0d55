/*
 * Maps the reply to saving a complaint's closure to its wire names, through a single table built
 * on first use.
 */
#include "Facility/Models/MDLCloseComplainSave.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLCloseComplainSave>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLCloseComplainSave", {
        field<&MDLCloseComplainSave::isSuccess>("IsSuccess"),
        field<&MDLCloseComplainSave::message>("Message"),
      });
    return t;
  }());
  return table;
}
