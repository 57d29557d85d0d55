// The note that keeps a sign-out the preferences could not take: read at the
// next start, it holds the sign-out only while the preferences still hold
// the sign-in it ended; anything else in its place is set aside.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/CoreFixture.h"

using platform::Value;

namespace {

namespace fs = std::filesystem;

class PendingSignOutTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_TRUE(UserDefaultsAccess::setValues({{UserDefaultsKey::empId.value, Value(7)},
                                               {UserDefaultsKey::accessToken.value, Value("token-7")},
                                               {UserDefaultsKey::isUserLogin.value, Value(true)}})
                    .ok());
  }
  static void writeNote(const Value& note) {
    fs::create_directories(fs::path(PendingSignOut::notePath()).parent_path());
    ASSERT_TRUE(platform::PropertyList::writeFile(PendingSignOut::notePath(), note).ok());
  }
  static Value::Dictionary note(Value empid, Value token) {
    return {{"empid", std::move(empid)},
            {"accesstoken", std::move(token)},
            {"removals", Value(Value::Array{Value(UserDefaultsKey::empId.value),
                                            Value(UserDefaultsKey::accessToken.value),
                                            Value(UserDefaultsKey::isUserLogin.value)})}};
  }
};

// A note naming the sign-in the preferences hold: pending from the first
// question, stored at the first retry, the note then gone. One naming
// another sign-in (its removal was stored, a new sign-in followed) is
// removed and nothing is pending.
TEST_F(PendingSignOutTest, ANoteHoldsOnlyTheSignInThePreferencesStillHold) {
  const struct {
    const char* what;
    Value::Dictionary note;
    bool pending;
  } cases[] = {
      {"the same sign-in", note(Value(7), Value("token-7")), true},
      {"another token of the same employee", note(Value(7), Value("token-8")), false},
      {"another employee", note(Value(8), Value("token-7")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingSignOut::reset();
    writeNote(Value(c.note));
    EXPECT_EQ(PendingSignOut::isPending(), c.pending);
    if (c.pending) {
      EXPECT_TRUE(fs::exists(PendingSignOut::notePath()));
      EXPECT_TRUE(PendingSignOut::retry());
      EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId));
      EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserLogin));
      ASSERT_TRUE(UserDefaultsAccess::setValues({{UserDefaultsKey::empId.value, Value(7)},
                                                 {UserDefaultsKey::accessToken.value, Value("token-7")},
                                                 {UserDefaultsKey::isUserLogin.value, Value(true)}})
                      .ok());
    } else {
      EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 7) << "the sign-in is kept";
    }
    EXPECT_FALSE(fs::exists(PendingSignOut::notePath()));
  }
}

// Preferences that cannot be read name no sign-in, nor another one: the
// note stays and the sign-out pending, at that start and at each retry
// while they stay unreadable. Once they read, it ends the sign-in it names
// (at a later start or later in the run), or, when they name another
// sign-in, only the note goes.
TEST_F(PendingSignOutTest, UnreadablePreferencesKeepTheNote) {
  const std::string prefs = platform::UserDefaults::standard().filePath();
  const struct {
    const char* what;
    bool nextStart;        // read again at a new start, else at a retry of the same run
    bool anotherSignIn;    // the preferences name another sign-in once they read
  } cases[] = {
      {"read at the next start", true, false},
      {"read later in the run", false, false},
      {"another sign-in read later in the run", false, true},
      {"another sign-in read at the next start", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UserDefaultsAccess::setValues({{UserDefaultsKey::empId.value, Value(7)},
                                               {UserDefaultsKey::accessToken.value, Value("token-7")},
                                               {UserDefaultsKey::isUserLogin.value, Value(true)}})
                    .ok());
    writeNote(Value(note(Value(7), Value("token-7"))));
    {
      platform::FileFaults::Scope faults;
      platform::FileFaults::inject(prefs, platform::FileFaults::Access::kRead, EACCES);
      PendingSignOut::reset();
      EXPECT_TRUE(PendingSignOut::isPending());
      EXPECT_FALSE(PendingSignOut::retry());
      EXPECT_TRUE(fs::exists(PendingSignOut::notePath())) << "kept while the preferences cannot be read";
    }
    if (c.anotherSignIn) {
      ASSERT_TRUE(UserDefaultsAccess::setValues({{UserDefaultsKey::empId.value, Value(8)},
                                                 {UserDefaultsKey::accessToken.value, Value("token-8")}})
                      .ok());
    }
    if (c.nextStart) PendingSignOut::reset();
    EXPECT_EQ(PendingSignOut::isPending(), !(c.nextStart && c.anotherSignIn));
    EXPECT_TRUE(PendingSignOut::retry());
    EXPECT_FALSE(PendingSignOut::isPending());
    EXPECT_FALSE(fs::exists(PendingSignOut::notePath()));
    if (c.anotherSignIn) {
      EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 8) << "the other sign-in is kept";
    } else {
      EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId)) << "signed out";
      EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserLogin));
    }
  }
}

