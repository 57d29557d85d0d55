/*
 * Plays a JSON scenario against the access engine on a manual clock, so hours of waiting pass
 * without real time. A run installs the clock, clears the shared radio and haptics, checks the
 * waits, writes the stored values, loads the readers, and only then creates the engine and feeds
 * it the actions in order. Engine callbacks and reader lines meet in one printing delegate, which
 * stamps them with the elapsed time. Clock, radio, defaults and main run loop are process-wide, so
 * runs must not overlap, and each run ends by emptying the run loop.
 */
#include "ScenarioRunner.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Facility/App/RadioReaders.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/CoreBluetooth/Haptics.h"
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/Value.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"

using nlohmann::json;

namespace {

// These live at namespace scope because Member returns a reference to its fallback, and a
// temporary passed there would dangle once the call's statement ended.
const json kNoValue;
const json kNoList = json::array();
const json kNoObject = json::object();

// A member of the scenario read in place, the fallback (one of the above)
// when absent: the file's values are never copied.
const json& Member(const json& object, const char* key, const json& fallback) {
  // A key that is present with a null value yields that null and not the fallback, so Integer and
  // CheckWaits test for null themselves. On a value that is not an object, find returns end() and
  // the fallback is used.
  const auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

// A whole-number field of an action (a floor, a level, a state), the
// fallback when absent; as the library reads it, but refused when no 64-bit
// integer holds it (the library's cast would overflow).
platform::Result<std::int64_t> Integer(const json& action, const char* key, std::int64_t fallback) {
  const json& field = Member(action, key, kNoValue);
  if (field.is_null()) return fallback;
  // Unsigned is tested first because is_number_integer is true for it as well, and a value above
  // INT64_MAX would then slip through. The bound of 9.2e18 lies just under INT64_MAX, about
  // 9.223e18, so a float that passes can be cast; the cast drops its fraction, 2.7 giving 2. Text
  // and booleans fail all three tests.
  const bool fits = field.is_number_unsigned() ? field.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                    : field.is_number_float()  ? std::isfinite(field.get<double>()) &&
                                                    std::fabs(field.get<double>()) < 9.2e18
                                               : field.is_number_integer();
  if (!fits) return platform::Status::InvalidArgument(std::string(key) + " must be a whole number");
  return field.get<std::int64_t>();
}

// Each wait a finite number of seconds from 0, all of them together at
// most kMaxWaitSeconds; checked before anything plays.
platform::Status CheckWaits(const json& actions) {
  double total = 0;
  for (const json& a : actions) {
    // Malformed actions are passed over here because play refuses them itself when it reaches
    // them. An action that is not text simply compares unequal to "wait".
    if (!a.is_object() || Member(a, "action", kNoValue) != "wait") continue;
    const json& seconds = Member(a, "seconds", kNoValue);
    if (seconds.is_null()) continue;
    if (!seconds.is_number() || !std::isfinite(seconds.get<double>()) || seconds.get<double>() < 0)
      return platform::Status::InvalidArgument("wait needs a finite number of seconds >= 0");
    total += seconds.get<double>();
    // Tested after each addition, so the sum stops growing as soon as it passes the limit and
    // cannot overflow to infinity. With a limit of 86400, waits of 50000 and 40000 are refused at
    // the second.
    if (total > ScenarioRunner::kMaxWaitSeconds)
      return platform::Status::InvalidArgument("the waits add up to more than " +
                                               platform::FormatDouble(ScenarioRunner::kMaxWaitSeconds) + " s");
  }
  return platform::Status::OK();
}

std::string ErrorText(const BleSdkErrorPtr& e) {
  return "code=" + std::to_string(e->errorCode()) + " \"" + e->errorMessage() + "\"";
}

// Every callback is reduced to one call of line(), so the stamp and the escaping are applied in a
// single place. The stream and the clock are held by reference and must outlive the delegate.
class PrintingDelegate : public BleManagerDelegate {
 public:
  PrintingDelegate(std::ostream& out, const platform::ManualClock& clock) : out_(out), clock_(clock) {}
  void line(const std::string& text) {
    char stamp[32];
    // Seconds since setStart, padded to eight characters so that the lines align: 12.5 prints as
    // "[  12.500] ". snprintf cuts a longer stamp short instead of overrunning the buffer.
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", clock_.uptime() - start_);
    // Names and ids come from the scenario: printed with their control
    // characters escaped.
    out_ << stamp << uikit::ScreenPrinter::escaped(text) << "\n";
  }
  void setStart(double start) { start_ = start; }
  void onInitSuccessWithSuccessMsg(const std::string& m) override { line("onInitSuccessWithSuccessMsg: " + m); }
  void onInitFailureWithError(const BleSdkErrorPtr& e) override { line("onInitFailureWithError: " + ErrorText(e)); }
  void onScanSuccessWithSuccessMsg(const std::string& m) override { line("onScanSuccessWithSuccessMsg: " + m); }
  void onScanFailureWithError(const BleSdkErrorPtr& e) override { line("onScanFailureWithError: " + ErrorText(e)); }
  void onBleManagerSuccessWithSuccessMsg(const std::string& m) override {
    line("onBleManagerSuccessWithSuccessMsg: " + m);
  }
  void onBleManagerFailureWithError(const BleSdkErrorPtr& e) override {
    line("onBleManagerFailureWithError: " + ErrorText(e));
  }
  void onCommandSendSuccessWithSuccessMsg(const std::string& m) override {
    line("onCommandSendSuccessWithSuccessMsg: " + m);
  }
  void onGetDeviceListSuccessWithSuccessMsg(const std::string& m, const std::vector<BLEDeviceEntry>& list) override {
    // The list prints after the message as id and quoted name, separated by commas; an empty list
    // prints as [].
    std::string text = "onGetDeviceListSuccessWithSuccessMsg: " + m + " [";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) text += ", ";
      text += list[i].at("unique_id") + " \"" + list[i].at("device_name") + "\"";
    }
    line(text + "]");
  }
  void onGetDeviceListFailureWithError(const BleSdkErrorPtr& e) override {
    line("onGetDeviceListFailureWithError: " + ErrorText(e));
  }

