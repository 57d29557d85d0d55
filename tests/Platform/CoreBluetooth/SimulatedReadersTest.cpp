// The readers' access list and verdict file: frames made here as the engine
// would write them, handed to the reader's write hook.
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Platform/CommonCrypto/AES.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/CommonCrypto/Hex.h"
#include "Platform/CoreBluetooth/CBCentralManager.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "tests/support/ResidentMemory.h"

namespace corebluetooth {
namespace {

using nlohmann::json;

const std::string kKey = "3f9a1c07b2d84e65a0c1f2e3d4b5a697";

// A punch frame for the reader whose IV bytes are iv0, iv1.
platform::Bytes frame(std::uint32_t tag, std::uint8_t destination, std::uint8_t boarding, std::uint8_t selected,
                      std::uint8_t iv0, std::uint8_t iv1, bool framed) {
  platform::Bytes f = {0xAA, 0x13, 0x00, 0x01, 0x01, 0x01, 0xB0, 0x01, 0x07, 0x00};
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  f.insert(f.end(), {destination, boarding, selected});
  std::uint8_t lrc = 0;
  for (auto b : f) lrc ^= b;
  f.push_back(lrc);
  f.push_back(0xBB);
  f.resize(32, 0);
  const std::uint8_t iv[16] = {iv0, iv1};
  auto cipher = platform::AES::encryptCBC(*platform::Hex::decode(kKey), iv, f, platform::AES::Padding::kNone);
  std::string text = platform::Base64::encode(*cipher);
  if (framed) text = "\r\n" + text + "\r\n";
  return platform::Bytes(text.begin(), text.end());
}

class SimulatedReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBRadio::shared().reset();
    folder = std::filesystem::temp_directory_path() / ("readers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    verdictFile = (folder / "verdicts.jsonl").string();
  }
  void TearDown() override {
    CBRadio::shared().reset();
    std::filesystem::remove_all(folder);
  }
  static SimulatedReaders::EngineValues engine() {
    SimulatedReaders::EngineValues values;
    values.advertisedService = "S";
    values.framedReader = {"F", {"FW"}};
    values.otherReader = {"O", {"OW"}};
    values.builtInKey = "00112233445566778899aabbccddeeff";
    return values;
  }
  json reader(const std::string& id, const std::string& name, const std::string& data) {
    return json{{"id", id}, {"localName", name}, {"manufacturerData", data}, {"key", kKey}};
  }
  void write(const std::string& id, const platform::Bytes& value) {
    CBRemoteScript* script = CBRadio::shared().script(id);
    ASSERT_NE(script, nullptr);
    script->onWrite("W", value);
  }
  std::vector<json> verdictLines() const {
    std::vector<json> out;
    std::ifstream in(verdictFile);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  std::filesystem::path folder;
  std::string verdictFile;
};

// An access list lets in only its tags; a reader without one takes any tag;
// each verdict is one JSON line naming the reader, tag and floors.
TEST_F(SimulatedReadersTest, AccessListRefusesUnknownTagsAndEveryVerdictIsAJsonLine) {
  json door = reader("DOOR", "Main Entrance", "4c00 5a3c 0007 10");
  door["access"] = {"4321", "5502"};
  const json scenario{{"verdictFile", verdictFile},
                      {"readers", {door, reader("LIFT", "", "4c00 6b4d 0003 10")}}};
  std::vector<std::string> plain;
  SimulatedReaders readers(engine(), [&](const std::string& line) { plain.push_back(line); });
  ASSERT_TRUE(readers.load(scenario).ok());

  write("DOOR", frame(4321, 0, 0, 0, 0x5a, 0x3c, true));
  write("DOOR", frame(9999, 0, 0, 0, 0x5a, 0x3c, true));
  write("DOOR", frame(4321, 0, 0, 0, 0x00, 0x00, true));  // wrong IV: decrypts to garbage
  write("LIFT", frame(9999, 5, 1, 5, 0x6b, 0x4d, false));

  const auto lines = verdictLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (json{{"reader", "Main Entrance"}, {"id", "DOOR"}, {"accepted", true}, {"reason", ""},
                            {"framed", true}, {"tag", "4321"}, {"floors", {0, 0, 0}}}));
  EXPECT_EQ(lines[1]["accepted"], false);
  EXPECT_EQ(lines[1]["reason"], "tag not on the access list");
  EXPECT_EQ(lines[1]["tag"], "9999");
  EXPECT_EQ(lines[2]["accepted"], false);
  EXPECT_TRUE(lines[2]["tag"].is_null() && lines[2]["floors"].is_null()) << lines[2];
  EXPECT_EQ(lines[3], (json{{"reader", "LIFT"}, {"id", "LIFT"}, {"accepted", true}, {"reason", ""},
                            {"framed", false}, {"tag", "9999"}, {"floors", {5, 1, 5}}}));
  // The text lines keep their form.
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[1], "reader DOOR refused: tag not on the access list");
}

