/*
 * Keeps the current snapshot of a photo folder, replaces it when assets change and tells the
 * observers. mu_ guards the snapshot pointer and the observer list; fetches copy the pointer under
 * it and then work on the immutable snapshot unlocked. rescan() and addAssets() follow one order:
 * swap the snapshot under mu_, release it, drop outdated pictures from the cache, and only then
 * queue the change, so observers are told after the cache is cleared. Authorization has a mutex of
 * its own, and the process-wide library sits in a slot guarded by a third.
 */
#include "Platform/Photos/PhotoLibrary.h"

#include <set>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Photos/FolderScanner.h"
#include "Platform/Photos/ImageCache.h"

namespace photos {
namespace {

std::mutex& sharedMutex() {
  static auto* mu = new std::mutex();  // lives to the end of the process
  return *mu;
}

// Callers must hold sharedMutex() for as long as they use the reference.
std::shared_ptr<PhotoLibrary>& sharedSlot() {
  static auto* slot = new std::shared_ptr<PhotoLibrary>();
  return *slot;
}

}  // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::create(const std::string& folder) {
  return std::make_shared<PhotoLibrary>(PrivateTag{}, folder);
}

// folder_ is declared before snapshot_ and so is set first; the scan must read the member, because
// the parameter has been moved from by then.
PhotoLibrary::PhotoLibrary(PrivateTag, std::string folder)
    : folder_(std::move(folder)),
      snapshot_(std::make_shared<const LibrarySnapshot>(FolderScanner::scan(folder_))),
      libraryQueue_(platform::DispatchQueue::create("photos.library")),
      decodeQueue_(platform::DispatchQueue::create("photos.decode")),
      cache_(std::make_shared<ImageCache>()) {}

PhotoLibrary::~PhotoLibrary() = default;

std::string PhotoLibrary::defaultFolder() {
  if (auto folder = platform::Environment::nonEmptyValue(platform::Environment::Variable::kFacilityPhotos)) {
    return *folder;
  }
  return platform::DataRoot::root() + "/Photos";
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  // The first call scans the folder while holding the lock, so concurrent callers wait and then
  // get the same library.
  if (!sharedSlot()) sharedSlot() = create(defaultFolder());
  return sharedSlot();
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
  // Queued work may itself call shared(), which would deadlock if the old library were destroyed
  // under the lock while waiting for that work.
  std::shared_ptr<PhotoLibrary> old;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    old = std::move(sharedSlot());
    sharedSlot() = std::move(library);
  }
  // old goes here, outside the lock: its queues finish their work first.
}

AuthorizationStatus PhotoLibrary::authorizationStatus() { return shared()->currentAuthorizationStatus(); }

AuthorizationStatus PhotoLibrary::currentAuthorizationStatus() const {
  std::lock_guard<std::mutex> lock(auth_->mu);
  return auth_->current;
}

void PhotoLibrary::setGrantedStatus(AuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(auth_->mu);
  auth_->granted = status;
}

void PhotoLibrary::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
  // The granted status is read when the block runs, so a setGrantedStatus() made before then still
  // counts.
  libraryQueue_->async([auth = auth_, handler = std::move(handler)] {
    AuthorizationStatus answer;
    {
      std::lock_guard<std::mutex> lock(auth->mu);
      auth->current = auth->granted;
      answer = auth->current;
    }
    // Called after the lock is released, so the handler may ask for the current status.
    if (handler) handler(answer);
  });
}

void PhotoLibrary::registerChangeObserver(const std::shared_ptr<PhotoLibraryChangeObserver>& observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& o : observers_) {
    if (o.lock() == observer) return;
  }
  observers_.push_back(observer);
}

void PhotoLibrary::unregisterChangeObserver(const PhotoLibraryChangeObserver* observer) {
  std::lock_guard<std::mutex> lock(mu_);
  // Also drops entries whose observer is gone, including one that unregisters from its own
  // destructor, where lock() already gives none.
  std::erase_if(observers_, [observer](const std::weak_ptr<PhotoLibraryChangeObserver>& o) {
    auto live = o.lock();
    return !live || live.get() == observer;
  });
}

