// Raw-event metadata, bundling of raw events into the upload queue, and
// event sampling: the part of the engine between a stored raw event and a
// queued bundle. Worker queue only.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Measurement/APMBundleConsent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Protobuf/APMPBEventFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/SaturatingCast.h"

using namespace apm_bundle_fields;
using namespace apm_event_fields;
using platform::SaturatingCast;

namespace {

// Created events may carry times far beyond the 64-bit range once scaled or
// floored: every conversion to an integer saturates.
int64_t Millis(double seconds) { return SaturatingCast::toInt64(seconds * 1000.0); }

// The bounds are applied before the cast, which would otherwise wrap. They matter for day numbers:
// a time saturated at the 64-bit maximum in milliseconds is still about 1.07e11 days, far past
// int32, and becomes 2147483647.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit to return.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Store lookups return nothing both when there is no row and when the query fails. The error tells
// the two apart, so it must be fresh or still clear when it is handed to the lookup.
bool HasBundlingError(const APMError& error) { return !error.domain().empty() || error.code() != 0; }

// An absent parameter, or one that holds another type, is simply not equal: a double 1.0 does not
// match the integer 1.
bool IntParameterEquals(const APMEvent& event, std::string_view name, int64_t value) {
  const APMValue* parameter = event.parameter(name);
  return parameter != nullptr && parameter->isInt64() && parameter->int64Value() == value;
}

// The length of the event's wire form: the stored encoding plus the name
// field, which the store keeps in a column of its own.
int64_t EncodedEventSize(size_t dataSize, const APMEvent& event) {
  size_t size = dataSize;
  const std::string& name = event.name();
  // One tag byte, the length as a varint, then the text: the name "_e" adds 1 + 1 + 2 = 4 bytes.
  // An empty name adds nothing.
  if (!name.empty()) size += 1 + APMPBVarintSize(name.size()) + name.size();
  return static_cast<int64_t>(size);
}

// Deletes the bundled run and, once no raw event refers to it, its metadata.
bool APMDeleteBundledRawEvents(APMDatabase& database, int64_t maxRowID, int64_t metadataFingerprint) {
  // The events go first, so that the query after them sees only what remains. A run cut short by a
  // limit leaves later events with the same metadata, and those still need it. The callers turn a
  // false into a failed transaction.
  APMError error;
  if (!database.deleteRawEventsWithMaxRowID(maxRowID, &error)) {
    Log().logWithLevel(1, 23119, "Unable to delete raw events. RowID, error", maxRowID, error);
    return false;
  }
  auto contains = database.containsRawEventWithMetadataFingerprint(metadataFingerprint, &error);
  if (!contains) {
    Log().logWithLevel(1, 23120, "Unable to query existence of raw event. Metadata, error", metadataFingerprint,
                       error);
    return false;
  }
  // An answer that does not read as a number counts as 1, "still referred to", so doubt keeps the
  // metadata instead of deleting it.
  if (contains->numberAsInt64().value_or(1) == 0 &&
      !database.deleteRawEventMetadataWithMetadataFingerprint(metadataFingerprint, &error)) {
    Log().logWithLevel(1, 23121, "Unable to delete raw event metadata. Metadata, error", metadataFingerprint,
                       error);
    return false;
  }
  return true;
}

// A user property of the metadata that does not convert (a text that is not
// UTF-8, stored before such texts were refused) would fail its audience
// evaluation and roll back every run of its raw events: it leaves the
// bundle, and the stored property of that name goes too while it is the
// same unreadable one (a later value set under the name stays).
bool DropUserAttributesThatDoNotConvert(APMDatabase& database, APMPBMeasurementBundle* bundle) {
  auto attributes = APMPBGetMessageArray<APMPBUserAttribute>(bundle, kBundleUserAttributes);
  const auto converts = [](const std::shared_ptr<APMPBUserAttribute>& attribute) {
    return APMUserAttribute::initWithProtoUserAttribute(*attribute).has_value();
  };
  // With nothing to drop, the bundle's array is left as it is and the store is not queried.
  if (std::all_of(attributes.begin(), attributes.end(), converts)) return true;
  std::vector<std::shared_ptr<APMPBUserAttribute>> kept;
  for (const auto& attribute : attributes) {
    if (converts(attribute)) {
      kept.push_back(attribute);
      continue;
    }
    auto name = APMPBGetString(attribute.get(), kUserAttributeName);
    Log().logWithLevel(4, 23265, "Deleting user property that cannot be converted. Name",
                       name ? APMLogContext(*name) : APMLogContext());
    // Already left out of the bundle by not being added to kept; without a name there is no stored
    // property to look for.
    if (!name || name->empty()) continue;
    APMError error;
    auto stored = database.containsUserAttributeWithName(*name, &error);
    // Deletes only when a row exists, reads back as nothing and the read set no error. A property
    // that reads well is a later value and stays; a read that sets an error falls through to the
    // check below.
    if (stored && stored->numberAsInt64().value_or(0) != 0 && !database.userAttributeWithName(*name, &error) &&
        !HasBundlingError(error)) {
      database.deleteUserAttributeWithName(*name, &error);
    }
    // All the store calls above share one error, so this single check covers the existence query,
    // the read and the deletion. The false makes bundleRawEvents roll back.
    if (HasBundlingError(error)) {
      Log().logWithLevel(1, 23266, "Unable to delete user property that cannot be converted. Name, error", *name,
                         error);
      return false;
    }
  }
  APMPBSetMessageArray(bundle, kBundleUserAttributes, kept);
  return true;
}

std::shared_ptr<APMPBEventParam> IntParameter(const std::string& name, int64_t value) {
  auto parameter = std::make_shared<APMPBEventParam>();
  APMPBSetString(parameter.get(), kParamName, name);
  APMPBSetInt64(parameter.get(), kParamInt, value);
  return parameter;
}

// Adds an integer parameter unless the event has one of that name.
void AddSamplingParameter(APMPBEvent* event, const std::string& name, int64_t value) {
  // The list is read, extended and set back as a whole. An existing parameter wins over the new
  // value, so a "_sr" or "_efs" that the event already carries is kept unchanged.
  auto parameters = APMPBGetMessageArray<APMPBEventParam>(event, kEventParams);
  for (const auto& parameter : parameters) {
    if (APMPBGetString(parameter.get(), kParamName) == name) {
      Log().logWithLevel(4, 23156, "Event parameter already exists. Parameter name", name);
      return;
    }
  }
  parameters.push_back(IntParameter(name, value));
  APMPBSetMessageArray(event, kEventParams, parameters);
}

// Returns 0 to upperBound - 1. The bound must be at least 1, because 0 - 1 wraps to 4294967295;
// isEventBundledAfterRoll passes 2 or more. Each thread seeds a generator of its own once, so no
// lock is needed.
uint32_t UniformRoll(uint32_t upperBound) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, upperBound - 1)(generator);
}

}  // namespace

// ---- Metadata ----

