#include "Platform/Foundation/PropertyListFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StoredFile.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/DamagedFile.h"

namespace platform {
namespace {

class PropertyListFileTest : public ::testing::Test {
 protected:
  // Another writer of the file: a replace, as every writer here does.
  void writeOutside(const Value::Dictionary& contents) {
    auto xml = PropertyList::writeXml(Value(contents));
    ASSERT_TRUE(xml.ok());
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, *xml, 0644).ok());
  }
  std::optional<int64_t> readKey(PropertyListFile& file, const char* key) {
    auto contents = file.read(path_);
    if (!contents.ok() || *contents == nullptr) return std::nullopt;
    const Value* value = (*contents)->find(key);
    return value ? value->numberAsInt64() : std::nullopt;
  }

  TemporaryDataRoot root_;
  std::string path_ = root_.path() + "/settings.plist";
};

// Inside a scope the file is checked once; the next scope, and reads outside
// any scope, see what another writer left meanwhile.
TEST_F(PropertyListFileTest, ScopeChecksTheFileOnce) {
  PropertyListFile file;
  writeOutside({{"k", Value(int64_t{1})}});
  {
    PropertyListFile::CheckOncePerScope scope;
    EXPECT_EQ(readKey(file, "k"), 1);
    writeOutside({{"k", Value(int64_t{2})}});
    EXPECT_EQ(readKey(file, "k"), 1);
    {
      PropertyListFile::CheckOncePerScope nested;
      EXPECT_EQ(readKey(file, "k"), 1);
    }
  }
  {
    PropertyListFile::CheckOncePerScope scope;
    EXPECT_EQ(readKey(file, "k"), 2);
  }
  writeOutside({{"k", Value(int64_t{3})}});
  EXPECT_EQ(readKey(file, "k"), 3);
}

// A write inside a scope starts from the file on disk, so a key another
// process wrote after this scope's read is kept, and later reads in the scope
// see the merged contents.
TEST_F(PropertyListFileTest, WriteInScopeLosesNoOutsideKey) {
  PropertyListFile file;
  writeOutside({{"mine", Value(int64_t{1})}});
  PropertyListFile::CheckOncePerScope scope;
  EXPECT_EQ(readKey(file, "mine"), 1);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PropertyListFile other;
    Status s = other.modify(path_, [](Value& contents) {
      contents.set("theirs", Value(int64_t{7}));
      return true;
    });
    ::_exit(s.ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(file.modify(path_, [](Value& contents) {
                    contents.set("mine", Value(int64_t{2}));
                    return true;
                  }).ok());
  EXPECT_EQ(readKey(file, "mine"), 2);
  EXPECT_EQ(readKey(file, "theirs"), 7);
}

// ---- files that cannot be used ----

std::string Contents(const std::string& path) {
  auto bytes = FileManager::defaultManager().contentsAtPath(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Damaged contents are set aside at the first read, with one line, and the
// file then reads as missing; the next write starts afresh beside the copy.
TEST_F(PropertyListFileTest, DamagedFileIsSetAsideAtTheFirstRead) {
  writeOutside({{"k", Value(int64_t{1})}, {"name", Value("some text to cut")}});
  const std::string good = Contents(path_);
  auto cases = testsupport::DamagedVersionsOf(good);
  cases.push_back({"no dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"});
  // Read within the bound, but no change to them could be written back.
  for (auto& grown : testsupport::ListsGrownByTheirWriting(PropertyList::kKeptList.bytes)) cases.push_back(grown);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case a first damage: a later one would not replace the copy.
    (void)FileManager::defaultManager().removeItemAtPath(path_ + ".corrupt");
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, c.bytes).ok());
    PropertyListFile file;
    LogCapture log;
    auto read = file.read(path_);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_TRUE((*read)->isNull());
    EXPECT_EQ(readKey(file, "k"), std::nullopt);
    EXPECT_EQ(log.count(path_), 1u);
    EXPECT_TRUE(log.contains(path_ + " is damaged"));
    EXPECT_TRUE(log.contains(path_ + ".corrupt"));
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(path_));
    EXPECT_EQ(Contents(path_ + ".corrupt"), c.bytes);
    ASSERT_TRUE(file.modify(path_, [](Value& contents) {
                      contents = Value::dictionary();
                      contents.set("k", Value(int64_t{2}));
                      return true;
                    }).ok());
    EXPECT_EQ(readKey(file, "k"), 2);
    EXPECT_EQ(log.count(path_), 1u);
  }
}

