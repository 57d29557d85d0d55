// Scripted readers on the simulated radio, loaded from the "readers" list of
// a radio scenario (the ble-sim format). Each reader is a remote device with
// a ReaderEmulator behind its write characteristic; every write it checks
// gives one verdict line. The engine's own values (service and
// characteristic identifiers, built-in key) come from the caller, so this
// stays free of the app's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/CoreBluetooth/CBTypes.h"
#include "Platform/CoreBluetooth/Simulation/ReaderEmulator.h"
#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

namespace corebluetooth {

class SimulatedReaders {
 public:
  // What a radio file may hold: more adverts in all (over every reader), more
  // readers or more bytes than this is refused, as the clock would take too
  // long, or memory run out, to play them. A reader's adverts share its one
  // advertisement.
  static constexpr std::size_t kMaxAdverts = 100000;
  static constexpr std::size_t kMaxReaders = 20000;
  static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
  // And at most this many JSON values, nested at most JsonText::kMaxDepth
  // deep, refused as the file is read: a file of tiny values would
  // otherwise take some 30 times its bytes before any limit above is
  // checked. 100000 listed adverts take 300000 values, 20000 readers with
  // every field some 400000.
  static constexpr std::size_t kMaxJsonValues = 1000000;
  // An advertising payload carries 31 bytes, each field behind a length and
  // a type byte: a reader's manufacturer data and local name are at most
  // this long, as no radio carries more.
  static constexpr std::size_t kMaxAdvertisedBytes = 29;
  // A radio reports its signal strength in a signed byte (dBm): anything
  // else is refused.
  static constexpr int kMinRssi = -128;
  static constexpr int kMaxRssi = 127;
  // An advert comes at most a day from the start, as a scenario's waits
  // add up to at most a day: one later is never heard, and its timer (at
  // 1e300 s) would outlast any clock.
  static constexpr double kMaxAdvertSeconds = 24 * 60 * 60;

  struct Service {
    std::string uuid;
    std::vector<std::string> characteristics;  // the write characteristic first
  };
  struct EngineValues {
    std::string advertisedService;  // every reader advertises it
    Service framedReader;           // readers of type 1 or 7 (manufacturer byte 5) take CR/LF-framed writes
    Service otherReader;
    std::string builtInKey;  // readers whose manufacturer bytes 2-3 are 00 00
    // The engine's stored key, read when a write arrives, for readers
    // without a key of their own.
    std::function<std::string()> engineKey;
  };
  using LineSink = std::function<void(const std::string&)>;

  // verdicts: one line per checked write; writes (optional): one line per
  // written value, before its verdict.
  SimulatedReaders(EngineValues engine, LineSink verdicts, LineSink writes = nullptr);

  // Adds the scenario's "readers" to CBRadio::shared() and schedules their
  // adverts on the main run loop, relative to now. A malformed reader, one
  // past the limits above or one with the id of a reader before it, is
  // refused with the reason; readers before it stay added. Texts of the
  // file in lines and reasons (ids, names) have their control characters
  // escaped, as the console shows them. A top-level "verdictFile" gets
  // every verdict appended as one JSON line; a reader's "access" list of
  // decimal tags refuses every other tag.
  platform::Status load(const nlohmann::json& scenario);
  // A scenario's text: a JSON object within the limits above.
  static platform::Result<nlohmann::json> parseText(std::string_view text);
  // Reads a scenario file: a JSON object of at most kMaxFileBytes (above).
  static platform::Result<nlohmann::json> readFile(const std::string& path);

  // A person walks up to a reader (named by its id or local name) and
  // through its door: from now the phone hears it once a second for the
  // reader's "walkUp" seconds at its "walkUp" rssi (default kWalkUpSeconds
  // at kWalkUpRssi). Walking up to another reader ends the earlier walk.
  // Returns what the person hears, or that no door is so named, with the
  // doors there are.
  static constexpr int kWalkUpRssi = -52;
  static constexpr double kWalkUpSeconds = 6;
  platform::Result<std::string> walkUpTo(const std::string& name);
  // Whether a reader's local name or id is name.
  bool hasDoor(const std::string& name) const;
  // The refusal of a door there is not, quoted as its caller shows it (the
  // console masks a typed name it did not resolve), with the doors there are.
  std::string noDoor(const std::string& quotedName) const;
  // The readers a person can walk up to, by local name (else id), joined
  // by ", "; cut as the console cuts a long text (ScreenPrinter::quote):
  // past kLongText bytes, its first kShownOfLongText bytes and the count of
  // doors.
  std::string readerNames() const;

  const std::vector<std::shared_ptr<ReaderEmulator>>& emulators() const { return emulators_; }

 private:
  // adverts: how many the file's readers before it have; this one's are
  // added.
  platform::Status loadReader(const nlohmann::json& reader, std::size_t& adverts);

  EngineValues engine_;
  LineSink verdicts_;
  LineSink writes_;
  std::shared_ptr<std::ofstream> verdictFile_;
  std::vector<std::shared_ptr<ReaderEmulator>> emulators_;
  // A reader as the air carries it: shared by all its scheduled adverts, so
  // a long id or name is held once, not once per advert.
  struct Advertiser {
    std::string id;
    AdvertisementDataPtr advertisement;
  };
  struct Door {
    std::string id;
    std::string localName;
    std::shared_ptr<const Advertiser> advertiser;
    int rssi = kWalkUpRssi;
    double seconds = kWalkUpSeconds;
  };
  std::vector<Door> doors_;
  // The ids of the readers loaded, each once.
  std::unordered_set<std::string> ids_;
  // Raised by every walk: the adverts of an earlier one stop.
  std::shared_ptr<std::uint64_t> walk_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace corebluetooth
