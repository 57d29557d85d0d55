/*
 * Turns a JSON scenario into simulated door readers on the shared radio. Text comes in through
 * readFile or parseText, which bound its size and shape; load then checks each reader and gives it
 * a ReaderEmulator, a radio script and adverts scheduled on the main run loop. A write to a reader
 * reaches its emulator through the script's onWrite, and the verdict goes to the sinks and verdict
 * file captured when that reader was loaded. walkUpTo sends a loaded door's own advertisement
 * again, so it finds no door before load has run.
 */
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "Platform/CommonCrypto/Hex.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Foundation/JsonText.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"

using nlohmann::json;

namespace corebluetooth {
namespace {

// A text of the file as lines and reasons show it: its control characters
// escaped, so that none drives the terminal it is printed on.
std::string Shown(const std::string& text) { return uikit::ScreenPrinter::escaped(text); }

// A member of an object, read in place; none when absent.
const json* Member(const json& object, const char* key) {
  // The result points into the object itself, so it holds only while the scenario stays alive and
  // unchanged.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A text field of an advertisement longer than an advertising payload
// carries.
std::string TooLongForTheAir(const std::string& shownId, const char* what, std::size_t bytes) {
  // Callers pass the id already escaped by Shown, so it goes into the message as it is.
  return shownId + ": " + what + " of " + std::to_string(bytes) + " bytes; an advertisement carries at most " +
         std::to_string(SimulatedReaders::kMaxAdvertisedBytes);
}

// A signal strength as a radio reports it; none for anything else.
std::optional<int> Rssi(const json& value) {
  // Unsigned values are checked first and in their own type: 18446744073709551615 read as a signed
  // 64-bit number would turn into -1 and could pass for a real signal strength.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(SimulatedReaders::kMaxRssi)) return static_cast<int>(v);
    return std::nullopt;
  }
  // A number written with a fraction, even -50.0, is not an integer to the JSON library and is
  // refused.
  if (!value.is_number_integer()) return std::nullopt;
  const auto v = value.get<std::int64_t>();
  if (v < SimulatedReaders::kMinRssi || v > SimulatedReaders::kMaxRssi) return std::nullopt;
  return static_cast<int>(v);
}

std::string RssiRefusal(const std::string& shownId, const char* what, const json& value) {
  return shownId + ": " + what + " must be an integer from " + std::to_string(SimulatedReaders::kMinRssi) + " to " +
         std::to_string(SimulatedReaders::kMaxRssi) + " dBm, not " + Shown(value.dump());
}

std::optional<platform::Bytes> HexBytes(const std::string& text) {
  // Blanks and colons are dropped wherever they stand, so "4C 00:02" and "4C0002" decode to the
  // same three bytes.
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != ':') digits += c;
  return platform::Hex::decode(digits);
}

// Maps a reader's text field to an enum value. An absent field gives the fallback, but a field
// that is present with another type or an unknown word is an error, so a misspelt answer does not
// quietly become the default.
template <typename E>
platform::Result<E> Pick(const json& reader, const char* key, const std::map<std::string, E>& names, E fallback) {
  if (!reader.contains(key)) return fallback;
  if (!reader[key].is_string()) return platform::Status::InvalidArgument(std::string(key) + " must be text");
  auto it = names.find(reader[key].get<std::string>());
  if (it == names.end()) return platform::Status::InvalidArgument("unknown " + std::string(key) + " answer");
  return it->second;
}

std::string VerdictLine(const std::string& id, const ReaderEmulator::Verdict& verdict) {
  // The id is the only text here that comes from the scenario, hence the only part escaped; the
  // reasons are the fixed texts of ReaderEmulator::receive.
  if (!verdict.accepted) return "reader " + Shown(id) + " refused: " + verdict.reason;
  return "reader " + Shown(id) + " accepted tag=" + std::to_string(verdict.punch.tag) +
         " destination=" + std::to_string(verdict.punch.destination) +
         " boarding=" + std::to_string(verdict.punch.boarding) + " selected=" + std::to_string(verdict.punch.selected);
}

// One verdict as a JSON line; tag and floors only when the frame was read.
std::string VerdictJson(const std::string& id, const std::string& localName,
                        const ReaderEmulator::Verdict& verdict) {
  // Id and name go in unescaped, unlike in VerdictLine, because dump escapes control characters
  // itself. An empty local name falls back to the id.
  json line{{"reader", localName.empty() ? id : localName},
            {"id", id},
            {"accepted", verdict.accepted},
            {"reason", verdict.reason},
            {"framed", verdict.framed},
            {"tag", nullptr},
            {"floors", nullptr}};
  // The test is decoded and not accepted: a punch refused for its tag or floors was still read,
  // and its line shows what it held. Otherwise both fields stay null.
  if (verdict.decoded) {
    line["tag"] = std::to_string(verdict.punch.tag);
    line["floors"] = {verdict.punch.destination, verdict.punch.boarding, verdict.punch.selected};
  }
  // Without an indent argument dump puts no line breaks in, which keeps the verdict file at one
  // record per line.
  return line.dump();
}

// "access": decimal tags as text, each fitting the frame's tag field.
platform::Result<std::vector<std::int64_t>> AccessList(const std::string& id, const json& list) {
  if (!list.is_array()) return platform::Status::InvalidArgument(id + ": access must be a list of tags");
  std::vector<std::int64_t> tags;
  for (const json& entry : list) {
    // An entry that is not text becomes an empty string, which the check below refuses along with
    // a truly empty one.
    const std::string text = entry.is_string() ? entry.get<std::string>() : std::string();
    std::int64_t tag = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tag);
    // The end check refuses trailing characters: "12x" parses as 12 but stops before the x. A
    // minus sign does parse, so negative tags need their own test. The upper bound matches the
    // signed 32-bit tag of a punch: "2147483647" passes and "2147483648" does not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || tag < 0 || tag > INT32_MAX)
      return platform::Status::InvalidArgument(id + ": access entries must be decimal tags as text");
    tags.push_back(tag);
  }
  return tags;
}

}  // namespace

