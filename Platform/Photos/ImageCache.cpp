/*
 * Each picture is a node in a recency list plus a map entry pointing at that node, and a running
 * byte total drives eviction from the list's back. Loads that read a file bracket the work with
 * beginRead() and the Read's destructor, and the cache compares removal counts to refuse a picture
 * whose asset was removed in between. One mutex guards all changing state; the helpers ending in
 * Locked expect the caller to hold it.
 */
#include "Platform/Photos/ImageCache.h"

namespace photos {
namespace {

std::size_t bytesOf(const uikit::ImagePtr& image) {
  return image ? image->bitmap().size() + sizeof(uikit::Image) : 0;
}

}  // namespace

std::string ImageCache::keyOf(const std::string& assetId, int width, int height) {
  return assetId + "\n" + std::to_string(width) + "x" + std::to_string(height);
}

// A hit moves its node to the front; splice keeps list iterators valid, so the map needs no
// update.
uikit::ImagePtr ImageCache::find(const std::string& assetId, int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = byKey_.find(keyOf(assetId, width, height));
  if (it == byKey_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->image;
}

// Walks the whole list comparing pixel areas in 64 bits, as an int product could overflow. Recency
// is left as it was, and on equal areas the more recently used picture wins.
uikit::ImagePtr ImageCache::findSmaller(const std::string& assetId, int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  uikit::ImagePtr best;
  const long long area = static_cast<long long>(width) * height;
  for (const Entry& e : lru_) {
    if (e.assetId != assetId) continue;
    const long long a = static_cast<long long>(e.image->pixelWidth()) * e.image->pixelHeight();
    if (a >= area) continue;
    if (!best || a > static_cast<long long>(best->pixelWidth()) * best->pixelHeight()) best = e.image;
  }
  return best;
}

void ImageCache::insert(const std::string& assetId, const uikit::ImagePtr& image) {
  if (!image) return;
  const std::size_t size = bytesOf(image);
  if (size > limit_) return;
  std::lock_guard<std::mutex> lock(mu_);
  insertLocked(assetId, image, size);
}

void ImageCache::insert(const std::string& assetId, const uikit::ImagePtr& image, const Read& read) {
  if (!image) return;
  const std::size_t size = bytesOf(image);
  if (size > limit_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // With a read begun at count 3, a removal during it is stamped 4 and 4 > 3 refuses the picture;
  // one stamped 3 came before the read and does not.
  if (auto it = removedAt_.find(assetId); it != removedAt_.end() && it->second > read.mark_) return;
  insertLocked(assetId, image, size);
}

ImageCache::Read ImageCache::beginRead() {
  std::lock_guard<std::mutex> lock(mu_);
  ++reads_[removals_];
  return Read(this, removals_);
}

ImageCache::Read::~Read() {
  // A moved-from Read has a null cache_, so each beginRead() is ended once. endRead() takes the
  // mutex, so a Read must not be destroyed with it held.
  if (cache_) cache_->endRead(mark_);
}

void ImageCache::endRead(std::uint64_t mark) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = reads_.find(mark);
  if (it == reads_.end()) return;
  const bool oldest = it == reads_.begin();
  if (--it->second > 0) return;
  reads_.erase(it);
  // Only the end of the oldest mark can free removals. With reads at 3 and 5, ending the one at 3
  // drops stamps 4 and 5 but keeps 6.
  if (oldest) forgetLocked();
}

void ImageCache::forgetLocked() {
  if (removedAt_.empty()) return;
  // A removal matters only to a read that began before it.
  const std::uint64_t oldest = reads_.empty() ? removals_ : reads_.begin()->first;
  std::erase_if(removedAt_, [oldest](const auto& entry) { return entry.second <= oldest; });
}

void ImageCache::insertLocked(const std::string& assetId, const uikit::ImagePtr& image, std::size_t size) {
  // Keyed by the picture's own pixel size; an entry under the same key is replaced, its bytes
  // subtracted first.
  const std::string key = keyOf(assetId, image->pixelWidth(), image->pixelHeight());
  auto it = byKey_.find(key);
  if (it != byKey_.end()) {
    bytes_ -= it->second->bytes;
    lru_.erase(it->second);
    byKey_.erase(it);
  }
  lru_.push_front(Entry{key, assetId, image, size});
  byKey_[key] = lru_.begin();
  bytes_ += size;
  evictLocked();
}

void ImageCache::evictLocked() {
  // The newest entry survives, since both inserts turn away a picture that alone exceeds the
  // limit.
  while (bytes_ > limit_ && !lru_.empty()) {
    bytes_ -= lru_.back().bytes;
    byKey_.erase(lru_.back().key);
    lru_.pop_back();
  }
}

void ImageCache::removeAsset(const std::string& assetId) {
  std::lock_guard<std::mutex> lock(mu_);
  // Stamped even when nothing is cached, so that a read under way is still refused; with no reads,
  // forgetLocked() drops the stamp at once.
  removedAt_[assetId] = ++removals_;
  forgetLocked();
  for (auto it = lru_.begin(); it != lru_.end();) {
    if (it->assetId == assetId) {
      bytes_ -= it->bytes;
      byKey_.erase(it->key);
      it = lru_.erase(it);
    } else {
      ++it;
    }
  }
}

void ImageCache::removeAll() {
  std::lock_guard<std::mutex> lock(mu_);
  lru_.clear();
  byKey_.clear();
  bytes_ = 0;
  ++generation_;
}

void ImageCache::noteUndecodable(const std::string& path, const platform::FileIdentity& identity,
                                 const platform::Status& error) {
  std::lock_guard<std::mutex> lock(mu_);
  // Updating a known path never clears the table, even when full.
  if (undecodable_.size() >= kMaxUndecodableFiles && undecodable_.count(path) == 0) undecodable_.clear();
  undecodable_.insert_or_assign(path, std::make_pair(identity, error));
}

std::optional<platform::Status> ImageCache::undecodable(const std::string& path,
                                                        const platform::FileIdentity& identity) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = undecodable_.find(path);
  if (it == undecodable_.end() || !(it->second.first == identity)) return std::nullopt;
  return it->second.second;
}

std::uint64_t ImageCache::generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

std::size_t ImageCache::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

std::size_t ImageCache::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lru_.size();
}

std::size_t ImageCache::rememberedRemovals() const {
  std::lock_guard<std::mutex> lock(mu_);
  return removedAt_.size();
}

}  // namespace photos
