// The library's decoded pictures, least recently used first out, bounded in
// bytes. Thread-safe. Keys: asset identifier and pixel size (a fit and a
// fill picture of one size are the same picture).
//
// It also remembers the files that did not decode, by their identity: asked
// for again unchanged, at any size, such a file gives the same error without
// being decoded (nor its refusal logged) again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Status.h"
#include "Platform/UIKit/Image.h"

namespace photos {

class ImageCache {
 public:
  static constexpr std::size_t kDefaultLimitBytes = 64u * 1024u * 1024u;
  explicit ImageCache(std::size_t limitBytes = kDefaultLimitBytes) : limit_(limitBytes) {}

  uikit::ImagePtr find(const std::string& assetId, int width, int height);
  // The largest cached picture of the asset smaller than width x height (any
  // mode), none when there is none.
  uikit::ImagePtr findSmaller(const std::string& assetId, int width, int height);
  // The read of a picture from its file, under way from beginRead() until
  // destroyed. It must not outlive its cache.
  class Read {
   public:
    Read(Read&& other) noexcept : cache_(std::exchange(other.cache_, nullptr)), mark_(other.mark_) {}
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    Read& operator=(Read&&) = delete;
    ~Read();

   private:
    friend class ImageCache;
    Read(ImageCache* cache, std::uint64_t mark) : cache_(cache), mark_(mark) {}
    ImageCache* cache_;
    std::uint64_t mark_;
  };

  // A picture larger than the limit is not kept.
  void insert(const std::string& assetId, const uikit::ImagePtr& image);
  // A picture of a read: kept only when its asset was not removed since the
  // read began, as the file may have changed under the read.
  void insert(const std::string& assetId, const uikit::ImagePtr& image, const Read& read);
  Read beginRead();
  void removeAsset(const std::string& assetId);
  // Pictures only: the files that did not decode stay known.
  void removeAll();

  // At most this many files are remembered; past that the memory starts
  // afresh.
  static constexpr std::size_t kMaxUndecodableFiles = 4096;
  void noteUndecodable(const std::string& path, const platform::FileIdentity& identity,
                       const platform::Status& error);
  // The error the file gave as it was then; none when it did not fail so,
  // or has changed since.
  std::optional<platform::Status> undecodable(const std::string& path, const platform::FileIdentity& identity) const;

  // Counts removeAll calls, so work queued before one can tell.
  std::uint64_t generation() const;
  std::size_t bytes() const;
  std::size_t limitBytes() const { return limit_; }
  std::size_t count() const;
  // Removed assets still remembered: only while a read that began before
  // the removal is under way.
  std::size_t rememberedRemovals() const;

 private:
  struct Entry {
    std::string key;
    std::string assetId;
    uikit::ImagePtr image;
    std::size_t bytes;
  };
  static std::string keyOf(const std::string& assetId, int width, int height);
  void insertLocked(const std::string& assetId, const uikit::ImagePtr& image, std::size_t size);
  void evictLocked();
  void endRead(std::uint64_t mark);
  // Drops the removals no read under way began before.
  void forgetLocked();

  std::size_t limit_;
  mutable std::mutex mu_;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;
  // Removals counted, and the count at each asset's last removal.
  std::uint64_t removals_ = 0;
  std::unordered_map<std::string, std::uint64_t> removedAt_;
  // Reads under way: the removal count each began at, and how many did.
  std::map<std::uint64_t, std::size_t> reads_;
  std::unordered_map<std::string, std::pair<platform::FileIdentity, platform::Status>> undecodable_;
};

}  // namespace photos