// Either sink may be empty; the write handler tests each before calling it. The handlers take
// copies of both as their reader is loaded.
SimulatedReaders::SimulatedReaders(EngineValues engine, LineSink verdicts, LineSink writes)
    : engine_(std::move(engine)), verdicts_(std::move(verdicts)), writes_(std::move(writes)) {}

// Reads the whole file within kMaxFileBytes and hands it to parseText, putting the path in front
// of any parse error so that the message tells which file was at fault.
platform::Result<json> SimulatedReaders::readFile(const std::string& path) {
  auto file = platform::FileManager::defaultManager().openForReading(path);
  if (!file.ok()) return platform::Status::NotFound("cannot read " + path);
  // Read up to one byte past the limit: a file that grew after it was
  // opened is refused as one that was too large.
  std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), kMaxFileBytes + 1)), '\0');
  std::size_t filled = 0;
  while (filled <= kMaxFileBytes) {
    // The buffer starts at the size reported on opening. When it is full and the end has not been
    // seen, it grows by 64 KiB steps, never beyond one byte over the limit; an empty file also
    // takes this step once, so that there is room to ask for a byte.
    if (filled == text.size()) text.resize(std::min(text.size() + 65536, kMaxFileBytes + 1));
    auto n = file->readAt(filled, text.data() + filled, text.size() - filled);
    if (!n.ok()) return platform::Status::NotFound("cannot read " + path);
    // Zero bytes read is the end of the file, the only way out of the loop for a file within the
    // limit.
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > kMaxFileBytes)
    return platform::Status::InvalidArgument(path + " holds more than " + std::to_string(kMaxFileBytes) + " bytes");
  // Cuts off the part of the buffer that was never filled, which would otherwise reach the parser
  // as NUL characters.
  text.resize(filled);
  auto scenario = parseText(text);
  if (!scenario.ok()) return platform::Status::InvalidArgument(path + ": " + scenario.status().message());
  return scenario;
}

// Depth and number of values are capped while reading, so a short text cannot unfold into an
// outsized tree. Only an object passes, since load looks its fields up by name.
platform::Result<json> SimulatedReaders::parseText(std::string_view text) {
  auto scenario =
      platform::JsonText::read(text, {.maxDepth = platform::JsonText::kMaxDepth, .maxValues = kMaxJsonValues});
  if (!scenario.ok()) return scenario.status();
  if (!scenario->is_object()) return platform::Status::InvalidArgument("not a JSON object");
  return scenario;
}