// Heard adverts, by reader and time.
class Listener : public CBCentralManagerDelegate {
 public:
  void centralManagerDidUpdateState(CBCentralManager&) override {}
  void centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(CBCentralManager&, const CBPeripheralPtr& p,
                                                                const AdvertisementDataPtr&, int rssi) override {
    heard.push_back(p->identifier() + "@" + std::to_string(static_cast<long>(platform::Clock::nowSeconds() - start)) +
                    " " + std::to_string(rssi));
  }
  std::vector<std::string> heard;
  double start = platform::Clock::nowSeconds();
};

// A reader without adverts of its own is heard only once the person walks
// up to it: once a second for its walkUp seconds; walking up to another
// door ends the earlier walk. An unknown door is named with the known ones.
TEST_F(SimulatedReadersTest, AReaderIsHeardOnlyWhileThePersonIsAtItsDoor) {
  auto clock = std::make_shared<platform::ManualClock>();
  auto previous = platform::Clock::currentShared();
  platform::Clock::setCurrent(clock);
  platform::RunLoop::main().removeAllPending();
  json door = reader("DOOR", "Main Entrance", "4c00 5a3c 0007 10");
  door["walkUp"] = {{"rssi", -50}, {"seconds", 2}};
  SimulatedReaders readers(engine(), nullptr);
  ASSERT_TRUE(readers.load(json{{"readers", {door, reader("LIFT", "Lift Lobby", "4c00 6b4d 0001 10")}}}).ok());
  auto listener = std::make_shared<Listener>();
  auto central = CBCentralManager::create(listener);
  clock->runUntilIdle();
  central->scanForPeripherals({}, true);
  clock->runFor(30);
  EXPECT_TRUE(listener->heard.empty());

  auto walked = readers.walkUpTo("Main Entrance");
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(*walked, "you walk up to \"Main Entrance\": the phone hears its reader for 2 s, at -50 dBm");
  clock->runFor(10);
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"DOOR@30 -50", "DOOR@31 -50", "DOOR@32 -50"}));

  listener->heard.clear();
  ASSERT_TRUE(readers.walkUpTo("LIFT").ok());  // by id; the default walk is longer
  clock->runFor(1.5);
  ASSERT_TRUE(readers.walkUpTo("Main Entrance").ok());
  clock->runFor(10);
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"LIFT@40 -52", "LIFT@41 -52", "DOOR@41 -50", "DOOR@42 -50",
                                                       "DOOR@43 -50"}));
  auto unknown = readers.walkUpTo("Back Door");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.status().message(), "no door named \"Back Door\"; the doors: Main Entrance, Lift Lobby");
  central.reset();
  platform::RunLoop::main().removeAllPending();
  platform::Clock::setCurrent(previous);
}

