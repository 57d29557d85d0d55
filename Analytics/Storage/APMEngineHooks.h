// Seams through which storage reaches engine services that are built above
// it (the facade, the engine's remote configuration, the screen reporter).
// Each hook has a safe default until the engine installs its own. The
// internal-event logger and the configuration's parameter limits are passed
// on to APMEventHooks, which the event code below storage reads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Events/APMEventHooks.h"

class APMRemoteConfig;

class APMEngineHooks {
 public:
  using InternalEventLogger = APMEventHooks::InternalEventLogger;

  // The facade's internal event entry (error events); default drops them.
  static void setInternalEventLogger(InternalEventLogger logger);
  static void logInternalEvent(const std::string& origin, const std::string& name,
                               const APMEvent::Parameters& parameters);
  // The same entry at a given time (seconds since 1970), for events that
  // happened before they are handed on; without one installed, the entry
  // above takes them (stamped when handed on).
  using TimedInternalEventLogger = std::function<void(const std::string& origin, const std::string& name,
                                                      double timestamp, const APMEvent::Parameters& parameters)>;
  static void setTimedInternalEventLogger(TimedInternalEventLogger logger);
  static void logInternalEvent(const std::string& origin, const std::string& name, double timestamp,
                               const APMEvent::Parameters& parameters);

  // The engine's deletion of the purchase fingerprints of a batch that was
  // dropped after they were stored; default: none installed.
  using PurchaseFingerprintsForgetter = std::function<void(const std::vector<std::string>& fingerprints)>;
  static void setPurchaseFingerprintsForgetter(PurchaseFingerprintsForgetter forgetter);
  // False (nothing done) when no forgetter is installed.
  static bool forgetPurchaseFingerprints(const std::vector<std::string>& fingerprints);

  // The engine's remote configuration; default: the shared default instance.
  static void setRemoteConfigProvider(std::function<std::shared_ptr<APMRemoteConfig>()> provider);
  static std::shared_ptr<APMRemoteConfig> remoteConfig();
  // True once the engine installed its remote configuration provider.
  static bool hasRemoteConfigProvider();
  // True once that provider gives the engine's own configuration, not the
  // default instance it answers with before the engine's start made one.
  static bool hasEngineRemoteConfig();

  // The app state; default: the shared screen-view reporter's, through the
  // hooks below; inactive while none is installed.
  static void setAppActiveProvider(std::function<bool()> provider);
  static bool isAppActive();
  // The screen-view reporter's app state and the drop of its shared instance
  // that reset() runs. Installed by what asks for the app state, before it
  // asks: the screen-view reporter when its shared instance is made, the
  // engine when it is made, an ad exposure reporter when it is made.
  static void setScreenReporterHooks(std::function<bool()> appActive, std::function<void()> reset);

  // Automatic screen reporting of the screen reporter; default: off.
  static void setAutomaticScreenReportingEnabled(bool enabled);
  static bool automaticScreenReportingEnabled();

  // Whether persisted configuration lives under Application Support (default
  // off). Kept in the facade's analytics suite, which the facade's own
  // accessors read and write too: the server's choice, copied here by one
  // process, decides where the next one keeps its configuration.
  static constexpr const char* kAnalyticsSuiteName = "APMAnalyticsSuiteName";
  static constexpr const char* kPersistentConfigInApplicationSupportEnabledKey =
      "persistent_config_in_application_support_enabled";
  static void setPersistentConfigInApplicationSupportEnabled(bool enabled);
  static bool persistentConfigInApplicationSupportEnabled();

  // What the engine reports of itself. Read without a hop onto its worker
  // queue; default: no engine.
  struct EngineState {
    bool exists = false;
    bool componentsInitialized = false;
    bool enabled = false;
  };
  static void setEngineState(EngineState state);
  static EngineState engineState();
  static bool engineExists();
  // Exists and has initialised its components.
  static bool engineHasInitializedComponents();
  // Exists and is enabled.
  static bool engineIsEnabled();

  // The facade's reset of analytics data and its user-property entry. Every
  // call is recorded; a handler, when set, runs after the record.
  static void setResetAnalyticsDataHandler(std::function<void()> handler);
  static void resetAnalyticsData();
  static int resetAnalyticsDataCallCount();
  using UserPropertyHandler = std::function<void(const std::optional<std::string>& value, const std::string& name)>;
  static void setUserPropertyStringHandler(UserPropertyHandler handler);
  static void setUserPropertyString(const std::optional<std::string>& value, const std::string& name);
  // (value, name) of every call, oldest first.
  static std::vector<std::pair<std::optional<std::string>, std::string>> userPropertyStringCalls();

  // Back to the defaults (tests).
  static void reset();
};
