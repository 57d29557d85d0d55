/*
 * Binds the image reply's three members to JSON keys in a table that the first call builds and
 * later calls share.
 */
#include "Facility/Models/MDLGetImage.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLGetImage>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLGetImage", {
        field<&MDLGetImage::isSuccess>("IsSuccess"),
        field<&MDLGetImage::message>("Message"),
        field<&MDLGetImage::docImage>("DocImage"),
      });
    return t;
  }());
  return table;
}
