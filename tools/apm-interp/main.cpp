// apm-interp <program file> <events file>
// Runs an event-editing program written in the JSON test notation over
// events as the measurement engine does, so that its answer is the engine's:
// each event is made as the engine makes an app event logged through its
// interface (its name checked, its parameters held to the engine's limits,
// "_o" added) and handed to the program in the engine's form; the program
// is loaded from its program message by the engine's loader, into the same
// event editing with the same budget. Prints, one JSON line per event, the
// event the engine would write and the events the program created that it
// would write.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPKeyValueStore.h"
#include "Analytics/Interpreter/APMPMessageLogger.h"
#include "Analytics/Interpreter/APMPObjectProvider.h"
#include "Analytics/Interpreter/Messages/APMPProgramMessageConverter.h"
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"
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

// The event the engine makes of an app's log call with the given name and
// parameters at that time; none when it would not log it.
std::optional<APMEvent> engineEvent(const nlohmann::json& given, double timestamp) {
  const std::string name = given["name"].get<std::string>();
  APMParameterObjects parameters;
  if (given.contains("params")) {
    for (const auto& [key, value] : given["params"].items()) parameters.emplace(key, platform::Value::fromJson(value));
  }
  const bool isPublic = !name.empty() && name[0] != '_';
  return APMEvent::initWithOrigin("app", isPublic, name, timestamp, 0, std::move(parameters));
}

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
  for (size_t i = 0; i < events.size(); ++i) {
    std::optional<APMEvent> event = engineEvent(events[i], checked[i].timestamp());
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
