#include "Platform/Foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/PropertyListFile.h"
#include "Platform/Foundation/StoredFile.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/FileModes.h"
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

// A move that must not replace links the file into place; where the file
// system refuses the link for any reason but a taken name, it copies, and
// still never replaces.
TEST_F(FileManagerTest, AMoveWithoutReplacingCopiesWhereLinksAreRefused) {
  for (const int refusal : {EPERM, EOPNOTSUPP, EMLINK, ENOSYS, EXDEV, EACCES}) {
    SCOPED_TRACE(std::strerror(refusal));
    FileFaults::Scope faults;
    FileFaults::inject(root_.path(), FileFaults::Access::kLink, refusal);
    ASSERT_TRUE(fm_.writeAtomically(at("src"), "new").ok());
    struct stat source {};
    ASSERT_EQ(::stat(at("src").c_str(), &source), 0);
    ASSERT_TRUE(fm_.moveItemAtPath(at("src"), at("dst")).ok());
    EXPECT_FALSE(fm_.fileExistsAtPath(at("src")));
    EXPECT_EQ(*fm_.contentsAtPath(at("dst")), (Bytes{'n', 'e', 'w'}));
    struct stat moved {};
    ASSERT_EQ(::stat(at("dst").c_str(), &moved), 0);
    EXPECT_NE(moved.st_ino, source.st_ino) << "copied, not linked";
    ASSERT_TRUE(fm_.writeAtomically(at("src"), "other").ok());
    EXPECT_EQ(fm_.moveItemAtPath(at("src"), at("dst")).code(), Status::Code::kAlreadyExists);
    EXPECT_EQ(*fm_.contentsAtPath(at("dst")), (Bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(fm_.removeItemAtPath(at("dst")).ok());
    ASSERT_TRUE(fm_.removeItemAtPath(at("src")).ok());
  }
}

// Without links, the copy that stands in for the move is made under a
// temporary name and flushed before it takes the final one: a copy cut off
// part-way (here by the largest file the process may write) leaves nothing
// at the final name that a later start would take for the moved file.
TEST_F(FileManagerTest, AMoveWithoutLinksCutOffPartWayLeavesNoPartialFile) {
  FileFaults::Scope faults;
  FileFaults::inject(root_.path(), FileFaults::Access::kLink, ENOSYS);
  const std::string whole(1 << 16, 'x');
  ASSERT_TRUE(fm_.writeAtomically(at("src"), whole).ok());
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::_Exit(fm_.moveItemAtPath(at("src"), at("dst")).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the copy could not be whole";
  EXPECT_FALSE(fm_.fileExistsAtPath(at("dst")));
  EXPECT_EQ(fm_.contentsAtPath(at("src"))->size(), whole.size());
  EXPECT_EQ(entries(), before) << "no temporary left behind";
  ASSERT_TRUE(fm_.moveItemAtPath(at("src"), at("dst")).ok());
  EXPECT_EQ(fm_.contentsAtPath(at("dst"))->size(), whole.size());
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

// Contents come whole at any size: empty, across the read size, and from a
// file that reports no size (a /proc file).
TEST_F(FileManagerTest, ContentsComeWholeWhateverTheSizeTheFileReports) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001}}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(fm_.writeAtomically(at("f"), data).ok());
    auto read = fm_.contentsAtPath(at("f"));
    ASSERT_TRUE(read.ok()) << size;
    EXPECT_EQ(std::string(read->begin(), read->end()), data) << size;
  }
  auto status = fm_.contentsAtPath("/proc/self/status");
  ASSERT_TRUE(status.ok());
  EXPECT_NE(std::string(status->begin(), status->end()).find("Name:"), std::string::npos);
}

