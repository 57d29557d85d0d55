// Interpreter speed: a counted sum loop (with Lua 5.4 beside it), a program
// that spends the whole statement budget, and event editing over 10,000
// events of 10 parameters; target at least 20M evaluations a second. And
// what the budget bounds: each hostile program (tests/Analytics/Interpreter/
// HostilePrograms.h) run to its end, as a multiple of the time of the
// counting loop that spends the same budget; target at most 3 for the
// costliest; and the most memory any of them held at once (the first run
// of each, counted through operator new), target at most what the budget
// makes plus a fixed slack. Besides: what a map entry costs to convert
// against what it is charged (target 0.5 to 2 times its time in units of the counting loop run beside it), and an
// event of a program keeping close to the cap on what a program may keep
// against one keeping little (target at most twice). Times are the
// thread's processor time. Fresh pages are left out: the allocator keeps
// what it frees, since on a virtual machine whose first touch of a page
// costs tens of microseconds they would be most of the time of any program
// that makes memory. Targets are reported ("target_met"
// 1 or 0, and lines at the end), never enforced.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unicode/uchar.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPParameterReads.h"
#include "Analytics/Interpreter/APMPPatternCache.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "bench/Support/BenchIterations.h"
#include "tests/Analytics/Interpreter/AllocationMeter.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"

namespace {

constexpr double kEvaluationsTarget = 20e6;
constexpr double kHostileRatioTarget = 3;

// The evaluations a second of each benchmark's last (reported) run.
std::map<std::string, double> evaluationRates;
// The ratio of each hostile program's last (reported) run, and the peak
// bytes of its first.
std::map<std::string, double> hostileRatios;
std::map<std::string, double> hostilePeaks;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double CpuMs() { return platform::Clock::threadCpuSeconds() * 1e3; }

void ReportRate(benchmark::State& state, const char* name, int64_t evaluations, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(evaluations) / seconds : 0;
  evaluationRates[name] = rate;
  state.counters["target_met"] = rate >= kEvaluationsTarget ? 1 : 0;
}

template <typename Map>
typename Map::const_iterator Extreme(const Map& map, bool largest) {
  return std::max_element(map.begin(), map.end(), [&](const auto& a, const auto& b) {
    return largest ? a.second < b.second : b.second < a.second;
  });
}

APMPProgram parse(const std::string& text) {
  APMPProgram p;
  std::string error;
  if (!APMPTestNotation::parseProgramText(text, &p, &error)) abort();
  return p;
}

// var s = 0, i = 1; while (i <= 50000) { s = s + i; i = i + 1; } s
const char* kSumLoop = R"([["41", "s", "i"], ["3", "s", 0], ["3", "i", 1],
    ["42", ["24", {"var": "i"}, 50000], ["3", "i", ["0", {"var": "i"}, 1]], false,
      ["46", ["3", "s", ["0", {"var": "s"}, {"var": "i"}]]]],
    {"var": "s"}])";

void BM_SumLoop(benchmark::State& state) {
  APMPProgram program = parse(kSumLoop);
  APMPRuntime runtime;
  int64_t evaluations = 0;
  double seconds = 0;
  for (auto _ : state) {
    runtime.resetInstructionCount();
    APMPError error;
    const double start = CpuMs();
    APMPRuntimeValue v = runtime.executeStatements(program.instructions, &error);
    seconds += (CpuMs() - start) / 1000;
    if (error || v.numberValue() != 1250025000.0) state.SkipWithError("wrong result");
    evaluations += runtime.getInstructionCount(nullptr);
  }
  state.counters["evaluations"] = static_cast<double>(runtime.getInstructionCount(nullptr));
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
  ReportRate(state, "sum loop", evaluations, seconds);
}
BENCHMARK(BM_SumLoop)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

void BM_SumLoopLua(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const char* code = "local s, i = 0, 1 while i <= 50000 do s = s + i i = i + 1 end return s";
  for (auto _ : state) {
    if (luaL_dostring(L, code) != LUA_OK) state.SkipWithError("lua failed");
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_SumLoopLua)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

// The counting loop, while (true) x = x + 1, until the budget stops it.
double CountingLoopMs(int runs, int64_t* evaluations) {
  APMPProgram program = parse(hostile::kCountingLoop);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    APMPRuntime runtime;
    APMPError error;
    const double start = CpuMs();
    runtime.executeStatements(program.instructions, &error);
    times.push_back(CpuMs() - start);
    if (!error.isInterpreter(18)) return -1;
    if (evaluations) *evaluations += runtime.getInstructionCount(nullptr);
  }
  return Median(times);
}

void BM_WholeBudget(benchmark::State& state) {
  int64_t evaluations = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const double ms = CountingLoopMs(1, &evaluations);
    if (ms < 0) state.SkipWithError("budget not reached");
    times.push_back(ms);
  }
  if (times.empty()) return;
  double seconds = 0;
  for (double t : times) seconds += t / 1000;
  state.counters["median_ms"] = Median(times);
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
  ReportRate(state, "whole budget", evaluations, seconds);
}
BENCHMARK(BM_WholeBudget)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