std::shared_ptr<APMPBMeasurementBundle> APMMeasurement::createRawEventMetadataWithUserAttributes(
    const std::vector<APMUserAttribute>& userAttributes) {
  // Builds the part of a bundle that is known before bundling: app, device, consent and user
  // properties. The bundle index, the start and end times and the experiment IDs are added by
  // bundleRawEvents through its helpers.
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  auto config = remoteConfigInstance();
  APMPBSetString(bundle.get(), kBundlePlatform, "ios");
  APMPBSetInt32(bundle.get(), kBundleProtocolVersion, 1);
  APMIdentity* identity = identity_.get();
  if (identity != nullptr) {
    APMPBSetString(bundle.get(), kBundleAppID, identity->appID());
    APMPBSetString(bundle.get(), kBundleAppVersion, identity->appVersion());
    auto kvlAppID = identity->appIDFromKVL();
    auto pellumarAppID = identity->appIDFromPellumar();
    // At most one of the two IDs is written. The second is used only when the first is absent or
    // empty.
    if (kvlAppID && !kvlAppID->empty()) {
      APMPBSetString(bundle.get(), kBundleKVLAppID, *kvlAppID);
    } else if (pellumarAppID && !pellumarAppID->empty()) {
      APMPBSetString(bundle.get(), kBundlePellumarAppID, *pellumarAppID);
    }
  }
  APMPBSetInt64(bundle.get(), kBundleLibraryVersionAtCreation, APMIdentity::appMeasurementLibraryVersion());
  if (identity != nullptr) {
    std::string installationID = identity->quorvaneInstallationID();
    if (!installationID.empty()) APMPBSetString(bundle.get(), kBundleInstallationID, installationID);

    bool sessionExpired = sessionReporter_ != nullptr && sessionReporter_->isSessionExpired();
    // Without a persisted config the session number is 0, and without a session reporter the
    // session counts as not expired.
    int64_t sessionNumber = persistedConfig_ != nullptr ? persistedConfig_->sessionNumber() : 0;
    auto token =
        identity->sessionStitchingTokenWithSessionNumber(sessionNumber, sessionExpired, hasUserPropertyUserIDOnWorkerQueue());
    // The token is stored here whatever the stitching setting is; bundleRawEvents clears it again
    // if the feature is off or analytics storage is denied by the time the bundle is made.
    if (token && !token->empty()) APMPBSetString(bundle.get(), kBundleSessionStitchingToken, *token);

    // Each part of the version is set on its own. A part that is missing leaves its field unset,
    // which is distinct from a version part of 0.
    if (auto major = identity->appVersionMajor()) APMPBSetInt32(bundle.get(), kBundleAppVersionMajor, *major);
    if (auto minor = identity->appVersionMinor()) APMPBSetInt32(bundle.get(), kBundleAppVersionMinor, *minor);
    if (auto release = identity->appVersionRelease()) {
      APMPBSetInt32(bundle.get(), kBundleAppVersionRelease, *release);
    }
  }

  bool dmaConsent = config != nullptr && config->DMAConsentEnabled();
  // Comes ahead of the consentSignals() call below; keep the two in this order.
  if (config != nullptr) APMSyncConsentSignalsVersion(config->consentSignalsG2Enabled());
  if (identity != nullptr) {
    APMApplyConsentToBundle(bundle.get(), APMConsentSettingsUtil::consentSignals(),
                            config != nullptr && config->gateIDFAOnATTMASEnabled(), *identity, true);
  }
  if (dmaConsent) {
    APMApplyConsentDiagnosticsToBundle(bundle.get(), APMConsentSettingsUtil::consentDiagnostics(),
                                       APMConsentSettingsUtil::isAdUserDataDenied(), nullptr, *config, true);
  }

  APMEnvironmentInfo& environment = APMEnvironmentInfo::sharedInstance();
  APMPBSetString(bundle.get(), kBundleDeviceModel, environment.deviceModel());
  APMPBSetString(bundle.get(), kBundleOSVersion, environment.deviceOSVersion());
  APMPBSetInt32(bundle.get(), kBundleTimeZoneOffsetMinutes, environment.timeZoneOffsetMinutes());
  if (auto language = environment.userDefaultLanguage()) {
    APMPBSetString(bundle.get(), kBundleUserDefaultLanguage, *language);
  }

  // With no user properties passed in, the array stays unset and the stored "_npa" is not looked
  // up either.
  if (!userAttributes.empty()) {
    std::vector<std::shared_ptr<APMPBUserAttribute>> attributes;
    attributes.reserve(userAttributes.size() + 1);
    bool hasNpa = false;
    for (const auto& attribute : userAttributes) {
      if (auto proto = attribute.protoUserAttribute()) attributes.push_back(std::move(proto));
      // Goes by the name alone: a passed "_npa" that has no wire form still counts as present, and
      // the stored one is then not added in its place.
      hasNpa = hasNpa || attribute.name() == "_npa";
    }
    // Under DMA consent the stored "_npa" joins the list when the caller did not pass one; the
    // extra slot reserved above is for it. A failed lookup only leaves the property out, and the
    // metadata is still made.
    if (dmaConsent && !hasNpa && database_ != nullptr) {
      APMError error;
      if (auto npa = database_->userAttributeWithName("_npa", &error)) {
        if (auto proto = npa->protoUserAttribute()) attributes.push_back(std::move(proto));
      }
    }
    APMPBSetMessageArray(bundle.get(), kBundleUserAttributes, attributes);
  }
  return bundle;
}

// ---- Bundling ----

