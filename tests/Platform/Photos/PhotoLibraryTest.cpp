/*
 * Writes small folders of photos and movies, opens a library over them and checks what scans,
 * fetches, rescans, change notices and authorization requests give back. The usual path is to
 * write files, call open(), take a snapshot or a fetch result, alter the folder, call rescan() and
 * compare old with new. The static fetches name no library and answer from the one open() set up,
 * so open() comes before them. Notices and authorization answers arrive asynchronously, so tests
 * run clock_->runUntilIdle() before reading what was recorded. One test drives the folder scanner
 * directly and another compares hand-built results, both without open().
 */
#include "Platform/Photos/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Photos/Asset.h"
#include "Platform/Photos/AssetCollection.h"
#include "Platform/Photos/FolderScanner.h"
#include "tests/Platform/Photos/PhotosFixture.h"

namespace photos {
namespace {

using facility_test::PhotoFixture;

// Keeps the order of the result, so comparing with a list of identifiers checks sorting as well as
// membership. The result must not be null.
std::vector<std::string> ids(const AssetFetchResultPtr& result) {
  std::vector<std::string> out;
  for (const auto& a : result->objects()) out.push_back(a->localIdentifier());
  return out;
}

// No types at all (nullopt) means no filter, while an empty list matches nothing. The flag in the
// sort descriptor is true for oldest first, hence the negation of newestFirst. A limit of 0 leaves
// the result uncut.
FetchOptionsPtr options(std::optional<std::vector<MediaType>> types, bool newestFirst, std::size_t limit = 0) {
  auto o = std::make_shared<FetchOptions>();
  o->mediaTypes = std::move(types);
  o->sortDescriptors = {{"creationDate", !newestFirst}};
  o->fetchLimit = limit;
  return o;
}

// Records the changes the library posts, with the thread they came on.
class Observer : public PhotoLibraryChangeObserver {
 public:
  // The three vectors grow together under one lock, so index i in each of them describes the same
  // delivery.
  void photoLibraryDidChange(const ChangePtr& change) override {
    std::lock_guard<std::mutex> lock(mu);
    changes.push_back(change);
    onMain.push_back(platform::RunLoop::isMainThread());
    labels.push_back(platform::DispatchQueue::currentLabel());
  }
  // Takes the lock because a delivery may be running on another thread. Tests index the vectors
  // directly only once runUntilIdle() has returned.
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mu);
    return changes.size();
  }
  std::mutex mu;
  std::vector<ChangePtr> changes;
  std::vector<bool> onMain;
  std::vector<std::string> labels;
};

// Adds nothing to PhotosFixture and only gives the tests their suite name. PhotosFixture is the
// base with the folder, library and clock; PhotoFixture, one letter shorter, makes the test
// pictures.
class PhotoLibraryTest : public PhotosFixture {};