void BM_EventEditing(benchmark::State& state) {
  APMPProgram program = parse(R"([["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["reg", 0, ["51", "edit", ["7", "ev"],
          ["22", ["20", ["2", {"var": "ev"}, "getEventName", ["7"]], "purchase"],
            ["46", ["2", {"var": "ev"}, "setEventName", ["7", "order"]],
                   ["2", {"var": "ev"}, "setParamValue", ["7", "edited", 1]]]],
          ["36", 0]], ["8", "type", "edit"]],
      ["reg", 0, ["51", "create", ["7", "ev"], ["36", 0]], ["8", "type", "create"]]])");
  APMPEventEditing editing;
  APMPError error;
  if (!editing.loadProgram(program, &error)) state.SkipWithError("load failed");
  std::vector<APMPEvent> events;
  for (int i = 0; i < 10000; ++i) {
    APMPPlatformObject::Dictionary params;
    for (int p = 0; p < 10; ++p) {
      params["param_" + std::to_string(p)] =
          p % 2 ? APMPPlatformObject::integer(i * p) : APMPPlatformObject::string("value " + std::to_string(p));
    }
    events.emplace_back(i % 2 ? "purchase" : "screen_view", 1.7e12 + i, std::move(params));
  }
  int64_t handled = 0;
  for (auto _ : state) {
    for (const APMPEvent& e : events) {
      editing.handleEvent(e, &error);
      if (error) state.SkipWithError("handling failed");
    }
    handled += static_cast<int64_t>(events.size());
  }
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventEditing)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

// An event handled by a program that keeps close to the cap on what a
// program may keep (the first events fill a global with short texts),
// against the same program keeping little: what is kept is checked by a walk
// of the heap, which costs about what it holds, so it must not come with
// every event. Each event spends 20,000 evaluations besides.
std::map<int, double> keptEventMs;

void BM_EventNearTheKeepCap(benchmark::State& state) {
  const int64_t texts = state.range(0);
  // The first events each add 40,000 short texts to a global, up to `texts`.
  APMPProgram program = parse(R"([["41", "reg", "g"], ["3", "g", ["7"]],
      ["3", "reg", ["require", "internal.registerCallback"]],
      ["reg", 0, ["51", "cb", ["7", "ev"], ["41", "j"], ["3", "j", 0],
        ["42", ["1", ["23", {"var": "j"}, 40000], ["23", ["16", {"var": "g"}, "length"], )" + std::to_string(texts) + R"(]],
          ["3", "j", ["0", {"var": "j"}, 1]], false, ["46", ["2", {"var": "g"}, "push", ["7", ["0", "text ", {"var": "j"}]]]]],
        ["42", ["23", {"var": "j"}, 20000], ["3", "j", ["0", {"var": "j"}, 1]], false, ["46"]],
        ["2", {"var": "ev"}, "setParamValue", ["7", "seen", {"var": "j"}]], ["36", 0]], ["8", "type", "edit"]]])");
  APMPEventEditing editing;
  APMPError error;
  APMPEvent event("screen_view", 1.7e12, {});
  bool loaded = editing.loadProgram(program, &error);
  // The filling runs may end with 18 having added what they could.
  for (int64_t i = 0; loaded && i <= 2 * texts / 40000; ++i) {
    error = APMPError();
    editing.handleEvent(event, &error);
  }
  if (!loaded || error || editing.setAside()) {
    state.SkipWithError("load failed or set aside");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    const double start = CpuMs();
    for (int i = 0; i < 20; ++i) editing.handleEvent(event, &error);
    times.push_back((CpuMs() - start) / 20);
    if (error || editing.setAside()) {
      state.SkipWithError("handling failed");
      return;
    }
  }
  const double keptMB = static_cast<double>(editing.runtime().heap()->footprint()) / (1 << 20);
  keptEventMs[static_cast<int>(keptMB)] = Median(times);
  state.counters["ms_per_event"] = Median(times);
  state.counters["kept_mb"] = keptMB;
}
BENCHMARK(BM_EventNearTheKeepCap)
    ->Arg(0)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(facility_bench::onceInSmokeRun);

// What a map entry costs to convert, each way, against what it is charged:
// maps of parameters of each size (as an event's, half texts and half
// numbers), and a purchase at the limits (its items' entries counted too).
// The charge per entry should be about its time in nanoseconds, since a
// unit is meant as a nanosecond.
// size: ns per entry, units charged per entry, and the units a ns the
// counting loop spent beside it (the machine's speed at the time).
struct EntryCost {
  double ns;
  double units;
  double loopUnitsPerNs;
};
std::map<std::string, EntryCost> entryCosts;

size_t EntriesOf(const APMPPlatformObject::Dictionary& d) {
  size_t n = d.size();
  for (const auto& [k, v] : d) {
    if (v.type() == APMPPlatformObject::Type::kDictionary) n += EntriesOf(v.dictionaryValue());
    if (v.type() == APMPPlatformObject::Type::kArray) {
      for (const APMPPlatformObject& e : v.arrayValue()) {
        if (e.type() == APMPPlatformObject::Type::kDictionary) n += EntriesOf(e.dictionaryValue());
      }
    }
  }
  return n;
}

