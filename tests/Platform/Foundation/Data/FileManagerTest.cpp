#include "Platform/Foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/ProcessEnvironment.h"

namespace platform {
namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  TemporaryDataRoot root_;
  FileManager& fm_ = FileManager::defaultManager();
  std::string at(const std::string& name) { return root_.path() + "/" + name; }
};

TEST_F(FileManagerTest, CreateExistsAndRemove) {
  bool isDir = false;
  EXPECT_FALSE(fm_.fileExistsAtPath(at("a")));
  EXPECT_TRUE(fm_.createDirectoryAtPath(at("a/b/c")).ok());
  EXPECT_TRUE(fm_.createDirectoryAtPath(at("a/b/c")).ok());  // idempotent with intermediates
  EXPECT_EQ(fm_.createDirectoryAtPath(at("a/b/c"), false).code(), Status::Code::kAlreadyExists);
  EXPECT_EQ(fm_.createDirectoryAtPath(at("x/y"), false).code(), Status::Code::kNotFound);
  EXPECT_TRUE(fm_.fileExistsAtPath(at("a/b/c"), &isDir));
  EXPECT_TRUE(isDir);
  ASSERT_TRUE(fm_.writeAtomically(at("a/b/file"), "data").ok());
  EXPECT_EQ(fm_.createDirectoryAtPath(at("a/b/file")).code(), Status::Code::kAlreadyExists);
  EXPECT_TRUE(fm_.fileExistsAtPath(at("a/b/file"), &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_TRUE(fm_.removeItemAtPath(at("a")).ok());  // whole tree
  EXPECT_FALSE(fm_.fileExistsAtPath(at("a")));
  EXPECT_TRUE(fm_.removeItemAtPath(at("a")).IsNotFound());
  EXPECT_TRUE(fm_.removeItemAtPath("").IsInvalidArgument());
}

TEST_F(FileManagerTest, MoveHonoursReplace) {
  ASSERT_TRUE(fm_.writeAtomically(at("src"), "new").ok());
  ASSERT_TRUE(fm_.writeAtomically(at("dst"), "old").ok());
  EXPECT_EQ(fm_.moveItemAtPath(at("src"), at("dst")).code(), Status::Code::kAlreadyExists);
  EXPECT_TRUE(fm_.fileExistsAtPath(at("src")));
  EXPECT_EQ(*fm_.contentsAtPath(at("dst")), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(fm_.moveItemAtPath(at("src"), at("dst"), true).ok());
  EXPECT_FALSE(fm_.fileExistsAtPath(at("src")));
  EXPECT_EQ(*fm_.contentsAtPath(at("dst")), (Bytes{'n', 'e', 'w'}));
  EXPECT_TRUE(fm_.moveItemAtPath(at("missing"), at("dst2")).IsNotFound());
  EXPECT_TRUE(fm_.moveItemAtPath(at("dst"), at("dst2")).ok());

  ASSERT_TRUE(fm_.createDirectoryAtPath(at("dir/inner")).ok());
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("dir2")).ok());
  EXPECT_EQ(fm_.moveItemAtPath(at("dir"), at("dir2")).code(), Status::Code::kAlreadyExists);
  EXPECT_TRUE(fm_.moveItemAtPath(at("dir"), at("dir3")).ok());
  EXPECT_TRUE(fm_.fileExistsAtPath(at("dir3/inner")));
  // A file may replace a folder only when asked to.
  EXPECT_TRUE(fm_.moveItemAtPath(at("dst2"), at("dir3"), true).ok());
  bool isDir = true;
  EXPECT_TRUE(fm_.fileExistsAtPath(at("dir3"), &isDir));
  EXPECT_FALSE(isDir);
}

TEST_F(FileManagerTest, AttributesContentsAndFreeSpace) {
  mode_t old = ::umask(077);
  ASSERT_TRUE(fm_.writeAtomically(at("secret"), "12345", 0640).ok());
  ::umask(old);
  auto attrs = fm_.attributesOfItemAtPath(at("secret"));
  ASSERT_TRUE(attrs.ok());
  EXPECT_EQ(attrs->kind, FileAttributes::Kind::kRegular);
  EXPECT_EQ(attrs->size, 5u);
  EXPECT_EQ(attrs->permissions, 0640u);  // the caller's mode, whatever the umask
  EXPECT_GT(attrs->modificationDate, 1.6e9);
  EXPECT_EQ(fm_.attributesOfItemAtPath(root_.path())->kind, FileAttributes::Kind::kDirectory);
  EXPECT_TRUE(fm_.attributesOfItemAtPath(at("nope")).status().IsNotFound());

  ASSERT_TRUE(fm_.writeAtomically(at("b"), "").ok());
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("a")).ok());
  auto names = fm_.contentsOfDirectoryAtPath(root_.path());
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "secret"}));  // no temp files left
  EXPECT_EQ(fm_.contentsAtPath(at("a")).status(), Status::IOError("cannot read " + at("a") + ": Is a directory"));
  EXPECT_TRUE(fm_.contentsAtPath(at("zz")).status().IsNotFound());

  auto fs = fm_.attributesOfFileSystemForPath(root_.path());
  ASSERT_TRUE(fs.ok());
  EXPECT_GT(fs->totalSize, 0u);
  EXPECT_LE(fs->freeSize, fs->totalSize);
  EXPECT_TRUE(fm_.setExcludedFromBackup(at("b"), true).ok());
  EXPECT_TRUE(fm_.setExcludedFromBackup(at("zz"), true).IsNotFound());
}