// A reader that keeps what it made of a file asks for its identity: two reads
// of an unchanged file agree, any change (bytes in place, a file renamed over
// it, its mode) tells. A pipe in a file's place is refused at once.
TEST_F(FileManagerTest, ContentsTellTheIdentityOfTheFileRead) {
  ASSERT_TRUE(fm_.writeAtomically(at("f"), "data").ok());
  FileIdentity first, again;
  ASSERT_TRUE(fm_.contentsAtPath(at("f"), &first).ok());
  ASSERT_TRUE(fm_.contentsAtPath(at("f"), &again).ok());
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size, 4);
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"bytes written in place", [&] { std::ofstream(at("f"), std::ios::in | std::ios::out) << "DATA"; }},
      {"a file renamed over it", [&] { ASSERT_TRUE(fm_.writeAtomically(at("f"), "data").ok()); }},
      {"its mode", [&] { ASSERT_EQ(::chmod(at("f").c_str(), 0400), 0); }},
  };
  FileIdentity before = first;
  for (const Change& c : changes) {
    // Times of a change within the same clock tick would tell nothing alone.
    ::usleep(10'000);
    c.make();
    FileIdentity after;
    ASSERT_TRUE(fm_.contentsAtPath(at("f"), &after).ok()) << c.what;
    EXPECT_FALSE(after == before) << c.what;
    before = after;
  }
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_EQ(fm_.contentsAtPath(at("pipe")).status(), Status::InvalidArgument(at("pipe") + " is no regular file"));
}

// An open file reads at any offset, short only where it ends; what is no
// regular file is refused at once, as the whole-file read refuses it.
TEST_F(FileManagerTest, AnOpenFileReadsAtOffsetsAndOnlyARegularFileOpens) {
  ASSERT_TRUE(fm_.writeAtomically(at("f"), "0123456789").ok());
  auto file = fm_.openForReading(at("f"));
  ASSERT_TRUE(file.ok()) << file.status().ToString();
  EXPECT_EQ(file->size(), 10u);
  FileIdentity identity;
  ASSERT_TRUE(fm_.contentsAtPath(at("f"), &identity).ok());
  EXPECT_EQ(file->identity(), identity);
  struct Read {
    std::uint64_t offset;
    std::size_t count;
    std::string got;
  };
  const Read reads[] = {{0, 4, "0123"}, {6, 8, "6789"}, {10, 4, ""}, {64, 4, ""}};
  for (const Read& r : reads) {
    std::string into(r.count, '?');
    auto n = file->readAt(r.offset, into.data(), into.size());
    ASSERT_TRUE(n.ok()) << r.offset;
    EXPECT_EQ(into.substr(0, *n), r.got) << r.offset;
  }

  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("folder")).ok());
  FileFaults::Scope faults;
  FileFaults::inject(at("locked"), FileFaults::Access::kRead, EACCES);
  ASSERT_TRUE(fm_.writeAtomically(at("locked"), "x").ok());
  const std::pair<std::string, Status> refusals[] = {
      {"pipe", Status::InvalidArgument(at("pipe") + " is no regular file")},
      {"folder", Status::IOError("cannot read " + at("folder") + ": Is a directory")},
      {"missing", Status::NotFound("cannot read " + at("missing") + ": No such file or directory")},
      {"locked", Status::IOError("cannot read " + at("locked") + ": Permission denied")},
  };
  for (const auto& [name, status] : refusals) EXPECT_EQ(fm_.openForReading(at(name)).status(), status) << name;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What is kept is its owner's alone whatever the umask: folders (and the
// parents made with them) 0700, files 0600, also through the property-list
// writers. A file another writer fills is made 0600, or narrowed to the
// owner's bits with its bytes kept; what is no regular file is left alone.
TEST_F(FileManagerTest, WhatItMakesIsTheOwnersAlone) {
  testsupport::ScopedUmask usual(022);
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("made/a/b")).ok());
  ASSERT_TRUE(fm_.createDirectoryAtPath(at("made/single"), false).ok());
  ASSERT_TRUE(fm_.writeAtomically(at("made/a/b/file"), "x").ok());
  ASSERT_TRUE(fm_.writeAtomically(at("made/new/parent/file"), "x").ok());
  ASSERT_TRUE(PropertyList::writeFile(at("made/list.plist"), Value(Value::Dictionary{{"k", Value(1)}})).ok());
  PropertyListFile kept;
  ASSERT_TRUE(kept.modify(at("made/kept/kept.plist"), [](Value& contents) {
                    contents = Value(Value::Dictionary{{"k", Value(1)}});
                    return true;
                  }).ok());
  ASSERT_TRUE(fm_.preparePrivateFile(at("made/filled")).ok());
  EXPECT_EQ(testsupport::NotPrivate(root_.path()), std::vector<std::string>{});

  std::ofstream(at("wide")) << "kept bytes";
  ASSERT_EQ(ModeOf(at("wide")), 0644u);
  ASSERT_TRUE(fm_.preparePrivateFile(at("wide")).ok());
  EXPECT_EQ(ModeOf(at("wide")), 0600u);
  EXPECT_EQ(*fm_.contentsAtPath(at("wide")), (Bytes{'k', 'e', 'p', 't', ' ', 'b', 'y', 't', 'e', 's'}));
  ASSERT_EQ(::chmod(at("wide").c_str(), 0440), 0);
  ASSERT_TRUE(fm_.preparePrivateFile(at("wide")).ok());
  EXPECT_EQ(ModeOf(at("wide")), 0400u) << "only others' bits go";

  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
  for (const char* other : {"folder", "pipe"}) {
    SCOPED_TRACE(other);
    const unsigned before = ModeOf(at(other));
    EXPECT_TRUE(fm_.preparePrivateFile(at(other)).ok());
    EXPECT_EQ(ModeOf(at(other)), before);
  }
  EXPECT_EQ(fm_.preparePrivateFile(at("missing/file")).code(), Status::Code::kNotFound);
}

