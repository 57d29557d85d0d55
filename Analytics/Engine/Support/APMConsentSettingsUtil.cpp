/*
 * Holds one process-wide consent state and reaches it through one serial queue. Getters run a
 * block synchronously and hand back its result, while most setters post a block and return at
 * once. Blocks on the queue use ConsentState() and the Locked helpers rather than the public
 * getters, which would wait for the queue they are already on. Settings are stored as given and
 * judged on reading: StatusIn treats an unrecognised value as unset. Alongside them runs a table
 * of one diagnostic number per consent type, refreshed on source changes and before the
 * diagnostics string is built.
 */
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Platform/Foundation/DispatchQueue.h"

namespace {

using Settings = APMConsentSettingsUtil::Settings;

// Touched only on the consent queue.
struct State {
  // None means nothing was set, which differs from an empty dictionary: isAdUserDataDenied follows
  // a delegation only when this holds a value.
  std::optional<Settings> current;
  std::optional<Settings> defaults;
  std::optional<Settings> delegated;
  int64_t source = APMConsentSettingsUtil::kSourceNone;
  int64_t version = 1;
  // None until first needed, so code that indexes it builds the zeroed table first.
  std::optional<std::map<std::string, int64_t>> diagnosticSources;
};

// The state is never deleted, so a block that still runs while the process exits finds a live
// object.
State& ConsentState() {
  static State* state = new State;
  return *state;
}

// Capturing result by reference works because sync returns only after the block has run; T has to
// be default-constructible.
template <typename T>
T OnQueue(const std::function<T()>& read) {
  T result{};
  APMConsentSettingsUtil::serialQueue()->sync([&] { result = read(); });
  return result;
}

// The block can outlive the caller's frame, so the setters capture their arguments by value.
void Async(std::function<void()> block) { APMConsentSettingsUtil::serialQueue()->async(std::move(block)); }

// The valid status of the type in the settings, else none.
std::optional<std::string> StatusIn(const std::optional<Settings>& settings, std::string_view type) {
  if (!settings) return std::nullopt;
  auto it = settings->find(type);
  if (it == settings->end()) return std::nullopt;
  return APMConsentSettingsUtil::statusOf(it->second);
}

// An unset or unrecognised status compares unequal to "denied", so it counts as not denied.
bool IsDeniedLocked(std::string_view type) {
  return StatusIn(ConsentState().current, type) == std::string(APMConsentSettingsUtil::kDenied);
}

void ResetDiagnosticSourcesLocked() {
  std::map<std::string, int64_t> table;
  for (const char* type : APMConsentSettingsUtil::consentTypes()) table[type] = 0;
  ConsentState().diagnosticSources = std::move(table);
}

// Recomputes the number of each type. A type without a valid current status gets 2, 1 or 9 on
// every refresh. A type with one changes only when fromSourceChange is true; otherwise it keeps
// its number, including one stored by setDiagnosticSource.
void RefreshDiagnosticSourcesLocked(bool fromSourceChange) {
  State& state = ConsentState();
  if (!state.diagnosticSources) ResetDiagnosticSourcesLocked();
  for (const char* type : APMConsentSettingsUtil::consentTypes()) {
    int64_t& d = (*state.diagnosticSources)[type];
    std::string_view name(type);
    if (!StatusIn(state.current, type)) {
      // Delegation is tested before the defaults, so ad_user_data gets 2 even when it also has a
      // default. Both tests look only for the key, not for a valid status.
      if (name == APMConsentSettingsUtil::kAdUserData && state.delegated && state.delegated->contains(name)) {
        // The two storage types are kept out of the default case: with defaults for ad_storage and
        // ad_personalization and no current settings, the first gets 9 and the second 1.
        d = 2;
      } else if (state.defaults && state.defaults->contains(name) && !name.ends_with("_storage")) {
        d = 1;
      } else {
        d = 9;
      }
    } else if (fromSourceChange) {
      switch (state.source) {
        case APMConsentSettingsUtil::kSource3P: d = 5; break;
        case APMConsentSettingsUtil::kSource3PRestored: d = 3; break;
        case APMConsentSettingsUtil::kSource1P: d = 5; break;
        case APMConsentSettingsUtil::kSource1PRestored: d = 4; break;
        default: d = 0; break;
      }
    }
  }
}

std::string ValueText(const platform::Value& value) {
  if (const std::string* text = value.getString()) return *text;
  return value.description();
}

}  // namespace