// Failures name the file they are about (never a temporary one) and the
// system's reason; injected failures look like real ones, a full disk is a
// resource running short.
TEST_F(FileManagerTest, FailuresNameTheFileAndTheReason) {
  FileFaults::Scope faults;
  ASSERT_TRUE(fm_.writeAtomically(at("f"), "data").ok());
  EXPECT_TRUE(fm_.checkReadable(at("f")).ok());
  EXPECT_TRUE(fm_.checkReadable(at("none")).IsNotFound());
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("d")).ok());
  EXPECT_EQ(fm_.checkReadable(at("d")), Status::IOError("cannot read " + at("d") + ": Is a directory"));

  FileFaults::inject(at("f"), FileFaults::Access::kRead, EACCES);
  EXPECT_EQ(fm_.checkReadable(at("f")), Status::IOError("cannot read " + at("f") + ": Permission denied"));
  EXPECT_EQ(fm_.contentsAtPath(at("f")).status(), Status::IOError("cannot read " + at("f") + ": Permission denied"));
  EXPECT_TRUE(fm_.contentsAtPath(at("f2")).status().IsNotFound()) << "a fault on one file leaves its neighbours";

  FileFaults::inject(root_.path(), FileFaults::Access::kWrite, ENOSPC);
  Status full = fm_.writeAtomically(at("g"), "data");
  EXPECT_EQ(full, Status::ResourceExhausted("cannot write " + at("g") + ": No space left on device"));
  FileFaults::clear();
  EXPECT_EQ(*fm_.contentsAtPath(at("f")), (Bytes{'d', 'a', 't', 'a'}));

  // A folder where the file belongs: the rename fails, named by the file.
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("d/inner")).ok());
  Status blocked = fm_.writeAtomically(at("d"), "data");
  EXPECT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.message().rfind("cannot write " + at("d") + ": ", 0), 0u) << blocked.message();
  auto names = fm_.contentsOfDirectoryAtPath(root_.path());
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"d", "f"})) << "no temporary file left";
}

class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override { savedOverride_ = DataRoot::overriddenRoot(); }
  void TearDown() override { DataRoot::overrideRoot(savedOverride_); }
  test_support::SavedProcessVariables saved_{"FACILITY_HOME", "XDG_DATA_HOME", "HOME"};
  std::string savedOverride_;
};

TEST_F(DataRootTest, ResolvesFromTheEnvironment) {
  struct Case {
    const char* facilityHome;
    const char* xdg;
    const char* home;
    const char* root;
  } cases[] = {
      {"/srv/fh/", "/xdg", "/home/u", "/srv/fh"},
      {nullptr, "/xdg", "/home/u", "/xdg/facility"},
      {"", "/xdg/", "/home/u", "/xdg/facility"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/facility"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share/facility"},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* v) {
      if (v) ::setenv(name, v, 1);
      else ::unsetenv(name);
    };
    set("FACILITY_HOME", c.facilityHome);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    DataRoot::overrideRoot("");  // forget the resolved root
    EXPECT_EQ(DataRoot::root(), c.root);
  }
  EXPECT_EQ(DataRoot::preferencesDirectory(), "/home/u/.local/share/facility/Library/Preferences");
  EXPECT_EQ(DataRoot::applicationSupportDirectory(),
            "/home/u/.local/share/facility/Library/Application Support");
  EXPECT_EQ(DataRoot::documentsDirectory(), "/home/u/.local/share/facility/Documents");
  EXPECT_EQ(DataRoot::temporaryDirectory(), "/home/u/.local/share/facility/tmp");
}

TEST_F(DataRootTest, TemporaryRootsNestAndCleanUp) {
  std::string outer, inner;
  {
    TemporaryDataRoot a;
    outer = a.path();
    EXPECT_EQ(DataRoot::root(), outer);
    ASSERT_TRUE(DataRoot::createDirectories().ok());
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(outer + "/Library/Application Support"));
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(outer + "/tmp"));
    {
      TemporaryDataRoot b;
      inner = b.path();
      EXPECT_EQ(DataRoot::root(), inner);
    }
    EXPECT_EQ(DataRoot::root(), outer);
  }
  EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(outer));
  EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(inner));
  EXPECT_EQ(DataRoot::overriddenRoot(), savedOverride_);
}

}  // namespace
}  // namespace platform