void BM_MapEntry(benchmark::State& state, const APMPPlatformObject::Dictionary& dictionary, const std::string& label) {
  const double entries = static_cast<double>(EntriesOf(dictionary));
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  std::vector<double> times;
  std::vector<double> loops;
  double units = 0;
  // Small maps are converted many times between two readings of the CPU
  // clock, which costs a microsecond or more a reading on some machines.
  const int turns = std::max(1, static_cast<int>(4096 / entries));
  for (auto _ : state) {
    APMPExec& x = runtime.exec();
    APMPError error;
    bool converted = true;
    const double start = CpuMs();
    uint64_t work = 0;
    for (int turn = 0; turn < turns; ++turn) {
      // Each way a run of its own: a large map both ways can take more
      // than one run's work.
      runtime.resetInstructionCount();
      APMPRuntimeValue map = APMPRuntimeEntityConverter::mapValueFromDictionary(dictionary, &error, &x);
      work = x.work;
      runtime.resetInstructionCount();
      APMPPlatformObject::Dictionary back = APMPRuntimeEntityConverter::dictionaryFromMapValue(map, &error, &x);
      work += x.work;
      map = APMPRuntimeValue();
      converted = converted && !error && back.size() == dictionary.size();
      benchmark::DoNotOptimize(back);
    }
    times.push_back((CpuMs() - start) * 1e6 / entries / 2 / turns);
    units = static_cast<double>(work) / entries / 2;
    if (!converted) {
      state.SkipWithError("conversion failed");
      break;
    }
    // The loop beside it: a virtual machine's speed can change twofold
    // from one minute to the next, and a unit is a nanosecond of the loop.
    state.PauseTiming();
    loops.push_back(CountingLoopMs(1, nullptr));
    state.ResumeTiming();
  }
  const double ns = Median(times);
  const double loopUnitsPerNs = static_cast<double>(APMPExec::kWorkBudget) / (Median(loops) * 1e6);
  entryCosts[label] = {ns, units, loopUnitsPerNs};
  state.counters["ns_per_entry"] = ns;
  state.counters["units_per_entry"] = units;
  state.counters["loop_units_per_ns"] = loopUnitsPerNs;
}

void RegisterMapEntryRows() {
  static std::vector<std::pair<std::string, APMPPlatformObject::Dictionary>> maps;
  for (int size : {1, 16, 256, 4096, 16384}) {
    APMPPlatformObject::Dictionary d;
    for (int i = 0; i < size; ++i) {
      d["param_" + std::to_string(i)] =
          i % 2 ? APMPPlatformObject::integer(i) : APMPPlatformObject::string("value " + std::to_string(i));
    }
    maps.emplace_back(std::to_string(size) + " entries", std::move(d));
  }
  maps.emplace_back("a purchase at the limits", hostile::PurchaseAtTheLimits());
  for (const auto& [label, d] : maps) {
    benchmark::RegisterBenchmark(("BM_MapEntry/" + label).c_str(), BM_MapEntry, d, label)
        ->Unit(benchmark::kMillisecond)
        ->Apply(facility_bench::onceInSmokeRun);
  }
}

// A purchase at the limits read by a program's run and then read again:
// the first read converts it, a later one copies that conversion. Each is
// charged at least its time in units of the counting loop run beside it
// (target), and a later read a small part of the first.
struct ReadCost {
  double firstUnits = 0, firstNs = 0, againUnits = 0, againNs = 0, loopUnitsPerNs = 0;
};
std::optional<ReadCost> purchaseReads;

void BM_PurchaseReadAgain(benchmark::State& state) {
  const APMPPlatformObject purchase = APMPPlatformObject::dictionary(hostile::PurchaseAtTheLimits());
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  std::vector<double> first, again, loops;
  ReadCost cost;
  for (auto _ : state) {
    APMPExec& x = runtime.exec();
    runtime.resetInstructionCount();
    APMPParameterReads reads;
    APMPError error;
    double start = CpuMs();
    APMPRuntimeValue read = reads.read(purchase, x, &error);
    first.push_back((CpuMs() - start) * 1e6);
    cost.firstUnits = static_cast<double>(x.work);
    read = APMPRuntimeValue();
    const uint64_t before = x.work;
    start = CpuMs();
    read = reads.read(purchase, x, &error);
    again.push_back((CpuMs() - start) * 1e6);
    cost.againUnits = static_cast<double>(x.work - before);
    if (error) {
      state.SkipWithError("the read failed");
      return;
    }
    state.PauseTiming();
    read = APMPRuntimeValue();
    reads.clear();
    loops.push_back(CountingLoopMs(1, nullptr));
    state.ResumeTiming();
  }
  cost.firstNs = Median(first);
  cost.againNs = Median(again);
  cost.loopUnitsPerNs = static_cast<double>(APMPExec::kWorkBudget) / (Median(loops) * 1e6);
  purchaseReads = cost;
  const double firstRatio = cost.firstUnits / (cost.firstNs * cost.loopUnitsPerNs);
  const double againRatio = cost.againUnits / (cost.againNs * cost.loopUnitsPerNs);
  state.counters["first_units"] = cost.firstUnits;
  state.counters["again_units"] = cost.againUnits;
  state.counters["first_x_time"] = firstRatio;
  state.counters["again_x_time"] = againRatio;
  state.counters["target_met"] = firstRatio >= 1 && againRatio >= 1 ? 1 : 0;
}
BENCHMARK(BM_PurchaseReadAgain)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

// A hostile row's figures: its median time as a multiple of the loop's, and its peak.
void ReportAgainstTheLoop(benchmark::State& state, const std::string& name, const std::vector<double>& times,
                          const std::vector<double>& loops, double peak) {
  if (times.empty()) return;
  const double ratio = Median(times) / Median(loops);
  hostileRatios[name] = ratio;
  hostilePeaks[name] = peak;
  state.counters["peak_mb"] = peak / (1 << 20);
  state.counters["median_ms"] = Median(times);
  state.counters["loop_ms"] = Median(loops);
  state.counters["x_counting_loop"] = ratio;
  state.counters["target_met"] = ratio <= kHostileRatioTarget ? 1 : 0;
}

