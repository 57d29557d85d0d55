/*
 * Maps the generic status reply to its two wire names through a table built on first use and kept
 * for good.
 */
#include "Facility/Models/GeneralResponseModel.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<GeneralResponseModel>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("GeneralResponseModel", {
        field<&GeneralResponseModel::isSuccess>("IsSuccess"),
        field<&GeneralResponseModel::message>("Message"),
      });
    return t;
  }());
  return table;
}