// A sign-out while the preferences can be neither read nor written: the
// note names no sign-in, and ends the one the preferences name once they
// read.
TEST_F(PendingSignOutTest, ASignOutNotedWhileThePreferencesCannotBeReadEndsTheSignInTheyHold) {
  const std::string prefs = platform::UserDefaults::standard().filePath();
  {
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(prefs, platform::FileFaults::Access::kRead, EACCES);
    platform::FileFaults::inject(prefs, platform::FileFaults::Access::kWrite, EACCES);
    platform::LogCapture quiet;
    PendingSignOut::reset();
    EXPECT_FALSE(PendingSignOut::remove({{UserDefaultsKey::empId.value, Value()},
                                         {UserDefaultsKey::accessToken.value, Value()},
                                         {UserDefaultsKey::isUserLogin.value, Value()}})
                     .ok());
    EXPECT_TRUE(fs::exists(PendingSignOut::notePath()));
  }
  PendingSignOut::reset();
  EXPECT_TRUE(PendingSignOut::isPending());
  EXPECT_TRUE(PendingSignOut::retry());
  EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId)) << "signed out";
  EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserLogin));
  EXPECT_FALSE(fs::exists(PendingSignOut::notePath()));
}

// What is no note in its place is set aside with its line; the sign-in is
// kept and nothing is pending.
TEST_F(PendingSignOutTest, ADamagedNoteIsSetAside) {
  Value::Dictionary unknownKey = note(Value(7), Value("token-7"));
  unknownKey.emplace("other", Value(1));
  Value::Dictionary numberKey = note(Value(7), Value("token-7"));
  numberKey["removals"] = Value(Value::Array{Value(1)});
  const struct {
    const char* what;
    std::string bytes;  // written as they are, when no value is given
    std::optional<Value> value;
  } cases[] = {
      {"garbage", "not a property list", std::nullopt},
      {"an array", "", Value(Value::Array{Value(7)})},
      {"a key the note never has", "", Value(unknownKey)},
      {"a removal that is no key", "", Value(numberKey)},
      {"no removals", "", Value(Value::Dictionary{{"empid", Value(7)}, {"accesstoken", Value("token-7")}})},
      // Read within a kept list's bound, but its own text would not be.
      {"a token the note could not write back",
       "<plist version=\"1.0\"><dict><key>empid</key><integer>7</integer><key>accesstoken</key><string>" +
           std::string(40000, '>') + "</string><key>removals</key><array><string>empid</string></array></dict></plist>",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingSignOut::reset();
    fs::remove(PendingSignOut::notePath() + ".corrupt");
    if (c.value) {
      writeNote(*c.value);
    } else {
      fs::create_directories(fs::path(PendingSignOut::notePath()).parent_path());
      std::ofstream(PendingSignOut::notePath(), std::ios::binary) << c.bytes;
    }
    platform::LogCapture log;
    EXPECT_FALSE(PendingSignOut::isPending());
    EXPECT_TRUE(log.contains(PendingSignOut::notePath() + " is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(fs::exists(PendingSignOut::notePath() + ".corrupt"));
    EXPECT_FALSE(fs::exists(PendingSignOut::notePath()));
    EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 7);
  }
}

// The note is a kept list: one that would not be read back within the
// bound is not written (one line), and the sign-out stays pending in memory.
TEST_F(PendingSignOutTest, ANoteIsNeverLargerThanAKeptList) {
  platform::FileFaults::Scope faults;
  platform::FileFaults::inject(platform::UserDefaults::standard().filePath(), platform::FileFaults::Access::kWrite,
                               EACCES);
  Value::Dictionary removals{{UserDefaultsKey::empId.value, Value()}};
  for (char c : {'x', 'y'}) removals.emplace(std::string(platform::PropertyList::kKeptList.bytes / 2, c), Value());
  platform::LogCapture log;
  EXPECT_FALSE(PendingSignOut::remove(removals).ok());
  EXPECT_EQ(log.count("The pending sign-out could not be noted"), 1u) << log.lines().size();
  EXPECT_FALSE(fs::exists(PendingSignOut::notePath()));
  EXPECT_TRUE(PendingSignOut::isPending());
  EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 7);
}

}  // namespace