// A thread streaming through a buffer far larger than the caches, as other
// work of a busy device may: beside it, the machine's memory is slow against
// its CPU, which a program moving texts feels and the counting loop does not.
class MemoryTraffic {
 public:
  MemoryTraffic() : buffer_(buffer()), thread_([this] { stream(); }) {
    pthread_getcpuclockid(thread_.native_handle(), &clock_);
  }
  ~MemoryTraffic() {
    stop_ = true;
    thread_.join();
  }
  MemoryTraffic(const MemoryTraffic&) = delete;
  MemoryTraffic& operator=(const MemoryTraffic&) = delete;
  // The processor time the stream has taken.
  double cpuMs() const {
    timespec t{};
    clock_gettime(clock_, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }

 private:
  static constexpr size_t kBytes = size_t(256) << 20;
  // One buffer for the process, made before the first stream starts: made
  // for each row (and the library runs a row once for each iteration count
  // it tries), its first writes took a second or more of page faults each
  // time, most of the smoke run's time for this binary. Never destroyed: a
  // stream's thread is joined before its row ends.
  static std::vector<uint64_t>& buffer() {
    static std::vector<uint64_t>& made = *new std::vector<uint64_t>(kBytes / sizeof(uint64_t), 1);
    return made;
  }
  void stream() {
    // Each cache line read and written in turn.
    while (!stop_.load(std::memory_order_relaxed)) {
      for (size_t i = 0; i < buffer_.size(); i += 8) buffer_[i] += 1;
    }
  }
  std::vector<uint64_t>& buffer_;
  std::atomic<bool> stop_{false};
  clockid_t clock_{};
  std::thread thread_;
};

// The traffic beside the row being measured, if any.
const MemoryTraffic* currentTraffic = nullptr;

// One hostile program run to its end, as a multiple of the counting loop run
// beside it (each iteration runs both, so that the load of the machine
// weighs on both alike); per event for a program that handles many. Beside
// memory traffic (a program moving texts to and from the host), both run
// with the stream going.
constexpr size_t kLoopsBeside = 50;
constexpr const char* kBesideTraffic = ", beside memory traffic";
void BM_Hostile(benchmark::State& state, const hostile::Program& program, bool besideTraffic) {
  std::optional<MemoryTraffic> traffic;
  if (besideTraffic) traffic.emplace();
  hostile::Run run(program);
  if (!run.ready()) {
    state.SkipWithError("the program does not load");
    return;
  }
  // A first run outside the measure makes the memory the later ones reuse,
  // and is the one whose memory is counted. A program that may spend its
  // load's compile account is measured in the load of that first run, each
  // run after it (the account's cost is the load's: BM_HostileFirstRun).
  const bool inLoad = program.spendsLoadAccount;
  auto runOnce = [&](std::string* value) { return inLoad ? run.runInLoad(value) : run.run(value); };
  std::string first;
  hostile::AllocationMeter::start();
  runOnce(&first);
  const double peak = static_cast<double>(hostile::AllocationMeter::stop());
  std::vector<double> times, loops;
  for (auto _ : state) {
    std::string value;
    const double start = CpuMs();
    APMPError error = runOnce(&value);
    // A program run over many events is held to the loop event by event.
    times.push_back((CpuMs() - start) / run.runs());
    const bool ended = program.expected.empty() ? error.isInterpreter(18) : !error && value == program.expected;
    if (!ended) {
      state.SkipWithError(("ended otherwise: " + value + " error " + std::to_string(error.code)).c_str());
      return;
    }
    // A program refused at once takes microseconds and is run thousands of
    // times: the loop runs beside its first iterations only.
    if (loops.size() < kLoopsBeside) {
      state.PauseTiming();
      loops.push_back(CountingLoopMs(1, nullptr));
      state.ResumeTiming();
    }
  }
  ReportAgainstTheLoop(state, program.name + (besideTraffic ? kBesideTraffic : ""), times, loops, peak);
}

// One run timed by clock, which must end with 18 (else the row is skipped:
// false), then the counting loop beside it.
template <typename RunFn>
bool TimedRunBesideTheLoop(benchmark::State& state, double (*clock)(), const RunFn& run, std::vector<double>* times,
                           std::vector<double>* loops) {
  std::string value;
  const double start = clock();
  APMPError error = run(&value);
  times->push_back(clock() - start);
  if (!error.isInterpreter(18)) {
    state.SkipWithError(("ended otherwise: " + value + " error " + std::to_string(error.code)).c_str());
    return false;
  }
  state.PauseTiming();
  loops->push_back(CountingLoopMs(1, nullptr));
  state.ResumeTiming();
  return true;
}

// The first run of a load of a program that spends the load's compile
// account: a cost paid once a load. Its target is the account's figure
// (APMPPatternCache::kAccount, 2^28 ns of estimates, and estimates read
// at least what compiles take) beside what the run's budget may cost
// otherwise, the hostile target of the counting loop.
std::map<std::string, double> firstRunMs;
std::map<std::string, double> firstRunTargetMs;
void BM_HostileFirstRun(benchmark::State& state, const hostile::Program& program) {
  std::vector<double> times, loops;
  for (auto _ : state) {
    hostile::Run run(program);
    if (!TimedRunBesideTheLoop(state, CpuMs, [&](std::string* value) { return run.runInLoad(value); }, &times, &loops)) {
      return;
    }
  }
  const double accountMs = static_cast<double>(APMPPatternCache::kAccount) / 1e6;
  const double target = accountMs + kHostileRatioTarget * Median(loops);
  firstRunMs[program.name] = Median(times);
  firstRunTargetMs[program.name] = target;
  state.counters["median_ms"] = Median(times);
  state.counters["loop_ms"] = Median(loops);
  state.counters["account_ms"] = accountMs;
  state.counters["target_ms"] = target;
  state.counters["target_met"] = Median(times) <= target ? 1 : 0;
}

// A program whose output the host handles: its run, then what the engine
// does with it (each created event made an engine event under the engine's
// limits, each log line written by the monitor's queue), held to the
// counting loop by the process's CPU time, since the monitor writes on a
// thread of its own.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  const double ms = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  // The stream's own time is not the program's.
  return currentTraffic ? ms - currentTraffic->cpuMs() : ms;
}

