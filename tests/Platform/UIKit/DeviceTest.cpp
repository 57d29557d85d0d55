#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/UIKit/Device.h"

namespace {

TEST(DeviceTest, VendorIdentifierIsMadeOnceAndKeptUnderTheDataRoot) {
  platform::TemporaryDataRoot root;
  const std::string path = platform::DataRoot::libraryDirectory() + "/Device/identifierForVendor";
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path));
  auto first = uikit::Device::identifierForVendor();
  ASSERT_TRUE(first);
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(path));
  EXPECT_EQ(uikit::Device::identifierForVendor(), first);
  {
    platform::TemporaryDataRoot other;
    auto elsewhere = uikit::Device::identifierForVendor();
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(*elsewhere, *first) << "another root is another device";
  }
  EXPECT_EQ(uikit::Device::identifierForVendor(), first);

}

// A file system without links (ENOSYS from a FUSE one, say): the new
// identifier is copied into place instead, and kept.
TEST(DeviceTest, VendorIdentifierIsKeptWithoutLinks) {
  for (const int refusal : {EPERM, EMLINK, ENOSYS}) {
    platform::TemporaryDataRoot root;
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(root.path(), platform::FileFaults::Access::kLink, refusal);
    platform::LogCapture log;
    auto first = uikit::Device::identifierForVendor();
    ASSERT_TRUE(first) << refusal << testing::PrintToString(log.lines());
    EXPECT_EQ(uikit::Device::identifierForVendor(), first);
    EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
  }
}

std::string Contents(const std::string& path) {
  auto bytes = platform::FileManager::defaultManager().contentsAtPath(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Damaged contents are kept aside, with one line, and a new identifier made
// that then stays.
TEST(DeviceTest, DamagedVendorIdentifierIsSetAsideAndReplaced) {
  for (const char* damaged : {"garbage", "", "0A1B2C3D-4E5F-6071-8293"}) {
    SCOPED_TRACE(damaged);
    platform::TemporaryDataRoot root;
    const std::string path = platform::DataRoot::libraryDirectory() + "/Device/identifierForVendor";
    ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(path, damaged).ok());
    platform::LogCapture log;
    auto replaced = uikit::Device::identifierForVendor();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(uikit::Device::identifierForVendor(), replaced);
    EXPECT_EQ(Contents(path), replaced->uuidString() + "\n");
    EXPECT_EQ(Contents(path + ".corrupt"), damaged);
    EXPECT_EQ(log.count(path), 1u);
    EXPECT_TRUE(log.contains(path + " is damaged"));
  }
}

// A file that cannot be read may hold the right identifier: it is left as it
// is and the run goes without one, with one line naming it and the reason.
TEST(DeviceTest, UnreadableVendorIdentifierIsLeftAlone) {
  platform::TemporaryDataRoot root;
  const std::string path = platform::DataRoot::libraryDirectory() + "/Device/identifierForVendor";
  auto kept = uikit::Device::identifierForVendor();
  ASSERT_TRUE(kept);
  const std::string before = Contents(path);
  {
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(path, platform::FileFaults::Access::kRead, EACCES);
    platform::LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(uikit::Device::identifierForVendor());
    EXPECT_EQ(log.count(path), 1u);
    EXPECT_TRUE(log.contains("cannot read " + path + ": Permission denied"));
  }
  EXPECT_EQ(Contents(path), before);
  EXPECT_EQ(uikit::Device::identifierForVendor(), kept);

  // A folder in its place is not the program's to move: left, named once.
  ASSERT_TRUE(platform::FileManager::defaultManager().removeItemAtPath(path).ok());
  ASSERT_TRUE(platform::FileManager::defaultManager().createDirectoryAtPath(path + "/inside").ok());
  platform::LogCapture log;
  EXPECT_FALSE(uikit::Device::identifierForVendor());
  EXPECT_FALSE(uikit::Device::identifierForVendor());
  EXPECT_EQ(log.count(path), 1u);
  EXPECT_TRUE(log.contains("cannot read " + path + ": Is a directory"));
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(path + "/inside"));
}

}  // namespace
