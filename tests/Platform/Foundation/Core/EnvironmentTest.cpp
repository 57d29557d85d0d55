/*
 * Checks how environment variables are looked up: an override, where one is set, hides the
 * process's own value until the overrides are reset. The table of known variables is checked
 * first, then the lookup by enum and by name, then the data root and the locale, which must read
 * through the same overrides. Overrides and the resolved root are shared by the process, so each
 * test has to put them back.
 */
#include "Platform/Foundation/Environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Locale.h"
#include "tests/support/ProcessEnvironment.h"

namespace platform {
namespace {

using Variable = Environment::Variable;

TEST(EnvironmentTable, NamesEachVariableOnceWithAMeaningAndAFallback) {
  std::set<std::string> names;
  for (const Environment::Entry& entry : Environment::kTable) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << "listed twice";
    EXPECT_STREQ(Environment::name(entry.variable), entry.name);
    EXPECT_GT(std::string(entry.meaning).size(), 0u);
    EXPECT_GT(std::string(entry.fallback).size(), 0u);
  }
  // The set drops duplicates, so the sizes agree only if the table has as many distinct names as
  // kCount.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(Variable::kCount));
}

// Each case sets the process variable, then maybe an override, and reads it
// by enum and by name.
class EnvironmentTest : public ::testing::Test {
 protected:
  // A name of the table no test run depends on.
  static constexpr Variable kProbe = Variable::kFacilityPhotos;

  void TearDown() override { Environment::resetOverridesForTesting(); }
  static void setProcess(const char* value) {
    if (value) ::setenv(Environment::name(kProbe), value, 1);
    else ::unsetenv(Environment::name(kProbe));
  }
  // Built before the test body runs, so it sees the variable as it was before setProcess changes
  // it.
  test_support::SavedProcessVariables saved_{Environment::name(kProbe)};
};

TEST_F(EnvironmentTest, OverridesWinOverTheProcessUntilReset) {
  struct Case {
    const char* name;
    const char* process;
    // Needed beside the value because an override of nullopt is itself an override: it makes a
    // variable that is set to "/p" read as unset.
    bool overridden;
    std::optional<std::string> override;
    std::optional<std::string> value;
    std::optional<std::string> nonEmpty;
  };
  const Case cases[] = {
      {"unset", nullptr, false, std::nullopt, std::nullopt, std::nullopt},
      {"set", "/p", false, std::nullopt, "/p", "/p"},
      {"set but empty", "", false, std::nullopt, "", std::nullopt},
      {"overridden", "/p", true, "/o", "/o", "/o"},
      {"overridden empty", "/p", true, "", "", std::nullopt},
      {"overridden as unset", "/p", true, std::nullopt, std::nullopt, std::nullopt},
      {"override of an unset one", nullptr, true, "/o", "/o", "/o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment::resetOverridesForTesting();
    setProcess(c.process);
    if (c.overridden) Environment::setOverrideForTesting(Environment::name(kProbe), c.override);
    EXPECT_EQ(Environment::value(kProbe), c.value);
    EXPECT_EQ(Environment::value(Environment::name(kProbe)), c.value);
    EXPECT_EQ(Environment::nonEmptyValue(kProbe), c.nonEmpty);
  }
  // The last case left the variable unset, so it is set again; after the reset "/p" must show
  // through once more.
  setProcess("/p");
  Environment::setOverrideForTesting(Environment::name(kProbe), std::nullopt);
  Environment::resetOverridesForTesting();
  EXPECT_EQ(Environment::value(kProbe), std::optional<std::string>("/p"));
}

// The readers see overrides and keep their own rules for empty values.
TEST_F(EnvironmentTest, ReadersGoThroughTheOverrides) {
  // The fixture resets overrides but not the root, so this test keeps it and puts it back itself.
  const std::string savedRoot = DataRoot::overriddenRoot();
  struct Case {
    std::optional<std::string> facilityHome, xdg, home;
    const char* root;
  } cases[] = {
      {"/srv/fh/", "/xdg", "/home/u", "/srv/fh"},
      {"", "/xdg/", "/home/u", "/xdg/facility"},
      {std::nullopt, "", "/home/u", "/home/u/.local/share/facility"},
      {std::nullopt, "rel", "/home/u/", "/home/u/.local/share/facility"},
  };
  for (const Case& c : cases) {
    Environment::setOverrideForTesting("FACILITY_HOME", c.facilityHome);
    Environment::setOverrideForTesting("XDG_DATA_HOME", c.xdg);
    Environment::setOverrideForTesting("HOME", c.home);
    // A resolved root is remembered, so without this the second case would still see /srv/fh.
    DataRoot::overrideRoot("");  // forget the resolved root
    EXPECT_EQ(DataRoot::root(), c.root);
  }
  DataRoot::overrideRoot(savedRoot);

  // All five are hidden first, or the locale of whoever runs the tests could decide the result.
  for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    Environment::setOverrideForTesting(name, std::nullopt);
  }
  Environment::setOverrideForTesting("LC_ALL", "");  // empty: the next one counts
  Environment::setOverrideForTesting("LANG", "de_DE.UTF-8");
  // The encoding is dropped from both forms: the identifier keeps the underscore, the language tag
  // takes a hyphen.
  EXPECT_EQ(Locale::current().identifier(), "de_DE");
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"de-DE"});
}

}  // namespace
}  // namespace platform