void BM_HostileOutput(benchmark::State& state, const hostile::Program& program, bool besideTraffic) {
  std::optional<MemoryTraffic> traffic;
  if (besideTraffic) traffic.emplace();
  currentTraffic = traffic ? &*traffic : nullptr;
  hostile::Run run(program);
  if (!run.ready()) {
    state.SkipWithError("the program does not load");
    return;
  }
  size_t stored = 0;
  auto runWithHost = [&](std::string* value) {
    APMPError error = run.run(value);
    stored = 0;
    for (const APMPEvent& created : run.editing()->eventContext().eventsToLog()) {
      std::optional<APMEvent> event = APMEvent::eventFromCreatedEvent(created);
      if (!event) continue;
      for (const auto& [key, parameter] : event->parameters()) {
        if (const std::string* text = parameter.stringPointer()) stored += key.size() + text->size();
      }
    }
    APMMeasurementMonitor().waitForPendingWork();
    return error;
  };
  std::string first;
  hostile::AllocationMeter::start();
  runWithHost(&first);
  const double peak = static_cast<double>(hostile::AllocationMeter::stop());
  std::vector<double> times, loops;
  for (auto _ : state) {
    if (!TimedRunBesideTheLoop(state, ProcessCpuMs, runWithHost, &times, &loops)) {
      currentTraffic = nullptr;
      return;
    }
  }
  currentTraffic = nullptr;
  state.counters["stored_text_kb"] = static_cast<double>(stored) / 1024;
  ReportAgainstTheLoop(state, program.name + ", with the host's work" + (besideTraffic ? kBesideTraffic : ""), times,
                       loops, peak);
}

// The compile estimate against the compiles it stands for: each construct
// the estimate prices, and patterns programs send, repeated to about a
// quarter of a run's worth by the estimate (at most 4,096 units), compiled
// with case kept and ignored. The estimate must be at least the compile,
// so that what it admits compiles within the work left, and the patterns
// programs send are admitted by a run. The compile's time is the least of
// three (the thread's CPU time).
struct EstimateCheck {
  double estimateMs = 0;
  double compileMs = 0;
  bool realistic = false;
};
std::map<std::string, EstimateCheck> estimateChecks;
constexpr double kRunMs = double(APMPExec::kWorkBudget) / 1e6;

bool EstimateMet(const EstimateCheck& check) {
  return check.estimateMs >= check.compileMs && (!check.realistic || check.estimateMs <= kRunMs);
}

std::u16string DearestCharacterName();

// An empty unit stands for the dearest character name, looked for only when
// its row runs (it takes seconds).
void BM_PatternCompileEstimate(benchmark::State& state, const std::string& name, const std::u16string& given,
                               bool caseInsensitive, bool repeat, bool sent) {
  auto dearest = [] {
    static const std::u16string named = u"\\N{" + DearestCharacterName() + u"}";
    return named;
  };
  const std::u16string unit = given.empty() ? dearest() : given;
  std::u16string pattern = unit;
  if (repeat) {
    // What one more unit adds, past what any compile is priced at.
    const int64_t one =
        APMPRegexSearch::compileCost(unit, caseInsensitive) - APMPRegexSearch::compileCost(u"", caseInsensitive);
    const int64_t times = std::max<int64_t>(1, static_cast<int64_t>(kRunMs / 4 * 1e6) / std::max<int64_t>(one, 1));
    pattern.clear();
    for (int64_t i = 0; i < times && pattern.size() + unit.size() <= APMPRegexSearch::kMaxPatternLength; ++i) {
      pattern += unit;
    }
  }
  APMPRegexSearch::warmUp();
  const double estimateMs = static_cast<double>(APMPRegexSearch::compileCost(pattern, caseInsensitive)) / 1e6;
  double compileMs = 1e300;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const double start = CpuMs();
      const bool ok = APMPRegexSearch::compiles(pattern, caseInsensitive);
      compileMs = std::min(compileMs, CpuMs() - start);
      if (!ok) state.SkipWithError("does not compile");
    }
  }
  const EstimateCheck check{estimateMs, compileMs, sent};
  estimateChecks[name] = check;
  state.counters["units"] = static_cast<double>(pattern.size());
  state.counters["estimate_ms"] = estimateMs;
  state.counters["compile_ms"] = compileMs;
  state.counters["x_compile"] = estimateMs / compileMs;
  state.counters["target_met"] = EstimateMet(check) ? 1 : 0;
}