// Of the twelve files written, seven become assets. Left out are the text file, the false JPEG,
// the hidden file, the video paired with live.jpg and the file two folders down.
TEST_F(PhotoLibraryTest, FolderFilesBecomeAssetsBySignatureWithAlbumsLivePhotosAndVideos) {
  const auto small = PhotoFixture::photoLike(64, 48, 1);
  writeJpeg("a.jpg", small, 1000);
  writePng("b.png", PhotoFixture::photoLike(30, 20, 2), 2000);
  writeBytes("notes.txt", {'h', 'i'});
  // Has the right extension but the wrong first bytes; noextension below is the reverse case.
  // Together they show that content decides, not the name.
  writeBytes("fake.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  writeJpeg(".hidden.jpg", small);
  writeJpeg("noextension", small, 3000);
  writeMovie("clip.mp4", 12.5, 1280, 720);
  writeJpeg("live.jpg", PhotoFixture::photoLike(40, 30, 3));
  // Shares folder and stem with live.jpg, which makes the two one live photo. Trip/c.jpg and
  // Trip/c2.MOV differ in stem and so stay two assets.
  writeMovie("live.mov", 2.0);
  writeJpeg("Trip/c.jpg", small);
  writeMovie("Trip/c2.MOV", 3.0);
  writeJpeg("Trip/Deep/d.jpg", small);  // second level: not part of the library
  open();

  // Sorted by identifier because several files are written without a stated time, so the test does
  // not lean on fetch order. Capitals sort before small letters, which puts the Trip files first.
  auto all = ids(Asset::fetchAssets(nullptr));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"Trip/c.jpg", "Trip/c2.MOV", "a.jpg", "b.png", "clip.mp4", "live.jpg",
                                           "noextension"}));
  // Looks in the current snapshot at each call and gives null for an unknown identifier, which is
  // how the absence of live.mov is checked.
  const auto byId = [&](const std::string& id) { return library_->snapshot()->assetWithIdentifier(id); };
  EXPECT_EQ(byId("a.jpg")->mediaType(), MediaType::kImage);
  EXPECT_EQ(byId("a.jpg")->pixelWidth(), 64);
  EXPECT_EQ(byId("a.jpg")->pixelHeight(), 48);
  EXPECT_EQ(byId("a.jpg")->creationDate().value_or(0), 1000);
  EXPECT_FALSE(byId("a.jpg")->location().has_value());
  EXPECT_EQ(byId("b.png")->pixelWidth(), 30);
  EXPECT_EQ(byId("clip.mp4")->mediaType(), MediaType::kVideo);
  EXPECT_DOUBLE_EQ(byId("clip.mp4")->duration(), 12.5);
  EXPECT_EQ(byId("clip.mp4")->pixelWidth(), 1280);
  EXPECT_EQ(byId("live.jpg")->mediaSubtypes(), kMediaSubtypePhotoLive);
  EXPECT_EQ(byId("live.mov"), nullptr) << "a live photo's video is no asset of its own";
  EXPECT_EQ(byId("a.jpg")->mediaSubtypes(), kMediaSubtypeNone);
  EXPECT_EQ(byId("Trip/c.jpg")->album(), "Trip");

  const auto smart = AssetCollection::fetchAssetCollections(
      AssetCollectionType::kSmartAlbum, AssetCollectionSubtype::kSmartAlbumUserLibrary, nullptr);
  ASSERT_EQ(smart->count(), 1u);
  EXPECT_EQ(smart->firstObject()->localizedTitle().value_or(""), "Library");
  // The library album spans the top folder and its subfolder, so it counts all seven assets,
  // including the two that are also in Trip.
  EXPECT_EQ(Asset::fetchAssetsInAssetCollection(smart->firstObject(), nullptr)->count(), 7u);

  const auto albums =
      AssetCollection::fetchAssetCollections(AssetCollectionType::kAlbum, AssetCollectionSubtype::kAny, nullptr);
  // Only the first-level folder makes an album; Trip/Deep adds none.
  ASSERT_EQ(albums->count(), 1u);
  const auto trip = albums->firstObject();
  EXPECT_EQ(trip->localizedTitle().value_or(""), "Trip");
  EXPECT_EQ(trip->assetCollectionSubtype(), AssetCollectionSubtype::kAlbumRegular);
  EXPECT_EQ(ids(Asset::fetchAssetsInAssetCollection(trip, nullptr)),
            (std::vector<std::string>{"Trip/c.jpg", "Trip/c2.MOV"}));
}

