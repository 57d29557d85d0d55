/*
 * Maps the token refresh reply, whose keys mix two styles: the status fields are capitalised, as
 * in "MessageCode", while both tokens use lower case with underscores.
 */
#include "Facility/Models/MDLGetAccessToken.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLGetAccessToken>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLGetAccessToken", {
        field<&MDLGetAccessToken::isSuccess>("IsSuccess"),
        field<&MDLGetAccessToken::message>("Message"),
        field<&MDLGetAccessToken::messageCode>("MessageCode"),
        field<&MDLGetAccessToken::access_token>("access_token"),
        field<&MDLGetAccessToken::refresh_token>("refresh_token"),
      });
    return t;
  }());
  return table;
}