// Code 1 is index 0 of consentTypes(), so reordering that array would change what the
// configuration codes mean.
std::optional<std::string> APMConsentTypeName(int64_t code) {
  if (code < 1 || code > 4) return std::nullopt;
  return std::string(APMConsentSettingsUtil::consentTypes()[static_cast<size_t>(code - 1)]);
}

std::optional<std::string> APMConsentStatusName(int64_t code) {
  if (code == 1) return std::string(APMConsentSettingsUtil::kGranted);
  if (code == 2) return std::string(APMConsentSettingsUtil::kDenied);
  return std::nullopt;
}

// Both the type codes and the digit positions in consentDiagnostics depend on this order.
const std::array<const char*, 4>& APMConsentSettingsUtil::consentTypes() {
  static const std::array<const char*, 4> types{kAdStorage, kAnalyticsStorage, kAdUserData, kAdPersonalization};
  return types;
}

const std::shared_ptr<platform::DispatchQueue>& APMConsentSettingsUtil::serialQueue() {
  static const auto* queue =
      new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create("APMConsentSettingsUtilQueue"));
  return *queue;
}

std::optional<std::string> APMConsentSettingsUtil::statusOf(const platform::Value& value) {
  const std::string* text = value.getString();
  if (text == nullptr) return std::nullopt;
  std::string lower(*text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold for non-ASCII bytes. "GRANTED" becomes "granted"; text with
  // surrounding spaces matches neither word.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == kGranted || lower == kDenied) return lower;
  return std::nullopt;
}

std::optional<Settings> APMConsentSettingsUtil::consentSettings() {
  return OnQueue<std::optional<Settings>>([] { return ConsentState().current; });
}

std::optional<Settings> APMConsentSettingsUtil::defaultSettings() {
  return OnQueue<std::optional<Settings>>([] { return ConsentState().defaults; });
}

std::optional<Settings> APMConsentSettingsUtil::delegatedSettings() {
  return OnQueue<std::optional<Settings>>([] { return ConsentState().delegated; });
}

int64_t APMConsentSettingsUtil::consentSource() {
  return OnQueue<int64_t>([] { return ConsentState().source; });
}

int64_t APMConsentSettingsUtil::version() {
  return OnQueue<int64_t>([] { return ConsentState().version; });
}

// Store the settings before calling this. The refresh gives a type that has no status yet 9, 2 or
// 1, and a later setConsentSettings with a value does not recompute it.
void APMConsentSettingsUtil::setConsentSource(int64_t source) {
  Async([source] {
    ConsentState().source = source;
    RefreshDiagnosticSourcesLocked(true);
  });
}

void APMConsentSettingsUtil::setVersion(int64_t version) {
  Async([version] {
    if (version == 1 || version == 2) ConsentState().version = version;
  });
}

void APMConsentSettingsUtil::setConsentSettings(const std::optional<Settings>& settings) {
  Async([settings] {
    ConsentState().current = settings;
    // With current already none, the refresh moves every type to 2, 1 or 9, so no number derived
    // from the old source remains.
    if (!settings) {
      ConsentState().source = kSourceNone;
      RefreshDiagnosticSourcesLocked(true);
    }
  });
}

void APMConsentSettingsUtil::setDefaultSettings(const std::optional<Settings>& settings) {
  Async([settings] { ConsentState().defaults = settings; });
}

void APMConsentSettingsUtil::setDelegatedSettings(const std::optional<Settings>& settings) {
  Async([settings] { ConsentState().delegated = settings; });
}

// Reading, merging and storing happen in one block, so updates from two threads cannot overwrite
// each other's entries. The source and the diagnostic numbers stay as they were.
void APMConsentSettingsUtil::updateSettings(const Settings& settings) {
  Async([settings] {
    Settings merged = ConsentState().current.value_or(Settings{});
    for (const auto& [type, status] : settings) merged[type] = status;
    ConsentState().current = std::move(merged);
  });
}

bool APMConsentSettingsUtil::isAdStorageDenied() {
  return OnQueue<bool>([] { return IsDeniedLocked(kAdStorage); });
}

bool APMConsentSettingsUtil::isAnalyticsStorageDenied() {
  return OnQueue<bool>([] { return IsDeniedLocked(kAnalyticsStorage); });
}

bool APMConsentSettingsUtil::isAdUserDataDenied() {
  return OnQueue<bool>([] {
    const State& state = ConsentState();
    std::optional<std::string> status = StatusIn(state.current, kAdUserData);
    // A delegation's value is the name of another consent type. With {"ad_user_data":
    // "ad_storage"} delegated and ad_storage currently "denied", the answer is denied. If the
    // named type has no valid status, the default decides.
    if (!status && state.delegated && state.current) {
      auto delegate = state.delegated->find(kAdUserData);
      if (delegate != state.delegated->end()) {
        if (const std::string* type = delegate->second.getString()) status = StatusIn(state.current, *type);
      }
    }
    if (!status) status = StatusIn(state.defaults, kAdUserData);
    // With no status from any of the three steps the result is false.
    return status == std::string(kDenied);
  });
}

std::optional<bool> APMConsentSettingsUtil::adPersonalization() {
  return OnQueue<std::optional<bool>>([]() -> std::optional<bool> {
    std::optional<std::string> status = StatusIn(ConsentState().current, kAdPersonalization);
    if (!status) status = StatusIn(ConsentState().defaults, kAdPersonalization);
    if (!status) return std::nullopt;
    return *status == kGranted;
  });
}

Settings APMConsentSettingsUtil::consentSettingsFromDictionary(const Settings& dictionary) {
  Settings out;
  for (const char* type : consentTypes()) {
    auto it = dictionary.find(type);
    if (it != dictionary.end()) out[type] = it->second;
  }
  return out;
}

Settings APMConsentSettingsUtil::consentSettingsFromPlist() {
  static const std::pair<const char*, const char*> kKeys[] = {
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", kAdStorage},
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", kAnalyticsStorage},
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_AD_USER_DATA", kAdUserData},
  };
  Settings out;
  for (const auto& [key, type] : kKeys) {
    auto value = APMMainBundle::infoValue(key);
    // A missing or non-numeric entry leaves the type out, which means unset rather than denied.
    // Among numbers, 0 denies and everything else grants.
    if (!value || !value->isNumber()) continue;
    out[type] = platform::Value(value->numberAsDouble().value_or(0) != 0 ? kGranted : kDenied);
  }
  return out;
}

// Takes its own snapshot through consentSettings(), so it must not run on the consent queue. No
// previous value, or a null one, leaves before null and the loop then treats both storage types as
// not denied earlier.
bool APMConsentSettingsUtil::didWithdrawPreviousConsent(const std::optional<platform::Value>& previous) {
  const Settings* before = nullptr;
  if (previous && !previous->isNull()) {
    before = previous->getDictionary();
    if (before == nullptr) return false;
  }
  std::optional<Settings> now = consentSettings();
  if (!now) return false;
  if (before != nullptr && *before == *now) return false;
  for (const char* type : {kAdStorage, kAnalyticsStorage}) {
    std::optional<std::string> was;
    if (before != nullptr) {
      auto it = before->find(type);
      if (it != before->end()) was = statusOf(it->second);
    }
    // An absent earlier status counts as not denied: from {} to ad_storage "denied" is a
    // withdrawal, from "denied" to "denied" is not.
    if (was != std::string(kDenied) && StatusIn(now, type) == std::string(kDenied)) return true;
  }
  return false;
}

// True when the given source may take over from the current one, equality included: current 100
// against 10 is true, 30 against 30 is true, 10 against 30 is false.
bool APMConsentSettingsUtil::isConsentSourceHigherPriority(int64_t source) { return consentSource() >= source; }

// Reads current settings only, not defaults or delegations. With ad_storage granted and
// analytics_storage unset, version 1 gives "G11-" and version 2 gives "G2Gg".
std::string APMConsentSettingsUtil::consentSignals() {
  return OnQueue<std::string>([] {
    bool second = ConsentState().version == 2;
    std::string out = second ? "G2" : "G1";
    for (const char* type : {kAdStorage, kAnalyticsStorage}) {
      std::optional<std::string> status = StatusIn(ConsentState().current, type);
      if (!status) {
        out += second ? 'g' : '-';
      } else if (*status == kGranted) {
        out += second ? 'G' : '1';
      } else {
        out += second ? 'D' : '0';
      }
    }
    return out;
  });
}

// The number lasts only while the type has a valid current status and no source change follows;
// any other refresh replaces it.
void APMConsentSettingsUtil::setDiagnosticSource(int64_t source, const std::string& consentType) {
  Async([source, consentType] {
    if (!ConsentState().diagnosticSources) ResetDiagnosticSourcesLocked();
    (*ConsentState().diagnosticSources)[consentType] = source;
  });
}

std::string APMConsentSettingsUtil::consentDiagnostics() {
  return OnQueue<std::string>([] {
    // Must come first: it creates the table if there is none, with all four types, which the at()
    // lookups below rely on.
    RefreshDiagnosticSourcesLocked(false);
    const State& state = ConsentState();
    bool noDefaults = !state.defaults && !state.delegated;
    // The leading "1" is followed by the numbers in consentTypes() order. Granted ad_storage,
    // denied analytics_storage, then source kSource3P and no defaults give "15599".
    std::string out = "1";
    for (const char* type : consentTypes()) {
      int64_t source = state.diagnosticSources->at(type);
      if (noDefaults && !StatusIn(state.current, type)) source = 9;
      out += std::to_string(source);
    }
    return out;
  });
}

// This and refreshDiagnosticSources wait for the queue, unlike the setters, so neither may be
// called from a block running on it.
void APMConsentSettingsUtil::resetDiagnosticSources() { serialQueue()->sync([] { ResetDiagnosticSourcesLocked(); }); }

void APMConsentSettingsUtil::refreshDiagnosticSources(bool fromSourceChange) {
  serialQueue()->sync([fromSourceChange] { RefreshDiagnosticSourcesLocked(fromSourceChange); });
}

void APMConsentSettingsUtil::unsetAdPersonalization() {
  Async([] {
    // Only the current entry goes; adPersonalization() can still answer from the defaults. If the
    // type is still unset at the next refresh, the 0 stored below turns into 1 or 9.
    if (ConsentState().current) ConsentState().current->erase(kAdPersonalization);
    if (!ConsentState().diagnosticSources) ResetDiagnosticSourcesLocked();
    (*ConsentState().diagnosticSources)[kAdPersonalization] = 0;
  });
}

std::string APMConsentSettingsUtil::description() {
  return OnQueue<std::string>([] {
    const std::optional<Settings>& current = ConsentState().current;
    auto shown = [&current](const char* type) -> std::optional<std::string> {
      if (!current) return std::nullopt;
      auto it = current->find(type);
      if (it == current->end()) return std::nullopt;
      return ValueText(it->second);
    };
    std::string out;
    // The storage types are always listed and read as granted when absent, whereas the other two
    // appear only when stored. Current {"ad_storage": "denied"} gives "ad_storage is denied.
    // analytics_storage is granted."
    for (const char* type : {kAdStorage, kAnalyticsStorage}) {
      if (!out.empty()) out += " ";
      out.append(type).append(" is ").append(shown(type).value_or(kGranted)).append(".");
    }
    for (const char* type : {kAdUserData, kAdPersonalization}) {
      if (auto value = shown(type)) out.append(" ").append(type).append(" is ").append(*value).append(".");
    }
    return out;
  });
}

// The version survives this call, and the diagnostic table is zeroed rather than removed.
void APMConsentSettingsUtil::clearAllSettings() {
  Async([] {
    ConsentState().source = kSourceNone;
    ConsentState().current.reset();
    ConsentState().defaults.reset();
    ConsentState().delegated.reset();
    ResetDiagnosticSourcesLocked();
  });
}

void APMConsentSettingsUtil::resetForTesting() {
  serialQueue()->sync([] { ConsentState() = State{}; });
}