// A photo the program may not open (mode 000: root is not stopped by it, so
// the refusal is injected too) is no asset; the log names it once per scan,
// with the system's reason.
TEST_F(PhotoLibraryTest, AFileThatCannotBeOpenedIsLeftOutWithOneLogLine) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(64, 48, 1));
  writeJpeg("locked.jpg", PhotoFixture::photoLike(64, 48, 2));
  writeJpeg("Trip/locked.png", PhotoFixture::photoLike(64, 48, 3));
  platform::FileFaults::Scope faults;
  for (const char* locked : {"locked.jpg", "Trip/locked.png"}) {
    std::filesystem::permissions(path(locked), std::filesystem::perms::none);
    platform::FileFaults::inject(path(locked), platform::FileFaults::Access::kRead, EACCES);
  }
  // Must exist before open(), because the scan that logs the refusals runs inside it.
  platform::LogCapture capture;
  open();
  EXPECT_EQ(ids(Asset::fetchAssets(nullptr)), std::vector<std::string>{"a.jpg"});
  for (const char* locked : {"locked.jpg", "Trip/locked.png"}) {
    EXPECT_EQ(capture.count("cannot read " + path(locked) + ": Permission denied; it is left out of the photo library"),
              1u)
        << locked;
  }
  // With one line already found for each locked file, a total of two proves that nothing else was
  // logged, not even for a.jpg.
  EXPECT_EQ(capture.lines().size(), 2u);
}

// A file that starts as a JPEG and goes on with stray bytes (1 GB, sparse)
// is read by the scan no further than a header may reach: it is a photo of
// no known size, said in one line (stepping through it took 12 s).
TEST_F(PhotoLibraryTest, AJpegHeaderIsReadNoFurtherThanItsBound) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(64, 48, 1));
  // A start marker and one complete segment: its length field 0x0010 is 16 and counts itself, so
  // the segment runs from offset 4 to offset 20, exactly the end of these bytes. What follows is
  // therefore read where the next marker should stand.
  writeBytes("stray.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // Growing the file fills it with zero bytes, so no further marker ever comes and only the bound
  // (1048576, or 1 << 20) can stop the search.
  std::filesystem::resize_file(path("stray.jpg"), 1ULL << 30);
  platform::LogCapture capture;
  open();
  const auto stray = library_->snapshot()->assetWithIdentifier("stray.jpg");
  ASSERT_NE(stray, nullptr);
  // A width of 0 stands for an unknown size. The file still counts as a photo because its
  // signature was right.
  EXPECT_EQ(stray->pixelWidth(), 0);
  EXPECT_EQ(library_->snapshot()->assetWithIdentifier("a.jpg")->pixelWidth(), 64);
  EXPECT_EQ(capture.count(path("stray.jpg") +
                          ": JPEG header goes on past 1048576 bytes; the rest is not read; its size is not known"),
            1u);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(PhotoLibraryTest, FetchesHonourMediaTypesSortAndLimit) {
  writeJpeg("old.jpg", PhotoFixture::photoLike(8, 8, 1), 100);
  // The two files with equal time are written in reverse name order, so a result that merely kept
  // the order of writing would fail.
  writeJpeg("tie-b.jpg", PhotoFixture::photoLike(8, 8, 2), 200);
  writeJpeg("tie-a.jpg", PhotoFixture::photoLike(8, 8, 3), 200);
  writeMovie("movie.mp4", 1, 16, 16, 300);
  open();
  struct Case {
    const char* name;
    FetchOptionsPtr opts;
    std::vector<std::string> expected;
  };
  // Equal dates fall back to the identifier in ascending order, whichever way the dates run: tie-a
  // precedes tie-b both newest first and oldest first. The limit is applied after sorting, so a
  // limit of 2 keeps movie.mp4 (300) and tie-a.jpg (200), not the first two files found.
  const std::vector<Case> cases = {
      {"images newest first", options(std::vector<MediaType>{MediaType::kImage}, true),
       {"tie-a.jpg", "tie-b.jpg", "old.jpg"}},
      {"everything oldest first", options(std::nullopt, false), {"old.jpg", "tie-a.jpg", "tie-b.jpg", "movie.mp4"}},
      {"videos only", options(std::vector<MediaType>{MediaType::kVideo}, true), {"movie.mp4"}},
      {"empty type list matches nothing", options(std::vector<MediaType>{}, true), {}},
      {"both types with a limit", options(std::vector<MediaType>{MediaType::kImage, MediaType::kVideo}, true, 2),
       {"movie.mp4", "tie-a.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(Asset::fetchAssets(c.opts)), c.expected) << c.name;
}

TEST_F(PhotoLibraryTest, FetchResultsAreSnapshotsWithIndexByIdentifier) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(8, 8, 1), 100);
  writeJpeg("b.jpg", PhotoFixture::photoLike(8, 8, 2), 200);
  open();
  const auto before = Asset::fetchAssets(nullptr);
  writeJpeg("c.jpg", PhotoFixture::photoLike(8, 8, 3), 300);
  library_->rescan();
  EXPECT_EQ(before->count(), 2u) << "a taken result does not change";
  const auto after = Asset::fetchAssets(nullptr);
  ASSERT_EQ(after->count(), 3u);
  // An equal asset of another snapshot is found; an unknown one and none are not.
  EXPECT_EQ(after->indexOf(before->objectAt(1)), std::optional<std::size_t>(1));
  // The third asset is c.jpg, which came after the first result was taken, so that result cannot
  // find it.
  EXPECT_EQ(before->indexOf(after->objectAt(2)), std::nullopt);
  EXPECT_EQ(before->indexOf(nullptr), std::nullopt);
  // An index past the end gives null instead of throwing.
  EXPECT_EQ(before->objectAt(5), nullptr);
  // The two results hold a.jpg from different snapshots; SameAsset must still match them.
  EXPECT_TRUE(SameAsset(before->objectAt(0), after->objectAt(0)));
}

TEST_F(PhotoLibraryTest, AuthorizationAnswersOffTheMainThreadWithTheConfiguredStatus) {
  for (int status = 0; status <= 4; ++status) {
    // Each round needs a new library, since a request leaves its answer behind as the current
    // status and the next round expects to start from kNotDetermined.
    PhotoLibrary::setShared(nullptr);
    open();
    // Sets only what a later request will answer. The current status stays undetermined until that
    // request has been made, as the next line checks.
    library_->setGrantedStatus(static_cast<AuthorizationStatus>(status));
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), AuthorizationStatus::kNotDetermined);
    std::mutex mu;
    std::optional<AuthorizationStatus> answer;
    // Starts as true, the failing value, so only a callback that really ran off the main thread
    // can turn it false.
    bool onMain = true;
    // The callback holds references to locals of this round, so it has to finish within
    // runUntilIdle() before they go out of scope.
    library_->requestAuthorization([&](AuthorizationStatus s) {
      std::lock_guard<std::mutex> lock(mu);
      answer = s;
      onMain = platform::RunLoop::isMainThread();
    });
    ASSERT_TRUE(clock_->runUntilIdle());
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_TRUE(answer.has_value()) << status;
    EXPECT_EQ(static_cast<int>(*answer), status);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(static_cast<int>(PhotoLibrary::authorizationStatus()), status);
  }
}

