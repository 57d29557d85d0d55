/*
 * Describes the task list reply and its rows to the wire layer, with one table per record, each
 * built on first use and then reused.
 */
#include "Facility/Models/MDLCloseComplainList.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLCloseComplain>::type() {
  static const auto& table = *new RecordType([] {
    // The explicit order holds the same eleven names as the fields, but puts "TypeOfComplain" last
    // and "Description" before "Status". A renamed key has to change in both places.
    RecordType t = makeRecordType("MDLCloseComplain", {
        field<&MDLCloseComplain::id>("ID"),
        field<&MDLCloseComplain::tenant>("Tenant"),
        field<&MDLCloseComplain::clientName>("ClientName"),
        field<&MDLCloseComplain::complainDesc>("ComplainDesc"),
        field<&MDLCloseComplain::typeOfComplain>("TypeOfComplain"),
        field<&MDLCloseComplain::complainFor>("ComplainFor"),
        field<&MDLCloseComplain::visitDate>("VisitDate"),
        field<&MDLCloseComplain::daysRemaining>("DaysRemaining"),
        field<&MDLCloseComplain::reportingTime>("ReportingTime"),
        field<&MDLCloseComplain::status>("Status"),
        field<&MDLCloseComplain::description>("Description"),
      },
      {"ID", "Tenant", "ClientName", "ComplainDesc", "ComplainFor", "VisitDate", "DaysRemaining", "ReportingTime", "Description", "Status", "TypeOfComplain"});
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLCloseComplainList>::type() {
  static const auto& table = *new RecordType([] {
    // The rows arrive under "lstComplainList", which does not follow the capitalized style of the
    // other keys; the three totals are fields of the reply and are not computed from the rows
    // here.
    RecordType t = makeRecordType("MDLCloseComplainList", {
        field<&MDLCloseComplainList::isSuccess>("IsSuccess"),
        field<&MDLCloseComplainList::message>("Message"),
        field<&MDLCloseComplainList::closeComplainList>("lstComplainList"),
        field<&MDLCloseComplainList::todayTotal>("TodayTotal"),
        field<&MDLCloseComplainList::overdueTotal>("OverdueTotal"),
        field<&MDLCloseComplainList::allTotal>("AllTotal"),
      });
    return t;
  }());
  return table;
}