// Loads the readers in file order and stops at the first one refused; those before it are by then
// on the radio with their adverts scheduled.
platform::Status SimulatedReaders::load(const json& scenario) {
  // A field of the wrong type makes json::value throw; a scenario file is
  // outside input, so that is a refusal, not an abort.
  try {
    // Read in place: the file's values are never copied.
    static const auto& kNoReaders = *new json(json::array());
    // A scenario without "readers" is valid and adds no door; it uses the shared empty list.
    const json* listed = Member(scenario, "readers");
    const json& readers = listed ? *listed : kNoReaders;
    if (!readers.is_array()) return platform::Status::InvalidArgument("readers must be a list");
    if (scenario.contains("verdictFile")) {
      if (!scenario["verdictFile"].is_string())
        return platform::Status::InvalidArgument("verdictFile must be text");
      const std::string path = scenario["verdictFile"].get<std::string>();
      // Opened for appending, so verdicts of earlier runs stay in the file.
      auto file = std::make_shared<std::ofstream>(path, std::ios::app);
      if (!*file) return platform::Status::InvalidArgument("cannot open verdictFile " + path);
      // Must be set before the readers are loaded: each write handler copies this pointer as it is
      // built and would not notice a file opened afterwards. The shared pointer keeps the stream
      // open as long as any handler holds it.
      verdictFile_ = std::move(file);
    }
    if (readers.size() > kMaxReaders)
      return platform::Status::InvalidArgument("more than " + std::to_string(kMaxReaders) + " readers");
    // Runs through all the readers, so the advert cap applies to their sum.
    std::size_t adverts = 0;
    for (const json& r : readers) {
      platform::Status status = loadReader(r, adverts);
      if (!status.ok()) return status;
    }
    return platform::Status::OK();
  } catch (const json::exception& e) {
    return platform::Status::InvalidArgument(std::string("scenario field of the wrong type: ") + e.what());
  }
}

