/*
 * Holds the demo web service's records in memory and answers requests from them. The constructor
 * seeds employees, access rights and complaints from the fixture; the handlers then take a
 * prepared reply, read or change those records, and return the reply filled in or a failure in its
 * place. What one handler stores the others see: assigned floors alter the employee filters, and a
 * saved complaint counts for the tenant and is listed as a staff task until it is closed. Closing
 * changes a complaint's status and leaves the record in place. Today is the day passed in at
 * construction, not the clock's.
 */
#include "tools/demo/DemoRecords.h"
#include "Platform/Foundation/JsonText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <set>

namespace demo {

using nlohmann::json;

namespace {

// A missing key, a value that is no text and a body that is no object all give "", so the handlers
// treat an absent parameter like an empty one.
std::string param(const json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

// The values of a list parameter: one value, or several ("K[]" folded).
std::vector<std::string> values(const json& body, const char* key) {
  // Items of a list that are not text are dropped, and a missing key gives an empty list.
  std::vector<std::string> out;
  if (!body.is_object() || !body.contains(key)) return out;
  const json& v = body[key];
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_array()) {
    for (const auto& item : v) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// Accepts digits alone, so an empty text, a sign or a space gives the fallback. The limit of 18
// digits keeps the value below the largest long long, about 9.2 * 10^18, so std::stoll cannot
// throw for range.
long long number(const std::string& s, long long fallback = -1) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return fallback;
  return std::stoll(s);
}

std::vector<std::string> commaList(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // An empty text gives an empty list, which the filters take as no filter. Allowing from to equal
  // the size keeps the empty item after a trailing comma: "1," gives "1" and "".
  while (from <= s.size() && !s.empty()) {
    const std::size_t at = s.find(',', from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

bool parseDay(const std::string& day, std::tm* out) {
  int d = 0, m = 0, y = 0;
  char tail = 0;
  // The extra %c catches text after the year: exactly three conversions means that nothing
  // follows.
  if (std::sscanf(day.c_str(), "%2d/%2d/%4d%c", &d, &m, &y, &tail) != 3) return false;
  *out = std::tm{};
  // tm counts months from 0 and years from 1900, so "05/03/2024" becomes day 5, month 2, year 124.
  // The fields are filled before the range test, so callers must look at the result before using
  // them.
  out->tm_mday = d;
  out->tm_mon = m - 1;
  out->tm_year = y - 1900;
  out->tm_hour = 12;  // midday: a change of clocks moves no day
  out->tm_isdst = -1;
  return d >= 1 && d <= 31 && m >= 1 && m <= 12;
}

// yyyymmdd, or -1 for a text that is no "dd/MM/yyyy".
long dayKey(const std::string& day) {
  // Such keys sort as the dates do, which the text form does not: "05/03/2024" becomes 20240305,
  // below 20240401 for "01/04/2024".
  std::tm t;
  if (!parseDay(day, &t)) return -1;
  return (t.tm_year + 1900) * 10000L + (t.tm_mon + 1) * 100L + t.tm_mday;
}

// "MM-yyyy" of a "dd/MM/yyyy", as the complaint filters name months.
std::string monthOf(const std::string& day) {
  // "05/03/2024" gives "03-2024". Only the length is tested; any other length gives "", which
  // matches no named month.
  return day.size() == 10 ? day.substr(3, 2) + "-" + day.substr(6, 4) : std::string();
}

bool ticked(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool lowerLess(const std::string& a, const std::string& b) {
  // The parameters are unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 0x7F can have.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// Handlers return this instead of the reply they were given, so fields already prepared in that
// reply are dropped.
json failure(const std::string& message) { return json{{"IsSuccess", false}, {"Message", message}}; }

}  // namespace

// Pages count from 1, and a page outside the list is empty rather than an error. With a page size
// of 10 and 25 entries, page 3 would hold indexes 20 to 24.
json DemoRecords::page(const json& list, long long pageNo) {
  json out = json::array();
  if (!list.is_array() || pageNo < 1) return out;
  const auto size = static_cast<long long>(list.size());
  // Must come before the multiplications below, which a huge page number from a request could
  // overflow. When the size is an exact multiple of the page size, one page past the end gets
  // through, and the loop then adds nothing.
  if (pageNo > size / kPageSize + 1) return out;
  for (long long i = (pageNo - 1) * kPageSize; i < std::min(size, pageNo * kPageSize); ++i) out.push_back(list[i]);
  return out;
}

// Adds the days to tm_mday and lets std::mktime carry them into month and year: "30/01/2024" plus
// 3 becomes day 33 of January, which is "02/02/2024". Negative days go back the same way. A text
// that is no date is returned unchanged.
std::string DemoRecords::dayFrom(const std::string& day, int days) {
  std::tm t;
  if (!parseDay(day, &t)) return day;
  t.tm_mday += days;
  std::mktime(&t);
  char out[16];
  std::strftime(out, sizeof out, "%d/%m/%Y", &t);
  return out;
}

// Reduces a plate to upper-case letters and digits, so "mh-12 ab 34" and "MH12AB34" share one key.
// A text without letters or digits gives an empty key, which findVehicle refuses to match.
std::string DemoRecords::plateKey(const std::string& number) {
  std::string key;
  for (unsigned char c : number) {
    if (std::isalnum(c)) key += static_cast<char>(std::toupper(c));
  }
  return key;
}

DemoRecords::DemoRecords(const json& fixture, std::string today)
    : fixture_(fixture), today_(std::move(today)), tenantId_(fixture.value("tenantId", "")) {
  // A separate copy, because noteAccess rewrites the access flags in it while the fixture is only
  // read.
  employees_ = fixture_.value("employees", json::array());
  // Who starts with access has it in the first building's ground and
  // second floors, and a parking space of one kind.
  const json buildings = fixture_.value("access", json::object()).value("BuildingList", json::array());
  for (std::size_t i = 0; i < employees_.size(); ++i) {
    const json& e = employees_[i];
    Access a;
    if (e.value("IsFloorAccess", false) && !buildings.empty()) {
      const json& b = buildings[0];
      std::vector<std::string> floors;
      for (const auto& f : b.value("FloorList", json::array())) floors.push_back(f.value("Value", ""));
      // Of three or more floors the first and third are kept: G, 1, 2, 3 becomes G, 2. Shorter
      // lists stay whole.
      if (floors.size() > 2) floors = {floors[0], floors[2]};
      a.floors[b.value("Value", "")] = floors;
      // The pair is the up default, then the down default, as baseAssignAccess reads it: here the
      // last floor kept and the first.
      if (!floors.empty()) a.defaults[b.value("Value", "")] = {floors.back(), floors.front()};
    }
    if (e.value("IsParkingAccess", false)) {
      const json& access = fixture_.value("access", json::object());
      // Even positions get a two-wheeler space and odd ones a four-wheeler space. The same test
      // picks the member below, and the two must agree.
      const char* kind = i % 2 == 0 ? "TwoWheelerParkingList" : "FourWheelerParkingList";
      const json list = access.value(kind, json::array());
      if (!list.empty()) (i % 2 == 0 ? a.twoWheelers : a.fourWheelers).push_back(list[0].value("Value", ""));
    }
    // Stored even for an employee without any access, since baseAssignAccess fails for an id that
    // has no entry.
    access_[e.value("EmployeeId", "")] = a;
  }
  // The tasks other tenants raised, their visits counted from today.
  for (json task : fixture_.value("tasks", json::array())) {
    // With today at 10/05/2024, a daysFromToday of -2 gives 08/05/2024, an overdue task; a missing
    // value means today. The helper key is then erased so that it does not stay in the record.
    task["VisitDate"] = dayFrom(today_, task.value("daysFromToday", 0));
    task.erase("daysFromToday");
    task["Status"] = "Open";
    task["Images"] = json::array();
    // Other tenants' tasks share this list with the tenant's own complaints, and TenantID tells
    // them apart.
    complaints_.push_back(std::move(task));
  }
}

// The pointer leads into employees_, so it holds only while no employee is added or removed. An
// unknown id gives null, which callers must test.
json* DemoRecords::employee(const std::string& id) {
  for (auto& e : employees_) {
    if (e.value("EmployeeId", "") == id) return &e;
  }
  return nullptr;
}

const json* DemoRecords::employee(const std::string& id) const {
  for (const auto& e : employees_) {
    if (e.value("EmployeeId", "") == id) return &e;
  }
  return nullptr;
}

// Derives the two flags that manageFacility filters by from the stored access. It has to run after
// access_ changes, or the filters would go on using the old state.
void DemoRecords::noteAccess(const std::string& id) {
  json* e = employee(id);
  if (!e) return;
  const Access& a = access_[id];
  // A building entry with an empty floor list gives no floor access.
  const bool floors = std::any_of(a.floors.begin(), a.floors.end(), [](const auto& f) { return !f.second.empty(); });
  (*e)["IsFloorAccess"] = floors;
  (*e)["IsParkingAccess"] = !a.twoWheelers.empty() || !a.fourWheelers.empty();
}

json DemoRecords::manageFacility(const json& body, json reply) const {
  std::vector<json> list;
  // A flag asked for as "1" keeps the employees that have it.
  const char* const flags[] = {"IsTagAssigned", "IsFloorAccess", "IsParkingAccess", "IsVisitorAssignAccess"};
  for (const auto& e : employees_) {
    bool keep = true;
    // Flags combine: an employee must have each one asked for as "1". Any other value leaves that
    // flag out of the filter.
    for (const char* flag : flags) keep = keep && (param(body, flag) != "1" || e.value(flag, false));
    if (keep) list.push_back(e);
  }
  const bool byId = param(body, "SortOn") == "1";
  // The sort is stable, so employees with equal keys keep their fixture order. Ids are compared as
  // text, which puts "10" before "9".
  std::stable_sort(list.begin(), list.end(), [byId](const json& a, const json& b) {
    const char* key = byId ? "EmployeeId" : "EmployeeName";
    return lowerLess(a.value(key, ""), b.value(key, ""));
  });
  if (param(body, "SortDesc") == "1") std::reverse(list.begin(), list.end());
  // A missing or malformed page number becomes 0, for which page returns an empty list.
  const long long pageNo = number(param(body, "PageNo"), 0);
  reply["EmployeeList"] = page(json(list), pageNo);
  // The count after filtering but before paging, so it covers all pages and not just the one
  // returned.
  reply["TotalRecords"] = std::to_string(list.size());
  reply["PageNo"] = std::to_string(std::max(pageNo, 0LL));
  reply["PageSize"] = std::to_string(kPageSize);
  return reply;
}

// Joins what the fixture offers with what the employee holds: each floor and parking space on
// offer is returned with IsSelected telling whether it is assigned.
json DemoRecords::baseAssignAccess(const json& body, json reply) const {
  const std::string id = param(body, "id");
  auto found = access_.find(id);
  if (!employee(id) || found == access_.end()) return failure("No employee with id " + id + ".");
  const Access& a = found->second;
  const json& offer = fixture_.value("access", json::object());
  json buildings = json::array();
  // Each building is copied, so the marks go into the reply and leave the fixture as it was.
  for (json b : offer.value("BuildingList", json::array())) {
    const std::string value = b.value("Value", "");
    const auto floors = a.floors.count(value) ? a.floors.at(value) : std::vector<std::string>();
    for (auto& f : b["FloorList"]) f["IsSelected"] = ticked(floors, f.value("Value", ""));
    // Without stored defaults for this building, the fixture's own fields stay as they are.
    if (auto d = a.defaults.find(value); d != a.defaults.end()) {
      b["DefaultUp"] = d->second.first;
      b["DefaultDown"] = d->second.second;
    }
    buildings.push_back(std::move(b));
  }
  reply["BuildingList"] = buildings;
  // The pairs hold pointers to the employee's two lists so that one loop body marks both kinds
  // without copying them.
  for (const auto& [key, chosen] : {std::pair{"TwoWheelerParkingList", &a.twoWheelers},
                                    std::pair{"FourWheelerParkingList", &a.fourWheelers}}) {
    json list = offer.value(key, json::array());
    for (auto& p : list) p["IsSelected"] = ticked(*chosen, p.value("Value", ""));
    reply[key] = list;
  }
  return reply;
}

// Replaces the employee's access as a whole rather than merging: a building or parking space left
// out of the request is taken away. Both checks come before any change, so a failed request leaves
// the old access intact.
json DemoRecords::assignAccess(const json& body, json reply) {
  const std::string id = param(body, "EmployeeId");
  if (!employee(id)) return failure("No employee with id " + id + ".");
  const json buildings = platform::JsonText::parse(param(body, "StrBuildingList"));
  if (!buildings.is_array()) return failure("StrBuildingList is not a JSON list.");
  Access a;
  for (const auto& b : buildings) {
    if (!b.is_object()) continue;
    const std::string building = b.value("BuildingId", "");
    for (const auto& f : b.value("FloorList", json::array())) {
      if (f.is_string()) a.floors[building].push_back(f.get<std::string>());
    }
    a.defaults[building] = {b.value("DefaultUp", ""), b.value("DefaultDown", "")};
  }
  a.twoWheelers = values(body, "TwoWheelerParkingList");
  a.fourWheelers = values(body, "FourWheelerParkingList");
  access_[id] = a;
  // Needs the new entry in access_, so it comes after the assignment.
  noteAccess(id);
  return reply;
}

// The request is kept whole and no field is checked, so the reply passed in is the answer.
json DemoRecords::inviteVisitor(const json& body, json reply) {
  invitations_.push_back(body);
  return reply;
}

// A match builds a new reply with the plate spelled as in the fixture. Otherwise the reply passed
// in goes back untouched, so it must already hold the answer for an unknown vehicle.
json DemoRecords::findVehicle(const json& body, json reply) const {
  const std::string key = plateKey(param(body, "VehicleNumber"));
  for (const auto& v : fixture_.value("vehicles", json::array())) {
    // Without the test for an empty key, a blank request would match a fixture entry whose number
    // is blank too.
    if (key.empty() || plateKey(v.value("VehicleNumber", "")) != key) continue;
    return json{{"IsSuccess", true},
                {"Message", "Vehicle found"},
                {"VehicleNumber", v.value("VehicleNumber", "")},
                {"EmpList", v.value("EmpList", json::array())}};
  }
  return reply;
}

json DemoRecords::sendNotification(const json& body, json reply) {
  notified_.push_back(body);
  return reply;
}

json DemoRecords::notifications(json reply) const {
  reply["BroadCastNotificationList"] = fixture_.value("notifications", json::array());
  return reply;
}

json DemoRecords::notificationCount(json reply) const {
  // Total is sent as text, unlike the numeric counts of the complaint replies.
  reply["Total"] = std::to_string(fixture_.value("notifications", json::array()).size());
  return reply;
}

// An unknown id gives "", which complainSave uses to reject a complaint about a place that does
// not exist.
std::string DemoRecords::placeName(long long id) const {
  for (const auto& p : fixture_.value("places", json::array())) {
    if (p.value("ID", -1LL) == id) return p.value("Name", "");
  }
  return "";
}

std::string DemoRecords::categoryName(long long place, long long category) const {
  const json all = fixture_.value("categories", json::object());
  // Categories are grouped under the place's number as text: place 3 is looked up under "3". A
  // category id therefore counts only within its place.
  for (const auto& c : all.value(std::to_string(place), json::array())) {
    if (c.value("ID", -1LL) == category) return c.value("Name", "");
  }
  return "";
}

json DemoRecords::complainCategory(const json& body, json reply) const {
  const json all = fixture_.value("categories", json::object());
  reply["lstComplainCategory"] = all.value(param(body, "FTID"), json::array());
  reply["FTID"] = param(body, "FTID");
  return reply;
}

// Only an unknown place stops a complaint from being saved. A missing or unreadable photo list is
// stored as an empty one.
json DemoRecords::complainSave(const json& body, const json& who, json reply) {
  const long long place = number(param(body, "FacilityTypeID"));
  if (placeName(place).empty()) return failure("No place " + param(body, "FacilityTypeID") + " to complain about.");
  json images = platform::JsonText::parse(param(body, "StrImgupload").empty() ? "[]" : param(body, "StrImgupload"));
  if (!images.is_array()) images = json::array();
  // The new ID is one above the highest so far, with 1000 as the floor: if the highest is 1007,
  // the next is 1008. Complaints are never removed, so a closed one's ID is not given out again.
  long long next = 1000;
  for (const auto& c : complaints_) next = std::max(next, number(c.value("ID", ""), 0));
  complaints_.push_back(json{{"ID", std::to_string(next + 1)},
                             {"TenantID", number(tenantId_, 0)},
                             {"Tenant", fixture_.value("tenantName", "")},
                             {"ClientName", who.value("name", "")},
                             {"FacilityTypeID", place},
                             {"ComplainMappingID", number(param(body, "ComplainMappingID"), 0)},
                             {"VisitDate", param(body, "VisitDate")},
                             {"VisitTime", param(body, "VisitTime")},
                             {"Remark", param(body, "Remark")},
                             {"Images", images},
                             {"Status", "Open"}});
  return reply;
}

json DemoRecords::complainCount(json reply) const {
  long long open = 0;
  for (const auto& c : complaints_) {
    // The TenantID test leaves out the fixture's tasks, which belong to other tenants. Both sides
    // are numbers, as complainSave stores the ID converted.
    open += c.value("TenantID", 0LL) == number(tenantId_, 0) && c.value("Status", "") == "Open" ? 1 : 0;
  }
  reply["ComplainCount"] = open;
  return reply;
}

// Lists the tenant's own complaints, open and closed. An empty filter lets everything through, and
// filters that are set must all match.
json DemoRecords::complainList(const json& body, json reply) const {
  const auto months = commaList(param(body, "MonthFilter"));
  const auto statuses = commaList(param(body, "StatusFilter"));  // "1" open, "2" closed
  const auto places = commaList(param(body, "ComplainFilter"));
  json list = json::array();
  for (const auto& c : complaints_) {
    if (c.value("TenantID", 0LL) != number(tenantId_, 0)) continue;
    const bool open = c.value("Status", "") == "Open";
    if (!months.empty() && !ticked(months, monthOf(c.value("VisitDate", "")))) continue;
    if (!statuses.empty() && !ticked(statuses, open ? "1" : "2")) continue;
    const long long place = c.value("FacilityTypeID", 0LL);
    if (!places.empty() && !ticked(places, std::to_string(place))) continue;
    list.push_back(json{{"ID", c.value("ID", "")},
                        {"Status", open ? "Open" : "Closed"},
                        {"ComplainFor", placeName(place)},
                        {"TypeOfComplain", categoryName(place, c.value("ComplainMappingID", 0LL))},
                        {"Description", c.value("Remark", "")},
                        {"VisitDate", c.value("VisitDate", "")}});
  }
  reply["lstComplainList"] = list;
  return reply;
}

// Open complaints of all tenants, unlike complainList. The pointers lead into complaints_, so they
// must be used before another complaint is added; both callers read them at once.
std::vector<const json*> DemoRecords::tasks(const json& body) const {
  const auto months = commaList(param(body, "MonthFilter"));
  const auto places = commaList(param(body, "ComplainFilter"));
  std::vector<const json*> out;
  for (const auto& c : complaints_) {
    if (c.value("Status", "") != "Open") continue;
    if (!months.empty() && !ticked(months, monthOf(c.value("VisitDate", "")))) continue;
    if (!places.empty() && !ticked(places, std::to_string(c.value("FacilityTypeID", 0LL)))) continue;
    out.push_back(&c);
  }
  return out;
}

json DemoRecords::myTaskCount(json reply) const {
  const long today = dayKey(today_);
  long long todays = 0, overdue = 0, all = 0;
  // An empty body means no filters, so the totals cover all open tasks.
  for (const json* t : tasks(json::object())) {
    const long day = dayKey(t->value("VisitDate", ""));
    todays += day == today ? 1 : 0;
    // An unreadable date has the key -1, and without the first test it would count as overdue. It
    // still adds to the overall total.
    overdue += day >= 0 && day < today ? 1 : 0;
    ++all;
  }
  reply["TodayTotal"] = todays;
  reply["AllTotal"] = all;
  reply["OverdueTotal"] = overdue;
  return reply;
}

json DemoRecords::closeComplainList(const json& body, json reply) const {
  const long today = dayKey(today_);
  const std::string status = param(body, "TaskStatus");  // "T" today, "o" overdue, else all
  json list = json::array();
  long long todays = 0, overdue = 0, all = 0;
  for (const json* t : tasks(body)) {
    const long day = dayKey(t->value("VisitDate", ""));
    const bool isToday = day == today, isOverdue = day >= 0 && day < today;
    // Counted before the status test below, so the three totals stay the same whichever status is
    // asked for, while the month and place filters do change them. With today at 20240510, a visit
    // on 20240508 is overdue and one on 20240512 adds to the overall total alone.
    todays += isToday ? 1 : 0;
    overdue += isOverdue ? 1 : 0;
    ++all;
    if ((status == "T" && !isToday) || (status == "o" && !isOverdue)) continue;
    const long long place = t->value("FacilityTypeID", 0LL);
    list.push_back(json{{"ID", t->value("ID", "")},
                        {"Tenant", t->value("Tenant", "")},
                        {"ClientName", t->value("ClientName", "")},
                        {"ComplainDesc", t->value("Remark", "")},
                        {"TypeOfComplain", categoryName(place, t->value("ComplainMappingID", 0LL))},
                        {"ComplainFor", placeName(place)},
                        {"VisitDate", t->value("VisitDate", "")},
                        {"ReportingTime", t->value("VisitTime", "")},
                        {"Status", "Open"},
                        {"Description", t->value("Remark", "")}});
  }
  reply["lstComplainList"] = list;
  reply["TodayTotal"] = todays;
  reply["AllTotal"] = all;
  reply["OverdueTotal"] = overdue;
  return reply;
}

// Gives a pointer for changing the record in place. It holds until complaints_ grows.
json* DemoRecords::complaint(const std::string& id) {
  for (auto& c : complaints_) {
    if (c.value("ID", "") == id) return &c;
  }
  return nullptr;
}

// Answers for closed complaints too, and IsOpen tells the two apart.
json DemoRecords::closeComplainGet(const json& body, json reply) const {
  const std::string id = param(body, "ID");
  const auto found = std::find_if(complaints_.begin(), complaints_.end(),
                                  [&id](const json& c) { return c.value("ID", "") == id; });
  if (found == complaints_.end()) return failure("No complaint " + id + ".");
  const json& c = *found;
  const long long place = c.value("FacilityTypeID", 0LL);
  json images = json::array();
  for (const auto& image : c.value("Images", json::array())) {
    // The prefix is added on the way out, so the stored photo text stays as it was saved.
    if (image.is_string()) images.push_back("data:image/png;base64," + image.get<std::string>());
  }
  reply["ID"] = number(id, 0);
  reply["TenantID"] = c.value("TenantID", 0LL);
  reply["FacilityTypeID"] = place;
  reply["FacilityType"] = placeName(place);
  reply["ComplainMappingID"] = c.value("ComplainMappingID", 0LL);
  reply["VisitDate"] = c.value("VisitDate", "");
  reply["VisitTime"] = c.value("VisitTime", "");
  reply["Remark"] = c.value("Remark", "");
  reply["ImageUpload"] = images;
  reply["IsOpen"] = c.value("Status", "") == "Open";
  return reply;
}

json DemoRecords::closeComplainSave(const json& body, json reply) {
  json* c = complaint(param(body, "ID"));
  if (!c) return failure("No complaint " + param(body, "ID") + ".");
  // A second closing is refused before anything is written, so the first closing remark survives.
  if ((*c)["Status"] != "Open") return failure("This complaint is closed already.");
  (*c)["Status"] = "Closed";
  (*c)["CloseRemark"] = param(body, "Remark");
  // The changed status alone takes the complaint out of complainCount and tasks, while
  // complainList goes on showing it as closed.
  return reply;
}

}  // namespace demo
