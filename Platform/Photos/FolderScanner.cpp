#include "Platform/Photos/FolderScanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <istream>
#include <map>
#include <streambuf>
#include <system_error>

#include "Platform/AVFoundation/MovieHeader.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/ImageIO/ImageFileHeader.h"

namespace photos {
namespace {

namespace fs = std::filesystem;

// Enough to tell a JPEG, a PNG and a movie ("ftyp" at bytes 4...7) apart.
constexpr std::size_t kSignatureBytes = 12;

// Counts the file bytes a scan holds; they are let go as soon as a file is
// classified.
class Tally {
 public:
  explicit Tally(FolderScanner::Stats* stats) : stats_(stats) {}
  void opened() { ++stats_->filesOpened; }
  void reused() { ++stats_->assetsReused; }
  void hold(std::size_t bytes) {
    held_ += bytes;
    stats_->bytesRead += bytes;
    stats_->peakBytesHeld = std::max(stats_->peakBytesHeld, held_);
  }
  void release(std::size_t bytes) { held_ -= bytes; }

 private:
  FolderScanner::Stats* stats_;
  std::size_t held_ = 0;
};

// Exact (no "now" in the conversion), so a rescan sees the same time twice.
double secondsSince1970(const struct timespec& time) {
  const std::chrono::nanoseconds since{static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec};
  return std::chrono::duration<double>(since).count();
}

struct Found {
  fs::path path;
  std::string identifier;
  std::string album;
  std::int64_t size = 0;
  double modified = 0;
  bool video = false;
  int width = 0;  // photos: from the header
  int height = 0;
  // The previous snapshot's asset of an unchanged file.
  AssetPtr unchanged;
};

// A stream over an open file for the header reader: a seek within the
// buffer moves no bytes, so many small segments cost no read each.
class FileStreamBuffer : public std::streambuf {
 public:
  explicit FileStreamBuffer(const platform::ReadableFile& file) : file_(file) { setg(buf_, buf_, buf_); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::uint64_t at = position();
    start_ = at;
    setg(buf_, buf_, buf_);
    auto got = file_.readAt(at, buf_, sizeof buf_);
    if (!got.ok() || *got == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *got);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    const auto base = dir == std::ios_base::beg   ? off_type(0)
                      : dir == std::ios_base::cur ? static_cast<off_type>(position())
                                                  : static_cast<off_type>(file_.size());
    return seekpos(pos_type(base + off), which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    const off_type to = pos;
    if (!(which & std::ios_base::in) || to < 0) return pos_type(off_type(-1));
    const auto target = static_cast<std::uint64_t>(to);
    if (target >= start_ && target <= start_ + static_cast<std::uint64_t>(egptr() - eback())) {
      setg(eback(), eback() + (target - start_), egptr());
    } else {
      start_ = target;
      setg(buf_, buf_, buf_);
    }
    return pos;
  }

 private:
  std::uint64_t position() const { return start_ + static_cast<std::uint64_t>(gptr() - eback()); }

  const platform::ReadableFile& file_;
  char buf_[512];
  std::uint64_t start_ = 0;  // the file offset of buf_[0]
};

// A photo's pixel size from its header; 0 x 0 when the header does not read.
void readPhotoSize(const platform::ReadableFile& file, Found* f, Tally* tally) {
  FileStreamBuffer buffer(file);
  std::istream in(&buffer);
  auto header = platform::ImageFileHeader::read(in);
  if (!header.ok()) {
    // A header that merely ends early or is damaged is said when the photo
    // is decoded; one read no further is said here, where it stopped.
    if (header.status().code() == platform::Status::Code::kResourceExhausted) {
      platform::LogWarning(f->path.string() + ": " + header.status().message() + "; its size is not known");
    }
    return;
  }
  tally->hold(header->size());
  if (auto info = platform::ImageCodec::readInfo(*header); info.ok()) {
    f->width = info->width;
    f->height = info->height;
  }
  tally->release(header->size());
}

// Classifies a file by its first bytes (a photo's size read on the way);
// false for a file of no kind the library shows, and for one that cannot be
// opened (a pipe put in a file's place is refused, not waited on), which is
// named in the log with the reason.
bool classify(Found* f, Tally* tally) {
  auto file = platform::FileManager::defaultManager().openForReading(f->path.string());
  if (!file.ok()) {
    platform::LogWarning(file.status().message() + "; it is left out of the photo library");
    return false;
  }
  tally->opened();
  std::vector<std::uint8_t> head(kSignatureBytes);
  auto got = file->readAt(0, head.data(), head.size());
  head.resize(got.ok() ? *got : 0);
  tally->hold(head.size());
  const bool photo = platform::ImageCodec::isJpeg(head) || platform::ImageCodec::isPng(head);
  const bool video = !photo && avfoundation::MovieHeader::hasSignature(head);
  tally->release(head.size());
  if (photo) readPhotoSize(*file, f, tally);
  f->video = video;
  return photo || video;
}

// The previous snapshot's asset for this very file, when its size and time
// say it has not changed.
AssetPtr unchangedAsset(const LibrarySnapshot* previous, const Found& f) {
  if (!previous) return nullptr;
  AssetPtr old = previous->assetWithIdentifier(f.identifier);
  if (!old || old->isInMemory() || old->path() != f.path.string()) return nullptr;
  if (old->fileSize() != f.size || old->modificationTime() != f.modified) return nullptr;
  return old;
}

void listFolder(const fs::path& dir, const std::string& album, const LibrarySnapshot* previous, Tally* tally,
                std::vector<Found>* out, std::vector<std::pair<fs::path, std::string>>* subfolders) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      if (subfolders) subfolders->emplace_back(path, name);
      continue;
    }
    if (!it->is_regular_file(typeEc)) continue;
    Found f;
    f.path = path;
    f.album = album;
    f.identifier = album.empty() ? name : album + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      f.size = static_cast<std::int64_t>(st.st_size);
      f.modified = secondsSince1970(st.st_mtim);
    }
    if ((f.unchanged = unchangedAsset(previous, f))) {
      f.video = f.unchanged->mediaType() == MediaType::kVideo;
    } else if (!classify(&f, tally)) {
      continue;
    }
    out->push_back(std::move(f));
  }
}

