// What the event code reaches of the engine, which is built above it: where
// internal events (error events among them) go, and the parameter limits of
// the engine's remote configuration. APMEngineHooks fills both when the engine
// installs its logger and its configuration; until then internal events are
// dropped and the limits are the configuration's defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Analytics/Engine/Events/APMEvent.h"

class APMEventHooks {
 public:
  using InternalEventLogger =
      std::function<void(const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters)>;

  static void setInternalEventLogger(InternalEventLogger logger);
  static InternalEventLogger internalEventLogger();
  static void logInternalEvent(const std::string& origin, const std::string& name,
                               const APMEvent::Parameters& parameters);

  // What sanitising reads of the configuration; the defaults are what a
  // configuration without these settings answers.
  struct ParameterLimits {
    static constexpr int32_t kDefaultMaxPublicEventParams = 25;
    static constexpr bool kDefaultItemScopedCustomParameterEnabled = true;
    static constexpr int32_t kDefaultMaxItemScopedCustomParameters = 27;

    int32_t maxPublicEventParams = kDefaultMaxPublicEventParams;
    bool itemScopedCustomParameterEnabled = kDefaultItemScopedCustomParameterEnabled;
    int32_t maxItemScopedCustomParameters = kDefaultMaxItemScopedCustomParameters;
  };
  // Asked on every read, so a configuration that changes is followed.
  static void setParameterLimitsProvider(std::function<ParameterLimits()> provider);
  static ParameterLimits parameterLimits();

  // Back to the defaults.
  static void reset();
};
