// apm-interp <program file> <events file>
// Runs an event-editing program written in the JSON test notation over
// events as the measurement engine does, so that its answer is the engine's:
// each event takes the engine's public log call's road (its name checked, a
// "screen_view" handed to the engine's screen reporter, whose screen-view
// event is what follows; any other event made with the engine's limits, the
// current screen's parameters and "_o") and is handed to the program in the
// engine's form; the program is loaded from its program message by the
// engine's loader, into the same event editing with the same budget.
// Prints, one JSON line per event, the event the engine would write and the
// events the program created that it would write.
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPKeyValueStore.h"
#include "Analytics/Interpreter/APMPMessageLogger.h"
#include "Analytics/Interpreter/APMPObjectProvider.h"
#include "Analytics/Interpreter/Messages/APMPProgramMessageConverter.h"
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/JsonText.h"
#include "Platform/Foundation/Value.h"

namespace {

bool readFile(const char* path, std::string* out) {
  auto bytes = platform::FileManager::defaultManager().contentsAtPath(path);
  if (!bytes.ok()) return false;
  out->assign(bytes->begin(), bytes->end());
  return true;
}

nlohmann::json errorJson(const APMPError& e) { return {{"domain", e.domainName()}, {"code", e.code}}; }

// An event as the engine writes it, in the form programs see.
nlohmann::json eventJson(const APMEvent& event) { return APMPTestNotation::jsonFromEvent(event.editEvent()); }

APMParameterObjects ObjectsOf(const APMEvent::Parameters& parameters) {
  APMParameterObjects objects;
  for (const auto& [key, value] : parameters) objects.emplace(key, value);
  return objects;
}

// The engine's public log call, up to the event it hands to its intake: the
// engine's screen reporter (its shared one) tracks screen views and hands
// their events here, as it hands them to the engine's internal-event entry.
class PublicLogCall {
 public:
  PublicLogCall() : reporter_(APMScreenViewReporter::sharedInstance()) {
    APMEngineHooks::setTimedInternalEventLogger(
        [this](const std::string& origin, const std::string& name, double timestamp,
               const APMEvent::Parameters& parameters) {
          std::lock_guard<std::mutex> lock(mu_);
          handed_.push_back(APMEvent::initLoggedEvent(origin, false, name, timestamp, ObjectsOf(parameters), {}));
        });
  }
  ~PublicLogCall() { APMEngineHooks::setTimedInternalEventLogger(nullptr); }
  PublicLogCall(const PublicLogCall&) = delete;
  PublicLogCall& operator=(const PublicLogCall&) = delete;

  // The event the engine's intake gets of an app's log call with the given
  // name and parameters at that time; none when the call logs nothing.
  std::optional<APMEvent> log(const nlohmann::json& given, double timestamp) {
    const std::string name = given["name"].get<std::string>();
    APMParameterObjects parameters;
    if (given.contains("params")) {
      for (const auto& [key, value] : given["params"].items()) parameters.emplace(key, platform::Value::fromJson(value));
    }
    if (APMRefusedPublicEventNameCode(name) != 0) return std::nullopt;
    if (name == kAPMScreenViewEventName) {
      reporter_->trackScreenWithParameters(parameters, timestamp);
      reporter_->waitForTrackedScreenViews();
      std::lock_guard<std::mutex> lock(mu_);
      std::optional<APMEvent> view = handed_.empty() ? std::nullopt : std::move(handed_.front());
      handed_.clear();
      return view;
    }
    APMParameterObjects screen;
    if (std::shared_ptr<const APMEvent::Parameters> current = reporter_->screenParametersForEvent(parameters)) {
      screen = ObjectsOf(*current);
    }
    return APMEvent::initLoggedEvent("app", true, name, timestamp, parameters, screen);
  }

