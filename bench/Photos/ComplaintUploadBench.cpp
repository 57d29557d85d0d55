// A complaint's upload texts of one and of two photo-like 8192x8192 JPEGs
// (quality 90) of the library folder, made as the screens make them on the
// picture queue: each photo read whole, shrunk towards 500 KB of JPEG,
// decoded back and made Base64 PNG text, one photo at a time. Reported: the
// seconds, the calling thread's CPU and the peak resident memory above the
// process's before the work, beside the target for a photo at the bound
// decoded whole (513 MiB: its bitmap, a progressive JPEG's coefficients, the
// file's own bytes, read within the measure and held while it decodes, and
// a mebibyte for the decoder's own tables and rows).
// The target is reported, not enforced. Beside them the upload of a
// photo-like 8192x8192 progressive JPEG padded to the file's bound: all
// three at their most at once, measured here at 537.0 MB (512.1 MiB).
//
// Beside them the same texts made the way that kept each photo's read
// picture while its decoded one was made, and every decoded picture until
// all were read: two full bitmaps for one photo, one more for each photo
// after it. Measured here: one photo 3.5 s and 287 MB, two 6.2 s and 272 MB;
// keeping the pictures 537 MB and 805 MB in about the same time.
//
// The whole complaint session, against the same 513 MiB: the two photos
// attached, each shown by an attachment cell (the picture its request
// delivers, held by the cell's image view while the save runs), then saved:
// the upload texts, the save's body and its form-encoded request body, all
// alive at once as they are when the request goes out. Beside it the cells
// asking for each photo at its full size, as they did. And the closure
// popup's two 8192x8192 server pictures (JPEG quality 90, as Base64 entries
// of the details), decoded as the popup does, each for its 60-point view and
// one after the other; beside them both decoded whole in one go, as it did.
// Measured here (a Debug build on a loaded machine; the memory is that of
// the pictures, whatever the build): the session 309 MB, its thumbnails
// 0.15 MB, where cells holding the photos whole held 537 MB and took the
// session to 819 MB; the popup's two pictures 31 MB (run alone: after the
// session the process already held what they take), where decoding both
// whole took 536 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/Network/URLEncoding.h"
#include "Facility/Screens/Complaints/AddNewComplaintVC.h"
#include "Facility/Screens/Complaints/AttechmentImageCell.h"
#include "Facility/Screens/Complaints/ComplainClosurePopupVC.h"
#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/Photos/LibrarySnapshot.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainComplaintUpload.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::ResidentMemory;
using Texts = std::vector<std::string>;

constexpr int kSide = 8192;
constexpr double kTargetMB =
    static_cast<double>(static_cast<unsigned long long>(platform::ImageCodec::kMaxDecodedPixels) * 4 +
                        platform::ImageCodec::kMaxCoefficientBytes + platform::ImageCodec::kMaxFileBytes +
                        (1 << 20)) /
    1e6;  // 513 MiB

struct Library {
  std::filesystem::path folder;
  std::shared_ptr<photos::PhotoLibrary> library;
  std::vector<photos::AssetPtr> assets;
  photos::AssetPtr progressive;
};

// A photo-like progressive 8192x8192 JPEG (4:2:0) padded past its end of
// image, which libjpeg never reads, to the file's bound.
std::vector<std::uint8_t> progressiveAtTheFileBound() {
  using facility_test::PhotoFixture;
  auto bytes = PhotoFixture::recoded(PhotoFixture::jpeg(PhotoFixture::photoLike(kSide, kSide, 67), 90),
                                     PhotoFixture::Coding::kProgressive);
  if (bytes.size() < platform::ImageCodec::kMaxFileBytes) bytes.resize(platform::ImageCodec::kMaxFileBytes, 0);
  return bytes;
}

Library* made = nullptr;

