/*
 * Loads the logs of one demo run and reports on them in two ways: a printable tally, and lists of
 * sentences that each name something a scripted walk failed to do. The constructor reads the run
 * folder once, and the const checks work on what it stored, going back to disk just for the photos
 * and the program log that run.env points at. walkProblems is the widest check: it adds the
 * findings of roleProblems and collectorProblems to its own. An empty list means that the checks
 * held. Record order matters in requests_, where a higher index stands for a later request.
 */
#include "tools/demo/DemoCheck.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tools/demo/DemoRecords.h"
#include "tools/demo/EnvFile.h"
#include "Platform/Foundation/JsonText.h"

namespace demo {

using nlohmann::json;

namespace {

// Every endpoint the walk asks, in the order of its roles.
const std::vector<std::string> kWalkEndpoints = {
    "VerifySecurityCode", "GetImage",         "AuthenticateUser", "initApi",           "UserDashboard",
    "BaseVisitor",        "Logout",           "AllotedFacility",  "ComplainCount",     "ComplainCategory",
    "ComplainSave",       "ManageFacility",   "BaseAssignAccess", "AssignAccess",      "InviteVisitor",
    "BaseFacility",       "FacilityAdminDashboard", "MyTaskCount", "FindVehicleNumber", "SendNotification",
    "CloseComplainList",  "CloseComplainGet", "CloseComplainSave"};
// The screens of the walk whose screen views the engine reports. The form
// pushed on the user dashboard (InviteUserVC) and the task list pushed on the
// facility dashboard are walked too, but reported as their dashboards.
const std::vector<std::string> kWalkScreens = {
    "InviteVC",          "LandingVC",          "LoginVC",           "UserDashboardVC",
    "TenantDashboardVC", "AddNewComplaintVC",  "TenantAssignAccessVC", "SwitchUserVC",
    "FacilityDashoboardVC", "ScanResultFailedPopupVC", "ScanResultPopupVC", "SendNotificationSuccessPopupVC",
    "ComplainClosurePopupVC"};

// Binary mode keeps image bytes unchanged on platforms that translate line ends. A file that
// cannot be opened gives an empty string, for which pixelSize answers none.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The most significant byte comes first: bytes 01 02 with width 2 give 1 * 256 + 2 = 258. The cast
// to unsigned char stops a byte above 0x7F from being sign-extended into the higher bits. There is
// no bounds check, so the caller must make sure that at + width lies within bytes.
int bigEndian(const std::string& bytes, std::size_t at, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A string is returned without the quotes that dump would add. Callers pass a null json as the
// default for a missing key, so an absent value prints as "-".
std::string text(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string("-") : value.dump();
}

}  // namespace

// A log that cannot be opened leaves its vector empty, and an env file without a result leaves its
// map empty. Construction therefore goes on with a partial folder, and the gaps show up later as
// steps the walk missed.
DemoCheck::DemoCheck(std::string runFolder) : folder_(std::move(runFolder)) {
  requests_ = readLines(folder_ + "/requests.jsonl");
  verdicts_ = readLines(folder_ + "/verdicts.jsonl");
  collector_ = readLines(folder_ + "/collector.jsonl");
  ready_ = EnvFile::read(folder_ + "/ready.env").value_or(std::map<std::string, std::string>{});
  run_ = EnvFile::read(folder_ + "/run.env").value_or(std::map<std::string, std::string>{});
}

std::vector<json> DemoCheck::readLines(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // A blank line is no record and must not raise the counts that summary prints.
    if (line.empty()) continue;
    json value = platform::JsonText::parse(line);
    // A torn or foreign line is kept as such, so the walk check sees it.
    out.push_back(value.is_discarded() ? json{{"unreadable", line}} : value);
  }
  return out;
}

// Removes line breaks and spaces, then lets OpenSSL turn each four characters into three bytes. A
// length that is no multiple of four, or a character outside the alphabet, gives none, while an
// empty text gives an empty string.
std::optional<std::string> DemoCheck::base64Decode(const std::string& encoded) {
  std::string clean;
  for (char c : encoded) {
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock writes three bytes per four characters, so 8 characters need exactly this
  // buffer of 6.
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here. "TQ==" comes
  // back as 3 bytes, and taking away 2 for the padding leaves the single byte "M".
  if (!clean.empty() && clean.back() == '=') padding = clean.size() > 1 && clean[clean.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::optional<std::pair<int, int>> DemoCheck::pixelSize(const std::string& bytes) {
  static const std::string kPng = "\x89PNG\r\n\x1a\n";
  // A PNG has an 8-byte signature, then the IHDR chunk: its length at 8, its type at 12, the width
  // at 16 and the height at 20. The last byte read is number 23, hence the minimum size of 24.
  if (bytes.size() >= 24 && bytes.compare(0, 8, kPng) == 0 && bytes.compare(12, 4, "IHDR") == 0)
    return std::make_pair(bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4));
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::nullopt;
  // JPEG: walk the segments up to a start-of-frame marker.
  std::size_t at = 2;
  // The furthest read below is the second width byte at at + 8, so this bound keeps all the reads
  // inside the string. Each turn moves at forward, so the loop ends on damaged data too.
  while (at + 9 < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const int marker = static_cast<unsigned char>(bytes[at + 1]);
    // A marker may be preceded by extra FF bytes as fill, so step over one and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const int length = bigEndian(bytes, at + 2, 2);
    // C0 to CF mark a start of frame, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions). The frame stores the height before the width, so the offsets 7 and 5 are
    // read in that order to return the width first.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return std::make_pair(bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2));
    // The stored length counts its own two bytes but not the two of the marker: a segment with
    // length 16 takes up 18 bytes.
    at += 2 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// Tallies without judging, so it suits any run and not just a full walk. Missing keys fall back to
// defaults: a line kept as "unreadable" is counted under "(no endpoint)" among the requests, as
// refused among the verdicts and as unexpected among the collector's records.
std::string DemoCheck::summary() const {
  std::ostringstream out;
  std::map<std::string, int> perEndpoint;
  int mismatches = 0;
  for (const auto& r : requests_) {
    ++perEndpoint[r.contains("endpoint") && r["endpoint"].is_string() ? r["endpoint"].get<std::string>()
                                                                        : std::string("(no endpoint)")];
    // A mismatch logged as null means the same as no mismatch key at all.
    mismatches += r.contains("mismatch") && !r["mismatch"].is_null() ? 1 : 0;
  }
  out << "run folder: " << folder_ << "\n";
  out << "web requests: " << requests_.size() << " (" << mismatches << " unexpected)\n";
  for (const auto& [name, count] : perEndpoint) out << "  " << name << ": " << count << "\n";
  int accepted = 0;
  for (const auto& v : verdicts_) accepted += v.value("accepted", false) ? 1 : 0;
  out << "verdicts: " << verdicts_.size() << " (" << accepted << " accepted, " << verdicts_.size() - accepted
      << " refused)\n";
  for (const auto& v : verdicts_) {
    out << "  " << text(v.value("reader", json())) << (v.value("accepted", false) ? " accepted" : " refused")
        << " tag " << text(v.value("tag", json()));
    // The floors are joined by slashes: [0,0,0] prints as "floors 0/0/0".
    if (v.contains("floors") && v["floors"].is_array()) {
      out << " floors";
      for (std::size_t i = 0; i < v["floors"].size(); ++i) out << (i ? "/" : " ") << v["floors"][i].dump();
    }
    if (!v.value("reason", std::string()).empty()) out << " (" << v["reason"].get<std::string>() << ")";
    out << "\n";
  }
  // Batches and decoded batches are counted on the upload route alone, but unexpected requests on
  // all routes.
  int batches = 0, decoded = 0, unexpected = 0;
  std::map<std::string, int> events;
  std::set<std::string> screens;
  for (const auto& c : collector_) {
    if (c.value("route", "") == "upload") {
      ++batches;
      decoded += c.value("decoded", false) ? 1 : 0;
    }
    unexpected += c.value("expected", false) ? 0 : 1;
    for (const auto& e : c.value("events", json::array())) ++events[text(e)];
    for (const auto& s : c.value("screens", json::array())) screens.insert(text(s));
  }
  out << "collector requests: " << collector_.size() << " (" << unexpected << " unexpected), batches: " << batches
      << " (" << decoded << " decoded)\n";
  out << "events:";
  for (const auto& [name, count] : events) out << " " << name << "=" << count;
  out << "\nscreens:";
  for (const auto& s : screens) out << " " << s;
  out << "\n";
  return out.str();
}

// Judges the work of each role from the web requests alone. Where a step must follow another, the
// positions in requests_ are compared, so the log must be in the order in which requests were
// served.
std::vector<std::string> DemoCheck::roleProblems() const {
  std::vector<std::string> problems;
  // A body logged as something other than an object counts as empty, so field then answers "".
  auto body = [](const json& r) { return r.value("body", json::object()).is_object() ? r["body"] : json::object(); };
  auto field = [&](const json& r, const char* key) { return body(r).value(key, std::string()); };
  auto succeeded = [](const json& r) {
    return r.contains("reply") && r["reply"].is_object() && r["reply"].value("IsSuccess", false);
  };
  // Gives ascending positions rather than the records, so that two of them can be compared to tell
  // which request came first.
  auto to = [this](const char* endpoint) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      if (requests_[i].value("endpoint", json()) == endpoint) at.push_back(i);
    }
    return at;
  };

  // The tenant's employees: paged to the third page, sorted by id, filtered.
  bool third = false, byId = false, filtered = false;
  // The three marks add up over all the requests, so paging, sorting and filtering may happen in
  // separate ones. What was asked for counts here, not the reply.
  for (std::size_t i : to("ManageFacility")) {
    third |= field(requests_[i], "PageNo") == "3";
    byId |= field(requests_[i], "SortOn") == "1";
    for (const char* flag : {"IsTagAssigned", "IsFloorAccess", "IsParkingAccess", "IsVisitorAssignAccess"})
      filtered |= field(requests_[i], flag) == "1";
  }
  if (!third) problems.push_back("the employee list was never paged to its third page");
  if (!byId) problems.push_back("the employee list was never sorted by employee id");
  if (!filtered) problems.push_back("the employee list was never filtered");

  // An employee given floor access, then listed under the floor-access filter.
  std::optional<std::size_t> assigned;
  // StrBuildingList is JSON held inside a text field, so it needs a parse of its own. A building
  // with an empty FloorList gives no floor access and does not count. Later matches overwrite
  // earlier ones, so assigned ends up as the last successful assignment.
  for (std::size_t i : to("AssignAccess")) {
    const json buildings = platform::JsonText::parse(field(requests_[i], "StrBuildingList"));
    bool floors = false;
    for (const auto& b : buildings.is_array() ? buildings : json::array())
      floors |= b.is_object() && !b.value("FloorList", json::array()).empty();
    if (floors && succeeded(requests_[i])) assigned = i;
  }
  if (!assigned) {
    problems.push_back("no employee was given floor access");
  } else {
    const std::string who = field(requests_[*assigned], "EmployeeId");
    bool listed = false;
    for (std::size_t i : to("ManageFacility")) {
      // A list fetched before the assignment proves nothing about it, and one without the floor
      // filter would show the employee anyway.
      if (i < *assigned || field(requests_[i], "IsFloorAccess") != "1" || !requests_[i].contains("reply")) continue;
      for (const auto& e : requests_[i]["reply"].value("EmployeeList", json::array()))
        listed |= e.value("EmployeeId", "") == who;
    }
    if (!listed) problems.push_back("employee " + who + " never showed under the floor-access filter after the assignment");
  }

  // A visitor invited to a building.
  bool invited = false;
  for (std::size_t i : to("InviteVisitor")) invited |= succeeded(requests_[i]) && !field(requests_[i], "BuildingId").empty();
  if (!invited) problems.push_back("no visitor was invited to a building");

  // The camera's vehicle found and its owner told; another one not found.
  auto ready = ready_.find("DEMO_VEHICLE");
  // Both sides are compared by plateKey, so "ab 12-c" typed on the phone matches "AB12C" in
  // ready.env.
  const std::string vehicle = DemoRecords::plateKey(ready == ready_.end() ? std::string() : ready->second);
  bool found = false, unknown = false, told = false;
  for (std::size_t i : to("FindVehicleNumber")) {
    const bool registered = DemoRecords::plateKey(field(requests_[i], "VehicleNumber")) == vehicle;
    found |= registered && succeeded(requests_[i]);
    // A failed lookup needs a reply that says so; a request logged without any reply is no proof.
    unknown |= !registered && requests_[i].contains("reply") && !succeeded(requests_[i]);
  }
  for (std::size_t i : to("SendNotification")) told |= succeeded(requests_[i]) && DemoRecords::plateKey(field(requests_[i], "VehicleNumber")) == vehicle;
  if (!found) problems.push_back("the registered vehicle '" + vehicle + "' was never found");
  if (!unknown) problems.push_back("no unregistered vehicle was looked up");
  if (!told) problems.push_back("the registered vehicle's owner was never notified");

  // The tenant's complaint: one open, closed by the facility staff, none open after.
  std::optional<std::size_t> closed;
  // The first successful closing splits the log into before and after; later closings do not move
  // that point.
  for (std::size_t i : to("CloseComplainSave")) {
    if (!closed && succeeded(requests_[i])) closed = i;
  }
  // Looks for a ComplainCount reply with this count on one side of the closing. With the closing
  // at index 40, a count of 1 at index 25 and a count of 0 at index 52 satisfy both calls below.
  // The default of -1 keeps a reply without a count from matching either.
  auto counted = [&](long long count, bool after) {
    for (std::size_t i : to("ComplainCount")) {
      if (closed && (i > *closed) != after) continue;
      if (requests_[i].contains("reply") && requests_[i]["reply"].is_object() &&
          requests_[i]["reply"].value("ComplainCount", -1LL) == count)
        return true;
    }
    return false;
  };
  if (!closed) {
    problems.push_back("the facility staff closed no complaint");
  } else {
    if (!counted(1, false)) problems.push_back("the tenant never saw one open complaint before it was closed");
    if (!counted(0, true)) problems.push_back("the tenant never saw no open complaint after it was closed");
  }
  return problems;
}

// Checks each record by itself, then the union of what all batches carried. An event or screen may
// therefore arrive in any batch, in any order and more than once.
std::vector<std::string> DemoCheck::collectorProblems() const {
  std::vector<std::string> problems;
  auto it = ready_.find("DEMO_APP_ID");
  const std::string appId = it == ready_.end() ? std::string() : it->second;
  // Every batch read, the program's app ID, the walk's events.
  std::set<std::string> events, screens;
  int batches = 0;
  for (const auto& c : collector_) {
    // The dump is cut to 300 characters to keep a large payload from swamping the list.
    if (!c.value("expected", false)) problems.push_back("unexpected collector request: " + c.dump().substr(0, 300));
    if (c.value("route", "") != "upload") continue;
    ++batches;
    if (!c.value("decoded", false)) problems.push_back("a batch did not decode: " + text(c.value("error", json())));
    // A batch without an app ID yields null, which equals no string, so it is reported as well.
    if (c.value("appId", json()) != appId)
      problems.push_back("a batch for app ID " + text(c.value("appId", json())));
    for (const auto& e : c.value("events", json::array())) events.insert(text(e));
    for (const auto& s : c.value("screens", json::array())) screens.insert(text(s));
  }
  if (batches == 0) problems.push_back("the collector got no batch");
  for (const char* name : {"_f", "_s"}) {
    if (!events.count(name)) problems.push_back(std::string("no ") + name + " event reached the collector");
  }
  for (const auto& screen : kWalkScreens) {
    if (!screens.count(screen)) problems.push_back("no screen view of " + screen + " reached the collector");
  }
  return problems;
}

// Gathers all problems instead of stopping at the first, so that one run shows everything that
// went wrong.
std::vector<std::string> DemoCheck::walkProblems() const {
  std::vector<std::string> problems;
  auto ready = [&](const char* name) {
    auto it = ready_.find(name);
    return it == ready_.end() ? std::string() : it->second;
  };
  if (ready_.empty()) problems.push_back("no ready.env in the run folder");

  // Doors: one accepted punch at the main entrance, nothing refused.
  int accepted = 0;
  for (const auto& v : verdicts_) {
    // A refused punch is reported once and left out of the count and of the reader, tag and floor
    // checks.
    if (!v.value("accepted", false)) {
      problems.push_back("a reader refused a punch: " + v.dump());
      continue;
    }
    ++accepted;
    if (v.value("reader", "") != "Main Entrance") problems.push_back("punch accepted by " + text(v.value("reader", json())));
    // Going through text lets a tag logged as the number 42 match the text "42" from ready.env.
    if (text(v.value("tag", json())) != ready("DEMO_USER_TAG"))
      problems.push_back("punch with tag " + text(v.value("tag", json())) + ", expected " + ready("DEMO_USER_TAG"));
    if (v.value("floors", json()) != json::array({0, 0, 0}))
      problems.push_back("punch with floors " + v.value("floors", json()).dump() + ", expected [0,0,0]");
  }
  if (accepted != 1) problems.push_back("accepted punches: " + std::to_string(accepted) + ", expected 1");

  // The web service: every request of the walk, none unexpected.
  std::set<std::string> seen;
  // Points into requests_, which this const method cannot change, so it stays valid. If several
  // complaints were saved, the last one is examined.
  const json* saved = nullptr;
  for (const auto& r : requests_) {
    if (r.contains("mismatch") && !r["mismatch"].is_null())
      problems.push_back("unexpected web request " + text(r.value("path", json())) + ": " + text(r["mismatch"]));
    if (r.contains("endpoint") && r["endpoint"].is_string()) seen.insert(r["endpoint"].get<std::string>());
    if (r.value("endpoint", json()) == "ComplainSave" && r.value("status", 0) == 200) saved = &r;
  }
  // One request per endpoint is enough here; order and outcome are left to roleProblems.
  for (const auto& name : kWalkEndpoints) {
    if (!seen.count(name)) problems.push_back("the service never saw " + name);
  }

  // The complaint's photos: two PNGs of the sizes of the photos offered.
  std::multiset<std::pair<int, int>> offered;
  const auto photos = run_.count("DEMO_PHOTOS") ? run_.at("DEMO_PHOTOS") : std::string();
  // With the error_code overloads, a missing or unreadable folder ends the iteration instead of
  // throwing. It then shows up as photos not found.
  std::error_code ec;
  // The library's own photos and its albums' (first-level subfolders).
  for (std::filesystem::recursive_directory_iterator it(photos, ec), end; !photos.empty() && !ec && it != end;
       it.increment(ec)) {
    // Depth 0 holds the entries of the library itself and depth 1 those of an album. A folder met
    // at depth 1 is not entered, so photos nested deeper are not counted as offered.
    if (it->is_directory() && it.depth() >= 1) it.disable_recursion_pending();
    if (it->is_regular_file()) {
      if (auto size = pixelSize(readFile(it->path().string()))) offered.insert(*size);
    }
  }
  if (offered.empty()) problems.push_back("no photos found in DEMO_PHOTOS (run.env): '" + photos + "'");
  if (!saved) {
    problems.push_back("no complaint was saved");
  } else {
    // The photo list is JSON text inside the body, so it is parsed a second time. A missing or
    // non-text field leaves images null, which fails the list test below.
    const json body = saved->value("body", json());
    const json images = body.is_object() && body.contains("StrImgupload") && body["StrImgupload"].is_string()
                            ? platform::JsonText::parse(body["StrImgupload"].get<std::string>())
                            : json();
    if (!images.is_array() || images.size() != 2) {
      problems.push_back("the saved complaint's StrImgupload is not a JSON list of two texts");
    } else {
      for (const auto& image : images) {
        const auto bytes = image.is_string() ? base64Decode(image.get<std::string>()) : std::nullopt;
        // The prefix test is needed because pixelSize would accept a JPEG too, while the upload
        // must be PNG.
        const auto size = bytes && bytes->compare(0, 4, "\x89PNG") == 0 ? pixelSize(*bytes) : std::nullopt;
        // Sizes are compared, not pixels, and either orientation is accepted: an offered 4000x3000
        // matches a saved 3000x4000.
        if (!size) {
          problems.push_back("a saved complaint photo is not a Base64 PNG");
        } else if (!offered.count(*size) && !offered.count({size->second, size->first})) {
          problems.push_back("a saved complaint photo of " + std::to_string(size->first) + "x" +
                             std::to_string(size->second) + " matches no photo offered");
        }
      }
    }
  }

  for (auto& problem : roleProblems()) problems.push_back(std::move(problem));
  for (auto& problem : collectorProblems()) problems.push_back(std::move(problem));

  // The program's transfers: every one to 127.0.0.1.
  const auto logPath = run_.count("DEMO_LOG") ? run_.at("DEMO_LOG") : std::string();
  std::ifstream log(logPath);
  if (!log) {
    problems.push_back("cannot read DEMO_LOG (run.env): '" + logPath + "'");
  } else {
    // Counted so that a log without transfers is reported, rather than passing because nothing in
    // it was wrong.
    int transfers = 0;
    std::string line;
    const std::string marker = "transfer: ";
    while (std::getline(log, line)) {
      const auto at = line.find(marker);
      if (at == std::string::npos) continue;
      ++transfers;
      const std::string url = line.substr(at + marker.size());
      // The host runs from behind "://" to the next colon, slash or space, or to the end of the
      // line, which drops the port and the path. An entry without a scheme gives an empty host and
      // is reported. The comparison is by text, so "localhost" is reported too.
      const auto scheme = url.find("://");
      const auto hostStart = scheme == std::string::npos ? std::string::npos : scheme + 3;
      const std::string host =
          hostStart == std::string::npos ? std::string() : url.substr(hostStart, url.find_first_of(":/ ", hostStart) - hostStart);
      if (host != "127.0.0.1") problems.push_back("a transfer off loopback: " + line);
    }
    if (transfers == 0) problems.push_back("no transfer line in the program's log");
  }
  return problems;
}

}  // namespace demo
