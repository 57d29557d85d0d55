/*
 * Describes the visitor invitation form and its small choice records to the wire layer. Each
 * type() builds its table on first call and keeps it for the life of the process. The reply's
 * table also passes two explicit name orders besides its field list.
 */
#include "Facility/Models/MDLBaseVisitor.h"

using wire::field;

const wire::RecordType& wire::RecordTraits<MDLVisitoryCategory>::type() {
  static const auto& table = *new RecordType([] {
    RecordType t = makeRecordType("MDLVisitoryCategory", {
        field<&MDLVisitoryCategory::text>("Text"),
        field<&MDLVisitoryCategory::value>("Value"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<DefaultUpList>::type() {
  static const auto& table = *new RecordType([] {
    // "BuidlingID" is the key as spelled on the wire, and textt and valuee are bound to the plain
    // names "Text" and "Value".
    RecordType t = makeRecordType("DefaultUpList", {
        field<&DefaultUpList::buidlingID>("BuidlingID"),
        field<&DefaultUpList::isChecked>("IsChecked"),
        field<&DefaultUpList::textt>("Text"),
        field<&DefaultUpList::valuee>("Value"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<DefaultDownList>::type() {
  static const auto& table = *new RecordType([] {
    // Has the same fields as DefaultUpList but is a separate type with its own table, so a change
    // to one does not carry over to the other.
    RecordType t = makeRecordType("DefaultDownList", {
        field<&DefaultDownList::buidlingID>("BuidlingID"),
        field<&DefaultDownList::isChecked>("IsChecked"),
        field<&DefaultDownList::textt>("Text"),
        field<&DefaultDownList::valuee>("Value"),
      });
    return t;
  }());
  return table;
}

const wire::RecordType& wire::RecordTraits<MDLBaseVisitor>::type() {
  static const auto& table = *new RecordType([] {
    // Both name lists after the fields hold the same nine names as the fields and differ only in
    // whether "DefaultDownList" or "DefaultUpList" comes first. "TagId" is third among the fields
    // but last in both lists. When adding or renaming a field, keep all three places in step.
    RecordType t = makeRecordType("MDLBaseVisitor", {
        field<&MDLBaseVisitor::isSuccess>("IsSuccess"),
        field<&MDLBaseVisitor::message>("Message"),
        field<&MDLBaseVisitor::tagId>("TagId"),
        field<&MDLBaseVisitor::buildingList>("BuildingList"),
        field<&MDLBaseVisitor::twoWheelerParkingList>("TwoWheelerParkingList"),
        field<&MDLBaseVisitor::fourWheelerParkingList>("FourWheelerParkingList"),
        field<&MDLBaseVisitor::visitorCategoryList>("VisitorCategoryList"),
        field<&MDLBaseVisitor::defaultDownList>("DefaultDownList"),
        field<&MDLBaseVisitor::defaultUpList>("DefaultUpList"),
      },
      {"IsSuccess", "Message", "BuildingList", "TwoWheelerParkingList", "FourWheelerParkingList", "VisitorCategoryList", "DefaultDownList", "DefaultUpList", "TagId"},
      {"IsSuccess", "Message", "BuildingList", "TwoWheelerParkingList", "FourWheelerParkingList", "VisitorCategoryList", "DefaultUpList", "DefaultDownList", "TagId"});
    return t;
  }());
  return table;
}
