/*
 * Maps one employee row and the paged reply that holds a vector of such rows. Each record has its
 * own table, built on its first call and never freed, so the returned reference stays valid.
 */
#include "Facility/Models/MDLManageFacility.h"

using wire::field;

// The keys are the member names with a capital first letter, but they are separate strings, so
// renaming a member does not change its key.
const wire::RecordType& wire::RecordTraits<MDLEmployee>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLEmployee", {
        field<&MDLEmployee::employeeId>("EmployeeId"),
        field<&MDLEmployee::employeeName>("EmployeeName"),
        field<&MDLEmployee::employeeCode>("EmployeeCode"),
        field<&MDLEmployee::employeeUrl>("EmployeeUrl"),
        field<&MDLEmployee::mobileNumber>("MobileNumber"),
        field<&MDLEmployee::department>("Department"),
        field<&MDLEmployee::isTagAssigned>("IsTagAssigned"),
        field<&MDLEmployee::isFloorAccess>("IsFloorAccess"),
        field<&MDLEmployee::isParkingAccess>("IsParkingAccess"),
        field<&MDLEmployee::isVisitorAssignAccess>("IsVisitorAssignAccess"),
        field<&MDLEmployee::invitationStatus>("InvitationStatus"),
      });
    return t;
  }());
  return table;
}

// The paging values sit beside the rows as fields of the reply itself, not inside "EmployeeList".
const wire::RecordType& wire::RecordTraits<MDLManageFacility>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLManageFacility", {
        field<&MDLManageFacility::isSuccess>("IsSuccess"),
        field<&MDLManageFacility::message>("Message"),
        field<&MDLManageFacility::totalRecords>("TotalRecords"),
        field<&MDLManageFacility::pageSize>("PageSize"),
        field<&MDLManageFacility::pageNo>("PageNo"),
        field<&MDLManageFacility::employeeList>("EmployeeList"),
      });
    return t;
  }());
  return table;
}