bool APMMeasurement::bundleRawEvents() {
  // Makes at most one bundle per call. Selection, evaluation, insertion and deletion share one
  // transaction, so a false from any step leaves the raw events in place for a later try.
  if (database_ == nullptr) return false;
  // Kept apart from the transaction's own result: the lambda returns true for "nothing wrong",
  // which includes having nothing to do. An empty store commits with consumed still false, and the
  // method returns false.
  bool consumed = false;
  bool committed = database_->performTransaction([&] {
    // No other connection commits inside this exclusive transaction: the
    // answers kept by table stamp ask for other commits once, not per read.
    APMSqliteStore::OneCommitCheck commitsChecked(database_->sqliteStore());
    APMError error;
    auto fingerprintValue = database_->nextMetadataFingerprintToProcess(&error);
    if (!fingerprintValue) {
      // No fingerprint and no error means that no raw event is waiting.
      if (!HasBundlingError(error)) return true;
      Log().logWithLevel(1, 23095, "Unable to fetch next event metadata. Error", error);
      return false;
    }
    int64_t fingerprint = fingerprintValue->numberAsInt64().value_or(0);

    auto selection = rawEventsWithMetadataFingerprint(fingerprint);
    if (!selection) return false;
    // The run holds nothing but rows that do not decode. Left in place, it would be selected again
    // on each call and no later event would get its turn.
    if (selection->noneDecoded) {
      Log().logWithLevel(2, 23263, "Deleting raw events that cannot be decoded. Max row ID", selection->maxRowID);
      if (!APMDeleteBundledRawEvents(*database_, selection->maxRowID, fingerprint)) return false;
      consumed = true;
      return true;
    }
    // Not a single row was taken, so maxRowID is -1 here and must not reach the deletion.
    if (selection->rawEvents.empty()) return true;

    auto bundle = database_->queryRawEventsMetadataWithFingerprint(fingerprint, &error);
    if (bundle == nullptr) {
      Log().logWithLevel(1, 23098, "Unable to fetch event metadata. Metadata fingerprint, error", fingerprint, error);
      // An error may pass, so the events stay for another try. The case without an error is
      // permanent and is handled below.
      if (HasBundlingError(error)) return false;
      // No row, or one that does not decode: these raw events can never make
      // a bundle, and as the oldest they would hold back all the others.
      if (!APMDeleteBundledRawEvents(*database_, selection->maxRowID, fingerprint)) return false;
      consumed = true;
      return true;
    }

    // Must run before the first evaluation of user properties, which happens in
    // evaluationTimeFromRawEvents at a session start.
    if (!DropUserAttributesThatDoNotConvert(*database_, bundle.get())) return false;

    auto rawEvents = processRawEvents(selection->rawEvents, fingerprint, selection->maxRowID);
    if (!rawEvents) return false;
    // processRawEvents has already deleted the run when it rejects all of its events, so there is
    // nothing left to delete here.
    if (rawEvents->empty()) return true;

    // All the regular-expression work of the bundle's audience evaluations
    // is held to one account: at a session start, its user properties', then its events' and
    // user properties' below.
    APMAudienceMatchAccount matchAccount;
    // Comes before the event aggregates are updated: at a session start it clears the session
    // counts in the store, and the events of this batch must then be counted on top of the cleared
    // values.
    evaluationTimeFromRawEvents(*rawEvents, bundle.get(), &matchAccount);

    bool isRealtime = false;
    // front() is valid because an empty list returned above. The minimum and maximum are searched
    // for since rows are ordered by ID, which need not be the order of their times. One real-time
    // event makes the whole bundle real-time.
    double start = rawEvents->front().rawEvent().timestamp();
    double end = start;
    for (const auto& rawEvent : *rawEvents) {
      isRealtime = isRealtime || rawEvent.rawEvent().isRealtime();
      start = std::min(start, rawEvent.rawEvent().timestamp());
      end = std::max(end, rawEvent.rawEvent().timestamp());
    }
    // The batch's audience results are held, not saved after every event
    // (each carries the batch's times): the bundle takes them below, and
    // whatever it does not take is saved once.
    APMAudienceTimestampsCache cache(&matchAccount);
    cache.holdResults();
    auto updated = eventsAfterUpdatingEventAggregates(*rawEvents, &cache);
    if (!updated) return false;
    std::vector<std::shared_ptr<APMPBEvent>> wireEvents = std::move(*updated);

    auto config = remoteConfigInstance();
    // Sampling comes after the aggregates and audiences have seen the batch, so an event that is
    // sampled out still counts there. sampleEvents also reads back the aggregate rows just
    // written. In debug mode no event is sampled out.
    if (config != nullptr && config->isEventSamplingEnabled() && !Log().isDebugModeEnabled()) {
      APMError samplingError;
      auto sampled = sampleEvents(wireEvents, &samplingError);
      if (!sampled) return false;
      wireEvents = std::move(*sampled);
    }
    if (wireEvents.empty()) {
      Log().logWithLevel(5, 23159, "No events left after sampling. Dropping bundle");
      // There is no bundle to carry the held results, so they are saved before the raw events go.
      // App metadata has not been touched yet, so a dropped bundle uses up no bundle index.
      if (audience_ != nullptr && !audience_->saveHeldResults(&cache)) return false;
      if (!APMDeleteBundledRawEvents(*database_, selection->maxRowID, fingerprint)) return false;
      consumed = true;
      return true;
    }
    // The wire events are not used again: moved into the bundle, not copied.
    APMPBMoveMessageArray(bundle.get(), kBundleEvents, wireEvents);

    // Reached only once there are events to send, because it advances the bundle index and
    // replaces the stored times of the last bundle.
    if (!updateAppMetadataForBundle(bundle.get(), start, end)) return false;

    // Taken from the bundle, so the evaluation below sees the properties that travel with it. The
    // call that follows is not given the bundle and does not alter this list.
    auto attributes = APMPBGetMessageArray<APMPBUserAttribute>(bundle.get(), kBundleUserAttributes);
    if (config != nullptr && config->DMAConsentEnabled() && shouldUpdateNPAUserProperty_) {
      setPersonalizedAdsUserPropertyOnWorkerQueue();
      shouldUpdateNPAUserProperty_ = false;
    }
    // The audiences' results are decided on (and what is left out logged)
    // here, and made, stored and compressed into the bundle one audience at
    // a time as it is stored: together they can come to hundreds of megabytes.
    std::optional<APMAudienceBundleResults> results;
    if (audience_ != nullptr) {
      for (const auto& attribute : attributes) {
        // Shares the cache with the events, so the results of both are gathered together by
        // resultsForBundle. The batch's earliest time serves as the evaluation time.
        if (!audience_->evaluateFiltersForNanoUserProperty(*attribute, &cache, start)) return false;
      }
      results = audience_->resultsForBundle(&cache);
      // Unreadable results do not cost the bundle: they are saved as held and the bundle goes on
      // without them. Only a failure of that save rolls back.
      if (!results) {
        Log().logWithLevel(1, 23113, "Unable to read audience evaluation results");
        if (!audience_->saveHeldResults(&cache)) return false;
      }
    }

    addBundleMetadataIntoBundle(bundle.get(), start, end);

    bool stitching = config != nullptr && config->sessionStitchingTokenFeatureEnabled();
    // Checked against the settings of this moment, since the token was put into the metadata when
    // that was created and consent may have changed in between.
    if (!stitching || APMConsentSettingsUtil::isAnalyticsStorageDenied()) {
      APMPBClearField(bundle.get(), kBundleSessionStitchingToken);
    }

    using Streamed = APMDatabase::StreamedResults;
    // Stays empty when there is no audience object or its results could not be read. insertBundle
    // is then handed an empty function.
    APMDatabase::AudienceResultsSource source;
    if (results) {
      // Captures locals by reference, so it may be called only while insertBundle below is running
      // and must not be kept beyond it.
      source = [&](const std::function<bool(const platform::Bytes&)>& put) {
        using Taken = APMAudienceBundleResults::Taken;
        // Tells the two ways of not finishing apart: a leaf that has no encoding fails the
        // insertion, while any other stop lets the bundle go without its results.
        bool refused = false;
        if (results->forEachLeaf([&](std::shared_ptr<APMPBAudienceLeafFilterResult> leaf) {
              auto encoding = leaf->protoBuffer();
              refused = !encoding;
              // One the row cannot hold is left out; the next may fit.
              return refused ? Taken::kFailed : put(*encoding) ? Taken::kTaken : Taken::kTooLarge;
            })) {
          return Streamed::kWritten;
        }
        if (refused) return Streamed::kFailed;
        // Not stored (logged): the bundle goes without them, and the batch's
        // results are saved as they are.
        Log().logWithLevel(1, 23113, "Unable to read audience evaluation results");
        return audience_->saveHeldResults(&cache) ? Streamed::kLeftOut : Streamed::kFailed;
      };
    }
    // Must follow all changes to the bundle, such as the metadata fields and the cleared token:
    // nothing set on it afterwards would be in the queued copy.
    if (!database_->insertBundle(bundle.get(), isRealtime, source, &error)) {
      Log().logWithLevel(1, 23115, "Unable to insert bundle. Error", error);
      return false;
    }
    Log().logWithLevel(8, 23221, APMConsentSettingsUtil::description());
    Log().logWithLevel(7, 23116, "Bundle added to the upload queue. BundleID, timestamp (ms)",
                       APMPBGetInt32(bundle.get(), kBundleIndex), APMPBGetInt64(bundle.get(), kBundleEndTimestamp));
    // A queued bundle whose raw events stay would be built and sent again.
    if (!APMDeleteBundledRawEvents(*database_, selection->maxRowID, fingerprint)) return false;
    consumed = true;
    return true;
  });
  // Both are needed: a rolled-back transaction may have set consumed before it failed, and a
  // committed one may have found nothing to do.
  if (!committed || !consumed) return false;
  // Done outside the transaction, once the commit is certain, so a rollback does not reset the
  // timestamp.
  setSuspendedUploadTimestamp(0);
  return true;
}