TEST_F(SimulatedReadersTest, MalformedAccessListOrVerdictFileIsRefused) {
  struct Case {
    json scenario;
    std::string message;
  };
  json badEntry = reader("R", "", "4c00 0102 0007 10");
  badEntry["access"] = {"12a"};
  json notList = reader("R", "", "4c00 0102 0007 10");
  notList["access"] = "4321";
  json tooBig = reader("R", "", "4c00 0102 0007 10");
  tooBig["access"] = {"99999999999"};
  const std::vector<Case> cases = {
      {json{{"readers", {badEntry}}}, "R: access entries must be decimal tags as text"},
      {json{{"readers", {notList}}}, "R: access must be a list of tags"},
      {json{{"readers", {tooBig}}}, "R: access entries must be decimal tags as text"},
      {json{{"verdictFile", 7}, {"readers", json::array()}}, "verdictFile must be text"},
      {json{{"verdictFile", (folder / "missing" / "v.jsonl").string()}, {"readers", json::array()}},
       "cannot open verdictFile " + (folder / "missing" / "v.jsonl").string()},
  };
  for (const auto& c : cases) {
    CBRadio::shared().reset();
    SimulatedReaders readers(engine(), nullptr);
    const platform::Status status = readers.load(c.scenario);
    EXPECT_FALSE(status.ok()) << c.scenario;
    EXPECT_EQ(status.message(), c.message) << c.scenario;
  }
}

// A reader's adverts share its one advertisement and id: a long id is held
// once, not once per advert (500 copies of 1 MiB would take 500 MiB).
TEST_F(SimulatedReadersTest, AReadersAdvertsShareItsAdvertisement) {
  json door = reader(std::string(1 << 20, 'n'), "Main Entrance", "4c00 5a3c 0007 10");
  door.update({{"rssi", -50}, {"every", 0.01}, {"until", 4.995}});
  SimulatedReaders readers(engine(), nullptr);
  platform::Status status = platform::Status::OK();
  const long riseKB =
      facility_test::ResidentMemory::peakRiseKB([&] { status = readers.load(json{{"readers", {door}}}); });
  platform::RunLoop::main().removeAllPending();
  ASSERT_TRUE(status.ok()) << status.message();
  if (riseKB >= 0) {
    EXPECT_LT(riseKB, 64 * 1024);
  }
}

// A file larger than a radio file may be is refused unread; one within it
// reads as before.
TEST_F(SimulatedReadersTest, AFileLargerThanARadioFileMayBeIsRefused) {
  const std::string path = (folder / "air.json").string();
  {
    std::ofstream out(path);
    out << R"({"readers": [], "padding": ")" << std::string(SimulatedReaders::kMaxFileBytes, ' ') << "\"}";
  }
  auto large = SimulatedReaders::readFile(path);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.status().message(), path + " holds more than " + std::to_string(SimulatedReaders::kMaxFileBytes) +
                                          " bytes");
  {
    std::ofstream out(path);
    out << R"({"readers": [{"id": "DOOR"}]})";
  }
  auto small = SimulatedReaders::readFile(path);
  ASSERT_TRUE(small.ok()) << small.status().message();
  EXPECT_EQ((*small)["readers"][0]["id"], "DOOR");
}

// A file is refused as it is read once it holds what no radio file holds,
// before its values take memory far beyond its bytes or walking them
// exhausts the stack: nesting 300,000 arrays deep under a reader, or 16 MiB
// of empty objects (whose values took 1 GB).
TEST_F(SimulatedReadersTest, AFileIsRefusedAsItIsReadOncePastWhatARadioFileHolds) {
  const std::string path = (folder / "air.json").string();
  std::string emptyObjects = "[{}";
  while (emptyObjects.size() + 3 < SimulatedReaders::kMaxFileBytes - 20) emptyObjects += ",{}";
  emptyObjects += "]";
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"300,000 arrays under a reader",
       R"({"readers": [{"id": "DOOR", "x": )" + std::string(300000, '[') + std::string(300000, ']') + "}]}",
       "JSON nested deeper than 64 levels"},
      {"16 MiB of empty objects", R"({"readers": )" + emptyObjects + "}",
       "JSON of more than " + std::to_string(SimulatedReaders::kMaxJsonValues) + " values"},
      {"not JSON", R"({"readers": [}, "key": "s3cret"})",
       "not valid JSON at byte 14: unexpected '}'; expected '[', '{', or a literal"},
      {"not an object", "[]", "not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path);
      out << c.text;
    }
    platform::Result<json> read = platform::Status::Internal("not read");
    const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] { read = SimulatedReaders::readFile(path); });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().message(), path + ": " + c.reason) << read.status().message();
    // The file's bytes twice over (read, then its values) and at most a
    // million values: some 150 MB, more under the address sanitizer; the
    // values of the whole file took 1 GB.
    if (riseKB >= 0) {
      EXPECT_LT(riseKB, 256 * 1024);
    }
  }
  // At the limits, a file reads.
  {
    std::ofstream out(path);
    out << R"({"readers": [{"id": "DOOR", "x": )" << std::string(61, '[') << std::string(61, ']') << "}]}";
  }
  EXPECT_TRUE(SimulatedReaders::readFile(path).ok());
}

