// A tap that deselects a photo in the numbered style, with 1,000 photos
// selected in an album of 50,000 in-memory assets: the store drops it, the
// grid reports it and the visible badges renumber. Target: at most 1 ms a
// tap. The run prints whether the target was met (a verdict, not an exit
// status: a busy machine must not fail a build).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PhotoPicker/AssetStore.h"
#include "PhotoPicker/AssetsViewController.h"
#include "PhotoPicker/Settings.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Photos/AssetCollection.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr std::size_t kAlbumSize = 50000;
constexpr std::size_t kSelected = 1000;
constexpr double kTargetMs = 1.0;
constexpr const char* kAlbum = "Bench";

// Written by the benchmark and read by main after the run; a mean still at 0 tells main that
// nothing was measured.
double worst_ms = 0;
double mean_ms = 0;

// Members are released in reverse order, so the scene lets go of the window first, then the grid
// and the store, and of the clock last.
struct Scene {
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<photopicker::AssetStore> store;
  std::shared_ptr<photopicker::AssetsViewController> grid;
  std::shared_ptr<uikit::Window> window;

  // Installs the manual clock before the library and the views are made, then runs it until idle
  // after each stage, so queued work is finished before the next stage reads its result. False
  // means the album was not found or the grid does not show all 1,000 photos as selected.
  bool build() {
    platform::Clock::setCurrent(clock);
    auto library = photos::PhotoLibrary::create("/nonexistent-picker-bench-folder");
    std::vector<photos::AssetPtr> assets;
    assets.reserve(kAlbumSize);
    for (std::size_t i = 0; i < kAlbumSize; ++i) {
      photos::Asset::Fields f;
      f.localIdentifier = "bench/" + std::to_string(i);
      f.pixelWidth = 4000;
      f.pixelHeight = 3000;
      // One second apart, so no two photos tie by date and the newest is the last one made.
      f.creationDate = 1.6e9 + static_cast<double>(i);
      f.album = kAlbum;
      assets.push_back(photos::Asset::make(std::move(f)));
    }
    library->addAssets(assets);
    photos::PhotoLibrary::setShared(library);
    clock->runUntilIdle();

    auto albums = photos::AssetCollection::fetchAssetCollections(photos::AssetCollectionType::kAlbum,
                                                                 photos::AssetCollectionSubtype::kAny, nullptr);
    photos::AssetCollectionPtr album;
    for (const auto& c : albums->objects()) {
      if (c->localizedTitle() == kAlbum) album = c;
    }
    if (!album) return false;

    auto settings = std::make_shared<photopicker::Settings>();
    settings->theme().setSelectionStyle(photopicker::Settings::Theme::SelectionStyle::kNumbered);
    // Starts empty, because the selection is picked by position in the grid's fetch result, which
    // is read after the album is displayed.
    store = std::make_shared<photopicker::AssetStore>(std::vector<photos::AssetPtr>{});
    grid = std::make_shared<photopicker::AssetsViewController>(store);
    grid->setSettings(settings);
    window = std::make_shared<uikit::Window>();
    window->setRootViewController(uikit::NavigationController::withRoot(grid));
    window->makeKeyAndVisible();
    clock->runUntilIdle();
    grid->displayAlbum(album);
    // Newest first: the first items on screen are among the selected, so
    // every tap renumbers visible badges.
    auto shown = grid->fetchResult();
    std::vector<photos::AssetPtr> selected;
    // Every seventh photo, at 0, 7, 14 and so on up to 6,993. That stays below the album size, so
    // the remainder never wraps and the picks are distinct.
    for (std::size_t i = 0; i < kSelected; ++i) selected.push_back(shown->objectAt(i * 7 % kAlbumSize));
    store->setAssets(selected);
    // The store and the grid each have to be told of the selection: a tap deselects an item only
    // if the view already has it selected.
    grid->applySelection(store->assets());
    clock->runUntilIdle();
    return grid->collectionView()->indexPathsForSelectedItems().size() == kSelected;
  }
};

void BM_TapDeselect(benchmark::State& state) {
  Scene scene;
  if (!scene.build()) {
    state.SkipWithError("the album or its selection could not be set up");
    return;
  }
  auto& grid = *scene.grid;
  auto& view = *grid.collectionView();
  using Clock = std::chrono::steady_clock;
  double total = 0;
  worst_ms = 0;
  for (auto _ : state) {
    // The first photo in the store carries number 1, so dropping it shifts the numbers of the
    // other 999. Since it is added back at the end, the next iteration takes the following photo:
    // position 0, then 7, then 14.
    auto oldest = scene.store->assets().front();
    auto index = grid.fetchResult()->indexOf(oldest);
    uikit::IndexPath path = uikit::IndexPath::forItem(static_cast<long>(index.value_or(0)), 0);
    // The lookup of the path stays before this point, so the time covers the tap alone.
    auto t0 = Clock::now();
    view.userSelectItem(path);  // a selected item: the tap deselects it
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The library takes seconds: a tap of 0.5 ms is passed as 0.0005.
    state.SetIterationTime(ms / 1e3);
    total += ms;
    worst_ms = std::max(worst_ms, ms);
    // Guards against timing a tap that did something else: exactly 999 photos must be left.
    if (scene.store->count() != static_cast<std::int64_t>(kSelected) - 1) {
      state.SkipWithError("the tap did not deselect");
      // SkipWithError does not leave a range-based loop by itself.
      break;
    }
    view.userSelectItem(path);  // selected again, now the newest: untimed
    // Work the two taps left on the manual clock runs here, outside the measure, so the next tap
    // starts from an idle scene.
    scene.clock->runUntilIdle();
  }
  mean_ms = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
  state.counters["mean_ms"] = mean_ms;
  state.counters["worst_ms"] = worst_ms;
}
// Manual time makes the benchmark report what SetIterationTime was given, which leaves out the
// second tap that restores the selection.
BENCHMARK(BM_TapDeselect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(facility_bench::iterations(200));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Skipped when a filter left the benchmark out. The verdict goes by the mean: 0.8 ms mean with 3
  // ms worst still counts as met.
  if (mean_ms > 0) {
    std::printf("bench_photopicker: tap-deselect %.3f ms mean, %.3f ms worst (target at most %.1f ms: %s)\n",
                mean_ms, worst_ms, kTargetMs, mean_ms <= kTargetMs ? "met" : "NOT met");
  }
  return 0;
}
