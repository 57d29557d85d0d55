// demo-check on small run folders made here: a walk that did everything
// passes, and each thing a walk can miss fails it with its own line.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/demo/EnvFile.h"

namespace {

using nlohmann::json;

// Builds the first 29 bytes of a PNG: the 8-byte signature, the length and name of the IHDR chunk,
// width and height, then the five bytes that end that chunk's data. No checksum or pixels follow,
// so the result carries a size that can be compared but is not a complete picture.
std::string pngHeader(int width, int height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The explicit lengths here and in the return statement keep the zero bytes: built from the bare
  // literal, the string would stop at its first NUL.
  png += std::string("\0\0\0\x0dIHDR", 8);
  for (int value : {width, height}) {
    // PNG stores sizes with the high byte first, so 64 becomes 00 00 00 40 and 48 becomes 00 00 00
    // 30.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((value >> shift) & 0xff);
  }
  return png + std::string("\x08\x02\0\0\0", 5);
}

std::string base64(const std::string& bytes) {
  // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock also writes a closing
  // NUL, hence the extra byte. A 29-byte header needs 4 * 10 + 1 = 41; the resize below then drops
  // the NUL and leaves 40.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One run's records held in memory, so that a test can alter a good walk before write turns each
// list into its file.
struct RunFiles {
  std::vector<json> requests, verdicts, collector;
  std::vector<std::string> log;
};

// A web request as a line of requests.jsonl holds it. The defaults describe a plain success with
// no body, so callers spell out only the fields that matter to a check.
json request(const char* endpoint, json body = nullptr, json reply = json{{"IsSuccess", true}}) {
  return json{{"method", "POST"}, {"path", "/p"}, {"endpoint", endpoint}, {"status", 200},
              {"mismatch", nullptr}, {"body", std::move(body)}, {"reply", std::move(reply)}};
}

// The order matters: goodWalk puts the first three names in one batch and the other ten in the
// next, and the "screen missing" case erases by position.
const std::vector<std::string> kScreens = {
    "InviteVC",          "LandingVC",          "LoginVC",           "UserDashboardVC",
    "TenantDashboardVC", "AddNewComplaintVC",  "TenantAssignAccessVC", "SwitchUserVC",
    "FacilityDashoboardVC", "ScanResultFailedPopupVC", "ScanResultPopupVC", "SendNotificationSuccessPopupVC",
    "ComplainClosurePopupVC"};

// What a good walk leaves behind, in the order of its roles.
RunFiles goodWalk() {
  RunFiles run;
  // initApi has to stay fourth, because the "missing request" case erases the request at index 3.
  for (const char* name : {"VerifySecurityCode", "GetImage", "AuthenticateUser", "initApi", "UserDashboard",
                           "BaseVisitor", "Logout", "AllotedFacility", "ComplainCategory"}) {
    run.requests.push_back(request(name));
  }
  // The open-complaint count goes 0, 1, 0 over the walk: before the save, after it, and after the
  // closing. Cases reach the middle one as the ComplainCount with nth 1 and the final one as the
  // last request of the run.
  run.requests.push_back(request("ComplainCount", nullptr, {{"IsSuccess", true}, {"ComplainCount", 0}}));
  const json photos = json::array({base64(pngHeader(64, 48)), base64(pngHeader(48, 64))});
  // The body carries the photo list as JSON text inside a string, not as a nested array. Its two
  // sizes are those of a.png and b.png, which SetUp offers.
  run.requests.push_back(request("ComplainSave", {{"Remark", "x"}, {"StrImgupload", photos.dump(2)}}));
  run.requests.push_back(request("ComplainCount", nullptr, {{"IsSuccess", true}, {"ComplainCount", 1}}));
  // These are the ManageFacility requests with nth 0, 1 and 2. The floor-access query after the
  // assignment is nth 3, and the "access not listed" case depends on that.
  for (const json& choice : {json{{"PageNo", "3"}}, json{{"SortOn", "1"}}, json{{"IsTagAssigned", "1"}}}) {
    run.requests.push_back(request("ManageFacility", choice));
  }
  run.requests.push_back(request("BaseAssignAccess"));
  run.requests.push_back(request(
      "AssignAccess", {{"EmployeeId", "1001"}, {"StrBuildingList", R"([{"BuildingId":"1","FloorList":["1","2"]}])"}}));
  // Comes after AssignAccess on purpose: the employee just given access must be in a floor-access
  // list asked for later.
  run.requests.push_back(request("ManageFacility", {{"IsFloorAccess", "1"}},
                                 {{"IsSuccess", true}, {"EmployeeList", {{{"EmployeeId", "1001"}}}}}));
  run.requests.push_back(request("InviteVisitor", {{"BuildingId", "1"}}));
  for (const char* name : {"BaseFacility", "FacilityAdminDashboard", "MyTaskCount"}) run.requests.push_back(request(name));
  // The failed lookup comes before the successful one, so nth 0 is the unregistered vehicle and
  // nth 1 the registered one.
  run.requests.push_back(request("FindVehicleNumber", {{"VehicleNumber", "KA01XY9999"}},
                                 {{"IsSuccess", false}, {"Message", "Vehicle not registered"}}));
  // Written without spaces here and with them in SendNotification and ready.env; a good walk
  // passes only if both spellings count as the same vehicle.
  run.requests.push_back(request("FindVehicleNumber", {{"VehicleNumber", "MH12AB1234"}}));
  run.requests.push_back(request("SendNotification", {{"VehicleNumber", "MH 12 AB 1234"}}));
  for (const char* name : {"CloseComplainList", "CloseComplainGet", "CloseComplainSave"}) {
    run.requests.push_back(request(name));
  }
  run.requests.push_back(request("ComplainCount", nullptr, {{"IsSuccess", true}, {"ComplainCount", 0}}));
  run.verdicts.push_back(json{{"reader", "Main Entrance"}, {"id", "MAIN-ENTRANCE"}, {"accepted", true}, {"reason", ""},
                              {"framed", true}, {"tag", "4321"}, {"floors", {0, 0, 0}}});
  // A configuration fetch counts as a collector request but not as a batch, which is why the
  // summary expects 3 requests and 2 batches.
  run.collector.push_back(json{{"method", "GET"}, {"path", "/config/app/A"}, {"route", "config"}, {"status", 200},
                               {"decoded", true}, {"appId", "A"}, {"events", json::array()},
                               {"screens", json::array()}, {"expected", true}});
  run.collector.push_back(json{{"method", "POST"}, {"path", "/a"}, {"route", "upload"}, {"status", 204},
                               {"decoded", true}, {"appId", "A"}, {"events", {"_f", "_s", "_vs", "_vs", "_vs"}},
                               {"screens", json(std::vector<std::string>(kScreens.begin(), kScreens.begin() + 3))},
                               {"expected", true}});
  // The second batch holds the remaining ten screens. Without it the collector lacks part of the
  // walk, which the --collected check at the end of the tests relies on.
  run.collector.push_back(json{{"method", "POST"}, {"path", "/a"}, {"route", "upload"}, {"status", 204},
                               {"decoded", true}, {"appId", "A"}, {"events", {"_vs", "_vs", "_vs", "_e"}},
                               {"screens", json(std::vector<std::string>(kScreens.begin() + 3, kScreens.end()))},
                               {"expected", true}});
  run.log = {"starting", "transfer: http://127.0.0.1:40001", "transfer: https://127.0.0.1:40002 (upload)"};
  return run;
}

// The index of the request to an endpoint (the nth of them).
std::size_t at(const RunFiles& run, const std::string& endpoint, int nth = 0) {
  // The && decrements nth only on a matching endpoint. For ComplainCount with nth 1, index 9
  // lowers nth to 0 and index 11 is returned. With no match the result is the vector's size, which
  // must not be used as an index, so a case may only name requests that goodWalk makes.
  for (std::size_t i = 0; i < run.requests.size(); ++i) {
    if (run.requests[i]["endpoint"] == endpoint && nth-- == 0) return i;
  }
  return run.requests.size();
}

class DemoCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes running at the same time out of each other's folders;
    // whatever an earlier process with the same ID left behind is removed first.
    folder = std::filesystem::temp_directory_path() / ("demo-check-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "photos");
    // c.png is offered but not uploaded in goodWalk, so a good walk need not use every photo.
    for (auto [name, w, h] : {std::tuple{"a.png", 64, 48}, std::tuple{"b.png", 48, 64}, std::tuple{"c.png", 10, 10}}) {
      std::ofstream(folder / "photos" / name, std::ios::binary) << pngHeader(w, h);
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void write(const RunFiles& run) {
    // Truncating lets one test write several runs in turn with nothing left from the last. dump
    // escapes line breaks inside strings, so the indented photo list still takes a single line of
    // the file.
    auto lines = [&](const char* name, const std::vector<json>& values) {
      std::ofstream out(folder / name, std::ios::trunc);
      for (const auto& v : values) out << v.dump() << '\n';
    };
    lines("requests.jsonl", run.requests);
    lines("verdicts.jsonl", run.verdicts);
    lines("collector.jsonl", run.collector);
    std::ofstream log(folder / "facility.log", std::ios::trunc);
    for (const auto& line : run.log) log << line << '\n';
    // These are the values the records are compared with: app ID A, tag 4321 and the vehicle.
    // Changing one here means changing goodWalk and the expected messages too.
    ASSERT_TRUE(demo::EnvFile::write((folder / "ready.env").string(),
                                     {{"DEMO_APP_ID", "A"}, {"DEMO_USER_TAG", "4321"},
                                      {"DEMO_VEHICLE", "MH 12 AB 1234"}}));
    ASSERT_TRUE(demo::EnvFile::write((folder / "run.env").string(),
                                     {{"DEMO_PHOTOS", (folder / "photos").string()},
                                      {"DEMO_LOG", (folder / "facility.log").string()}}));
  }
  // Exit status and output of demo-check.
  std::pair<int, std::string> check(const std::string& options) {
    // The options stay outside the quotes so that an empty string adds no argument at all. The
    // pipe carries standard output only.
    const std::string command = std::string("'") + DEMO_CHECK_PATH + "' '" + folder.string() + "' " + options;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads to the end of the output before closing, so the program can finish writing however
    // long its report is. If popen failed, the loop does not run.
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pipe ? ::pclose(pipe) : -1;
    // A failed start or a death by signal gives -1, which cannot be mistaken for the statuses 0, 1
    // and 2 that the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  std::filesystem::path folder;
};

TEST_F(DemoCheckTest, AGoodWalkPassesAndTheSummaryCountsIt) {
  write(goodWalk());
  const auto [status, out] = check("--walk");
  EXPECT_EQ(status, 0) << out;
  // 29 is the number of requests goodWalk pushes, so adding or removing one there changes this
  // line.
  EXPECT_NE(out.find("web requests: 29 (0 unexpected)"), std::string::npos) << out;
  EXPECT_NE(out.find("  ComplainSave: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("verdicts: 1 (1 accepted, 0 refused)"), std::string::npos) << out;
  EXPECT_NE(out.find("  Main Entrance accepted tag 4321 floors 0/0/0"), std::string::npos) << out;
  EXPECT_NE(out.find("collector requests: 3 (0 unexpected), batches: 2 (2 decoded)"), std::string::npos) << out;
  // Each batch has three _vs events, hence 6. This tally is separate from the screen names, of
  // which the batches list thirteen.
  EXPECT_NE(out.find("events: _e=1 _f=1 _s=1 _vs=6"), std::string::npos) << out;
  // --collected tells only whether the collector has all of the walk.
  EXPECT_EQ(check("--collected"), std::make_pair(0, std::string()));
  EXPECT_NE(out.find("walk check: every check holds"), std::string::npos) << out;
  // Without --walk only the summary counts.
  EXPECT_EQ(check("").first, 0);
  // An unknown option has its own status, 2, distinct from the 1 of a walk that failed its checks.
  EXPECT_EQ(check("--bogus").first, 2);
}

TEST_F(DemoCheckTest, EachMissingPartOfTheWalkFailsItWithItsOwnLine) {
  // spoil damages one aspect of a good run; problem is the text that the report must then contain.
  struct Case {
    const char* what;
    std::function<void(RunFiles&)> spoil;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"refused punch", [](RunFiles& r) { r.verdicts.push_back({{"reader", "Lift Lobby"}, {"accepted", false}}); },
       "a reader refused a punch"},
      {"second punch", [](RunFiles& r) { r.verdicts.push_back(r.verdicts[0]); }, "accepted punches: 2, expected 1"},
      {"other reader", [](RunFiles& r) { r.verdicts[0]["reader"] = "Lift Lobby"; }, "punch accepted by Lift Lobby"},
      {"other tag", [](RunFiles& r) { r.verdicts[0]["tag"] = "5502"; }, "punch with tag 5502, expected 4321"},
      {"floors", [](RunFiles& r) { r.verdicts[0]["floors"] = {5, 0, 0}; }, "punch with floors [5,0,0]"},
      {"missing request", [](RunFiles& r) { r.requests.erase(r.requests.begin() + 3); }, "the service never saw initApi"},
      {"no third page", [](RunFiles& r) { r.requests[at(r, "ManageFacility")]["body"]["PageNo"] = "2"; },
       "the employee list was never paged to its third page"},
      {"no access", [](RunFiles& r) { r.requests[at(r, "AssignAccess")]["reply"]["IsSuccess"] = false; },
       "no employee was given floor access"},
      {"access not listed", [](RunFiles& r) { r.requests[at(r, "ManageFacility", 3)]["reply"]["EmployeeList"] = json::array(); },
       "employee 1001 never showed under the floor-access filter after the assignment"},
      {"no visitor", [](RunFiles& r) { r.requests[at(r, "InviteVisitor")]["body"]["BuildingId"] = ""; },
       "no visitor was invited to a building"},
      {"vehicle not found", [](RunFiles& r) { r.requests[at(r, "FindVehicleNumber", 1)]["reply"]["IsSuccess"] = false; },
       "the registered vehicle 'MH12AB1234' was never found"},
      {"only the known vehicle", [](RunFiles& r) { r.requests.erase(r.requests.begin() + at(r, "FindVehicleNumber")); },
       "no unregistered vehicle was looked up"},
      {"owner not told", [](RunFiles& r) { r.requests[at(r, "SendNotification")]["body"]["VehicleNumber"] = "KA01"; },
       "the registered vehicle's owner was never notified"},
      {"not closed", [](RunFiles& r) { r.requests[at(r, "CloseComplainSave")]["reply"]["IsSuccess"] = false; },
       "the facility staff closed no complaint"},
      {"still open", [](RunFiles& r) { r.requests.back()["reply"]["ComplainCount"] = 1; },
       "the tenant never saw no open complaint after it was closed"},
      {"never open", [](RunFiles& r) { r.requests[at(r, "ComplainCount", 1)]["reply"]["ComplainCount"] = 2; },
       "the tenant never saw one open complaint before it was closed"},
      {"mismatch", [](RunFiles& r) { r.requests[0]["mismatch"] = "unknown key \"X\""; },
       "unexpected web request /p: unknown key \"X\""},
      {"one photo", [](RunFiles& r) {
         r.requests[at(r, "ComplainSave")]["body"]["StrImgupload"] = json::array({base64(pngHeader(64, 48))}).dump();
       }, "StrImgupload is not a JSON list of two texts"},
      {"photo size", [](RunFiles& r) {
         // 32x32 is none of the offered sizes 64x48, 48x64 and 10x10, while the first photo still
         // matches.
         r.requests[at(r, "ComplainSave")]["body"]["StrImgupload"] =
             json::array({base64(pngHeader(64, 48)), base64(pngHeader(32, 32))}).dump();
       }, "a saved complaint photo of 32x32 matches no photo offered"},
      {"not png", [](RunFiles& r) {
         // The text is valid Base64, but the bytes it decodes to lack the PNG signature, so the
         // failure concerns the content and not the encoding.
         r.requests[at(r, "ComplainSave")]["body"]["StrImgupload"] = json::array({base64("GIF89a"), base64(pngHeader(64, 48))}).dump();
       }, "a saved complaint photo is not a Base64 PNG"},
      {"undecoded batch", [](RunFiles& r) { r.collector[1]["decoded"] = false; }, "a batch did not decode"},
      {"other app", [](RunFiles& r) { r.collector[2]["appId"] = "B"; }, "a batch for app ID B"},
      {"unexpected collector request", [](RunFiles& r) { r.collector[0]["expected"] = false; },
       "unexpected collector request"},
      {"no session", [](RunFiles& r) { r.collector[1]["events"] = {"_f", "_vs"}; }, "no _s event reached the collector"},
      {"screen missing", [](RunFiles& r) { r.collector[2]["screens"].erase(2); },
       "no screen view of AddNewComplaintVC reached the collector"},
      {"transfer off loopback", [](RunFiles& r) { r.log.push_back("transfer: https://ads.example.invalid:443"); },
       "a transfer off loopback: transfer: https://ads.example.invalid:443"},
      {"no transfer", [](RunFiles& r) { r.log = {"quiet"}; }, "no transfer line in the program's log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a fresh good walk each time, so damage from one case cannot explain the failure
    // of the next.
    RunFiles run = goodWalk();
    c.spoil(run);
    write(run);
    const auto [status, out] = check("--walk");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("walk check failed:\n"), std::string::npos) << out;
    // Only looks for the case's own line; other problems that follow from the same damage may be
    // listed beside it.
    EXPECT_NE(out.find(c.problem), std::string::npos) << out;
  }
  // Until the collector has every screen, --collected says no.
  RunFiles partial = goodWalk();
  partial.collector.pop_back();
  write(partial);
  EXPECT_EQ(check("--collected").first, 1);
  // An empty folder fails on every count, without a crash.
  std::filesystem::remove_all(folder);
  // The folder is made anew because the earlier write calls left complete records in it; now the
  // env files and the photos are gone as well.
  std::filesystem::create_directories(folder);
  const auto [status, out] = check("--walk");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("no ready.env in the run folder"), std::string::npos) << out;
}

}  // namespace
