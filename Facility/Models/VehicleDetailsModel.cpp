/*
 * Binds the members of two records to their exact JSON keys, building each table on first use.
 */
#include "Facility/Models/VehicleDetailsModel.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<EmployeeDetailsModel>::type() {
  // The table is never deleted, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("EmployeeDetailsModel", {
        field<&EmployeeDetailsModel::tenantName>("TenantName"),
        field<&EmployeeDetailsModel::adminName>("AdminName"),
        field<&EmployeeDetailsModel::empID>("EmpID"),
        field<&EmployeeDetailsModel::empName>("EmpName"),
        field<&EmployeeDetailsModel::personType>("PERSONTYPE"),
        field<&EmployeeDetailsModel::emailId>("EmailId"),
        field<&EmployeeDetailsModel::mobileNo>("MobileNo"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<VehicleDetailsModel>::type() {
  static const auto& table = *new RecordType([] {
    // Without key lists, both writing and failure reporting follow the order below. The employee
    // table is reached through empList's element type.
    RecordType t = makeRecordType("VehicleDetailsModel", {
        field<&VehicleDetailsModel::vehicleNumber>("VehicleNumber"),
        field<&VehicleDetailsModel::isSuccess>("IsSuccess"),
        field<&VehicleDetailsModel::message>("Message"),
        field<&VehicleDetailsModel::empList>("EmpList"),
      });
    return t;
  }());
  return table;
}
