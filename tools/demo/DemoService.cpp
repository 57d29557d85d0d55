/*
 * Answers the facility program's web requests from fixture data and keeps the state a run builds
 * up. handle() is the way in: it decodes the parameters, finds the endpoint by path, checks the
 * request with problem(), then calls answer() under mu_ and logs one masked entry. answer() starts
 * from the fixture's reply and fills in what depends on accounts and tokens, or passes the request
 * on to records_. An account is known everywhere by its index in the fixture's "accounts" array,
 * which codes_, passwords_ and both token maps share, so that array must keep its order.
 */
#include "tools/demo/DemoService.h"
#include "Platform/Foundation/JsonText.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <thread>

namespace demo {

using nlohmann::json;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The reply a mismatch or refusal gets, in the endpoint's own envelope.
json envelope(const std::string& endpoint, bool success, const std::string& message) {
  // The key request's envelope starts its keys in lower case, the other endpoints' in upper case.
  // handle() passes an empty name for an unknown path, which gets the upper case form.
  if (endpoint == "initApi") return json{{"isSuccess", success}, {"message", message}};
  return json{{"IsSuccess", success}, {"Message", message}};
}

DemoService::Reply jsonReply(int status, const json& body) { return DemoService::Reply(status, body.dump()); }

// The form DemoRecords takes its day in. The text is ten characters and a terminator, so the 16
// bytes hold it.
std::string localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[16];
  std::strftime(out, sizeof out, "%d/%m/%Y", &local);
  return out;
}

// "/a?x=1" gives "x=1". A target without "?" and one that ends in it both give an empty string, so
// callers see no difference between them.
std::string queryOf(const std::string& target) {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// A query as a mismatch tells it: each secret's value as the mask.
std::string maskedQuery(const std::string& endpoint, const std::string& query) {
  std::string out;
  // The bound is <= so that a query ending in "&" still yields its last, empty pair. When no "&"
  // is left, min() turns npos into the query's size, and at then moves one past it and ends the
  // loop.
  for (std::size_t at = 0; at <= query.size();) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    std::string pair = query.substr(at, end - at);
    const auto equals = pair.find('=');
    // The key is judged as parseForm reads it, while the text put out keeps the key as it was
    // sent. "Password=abc&id=3" becomes "Password=***&id=3".
    const auto decoded = testsupport::FacilityTestServer::parseForm(pair);
    if (equals != std::string::npos && !decoded.empty() &&
        DemoService::isSecretKey(endpoint, decoded.begin()->first)) {
      pair = pair.substr(0, equals + 1) + DemoService::kMask;
    }
    out += (out.empty() ? "" : "&") + pair;
    at = end + 1;
  }
  return out;
}

}  // namespace

