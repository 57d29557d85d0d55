/*
 * Records five pieces of launch work as named hooks and supplies the work of the first one. Static
 * registrars hand each name and a small function to the hook registry during static
 * initialisation, and the functions run later, when launch calls them. The first hook makes the
 * public classes known by name and sets up the public analytics class; the others call straight
 * into the engine, the connector and the screen reporter.
 */
#include "Analytics/Engine/Interface/APMLoadHooks.h"

#include <any>

#include "Analytics/Engine/Interface/QRVAnalytics.h"
#include "Analytics/Engine/Interface/QRVAnalyticsConnector.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/APMPublicAnalyticsClass.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/LoadHookRegistry.h"

namespace {

// Each name is used twice, by its registrar and in hookNames(), so a new hook needs an entry in
// both.
constexpr const char* kPublicClassesHook = "QRVAnalytics";
constexpr const char* kLoadTimeHook = "APMAnalytics";
constexpr const char* kLaunchSubscriptionHook = "APMMeasurement";
constexpr const char* kConnectorHook = "QRVAnalyticsConnector";
constexpr const char* kViewControllerHooksHook = "APMScreenViewReporter";

// Only records the hooks: the clock, bundle, logger and files are set up by
// the program or test before launch runs them.
const platform::LoadHookRegistry::Registrar kPublicClasses{kPublicClassesHook,
                                                           [] { APMLoadHooks::registerPublicClasses(); }};
// Objects like these are initialised in the order they are defined in a source file, so moving a
// registrar changes the order in which the hooks are recorded. The result is discarded because the
// call matters only for fixing the load time.
const platform::LoadHookRegistry::Registrar kLoadTime{kLoadTimeHook, [] { (void)APMAnalytics::loadTimestamp(); }};
const platform::LoadHookRegistry::Registrar kLaunchSubscription{
    kLaunchSubscriptionHook, [] { APMMeasurement::subscribeForAppDidFinishLaunchingNotifications(); }};
const platform::LoadHookRegistry::Registrar kConnector{kConnectorHook,
                                                       [] { QRVAnalyticsConnector::registerWithCore(); }};
const platform::LoadHookRegistry::Registrar kViewControllerHooks{
    kViewControllerHooksHook, [] { APMScreenViewReporter::registerViewControllerHooks(); }};

}  // namespace

const std::vector<std::string>& APMLoadHooks::publicClassNames() {
  static const auto* names = new std::vector<std::string>{
      QRVAnalytics::kClassName,
      "QRVAMeasurement",
      "QRVAScreenViewReporter",
      "QRVAAdExposureReporter",
      "QRVAConditionalUserProperty",
      "QRVAConditionalUserPropertyController",
      "QRVAEvent",
      "QRVAIdentifiers",
      "QRVAUserAttribute",
      "QRVAValue",
  };
  return *names;
}

const std::vector<std::string>& APMLoadHooks::hookNames() {
  // Listed in the same order as the registrars above; keep the two in step.
  static const auto* names = new std::vector<std::string>{kPublicClassesHook, kLoadTimeHook, kLaunchSubscriptionHook,
                                                          kConnectorHook, kViewControllerHooksHook};
  return *names;
}

void APMLoadHooks::registerPublicClasses() {
  auto& registry = platform::ClassRegistry::shared();
  for (const auto& name : publicClassNames()) registry.registerClass(name);
  // The one the engine asks something of.
  registry.registerClass(QRVAnalytics::kClassName,
                         [] { return std::any(APMPublicAnalyticsClass{&QRVAnalytics::topLevelVersion}); });
  QRVAnalytics::installSharedInstance();
  QRVAnalytics::registerStartWithCore();
}