std::optional<APMMeasurement::RawEventSelection> APMMeasurement::rawEventsWithMetadataFingerprint(
    int64_t metadataFingerprint) {
  // Picks the run of rows for one bundle: consecutive row IDs, a single hour, and within the
  // limits for count and size. The literals are the limits while there is no remote config.
  auto config = remoteConfigInstance();
  int64_t maxEvents = config != nullptr ? config->uploadMaxEventsPerBundle() : 1000;
  int64_t maxSize = config != nullptr ? config->uploadMaxSizeLimitBytes() : 65536;

  RawEventSelection selection;
  int64_t taken = 0;
  int64_t totalSize = 0;
  std::optional<int64_t> lastRowID;
  std::optional<int64_t> hour;
  // Each row is decoded once, here, and kept when taken. The first row is
  // always taken, whatever its size: otherwise one large event (or a size
  // limit of 0) would block bundling for good.
  auto consider = [&](std::optional<int64_t> rowID, const APMDatabase::RawEventColumns& columns) {
    // Testing taken first lets one event through even with a maximum of 0.
    if (taken > 0 && taken >= maxEvents) return false;
    // Deletion goes by the highest row ID alone, so a run may not jump over a row that belongs to
    // other metadata: with rows 5, 6 and 8 it ends at 6. It also makes any refusal final, since
    // the row after a refused one can no longer be the direct successor.
    if (!rowID || (lastRowID && *rowID != *lastRowID + 1)) return false;
    APMError error;
    auto rawEvent = APMDatabase::rawEventDataFromColumns(columns, &error);
    if (!rawEvent) {
      // Taken with size 0 and no hour, so that it leaves with its run.
      Log().logWithLevel(4, 23096, "Failed to filter raw event. Error", error);
      const std::string* name = columns.name != nullptr ? columns.name->getString() : nullptr;
      Log().logWithLevel(4, 23264, "Deleting raw event that cannot be converted. Row ID, event name", *rowID,
                         name != nullptr ? APMLogContext(*name) : APMLogContext());
      ++taken;
      lastRowID = rowID;
      return true;
    }
    // Whole hours, from the time floored to seconds: 7199.9 gives 7199 / 3600 = 1 and 7200 gives
    // 2, so these two events go into different bundles.
    int64_t eventHour = SaturatingCast::toInt64(std::floor(rawEvent->rawEvent().timestamp())) / 3600;
    if (hour && *hour != eventHour) return false;
    // A row without stored bytes counts with its name field alone.
    int64_t size = EncodedEventSize(columns.hasBytes ? columns.size : 0, rawEvent->rawEvent());
    // Reaching the limit already ends the run. With a limit of 65536 and 65000 bytes taken, an
    // event of 535 bytes still fits and one of 536 does not. The saturating sum cannot wrap to a
    // negative value that would pass the test.
    if (taken > 0 && SaturatingAdd(totalSize, size) >= maxSize) return false;
    // Set by decoded events only, so a run that begins with unreadable rows takes its hour from
    // the first event that decodes.
    hour = eventHour;
    totalSize = SaturatingAdd(totalSize, size);
    ++taken;
    lastRowID = rowID;
    selection.rawEvents.push_back(std::move(*rawEvent));
    return true;
  };

  APMError error;
  auto rows = database_->readRawEventColumnsWithMetadataFingerprint(metadataFingerprint, 1000, &error, consider);
  if (!rows) {
    Log().logWithLevel(1, 23097, "Inconsistent state, raw event is expected. Error", error);
    return std::nullopt;
  }
  // The last row taken, decoded or not, so unreadable rows at the end of the run are deleted along
  // with it. It is -1 when no row was taken.
  selection.maxRowID = lastRowID.value_or(-1);
  // Separates "rows were taken but none decoded", which must be deleted, from "no rows at all",
  // where nothing may be deleted.
  selection.noneDecoded = taken > 0 && selection.rawEvents.empty();
  return selection;
}

