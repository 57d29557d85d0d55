/*
 * Maps the reply's five members to their JSON keys in a table built once.
 */
#include "Facility/Models/MDLVerifySecurity.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLVerifySecurity>::type() {
  static const auto& table = *new RecordType([] {
    // The second list repeats the five keys with Message before IsPasswordSet, the reverse of
    // their order in the field list.
    RecordType t = makeRecordType("MDLVerifySecurity", {
        field<&MDLVerifySecurity::IsSuccess>("IsSuccess"),
        field<&MDLVerifySecurity::IsPasswordSet>("IsPasswordSet"),
        field<&MDLVerifySecurity::Message>("Message"),
        field<&MDLVerifySecurity::Username>("Username"),
        field<&MDLVerifySecurity::EmailId>("EmailId"),
      },
      {"IsSuccess", "Message", "IsPasswordSet", "Username", "EmailId"});
    return t;
  }());
  return table;
}