// Must be called without mu_ held, since it takes it. The list is copied, so an observer
// unregistered after that still gets the change if it is alive.
void PhotoLibrary::notify(ChangePtr change) {
  std::vector<std::weak_ptr<PhotoLibraryChangeObserver>> observers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    observers = observers_;
  }
  for (auto& weak : observers) {
    libraryQueue_->async([weak, change] {
      if (auto observer = weak.lock()) observer->photoLibraryDidChange(change);
    });
  }
}

PhotoLibrary::RescanSummary PhotoLibrary::rescan() {
  // Files whose size and time are unchanged keep their assets unread.
  const LibrarySnapshotPtr previous = snapshot();
  // The folder is read before the lock is taken, so fetches are not held up by the scan.
  std::vector<AssetPtr> scanned = FolderScanner::scan(folder_, previous.get());
  RescanSummary summary;
  std::set<std::string> changed;
  // Identifiers whose pictures may no longer be the file's: changed and
  // removed ones (a file added again under a removed name is a new photo).
  std::set<std::string> stale;
  ChangePtr change;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // In-memory assets are not in the folder: they stay.
    for (const AssetPtr& a : snapshot_->assets()) {
      if (a->isInMemory()) scanned.push_back(a);
    }
    auto next = std::make_shared<const LibrarySnapshot>(std::move(scanned));
    for (const AssetPtr& a : next->assets()) {
      // The comparison is with snapshot_ under the lock, not with previous, because addAssets()
      // may have replaced the snapshot during the scan.
      auto old = snapshot_->assetWithIdentifier(a->localIdentifier());
      if (!old) {
        ++summary.added;
      } else if (!a->isUnchangedFrom(*old)) {
        ++summary.changed;
        changed.insert(a->localIdentifier());
        stale.insert(a->localIdentifier());
      }
    }
    for (const AssetPtr& a : snapshot_->assets()) {
      if (next->assetWithIdentifier(a->localIdentifier())) continue;
      ++summary.removed;
      stale.insert(a->localIdentifier());
    }
    if (!summary.any()) return summary;
    snapshot_ = next;
    change = std::make_shared<const Change>(next, std::move(changed));
  }
  for (const std::string& id : stale) cache_->removeAsset(id);
  notify(change);
  return summary;
}

void PhotoLibrary::addAssets(const std::vector<AssetPtr>& assets) {
  ChangePtr change;
  std::set<std::string> ids;
  for (const AssetPtr& a : assets) {
    if (a) ids.insert(a->localIdentifier());
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    snapshot_ = snapshot_->adding(assets);
    // Every identifier passed in is listed, new ones as well as replaced ones; rescan() lists only
    // those that existed before and differ.
    change = std::make_shared<const Change>(snapshot_, ids);
  }
  for (const std::string& id : ids) cache_->removeAsset(id);
  notify(change);
}

void PhotoLibrary::postChange(ChangePtr change) {
  if (change) notify(std::move(change));
}

LibrarySnapshotPtr PhotoLibrary::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return snapshot_;
}

AssetFetchResultPtr PhotoLibrary::fetchAssets(const AssetCollectionPtr& collection,
                                              const FetchOptionsPtr& options) const {
  auto query = std::make_shared<FetchQuery>();
  query->kind = FetchQuery::Kind::kAssets;
  // The library collection has no album, so its query is not narrowed by album, just as without a
  // collection.
  if (collection) query->album = collection->album();
  if (options) query->options = *options;
  return snapshot()->fetchAssets(std::move(query));
}

AssetCollectionFetchResultPtr PhotoLibrary::fetchAssetCollections(AssetCollectionType type,
                                                                  AssetCollectionSubtype subtype,
                                                                  const FetchOptionsPtr& options) const {
  auto query = std::make_shared<FetchQuery>();
  query->kind = FetchQuery::Kind::kCollections;
  query->collectionType = type;
  query->collectionSubtype = subtype;
  if (options) query->options = *options;
  return snapshot()->fetchCollections(std::move(query));
}

}  // namespace photos