Library& library() {
  if (!made) made = [] {
    auto* out = new Library();
    out->folder = std::filesystem::temp_directory_path() / ("bench-complaint-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out->folder);
    const char* names[] = {"first.jpg", "second.jpg"};
    unsigned seed = 61;
    for (const char* name : names) {
      const auto bytes =
          facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(kSide, kSide, seed++), 90);
      (void)facility_test::PhotoFixture::writeFile((out->folder / name).string(), bytes);
    }
    (void)facility_test::PhotoFixture::writeFile((out->folder / "progressive.jpg").string(),
                                                 progressiveAtTheFileBound());
    out->library = photos::PhotoLibrary::create(out->folder.string());
    for (const char* name : names) {
      if (auto asset = out->library->snapshot()->assetWithIdentifier(name)) out->assets.push_back(asset);
    }
    out->progressive = out->library->snapshot()->assetWithIdentifier("progressive.jpg");
    return out;
  }();
  return *made;
}

struct Row {
  double seconds = -1;
  double cpuSeconds = -1;
  double peakMB = -1;
};
Row rows[2][2];  // [kept pictures][photos - 1]

// Times the upload texts of the assets, as the screens make them or, with
// keptPictures, the old way; false when a photo was left out.
bool measureUploads(benchmark::State& state, const std::vector<photos::AssetPtr>& assets, bool keptPictures,
                    Row* row) {
  Library& lib = library();
  photos::ImageManager manager(lib.library);
  std::vector<double> seconds, cpu;
  double peakMB = 0;
  for (auto _ : state) {
    lib.library->imageCache()->removeAll();
    Texts texts;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = platform::Clock::threadCpuSeconds();
      texts = keptPictures ? facility_test::plainComplaintUploadTexts(assets, manager)
                           : ComplaintPhotoUpload::uploadTexts(assets, manager);
      cpu.push_back(platform::Clock::threadCpuSeconds() - cpu0);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    peakMB = std::max(peakMB, static_cast<double>(peakKB) * 1024 / 1e6);
    if (texts.size() != assets.size()) {
      state.SkipWithError("a photo was left out");
      return false;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu.begin(), cpu.end());
  *row = {seconds[seconds.size() / 2], cpu[cpu.size() / 2], peakMB};
  state.counters["seconds"] = row->seconds;
  state.counters["cpu_s"] = row->cpuSeconds;
  state.counters["peak_MB"] = row->peakMB;
  return true;
}

void run(benchmark::State& state, bool keptPictures) {
  Library& lib = library();
  const auto photos = static_cast<std::size_t>(state.range(0));
  if (lib.assets.size() < photos) {
    state.SkipWithError("the generated photos are not in the library");
    return;
  }
  const std::vector<photos::AssetPtr> assets(lib.assets.begin(), lib.assets.begin() + static_cast<long>(photos));
  Row& row = rows[keptPictures ? 1 : 0][photos - 1];
  if (!measureUploads(state, assets, keptPictures, &row)) return;
  // The old way is shown for comparison, not held to the upload's target.
  if (!keptPictures) {
    state.counters["target_MB"] = kTargetMB;
    state.counters["target_met"] = row.peakMB <= kTargetMB ? 1 : 0;
  }
}

void BM_ComplaintUploadOf8192Photos(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ComplaintUploadOf8192Photos)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

void BM_ComplaintUploadOf8192PhotosKeepingPictures(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ComplaintUploadOf8192PhotosKeepingPictures)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// The progressive photo at the file's bound, uploaded alone.
Row progressiveRow;

void BM_ComplaintUploadOfAProgressivePhotoAtTheFileBound(benchmark::State& state) {
  Library& lib = library();
  if (!lib.progressive) {
    state.SkipWithError("the progressive photo is not in the library");
    return;
  }
  if (!measureUploads(state, {lib.progressive}, false, &progressiveRow)) return;
  state.counters["target_MB"] = kTargetMB;
  state.counters["target_met"] = progressiveRow.peakMB <= kTargetMB ? 1 : 0;
}
BENCHMARK(BM_ComplaintUploadOfAProgressivePhotoAtTheFileBound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

// ---- the session and the popup ----

struct SessionRow {
  double peakMB = -1;
  double thumbnailMB = -1;  // the pixels the cells' views hold
};
SessionRow sessionRows[2];  // [cells at full size]
double popupRows[2] = {-1, -1};  // [decoded whole, together]

// An attachment cell made as the screen's collection view makes it.
std::shared_ptr<AttechmentImageCell> attachmentCell() {
  AttechmentImageCell::registerNib();
  auto objects = uikit::Nib::named(AttechmentImageCell::kNibName)->instantiateWithOwner(nullptr);
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<AttechmentImageCell>(objects.front());
}

// Shows each photo in a cell; wholePhotos: the image views are given the
// photos at their full size instead, as the cells asked before. Returns once
// every view holds its picture (none after a minute: the hang stop).
std::vector<std::shared_ptr<AttechmentImageCell>> showAttachments(const std::vector<photos::AssetPtr>& assets,
                                                                  bool wholePhotos) {
  std::vector<std::shared_ptr<AttechmentImageCell>> cells;
  auto manager = photos::ImageManager::defaultManager();
  for (const auto& asset : assets) {
    auto cell = attachmentCell();
    if (!cell) return {};
    if (wholePhotos) {
      std::weak_ptr<uikit::ImageView> view = cell->imgAttechment;
      const uikit::Size full{static_cast<double>(asset->pixelWidth()), static_cast<double>(asset->pixelHeight())};
      manager->requestImage(asset, full, photos::ImageContentMode::kAspectFill, nullptr,
                            [view](uikit::ImagePtr image, const photos::ImageResultInfo&) {
                              if (auto v = view.lock(); v && image) v->setImage(image);
                            });
    } else {
      cell->showAsset(asset);
    }
    cells.push_back(cell);
  }
  const bool shown = platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& cell : cells) {
          auto view = cell->imgAttechment.lock();
          if (!view || !view->image()) return false;
        }
        return true;
      },
      60.0);
  return shown ? cells : std::vector<std::shared_ptr<AttechmentImageCell>>{};
}

