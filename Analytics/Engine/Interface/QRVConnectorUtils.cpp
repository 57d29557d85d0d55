/*
 * Holds the name lists and the checks that decide which origins, events, parameters and user
 * properties a sibling library may use. Each list is a heap object that is created on first use
 * and not deleted, so a reference to it stays valid even while the process shuts down. The checks
 * are mostly lookups of a whole name in one of the sets. Only the check for setting a user
 * property goes further and also searches the name with compiled patterns.
 */
#include "Analytics/Engine/Interface/QRVConnectorUtils.h"

#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Platform/Foundation/Utf8.h"

namespace {

// Generous for these short fixed patterns; only a runaway search reaches it.
constexpr int32_t kRegexStepLimit = 100000;
constexpr int32_t kRegexStackBytes = 64 * 1024;

// The transparent std::less<> of Names lets find take the string_view as it is, without building a
// std::string for each lookup.
bool Contains(const QRVConnectorUtils::Names& names, std::string_view name) { return names.find(name) != names.end(); }

}  // namespace

const QRVConnectorUtils::Names& QRVConnectorUtils::allowedListenerOrigins() {
  static const Names* names = new Names{"ixom", "crash", "cxo"};
  return *names;
}

const QRVConnectorUtils::Names& QRVConnectorUtils::blocklistedOrigins() {
  static const Names* names = new Names{"auto", "app", "pl"};
  return *names;
}

const QRVConnectorUtils::Names& QRVConnectorUtils::blocklistedEventNames() {
  static const Names* names = new Names{"_e", "_f", "_iap", "_s", "_au"};
  return *names;
}

const QRVConnectorUtils::Names& QRVConnectorUtils::blocklistedParameters() {
  static const Names* names = new Names{"_r", "_dbg"};
  return *names;
}

const QRVConnectorUtils::Names& QRVConnectorUtils::blocklistedUserProperties() {
  static const Names* names = new Names{"_fot", "_ln", "_id", "_fi", "_lte", "_sid", "_sno"};
  return *names;
}

const std::vector<std::string>& QRVConnectorUtils::blocklistedUserPropertyPatterns() {
  // The patterns are searched anywhere in a name, so the anchors make them cover the whole of it:
  // "_ltv_USD" and "_cc3" match, while "_ltv_USDX" and "_cc6" do not.
  static const std::vector<std::string>* patterns = new std::vector<std::string>{"^_ltv_[A-Z]{3}$", "^_cc[1-5]{1}$"};
  return *patterns;
}

const QRVConnectorUtils::Names& QRVConnectorUtils::hiddenEventNames() {
  static const Names* names =
      new Names{"_xa",  "_xu", "_aq", "_aa",      "_ai",       "_ac",           "campaign_details",
                "_iapx", "_ug", "_exp_set", "_exp_clear", "_exp_activate", "_exp_timeout",     "_exp_expire"};
  return *names;
}

bool QRVConnectorUtils::isOriginAllowed(std::string_view origin) { return !Contains(blocklistedOrigins(), origin); }

bool QRVConnectorUtils::isAppOrigin(std::string_view origin) {
  // The plus sign is part of the prefix, so "app+x" counts as the app's origin but "apple" does
  // not.
  return origin == "app" || origin.starts_with("app+");
}

bool QRVConnectorUtils::isListenerOriginAllowed(std::string_view origin) {
  return Contains(allowedListenerOrigins(), origin);
}

bool QRVConnectorUtils::isEventNameAllowedForListeners(std::string_view name) {
  return !Contains(hiddenEventNames(), name);
}

bool QRVConnectorUtils::shouldLogEventWithName(std::string_view name, const APMParameterObjects& parameters) {
  if (name.empty() || Contains(blocklistedEventNames(), name)) return false;
  // The mere presence of a blocked key refuses the whole event, whatever its value; the parameter
  // is not stripped.
  for (const std::string& blocked : blocklistedParameters()) {
    if (parameters.find(blocked) != parameters.end()) return false;
  }
  return true;
}

bool QRVConnectorUtils::isUserPropertyAllowed(std::string_view name, std::string_view origin) {
  if (name.empty()) return false;
  // This must come before the list lookup: "_ln" is in the list too, which would refuse it for
  // these two origins as well.
  if (name == "_ln") return origin == "mxo" || origin == "ixom";
  if (Contains(blocklistedUserProperties(), name)) return false;
  // Compiled once per process; each search makes its own matcher, which a
  // compiled pattern allows from any thread.
  static const std::vector<APMPRegexSearch::Pattern>* compiled = [] {
    auto* patterns = new std::vector<APMPRegexSearch::Pattern>;
    for (const std::string& pattern : blocklistedUserPropertyPatterns()) {
      // The result is stored even when it is empty, because the loop below takes an empty entry as
      // a refusal.
      patterns->push_back(APMPRegexSearch::compile(platform::Utf8::toUtf16(pattern), false));
    }
    return patterns;
  }();
  const std::u16string subject = platform::Utf8::toUtf16(name);
  for (const APMPRegexSearch::Pattern& pattern : *compiled) {
    // A pattern that did not compile, or a search that gives no answer,
    // refuses the name rather than let a reserved one through.
    if (!pattern ||
        APMPRegexSearch::find(*pattern, subject, kRegexStepLimit, kRegexStackBytes).outcome !=
            APMPRegexSearch::Outcome::kNotFound) {
      return false;
    }
  }
  return true;
}

bool QRVConnectorUtils::isUserPropertyAllowedForQuery(std::string_view name) {
  if (name.empty()) return false;
  // "_fot" may be read although isUserPropertyAllowed refuses to set it; other names with a
  // leading underscore stay hidden.
  if (name == "_fot") return true;
  return !name.starts_with("_");
}