std::optional<std::vector<APMRawEventData>> APMMeasurement::processRawEvents(
    const std::vector<APMRawEventData>& rawEvents, int64_t metadataFingerprint, int64_t maxRowID) {
  auto config = remoteConfigInstance();
  // Without a config neither blocklist nor limits are known. The caller rolls back and the events
  // wait in the store.
  if (config == nullptr) return std::nullopt;
  bool keepInternalOutright = config->blocklistInternal() && !config->blocklistPublic();
  bool dropRedundantEngagement = config->redundantEngagementRemovalEnabled();

  // Points into the caller's vector, which must stay unchanged while this method runs. Events are
  // copied only once they have passed the filters.
  std::vector<const APMRawEventData*> kept;
  kept.reserve(rawEvents.size());
  for (const auto& rawEvent : rawEvents) {
    const std::string& name = rawEvent.rawEvent().name();
    // The map leads from a public event name to its internal one. Stored events may carry either,
    // so the blocklist is asked about both below.
    auto internal = APMAllowedPublicEventNames().find(name);
    bool hasInternalName = internal != APMAllowedPublicEventNames().end();
    // With this setting, an event that has an internal name is kept without a look at the
    // blocklist or at the engagement rule.
    if (hasInternalName && keepInternalOutright) {
      kept.push_back(&rawEvent);
      continue;
    }
    if (config->isEventBlocklisted(name) || (hasInternalName && config->isEventBlocklisted(internal->second))) {
      Log().logWithLevel(4, 23099, "Rejected event. Event name", APMEventNameForLogging(name));
      continue;
    }
    // Only an integer "_fr" of exactly 1 marks the event as redundant; it is dropped without a log
    // entry.
    if (dropRedundantEngagement && name == "_e" && IntParameterEquals(rawEvent.rawEvent(), "_fr", 1)) continue;
    kept.push_back(&rawEvent);
  }
  if (kept.empty()) {
    // Rejected events must leave the store here, because bundleRawEvents stops at an empty list
    // and would select the same run next time.
    if (!APMDeleteBundledRawEvents(*database_, maxRowID, metadataFingerprint)) return std::nullopt;
    Log().logWithLevel(4, 23100, "Rejected all events.");
    return std::vector<APMRawEventData>{};
  }

  APMError error;
  auto dailyCounts = database_->dailyCounts(&error);
  if (!dailyCounts) {
    Log().logWithLevel(1, 23101, "Failed to query daily event counts. Error", error);
    return std::nullopt;
  }
  // Yesterday's counts must not hold today's events to yesterday's limits.
  int32_t today = currentDayForDailyCounts();
  if (dailyCounts->day() != today) dailyCounts->resetWithNewDay(today);

  bool countsChanged = false;
  std::vector<APMRawEventData> result;
  result.reserve(kept.size());
  for (const APMRawEventData* rawEvent : kept) {
    // Renamed first, so that the conversion lookup, the daily counts and later the event
    // aggregates all go by the internal name.
    APMRawEventData internal = internalEventFromPublicEvent(*rawEvent);
    const APMEvent& stored = internal.rawEvent();
    // Most events are neither conversions nor real-time: nothing to check.
    if (!stored.isConversion() && !stored.isRealtime() && !config->isEventCustomConversion(stored.name())) {
      result.push_back(validatePurchaseEvent(internal));
      continue;
    }
    // The checks set flags on the event, and the stored one is const, so they work on a copy that
    // is wrapped again below.
    APMEvent event = stored;
    // Order matters: checkConversion may set or clear the conversion flag, and checkRealtime
    // treats a conversion as a candidate for real-time. An event over the conversion limit reaches
    // the second check without the flag.
    bool conversionCounted = checkConversion(event, *dailyCounts);
    bool realtimeCounted = checkRealtime(event, *dailyCounts);
    // Both checks have run by now. Calling them inside this expression would skip the second one
    // whenever the first had counted.
    countsChanged = countsChanged || conversionCounted || realtimeCounted;
    auto checked = APMRawEventData::initWithRawEvent(std::make_shared<const APMEvent>(std::move(event)),
                                                    internal.rowID(), metadataFingerprint);
    // If the changed event cannot be wrapped, the renamed event goes on with the flags it had
    // before the checks.
    result.push_back(validatePurchaseEvent(checked ? *checked : internal));
  }
  // Written once for the whole batch. A reset to a new day without any new count is not stored;
  // the next call simply makes it again. back() is valid since each kept event adds one result and
  // kept is not empty.
  if (countsChanged && !database_->updateDailyCounts(&*dailyCounts, &error)) {
    Log().logWithLevel(2, 23106, "Failed to update daily event counts. Name, error",
                       APMEventNameForLogging(result.back().rawEvent().name()), error);
    return std::nullopt;
  }
  return result;
}

int32_t APMMeasurement::currentDayForDailyCounts() const {
  double offset = persistedConfig_ != nullptr ? persistedConfig_->midnightOffset() : 0;
  // Days are counted from the device's shifted midnight: at 172800 with an offset of 3600, 169200
  // / 86400 is 1.96, so the day is 1 where the plain time would give 2. floor keeps times before
  // the first midnight at -1 instead of joining day 0.
  return ClampToInt32(SaturatingCast::toInt64(std::floor((Now() - offset) / 86400)));
}

APMRawEventData APMMeasurement::internalEventFromPublicEvent(const APMRawEventData& rawEvent) {
  const APMEvent& event = rawEvent.rawEvent();
  auto internal = APMAllowedPublicEventNames().find(event.name());
  if (internal == APMAllowedPublicEventNames().end()) return rawEvent;
  // A new event is made with the internal name and the same origin, times and parameters. Row ID
  // and fingerprint are carried over below, and if either step fails the original event is
  // returned, so the caller gets a usable event in every case.
  auto renamed = APMEvent::initWithOrigin(event.origin(), false, internal->second, event.timestamp(),
                                          event.previousTimestamp(), event.parameters());
  if (!renamed) return rawEvent;
  auto result = APMRawEventData::initWithRawEvent(std::make_shared<const APMEvent>(std::move(*renamed)),
                                                  rawEvent.rowID(), rawEvent.metadataFingerprint());
  return result ? *result : rawEvent;
}

APMRawEventData APMMeasurement::validatePurchaseEvent(const APMRawEventData& rawEvent) {
  const APMEvent& event = rawEvent.rawEvent();
  if (event.name() != "_iap" || !APMAEU::isASRS()) return rawEvent;
  APMEvent::Parameters parameters = event.parameters();
  // Overwrites an existing "sandbox" of any type. This works on a copy of the parameters because
  // the event itself is const.
  parameters.insert_or_assign("sandbox", APMValue(int64_t{1}));
  auto sandbox = event.copyWithParameters(parameters);
  if (!sandbox) return rawEvent;
  auto result = APMRawEventData::initWithRawEvent(std::make_shared<const APMEvent>(std::move(*sandbox)),
                                                  rawEvent.rowID(), rawEvent.metadataFingerprint());
  return result ? *result : rawEvent;
}

// The result says whether the daily count grew, not whether the event is a conversion:
// processRawEvents uses it to decide if the counts need writing.
bool APMMeasurement::checkConversion(APMEvent& event, APMDailyCounts& dailyCounts) {
  auto config = remoteConfigInstance();
  if (config == nullptr) return false;
  if (config->isEventCustomConversion(event.name())) event.setConversion(true);
  // A conversion whose name is not public keeps its flag, but it is neither counted nor held to
  // the limit.
  if (!event.isConversion() || !APMIsPublicName(event.name())) return false;
  int32_t limit = config->maxConversionsPerDay();
  // The count is compared before it grows: with a limit of 2, the first two conversions of the day
  // pass and the third loses its flag. A limit of 0 lets none through.
  if (dailyCounts.conversionsCount() >= limit) {
    event.setConversion(false);
    Log().logWithLevel(3, 23102, "Too many conversion events. Not logging event as conversion. Name, limit",
                       APMEventNameForLogging(event.name()), limit);
    return false;
  }
  dailyCounts.incrementCountsForCurrentDay(currentDayForDailyCounts(), false, true);
  // Only the conversions count grows: the event was counted at intake.
  dailyCounts.decrementAllEventsCount();
  return true;
}