// The table drives both the routing and the checks: problem() refuses a request that lacks a
// required key or has one listed in neither set. A new endpoint needs a row here, and a branch in
// answer() only if its reply is more than the fixture's. Leave open false where the branch reads
// the signed-in account, since answer() looks the account up for those rows alone.
const std::vector<DemoService::Endpoint>& DemoService::endpoints() {
  static const std::vector<Endpoint> table = {
      {"FacilityAdminDashboard", "GET", "/api/FacilityAdmin/Dashboard", {"LocationId"}, {}, false},
      {"BaseAssignAccess", "GET", "/api/Tenant/BaseAssignAccess", {"id"}, {}, false},
      {"VerifySecurityCode", "POST", "/api/Security/VerifySecurityCode", {"SecurityCode"}, {}, true},
      {"GetAccessToken", "POST", "/api/Security/GetAccessToken", {"refresh_token", "device_type"}, {}, true},
      {"Logout", "GET", "/api/Security/Logout", {}, {}, false},
      {"SetPassword", "POST", "/api/Security/SetPassword", {"Username", "Password"}, {}, true},
      {"ForgotPassword", "POST", "/api/Security/ForgotPassword", {"EmailId"}, {}, true},
      {"ResetPassword", "POST", "/api/Security/ResetPassword", {"EmailId", "OTP", "password"}, {}, true},
      {"GetImage", "GET", "/api/Facility/GetImage", {}, {}, true},
      {"AuthenticateUser", "POST", "/api/Authenticate/AuthenticateUser", {"UserName", "Password"}, {}, true},
      {"BaseFacility", "GET", "/api/FacilityAdmin/BaseFacility", {}, {}, false},
      {"UserDashboard", "GET", "/api/User/Dashboard", {}, {}, false},
      {"BaseVisitor", "GET", "/api/User/BaseVisitor", {}, {}, false},
      {"InviteVisitor",
       "POST",
       "/api/User/InviteVisitor",
       {"FirstName", "LastName", "MobileNo", "EmailId", "VisitorCategory", "VisitorCompany", "PurposeVisit",
        "ExpectedDate", "ExpectedTime", "MeetingHours", "BuildingId", "StrTwoWheelerParkingList",
        "StrFourWheelerParkingList", "DefaultUp", "DefaultDown", "Location"},
       {"TwoWheelerParkingList", "FourWheelerParkingList"},
       false},
      {"AllotedFacility", "GET", "/api/Tenant/AllotedFacility", {}, {}, false},
      {"ManageFacility",
       "POST",
       "/api/Tenant/ManageFacility",
       {"PageNo", "SortOn", "SortDesc", "IsTagAssigned", "IsFloorAccess", "IsParkingAccess", "IsVisitorAssignAccess"},
       {},
       false},
      {"AssignAccess", "POST", "/api/Tenant/AssignAccess", {"EmployeeId", "StrBuildingList"},
       {"TwoWheelerParkingList", "FourWheelerParkingList"}, false},
      {"FindVehicleNumber", "POST", "/api/FindVehicle/FindVehicleNumber", {"VehicleNumber"}, {}, false},
      {"SendNotification",
       "POST",
       "/api/FindVehicle/SendNotification",
       {"TenantName", "EmpID", "EmpName", "PERSONTYPE", "EmailId", "MobileNo", "NotificationMessage", "VehicleNumber"},
       {},
       false},
      {"GetBroadCastNotification", "GET", "/api/Notification/GetBroadCastNotification", {}, {}, false},
      {"BroadCastNotificationCount", "GET", "/api/Notification/BroadCastNotificationCount", {}, {}, false},
      {"ComplainCount", "GET", "/api/Complain/ComplainCount", {}, {}, false},
      {"ComplainCategory", "POST", "/api/Complain/ComplainCategory", {"FTID"}, {}, false},
      {"ComplainSave", "POST", "/api/Complain/ComplainSave",
       {"FacilityTypeID", "ComplainMappingID", "VisitDate", "VisitTime", "Remark"}, {"StrImgupload"}, false},
      {"ComplainList", "POST", "/api/Complain/ComplainList", {}, {"MonthFilter", "StatusFilter", "ComplainFilter"},
       false},
      {"MyTaskCount", "GET", "/api/Complain/MyTaskCount", {}, {}, false},
      {"CloseComplainList", "POST", "/api/Complain/CloseComplainList", {"TaskStatus"},
       {"ComplainFilter", "MonthFilter"}, false},
      {"CloseComplainGet", "POST", "/api/Complain/CloseComplainGet", {"ID"}, {}, false},
      {"CloseComplainSave", "POST", "/api/Complain/CloseComplainSave",
       {"TenantID", "ID", "Remark", "FacilityType", "StrImgupload"}, {}, false},
      {"initApi", "POST", kKeyRequestPath, {"key"}, {}, true},
  };
  return table;
}

// Matches the whole path, case included. The pointer leads into the static table and so stays
// valid after the call; null makes handle() reply 404.
const DemoService::Endpoint* DemoService::endpointFor(const std::string& path) {
  for (const auto& endpoint : endpoints()) {
    if (endpoint.path == path) return &endpoint;
  }
  return nullptr;
}

json DemoService::parameters(const std::string& encoded) {
  json out = json::object();
  for (auto& [key, value] : testsupport::FacilityTestServer::parseForm(encoded)) {
    // "List[]=a&List[]=b" becomes {"List": ["a", "b"]}, so the tables of keys name such a
    // parameter without its brackets. The size test leaves a key that is just "[]" as it is, as it
    // would otherwise fold into an empty name.
    if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
      json& list = out[key.substr(0, key.size() - 2)];
      // A key seen for the first time is null here and becomes an array; a plain value already
      // stored under the same name is replaced by the list.
      if (!list.is_array()) list = json::array();
      list.push_back(value);
    } else {
      out[key] = value;
    }
  }
  return out;
}