void BM_ComplaintSessionOf8192Photos(benchmark::State& state) {
  Library& lib = library();
  const bool wholePhotos = state.range(0) != 0;
  if (lib.assets.size() < 2) {
    state.SkipWithError("the generated photos are not in the library");
    return;
  }
  photos::PhotoLibrary::setShared(lib.library);
  double peakMB = 0;
  double thumbnailMB = 0;
  for (auto _ : state) {
    lib.library->imageCache()->removeAll();
    bool complete = false;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto cells = showAttachments(lib.assets, wholePhotos);
      if (cells.size() != lib.assets.size()) return;
      thumbnailMB = 0;
      for (const auto& cell : cells) {
        const auto image = cell->imgAttechment.lock()->image();
        thumbnailMB += static_cast<double>(image->pixelWidth()) * image->pixelHeight() * 4 / 1e6;
      }
      // The save, the cells still on show: as the screen makes it.
      const auto texts = ComplaintPhotoUpload::uploadTexts(lib.assets, *photos::ImageManager::defaultManager());
      const auto body = AddNewComplaintVC::complainSaveBody(ComplainFor{3, "Building", false},
                                                            ComplainCategory{31, "Lift"}, "16/11/2023", "10:30",
                                                            "Lift stuck", texts);
      const std::string form = URLEncoding::query(body);
      complete = texts.size() == lib.assets.size() && !form.empty();
    });
    if (!complete) {
      state.SkipWithError("a photo was not shown or left out");
      photos::PhotoLibrary::setShared(nullptr);
      return;
    }
    peakMB = std::max(peakMB, static_cast<double>(peakKB) * 1024 / 1e6);
  }
  photos::PhotoLibrary::setShared(nullptr);
  sessionRows[wholePhotos ? 1 : 0] = {peakMB, thumbnailMB};
  state.counters["peak_MB"] = peakMB;
  state.counters["thumbnails_MB"] = thumbnailMB;
  if (!wholePhotos) {
    state.counters["target_MB"] = kTargetMB;
    state.counters["target_met"] = peakMB <= kTargetMB ? 1 : 0;
  }
}
BENCHMARK(BM_ComplaintSessionOf8192Photos)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

