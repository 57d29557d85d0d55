// Punch frame cost against OpenSSL's own AES-128-CBC on the same 32 bytes,
// and the discovery callback with 50, 1,000 and 16,000 readers heard: with
// many, an advert may take at most twice what it takes with 50 (a line at
// the end says whether it does; never enforced).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Facility/BLE+MainMethods/BLEEncryption.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Platform/CoreBluetooth/CBTypes.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

void BM_PunchFrameBuildAndEncrypt(benchmark::State& state) {
  BLEEncryption::setEncryptionKey("00112233445566778899aabbccddeeff");
  BLEEncryption::setTagId("123456");
  BLEEncryption::setDestinationFloor("5");
  BLEEncryption::setBoardingFloor("1");
  BLEEncryption::setSelectedFloor("5");
  BLEEncryption::setDeviceType("07");
  BLEEncryption::setDeviceData(platform::Bytes{0x4C, 0x00, 0x00, 0x05, 0x00, 0x07, 0x1F});
  for (auto _ : state) benchmark::DoNotOptimize(BLEEncryption::punchCommand());
}
BENCHMARK(BM_PunchFrameBuildAndEncrypt);

void BM_OpenSSLAes128Cbc32Bytes(benchmark::State& state) {
  unsigned char key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  unsigned char iv[16] = {0, 5};
  unsigned char in[32] = {0xAA, 0x13};
  unsigned char out[48];
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &n, in, sizeof in);
    EVP_EncryptFinal_ex(ctx, out + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OpenSSLAes128Cbc32Bytes);

// The engine with a number of readers heard, each once, at -64 to -55 dBm,
// as a flood of identifiers would leave it; tap-and-go stops at its guard
// for every listed reader, so the decision runs in full on each advert.
struct HeardReaders {
  platform::TemporaryDataRoot root;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<TarneloBLE> engine;
  std::shared_ptr<corebluetooth::CBCentralManager> central;
  std::vector<corebluetooth::CBPeripheralPtr> peripherals;
  corebluetooth::AdvertisementDataPtr advert =
      std::make_shared<const corebluetooth::AdvertisementData>(corebluetooth::AdvertisementData{
          {corebluetooth::CBAdvertisementDataManufacturerDataKey,
           platform::Value(platform::Bytes{0x4C, 0x00, 0x00, 0x05, 0x00, 0x07, 0x1F})},
          {corebluetooth::CBAdvertisementDataLocalNameKey, "Door"}});

  explicit HeardReaders(int readers) {
    platform::Clock::setCurrent(clock);
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(1, TarneloBLEKeys::shouldAllowPunch);
    defaults.setString("123456", TarneloBLEKeys::tagId);
    defaults.setInteger(3, TarneloBLEKeys::boardingFloor);
    defaults.setInteger(2, TarneloBLEKeys::sensitivity);
    engine = TarneloBLE::create();
    central = corebluetooth::CBCentralManager::create({});
    engine->isTapAndGoEnabled = false;
    for (int i = 0; i < readers; ++i) {
      peripherals.push_back(std::make_shared<corebluetooth::CBPeripheral>("READER-" + std::to_string(i)));
      heard(i);
    }
    // Recently punched: the decision runs in full and stops at the guard.
    for (const auto& p : peripherals) {
      if (auto device = engine->findScannedDevice(p->identifier())) device->lastPunchTime = clock->now();
    }
    engine->isTapAndGoEnabled = true;
  }
  ~HeardReaders() { platform::RunLoop::main().removeAllPending(); }
  void heard(std::size_t reader) {
    engine->centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(*central, peripherals[reader], advert,
                                                                     -64 + static_cast<int>(reader % 10));
  }
};

constexpr int kFewReaders = 50;
// The figures with many readers heard may be at most this many times the
// figure with kFewReaders: an advert costs the same however many are around.
constexpr double kAllowedRatio = 2.0;
std::map<std::pair<std::string, int>, double> microsPerAdvert;

// The thread's own CPU time: the figures compare work, which a busy machine
// sharing its cores would blur on the wall clock.
double CpuSeconds() { return platform::Clock::threadCpuSeconds(); }

void Record(benchmark::State& state, const std::string& what, double seconds, std::int64_t adverts) {
  const double micros = adverts > 0 ? seconds / static_cast<double>(adverts) * 1e6 : 0;
  microsPerAdvert[{what, static_cast<int>(state.range(0))}] = micros;
  state.counters["cpu_us_per_advert"] = micros;
}

// The advert of one reader listed among those heard: the one heard last
// that the engine lists.
void BM_AdvertOfAListedReader(benchmark::State& state) {
  HeardReaders world(static_cast<int>(state.range(0)));
  corebluetooth::CBPeripheralPtr listed;
  for (auto it = world.peripherals.rbegin(); it != world.peripherals.rend() && !listed; ++it) {
    if (world.engine->findScannedDevice((*it)->identifier())) listed = *it;
  }
  if (!listed) {
    state.SkipWithError("no reader is listed");
    return;
  }
  std::int64_t adverts = 0;
  const double start = CpuSeconds();
  for (auto _ : state) {
    world.engine->centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(*world.central, listed, world.advert, -55);
    ++adverts;
  }
  Record(state, "an advert of a listed reader", CpuSeconds() - start, adverts);
}
BENCHMARK(BM_AdvertOfAListedReader)->ArgName("readers")->Arg(kFewReaders)->Arg(1000)->Arg(16000);

// Every reader heard in turn, as the air brings them.
void BM_AdvertsOfEveryReaderInTurn(benchmark::State& state) {
  HeardReaders world(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  std::int64_t adverts = 0;
  const double start = CpuSeconds();
  for (auto _ : state) {
    world.heard(next);
    next = next + 1 == world.peripherals.size() ? 0 : next + 1;
    ++adverts;
  }
  Record(state, "adverts of every reader in turn", CpuSeconds() - start, adverts);
}
BENCHMARK(BM_AdvertsOfEveryReaderInTurn)->ArgName("readers")->Arg(kFewReaders)->Arg(1000)->Arg(16000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string what : {"an advert of a listed reader", "adverts of every reader in turn"}) {
    auto few = microsPerAdvert.find({what, kFewReaders});
    if (few == microsPerAdvert.end()) continue;
    for (const int readers : {1000, 16000}) {
      auto many = microsPerAdvert.find({what, readers});
      if (many == microsPerAdvert.end()) continue;
      const double ratio = few->second > 0 ? many->second / few->second : 0;
      std::printf("bench_ble: %s with %d readers heard takes %.2f us of CPU; / %.2f us with %d = %.2f (target at most "
                  "%.1f: %s)\n",
                  what.c_str(), readers, many->second, few->second, kFewReaders, ratio, kAllowedRatio,
                  ratio <= kAllowedRatio ? "met" : "NOT met");
    }
  }
  return 0;
}
