/*
 * Maps the version reply, where three members take keys with unrelated names: iosVesion reads
 * "MessageCode", title reads "access_token" and updateMessage reads "refresh_token".
 */
#include "Facility/Models/MDLGetVersion.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLGetVersion>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLGetVersion", {
        field<&MDLGetVersion::isSuccess>("IsSuccess"),
        field<&MDLGetVersion::message>("Message"),
        field<&MDLGetVersion::iosVesion>("MessageCode"),
        field<&MDLGetVersion::title>("access_token"),
        field<&MDLGetVersion::updateMessage>("refresh_token"),
        field<&MDLGetVersion::version>("version"),
      });
    return t;
  }());
  return table;
}