// The character name the engine looks up slowest, of all in its table: a
// named character is priced at that one.
std::u16string DearestCharacterName() {
  std::vector<std::string> names;
  UErrorCode status = U_ZERO_ERROR;
  u_enumCharNames(
      0, 0x110000,
      [](void* context, UChar32, UCharNameChoice, const char* name, int32_t length) -> UBool {
        static_cast<std::vector<std::string>*>(context)->emplace_back(name, static_cast<size_t>(length));
        return true;
      },
      &names, U_UNICODE_CHAR_NAME, &status);
  // Each timed once, then the slowest few again, the least of five: one
  // reading is too coarse and too noisy to pick one name out of tens of
  // thousands.
  auto lookupMs = [](const std::string& name) {
    UErrorCode lookup = U_ZERO_ERROR;
    const double start = CpuMs();
    u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &lookup);
    return CpuMs() - start;
  };
  std::vector<std::pair<double, std::string>> timed;
  timed.reserve(names.size());
  for (const std::string& name : names) timed.emplace_back(lookupMs(name), name);
  const size_t few = std::min<size_t>(64, timed.size());
  std::partial_sort(timed.begin(), timed.begin() + static_cast<std::ptrdiff_t>(few), timed.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string dearest = "LATIN SMALL LETTER A";
  double most = 0;
  for (size_t i = 0; i < few; ++i) {
    double least = 1e300;
    for (int k = 0; k < 5; ++k) least = std::min(least, lookupMs(timed[i].second));
    if (least > most) {
      most = least;
      dearest = timed[i].second;
    }
  }
  std::fprintf(stderr, "bench_interpreter: the dearest character name of %zu: %s, %.0f us\n", names.size(),
               dearest.c_str(), most * 1e3);
  return std::u16string(dearest.begin(), dearest.end());
}

std::u16string Repeated(const std::u16string& unit, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

void RegisterCompileEstimateRows() {
  const struct {
    const char* name;
    std::u16string unit;
    bool repeat;
    // Whether programs send it as it is, which a run must admit.
    bool sent = !repeat;
  } rows[] = {
      {"plain", u"ab", true},
      {"letter", u"\\p{L}", true},
      {"uppercase", u"\\p{Lu}", true},
      {"other", u"\\p{C}", true},
      {"script", u"\\p{Han}", true},
      {"binary", u"\\p{Alphabetic}", true},
      {"any", u"\\p{Any}", true},
      {"age", u"\\p{Age=16.0}", true},
      {"not letter", u"\\P{L}", true},
      {"assigned", u"\\p{Assigned}", true},
      {"unassigned", u"\\p{Cn}", true},
      {"not any", u"\\P{Any}", true},
      {"large properties class", u"[\\p{L}\\P{L}\\p{Cn}\\p{Any}\\p{Age=16.0}]", true},
      {"difference class", u"[\\p{Any}--\\p{L}]", true},
      {"nested class", u"[a[\\p{Any}]]", true},
      {"posix any class", u"[[:any:]]", true},
      {"letter class", u"[\\p{L}]", true},
      {"uppercase class", u"[\\p{Lu}\\p{Lt}]", true},
      {"other class", u"[\\p{C}]", true},
      {"posix class", u"[[:alpha:]]", true},
      {"word class", u"[\\w]", true},
      {"word digit class", u"[\\w\\d]", true},
      {"digit class", u"[\\d]", true},
      {"space class", u"[\\s]", true},
      {"horizontal class", u"[\\h]", true},
      {"not word class", u"[\\W]", true},
      {"not digit class", u"[\\D]", true},
      {"not space class", u"[\\S]", true},
      {"small range", u"[a-z]", true},
      {"wide range", u"[a-\\x{2fff}]", true},
      {"whole range", u"[\\x{0}-\\x{10FFFF}]", true},
      {"nested whole range", u"[[[[\\x{0}-\\x{10FFFF}]]]]", true},
      {"negated small", u"[^a]", true},
      {"nested complement", u"[[^a]]", true},
      {"class holding a complement", u"[a-z[^0-9]]", true},
      {"complement holding a complement", u"[^a[^b]]", true},
      {"complement of a property nested", u"[\\w[^\\p{L}]]", true},
      {"named", u"\\N{LATIN SMALL LETTER A}", true},
      {"named late", u"\\N{TAG SPACE}", true},
      {"named late in a class", u"[\\N{TAG SPACE}]", true},
      {"named by a property", u"\\p{Name=TAG SPACE}", true},
      {"named, the dearest name", u"", true},
      {"word", u"\\w", true},
      {"digit", u"\\d", false},
      {"posix complement class", u"[[:^ascii:]]", true},
      {"letter complement class", u"[^\\p{L}]", true},
      {"letter complement class, 26 times", Repeated(u"[^\\p{L}]", 26), false, false},
      {"not letter class", u"[\\P{L}]", true},
      {"posix letter complement", u"[[:^L:]]", true},
      {"complement of posix letter", u"[^[:L:]]", true},
      {"complement of not letter", u"[^\\P{L}]", true},
      {"letter complement with a member", u"[^\\p{L}a]", true},
      {"letter complement after a member", u"[^_\\p{L}]", true},
      {"letter complement, two properties", u"[^\\p{L}\\p{N}]", true},
      {"letter complement nested", u"[^[\\p{L}]]", true},
      {"letter complement in a flag group", u"(?i:[^\\p{L}])", true},
      {"uppercase complement class", u"[^\\p{Lu}]", true},
      {"not uppercase", u"\\P{Lu}", true},
      {"alphabetic complement class", u"[^\\p{Alphabetic}]", true},
      {"not alphabetic", u"\\P{Alphabetic}", true},
      {"script complement class", u"[^\\p{Latin}]", true},
      {"not script", u"\\P{Latin}", true},
      {"han complement class", u"[^\\p{Han}]", true},
      {"other complement class", u"[^\\p{C}]", true},
      {"any complement class", u"[^\\p{Any}]", true},
      {"assigned complement class", u"[^\\p{Assigned}]", true},
      {"lowercase complement class", u"[^\\p{Ll}]", true},
      {"cased complement class", u"[^\\p{Cased}]", true},
      {"greek complement class", u"[^\\p{Greek}]", true},
      {"number complement class", u"[^\\p{N}]", true},
      {"range from a first bracket", u"[]-\\x{10FFFF}]", true},
      {"range from a quotation", u"[\\Q!\\E-\\x{10FFFF}]", true},
      {"range to a surrogate pair", u"[ -\U0010FFFF]", true},
      {"counted", u"a{11}", true},
      {"counted folding to several", u"\uFB03{2}", true},
      {"possessive", u"a*+", true},
      {"quantified group", u"(?:a|b){3}", true},
      {"look-behind", u"(?<=a)", true},
      {"alternative folding to several", u"\uFB03|", true},
      {"e-mail", u"^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$", false},
      {"user name", u"^[\\p{L}\\p{N} _-]{3,32}$", false},
      {"address", u"^https?://[\\p{L}\\p{N}.-]+(/\\S*)?$", false},
      {"name", u"^[\\p{Lu}\\p{Lt}][\\p{L}\\p{M}\\p{N} '-]*$", false},
      {"sign-up e-mail", u"(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$", false},
      {"sign-up user name", u"(?i)^[\\p{L}\\p{N}][\\p{L}\\p{N} ._-]{1,38}[\\p{L}\\p{N}]$", false},
      {"strict e-mail", u"(?i)^(?:[\\p{L}\\p{N}]+[._-]?)*[\\p{L}\\p{N}]+@(?:[\\p{L}\\p{N}-]+\\.)+\\p{L}{2,}$", false},
      {"e-mail of complements", u"^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$", false},
  };
  for (const auto& row : rows) {
    for (bool caseInsensitive : {false, true}) {
      const std::string name =
          std::string("BM_PatternCompileEstimate/") + row.name + (caseInsensitive ? "/case ignored" : "/case kept");
      benchmark::RegisterBenchmark(name.c_str(), BM_PatternCompileEstimate, name, row.unit, caseInsensitive,
                                   row.repeat, row.sent)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(facility_bench::iterations(1));
    }
  }
}

}  // namespace