std::string stemKey(const Found& f) { return (f.path.parent_path() / f.path.stem()).string(); }

Asset::Fields fieldsOf(const Found& f, MediaType type) {
  Asset::Fields a;
  a.localIdentifier = f.identifier;
  a.mediaType = type;
  a.album = f.album;
  a.path = f.path.string();
  a.fileSize = f.size;
  a.modificationTime = f.modified;
  a.creationDate = f.modified;
  return a;
}

}  // namespace

std::vector<AssetPtr> FolderScanner::scan(const std::string& folder, const LibrarySnapshot* previous, Stats* stats) {
  Stats ignored;
  Tally tally(stats ? stats : &ignored);
  std::vector<Found> found;
  std::vector<std::pair<fs::path, std::string>> subfolders;
  listFolder(folder, "", previous, &tally, &found, &subfolders);
  for (const auto& [path, name] : subfolders) listFolder(path, name, previous, &tally, &found, nullptr);

  // Videos by stem, for pairing with stills.
  std::map<std::string, const Found*> videos;
  for (const Found& f : found) {
    if (f.video) videos.emplace(stemKey(f), &f);
  }
  std::map<const Found*, bool> paired;
  std::vector<AssetPtr> assets;
  assets.reserve(found.size());
  for (const Found& f : found) {
    if (f.video) continue;
    auto video = videos.find(stemKey(f));
    const std::string pairedPath = video != videos.end() ? video->second->path.string() : std::string();
    if (video != videos.end()) paired[video->second] = true;
    if (f.unchanged && f.unchanged->pairedVideoPath() == pairedPath) {
      tally.reused();
      assets.push_back(f.unchanged);
      continue;
    }
    // An unchanged photo whose video came or went keeps what its header said.
    Asset::Fields a = f.unchanged ? f.unchanged->fields() : fieldsOf(f, MediaType::kImage);
    if (!f.unchanged) {
      a.pixelWidth = f.width;
      a.pixelHeight = f.height;
    }
    a.mediaSubtypes = pairedPath.empty() ? kMediaSubtypeNone : kMediaSubtypePhotoLive;
    a.pairedVideoPath = pairedPath;
    assets.push_back(Asset::make(std::move(a)));
  }
  for (const Found& f : found) {
    if (!f.video || paired.count(&f)) continue;
    if (f.unchanged) {
      tally.reused();
      assets.push_back(f.unchanged);
      continue;
    }
    Asset::Fields a = fieldsOf(f, MediaType::kVideo);
    auto header = avfoundation::MovieHeader::readFile(a.path);
    if (header.ok()) {
      a.duration = header->duration;
      a.pixelWidth = header->width;
      a.pixelHeight = header->height;
    }
    assets.push_back(Asset::make(std::move(a)));
  }
  std::sort(assets.begin(), assets.end(),
            [](const AssetPtr& x, const AssetPtr& y) { return x->localIdentifier() < y->localIdentifier(); });
  return assets;
}

}  // namespace photos