// A link in a kept file's place could lead anywhere, out of the data root
// too: narrowing a file or opening a stored one never goes through it, so
// the file it leads to keeps its mode and bytes, and the stored-file rule
// takes the link for damage.
TEST_F(FileManagerTest, NothingIsNarrowedOrOpenedThroughALink) {
  std::ofstream(at("elsewhere")) << "theirs";
  ASSERT_EQ(::chmod(at("elsewhere").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  for (const char* link : {"link", "dangling"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(fm_.preparePrivateFile(at(link)),
              Status::InvalidArgument("cannot write " + at(link) + ": it is a symbolic link"));
    EXPECT_EQ(fm_.openForReading(at(link), FileManager::Links::kRefuse).status(),
              Status::InvalidArgument(at(link) + " is a symbolic link"));
    EXPECT_EQ(StoredFile::open(at(link)).status(), Status::Corruption("it is a symbolic link"));
  }
  EXPECT_EQ(ModeOf(at("elsewhere")), 0644u);
  EXPECT_FALSE(fm_.fileExistsAtPath(at("nowhere"))) << "nothing made at the end of a link";
  EXPECT_EQ(*fm_.contentsAtPath(at("elsewhere")), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
  EXPECT_TRUE(fm_.openForReading(at("link")).ok()) << "a reader of other files may follow one";
}

// A link in a folder's place below the root could lead anywhere: nothing
// is opened, made, written, narrowed or removed through it, whatever the
// operation; the link is set aside like other damage, with one line.
TEST_F(FileManagerTest, NoPathOfTheRootGoesThroughALinkInAFoldersPlace) {
  namespace fs = std::filesystem;
  std::string outside = (fs::temp_directory_path() / "facility-outside-XXXXXX").string();
  ASSERT_NE(::mkdtemp(outside.data()), nullptr);
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{outside};
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string deadTemporary = "theirs.plist.tmp." + std::to_string(ended) + ".0";
  // What is outside, by path: its mode and contents ("" for a folder).
  auto snapshot = [&] {
    std::map<std::string, std::pair<unsigned, std::string>> seen;
    for (auto& e : fs::recursive_directory_iterator(outside)) {
      std::string contents;
      if (e.is_regular_file()) std::getline(std::ifstream(e.path()), contents);
      seen[e.path().string()] = {ModeOf(e.path().string()), contents};
    }
    return seen;
  };
  const std::string prefs = at("Library/Preferences");
  struct Case {
    const char* what;
    const char* link;  // the folder that is a link to the outside one
    std::function<void()> run;
    // A caller's own line after the link's, naming its file, when the
    // operation fails and says so.
    const char* ownLine = nullptr;
  } cases[] = {
      {"a write", "Library", [&] { (void)fm_.writeAtomically(prefs + "/p.plist", "token"); }},
      {"a folder made", "Library/Preferences", [&] { EXPECT_TRUE(fm_.createDirectoryAtPath(prefs).ok()); }},
      {"a removal", "Library", [&] { EXPECT_TRUE(fm_.removeItemAtPath(prefs + "/theirs.plist").IsNotFound()); }},
      {"a read", "Library", [&] { EXPECT_TRUE(fm_.openForReading(prefs + "/theirs.plist").status().IsNotFound()); }},
      {"a move", "Library",
       [&] { EXPECT_FALSE(fm_.moveItemAtPath(prefs + "/theirs.plist", prefs + "/mine.plist", true).ok()); }},
      {"a narrowing", "Library", [&] { fm_.narrowToOwner(prefs, true); }},
      {"a file prepared", "Library", [&] { (void)fm_.preparePrivateFile(prefs + "/Facility.sqlite"); }},
      {"temporaries removed", "Library", [&] { fm_.removeLeftoverTemporaries(prefs); }},
      {"a start", "Library", [&] { EXPECT_TRUE(DataRoot::createDirectories().ok()); }},
      {"a damaged store replaced", "Library",
       [&] {
         std::ofstream(at("fresh.sqlite")) << "fresh";
         EXPECT_FALSE(StoredFile::replaceDamaged(prefs + "/theirs.plist", at("fresh.sqlite"), "it is damaged", {}).ok());
       },
       "/Library/Preferences/theirs.plist is damaged (it is damaged) and stays in place"},
      {"a kept property list changed", "Library/Preferences",
       [&] {
         PropertyListFile file;
         EXPECT_TRUE(file.modify(prefs + "/p.plist", [](Value& v) {
                           v = Value(Value::Dictionary{{"accesstoken", Value("token")}});
                           return true;
                         }).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at("Library"));
    fs::remove_all(at("Library.corrupt"));
    fs::remove_all(outside);
    fs::create_directories(outside + "/Preferences");
    std::ofstream(outside + "/Preferences/theirs.plist") << "theirs";
    std::ofstream(outside + "/Preferences/" + deadTemporary) << "theirs too";
    std::ofstream(outside + "/theirs.plist") << "theirs";
    std::ofstream(outside + "/" + deadTemporary) << "theirs too";
    for (const std::string& path : {outside, outside + "/Preferences"}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    const bool whole = std::string(c.link) == "Library";
    if (!whole) fs::create_directories(at("Library"));
    ASSERT_EQ(::symlink(outside.c_str(), at(c.link).c_str()), 0);
    const auto before = snapshot();
    LogCapture log;
    c.run();
    EXPECT_EQ(snapshot(), before) << "nothing done outside";
    EXPECT_TRUE(fs::is_symlink(at(std::string(c.link) + ".corrupt"))) << "set aside";
    EXPECT_FALSE(fs::is_symlink(at(c.link)));
    std::vector<std::string> lines = log.lines();
    if (c.ownLine != nullptr && lines.size() == 2 && lines[1].starts_with(root_.path() + c.ownLine)) lines.pop_back();
    EXPECT_EQ(lines, std::vector<std::string>{at(c.link) + " is damaged (it is a symbolic link); moved aside to " +
                                              at(c.link) + ".corrupt, starting afresh"});
  }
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

// A fault that comes after some accesses stands for a process killed, or a
// disk failing, part-way through a run of writes: the first ones work, then
// every one fails, or only as many as asked. Other files and reads are not
// counted.
TEST_F(FileManagerTest, AFaultCanComeAfterSomeAccesses) {
  FileFaults::Scope faults;
  auto writes = [&](int count) {
    std::string outcomes;
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(fm_.writeAtomically(at("other"), "x").ok());
      (void)fm_.contentsAtPath(at("f"));  // a read between the writes
      outcomes += fm_.writeAtomically(at("f"), "x").ok() ? '+' : '-';
    }
    return outcomes;
  };
  FileFaults::injectAfter(at("f"), FileFaults::Access::kWrite, EIO, 2);
  EXPECT_EQ(writes(5), "++---");
  FileFaults::clear();
  FileFaults::injectAfter(at("f"), FileFaults::Access::kWrite, EIO, 1, 2);
  EXPECT_EQ(writes(5), "+--++");
  FileFaults::clear();
  FileFaults::injectAfter(at("f"), FileFaults::Access::kWrite, EIO, 0, 1);
  EXPECT_EQ(writes(2), "-+");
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

// A root an older build made with the umask's bits: its first use in a
// process narrows the root, its platform folders and everything under
// Library/ to the owner, in one line; links, what they point to and the
// photo library (the user's own files) are left alone. Later uses, and a
// root with nothing to narrow, log nothing.
TEST_F(DataRootTest, NarrowsWhatAnOlderBuildLeftReadable) {
  namespace fs = std::filesystem;
  TemporaryDataRoot root;
  const std::string top = root.path();
  {
    testsupport::ScopedUmask usual(022);
    for (const char* folder : {"Library/Preferences", "Library/Application Support/Trivandel", "Library/Device",
                               "Documents", "tmp", "Photos"}) {
      fs::create_directories(top + "/" + folder);
    }
    for (const char* file : {"Library/Preferences/com.facility.Facility.plist",
                             "Library/Application Support/Facility.sqlite",
                             "Library/Application Support/Facility.sqlite-journal",
                             "Library/Application Support/Trivandel/settings.plist", "Photos/p.jpg"}) {
      std::ofstream(top + "/" + file) << "x";
    }
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(top + "/Library/Device/identifierForVendor", "id").ok());
    fs::create_symlink("../../Photos/p.jpg", top + "/Library/Preferences/link");
  }
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  {
    LogCapture log;
    ASSERT_TRUE(DataRoot::createDirectories().ok());
    // The root, Library, its four folders and four files, Documents and tmp.
    EXPECT_EQ(log.count(top + ": narrowed 12 files and folders that other users could read to their owner alone"), 1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(log.lines().size(), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(testsupport::NotPrivate(top), (std::vector<std::string>{"Photos 0755", "Photos/p.jpg 0644"}));
  }
  {
    ASSERT_EQ(::chmod((top + "/Library").c_str(), 0755), 0);
    LogCapture log;
    ASSERT_TRUE(DataRoot::createDirectories().ok());
    EXPECT_EQ(log.lines(), std::vector<std::string>{}) << "once per root and process";
  }
  TemporaryDataRoot fresh;
  LogCapture log;
  ASSERT_TRUE(DataRoot::createDirectories().ok());
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::NotPrivate(fresh.path()), std::vector<std::string>{});
}

// A write killed part-way leaves its temporary file beside its target (one
// of the sign-in's holds the access token): the root's first use at start
// removes those of ended processes, with one line, and leaves those of a
// live one (it may be writing them now) and every other file.
TEST_F(DataRootTest, StartRemovesTheTemporariesOfKilledWrites) {
  namespace fs = std::filesystem;
  TemporaryDataRoot root;
  const std::string top = root.path();
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended), alive = std::to_string(::getpid());
  const std::vector<std::string> leftovers = {
      "Library/Preferences/org.facility.Facility.plist.tmp." + dead + ".0",
      "Library/Keychains/keychain.plist.tmp." + dead + ".12",
      // The identifier's own temporary, and the one written on the way to it.
      "Library/Device/identifierForVendor.tmp." + dead + ".3",
      "Library/Device/identifierForVendor.tmp." + dead + ".3.tmp." + dead + ".4",
  };
  const std::vector<std::string> kept = {
      "Library/Preferences/org.facility.Facility.plist",
      "Library/Preferences/org.facility.Facility.plist.tmp." + alive + ".7",
      "Library/Preferences/notes.tmp.txt",
      "Library/Preferences/x.tmp.12.a.b",
      "Library/Preferences/.tmp." + dead + ".1",
  };
  for (const auto& list : {leftovers, kept}) {
    for (const std::string& file : list) {
      fs::create_directories(fs::path(top + "/" + file).parent_path());
      std::ofstream(top + "/" + file) << "x";
      ASSERT_EQ(::chmod((top + "/" + file).c_str(), 0600), 0);
    }
  }
  for (const char* folder : {"", "/Library", "/Library/Preferences", "/Library/Keychains", "/Library/Device"}) {
    ASSERT_EQ(::chmod((top + folder).c_str(), 0700), 0);
  }
  LogCapture log;
  ASSERT_TRUE(DataRoot::createDirectories().ok());
  for (const std::string& file : leftovers) EXPECT_FALSE(fs::exists(top + "/" + file)) << file;
  for (const std::string& file : kept) EXPECT_TRUE(fs::exists(top + "/" + file)) << file;
  EXPECT_EQ(log.lines(), std::vector<std::string>{top + ": removed 4 temporary files that ended writes left"});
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