bool APMMeasurement::checkRealtime(APMEvent& event, APMDailyCounts& dailyCounts) {
  // A conversion is a candidate even when it was not stored as real-time. As in checkConversion,
  // the result says only whether a daily count grew.
  if (!event.isRealtime() && !event.isConversion()) return false;
  const std::string& name = event.name();
  // These events become real-time outside the limit. The false reports that nothing was counted,
  // although the flag is set.
  if (name == "_iap" || name == "_f" || name == "_fx" || Log().isDebugModeEnabled()) {
    event.setRealtime(true);
    Log().logWithLevel(7, 23105,
                       "Event is not subject to real-time event count daily limit. Marking an event as real-time. "
                       "Event name, parameters",
                       APMEventNameForLogging(name), APMParametersForLogging(event.parameters()));
    return false;
  }
  auto config = remoteConfigInstance();
  // Without a config there is no known limit, so the event is treated as over it and loses the
  // flag.
  if (config != nullptr && dailyCounts.realtimeCount() < config->maxRealtimeEventCountPerDay()) {
    dailyCounts.incrementRealtimeCountsForCurrentDay(currentDayForDailyCounts());
    event.setRealtime(true);
    Log().logWithLevel(7, 23103,
                       "Event is under real-time event count daily limit. Marking the event as real-time. Event name, "
                       "parameters",
                       APMEventNameForLogging(name), APMParametersForLogging(event.parameters()));
    return true;
  }
  event.setRealtime(false);
  Log().logWithLevel(4, 23104,
                     "Number of real-time events is over the real-time event count daily limit. Event is no longer "
                     "real-time. Event name, parameters",
                     APMEventNameForLogging(name), APMParametersForLogging(event.parameters()));
  return false;
}

void APMMeasurement::evaluationTimeFromRawEvents(const std::vector<APMRawEventData>& rawEvents,
                                                 APMPBMeasurementBundle* bundle,
                                                 APMAudienceMatchAccount* matchAccount) {
  // Resets session state if the batch holds an "_s" event, then adds the batch's engagement time
  // to the user properties. Failures are logged or passed over and end the method early; the
  // bundle still goes on.
  bool sessionStarted = std::any_of(rawEvents.begin(), rawEvents.end(),
                                    [](const APMRawEventData& raw) { return raw.rawEvent().name() == "_s"; });
  if (sessionStarted) {
    if (audience_ != nullptr) {
      audience_->clearEvaluationResultsForSessionScopedFilters();
      // The properties are evaluated again because their session-scoped results have just been
      // cleared. No cache is passed at this point, only the shared account for matching work.
      for (const auto& attribute : APMPBGetMessageArray<APMPBUserAttribute>(bundle, kBundleUserAttributes)) {
        if (!audience_->evaluateFiltersForNanoUserProperty(*attribute, nullptr, std::nullopt, matchAccount)) return;
      }
    }
    APMError error;
    if (!database_->clearCurrentSessionCounts(&error)) {
      Log().logWithLevel(1, 23185, "Failed to clear event session counts. Error", error);
      return;
    }
  }

  int64_t engagement = 0;
  for (const auto& raw : rawEvents) {
    const APMValue* time = raw.rawEvent().parameter("_et");
    // Here any "_fr" excludes the event, whatever its value, and so does an "_et" that is not an
    // integer. With "_et" values of 1000, 2500 (with "_fr") and 400, the engagement is 1400.
    if (time == nullptr || raw.rawEvent().parameter("_fr") != nullptr || !time->isInt64()) continue;
    engagement = SaturatingAdd(engagement, time->int64Value());
  }
  // The lifetime total comes first; if it fails, the session total is not touched.
  if (!updateUserEngagement(engagement, bundle, false)) return;
  if (sessionStarted) {
    // "_se" restarts from this bundle's engagement.
    APMError error;
    // Must precede the update below, which adds to what is stored. With 9000 stored and 1400 in
    // this batch, the new session holds 1400 where it would otherwise reach 10400. The 1400 covers
    // the whole batch, events before "_s" included.
    if (!database_->deleteUserAttributeWithName("_se", &error)) {
      Log().logWithLevel(1, 23188, "Unable to delete session engagement property on session start. Error", error);
      return;
    }
  }
  updateUserEngagement(engagement, bundle, true);
}

bool APMMeasurement::updateUserEngagement(int64_t engagementMillis, APMPBMeasurementBundle* bundle,
                                          bool sessionScoped) {
  if (engagementMillis < 0) {
    Log().logWithLevel(2, 23186, "User engagement time is negative.");
    return false;
  }
  // Nothing to add is a success: neither the store nor the bundle is written, and the caller goes
  // on to the session total.
  if (engagementMillis == 0) return true;
  std::string name = sessionScoped ? "_se" : "_lte";
  APMError error;
  auto stored = database_->userAttributeWithName(name, &error);
  if (!stored && HasBundlingError(error)) {
    Log().logWithLevel(1, 23187, "Failed to query for user engagement user property. Name, error",
                       APMUserPropertyNameForLogging(name), error);
    return false;
  }
  // A missing property, or one stored with another type, starts again from 0.
  int64_t previous = stored && stored->value().isInt64() ? stored->value().int64Value() : 0;
  int64_t total = SaturatingAdd(previous, engagementMillis);
  double now = Now();
  auto attribute = APMUserAttribute::initWithOrigin("auto", name, APMValue(total), now);
  // The store comes first, so the bundle does not carry a total that the store refused.
  if (!attribute || !setUserPropertyInDatabaseOnWorkerQueue(*attribute)) return false;

  auto attributes = APMPBGetMessageArray<APMPBUserAttribute>(bundle, kBundleUserAttributes);
  bool replaced = false;
  // The bundle's copy dates from when its metadata was stored and is brought up to date in place.
  // Text and double are cleared so that the integer is the only value. There is no early exit, so
  // several entries of one name would all get the same total.
  for (const auto& proto : attributes) {
    if (APMPBGetString(proto.get(), kUserAttributeName) != name) continue;
    APMPBClearField(proto.get(), kUserAttributeString);
    APMPBClearField(proto.get(), kUserAttributeDouble);
    APMPBSetInt64(proto.get(), kUserAttributeInt, total);
    APMPBSetInt64(proto.get(), kUserAttributeSetTimestamp, Millis(now));
    replaced = true;
  }
  if (!replaced) {
    if (auto proto = attribute->protoUserAttribute()) attributes.push_back(std::move(proto));
  }
  APMPBSetMessageArray(bundle, kBundleUserAttributes, attributes);
  return true;
}