// What is no property list to read in the file's place (a pipe, a link to
// an endless device or to a file elsewhere, a file past any size the system writes, text or binary
// nested far past any value, a few bytes of references to references) is
// damaged: set aside at the first read, at
// once and without growing, with one line.
TEST_F(PropertyListFileTest, WhatIsNoFileToReadIsSetAsideWithOneLine) {
  // A link leads out of the folder: neither read nor written through.
  const std::string elsewhere = root_.path() + "/elsewhere.plist";
  const std::string good = *PropertyList::writeXml(Value(Value::Dictionary{{"k", Value(int64_t{1})}}));
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "no regular file"},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path_.c_str()), 0); }, "symbolic link"},
      {"a link to a readable property list elsewhere",
       [&] {
         ASSERT_TRUE(FileManager::defaultManager().writeAtomically(elsewhere, good, 0644).ok());
         ASSERT_EQ(::symlink(elsewhere.c_str(), path_.c_str()), 0);
       },
       "symbolic link"},
      {"a file past the size limit",
       [&] {
         int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(StoredFile::kMaxBytes + 1)), 0);  // sparse
         ::close(fd);
       },
       "larger than"},
      {"xml nested 100000 deep",
       [&] { ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, testsupport::NestedXmlPlist(100000)).ok()); },
       "nests too deep"},
      {"binary nested 200000 deep",
       [&] {
         ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, testsupport::NestedBinaryPlist(200000)).ok());
       },
       "nests too deep"},
      {"binary whose references expand to 16^8 values",
       [&] {
         ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, testsupport::SharedReferencesPlist(8, 16)).ok());
       },
       "can hold"},
      {"binary whose references expand to 16^6 values under a count written in 16 bytes",
       [&] {
         ASSERT_TRUE(
             FileManager::defaultManager().writeAtomically(path_, testsupport::SharedReferencesPlist(6, 16, true)).ok());
       },
       "can hold"},
      {"binary nested 300000 deep under a count written in 16 bytes",
       [&] {
         ASSERT_TRUE(
             FileManager::defaultManager().writeAtomically(path_, testsupport::NestedBinaryPlist(300000, true)).ok());
       },
       "larger than"},
      // Within what its bytes can hold, but some thousand times what the
      // program writes into a kept file.
      {"binary of 4 MB of references to one value",
       [&] {
         ASSERT_TRUE(
             FileManager::defaultManager().writeAtomically(path_, testsupport::RepeatedReferencePlist(4u << 20)).ok());
       },
       "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)FileManager::defaultManager().removeItemAtPath(path_);
    (void)FileManager::defaultManager().removeItemAtPath(path_ + ".corrupt");
    c.make();
    PropertyListFile file;
    LogCapture log;
    auto read = file.read(path_);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_TRUE((*read)->isNull());
    EXPECT_EQ(log.count(path_), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(path_ + " is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(c.reason)) << testing::PrintToString(log.lines());
    struct stat st {};
    EXPECT_NE(::lstat(path_.c_str(), &st), 0) << "set aside";
    EXPECT_EQ(::lstat((path_ + ".corrupt").c_str(), &st), 0) << "kept aside";
    ASSERT_TRUE(file.modify(path_, [](Value& contents) {
                      contents = Value::dictionary();
                      contents.set("k", Value(int64_t{2}));
                      return true;
                    }).ok());
    EXPECT_EQ(readKey(file, "k"), 2);
    EXPECT_EQ(log.count(path_), 1u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(FileManager::defaultManager().contentsAtPath(elsewhere).value(), Bytes(good.begin(), good.end()));
}

// Another process that holds the folder's lock and never lets go (a stopped
// second instance) costs a bounded wait: the change is refused with one
// line, later ones there wait only briefly and say nothing more, reads go
// on, and once the lock is free changes are stored again.
TEST_F(PropertyListFileTest, AFolderLockHeldElsewhereIsWaitedForAWhileOnly) {
  writeOutside({{"k", Value(int64_t{1})}});
  // flock locks of separate opens conflict, as another process's do.
  const int held = ::open(root_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Without a bound, the first change would wait for this.
  std::mutex mu;
  std::condition_variable finished;
  bool done = false;
  std::thread letGo([&] {
    std::unique_lock<std::mutex> lock(mu);
    finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    ::flock(held, LOCK_UN);
  });
  auto setK = [](std::int64_t v) {
    return [v](Value& contents) {
      contents.set("k", Value(v));
      return true;
    };
  };
  PropertyListFile file;
  {
    LogCapture log;
    const Status first = file.modify(path_, setK(2));
    EXPECT_TRUE(first.IsIOError()) << first.ToString();
    EXPECT_FALSE(file.modify(path_, setK(3)).ok());
    EXPECT_EQ(log.count(path_), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("cannot write " + path_ + ": cannot lock " + root_.path() +
                             ": another process holds it past 2 s"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(readKey(file, "k"), 1);
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  finished.notify_all();
  letGo.join();
  ASSERT_TRUE(file.modify(path_, setK(4)).ok());
  EXPECT_EQ(readKey(file, "k"), 4);
  ::close(held);
}

// When the lock's holder is the program's own change on another thread,
// the line says so, not that another process holds it.
TEST_F(PropertyListFileTest, AFolderLockHeldByTheProgramsOwnThreadIsNamedSo) {
  writeOutside({{"k", Value(int64_t{1})}});
  std::mutex mu;
  std::condition_variable changed;
  bool holding = false, release = false;
  std::thread holder([&] {
    PropertyListFile own;
    (void)own.modify(path_, [&](Value& contents) {
      std::unique_lock<std::mutex> lock(mu);
      holding = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
      contents.set("k", Value(int64_t{2}));
      return true;
    });
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
  }
  LogCapture log;
  PropertyListFile file;
  EXPECT_FALSE(file.modify(path_, [](Value&) { return true; }).ok());
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_TRUE(log.contains("cannot lock " + root_.path() + ": another thread of this program holds it past 2 s"))
      << testing::PrintToString(log.lines());
  EXPECT_FALSE(log.contains("another process"));
  EXPECT_EQ(readKey(file, "k"), 2);
}

// A file that cannot be read may hold good data: it is left as it is, read
// as an error, never written over, and named once in the log however often
// it is tried.
TEST_F(PropertyListFileTest, UnreadableFileIsLeftAloneAndLoggedOnce) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"no permission",
       [&] { FileFaults::inject(path_, FileFaults::Access::kRead, EACCES); }, "Permission denied"},
      {"folder denied",
       [&] { FileFaults::inject(root_.path(), FileFaults::Access::kRead, EACCES); }, "Permission denied"},
      {"input/output error", [&] { FileFaults::inject(path_, FileFaults::Access::kRead, EIO); }, "Input/output error"},
      {"a folder in its place",
       [&] {
         ASSERT_TRUE(FileManager::defaultManager().removeItemAtPath(path_).ok());
         ASSERT_TRUE(FileManager::defaultManager().createDirectoryAtPath(path_ + "/inside").ok());
       },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileFaults::Scope faults;
    (void)FileManager::defaultManager().removeItemAtPath(path_);
    writeOutside({{"k", Value(int64_t{1})}});
    const std::string before = Contents(path_);
    c.make();
    PropertyListFile file;
    LogCapture log;
    for (int i = 0; i < 5; ++i) {
      auto read = file.read(path_);
      ASSERT_FALSE(read.ok());
      EXPECT_TRUE(read.status().IsIOError());
      Status written = file.modify(path_, [](Value& contents) {
        contents = Value::dictionary();
        contents.set("k", Value(int64_t{9}));
        return true;
      });
      EXPECT_FALSE(written.ok());
    }
    EXPECT_EQ(log.count(path_), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("cannot read " + path_ + ": " + c.error));
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(path_ + ".corrupt"));
    FileFaults::clear();
    if (std::filesystem::is_directory(path_)) {
      EXPECT_TRUE(std::filesystem::exists(path_ + "/inside")) << "the folder is left as it was";
    } else {
      EXPECT_EQ(Contents(path_), before);
      EXPECT_EQ(readKey(file, "k"), 1);
    }
  }
}

// A write failure is one line per file and kind of failure, not one per
// write; a success in between makes the next failure worth a line again.
TEST_F(PropertyListFileTest, WriteFailuresAreLoggedOncePerFileAndKind) {
  FileFaults::Scope faults;
  PropertyListFile file;
  std::int64_t n = 0;
  auto write = [&] {
    return file.modify(path_, [&](Value& contents) {
      if (contents.isNull()) contents = Value::dictionary();
      contents.set("n", Value(++n));
      return true;
    });
  };
  ASSERT_TRUE(write().ok());
  LogCapture log;
  FileFaults::inject(path_, FileFaults::Access::kWrite, EIO);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(write().ok());
  EXPECT_EQ(log.count(path_), 1u);
  EXPECT_TRUE(log.contains("cannot write " + path_ + ": Input/output error"));
  FileFaults::clear();
  FileFaults::inject(root_.path(), FileFaults::Access::kWrite, EROFS);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(write().ok());
  EXPECT_EQ(log.count(path_), 2u);
  EXPECT_TRUE(log.contains("cannot write " + path_ + ": Read-only file system"));
  FileFaults::clear();
  ASSERT_TRUE(write().ok());
  const std::int64_t stored = n;
  FileFaults::inject(path_, FileFaults::Access::kWrite, EROFS);
  EXPECT_FALSE(write().ok());
  EXPECT_EQ(log.count(path_), 3u);
  EXPECT_EQ(readKey(file, "n"), stored) << "a failed write changes nothing";
}

// A kept list holds what a read takes back: a file past it is set aside at
// the first read, and a change that would make one is refused before the
// write, with one line, the file as it was.
TEST_F(PropertyListFileTest, AKeptListIsNeverLargerThanAReadTakesBack) {
  const std::string expanding = testsupport::DeepRepeatedReferencePlist(1, 65000);
  ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path_, expanding).ok());
  {
    PropertyListFile file;
    LogCapture log;
    auto read = file.read(path_);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_TRUE((*read)->isNull());
    EXPECT_EQ(log.count(path_), 1u);
    EXPECT_TRUE(log.contains("more values"));
    EXPECT_EQ(Contents(path_ + ".corrupt"), expanding);
  }

  PropertyListFile file;
  ASSERT_TRUE(file.modify(path_, [](Value& contents) {
                    contents = Value::dictionary();
                    contents.set("k", Value(int64_t{1}));
                    return true;
                  }).ok());
  const std::string stored = Contents(path_);
  LogCapture log;
  for (int round = 0; round < 3; ++round) {
    Status grown = file.modify(path_, [](Value& contents) {
      contents.set("list", Value(Value::Array(5000, Value(true))));
      return true;
    });
    EXPECT_TRUE(grown.IsInvalidArgument()) << grown.ToString();
  }
  EXPECT_EQ(log.count(path_), 1u);
  EXPECT_TRUE(log.contains("cannot write " + path_));
  EXPECT_EQ(Contents(path_), stored);
  EXPECT_EQ(readKey(file, "k"), 1);
}

// On a full disk no new copy can be made, but a change that leaves the file
// no longer overwrites it in place; one that grows it fails and is logged.
TEST_F(PropertyListFileTest, FullDiskStillStoresAChangeThatShrinksTheFile) {
  FileFaults::Scope faults;
  writeOutside({{"keep", Value("kept")}, {"drop", Value("a long value that is going away")}});
  const auto sizeBefore = std::filesystem::file_size(path_);
  FileFaults::inject(root_.path(), FileFaults::Access::kWrite, ENOSPC);
  PropertyListFile file;
  LogCapture log;
  Status removed = file.modify(path_, [](Value& contents) { return contents.erase("drop"); });
  ASSERT_TRUE(removed.ok()) << removed.ToString();
  EXPECT_EQ(std::filesystem::file_size(path_), sizeBefore);
  EXPECT_TRUE(log.contains("cannot write " + path_ + ": No space left on device"));

  PropertyListFile reader;  // another reader parses what is on disk
  auto contents = reader.read(path_);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ((*contents)->getDictionary()->size(), 1u);
  EXPECT_EQ(*(*contents)->find("keep")->getString(), "kept");

  // A second change in place at once: same inode, same length, and still
  // seen by the reader that holds the file cached.
  ASSERT_TRUE(file.modify(path_, [](Value& contents) {
                    contents.set("keep", Value("k"));
                    return true;
                  }).ok());
  EXPECT_EQ(*reader.read(path_).value()->find("keep")->getString(), "k");

  Status grown = file.modify(path_, [](Value& contents) {
    contents.set("drop", Value("a longer value than there was room for before, by far"));
    return true;
  });
  EXPECT_EQ(grown.code(), Status::Code::kResourceExhausted);
  EXPECT_EQ(log.count(path_), 2u);
  EXPECT_FALSE(reader.read(path_).value()->find("drop"));
}

}  // namespace
}  // namespace platform