 private:
  std::shared_ptr<APMScreenViewReporter> reporter_;
  std::mutex mu_;
  std::vector<std::optional<APMEvent>> handed_;
};

// The modules the engine gives programs, over what a tool has: no settings
// (each asked for answers its default) and the application's details
// without a version.
void addEngineModules(APMPEventEditing& editing) {
  auto logger = std::make_shared<APMTesselLogger>(
      [](int64_t level, int64_t code, const std::string& message, const std::vector<std::string>& contexts) {
        std::cerr << "log level " << level << " code " << code << ": " << message;
        for (const auto& c : contexts) std::cerr << " " << c;
        std::cerr << "\n";
      });
  editing.setModuleCreator([logger] { return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPMessageLogger(logger))); },
                           u"internal.logger");
  editing.setModuleCreator(
      [] {
        return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPKeyValueStore(
            u"internal.remoteConfig", [](const std::string&) -> std::optional<std::string> { return std::nullopt; })));
      },
      u"internal.remoteConfig");
  editing.setModuleCreator(
      [] {
        return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPObjectProvider(u"internal.appMetadata", [] {
          return APMPPlatformObject::dictionary(
              {{"platform", APMPPlatformObject::string("ios")},
               {"package_name", APMPPlatformObject::string(APMMainBundle::bundleIdentifier())},
               {"kvl_version", APMPPlatformObject::integer(kAPMMeasurementLibraryVersion)}});
        })));
      },
      u"internal.appMetadata");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: apm-interp <program file> <events file>\n";
    return 2;
  }
  std::string programText, eventsText, parseError;
  if (!readFile(argv[1], &programText)) {
    std::cerr << "apm-interp: cannot read " << argv[1] << "\n";
    return 2;
  }
  if (!readFile(argv[2], &eventsText)) {
    std::cerr << "apm-interp: cannot read " << argv[2] << "\n";
    return 2;
  }
  APMPProgram program;
  if (!APMPTestNotation::parseProgramText(programText, &program, &parseError)) {
    std::cerr << "apm-interp: " << argv[1] << ": " << parseError << "\n";
    return 2;
  }
  const nlohmann::json events = platform::JsonText::parse(eventsText);
  std::vector<APMPEvent> checked;
  if (events.is_discarded() || !APMPTestNotation::parseEvents(events, &checked, &parseError)) {
    std::cerr << "apm-interp: " << argv[2] << ": " << (events.is_discarded() ? "events are not valid JSON" : parseError)
              << "\n";
    return 2;
  }

  APMPEventEditing editing;
  addEngineModules(editing);
  APMPError loadError;
  if (!APMPProgramMessageConverter::loadProgram(editing, *APMPProgramMessageConverter::messageFromProgram(program),
                                                &loadError) ||
      loadError) {
    std::cout << platform::JsonText::dump(nlohmann::json{{"load_error", errorJson(loadError)}}) << "\n";
    return 1;
  }
  PublicLogCall logCall;
  for (size_t i = 0; i < events.size(); ++i) {
    std::optional<APMEvent> event = logCall.log(events[i], checked[i].timestamp());
    if (!event) {
      std::cout << platform::JsonText::dump(nlohmann::json{{"refused", true}}) << "\n";
      continue;
    }
    APMPError error;
    const bool handled = editing.handleEvent(event->editEvent(), &error);
    nlohmann::json line;
    line["handled"] = handled;
    nlohmann::json created = nlohmann::json::array();
    if (error) {
      // The engine writes the event as it came, and nothing else.
      line["error"] = errorJson(error);
      line["event"] = eventJson(*event);
    } else {
      const APMPEventContext& context = editing.eventContext();
      std::optional<APMEvent> edited;
      if (editing.hasEdits()) edited = APMEvent::eventFromEditEvent(context.outputEvent(), &*event);
      line["event"] = eventJson(edited ? *edited : *event);
      line["edited"] = editing.hasEdits();
      for (const APMPEvent& e : context.eventsToLog()) {
        if (std::optional<APMEvent> extra = APMEvent::eventFromCreatedEvent(e)) created.push_back(eventJson(*extra));
      }
    }
    line["created"] = created;
    std::cout << platform::JsonText::dump(line) << "\n";
  }
  APMMeasurementMonitor().waitForPendingWork();
  return 0;
}
