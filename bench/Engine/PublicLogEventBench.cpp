// The public event call as an app makes it: QRVAnalytics logEventWithName
// with 5 parameters (3 strings of 10 to 20 characters, an int64, a double)
// on the main thread, the engine started by the core's configure on the
// manual clock, a screen set, the daily limits at 1,000,000. Rounds of
// 10,000 calls; after each round the timer is paused until every queue is
// idle (the main loop turning), so the backlog stays bounded. Measured: the
// calling thread's CPU time per call; target at most 6.7 us ("target_met" 1
// or 0; a miss never fails the run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Analytics/Engine/Interface/APMLoadHooks.h"
#include "Analytics/Engine/Interface/QRVAnalytics.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/QuorvaneCore/QRVApp.h"
#include "Platform/QuorvaneMessaging/QRVConfigure.h"
#include "bench/Engine/EngineBenchPlatform.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr int kRound = 10000;
constexpr int kRounds = 10;
constexpr double kTargetMicrosecondsPerCall = 6.7;
constexpr double kNow = 1700000000.0;
constexpr double kSettleLimit = 600;
const char* const kAppID = "1:1234567890:ios:00aa11bb22cc";
const char* const kEventName = "bench_public_event";

double ThreadCpuSeconds() { return platform::Clock::threadCpuSeconds(); }

// The program's start: the public class's load hook, the service file in the
// main bundle, the core's configure.
struct StartedEngine {
  platform::TemporaryDataRoot root;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);

  StartedEngine() {
    platform::Clock::setCurrent(clock);
    engine_bench::InstallPlatformStandIns("com.facility.public-bench");
    const std::string bundle = platform::Bundle::main().bundlePath();
    (void)platform::FileManager::defaultManager().createDirectoryAtPath(bundle);
    (void)platform::PropertyList::writeFile(bundle + "/TrivandelService-Info.plist",
                                            platform::Value(platform::Value::Dictionary{
                                                {"TRIVANDEL_APP_ID", platform::Value(kAppID)}}));
    APMLoadHooks::registerPublicClasses();
    platform::QRVApp::setDefaultAppConfigured(false);
    platform::QRVConfigure();
    clock->runUntilIdle(kSettleLimit);
    if (!ready()) return;
    APMMeasurement::sharedInstance()->remoteConfigInstance()->setConfiguredSettings(
        {{"measurement.upload.max_events_per_day", "1000000"},
         {"measurement.upload.max_public_events_per_day", "1000000"},
         {"measurement.store.max_stored_events_per_app", "1000000"}});
    // The app's own screen view: a manual screen name needs a controller
    // that has appeared, and the bench shows none.
    QRVAnalytics::logEventWithName("screen_view", {{"screen_name", platform::Value("Bench")},
                                                   {"screen_class", platform::Value("BenchViewController")}});
    clock->runUntilIdle(kSettleLimit);
  }
  ~StartedEngine() {
    clock->runUntilIdle(kSettleLimit);
    platform::QRVApp::setDefaultAppConfigured(false);
    platform::QRVApp::registerAnalyticsStart(nullptr);
    engine_bench::RemovePlatformStandIns();
    platform::Clock::setCurrent(nullptr);
  }
  static bool ready() {
    auto engine = APMMeasurement::sharedInstance();
    return engine && engine->isEnabled() && APMAnalytics::isAnalyticsEnabled();
  }
  static bool screenTracked() {
    auto reporter = APMScreenViewReporter::sharedInstance();
    return reporter && !reporter->screenParameters().empty();
  }
};

void BM_PublicLogEvent(benchmark::State& state) {
  StartedEngine fixture;
  if (!StartedEngine::ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  if (!StartedEngine::screenTracked()) {
    state.SkipWithError("no screen is tracked");
    return;
  }
  // Made beforehand: the app's own dictionary is not the call's cost.
  std::vector<APMParameterObjects> parameters;
  parameters.reserve(kRound);
  for (int i = 0; i < kRound; ++i) parameters.push_back(engine_bench::EventParameters(i));

  double cpu = 0;
  int rounds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kRound; ++i) QRVAnalytics::logEventWithName(kEventName, parameters[i]);
    const double spent = ThreadCpuSeconds() - start;
    state.SetIterationTime(spent);
    cpu += spent;
    ++rounds;
    state.PauseTiming();
    if (!fixture.clock->runUntilIdle(kSettleLimit)) state.SkipWithError("the queues did not settle");
    state.ResumeTiming();
  }
  const double microseconds = rounds > 0 ? cpu * 1e6 / (static_cast<double>(rounds) * kRound) : 0;
  state.counters["cpu_us_per_call"] = microseconds;
  state.counters["target_met"] = microseconds <= kTargetMicrosecondsPerCall ? 1 : 0;
  std::printf("public logEvent: %.2f us of calling-thread CPU per call (target %.1f), %d rounds of %d\n",
              microseconds, kTargetMicrosecondsPerCall, rounds, kRound);
}

BENCHMARK(BM_PublicLogEvent)
    ->Iterations(facility_bench::iterations(kRounds))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