// Works in order: script and emulator, the radio entry, the advert times, the door, and the
// scheduled adverts last, so a reader refused on the way schedules none. advertsBefore comes in as
// the number of adverts of the earlier readers and leaves with this reader's added.
platform::Status SimulatedReaders::loadReader(const json& r, std::size_t& advertsBefore) {
  // The order of the tests matters: indexing a const JSON object with a key it lacks is undefined,
  // so contains has to come before r["id"].
  if (!r.is_object() || !r.contains("id") || !r["id"].is_string())
    return platform::Status::InvalidArgument("each reader needs a text id");
  CBRemoteScript script;
  script.identifier = r["id"].get<std::string>();
  // A localName that is not text throws here, and load turns the exception into a refusal. The
  // same holds for the other fields read with value or get.
  script.name = r.value("localName", "");
  const std::string id = script.identifier;
  const std::string localName = script.name;
  const std::string shownId = Shown(id);
  // Two readers of one id would be one device on the radio, scripted twice.
  if (ids_.contains(id)) return platform::Status::InvalidArgument(shownId + ": another reader has this id");
  auto data = HexBytes(r.value("manufacturerData", ""));
  if (!data) return platform::Status::InvalidArgument(shownId + ": manufacturerData is not hex");
  // Measured after decoding: 20 hex digits count as 10 bytes. The local name below is likewise
  // counted in bytes, so an accented letter in UTF-8 takes more than one.
  if (data->size() > kMaxAdvertisedBytes)
    return platform::Status::InvalidArgument(TooLongForTheAir(shownId, "manufacturerData", data->size()));
  if (localName.size() > kMaxAdvertisedBytes)
    return platform::Status::InvalidArgument(TooLongForTheAir(shownId, "localName", localName.size()));
  auto connect = Pick<CBRemoteScript::Connect>(r, "connect",
                                               {{"succeed", CBRemoteScript::Connect::succeed},
                                                {"failWithError", CBRemoteScript::Connect::failWithError},
                                                {"failWithoutError", CBRemoteScript::Connect::failWithoutError},
                                                {"silence", CBRemoteScript::Connect::silence}},
                                               CBRemoteScript::Connect::succeed);
  const std::map<std::string, CBRemoteScript::Answer> answers{{"succeed", CBRemoteScript::Answer::succeed},
                                                              {"fail", CBRemoteScript::Answer::fail},
                                                              {"silence", CBRemoteScript::Answer::silence}};
  auto discover = Pick(r, "discover", answers, CBRemoteScript::Answer::succeed);
  auto characteristics = Pick(r, "characteristics", answers, CBRemoteScript::Answer::succeed);
  auto write = Pick(r, "write", answers, CBRemoteScript::Answer::succeed);
  if (!connect.ok()) return connect.status();
  if (!discover.ok()) return discover.status();
  if (!characteristics.ok()) return characteristics.status();
  if (!write.ok()) return write.status();
  script.connect = *connect;
  script.serviceDiscovery = *discover;
  script.characteristicDiscovery = *characteristics;
  script.write = *write;
  // Byte 5 decides the kind of reader: 1 or 7 means framed, anything else or data of five bytes or
  // fewer means unframed. The one flag picks both the service offered and the framing the emulator
  // insists on, so the two cannot disagree.
  const bool framed = data->size() > 5 && ((*data)[5] == 1 || (*data)[5] == 7);
  const Service& service = framed ? engine_.framedReader : engine_.otherReader;
  script.services = {{service.uuid, service.characteristics}};
  // These become the first two IV bytes of the emulator. Data of three bytes or fewer gives zero
  // for both, which selects the built-in key below unless the reader names its own.
  const std::uint8_t b2 = data->size() > 3 ? (*data)[2] : 0, b3 = data->size() > 3 ? (*data)[3] : 0;
  // A reader with a key of its own, or one that uses the built-in key, keeps
  // it; the rest follow the engine's key as stored at each write.
  std::optional<std::string> fixedKey;
  if (r.contains("key")) fixedKey = r["key"].get<std::string>();
  else if (b2 == 0 && b3 == 0) fixedKey = engine_.builtInKey;
  // For a reader that follows the engine the key given here is only a placeholder; the write
  // handler sets the current one before each frame is judged.
  auto emulator = std::make_shared<ReaderEmulator>(fixedKey.value_or(""), b2, b3, framed);
  if (r.contains("access")) {
    auto tags = AccessList(shownId, r["access"]);
    if (!tags.ok()) return tags.status();
    emulator->allowTags(std::move(*tags));
  }
  emulators_.push_back(emulator);
  // Everything is captured by value and this object is not, so the handler, kept by the shared
  // radio, does not depend on the SimulatedReaders that made it. The shared pointer keeps the
  // emulator alive too.
  script.onWrite = [emulator, id, localName, follows = !fixedKey, engineKey = engine_.engineKey, verdicts = verdicts_,
                    writes = writes_, file = verdictFile_](const std::string& characteristic,
                                                          const platform::Bytes& value) {
    // Reported before the verdict, so the raw value shows up ahead of the line that judges it.
    if (writes) {
      std::string text(value.begin(), value.end());
      writes("write " + Shown(id) + " " + characteristic + " text=" + uikit::ScreenPrinter::quote(text) +
             " hex=" + platform::Hex::encode(value));
    }
    // The key is asked for anew at each write, so a change in the engine counts from the next
    // frame. With no engineKey function the key becomes empty, which receive refuses as unusable.
    if (follows) emulator->setKeyHex(engineKey ? engineKey() : std::string());
    auto verdict = emulator->receive(value);
    if (verdicts) verdicts(VerdictLine(id, verdict));
    // Flushed after every line, so that someone following the file sees each verdict at once.
    if (file) *file << VerdictJson(id, localName, verdict) << '\n' << std::flush;
    // A refused punch is no link error: the phone gets the write answer the script prescribes, and
    // the refusal shows only in the verdict.
    return CBErrorOpt{};
  };
  // The script is moved away here; code further down uses the copies of id and local name taken
  // earlier.
  CBRadio::shared().addRemote(std::move(script));
  ids_.insert(id);

  // Advertisements over time: [{"at": seconds, "rssi": dBm}, ...] or one
  // "rssi" with an "every"/"until" pair. Counted over the whole file: a file
  // of many readers costs no more than one of a single reader.
  const std::size_t room = kMaxAdverts - std::min(advertsBefore, kMaxAdverts);
  const std::string overTheCap = shownId + ": more than " + std::to_string(kMaxAdverts) + " adverts in the file";
  std::vector<std::pair<double, int>> adverts;
  if (const json* listed = Member(r, "adverts")) {
    if (!listed->is_array()) return platform::Status::InvalidArgument(shownId + ": adverts must be a list");
    // Tested before reserve, so an oversized list is refused without memory being set aside for
    // it.
    if (listed->size() > room) return platform::Status::InvalidArgument(overTheCap);
    adverts.reserve(listed->size());
    for (const json& a : *listed) {
      const json* at = a.is_object() ? Member(a, "at") : nullptr;
      const json* rssiField = a.is_object() ? Member(a, "rssi") : nullptr;
      if (!at || !at->is_number() || !rssiField || !rssiField->is_number_integer())
        return platform::Status::InvalidArgument(shownId + ": adverts need numeric at and integer rssi");
      // Comes before the range test, since NaN compares false with both bounds and would slip
      // through it.
      if (!std::isfinite(at->get<double>()))
        return platform::Status::InvalidArgument(shownId + ": advert at must be a finite number");
      if (at->get<double>() < 0 || at->get<double>() > kMaxAdvertSeconds)
        return platform::Status::InvalidArgument(shownId + ": advert at must be from 0 to " +
                                                 platform::FormatDouble(kMaxAdvertSeconds) + " s");
      const auto rssi = Rssi(*rssiField);
      if (!rssi) return platform::Status::InvalidArgument(RssiRefusal(shownId, "advert rssi", *rssiField));
      adverts.push_back({at->get<double>(), *rssi});
    }
  } else if (r.contains("rssi")) {
    if (!r["rssi"].is_number_integer())
      return platform::Status::InvalidArgument(shownId + ": rssi must be an integer");
    const auto rssi = Rssi(r["rssi"]);
    if (!rssi) return platform::Status::InvalidArgument(RssiRefusal(shownId, "rssi", r["rssi"]));
    // With the defaults from 0, until 0 and every 0.5 this gives a single advert at 0 s.
    double every = r.value("every", 0.5), until = r.value("until", 0.0), from = r.value("from", 0.0);
    if (!std::isfinite(from) || !std::isfinite(until) || !std::isfinite(every))
      return platform::Status::InvalidArgument(shownId + ": from, until and every must be finite numbers");
    // Has to precede the division by every below.
    if (every <= 0) return platform::Status::InvalidArgument(shownId + ": every must be positive");
    // Counted up front: a step lost in rounding, or a far-off until, would
    // otherwise grow the list until memory runs out.
    if (from + every == from)
      return platform::Status::InvalidArgument(shownId + ": every is too small to advance from " +
                                               platform::FormatDouble(from));
    // Both ends count: from 0, until 2, every 0.5 gives floor(4.000000002) + 1 = 5 adverts, at 0,
    // 0.5, 1, 1.5 and 2 s. The 1e-9 saves the last one when rounding leaves the quotient just
    // under a whole number. An until before from gives none.
    const double count = until < from ? 0.0 : std::floor((until + 1e-9 - from) / every) + 1.0;
    // Compared as a double, before the cast to an integer, because a huge count would not fit the
    // integer type.
    if (count > static_cast<double>(room)) return platform::Status::InvalidArgument(overTheCap);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      // Multiplied out from the start each time, so rounding errors do not add up over many steps.
      double t = from + static_cast<double>(i) * every;
      if (t > until + 1e-9) break;
      if (t < 0 || t > kMaxAdvertSeconds)
        return platform::Status::InvalidArgument(shownId + ": adverts must come from 0 to " +
                                                 platform::FormatDouble(kMaxAdvertSeconds) + " s, not at " +
                                                 platform::FormatDouble(t));
      adverts.push_back({t, *rssi});
    }
  }
  advertsBefore += adverts.size();
  platform::Value::Dictionary fields{
      {CBAdvertisementDataManufacturerDataKey, platform::Value(*data)},
      {CBAdvertisementDataServiceUUIDsKey,
       platform::Value(platform::Value::Array{platform::Value(engine_.advertisedService)})}};
  // A nameless reader advertises no name key at all, rather than an empty name.
  if (!localName.empty()) fields[CBAdvertisementDataLocalNameKey] = localName;
  // One advertisement for all the reader's adverts, its walk's included,
  // handed as it is to every central that hears it.
  const auto advertiser = std::make_shared<const Advertiser>(
      Advertiser{id, std::make_shared<const AdvertisementData>(std::move(fields))});
  // Starts with the default strength and length of a walk; "walkUp" may replace either one, and an
  // empty object there keeps both.
  Door door{id, localName, advertiser, kWalkUpRssi, kWalkUpSeconds};
  if (const json* walk = Member(r, "walkUp")) {
    const json* rssiField = walk->is_object() ? Member(*walk, "rssi") : nullptr;
    const json* seconds = walk->is_object() ? Member(*walk, "seconds") : nullptr;
    if (!walk->is_object() || (rssiField && !rssiField->is_number_integer()) || (seconds && !seconds->is_number()))
      return platform::Status::InvalidArgument(shownId + ": walkUp needs an integer rssi and a number of seconds");
    if (rssiField) {
      const auto rssi = Rssi(*rssiField);
      if (!rssi) return platform::Status::InvalidArgument(RssiRefusal(shownId, "walkUp rssi", *rssiField));
      door.rssi = *rssi;
    }
    if (seconds) door.seconds = seconds->get<double>();
    // The upper bound also limits walkUpTo, which schedules one advert per second: at most 601 in
    // a walk.
    if (!std::isfinite(door.seconds) || door.seconds <= 0 || door.seconds > 600)
      return platform::Status::InvalidArgument(shownId + ": walkUp seconds must be above 0 and at most 600");
  }
  doors_.push_back(std::move(door));
  // Each callback shares the one advertiser and carries its own signal strength, so many adverts
  // cost no copies of the data.
  for (const auto& advert : adverts) {
    platform::RunLoop::main().asyncAfter(advert.first, [advertiser, rssi = advert.second] {
      CBRadio::shared().advertise(advertiser->id, advertiser->advertisement, rssi);
    });
  }
  return platform::Status::OK();
}

