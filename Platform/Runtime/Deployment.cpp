/*
 * Resolves the service hosts and the extra certificate file from built-in values that a property
 * list can override key by key. Each getter goes through Current(), which loads the list on first
 * use and keeps the result, so a later change to the variable or the file goes unseen until
 * resetForTesting(). Problems with the list are logged and not passed on to the getters' callers.
 */
#include "Platform/Runtime/Deployment.h"

#include <mutex>

#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"

namespace platform {

namespace {

// Starts out with the built-in hosts, so Load() can return it as it stands at each early exit.
struct Values {
  std::string measurementHost = Deployment::kShippedMeasurementServiceHost;
  std::string adsConversionHost = Deployment::kShippedAdsConversionServiceHost;
  std::string searchAdsHost = Deployment::kShippedSearchAdsAttributionServiceHost;
  std::optional<std::string> trustedCertificates;
};

struct State {
  std::mutex mu;
  // Empty until the first read and again after a reset.
  std::optional<Values> values;
};

State& Shared() {
  static State* state = new State;
  return *state;
}

// Writes *out only for a non-empty text, so the caller's default survives a missing or unusable
// key. A missing key is normal and is not logged.
void Take(const Value::Dictionary& list, const std::string& path, const char* key, std::string* out) {
  auto it = list.find(key);
  if (it == list.end()) return;
  const std::string* text = it->second.getString();
  if (text == nullptr || text->empty()) {
    LogWarning("Deployment list " + path + ": \"" + key + "\" is not text; the shipped value holds");
    return;
  }
  *out = *text;
}

Values Load() {
  Values values;
  auto path = Environment::nonEmptyValue(Environment::Variable::kFacilityDeployment);
  if (!path) return values;
  auto list = PropertyList::readFile(*path);
  if (!list.ok()) {
    LogWarning("Deployment list " + *path + " does not read (" + list.status().message() +
               "); the shipped values hold");
    return values;
  }
  const Value::Dictionary* dictionary = list.value().getDictionary();
  if (dictionary == nullptr) {
    LogWarning("Deployment list " + *path + " is not a dictionary; the shipped values hold");
    return values;
  }
  Take(*dictionary, *path, Deployment::kMeasurementServiceHostKey, &values.measurementHost);
  Take(*dictionary, *path, Deployment::kAdsConversionServiceHostKey, &values.adsConversionHost);
  Take(*dictionary, *path, Deployment::kSearchAdsAttributionServiceHostKey, &values.searchAdsHost);
  // This value has no built-in default, so it goes through a local text: still empty afterwards
  // means that the list gave none.
  std::string certificates;
  Take(*dictionary, *path, Deployment::kTrustedCertificatesFileKey, &certificates);
  if (!certificates.empty()) values.trustedCertificates = certificates;
  return values;
}

Values Current() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  // Loading under the lock lets threads that arrive together share one read. A failed load also
  // fills the values, so it is neither retried nor logged again.
  if (!Shared().values) Shared().values = Load();
  return *Shared().values;
}

}  // namespace

std::string Deployment::measurementServiceHost() { return Current().measurementHost; }

std::string Deployment::adsConversionServiceHost() { return Current().adsConversionHost; }

std::string Deployment::searchAdsAttributionServiceHost() { return Current().searchAdsHost; }

std::optional<std::string> Deployment::trustedCertificatesFile() { return Current().trustedCertificates; }

void Deployment::resetForTesting() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().values.reset();
}

}  // namespace platform