TEST_F(PhotoLibraryTest, RescanPostsOneChangePerObserverWithDetailsForEachResult) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(8, 8, 1), 100);
  writeJpeg("b.jpg", PhotoFixture::photoLike(8, 8, 2), 200);
  writeJpeg("c.jpg", PhotoFixture::photoLike(8, 8, 3), 300);
  writeJpeg("Trip/t.jpg", PhotoFixture::photoLike(8, 8, 4), 400);
  open();
  auto first = std::make_shared<Observer>();
  auto second = std::make_shared<Observer>();
  library_->registerChangeObserver(first);
  // Registered twice on purpose: the count of 1 checked below shows that a second registration
  // brings no second notice.
  library_->registerChangeObserver(first);
  library_->registerChangeObserver(second);
  const auto newest = options(std::nullopt, true);
  const auto all = Asset::fetchAssets(newest);  // c b a, Trip/t first
  const auto trip = AssetCollection::fetchAssetCollections(AssetCollectionType::kAlbum,
                                                           AssetCollectionSubtype::kAny, nullptr)
                        ->firstObject();
  // Taken before the folder changes, to ask later about a result that the change leaves alone.
  const auto tripResult = Asset::fetchAssetsInAssetCollection(trip, newest);

  // Nothing differs: nothing is posted.
  EXPECT_FALSE(library_->rescan().any());
  // Added d (newest), removed a, c rewritten in place (same time, new size).
  writeJpeg("d.jpg", PhotoFixture::photoLike(8, 8, 5), 500);
  std::filesystem::remove(path("a.jpg"));
  // Keeping the time at 300 keeps its place in the order, so the rescan reports a change of
  // content and not a move.
  writeJpeg("c.jpg", PhotoFixture::photoLike(16, 8, 6), 300);
  const auto summary = library_->rescan();
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(summary.removed, 1u);
  EXPECT_EQ(summary.changed, 1u);
  ASSERT_TRUE(clock_->runUntilIdle());
  ASSERT_EQ(first->count(), 1u);
  ASSERT_EQ(second->count(), 1u);
  EXPECT_FALSE(first->onMain[0]);
  EXPECT_EQ(first->labels[0], "photos.library");

  // Removed indexes count in the old list, inserted and changed ones in the new. Old: Trip/t 0, c
  // 1, b 2, a 3, so a is removed at 3. New: d 0, Trip/t 1, c 2, b 3, so d is inserted at 0 and c
  // is changed at 2, although it stood at 1 before.
  const auto details = first->changes[0]->changeDetailsForFetchResult(all);
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->hasIncrementalChanges());
  // Before: Trip/t c b a; after: d Trip/t c b.
  EXPECT_EQ(details->removedIndexes(), (std::vector<std::size_t>{3}));
  EXPECT_EQ(details->insertedIndexes(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(details->changedIndexes(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(ids(details->fetchResultAfterChanges()),
            (std::vector<std::string>{"d.jpg", "Trip/t.jpg", "c.jpg", "b.jpg"}));
  EXPECT_EQ(first->changes[0]->changeDetailsForFetchResult(tripResult), nullptr)
      << "the album's assets did not change";
  // The empty result gets no details either, even though the same change added an asset to the
  // library.
  EXPECT_EQ(first->changes[0]->changeDetailsForFetchResult(AssetFetchResult::empty()), nullptr);
}

// A rescan trusts size and time: an unchanged file keeps its asset without
// being read again (here its bytes were swapped for others of the same
// length under the same time, which a read would notice).
TEST_F(PhotoLibraryTest, ARescanKeepsTheAssetsOfUnchangedFilesUnread) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(24, 16, 1), 100);
  writeJpeg("b.jpg", PhotoFixture::photoLike(8, 8, 2), 200);
  writeJpeg("live.jpg", PhotoFixture::photoLike(8, 8, 3), 300);
  open();
  const AssetPtr a = library_->snapshot()->assetWithIdentifier("a.jpg");
  const AssetPtr live = library_->snapshot()->assetWithIdentifier("live.jpg");
  ASSERT_TRUE(a && live);
  // Zeros have no JPEG signature, so reading the file again would drop the asset. Its survival
  // with the old size shows that it was not read.
  writeBytes("a.jpg", std::vector<std::uint8_t>(static_cast<std::size_t>(a->fileSize()), 0), 100);
  writeJpeg("c.jpg", PhotoFixture::photoLike(8, 8, 4), 400);
  writeMovie("live.mov", 2.0);
  const auto summary = library_->rescan();
  // The one addition is c.jpg. The new live.mov is not counted, because it joins live.jpg.
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(summary.removed, 0u);
  EXPECT_EQ(summary.changed, 1u);  // live.jpg became a live photo
  const auto now = library_->snapshot();
  // Compares pointers, not contents: the new snapshot must hold the same object as the old one.
  EXPECT_EQ(now->assetWithIdentifier("a.jpg"), a) << "the very asset, unread";
  EXPECT_EQ(a->pixelWidth(), 24);
  // An unchanged photo whose video came keeps its size and gains the pairing.
  const auto nowLive = now->assetWithIdentifier("live.jpg");
  ASSERT_TRUE(nowLive);
  EXPECT_EQ(nowLive->mediaSubtypes(), kMediaSubtypePhotoLive);
  EXPECT_EQ(nowLive->pairedVideoPath(), path("live.mov"));
  EXPECT_EQ(nowLive->pixelWidth(), 8);
  // A file rewritten with a new time is read again.
  writeBytes("a.jpg", std::vector<std::uint8_t>(static_cast<std::size_t>(a->fileSize()), 0), 150);
  // The new time forces a read, which finds only zeros; the file is no photo any more and counts
  // as removed.
  EXPECT_EQ(library_->rescan().removed, 1u);
}

// A scan reads each file's header and lets it go before the next file: what
// it holds at once does not grow with the folder, and a rescan of an
// unchanged folder opens no file.
TEST_F(PhotoLibraryTest, AScanHoldsOneHeaderAtATime) {
  // Empties the folder, fills it with the given number of photos and one movie, and scans it
  // without an earlier snapshot, so each file has to be opened. Each call wipes what the last one
  // wrote, so only the snapshot of the latest call still matches the disk.
  auto scanOf = [&](int photos) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (int i = 0; i < photos; ++i) {
      // The last argument is the orientation, which runs through 1 to 8. For p6 it is 6 % 8 + 1 =
      // 7, which swaps the sides, so a picture stored as 64 by 48 reports a width of 48.
      writeJpeg("p" + std::to_string(i) + ".jpg", PhotoFixture::photoLike(64, 48, static_cast<unsigned>(i)), 100 + i,
                i % 8 + 1);
    }
    writeMovie("clip.mp4", 1.0);
    FolderScanner::Stats stats;
    const auto assets = FolderScanner::scan(folder_.string(), nullptr, &stats);
    EXPECT_EQ(assets.size(), static_cast<std::size_t>(photos) + 1);
    EXPECT_EQ(stats.filesOpened, static_cast<std::size_t>(photos) + 1);
    return std::make_pair(stats, LibrarySnapshot(assets));
  };
  const auto [few, fewSnapshot] = scanOf(4);
  const auto [many, manySnapshot] = scanOf(64);
  EXPECT_GT(few.peakBytesHeld, 0u);
  EXPECT_LT(few.peakBytesHeld, 1024u);
  // Five files and 65 files reach the same peak. Holding on to headers between files would make
  // the second figure larger.
  EXPECT_EQ(many.peakBytesHeld, few.peakBytesHeld);
  // Header bytes only: a small part of files of about 2 KiB each.
  std::int64_t fileBytes = 0;
  for (const auto& a : manySnapshot.assets()) fileBytes += a->fileSize();
  // Less than a quarter of all the bytes on disk may be read.
  EXPECT_LT(many.bytesRead * 4, static_cast<std::size_t>(fileBytes));
  EXPECT_EQ(manySnapshot.assetWithIdentifier("p6.jpg")->pixelWidth(), 48) << "orientation 7 turns it";

  FolderScanner::Stats again;
  // Handing in the earlier snapshot is what allows reuse: the 64 photos and the movie match by
  // size and time, giving 65 reused assets and no reads.
  const auto rescanned = FolderScanner::scan(folder_.string(), &manySnapshot, &again);
  EXPECT_EQ(again.filesOpened, 0u);
  EXPECT_EQ(again.bytesRead, 0u);
  EXPECT_EQ(again.assetsReused, 65u);
  ASSERT_EQ(rescanned.size(), 65u);
  // Pointer equality again: the assets are handed over, not rebuilt with equal fields.
  for (const auto& asset : rescanned) EXPECT_EQ(asset, manySnapshot.assetWithIdentifier(asset->localIdentifier()));
}