// Uses the same match as walkUpTo, so a name accepted here is one that walkUpTo finds.
bool SimulatedReaders::hasDoor(const std::string& name) const {
  return std::any_of(doors_.begin(), doors_.end(), [&](const Door& d) { return d.localName == name || d.id == name; });
}

// Expects the name already quoted by the caller and inserts it unchanged.
std::string SimulatedReaders::noDoor(const std::string& quotedName) const {
  const std::string doors = readerNames();
  return "no door named " + quotedName + (doors.empty() ? "; there is no door" : "; the doors: " + doors);
}

platform::Result<std::string> SimulatedReaders::walkUpTo(const std::string& name) {
  // Ids are unique but local names need not be; when several doors match, the one loaded first
  // wins.
  auto door = std::find_if(doors_.begin(), doors_.end(),
                           [&](const Door& d) { return d.localName == name || d.id == name; });
  if (door == doors_.end()) return platform::Status::NotFound(noDoor(uikit::ScreenPrinter::quote(name)));
  // Starting a walk ends the one before it, to whichever door: its callbacks still run, but they
  // find the counter moved on and send nothing.
  const std::uint64_t walk = ++*walk_;
  // One advert each second from 0: a walk of 2.5 s sends three, at 0, 1 and 2 s. The gap is
  // shorter than CBRadio::kInRangeSeconds, so the reader stays in range between them.
  const int adverts = static_cast<int>(std::floor(door->seconds)) + 1;
  for (int i = 0; i < adverts; ++i) {
    platform::RunLoop::main().asyncAfter(
        static_cast<double>(i), [generation = walk_, walk, advertiser = door->advertiser, rssi = door->rssi] {
          // Only walks look at the counter; adverts scheduled by loadReader go on regardless.
          if (*generation == walk) CBRadio::shared().advertise(advertiser->id, advertiser->advertisement, rssi);
        });
  }
  const std::string shown = door->localName.empty() ? door->id : door->localName;
  std::string heard = "you walk up to ";
  heard.append(uikit::ScreenPrinter::quote(shown)).append(": the phone hears its reader for ").append(platform::FormatDouble(door->seconds));
  heard.append(" s, at ").append(std::to_string(door->rssi)).append(" dBm");
  return heard;
}

std::string SimulatedReaders::readerNames() const {
  using uikit::ScreenPrinter;
  std::string names;
  for (const auto& d : doors_) {
    names.append(names.empty() ? "" : ", ").append(Shown(d.localName.empty() ? d.id : d.localName));
    // Checked after each name, so with a great many doors the loop stops early instead of building
    // the full list first.
    if (names.size() <= ScreenPrinter::kLongText) continue;
    // Too long to be read: its beginning, cut at a character, and how many
    // doors there are.
    std::size_t end = ScreenPrinter::kShownOfLongText;
    while (end > 0 && (static_cast<unsigned char>(names[end]) & 0xC0) == 0x80) --end;
    // The loop above steps back over UTF-8 continuation bytes, those of the form 10xxxxxx. If the
    // cut falls on the second byte of a two-byte letter, it moves back by one and the whole letter
    // goes, leaving no broken character before the ellipsis.
    names.resize(end);
    return names + "\u2026 (" + std::to_string(doors_.size()) + " doors)";
  }
  return names;
}

}  // namespace corebluetooth
