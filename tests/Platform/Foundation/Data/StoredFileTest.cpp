// What is kept of a damaged file: the first damage's bytes, whichever way
// the file is set aside and whatever the file system says of links.
#include "Platform/Foundation/StoredFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class StoredFileTest : public ::testing::Test {
 protected:
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TemporaryDataRoot root_;
  std::string path_ = root_.path() + "/store.sqlite";
  std::string aside_ = StoredFile::asidePath(path_);
};

// A later damage never takes the place of the first one's copy (nor of
// its journal's): it is removed, with its line, and the owner starts
// afresh all the same.
TEST_F(StoredFileTest, TheFirstDamageIsKept) {
  const struct {
    const char* what;
    std::string file;  // the damaged file and where its first copy goes
    std::function<Status(const std::string& damage)> setAside;
    std::string removedLine;
  } ways[] = {
      {"set aside with its journal", path_,
       [this](const std::string& damage) {
         write(path_, damage);
         write(path_ + "-journal", damage + " journal");
         return StoredFile::setAside(path_, "it is damaged", {"-journal"});
       },
       path_ + " is damaged (it is damaged); removed, as " + aside_ + " keeps an earlier damage, starting afresh"},
      {"replaced", path_,
       [this](const std::string& damage) {
         write(path_, damage);
         write(path_ + "-journal", damage + " journal");
         write(path_ + ".new", "fresh " + damage);
         return StoredFile::replaceDamaged(path_, path_ + ".new", "it is damaged", {"-journal"});
       },
       aside_ + " keeps an earlier damage, so it is replaced without a copy"},
      {"a write-ahead log set aside", path_ + "-wal",
       [this](const std::string& damage) {
         write(path_ + "-wal", damage);
         return StoredFile::setAsideCompanions(path_, StoredFile::writeAheadLogSuffixes(), "no log is kept");
       },
       path_ + "-wal: no log is kept; removed, as a copy of an earlier one is kept"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    fs::remove_all(root_.path());
    fs::create_directories(root_.path());
    const std::string aside = StoredFile::asidePath(way.file);
    ASSERT_TRUE(way.setAside("first").ok());
    EXPECT_EQ(read(aside), "first");
    for (const char* later : {"second", "third"}) {
      LogCapture log;
      ASSERT_TRUE(way.setAside(later).ok());
      EXPECT_EQ(read(aside), "first") << "the first damage is kept";
      EXPECT_EQ(log.count(way.removedLine), 1u) << testing::PrintToString(log.lines());
      if (way.file == path_) {
        EXPECT_EQ(read(aside + "-journal"), "first journal");
        EXPECT_FALSE(fs::exists(path_ + "-journal")) << "no journal is left to the fresh file";
      }
      EXPECT_EQ(fs::exists(path_), std::string(way.what) == "replaced");
      if (fs::exists(path_)) {
        EXPECT_EQ(read(path_), std::string("fresh ") + later);
      }
    }
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(root_.path())) {
      copies += entry.path().string().find(".corrupt") != std::string::npos;
    }
    EXPECT_EQ(copies, way.file == path_ ? 2u : 1u) << "one copy of the file (and of its journal)";
  }
}

// Any refusal of a second name but a taken one takes the copy: a file
// system without links refuses in many ways (ENOSYS on FUSE, say).
TEST_F(StoredFileTest, AReplacementCopiesWhereLinksAreRefused) {
  for (const int refusal : {0, EPERM, EOPNOTSUPP, EMLINK, ENOSYS, EXDEV, EACCES}) {
    SCOPED_TRACE(refusal == 0 ? std::string("links made") : std::strerror(refusal));
    fs::remove_all(root_.path());
    fs::create_directories(root_.path());
    FileFaults::Scope faults;
    if (refusal != 0) FileFaults::inject(root_.path(), FileFaults::Access::kLink, refusal);
    write(path_, "damaged");
    write(path_ + ".new", "fresh");
    LogCapture log;
    ASSERT_TRUE(StoredFile::replaceDamaged(path_, path_ + ".new", "it is damaged").ok())
        << testing::PrintToString(log.lines());
    EXPECT_EQ(read(path_), "fresh");
    EXPECT_EQ(read(aside_), "damaged");
    EXPECT_EQ(log.count("moved aside to " + aside_), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 2)
        << "nothing but the store and its copy";
  }
}

}  // namespace
}  // namespace platform
