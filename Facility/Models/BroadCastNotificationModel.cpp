/*
 * Binds the broadcast notification structs to their wire names. Each type() builds its table once,
 * on first call, and returns the same object from then on.
 */
#include "Facility/Models/BroadCastNotificationModel.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<BroadCastNotificationListModel>::type() {
  // The table is allocated and never freed, so references to it stay valid until the process ends;
  // initialization of a function-local static is thread-safe.
  static const auto& table = *new RecordType([] {
    // Wire names are spelled separately from the members, as with "VIEWED" for viewed, so renaming
    // a member leaves the wire format alone.
    RecordType t = makeRecordType("BroadCastNotificationListModel", {
        field<&BroadCastNotificationListModel::fromData>("FromData"),
        field<&BroadCastNotificationListModel::messageBody>("MessageBody"),
        field<&BroadCastNotificationListModel::notifications>("Notifications"),
        field<&BroadCastNotificationListModel::sentDate>("SentDate"),
        field<&BroadCastNotificationListModel::sentTime>("SentTime"),
        field<&BroadCastNotificationListModel::broadCastMasterID>("BroadCastMasterID"),
        field<&BroadCastNotificationListModel::audienceViewerID>("AudienceViewerID"),
        field<&BroadCastNotificationListModel::viewed>("VIEWED"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<BroadCastNotificationModel>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("BroadCastNotificationModel", {
        field<&BroadCastNotificationModel::isSuccess>("IsSuccess"),
        field<&BroadCastNotificationModel::message>("Message"),
        field<&BroadCastNotificationModel::broadCastNotificationList>("BroadCastNotificationList"),
      });
    return t;
  }());
  return table;
}
