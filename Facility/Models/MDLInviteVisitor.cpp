/*
 * Binds a success flag and a message to their JSON keys in a table created once by the first
 * caller.
 */
#include "Facility/Models/MDLInviteVisitor.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLInviteVisitor>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLInviteVisitor", {
        field<&MDLInviteVisitor::isSuccess>("IsSuccess"),
        field<&MDLInviteVisitor::message>("Message"),
      });
    return t;
  }());
  return table;
}