std::optional<std::string> DemoService::problem(const Endpoint& endpoint, const Request& request) {
  // The method comes first because it decides where the parameters are read from: the query for a
  // GET, the body for the others.
  if (request.method != endpoint.method) return "method " + request.method + ", expected " + endpoint.method;
  json body;
  if (endpoint.name == "initApi") {
    body = platform::JsonText::parse(request.body);
    if (body.is_discarded() || !body.is_object()) return std::string("body is not a JSON object");
  } else {
    const std::string query = queryOf(request.target);
    if (endpoint.method == "GET" && !request.body.empty()) return std::string("a GET with a body");
    body = parameters(endpoint.method == "GET" ? query : request.body);
    // The query is quoted in the message, which goes into the log, the reply and stderr, so its
    // secrets are masked first.
    if (endpoint.method != "GET" && !query.empty()) {
      return "a query on a " + endpoint.method + ": " + maskedQuery(endpoint.name, query);
    }
  }
  for (const auto& key : endpoint.required) {
    // Presence is all that counts: a required key with an empty value passes.
    if (!body.contains(key)) return "missing key \"" + key + "\"";
  }
  for (const auto& [key, value] : body.items()) {
    const bool known = std::find(endpoint.required.begin(), endpoint.required.end(), key) != endpoint.required.end() ||
                       std::find(endpoint.optional.begin(), endpoint.optional.end(), key) != endpoint.optional.end();
    if (!known) return "unknown key \"" + key + "\"";
  }
  // The required check has already made sure that "key" exists. In a JSON body it may be of
  // another type, which answer() would read as empty text and refuse as an unknown key instead of
  // reporting a mismatch.
  if (endpoint.name == "initApi" && !body["key"].is_string()) return std::string("key is not text");
  return std::nullopt;
}

json DemoService::page(const json& list, long long pageNo) { return DemoRecords::page(list, pageNo); }

// Names are compared exactly, case included, so each spelling in use needs its own entry. A new
// parameter or reply field that holds a secret must be added here, or it is logged in clear.
bool DemoService::isSecretKey(const std::string& endpoint, const std::string& key) {
  static const std::set<std::string> kSecrets = {
      "Password",     "password",     "OTP",          "SecurityCode",      "refresh_token",    "access_token",
      "AccessToken",  "RefreshToken", "ApiKey",       "encryptedUserName", "encryptedPassword"};
  // The engine's key request carries the API key, and its reply the engine key.
  return kSecrets.count(key) != 0 || (endpoint == "initApi" && key == "key");
}

json DemoService::masked(const std::string& endpoint, json value) {
  if (value.is_object()) {
    // A secret is replaced whole, whatever its type, so nothing nested under it remains. Other
    // values are searched further down, with the same endpoint name so that the rule for "key"
    // holds at every depth.
    for (auto& [key, item] : value.items()) item = isSecretKey(endpoint, key) ? json(kMask) : masked(endpoint, std::move(item));
  } else if (value.is_array()) {
    for (auto& item : value) item = masked(endpoint, std::move(item));
  }
  return value;
}

// records_ is built from the fixture_ member, not from the parameter, which has been moved from by
// then. This relies on fixture_ being declared before records_ in the class.
DemoService::DemoService(json fixture, std::function<void(const json&)> log, std::optional<std::string> today)
    : fixture_(std::move(fixture)), log_(std::move(log)), records_(fixture_, today.value_or(localToday())) {
  const json& accounts = fixture_.at("accounts");
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    // An account without a password in the fixture gets no entry at all. That absence is what
    // VerifySecurityCode reports as IsPasswordSet false, and AuthenticateUser refuses the account
    // until SetPassword or ResetPassword adds one.
    if (accounts[i].contains("password")) passwords_[i] = accounts[i]["password"].get<std::string>();
  }
}

