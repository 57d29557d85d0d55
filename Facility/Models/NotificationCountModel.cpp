/*
 * Maps the count, the success flag and the message to their JSON keys; the table is built once and
 * never destroyed.
 */
#include "Facility/Models/NotificationCountModel.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<NotificationCountModel>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("NotificationCountModel", {
        field<&NotificationCountModel::total>("Total"),
        field<&NotificationCountModel::isSuccess>("IsSuccess"),
        field<&NotificationCountModel::message>("Message"),
      });
    return t;
  }());
  return table;
}