TEST_F(PhotoLibraryTest, ReorderingOfCommonAssetsIsNotIncremental) {
  writeJpeg("a.jpg", PhotoFixture::photoLike(8, 8, 1), 100);
  writeJpeg("b.jpg", PhotoFixture::photoLike(8, 8, 2), 200);
  open();
  auto observer = std::make_shared<Observer>();
  library_->registerChangeObserver(observer);
  const auto result = Asset::fetchAssets(options(std::nullopt, true));  // b a
  // The same picture with a later time, so the two assets swap places while none is added or
  // removed.
  writeJpeg("a.jpg", PhotoFixture::photoLike(8, 8, 1), 300);             // a now newest
  library_->rescan();
  ASSERT_TRUE(clock_->runUntilIdle());
  ASSERT_EQ(observer->count(), 1u);
  const auto details = observer->changes[0]->changeDetailsForFetchResult(result);
  ASSERT_NE(details, nullptr);
  // Index lists of removals and insertions cannot express a swap of assets present in both lists.
  // The details say so and still carry the new result, which a caller can load whole.
  EXPECT_FALSE(details->hasIncrementalChanges());
  EXPECT_EQ(ids(details->fetchResultAfterChanges()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(PhotoLibraryTest, GoneObserversAreSkippedAndUnregisteredOnesGetNothing) {
  open();
  auto kept = std::make_shared<Observer>();
  // Stays alive to the end of the test, so its count of 0 comes from being unregistered and not
  // from having been destroyed.
  auto dropped = std::make_shared<Observer>();
  auto gone = std::make_shared<Observer>();
  library_->registerChangeObserver(kept);
  library_->registerChangeObserver(dropped);
  library_->registerChangeObserver(gone);
  library_->unregisterChangeObserver(dropped.get());
  // Releases the test's own reference while the registration stands. The rescan must then get past
  // this entry and still reach the observer that was kept.
  gone.reset();
  writeJpeg("new.jpg", PhotoFixture::photoLike(8, 8, 1));
  library_->rescan();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(kept->count(), 1u);
  EXPECT_EQ(dropped->count(), 0u);
}

TEST_F(PhotoLibraryTest, ScriptedChangesAnswerOnlyForTheirOwnResult) {
  open();
  std::vector<AssetPtr> assets;
  for (int i = 0; i < 3; ++i) {
    Asset::Fields f;
    f.localIdentifier = "mem" + std::to_string(i);
    // Dates of 0, 10 and 20 fix the fetch order as mem0, mem1, mem2, on which the indexes below
    // rely.
    f.creationDate = 10.0 * i;
    assets.push_back(Asset::make(f));
  }
  library_->addAssets(assets);
  const auto before = Asset::fetchAssets(nullptr);
  // Equal in content to the first result but a separate object. It gets null at the end, so
  // scripted details are matched by the result object itself and not by its assets.
  const auto other = Asset::fetchAssets(nullptr);
  // The new order is mem2, mem0, mem1: one move from index 2 to index 0, as recorded in the moves
  // below.
  auto after = std::make_shared<const AssetFetchResult>(
      std::vector<AssetPtr>{before->objectAt(2), before->objectAt(0), before->objectAt(1)}, nullptr);
  FetchResultChangeDetails::Fields f;
  f.before = before;
  f.after = after;
  f.moves = {{2, 0}};
  auto observer = std::make_shared<Observer>();
  library_->registerChangeObserver(observer);
  // Goes to observers the same way as a change found by a rescan, but carries the details given
  // here instead of computed ones.
  library_->postChange(Change::scripted({std::make_shared<const FetchResultChangeDetails>(f)}));
  ASSERT_TRUE(clock_->runUntilIdle());
  ASSERT_EQ(observer->count(), 1u);
  const auto details = observer->changes[0]->changeDetailsForFetchResult(before);
  ASSERT_NE(details, nullptr);
  std::vector<std::pair<std::size_t, std::size_t>> moves;
  details->enumerateMoves([&](std::size_t from, std::size_t to) { moves.emplace_back(from, to); });
  EXPECT_EQ(moves, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 0}}));
  EXPECT_EQ(observer->changes[0]->changeDetailsForFetchResult(other), nullptr);
}