// An empId that no account has stores nothing. Codes set earlier for the same account go on
// working, as entries are only added or, for the same code, overwritten.
void DemoService::setInvitationCode(long long empId, const std::string& code) {
  std::lock_guard<std::mutex> lock(mu_);
  const json& accounts = fixture_.at("accounts");
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].at("empId").get<long long>() == empId) codes_[code] = i;
  }
}

// Returns a copy made under the lock, since records_ hands out a reference to a vector that
// another worker may change once the lock is released.
std::vector<json> DemoService::complaints() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_.complaints();
}

// Gives a copy, so answer() can fill it in without changing the fixture for later requests. An
// endpoint the fixture has no reply for gets a plain success envelope.
json DemoService::reply(const std::string& name) const {
  const json& replies = fixture_.at("replies");
  return replies.contains(name) ? replies[name] : envelope(name, true, "ok");
}

// Compares without regard to case; if two accounts share an address, the first in the fixture
// wins.
std::optional<std::size_t> DemoService::accountByEmail(const std::string& email) const {
  const json& accounts = fixture_.at("accounts");
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (lowered(accounts[i].at("email").get<std::string>()) == lowered(email)) return i;
  }
  return std::nullopt;
}

// Reads accessTokens_, so the caller must hold mu_. The scheme must be spelled "Bearer " with one
// space. A missing header, an unknown token and an expired one all give none, and a token counts
// as expired from the very moment its lifetime ends.
std::optional<std::size_t> DemoService::bearerAccount(const Request& request) {
  const std::string header = request.header("Authorization").value_or("");
  const std::string prefix = "Bearer ";
  if (header.rfind(prefix, 0) != 0) return std::nullopt;
  auto it = accessTokens_.find(header.substr(prefix.size()));
  if (it == accessTokens_.end() || Clock::now() >= it->second.expires) return std::nullopt;
  return it->second.account;
}

// The counter rises with every issue, so tokens never repeat within a run, even for one account:
// the first issue, for account 2, gives "demo-access-2-1" and "demo-refresh-2-1". The lifetime is
// in seconds, from the fixture's sign-in reply or 3600. Needs mu_ held, as it writes both token
// maps.
json DemoService::issueTokens(std::size_t account) {
  const long long lifetime = reply("AuthenticateUser").value("TokenExpiredIn", 3600LL);
  ++issued_;
  const std::string access = "demo-access-" + std::to_string(account) + "-" + std::to_string(issued_);
  const std::string refresh = "demo-refresh-" + std::to_string(account) + "-" + std::to_string(issued_);
  accessTokens_[access] = Session{account, Clock::now() + std::chrono::seconds(lifetime)};
  refreshTokens_[refresh] = account;
  return json{{"AccessToken", access}, {"RefreshToken", refresh}, {"TokenExpiredIn", lifetime}};
}

