/*
 * Checks how the view models pass a web reply on to a screen, and how a sign-in reply is stored on
 * the device. The first fixture runs requests against a stub server and records loader calls and
 * screen completions in one shared list, events_, so the order of the two can be compared. The
 * second calls saveLogin directly and then looks at the two places it writes: the login records in
 * SQLite and the user preferences. Failure cases put a fault under one of these stores first, then
 * check that the return value, the log and the stored data agree. Such faults have to be set up
 * after the fixture is rebuilt and before the save.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Services/VMAllottedFacility.h"
#include "Facility/Services/VMAssignAccess.h"
#include "Facility/Services/VMBaseAssignAccess.h"
#include "Facility/Services/VMBaseFacility.h"
#include "Facility/Services/VMBaseVisitor.h"
#include "Facility/Services/VMFacilityDashboard.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Services/VMInviteVisitor.h"
#include "Facility/Services/VMLrf.h"
#include "Facility/Services/VMManageFacility.h"
#include "Facility/Services/VMUserDashboard.h"
#include "Facility/Services/VMVerifySecurity.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "tests/Facility/Services/ServicesFixture.h"

namespace {

class ViewModelsTest : public ServicesFixture {
 public:
  // A screen completion that records whether the record decoded.
  template <class R>
  ResponseCompletion<R> screen() {
    // Whether value is set decides the event, so an undecodable reply still leaves a trace and a
    // test can tell "failed" from a completion that never ran. The lambda holds this, so the
    // fixture has to outlive the request.
    return [this](DataResponse<R> response) { events_.push_back(response.value ? "decoded" : "failed"); };
  }
};

// One row per request method: call starts the request with a recording completion. The row's name
// goes into the failure trace together with the reply body.
struct VMCase {
  const char* name;
  std::function<void(ViewModelsTest&)> call;
  std::vector<std::string> before;  // loader calls the view model makes before sending
};

TEST_F(ViewModelsTest, EveryViewModelHidesTheLoaderBeforeTheScreenHearsTheReply) {
  // Each lambda builds a temporary view model that is gone when the call returns, while the wait
  // for the reply starts after that. The completion therefore must not depend on the view model
  // still existing.
  std::vector<VMCase> cases = {
      {"sign in", [](ViewModelsTest& t) { VMLrf().requestAuthenticateUser("u", "p", t.screen<MDLLogin>()); }, {}},
      {"forgot", [](ViewModelsTest& t) { VMLrf().requestForgotPassword("e", t.screen<MDLForgotPassword>()); }, {}},
      {"reset", [](ViewModelsTest& t) { VMLrf().requestResetPassword("e", "o", "p", t.screen<MDLResetPassword>()); },
       {}},
      {"set password", [](ViewModelsTest& t) { VMLrf().requestSetPassword("u", "p", t.screen<MDLSetPassword>()); }, {}},
      {"security code",
       [](ViewModelsTest& t) { VMVerifySecurity().requestVerifySecurityCode("c", t.screen<MDLVerifySecurity>()); },
       {}},
      {"image", [](ViewModelsTest& t) { VMGlobal().requestGetImage(t.screen<MDLGetImage>()); }, {}},
      {"count",
       [](ViewModelsTest& t) { VMGlobal().requestBroadCastNotificationCount(t.screen<NotificationCountModel>()); },
       {}},
      {"logout", [](ViewModelsTest& t) { VMGlobal().requestLogout(t.screen<MDLLogout>()); }, {}},
      {"user dashboard",
       [](ViewModelsTest& t) { VMUserDashboard().requestUserDashboard(t.screen<MDLUserDashboard>()); }, {}},
      {"locations", [](ViewModelsTest& t) { VMBaseFacility().requestBaseFacility(t.screen<MDLBaseFacility>()); }, {}},
      {"tiles",
       [](ViewModelsTest& t) {
         VMFacilityDashboard().requestFacilityAdminDashboard("1", t.screen<MDLFacilityDashboard>());
       },
       {}},
      {"vehicle",
       [](ViewModelsTest& t) { VMFacilityDashboard().requestFindVehicleNumber("X", t.screen<VehicleDetailsModel>()); },
       {}},
      {"notify owner",
       [](ViewModelsTest& t) { VMFacilityDashboard().requestSendNotification({}, t.screen<GeneralResponseModel>()); },
       {}},
      {"broadcasts",
       [](ViewModelsTest& t) {
         VMFacilityDashboard().requestBroadCastNotification(t.screen<BroadCastNotificationModel>());
       },
       {}},
      {"allotted",
       [](ViewModelsTest& t) { VMAllottedFacility().requestAllotedFacility(t.screen<MDLAllotedFacility>()); }, {}},
      {"employees",
       [](ViewModelsTest& t) { VMManageFacility().requestManageFacility({}, t.screen<MDLManageFacility>()); }, {}},
      {"assignment form",
       [](ViewModelsTest& t) { VMBaseAssignAccess().requestBaseAssignAccess("1", t.screen<MDLBaseAssignAccess>()); },
       {}},
      {"assign",
       [](ViewModelsTest& t) { VMAssignAccess().requestAssignAccess("1", {}, {}, {}, t.screen<MDLAssignAccess>()); },
       {}},
      {"visitor form", [](ViewModelsTest& t) { VMBaseVisitor().requestBaseVisitor(t.screen<MDLBaseVisitor>()); },
       {"showBlank"}},
      {"invite", [](ViewModelsTest& t) { VMInviteVisitor().requestInviteVisitor({}, t.screen<MDLInviteVisitor>()); },
       {"showBlank"}},
  };
  // A decodable and an undecodable reply: both reach the screen after the hide.
  for (const char* body : {R"({"IsSuccess":true})", "<html>"}) {
    // The stub gives the same body to all requests in the pass. The short JSON object is enough
    // for each record type here to decode, so the rows need no bodies of their own.
    server_.setDefaultReply({200, body});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + body);
      events_.clear();
      c.call(*this);
      // A finished request leaves its loader calls from before sending plus two more events. For
      // "sign in" that is 0 + 2; for "visitor form" it is 1 + 2: "showBlank", "hide", "decoded".
      // The assertion ends the whole test on a timeout, so a late reply cannot spill into the next
      // row's events.
      ASSERT_TRUE(runUntil([&] { return events_.size() == c.before.size() + 2; }));
      auto expected = c.before;
      expected.push_back("hide");
      // The first character tells the two bodies apart: '{' is the JSON reply and should decode,
      // '<' is the HTML one and should fail.
      expected.push_back(body[0] == '{' ? "decoded" : "failed");
      EXPECT_EQ(events_, expected);
    }
  }
}

// Each view model's own completion: the loader goes first, then the
// screen's completion gets the very response.
TEST_F(ViewModelsTest, EachViewModelsCompletionHidesTheLoaderThenHandsTheResponseOn) {
  using Wrap = std::function<ResponseCompletion<MDLLogout>(ResponseCompletion<MDLLogout>)>;
  // One record type serves all rows because the wrapper is exercised apart from any request. The
  // generic lambdas let each static hideLoaderAndComplete fit the same std::function signature.
  const std::vector<std::pair<const char*, Wrap>> cases = {
      {"VMLrf", [](auto c) { return VMLrf::hideLoaderAndComplete(std::move(c)); }},
      {"VMVerifySecurity", [](auto c) { return VMVerifySecurity::hideLoaderAndComplete(std::move(c)); }},
      {"VMUserDashboard", [](auto c) { return VMUserDashboard::hideLoaderAndComplete(std::move(c)); }},
      {"VMBaseFacility", [](auto c) { return VMBaseFacility::hideLoaderAndComplete(std::move(c)); }},
      {"VMFacilityDashboard", [](auto c) { return VMFacilityDashboard::hideLoaderAndComplete(std::move(c)); }},
      {"VMAllottedFacility", [](auto c) { return VMAllottedFacility::hideLoaderAndComplete(std::move(c)); }},
      {"VMManageFacility", [](auto c) { return VMManageFacility::hideLoaderAndComplete(std::move(c)); }},
      {"VMBaseAssignAccess", [](auto c) { return VMBaseAssignAccess::hideLoaderAndComplete(std::move(c)); }},
      {"VMAssignAccess", [](auto c) { return VMAssignAccess::hideLoaderAndComplete(std::move(c)); }},
      {"VMBaseVisitor", [](auto c) { return VMBaseVisitor::hideLoaderAndComplete(std::move(c)); }},
      {"VMInviteVisitor", [](auto c) { return VMInviteVisitor::hideLoaderAndComplete(std::move(c)); }},
  };
  for (const auto& [name, wrap] : cases) {
    SCOPED_TRACE(name);
    events_.clear();
    DataResponse<MDLLogout> response;
    // Only the raw data is filled in and value stays unset. The text serves as a marker: if the
    // wrapper passed on a fresh or altered response, the comparison below would record "changed".
    response.data = R"({"Message":"kept"})";
    auto completion = wrap([this](DataResponse<MDLLogout> r) {
      events_.push_back(r.data == R"({"Message":"kept"})" ? "same" : "changed");
    });
    // Wrapping must not hide the loader by itself, or the loader would vanish when the request is
    // sent and not when it is answered.
    EXPECT_TRUE(events_.empty()) << "nothing happens before the reply";
    completion(response);
    EXPECT_EQ(events_, (std::vector<std::string>{"hide", "same"}));
  }
}

// These two requests complete without a "hide". A stray one would land in events_ and break the
// exact comparison, even if it arrived in time to make up the count of two. Both replies record
// the same word, so their order does not matter.
TEST_F(ViewModelsTest, ComplaintCountAndComplaintsLeaveTheLoaderAlone) {
  server_.setDefaultReply({200, R"({"IsSuccess":true})"});
  VMAllottedFacility().requestComplainCount(screen<MDLComplainCount>());
  ComplainWebServicesManager::shared().requestMyTaskCount(screen<MDLMyTaskCount>());
  ASSERT_TRUE(runUntil([&] { return events_.size() == 2; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"decoded", "decoded"}));
}

TEST_F(ViewModelsTest, ComplaintSaveReadsTheStatusOnlyRecordIgnoringExtraKeys) {
  server_.setDefaultReply({200, R"({"IsSuccess":true,"Message":"ok","ComplainId":7,"Status":"open"})"});
  std::optional<DataResponse<MDLInviteVisitor>> reply;
  // The lambda writes to the local reply by reference, which is why the test waits for it before
  // leaving the scope.
  ComplainWebServicesManager::shared().requestComplainSave({}, [&](DataResponse<MDLInviteVisitor> r) { reply = r; });
  ASSERT_TRUE(runUntil([&] { return reply.has_value(); }));
  ASSERT_TRUE(reply->value.has_value());
}

TEST_F(ViewModelsTest, OfflineTheScreenHearsNothingButNotDeliveredRuns) {
  // Reachability is a shared object, so this one flag turns both view models below offline. It has
  // to be set before they send.
  NetworkReachability::shared().isNetworkReachable = false;
  int notDelivered = 0;
  VMUserDashboard().requestUserDashboard(screen<MDLUserDashboard>(), [&] { ++notDelivered; });
  VMBaseVisitor().requestBaseVisitor(screen<MDLBaseVisitor>(), [&] { ++notDelivered; });
  ASSERT_TRUE(runUntil([&] { return notDelivered == 2; }));
  // The second callback may end the wait while other work is still queued. Pumping once more gives
  // a wrongly delivered completion the chance to show up before its absence is checked.
  pump();
  EXPECT_EQ(server_.requestCount(), 0u);
  // Only screen events are summed. Loader calls are left out, so a "showBlank" or "hide" recorded
  // on the way does not fail the test.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "decoded") +
                std::count(events_.begin(), events_.end(), "failed"),
            0);
}

TEST_F(ViewModelsTest, TwoRequestsOnOneViewModelCompleteIndependently) {
  server_.setDefaultReply({200, R"({"IsSuccess":true})"});
  VMFacilityDashboard vm;
  vm.requestFindVehicleNumber("A", screen<VehicleDetailsModel>());
  vm.requestFindVehicleNumber("B", screen<VehicleDetailsModel>());
  // Two replies times two events each, "hide" and "decoded", make four. The events are counted and
  // not compared in sequence, because the replies may interleave.
  ASSERT_TRUE(runUntil([&] { return events_.size() == 4; }));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "hide"), 2);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "decoded"), 2);
}

// ---- storing a sign-in ----

class SaveLoginTest : public ServicesFixture {
 protected:
  // Fetches the records of one employee. A failed fetch comes back as an empty list, just like no
  // match, so callers check the size before they index into it.
  std::vector<std::shared_ptr<LoginEntity>> records(std::int64_t empId) {
    return LoginEntity::fetchObjects(Predicate{{{"empid", platform::Value(empId)}}}, std::nullopt).value_or(
        std::vector<std::shared_ptr<LoginEntity>>{});
  }
};

TEST_F(SaveLoginTest, StoresTheReplyAndKeepsWhatTheReplyLacks) {
  MDLLogin first;
  first.EmpId = 12;
  first.AccessToken = "a1";
  first.RefreshToken = "r1";
  first.TenantId = 4;
  first.apiKey = "k";
  first.IsSSO = false;
  first.IsFindVehicle = true;
  // No LoginType was given, yet the stored record is expected to hold "U": a missing type falls
  // back to that letter.
  VMLrf().saveLogin(first);
  auto stored = records(12);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->accesstoken, "a1");
  EXPECT_EQ(stored[0]->refreshtoken, "r1");
  EXPECT_EQ(stored[0]->tenantid, 4);
  EXPECT_EQ(stored[0]->apikey, "k");
  EXPECT_EQ(stored[0]->issso, false);
  EXPECT_EQ(stored[0]->logintype, "U");
  EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 12);
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::accessToken), "a1");

  // The same employee signs in again with a reply that has no refresh token or API key. The row
  // must be updated and not added, with "a2" and "T" replacing the old values while "r1" and "k"
  // survive.
  MDLLogin second;
  second.EmpId = 12;
  second.AccessToken = "a2";
  second.LoginType = "T";
  VMLrf().saveLogin(second);
  stored = records(12);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->accesstoken, "a2");
  EXPECT_EQ(stored[0]->refreshtoken, "r1");
  EXPECT_EQ(stored[0]->logintype, "T");
  EXPECT_EQ(stored[0]->apikey, "k");

  // A reply with neither token nor login type. The token in the preferences stays "a2", but the
  // login type does not follow the keep rule: it goes from "T" back to the default "U".
  MDLLogin noToken;
  noToken.EmpId = 12;
  VMLrf().saveLogin(noToken);
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::accessToken), "a2");
  EXPECT_EQ(records(12)[0]->logintype, "U");
}

// A reply naming no employee, or a login type of no known role, is no
// login: refused, nothing written.
TEST_F(SaveLoginTest, WithoutEmployeeIdOrKnownRoleNothingIsWritten) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> empId;
    std::optional<std::string> loginType;
  } cases[] = {{"no employee", std::nullopt, "U"},
               {"unknown letter", 3, "X"},
               {"lower case", 3, "u"},
               {"empty", 3, ""},
               {"a role's name", 3, "User"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDLLogin reply;
    // The reply claims success and carries a token, so a refusal can come only from the employee
    // id or the login type.
    reply.IsSuccess = true;
    reply.EmpId = c.empId;
    reply.AccessToken = "a";
    reply.LoginType = c.loginType;
    EXPECT_FALSE(VMLrf().saveLogin(reply));
    // With no predicate the fetch covers all employees, so a record written under some other id
    // would be noticed too.
    EXPECT_TRUE(LoginEntity::fetchObjects(std::nullopt, std::nullopt)->empty());
    EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId));
    EXPECT_FALSE(UserDefaultsAccess::getString(UserDefaultsKey::accessToken));
  }
}

// Both rows are saved separately so that the older one gets the lower rowid. A sign-in then
// changes that row alone: the duplicate is neither updated nor removed.
TEST_F(SaveLoginTest, DuplicateRowsUpdateTheFirstByRowid) {
  auto older = LoginEntity::insertFromDictionary({{"empid", 7}});
  older->accesstoken = "old";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  auto newer = LoginEntity::insertFromDictionary({{"empid", 7}});
  newer->accesstoken = "newer";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  MDLLogin reply;
  reply.EmpId = 7;
  reply.AccessToken = "fresh";
  VMLrf().saveLogin(reply);
  auto stored = records(7);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]->accesstoken, "fresh");
  EXPECT_EQ(stored[1]->accesstoken, "newer");
}

// SQLite on a full disk while alive: every write fails with SQLITE_FULL,
// everything else goes to the system's own file layer.
class FullDisk {
 public:
  // Starts from a copy of the default VFS and replaces its name, app data and open hook.
  // Registering it with 1 makes it the default, so connections opened later without naming a VFS
  // go through it; those already open are unaffected.
  FullDisk() : real_(sqlite3_vfs_find(nullptr)), vfs_(*real_) {
    vfs_.zName = "full-disk";
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDisk::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Puts the system layer back as the default. Connections opened through this object must be
  // closed by then, as they point at vfs_ and at tables in methods_.
  ~FullDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  // SQLite holds the address of vfs_, and pAppData holds this, so a copy would refer back to the
  // original object.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<FullDisk*>(vfs->pAppData);
    // The system's xOpen gets its own VFS struct and not the copy, because the copy's pAppData now
    // holds this object and no longer what the system layer put there.
    int rc = self->real_->xOpen(self->real_, name, file, flags, outFlags);
    // SQLite leaves pMethods null when a file has no usable methods, and then there is nothing to
    // copy or patch.
    if (rc == SQLITE_OK && file->pMethods) {
      // The system's method table may be shared between files, so it is copied and only the copy
      // gets the failing xWrite. Reads, locks and syncs keep the system's functions.
      sqlite3_io_methods& methods = self->methods_.emplace_back(*file->pMethods);
      methods.xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_FULL; };
      file->pMethods = &methods;
    }
    return rc;
  }

  // Declared before vfs_ because members are initialised in this order and vfs_ is copied from
  // *real_.
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
  std::deque<sqlite3_io_methods> methods_;  // one per open file, at stable addresses
};

// A store that does not load keeps the sign-in from being stored, and the
// line says which way it failed: a folder in its place cannot be read; on a
// full disk a new store cannot be written.
TEST_F(SaveLoginTest, AFailedFetchWritesNothingAndSaysWhy) {
  struct Case {
    const char* what;
    bool fullDisk;
    // The start of the expected log line; the cause follows after the colon.
    const char* line;
  } cases[] = {
      {"a folder in the store's place", false, "Login not stored, the login records could not be read: "},
      {"a full disk", true, "Login not stored, the login records could not be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the fixture by hand, so the second case does not inherit the store or preferences
    // of the first.
    TearDown();
    SetUp();
    // The shared manager is dropped before its file is removed, so the next use has to load the
    // store again and meets the fault prepared below.
    CoreDataManager::resetShared();
    std::filesystem::remove(CoreDataManager::storePath());
    std::optional<FullDisk> full;
    // The fault must be in place before saveLogin first opens the store, since a connection takes
    // its VFS when it is opened.
    if (c.fullDisk) {
      full.emplace();
    } else {
      std::filesystem::create_directories(CoreDataManager::storePath());
    }
    platform::LogCapture log;
    MDLLogin reply;
    reply.EmpId = 9;
    reply.AccessToken = "a";
    EXPECT_FALSE(VMLrf().saveLogin(reply));
    EXPECT_EQ(log.count(c.line), 1u) << testing::PrintToString(log.lines());
    // The shorter text matches either wording, so a count of one shows that the other message was
    // not logged as well.
    EXPECT_EQ(log.count("could not be"), 1u) << testing::PrintToString(log.lines());
    EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId));
    EXPECT_FALSE(UserDefaultsAccess::getString(UserDefaultsKey::accessToken));
    EXPECT_FALSE(CoreDataManager::shared().loadError().empty());
    // Reset while full is still in scope, because a connection made through it relies on method
    // tables it owns. It also keeps the failed load from reaching the next case.
    CoreDataManager::resetShared();
  }
}

// The sign-in is kept only when both the record and "empid" are: any store
// that refuses its part makes it a login this device cannot keep.
TEST_F(SaveLoginTest, SaysWhetherTheLoginWasKept) {
  struct Case {
    const char* what;
    // A function and not a plain string, so the path is asked for after the case's own SetUp has
    // run.
    std::function<std::string()> fault;  // the file to refuse writes to; empty: none
    bool kept;
  } cases[] = {
      {"healthy", [] { return std::string(); }, true},
      {"login store refuses writes", [] { return CoreDataManager::storePath(); }, false},
      {"preferences refuse writes", [] { return platform::UserDefaults::standard().filePath(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    platform::FileFaults::Scope faults;
    const std::string refused = c.fault();
    sqlite3* writer = nullptr;
    if (refused == CoreDataManager::storePath()) {
      // SQLite writes past the platform's file checks: another writer
      // holding the store past the busy timeout refuses the insert.
      (void)CoreDataManager::shared().loadError();
      // The store has been loaded by now, so the second connection opens an existing file and the
      // lock meets the save, not the load.
      ASSERT_EQ(sqlite3_open(refused.c_str(), &writer), SQLITE_OK);
      // BEGIN IMMEDIATE takes the write lock at once without changing anything. Readers may still
      // go on, so the search for an existing record can succeed and the insert is what gets
      // refused.
      ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (!refused.empty()) {
      platform::FileFaults::inject(refused, platform::FileFaults::Access::kWrite, EIO);
    }
    MDLLogin reply;
    reply.EmpId = 5;
    reply.AccessToken = "t";
    EXPECT_EQ(VMLrf().saveLogin(reply), c.kept);
    // Closing rolls back the open transaction and frees the lock before the next case rebuilds the
    // fixture.
    if (writer) sqlite3_close(writer);
    // The preference must agree with the return value. If the record is refused, the employee id
    // is not written; if the preferences file refuses, the id must not linger in memory as though
    // it had been saved.
    EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId).has_value(), c.kept);
  }
}

}  // namespace