TEST_F(PhotoLibraryTest, InMemoryAssetsKeepTheirFieldsAndSurviveARescan) {
  writeJpeg("file.jpg", PhotoFixture::photoLike(8, 8, 1), 100);
  open();
  Asset::Fields f;
  // Looks like a path, but no such file exists in the folder. The rescan must not take that as a
  // removal.
  f.localIdentifier = "memory/located";
  f.mediaType = MediaType::kVideo;
  f.duration = 75;
  f.creationDate = 50;
  f.location = corelocation::CLLocation(48.2, 16.37);
  f.album = "Memories";
  library_->addAssets({Asset::make(f)});
  library_->rescan();
  const auto found = library_->snapshot()->assetWithIdentifier("memory/located");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->isInMemory());
  EXPECT_EQ(found->location()->coordinate().latitude, 48.2);
  EXPECT_EQ(found->duration(), 75);
  // File and in-memory assets share one order by date: 50 comes before 100.
  EXPECT_EQ(ids(Asset::fetchAssets(nullptr)), (std::vector<std::string>{"memory/located", "file.jpg"}));
  const auto albums =
      AssetCollection::fetchAssetCollections(AssetCollectionType::kAlbum, AssetCollectionSubtype::kAny, nullptr);
  // The album comes from the asset's album field alone, with no folder of that name; file.jpg lies
  // at the top level and adds none.
  ASSERT_EQ(albums->count(), 1u);
  EXPECT_EQ(albums->firstObject()->localizedTitle().value_or(""), "Memories");
}