DemoService::Reply DemoService::handle(const Request& request) {
  json entry{{"method", request.method}, {"path", request.path}, {"endpoint", nullptr}, {"mismatch", nullptr}};
  // JSON is tried first, then a form if the text has a "=". An empty body becomes null, and
  // anything else stays a string, which the log entry shows by size only.
  json body = platform::JsonText::parse(request.body);
  if (body.is_discarded()) {
    body = request.body.empty() ? json(nullptr) : json(request.body);
    if (!request.body.empty() && request.body.find('=') != std::string::npos) body = parameters(request.body);
  }
  // For a GET the query takes the body's place, both in the log and as the parameters answer()
  // gets.
  if (request.method == "GET") {
    const std::string query = queryOf(request.target);
    body = query.empty() ? json(nullptr) : parameters(query);
  }
  const Endpoint* endpoint = endpointFor(request.path);
  const std::string name = endpoint ? endpoint->name : std::string();
  // A body that reads neither as JSON nor as a form could hold anything: it
  // is kept by its size.
  entry["body"] = body.is_string() ? json(std::to_string(request.body.size()) + " bytes") : masked(name, body);
  Reply out;
  int status = 200;
  if (!endpoint) {
    const std::string message = std::string(kMismatchPrefix) + "no endpoint at " + request.path;
    entry["mismatch"] = "no endpoint at " + request.path;
    status = 404;
    out = jsonReply(status, envelope("", false, message));
  } else {
    entry["endpoint"] = endpoint->name;
    if (auto trouble = problem(*endpoint, request)) {
      entry["mismatch"] = *trouble;
      // A mismatch keeps status 200 and is told by the false envelope; only an unknown path gives
      // 404.
      out = jsonReply(status, envelope(endpoint->name, false, kMismatchPrefix + *trouble));
    } else {
      // The verification's loader should be seen.
      if (endpoint->name == "VerifySecurityCode") std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // Taken after the pause above, so that other workers are not held up by it. It covers the
      // whole of answer(), which therefore must not call setInvitationCode() or complaints(): they
      // lock mu_ again, and it is not recursive.
      std::lock_guard<std::mutex> lock(mu_);
      out = answer(*endpoint, request, body, &status);
    }
  }
  if (out.status != status) out.status = status;
  entry["status"] = status;
  // Short replies are kept whole, so that a check can tell what the program
  // was told; long ones (photos) by their size.
  constexpr std::size_t kKeptReply = 8192;
  if (out.body.size() <= kKeptReply) {
    entry["reply"] = masked(name, platform::JsonText::parse(out.body));
  } else {
    entry["reply"] = std::to_string(out.body.size()) + " bytes";
  }
  if (entry["mismatch"].is_string()) std::fprintf(stderr, "demo-world: unexpected request: %s %s: %s\n",
                                                  request.method.c_str(), request.path.c_str(),
                                                  entry["mismatch"].get<std::string>().c_str());
  // mu_ is free again here, so the callback may call complaints(). Workers can be in the callback
  // at the same time, so it has to guard its own state.
  if (log_) log_(entry);
  return out;
}