 private:
  std::ostream& out_;
  const platform::ManualClock& clock_;
  double start_ = 0;
};

}  // namespace

// The order of the members matters: they are destroyed in reverse, so the readers, whose callbacks
// hold a raw pointer to the delegate, go before the delegate, and the delegate before the clock it
// refers to.
struct ScenarioRunner::State {
  std::ostream& out;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<PrintingDelegate> delegate;
  std::unique_ptr<corebluetooth::SimulatedReaders> readers;
  explicit State(std::ostream& o) : out(o) {}
};

ScenarioRunner::ScenarioRunner(std::ostream& out) : state_(std::make_unique<State>(out)) {}
ScenarioRunner::~ScenarioRunner() = default;

platform::Status ScenarioRunner::run(const json& scenario) {
  // A field of the wrong type makes json::value throw; a scenario file is
  // outside input, so that is a refusal, not an abort.
  try {
    // A refused scenario leaves nothing of its own to run later.
    platform::Status status = play(scenario);
    // By now play has returned and its local engine reference is gone, so this also drops work
    // queued while that was released. The same holds in the catch below, which runs after play has
    // unwound.
    if (!status.ok()) platform::RunLoop::main().removeAllPending();
    return status;
  } catch (const json::exception& e) {
    platform::RunLoop::main().removeAllPending();
    return platform::Status::InvalidArgument(std::string("scenario field of the wrong type: ") + e.what());
  }
}