// What a load keeps, in bytes the process holds (ICU's allocations too,
// which operator new does not see): a callback searching a text of 16,384
// units with a new pattern on each of 300 events, as a run of each event
// against the counting loop; target at most the 32 MB a run may make.
double patternsKeptMb = -1;
constexpr double kKeptTargetMb = 32;

void BM_PatternsALoadKeeps(benchmark::State& state) {
  const hostile::Program program("a new pattern each event over 16,384 units", hostile::NewPatternEachEvent(), 0,
                                 "handled", 1);
  auto held = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
  };
  std::vector<double> times, loops;
  double most = 0;
  for (auto _ : state) {
    hostile::Run run(program);
    if (!run.ready()) {
      state.SkipWithError("the program does not load");
      return;
    }
    const double before = held();
    for (int event = 0; event < 300; ++event) {
      std::string value;
      const double start = CpuMs();
      const APMPError error = run.run(&value);
      times.push_back(CpuMs() - start);
      if (error) {
        state.SkipWithError(("event ended with error " + std::to_string(error.code)).c_str());
        return;
      }
    }
    most = std::max(most, held() - before);
    state.PauseTiming();
    loops.push_back(CountingLoopMs(1, nullptr));
    state.ResumeTiming();
  }
  patternsKeptMb = most / (1 << 20);
  state.counters["kept_mb"] = patternsKeptMb;
  state.counters["event_ms"] = Median(times);
  state.counters["x_counting_loop"] = Median(times) / Median(loops);
  state.counters["target_met"] = patternsKeptMb <= kKeptTargetMb ? 1 : 0;
}
BENCHMARK(BM_PatternsALoadKeeps)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));

