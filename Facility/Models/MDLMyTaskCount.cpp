/*
 * Maps the task count reply to five JSON keys, two for the status and three for the counters, in a
 * table built once and shared by later calls.
 */
#include "Facility/Models/MDLMyTaskCount.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLMyTaskCount>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLMyTaskCount", {
        field<&MDLMyTaskCount::isSuccess>("IsSuccess"),
        field<&MDLMyTaskCount::message>("Message"),
        field<&MDLMyTaskCount::todayTotal>("TodayTotal"),
        field<&MDLMyTaskCount::allTotal>("AllTotal"),
        field<&MDLMyTaskCount::overdueTotal>("OverdueTotal"),
      });
    return t;
  }());
  return table;
}