DemoService::Reply DemoService::answer(const Endpoint& endpoint, const Request& request, const json& body,
                                       int* status) {
  const std::string& name = endpoint.name;
  const json& accounts = fixture_.at("accounts");
  std::optional<std::size_t> account;
  // For open endpoints account stays empty, so only branches of endpoints that need a token may
  // dereference it.
  if (!endpoint.open) {
    account = bearerAccount(request);
    if (!account) {
      *status = 401;
      return jsonReply(401, envelope(name, false, "Authorization has been denied for this request."));
    }
  }
  // A parameter that is absent or not a string reads as empty text. This holds for a null body
  // too, as contains() is false on anything but an object.
  auto text = [&](const char* key) { return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : ""; };
  json out = reply(name);
  if (name == "initApi") {
    // The key expected is the ApiKey of the fixture's sign-in reply, the same entry
    // AuthenticateUser builds its answer from.
    const std::string expected = reply("AuthenticateUser").value("ApiKey", "");
    if (text("key") != expected) return jsonReply(200, envelope(name, false, "Unknown API key"));
    return jsonReply(200, json{{"isSuccess", true}, {"message", "ok"}, {"key", fixture_.at("engineKey")}});
  }
  if (name == "VerifySecurityCode") {
    // The code is looked up and not removed, so it can be verified again during the run.
    auto it = codes_.find(text("SecurityCode"));
    if (it == codes_.end()) return jsonReply(200, envelope(name, false, "The invitation code is not valid."));
    const json& who = accounts[it->second];
    out["Username"] = who.at("email");
    out["EmailId"] = who.at("email");
    out["IsPasswordSet"] = passwords_.count(it->second) != 0;
    return jsonReply(200, out);
  }
  if (name == "AuthenticateUser") {
    auto who = accountByEmail(text("UserName"));
    // count() has to come before the [] access, which would otherwise add an empty password for
    // the account and make IsPasswordSet true. The three causes of refusal share one message.
    if (!who || passwords_.count(*who) == 0 || passwords_[*who] != text("Password"))
      return jsonReply(200, envelope(name, false, "The user name or password is incorrect."));
    const json& a = accounts[*who];
    out.update(issueTokens(*who));
    out["EmpId"] = a.at("empId");
    out["LoginType"] = a.at("loginType");
    // The fixture's reply is shared by all accounts, so any role flags in it are dropped before
    // the one that fits this account's role is set.
    out.erase("TenantAdmin");
    out.erase("FacilityAdmin");
    if (a.at("role") == "tenantAdmin") out["TenantAdmin"] = "True";
    if (a.at("role") == "facilityAdmin") out["FacilityAdmin"] = "True";
    return jsonReply(200, out);
  }
  if (name == "GetAccessToken") {
    auto it = refreshTokens_.find(text("refresh_token"));
    if (it == refreshTokens_.end()) return jsonReply(200, envelope(name, false, "The refresh token is not valid."));
    // Copied before the erase, which invalidates the iterator. A refresh token works once: the
    // reply carries its successor, and using the old one again is refused.
    const std::size_t who = it->second;
    refreshTokens_.erase(it);
    json tokens = issueTokens(who);
    out.update(tokens);
    // The refresher reads these two beside the envelope.
    out["IsSuccess"] = true;
    out["access_token"] = tokens["AccessToken"];
    out["refresh_token"] = tokens["RefreshToken"];
    return jsonReply(200, out);
  }
  if (name == "SetPassword" || name == "ResetPassword") {
    // The two requests do the same work but name their parameters differently: "Username" and
    // "Password" against "EmailId" and "password".
    auto who = accountByEmail(text(name == "SetPassword" ? "Username" : "EmailId"));
    if (!who) return jsonReply(200, envelope(name, false, "No account with that name."));
    passwords_[*who] = text(name == "SetPassword" ? "Password" : "password");
    return jsonReply(200, out);
  }
  if (name == "ForgotPassword") {
    if (!accountByEmail(text("EmailId"))) return jsonReply(200, envelope(name, false, "No account with that e-mail."));
    return jsonReply(200, out);
  }
  if (name == "Logout") {
    const std::string header = request.header("Authorization").value_or("");
    // The endpoint is not open, so bearerAccount() has already found the prefix and the substr()
    // start lies within the header.
    accessTokens_.erase(header.substr(std::string("Bearer ").size()));
    return jsonReply(200, out);
  }
  if (name == "UserDashboard") {
    out["Name"] = accounts[*account].at("name");
    out["TagId"] = accounts[*account].at("tagId");
    return jsonReply(200, out);
  }
  if (name == "BaseVisitor") {
    out["TagId"] = accounts[*account].at("tagId");
    return jsonReply(200, out);
  }
  // From here on records_ does the work, given the parameters and the fixture's reply to fill in.
  // It has no lock of its own and relies on the one handle() holds.
  if (name == "ManageFacility") return jsonReply(200, records_.manageFacility(body, out));
  if (name == "BaseAssignAccess") return jsonReply(200, records_.baseAssignAccess(body, out));
  if (name == "AssignAccess") return jsonReply(200, records_.assignAccess(body, out));
  if (name == "InviteVisitor") return jsonReply(200, records_.inviteVisitor(body, out));
  if (name == "FindVehicleNumber") return jsonReply(200, records_.findVehicle(body, out));
  if (name == "SendNotification") return jsonReply(200, records_.sendNotification(body, out));
  if (name == "GetBroadCastNotification") return jsonReply(200, records_.notifications(out));
  if (name == "BroadCastNotificationCount") return jsonReply(200, records_.notificationCount(out));
  if (name == "ComplainCategory") return jsonReply(200, records_.complainCategory(body, out));
  // The one records_ call that also gets the account's fixture entry, since the parameters do not
  // say who is complaining.
  if (name == "ComplainSave") return jsonReply(200, records_.complainSave(body, accounts[*account], out));
  if (name == "ComplainCount") return jsonReply(200, records_.complainCount(out));
  if (name == "ComplainList") return jsonReply(200, records_.complainList(body, out));
  if (name == "MyTaskCount") return jsonReply(200, records_.myTaskCount(out));
  if (name == "CloseComplainList") return jsonReply(200, records_.closeComplainList(body, out));
  if (name == "CloseComplainGet") return jsonReply(200, records_.closeComplainGet(body, out));
  if (name == "CloseComplainSave") return jsonReply(200, records_.closeComplainSave(body, out));
  // Endpoints without a branch, such as GetImage or AllotedFacility, send the fixture's reply
  // unchanged.
  return jsonReply(200, out);
}

}  // namespace demo