// The details' two entries, as the server sends them.
const std::vector<std::string>& serverEntries() {
  static const auto* entries = [] {
    auto* out = new std::vector<std::string>();
    unsigned seed = 71;
    for (int i = 0; i < 2; ++i) {
      const auto bytes =
          facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(kSide, kSide, seed++), 90);
      out->push_back("data:image/jpeg;base64," + platform::Base64::encode(bytes));
    }
    return out;
  }();
  return *entries;
}

void BM_ClosurePopupPicturesOf8192(benchmark::State& state) {
  const bool together = state.range(0) != 0;
  const auto& entries = serverEntries();
  // The received views are 60 points a side.
  const uikit::Size view = together ? uikit::Size{} : uikit::Device::pixelSize({60, 60});
  double peakMB = 0;
  for (auto _ : state) {
    bool complete = true;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      std::vector<std::optional<uikit::ImagePtr>> shown;
      for (const auto& entry : entries) shown.push_back(ComplainClosurePopupVC::receivedImage(entry, true, view));
      for (const auto& image : shown) complete = complete && image && *image;
    });
    if (!complete) {
      state.SkipWithError("a picture was not decoded");
      return;
    }
    peakMB = std::max(peakMB, static_cast<double>(peakKB) * 1024 / 1e6);
  }
  popupRows[together ? 1 : 0] = peakMB;
  state.counters["peak_MB"] = peakMB;
  if (!together) {
    state.counters["target_MB"] = kTargetMB;
    state.counters["target_met"] = peakMB <= kTargetMB ? 1 : 0;
  }
}
BENCHMARK(BM_ClosurePopupPicturesOf8192)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int photos = 1; photos <= 2; ++photos) {
    const Row& now = rows[0][photos - 1];
    const Row& kept = rows[1][photos - 1];
    if (now.peakMB < 0) continue;
    std::printf(
        "bench_complaint_upload: %d photo(s) of 8192x8192: %.2f s (%.2f s CPU), peak %.0f MB (target %.0f MB: %s)",
        photos, now.seconds, now.cpuSeconds, now.peakMB, kTargetMB, now.peakMB <= kTargetMB ? "met" : "NOT met");
    if (kept.peakMB >= 0) std::printf("; keeping the pictures %.2f s, peak %.0f MB", kept.seconds, kept.peakMB);
    std::printf("\n");
  }
  if (progressiveRow.peakMB >= 0) {
    std::printf("bench_complaint_upload: a progressive 8192x8192 photo in a file at the file's bound: %.2f s (%.2f s "
                "CPU), peak %.0f MB (target %.0f MB: %s)\n",
                progressiveRow.seconds, progressiveRow.cpuSeconds, progressiveRow.peakMB, kTargetMB,
                progressiveRow.peakMB <= kTargetMB ? "met" : "NOT met");
  }
  if (sessionRows[0].peakMB >= 0) {
    std::printf("bench_complaint_upload: two 8192x8192 photos attached and saved: peak %.0f MB, thumbnails %.2f MB "
                "(target %.0f MB: %s)",
                sessionRows[0].peakMB, sessionRows[0].thumbnailMB, kTargetMB,
                sessionRows[0].peakMB <= kTargetMB ? "met" : "NOT met");
    if (sessionRows[1].peakMB >= 0) {
      std::printf("; thumbnails at full size %.0f MB, peak %.0f MB", sessionRows[1].thumbnailMB, sessionRows[1].peakMB);
    }
    std::printf("\n");
  }
  if (popupRows[0] >= 0) {
    std::printf("bench_complaint_upload: the closure popup's two 8192x8192 pictures: peak %.0f MB (target %.0f MB: %s)",
                popupRows[0], kTargetMB, popupRows[0] <= kTargetMB ? "met" : "NOT met");
    if (popupRows[1] >= 0) std::printf("; decoded whole together, peak %.0f MB", popupRows[1]);
    std::printf("\n");
  }
  if (made) {
    std::error_code ignored;
    std::filesystem::remove_all(made->folder, ignored);
  }
  return 0;
}