TEST_F(PhotoLibraryTest, ChangeDetailsBetweenResults) {
  // Identifier, date and size are all a case needs. The default size of 1 lets bChanged differ
  // from b in size alone (99), which stands for changed content.
  auto make = [](const std::string& id, double date, std::int64_t size = 1) {
    Asset::Fields f;
    f.localIdentifier = id;
    f.creationDate = date;
    f.fileSize = size;
    return Asset::make(f);
  };
  const auto a = make("a", 1), b = make("b", 2), c = make("c", 3), bChanged = make("b", 2, 99);
  auto result = [](std::vector<AssetPtr> v) { return std::make_shared<const AssetFetchResult>(std::move(v), nullptr); };
  struct Case {
    const char* name;
    std::vector<AssetPtr> before, after;
    // True where the comparison should give null because nothing differs. The other expectations
    // of that row are then not looked at.
    bool none;
    bool incremental;
    std::vector<std::size_t> removed, inserted, changed;
  };
  // An insertion is indexed in the new list (c at 1 in a, c, b) and a removal in the old one (b at
  // 1 in a, b, c). Once common assets change order, all three index lists stay empty, even in the
  // last case, where c is new.
  const std::vector<Case> cases = {
      {"same", {a, b}, {a, b}, true, true, {}, {}, {}},
      {"insert", {a, b}, {a, c, b}, false, true, {}, {1}, {}},
      {"remove", {a, b, c}, {a, c}, false, true, {1}, {}, {}},
      {"content", {a, b}, {a, bChanged}, false, true, {}, {}, {1}},
      {"swap", {a, b}, {b, a}, false, false, {}, {}, {}},
      {"swap with insert", {a, b}, {c, b, a}, false, false, {}, {}, {}},
  };
  for (const Case& k : cases) {
    const auto d = FetchResultChangeDetails::between(result(k.before), result(k.after), {});
    // Must be an assertion on the null state before the loop goes on: a null where details are due
    // would otherwise be skipped without a word by the next line.
    ASSERT_EQ(d == nullptr, k.none) << k.name;
    if (!d) continue;
    EXPECT_EQ(d->hasIncrementalChanges(), k.incremental) << k.name;
    EXPECT_EQ(d->removedIndexes(), k.removed) << k.name;
    EXPECT_EQ(d->insertedIndexes(), k.inserted) << k.name;
    EXPECT_EQ(d->changedIndexes(), k.changed) << k.name;
  }
}

}  // namespace
}  // namespace photos
