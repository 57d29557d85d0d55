// demo-world as the program meets it: a child process on a fresh run folder,
// driven over HTTP and TLS on 127.0.0.1 like the program would.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Facility/Network/ExchangeLog.h"
#include "Facility/Support/StringHelpers.h"
#include "tests/tools/demo/DemoReplies.h"
#include "tests/tools/demo/DemoWorldFixture.h"
#include "tools/demo/DemoService.h"

namespace {

using nlohmann::json;

// Reads one JSON value per line. A missing file gives an empty list, so the collector test can
// poll before its record exists; a blank or incomplete line makes json::parse throw.
std::vector<json> jsonLines(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// Returns the raw text rather than parsed values, so a search finds a secret wherever it sits: in
// a key, a nested value or an error message. A missing file reads as an empty string.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every value the program's log masks is masked in the record too, at any
// depth: a request's by its request keys, a reply's by its reply keys.
void expectMaskedAsTheLogMasks(const json& value, bool request, const std::string& where) {
  // An array has no key of its own, so its items are checked by the same request or reply key set
  // as the array itself.
  if (value.is_array()) {
    for (const auto& item : value) expectMaskedAsTheLogMasks(item, request, where);
  }
  // Text, numbers and null end the recursion, so a record whose body is null passes with nothing
  // to check.
  if (!value.is_object()) return;
  for (const auto& [key, item] : value.items()) {
    const bool secret = request ? ExchangeLog::isSecretRequestKey(key) : ExchangeLog::isSecretReplyKey(key);
    if (secret) {
      // The whole value under a secret key must be the mask, whatever type it had, so there is no
      // descent into it.
      EXPECT_EQ(item, demo::DemoService::kMask) << where << ": " << key;
    } else {
      expectMaskedAsTheLogMasks(item, request, where);
    }
  }
}

// Every test runs its own child on an emptied folder, so complaint counts, passwords and
// requests.jsonl start afresh and the tests may run in any order.
class DemoWorldTest : public demo_test::DemoWorldFixture {
 protected:
  httplib::Client web() { return httplib::Client("127.0.0.1", std::stoi(env.at("DEMO_WEB_PORT"))); }
  // Sends the form text as given, so callers must already have percent-encoded their values. The
  // result holds status and body, or just "transport" when no answer came.
  json post(const std::string& path, const std::string& form, const std::string& token = "") {
    auto client = web();
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto result = client.Post(path, headers, form, "application/x-www-form-urlencoded; charset=utf-8");
    if (!result) return json{{"transport", "failed"}};
    // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing,
    // and the status still reaches the caller.
    return json{{"status", result->status}, {"body", json::parse(result->body, nullptr, false)}};
  }
  json get(const std::string& path, const std::string& token = "") {
    auto client = web();
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto result = client.Get(path, headers);
    if (!result) return json{{"transport", "failed"}};
    return json{{"status", result->status}, {"body", json::parse(result->body, nullptr, false)}};
  }
};

// Sign-in gives a token that opens the account's own records; no token, a
// revoked one or a malformed request are each answered as the program
// expects, and every request is one line of requests.jsonl.
TEST_F(DemoWorldTest, WebServiceKeepsTokensAndAnswersMismatchesInTheEndpointsEnvelope) {
  // The order of requests in this test matters: this one becomes lines[0] of the record, the
  // sign-in lines[1], and so on. A request added or moved shifts the indexes checked at the end.
  EXPECT_EQ(get("/api/User/Dashboard")["status"], 401);
  const json login = post("/api/Authenticate/AuthenticateUser",
                          "UserName=" + env.at("DEMO_TENANT_LOGIN") + "&Password=" + env.at("DEMO_TENANT_PASSWORD"));
  ASSERT_EQ(login["body"]["IsSuccess"], true) << login;
  EXPECT_EQ(login["body"]["LoginType"], "T");
  EXPECT_EQ(login["body"]["TenantAdmin"], "True");
  // The token comes from the live reply, so the later calls prove that the service accepts what it
  // issued, and the Logout check uses the same token.
  const std::string token = login["body"]["AccessToken"];
  const json dashboard = get("/api/User/Dashboard", token);
  EXPECT_EQ(dashboard["status"], 200);
  EXPECT_EQ(dashboard["body"]["Name"], "Ravi");
  EXPECT_EQ(dashboard["body"]["TagId"], env.at("DEMO_TENANT_TAG"));
  EXPECT_EQ(post("/api/Authenticate/AuthenticateUser", "UserName=ravi%40demo.test&Password=nope")["body"]["IsSuccess"],
            false);

  // A complaint saved is counted.
  EXPECT_EQ(get("/api/Complain/ComplainCount", token)["body"]["ComplainCount"], 0);
  // The values are percent-encoded: %2F is a slash and %3A a colon, so the service receives
  // 12/12/2026 and 10:00.
  EXPECT_EQ(post("/api/Complain/ComplainSave",
                 "FacilityTypeID=3&ComplainMappingID=31&VisitDate=12%2F12%2F2026&VisitTime=10%3A00&Remark=Door",
                 token)["body"]["IsSuccess"],
            true);
  EXPECT_EQ(get("/api/Complain/ComplainCount", token)["body"]["ComplainCount"], 1);

  // Mismatches: answered false with the first problem, in each envelope.
  const json unknownKey = post("/api/Complain/ComplainCategory", "FTID=1&Extra=2", token);
  // The refusal uses the key spelling of the endpoint asked: IsSuccess and Message here, but
  // lower-case message from /api/Facility/Init below.
  EXPECT_EQ(unknownKey["body"], (json{{"IsSuccess", false},
                                      {"Message", "Demo service: unexpected request: unknown key \"Extra\""}}));
  const json wrongMethod = get("/api/Complain/ComplainSave", token);
  EXPECT_EQ(wrongMethod["body"]["Message"], "Demo service: unexpected request: method GET, expected POST");
  // Init takes a JSON body, so it is called on a client directly; post() would label the body as a
  // form.
  auto client = web();
  auto key = client.Post("/api/Facility/Init", R"({"key":"demo-api-key"})", "application/json");
  ASSERT_TRUE(key);
  EXPECT_EQ(json::parse(key->body), (json{{"isSuccess", true}, {"message", "ok"}, {"key", "3f9a1c07b2d84e65a0c1f2e3d4b5a697"}}));
  auto badKey = client.Post("/api/Facility/Init", R"({"key":"demo-api-key","more":1})", "application/json");
  ASSERT_TRUE(badKey);
  EXPECT_EQ(json::parse(badKey->body)["message"], "Demo service: unexpected request: unknown key \"more\"");

  // Logout revokes the token.
  EXPECT_EQ(get("/api/Security/Logout", token)["status"], 200);
  EXPECT_EQ(get("/api/User/Dashboard", token)["status"], 401);

  const auto lines = jsonLines((folder / "requests.jsonl").string());
  // Thirteen is the number of requests above: six up to the complaint saved, one count after it,
  // two mismatches, two Init calls, the logout and the refused dashboard. Refused and mismatched
  // requests are recorded too.
  ASSERT_EQ(lines.size(), 13u);
  // The record keeps no secret: no password, right or wrong, no token, no
  // API or engine key; that a password came shows by its key alone.
  const std::string record = fileText(folder / "requests.jsonl");
  // The wrong password is sought as a form value and as a quoted JSON string, the two shapes it
  // could be recorded in. For the refresh token the fixed beginning is enough, whatever follows
  // it.
  for (const std::string& secret : {env.at("DEMO_TENANT_PASSWORD"), std::string("=nope"), std::string("\"nope\""), token,
                                    std::string("demo-refresh-"), std::string("demo-api-key"),
                                    std::string("3f9a1c07b2d84e65a0c1f2e3d4b5a697")}) {
    EXPECT_EQ(record.find(secret), std::string::npos) << secret << " in\n" << record;
  }
  // The form is recorded as an object of decoded fields, with the user name readable and only the
  // password masked.
  EXPECT_EQ(lines[1]["body"], (json{{"UserName", env.at("DEMO_TENANT_LOGIN")}, {"Password", "***"}}));
  EXPECT_EQ(lines[3]["body"]["Password"], "***");
  EXPECT_EQ(lines[1]["reply"]["AccessToken"], "***");
  EXPECT_EQ(lines[1]["reply"]["ApiKey"], "***");
  EXPECT_EQ(lines[9]["body"]["key"], "***");
  EXPECT_EQ(lines[9]["reply"], (json{{"isSuccess", true}, {"message", "ok"}, {"key", "***"}}));
  // The checks above name particular fields; this pass covers every line, so a secret key in a
  // reply not named here is caught as well.
  for (const auto& line : lines) {
    expectMaskedAsTheLogMasks(line["body"], true, line.dump());
    expectMaskedAsTheLogMasks(line["reply"], false, line.dump());
  }
  // Comparing the whole object also fails on an extra field. A refused token is no mismatch: the
  // request was well formed, so mismatch is null while status is 401.
  EXPECT_EQ(lines[0], (json{{"method", "GET"}, {"path", "/api/User/Dashboard"}, {"endpoint", "UserDashboard"},
                            {"status", 401}, {"mismatch", nullptr}, {"body", nullptr},
                            {"reply", {{"IsSuccess", false},
                                       {"Message", "Authorization has been denied for this request."}}}}));
  EXPECT_EQ(lines[6]["reply"]["ComplainCount"], 1);
  EXPECT_EQ(lines[5]["body"]["Remark"], "Door");
  // The record holds the bare problem; the reply puts "Demo service: unexpected request: " before
  // the same words.
  EXPECT_EQ(lines[7]["mismatch"], "unknown key \"Extra\"");
  EXPECT_EQ(lines[10]["endpoint"], "initApi");
  EXPECT_EQ(lines[10]["mismatch"], "unknown key \"more\"");
}

// Each code names this run's service, the tenant and its account, reads
// back with the program's own decoder, and verifies as that account.
TEST_F(DemoWorldTest, InvitationCodesDecryptIntoTheirFieldsAndVerifyAsTheirAccount) {
  // The key completes the names DEMO_CODE_ and DEMO_..._LOGIN in ready.env. The pair holds the
  // account id expected in the code and whether that account already has a password.
  const std::map<std::string, std::pair<std::string, bool>> accounts{
      {"USER", {"101", true}}, {"TENANT", {"102", true}}, {"FACILITY", {"103", true}}, {"INVITED", {"104", false}}};
  for (const auto& [role, expected] : accounts) {
    SCOPED_TRACE(role);
    const std::string code = env.at("DEMO_CODE_" + role);
    // The three fields are joined by "@#$": for USER, the service address, then 12, then 101.
    EXPECT_EQ(StringHelpers::decryptedInvitationCode(code), env.at("DEMO_WEB_URL") + "@#$12@#$" + expected.first);
    const json verified = post("/api/Security/VerifySecurityCode", "SecurityCode=" + demo_test::formValue(code));
    EXPECT_EQ(verified["body"]["EmailId"], env.at("DEMO_" + role + "_LOGIN"));
    EXPECT_EQ(verified["body"]["IsPasswordSet"], expected.second);
  }
  // The invited account has no password until it sets one.
  const std::string invited = env.at("DEMO_INVITED_LOGIN");
  // This must follow the loop, which expects IsPasswordSet to be false for INVITED. The sign-in
  // after it shows that the new password was really kept.
  EXPECT_EQ(post("/api/Security/SetPassword", "Username=" + invited + "&Password=fresh-1")["body"]["IsSuccess"], true);
  EXPECT_EQ(post("/api/Authenticate/AuthenticateUser", "UserName=" + invited + "&Password=fresh-1")["body"]["IsSuccess"],
            true);
  EXPECT_EQ(post("/api/Security/VerifySecurityCode", "SecurityCode=nonsense")["body"]["IsSuccess"], false);
  // Neither the codes nor the password set reach the record.
  const std::string record = fileText(folder / "requests.jsonl");
  for (const std::string& secret : {env.at("DEMO_CODE_USER"), std::string("nonsense"), std::string("fresh-1")}) {
    EXPECT_EQ(record.find(secret), std::string::npos) << secret << " in\n" << record;
  }
}

// The collector serves the program's configuration over TLS with the
// certificate of ready.env, reads uploads, and marks what it did not expect.
TEST_F(DemoWorldTest, CollectorServesTheAppsConfigurationAndLogsEachRequest) {
  const std::string host = env.at("DEMO_COLLECTOR_HOST");
  httplib::SSLClient client("127.0.0.1", std::stoi(host.substr(host.find(':') + 1)));
  // The run's own certificate is made the trust anchor before the first request. With verification
  // on, a collector presenting another certificate fails the handshake and leaves config empty.
  client.set_ca_cert_path(env.at("DEMO_CERTIFICATE").c_str());
  client.enable_server_certificate_verification(true);
  auto config = client.Get("/config/app/" + env.at("DEMO_APP_ID") + "?platform=ios&app_instance_id=x");
  ASSERT_TRUE(config) << "TLS with the run's certificate failed";
  EXPECT_EQ(config->status, 200);
  EXPECT_NE(config->body.find(env.at("DEMO_APP_ID")), std::string::npos);
  // The explicit length makes this a body of exactly two bytes. It does not decode as an upload,
  // so the record below has decoded and expected false although the route is recognised.
  ASSERT_TRUE(client.Post("/a", std::string("\x01\x02", 2), "application/octet-stream"));
  ASSERT_TRUE(client.Get("/elsewhere"));
  std::vector<json> lines;
  // Waits up to 5 seconds (100 rounds of 50 ms) for three lines, because a line may reach the file
  // after its reply reached the client. The file is reread whole each round.
  for (int i = 0; i < 100 && lines.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = jsonLines((folder / "collector.jsonl").string());
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["route"], "config");
  EXPECT_EQ(lines[0]["expected"], true);
  EXPECT_EQ(lines[1]["route"], "upload");
  EXPECT_EQ(lines[1]["decoded"], false);
  EXPECT_EQ(lines[1]["expected"], false);
  EXPECT_EQ(lines[2]["route"], "unexpected");
  EXPECT_EQ(lines[2]["status"], 404);
  // The air carries the engine key, the access list and the verdict file.
  std::ifstream airFile(env.at("DEMO_AIR"));
  const json air = json::parse(airFile);
  EXPECT_EQ(air["verdictFile"], (folder / "verdicts.jsonl").string());
  ASSERT_EQ(air["readers"].size(), 2u);
  EXPECT_EQ(air["readers"][0]["localName"], "Main Entrance");
  // In range only when the person walks up to the door.
  EXPECT_FALSE(air["readers"][0].contains("rssi"));
  EXPECT_FALSE(air["readers"][0].contains("adverts"));
  EXPECT_EQ(air["readers"][0]["walkUp"]["rssi"], -52);
  EXPECT_EQ(air["readers"][1]["localName"], "Lift Lobby");
  EXPECT_EQ(air["readers"][0]["access"], (json{"4321", "5502", "6603", "7704"}));
}

// Pages of ten; a page past the end or below the first is empty.
TEST(DemoServiceTest, PagesAndRequestChecks) {
  // With 23 entries the pages hold 10, 10 and 3. Page 2 starts at index 10, page 3 at 20, and page
  // 4 would start at 30, past the end.
  json list = json::array();
  for (int i = 0; i < 23; ++i) list.push_back(i);
  EXPECT_EQ(demo::DemoService::page(list, 1).size(), 10u);
  EXPECT_EQ(demo::DemoService::page(list, 2).front(), 10);
  EXPECT_EQ(demo::DemoService::page(list, 3), (json{20, 21, 22}));
  EXPECT_TRUE(demo::DemoService::page(list, 4).empty());
  EXPECT_TRUE(demo::DemoService::page(list, 0).empty());
  EXPECT_TRUE(demo::DemoService::page(json::array(), 1).empty());

  const auto* save = demo::DemoService::endpointFor("/api/Complain/ComplainSave");
  ASSERT_NE(save, nullptr);
  // Builds a request by hand, so the checks run without a server. The path is the target up to the
  // question mark, or all of it when there is none.
  auto request = [](std::string method, std::string body, std::string target = "/api/Complain/ComplainSave") {
    testsupport::FacilityTestServer::RecordedRequest r;
    r.method = std::move(method);
    r.target = target;
    r.path = target.substr(0, target.find('?'));
    r.body = std::move(body);
    return r;
  };
  // Holds the five required keys. FacilityTypeID is B here and 3 in the web test; both pass, as
  // the check concerns which keys are present.
  const std::string full = "FacilityTypeID=B&ComplainMappingID=31&VisitDate=d&VisitTime=t&Remark=r";
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", full)), std::nullopt);
  // StrImgupload is optional: accepted when present, not missed when absent. The encoded value is
  // an empty list, "[]".
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", full + "&StrImgupload=%5B%5D")), std::nullopt);
  // Four keys are missing, but only the first is named.
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", "FacilityTypeID=B")), "missing key \"ComplainMappingID\"");
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", full + "&X=1")), "unknown key \"X\"");
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", full, "/api/Complain/ComplainSave?x=1")),
            "a query on a POST: x=1");
  // A mismatch tells no secret either.
  EXPECT_EQ(demo::DemoService::problem(*save, request("POST", full, "/api/Complain/ComplainSave?Password=abc&x=1")),
            "a query on a POST: Password=***&x=1");
  // For a GET the keys are looked for in the query, the very place that is refused on a POST.
  const auto* dashboard = demo::DemoService::endpointFor("/api/FacilityAdmin/Dashboard");
  ASSERT_NE(dashboard, nullptr);
  EXPECT_EQ(demo::DemoService::problem(*dashboard, request("GET", "", "/api/FacilityAdmin/Dashboard?LocationId=A")),
            std::nullopt);
  EXPECT_EQ(demo::DemoService::problem(*dashboard, request("GET", "", "/api/FacilityAdmin/Dashboard")),
            "missing key \"LocationId\"");
  // %5B%5D decodes to "[]", which is dropped from the name. The repeated key A gathers its values
  // into a list in order, while B stays plain text.
  EXPECT_EQ(demo::DemoService::parameters("A%5B%5D=1&A%5B%5D=2&B=x"), (json{{"A", {"1", "2"}}, {"B", "x"}}));
}

}  // namespace
