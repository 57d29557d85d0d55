/*
 * Maps the full details of one complaint to their wire names. The table is built on the first
 * call, together with an explicit order of names that differs from the order of the fields.
 */
#include "Facility/Models/MDLCloseComplainGet.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLCloseComplainGet>::type() {
  static const auto& table = *new RecordType([] {
    // The trailing list repeats all twenty names and moves just one: "IsOpen" stands between
    // "Remark" and "DateOfclosure" there, but follows "CloseRemark" among the fields. Keys are
    // irregular, for example "LocationId" beside "CompanyID", and "VistiDateTime", so copy them
    // exactly.
    RecordType t = makeRecordType("MDLCloseComplainGet", {
        field<&MDLCloseComplainGet::id>("ID"),
        field<&MDLCloseComplainGet::companyID>("CompanyID"),
        field<&MDLCloseComplainGet::locationID>("LocationId"),
        field<&MDLCloseComplainGet::tenantID>("TenantID"),
        field<&MDLCloseComplainGet::facilityTypeID>("FacilityTypeID"),
        field<&MDLCloseComplainGet::facilityType>("FacilityType"),
        field<&MDLCloseComplainGet::complainMappingID>("ComplainMappingID"),
        field<&MDLCloseComplainGet::visitDate>("VisitDate"),
        field<&MDLCloseComplainGet::visitTime>("VisitTime"),
        field<&MDLCloseComplainGet::vistiDateTime>("VistiDateTime"),
        field<&MDLCloseComplainGet::remark>("Remark"),
        field<&MDLCloseComplainGet::dateOfclosure>("DateOfclosure"),
        field<&MDLCloseComplainGet::crby>("CRBY"),
        field<&MDLCloseComplainGet::mode>("Mode"),
        field<&MDLCloseComplainGet::imageUpload>("ImageUpload"),
        field<&MDLCloseComplainGet::imageUpload1>("ImageUpload1"),
        field<&MDLCloseComplainGet::closeRemark>("CloseRemark"),
        field<&MDLCloseComplainGet::isOpen>("IsOpen"),
        field<&MDLCloseComplainGet::isSuccess>("IsSuccess"),
        field<&MDLCloseComplainGet::message>("Message"),
      },
      {"ID", "CompanyID", "LocationId", "TenantID", "FacilityTypeID", "FacilityType", "ComplainMappingID", "VisitDate", "VisitTime", "VistiDateTime", "Remark", "IsOpen", "DateOfclosure", "CRBY", "Mode", "ImageUpload", "ImageUpload1", "CloseRemark", "IsSuccess", "Message"});
    return t;
  }());
  return table;
}