std::optional<std::vector<std::shared_ptr<APMPBEvent>>> APMMeasurement::eventsAfterUpdatingEventAggregates(
    const std::vector<APMRawEventData>& rawEvents, APMAudienceTimestampsCache* audienceTimestampsCache) {
  // Each name's row is read once and written once; in between it changes
  // only here, and the audiences see it as it stands right after each event.
  std::map<std::string, APMEventAggregates, std::less<>> rows;
  std::vector<std::shared_ptr<APMPBEvent>> result;
  result.reserve(rawEvents.size());
  for (const auto& rawEvent : rawEvents) {
    const APMEvent& event = rawEvent.rawEvent();
    auto row = rows.find(event.name());
    bool seenBefore = true;
    if (row == rows.end()) {
      APMError error;
      auto stored = database_->eventAggregatesWithName(event.name(), &error);
      if (!stored && HasBundlingError(error)) {
        Log().logWithLevel(1, 23107, "Failed to query event aggregates. Name, error",
                           APMEventNameForLogging(event.name()), error);
        return std::nullopt;
      }
      if (!stored) {
        // A new row starts with counts of 1 that already include this event, hence seenBefore is
        // false and the increments below are skipped. A second event of the name in the batch then
        // brings the counts to 2 and gets the first one's time as its previous time.
        stored = APMEventAggregates::initWithName(event.name(), 1, 1, 1, event.timestamp());
        if (!stored) return std::nullopt;
        seenBefore = false;
      }
      row = rows.emplace(event.name(), std::move(*stored)).first;
    }
    APMEventAggregates& aggregates = row->second;
    auto wire = event.protoEvent();
    if (seenBefore) {
      // The time the name was last seen travels as the event's previous
      // time (as a copy of the event with it would encode it).
      double previous = aggregates.lastFireTimestamp();
      // A last time of 0 stands for "not known". Clearing the field then removes any previous time
      // that the wire event brought along.
      if (previous > std::numeric_limits<double>::epsilon()) {
        APMPBSetInt64(wire.get(), kEventPreviousTimestamp, Millis(previous));
      } else {
        APMPBClearField(wire.get(), kEventPreviousTimestamp);
      }
      aggregates.incrementCurrentBundleCount();
      aggregates.incrementLifetimeCount();
      aggregates.incrementCurrentSessionCount();
      // Must come after the previous time is read above, or each event would name its own time as
      // the previous one.
      aggregates.setLastFireTimestamp(event.timestamp());
    }
    // Evaluated inside the loop and after the counts have moved, so that a filter sees the count
    // including this event but none of the later ones.
    if (audience_ != nullptr && !audience_->evaluateFiltersForEvent(event, &aggregates, audienceTimestampsCache)) {
      return std::nullopt;
    }
    result.push_back(std::move(wire));
  }
  // Written after the loop, once per name. A failure partway through is undone by the transaction
  // of bundleRawEvents.
  for (const auto& [name, aggregates] : rows) {
    APMError error;
    if (!database_->updateEventAggregates(&aggregates, &error)) {
      Log().logWithLevel(1, 23108, "Failed to update event aggregates. Error", error);
      return std::nullopt;
    }
  }
  return result;
}

bool APMMeasurement::updateAppMetadataForBundle(APMPBMeasurementBundle* bundle, double bundleStartTimestamp,
                                                double bundleEndTimestamp) {
  APMError error;
  auto metadata = database_->queryAppMetadata(&error);
  if (!metadata) {
    Log().logWithLevel(1, 23111, "Unable to fetch app metadata for bundling events. Error", error);
    return false;
  }
  // Read before the setters below replace them: these are the times of the bundle before this one.
  double lastStart = metadata->lastBundleStartTimestamp();
  double lastEnd = metadata->lastBundleEndTimestamp();
  if (lastEnd > 0) APMPBSetInt64(bundle, kBundlePreviousEndTimestamp, Millis(lastEnd));
  // An end without a start still yields a previous start, namely that end. With neither known, as
  // for a first bundle, both fields stay unset.
  if (lastStart > 0) {
    APMPBSetInt64(bundle, kBundlePreviousStartTimestamp, Millis(lastStart));
  } else if (lastEnd > 0) {
    APMPBSetInt64(bundle, kBundlePreviousStartTimestamp, Millis(lastEnd));
  }
  // Incremented before it is read for the bundle, so a stored index of 7 gives this bundle 8. If
  // the transaction rolls back, the stored index does too and the number is not lost.
  metadata->incrementLastBundleIndex();
  metadata->setLastBundleStartTimestamp(bundleStartTimestamp);
  metadata->setLastBundleEndTimestamp(bundleEndTimestamp);
  APMPBSetInt32(bundle, kBundleIndex, metadata->lastBundleIndex());
  if (!database_->updateAppMetadata(&*metadata, &error)) {
    Log().logWithLevel(1, 23112, "Unable to update the app metadata. Error", error);
    return false;
  }
  return true;
}

void APMMeasurement::addBundleMetadataIntoBundle(APMPBMeasurementBundle* bundle, double bundleStartTimestamp,
                                                 double bundleEndTimestamp) {
  std::vector<int64_t> experiments = experimentIDs();
  // With no experiments the field stays unset instead of holding an empty array.
  if (!experiments.empty()) {
    std::vector<APMPBObject> ids;
    ids.reserve(experiments.size());
    for (int64_t id : experiments) {
      ids.emplace_back(APMPBNumber::numberWithUnsignedInt(static_cast<uint32_t>(id)));
    }
    APMPBSetArray(bundle, kBundleExperimentIDs, &ids);
  }
  auto config = remoteConfigInstance();
  if (config != nullptr && persistedConfig_ != nullptr) {
    auto monitoring = Log().monitoringDataForDispatchWithSamplePeriod(
        config->monitoringSamplePeriod(), persistedConfig_->lastMonitorDataSampledTimestamp());
    // The sampling time moves only when data really went into this bundle; otherwise the next
    // bundle is judged by the same earlier time.
    if (monitoring && !monitoring->empty()) {
      APMPBSetString(bundle, kBundleMonitoringData, *monitoring);
      persistedConfig_->setLastMonitorDataSampledTimestamp(Now());
    }
  }
  // A negative version is not sent.
  if (config != nullptr && config->version() >= 0) APMPBSetInt64(bundle, kBundleRemoteConfigVersion, config->version());
  auto appID = APMPBGetString(bundle, kBundleAppID);
  // Fills in the app ID for metadata that was made without one: the identity's ID first, then the
  // platform's bundle identifier. If both are missing, the bundle goes without.
  if (!appID || appID->empty()) {
    std::string identityAppID = identity_ != nullptr ? identity_->appID() : std::string();
    if (!identityAppID.empty()) {
      APMPBSetString(bundle, kBundleAppID, identityAppID);
    } else if (auto bundleIdentifier = platform::Bundle::main().bundleIdentifier()) {
      APMPBSetString(bundle, kBundleAppID, *bundleIdentifier);
    }
  }
  APMPBSetInt64(bundle, kBundleStartTimestamp, Millis(bundleStartTimestamp));
  APMPBSetInt64(bundle, kBundleEndTimestamp, Millis(bundleEndTimestamp));
}

// ---- Sampling ----

