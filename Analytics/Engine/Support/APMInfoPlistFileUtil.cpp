/*
 * Searches for the configuration list and reads it into a dictionary. The path of the engine's own
 * bundle is state shared by the whole process behind a mutex, and it must be set before a lookup
 * that relies on it. Nothing found is cached, so each call searches and reads again.
 */
#include "Analytics/Engine/Support/APMInfoPlistFileUtil.h"

#include <mutex>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"

namespace {

// `path` is read and written only with `mu` held.
struct EngineBundle {
  std::mutex mu;
  std::optional<std::string> path;
};

EngineBundle& Engine() {
  static auto* bundle = new EngineBundle;
  return *bundle;
}

}  // namespace

void APMInfoPlistFileUtil::setEngineResourcesBundlePath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(Engine().mu);
  Engine().path = std::move(path);
}

std::optional<std::string> APMInfoPlistFileUtil::engineResourcesBundlePath() {
  // The path is copied out under the lock, so the caller searches the bundle without holding it.
  std::lock_guard<std::mutex> lock(Engine().mu);
  return Engine().path;
}

std::optional<std::string> APMInfoPlistFileUtil::trivandelServiceInfoPlistPath() {
  if (auto path = platform::Bundle::main().pathForResource(kResourceName, kResourceType)) return path;
  auto enginePath = engineResourcesBundlePath();
  if (!enginePath) return std::nullopt;
  return platform::Bundle(*enginePath).pathForResource(kResourceName, kResourceType);
}

std::optional<platform::Value::Dictionary> APMInfoPlistFileUtil::dictionaryFromTrivandelServiceInfoPlist() {
  auto path = trivandelServiceInfoPlistPath();
  // A list that is absent is not logged here; one that is present but unreadable is.
  if (!path) return std::nullopt;
  auto list = platform::PropertyList::readFile(*path);
  if (!list.ok() || !list->isDictionary()) {
    APMMeasurementMonitor().logWithLevel(2, 20008, "Service configuration file is not a readable dictionary",
                                         *path);
    return std::nullopt;
  }
  // Returned as a copy, because `list` ends with this call.
  return *list->getDictionary();
}
