// What the engine asks of the public class QRVAnalytics, which it finds by
// name in platform::ClassRegistry: the public interface registers that class
// with a factory giving this (APMLoadHooks). A class registered by name
// only, or not at all, answers nothing.
#pragma once

#include <functional>
#include <string>

struct APMPublicAnalyticsClass {
  // The vendor's top-level version ("10.17.0"); empty when not answered.
  std::function<std::string()> topLevelVersion;
};