std::optional<std::vector<std::shared_ptr<APMPBEvent>>> APMMeasurement::sampleEvents(
    const std::vector<std::shared_ptr<APMPBEvent>>& events, APMError* error) {
  // Works in three steps: read all aggregates into memory, decide event by event while changing
  // only that copy, then write back the rows that were touched.
  auto stored = database_->allEventAggregates(error);
  if (!stored) {
    Log().logWithLevel(1, 23157, "Unable to query all event aggregates for cache. error",
                       error != nullptr ? *error : APMError());
    return std::nullopt;
  }
  std::map<std::string, APMEventAggregates, std::less<>> rows;
  for (auto& aggregates : *stored) {
    std::string name = aggregates.name();
    rows.insert_or_assign(std::move(name), std::move(aggregates));
  }
  std::set<std::string, std::less<>> touched;

  auto config = remoteConfigInstance();
  int64_t offset = config != nullptr ? int64_t{config->analyticsAccountTimeZoneOffsetMinutes()} * 60 : 0;
  // A day in the account's time zone. With an offset of 540 minutes (32400 s), 61200000 ms gives
  // (61200 + 32400) / 86400 = day 1, while without it the day is 0. Dividing by 1000 first leaves
  // room to add the offset even to a saturated time.
  auto dayOf = [offset](int64_t millis) { return ClampToInt32((millis / 1000 + offset) / 86400); };

  std::vector<std::shared_ptr<APMPBEvent>> kept;
  kept.reserve(events.size());
  for (const auto& event : events) {
    auto name = APMPBGetString(event.get(), kEventName);
    if (!name || name->empty()) {
      Log().logWithLevel(2, 23155, "Dropping event at sampling. Event has no name");
      continue;
    }
    int64_t millis = APMPBGetInt64(event.get(), kEventTimestamp);
    // Keeps the milliseconds: the stored last-bundled time is the event's own.
    double seconds = static_cast<double>(millis) / 1000.0;
    int32_t day = dayOf(millis);
    auto row = rows.find(*name);
    APMEventAggregates* aggregates = row != rows.end() ? &row->second : nullptr;
    // An event whose name has no row is still decided on below, but nothing is remembered for it;
    // the null checks that follow cover that case.
    if (aggregates != nullptr) touched.insert(*name);

    // Kept without a "_sr" parameter. Its day is still recorded, so that if a rate applies later
    // the new-day rule below knows when the name last travelled.
    if (!canEventBeSampled(*event)) {
      if (aggregates != nullptr) {
        aggregates->setLastBundledTimestamp(seconds);
        aggregates->setLastBundledDay(day);
      }
      kept.push_back(event);
      continue;
    }
    // config is not null here: canEventBeSampled returns false without one. It also makes sure
    // that the rate is above 1.
    int32_t rate = config->samplingRateForEvent(*name);
    if (isEventBundledAfterRoll(rate)) {
      if (aggregates != nullptr) {
        aggregates->setLastSamplingRate(rate);
        // An event of this name travels, so the ID remembered from one that was sampled out no
        // longer applies.
        aggregates->setLastSampledComplexEventID(std::nullopt);
        aggregates->setLastBundledTimestamp(seconds);
        aggregates->setLastBundledDay(day);
      }
      AddSamplingParameter(event.get(), "_sr", rate);
      kept.push_back(event);
      continue;
    }
    // A day of 0 means that none is recorded; the day of the event's own previous time is used in
    // its place.
    int32_t referenceDay = aggregates != nullptr ? aggregates->lastBundledDay() : 0;
    if (referenceDay == 0) referenceDay = dayOf(APMPBGetInt64(event.get(), kEventPreviousTimestamp));
    if (aggregates != nullptr) aggregates->setLastSamplingRate(rate);
    if (referenceDay != day) {
      // The first event of its name on a new day always travels.
      if (aggregates != nullptr) {
        aggregates->setLastBundledTimestamp(seconds);
        // Ends the exemption for the rest of the day. With 19000 recorded, a first event on day
        // 19001 is kept and records 19001, so the next one that loses its roll that day is
        // dropped.
        aggregates->setLastBundledDay(day);
        aggregates->setLastExemptFromSampling(true);
      }
      AddSamplingParameter(event.get(), "_sr", rate);
      AddSamplingParameter(event.get(), "_efs", 1);
      kept.push_back(event);
      continue;
    }
    // From here on the event is left out: it is not added to kept. Only its integer "_eid", if it
    // has one, is remembered in the row.
    if (aggregates != nullptr) {
      for (const auto& parameter : APMPBGetMessageArray<APMPBEventParam>(event.get(), kEventParams)) {
        if (APMPBGetString(parameter.get(), kParamName) == "_eid" && APMPBHasField(parameter.get(), kParamInt)) {
          aggregates->setLastSampledComplexEventID(APMPBGetInt64(parameter.get(), kParamInt));
        }
      }
    }
  }

  for (const auto& name : touched) {
    // at() cannot fail, since touched takes only names that were found in rows.
    const APMEventAggregates& memory = rows.at(name);
    // The row is read afresh and only the sampling fields are copied onto it, so its counts stay
    // as the store has them. A row that is gone without an error is skipped, not created again.
    auto current = database_->eventAggregatesWithName(name, error);
    if (!current) {
      if (error != nullptr && HasBundlingError(*error)) {
        Log().logWithLevel(1, 23151, "Unable to query event aggregates to update database. Name, error",
                           APMEventNameForLogging(name), *error);
        return std::nullopt;
      }
      continue;
    }
    // 0 means that no event of this name has been bundled, so the stored time is not overwritten
    // with it.
    if (memory.lastBundledTimestamp() != 0) current->setLastBundledTimestamp(memory.lastBundledTimestamp());
    current->setLastSamplingRate(memory.lastSamplingRate());
    current->setLastSampledComplexEventID(memory.lastSampledComplexEventID());
    current->setLastExemptFromSampling(memory.lastExemptFromSampling());
    current->setLastBundledDay(memory.lastBundledDay());
    if (!database_->updateEventAggregates(&*current, error)) {
      Log().logWithLevel(1, 23152,
                         "Failed to update event aggregates after removing removing events due to sampling. Error",
                         error != nullptr ? *error : APMError());
      return std::nullopt;
    }
  }
  return kept;
}

// Without a config, a name or a configured rate the event is not subject to sampling. For the
// caller, false means "keep it", not "drop it".
bool APMMeasurement::canEventBeSampled(const APMPBEvent& event) {
  auto config = remoteConfigInstance();
  auto name = APMPBGetString(&event, kEventName);
  if (config == nullptr || !name || !config->isEventSamplingEnabled() || !config->eventHasSamplingRate(*name)) {
    return false;
  }
  // A rate of 1 or less would keep each event anyway, so it is logged and refused. This also keeps
  // such rates out of the "_sr" parameter.
  if (config->samplingRateForEvent(*name) <= 1) {
    Log().logWithLevel(5, 23154, "Invalid sampling rate provided");
    return false;
  }
  return true;
}

// Keeps one event in rate on average: a rate of 10 rolls 0 to 9 and keeps the event on 0.
bool APMMeasurement::isEventBundledAfterRoll(int32_t rate) {
  // Must stay ahead of the cast, which would turn a negative rate into a huge bound, and it keeps
  // a bound of 0 away from UniformRoll.
  if (rate <= 1) return true;
  uint32_t bound = static_cast<uint32_t>(rate);
  // A roll source, when set, replaces the random generator. It receives the same bound, and the
  // event is kept only when it returns 0.
  uint32_t roll = samplingRollSource_ ? samplingRollSource_(bound) : UniformRoll(bound);
  return roll == 0;
}