platform::Status ScenarioRunner::play(const json& scenario) {
  State& s = *state_;
  platform::Clock::setCurrent(s.clock);
  s.delegate = std::make_shared<PrintingDelegate>(s.out, *s.clock);
  // The clock belongs to the runner and keeps its time between runs, so the start is taken again
  // here and each run's stamps begin at 0.000.
  s.delegate->setStart(s.clock->uptime());
  auto& radio = corebluetooth::CBRadio::shared();
  radio.reset();
  // The count printed at the end is this run's, not the process's.
  corebluetooth::Haptics::shared().reset();
  auto& defaults = platform::UserDefaults::standard();

  const json& actions = Member(scenario, "actions", kNoList);
  if (!actions.is_array()) return platform::Status::InvalidArgument("actions must be a list");
  if (platform::Status waits = CheckWaits(actions); !waits.ok()) return waits;

  // Stored values.
  const json& stored = Member(scenario, "defaults", kNoObject);
  if (!stored.is_object()) return platform::Status::InvalidArgument("defaults must be an object");
  // Scenario names on the left, the engine's own storage keys on the right. A name outside this
  // table is refused, so a misspelt default cannot go unnoticed.
  const std::map<std::string, const char*> keys{{"tagId", TarneloBLEKeys::tagId},
                                                {"destinationFloor", TarneloBLEKeys::destinationFloor},
                                                {"boardingFloor", TarneloBLEKeys::boardingFloor},
                                                {"selectedFloor", TarneloBLEKeys::selectedFloor},
                                                {"sensitivity", TarneloBLEKeys::sensitivity},
                                                {"shouldAllowPunch", TarneloBLEKeys::shouldAllowPunch},
                                                {"encryptionKey", TarneloBLEKeys::encryptionKey}};
  for (auto& [name, value] : stored.items()) {
    auto key = keys.find(name);
    if (key == keys.end()) return platform::Status::InvalidArgument("unknown default " + name);
    // The JSON type picks the stored type: "3" is kept as text and 3 as an integer. A boolean is
    // neither, so shouldAllowPunch given as true is refused.
    if (value.is_string()) defaults.setString(value.get<std::string>(), key->second);
    else if (value.is_number_integer()) defaults.setInteger(value.get<std::int64_t>(), key->second);
    else return platform::Status::InvalidArgument("default " + name + " must be text or integer");
  }

  // Readers.
  auto* delegate = s.delegate.get();
  // Captures the raw pointer, which stays valid because State owns both the delegate and the
  // readers that keep this callback.
  auto print = [delegate](const std::string& line) { delegate->line(line); };
  s.readers = std::make_unique<corebluetooth::SimulatedReaders>(RadioReaders::engineValues(), print, print);
  if (platform::Status loaded = s.readers->load(scenario); !loaded.ok()) return loaded;

  // The engine.
  auto engine = TarneloBLE::create();
  engine->setBleManagerDelegate(s.delegate);
  for (const json& a : actions) {
    // The checks run in this order because operator[] on a const object requires the key to exist.
    // Actions are checked one at a time, so those before a bad one have already played and
    // printed.
    if (!a.is_object() || !a.contains("action") || !a["action"].is_string())
      return platform::Status::InvalidArgument("each action needs an \"action\" name");
    const std::string name = a["action"].get<std::string>();
    if (name == "startScan") {
      engine->startScan();
    } else if (name == "startScanWithTapAndGo") {
      engine->startScanWithTapAndGoWithTapAndGoEnabled(a.value("enabled", true));
    } else if (name == "stopScan") {
      engine->stopScan();
    } else if (name == "tapAndGoData") {
      const auto sensitivity = Integer(a, "sensitivity", 2);
      if (!sensitivity.ok()) return sensitivity.status();
      engine->insertTapAndGoDataWithTag(a.value("tag", ""), 0, 0, 0, *sensitivity);
    } else if (name == "punch") {
      // A floor left out is read from the stored values at this moment, so it reflects the
      // scenario's defaults and whatever earlier actions stored. With a stored destinationFloor of
      // 5, a punch without the field uses 5 and one with 7 uses 7.
      const auto destination = Integer(a, "destinationFloor", defaults.integerForKey(TarneloBLEKeys::destinationFloor));
      const auto boarding = Integer(a, "boardingFloor", defaults.integerForKey(TarneloBLEKeys::boardingFloor));
      const auto selected = Integer(a, "selectedFloor", defaults.integerForKey(TarneloBLEKeys::selectedFloor));
      // All three must be checked before they are dereferenced below; the first bad one, in this
      // order, gives the message.
      for (const auto* floor : {&destination, &boarding, &selected})
        if (!floor->ok()) return floor->status();
      engine->makePunchWithTagId(a.value("tag", defaults.stringForKey(TarneloBLEKeys::tagId).value_or("")),
                                 *destination, *boarding, *selected, a.value("reader", ""));
    } else if (name == "deviceList") {
      engine->getDeviceList();
    } else if (name == "disconnect") {
      radio.disconnect(a.value("reader", ""), std::nullopt);
    } else if (name == "bluetoothState") {
      const auto state = Integer(a, "state", 5);
      // Integer admits any 64-bit value, so the range is narrowed to int before the cast to the
      // enum. A field of the wrong type gets this same message.
      if (!state.ok() || *state < INT_MIN || *state > INT_MAX)
        return platform::Status::InvalidArgument("state must be a whole number from " + std::to_string(INT_MIN) +
                                                 " to " + std::to_string(INT_MAX));
      radio.setState(static_cast<corebluetooth::CBManagerState>(*state));
    } else if (name == "wait") {
      s.clock->runFor(a.value("seconds", 0.0));
      // Skips the runUntilIdle that ends the other actions, so a wait goes through runFor alone.
      continue;
    } else {
      return platform::Status::InvalidArgument("unknown action " + name);
    }
    s.clock->runUntilIdle();
  }
  // Needed for a scenario that ends in a wait, and placed before the count so that vibrations from
  // this last work are included.
  s.clock->runUntilIdle();
  s.delegate->line("vibrations=" + std::to_string(corebluetooth::Haptics::shared().vibrationCount()));
  // The engine is let go before the queue is emptied, so anything queued during its release is
  // dropped too and cannot run in a later scenario.
  engine.reset();
  platform::RunLoop::main().removeAllPending();
  return platform::Status::OK();
}