int main(int argc, char** argv) {
  // The logging programs' lines are not the benchmark's output.
  (void)platform::SetLogFile("/dev/null");
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  static const std::vector<hostile::Program> programs = hostile::Programs();
  for (const hostile::Program& p : programs) {
    benchmark::RegisterBenchmark(("BM_Hostile/" + p.name).c_str(), BM_Hostile, p, false)
        ->Unit(benchmark::kMillisecond)
        ->Apply(facility_bench::onceInSmokeRun);
    if (p.spendsLoadAccount) {
      benchmark::RegisterBenchmark(("BM_HostileFirstRun/" + p.name).c_str(), BM_HostileFirstRun, p)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(facility_bench::iterations(5));
    }
    // Programs moving texts to and from the host, or copies of a purchase:
    // with the host's work, and both again beside memory traffic.
    if (p.name.find("CJK") != std::string::npos || p.overAPurchase) {
      benchmark::RegisterBenchmark(("BM_HostileOutput/" + p.name).c_str(), BM_HostileOutput, p, false)
          ->Unit(benchmark::kMillisecond)
          ->Apply(facility_bench::onceInSmokeRun);
      benchmark::RegisterBenchmark(("BM_HostileBesideMemoryTraffic/" + p.name).c_str(), BM_Hostile, p, true)
          ->Unit(benchmark::kMillisecond)
          ->Apply(facility_bench::onceInSmokeRun);
      benchmark::RegisterBenchmark(("BM_HostileOutputBesideMemoryTraffic/" + p.name).c_str(), BM_HostileOutput, p, true)
          ->Unit(benchmark::kMillisecond)
          ->Apply(facility_bench::onceInSmokeRun);
    }
  }
  RegisterMapEntryRows();
  RegisterCompileEstimateRows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!evaluationRates.empty()) {
    const double slowest = Extreme(evaluationRates, false)->second;
    std::printf("bench_interpreter: %.1fM evaluations a second at the slowest (target at least %.0fM: %s)\n",
                slowest / 1e6, kEvaluationsTarget / 1e6, slowest >= kEvaluationsTarget ? "met" : "NOT met");
  }
  if (keptEventMs.size() == 2) {
    const double ratio = keptEventMs.rbegin()->second / keptEventMs.begin()->second;
    std::printf("bench_interpreter: an event of a program keeping %d MB takes %.3f ms, %.2f times one keeping "
                "little (target at most 2: %s)\n",
                keptEventMs.rbegin()->first, keptEventMs.rbegin()->second, ratio, ratio <= 2 ? "met" : "NOT met");
  }
  if (!entryCosts.empty()) {
    // Charged what it costs: between half and twice its time, in units of
    // the counting loop run beside it.
    double lowest = 1e300, highest = 0;
    for (const auto& [label, cost] : entryCosts) {
      const double ratio = cost.units / (cost.ns * cost.loopUnitsPerNs);
      lowest = std::min(lowest, ratio);
      highest = std::max(highest, ratio);
      std::printf("bench_interpreter: a map entry converted (%s) takes %.0f ns (%.0f units of the loop) and is "
                  "charged %.0f units\n",
                  label.c_str(), cost.ns, cost.ns * cost.loopUnitsPerNs, cost.units);
    }
    const bool met = lowest >= 0.5 && highest <= 2;
    std::printf("bench_interpreter: a map entry is charged %.2f to %.2f times what its time is worth in the "
                "counting loop's units (target 0.5 to 2: %s)\n",
                lowest, highest, met ? "met" : "NOT met");
  }
  if (purchaseReads) {
    const ReadCost& c = *purchaseReads;
    const double firstRatio = c.firstUnits / (c.firstNs * c.loopUnitsPerNs);
    const double againRatio = c.againUnits / (c.againNs * c.loopUnitsPerNs);
    std::printf("bench_interpreter: a purchase at the limits read in a run is charged %.0f units (%.2f times its "
                "time in the loop's units), read again %.0f (%.2f times), so a run of 2^24 units reads it once and "
                "then %.0f times more (target: each charged at least its time: %s)\n",
                c.firstUnits, firstRatio, c.againUnits, againRatio,
                (static_cast<double>(APMPExec::kWorkBudget) - c.firstUnits) / c.againUnits,
                firstRatio >= 1 && againRatio >= 1 ? "met" : "NOT met");
  }
  if (!estimateChecks.empty()) {
    double lowest = 1e300, highest = 0;
    std::string lowestName;
    bool met = true;
    for (const auto& [name, check] : estimateChecks) {
      const double ratio = check.estimateMs / check.compileMs;
      if (ratio < lowest) {
        lowest = ratio;
        lowestName = name;
      }
      highest = std::max(highest, ratio);
      met = met && EstimateMet(check);
    }
    std::printf("bench_interpreter: a pattern's compile estimate is %.2f (%s) to %.2f times its compile; every "
                "estimate at least its compile and every pattern programs send admitted by a run: %s\n",
                lowest, lowestName.c_str(), highest, met ? "met" : "NOT met");
  }
  if (patternsKeptMb >= 0) {
    std::printf("bench_interpreter: a load searching 16,384 units with a new pattern on each of 300 events keeps "
                "%.1f MB (target at most %.0f MB: %s)\n",
                patternsKeptMb, kKeptTargetMb, patternsKeptMb <= kKeptTargetMb ? "met" : "NOT met");
  }
  for (const auto& [name, ms] : firstRunMs) {
    const double target = firstRunTargetMs[name];
    std::printf("bench_interpreter: a load's first run of %s, spending its compile account, takes %.1f ms of CPU "
                "(target at most the account's %.0f ms and 3 times the counting loop, %.0f ms: %s)\n",
                name.c_str(), ms, static_cast<double>(APMPPatternCache::kAccount) / 1e6, target,
                ms <= target ? "met" : "NOT met");
  }
  if (!hostileRatios.empty()) {
    auto costliest = Extreme(hostileRatios, true);
    std::printf("bench_interpreter: the costliest hostile program (%s) takes %.2f times the counting loop "
                "(target at most %.0f: %s)\n",
                costliest->first.c_str(), costliest->second, kHostileRatioTarget,
                costliest->second <= kHostileRatioTarget ? "met" : "NOT met");
    auto dearest = Extreme(hostilePeaks, true);
    std::printf("bench_interpreter: the dearest hostile program in memory (%s) held %.1f MB at its peak "
                "(target at most %.0f MB: %s)\n",
                dearest->first.c_str(), dearest->second / (1 << 20), double(hostile::kRunMemoryBound) / (1 << 20),
                dearest->second <= double(hostile::kRunMemoryBound) ? "met" : "NOT met");
  }
  return 0;
}