// A door that is not there is answered with the doors that are, cut as the
// console cuts a long text: 3000 doors of long names make no 90 KB line.
TEST_F(SimulatedReadersTest, TheDoorsNamedForAnUnknownDoorAreCutAsALongText) {
  json readers = json::array();
  for (int i = 0; i < 3000; ++i) {
    std::string name = "Door " + std::to_string(i) + " ";
    name.resize(SimulatedReaders::kMaxAdvertisedBytes, 'x');
    readers.push_back(reader("R" + std::to_string(i), name, "4c00 5a3c 0007 10"));
  }
  SimulatedReaders many(engine(), nullptr);
  ASSERT_TRUE(many.load(json{{"readers", readers}}).ok());
  auto unknown = many.walkUpTo("Back Door");
  ASSERT_FALSE(unknown.ok());
  const std::string message = unknown.status().message();
  const std::string start = "no door named \"Back Door\"; the doors: " + readers[0]["localName"].get<std::string>() +
                            ", " + readers[1]["localName"].get<std::string>() + ", ";
  EXPECT_EQ(message.substr(0, start.size()), start);
  EXPECT_LE(message.size(), 100 + uikit::ScreenPrinter::kShownOfLongText) << message.size();
  EXPECT_TRUE(message.ends_with(", D\u2026 (3000 doors)")) << message;
  EXPECT_EQ(many.readerNames(), message.substr(message.find("the doors: ") + 11));
  platform::RunLoop::main().removeAllPending();
}

// Every central that hears a reader is handed the reader's one
// advertisement, advert after advert: none is copied per delivery.
TEST_F(SimulatedReadersTest, EveryAdvertOfAReaderHandsOnItsOneAdvertisement) {
  class Holder : public CBCentralManagerDelegate {
   public:
    void centralManagerDidUpdateState(CBCentralManager&) override {}
    void centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(CBCentralManager&, const CBPeripheralPtr&,
                                                                  const AdvertisementDataPtr& data, int) override {
      handed.push_back(data.get());
    }
    std::vector<const AdvertisementData*> handed;
  };
  auto clock = std::make_shared<platform::ManualClock>();
  auto previous = platform::Clock::currentShared();
  platform::Clock::setCurrent(clock);
  auto first = std::make_shared<Holder>(), second = std::make_shared<Holder>();
  auto centralA = CBCentralManager::create(first), centralB = CBCentralManager::create(second);
  clock->runUntilIdle();
  centralA->scanForPeripherals({}, true);
  centralB->scanForPeripherals({}, true);
  json door = reader("DOOR", "Main Entrance", "4c00 5a3c 0007 10");
  door.update({{"rssi", -50}, {"every", 1}, {"until", 2}});
  SimulatedReaders readers(engine(), nullptr);
  ASSERT_TRUE(readers.load(json{{"readers", {door}}}).ok());
  clock->runFor(5);
  ASSERT_EQ(first->handed.size(), 3u);
  EXPECT_EQ(second->handed, first->handed);
  EXPECT_EQ(first->handed[0], first->handed[2]);
  centralA.reset();
  centralB.reset();
  platform::RunLoop::main().removeAllPending();
  platform::Clock::setCurrent(previous);
}

}  // namespace
}  // namespace corebluetooth
