#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <algorithm>
#include <functional>
#include <map>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Analytics/Protobuf/APMPBCodec.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBTextFormat.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceTime.h"
#include "Analytics/Interpreter/APMPRegexMatcher.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPText.h"
#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"
#include "Analytics/Storage/Audience/APMAudiencePatterns.h"
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"
#include "tests/Analytics/Storage/SqlTrace.h"
#include "tests/support/NearLimitPattern.h"
#include "tests/support/HandWire.h"
#include "tests/support/InstrumentedBuild.h"

namespace {

// Field indexes of the messages built here.
namespace audience_field {
constexpr int32_t kID = 0, kPropertyFilters = 1, kEventFilters = 2;
}
namespace event_field {
constexpr int32_t kID = 0, kName = 1, kParameters = 2, kCount = 4, kDynamic = 5, kSequence = 6, kSession = 7;
}
namespace property_field {
constexpr int32_t kID = 0, kName = 1, kFilter = 2, kDynamic = 3, kSequence = 4, kSession = 5;
}
namespace result_field {
constexpr int32_t kStatus = 0, kResults = 1, kDynamic = 2, kSequence = 3;
}

struct Flags {
  bool dynamic = false;
  bool sequence = false;
  bool session = false;
};

std::shared_ptr<APMPBNumberFilter> Number(std::optional<int32_t> type, std::optional<std::string> value,
                                          bool asFloat = false) {
  auto filter = std::make_shared<APMPBNumberFilter>();
  if (type) APMPBSetInt32(filter.get(), 0, *type);
  if (asFloat) APMPBSetBool(filter.get(), 1, true);
  if (value) APMPBSetString(filter.get(), 2, *value);
  return filter;
}
std::shared_ptr<APMPBStringFilter> String(std::optional<int32_t> type, std::optional<std::string> expression) {
  auto filter = std::make_shared<APMPBStringFilter>();
  if (type) APMPBSetInt32(filter.get(), 0, *type);
  if (expression) APMPBSetString(filter.get(), 1, *expression);
  return filter;
}
std::shared_ptr<APMPBFilter> Generic(std::optional<std::string> name, std::shared_ptr<APMPBStringFilter> string,
                                     std::shared_ptr<APMPBNumberFilter> number = nullptr) {
  auto filter = std::make_shared<APMPBFilter>();
  if (string) APMPBSetMessage(filter.get(), 0, string.get());
  if (number) APMPBSetMessage(filter.get(), 1, number.get());
  if (name) APMPBSetString(filter.get(), 3, *name);
  return filter;
}
std::shared_ptr<APMPBEventFilter> EventFilter(std::optional<int32_t> id, std::optional<std::string> name,
                                              std::vector<std::shared_ptr<APMPBFilter>> parameters = {},
                                              Flags flags = {}, std::shared_ptr<APMPBNumberFilter> count = nullptr) {
  auto filter = std::make_shared<APMPBEventFilter>();
  if (id) APMPBSetInt32(filter.get(), event_field::kID, *id);
  if (name) APMPBSetString(filter.get(), event_field::kName, *name);
  APMPBSetMessageArray(filter.get(), event_field::kParameters, parameters);
  if (count) APMPBSetMessage(filter.get(), event_field::kCount, count.get());
  if (flags.dynamic) APMPBSetBool(filter.get(), event_field::kDynamic, true);
  if (flags.sequence) APMPBSetBool(filter.get(), event_field::kSequence, true);
  if (flags.session) APMPBSetBool(filter.get(), event_field::kSession, true);
  return filter;
}
std::shared_ptr<APMPBPropertyFilter> PropertyFilter(std::optional<int32_t> id, std::optional<std::string> name,
                                                    std::shared_ptr<APMPBFilter> generic, Flags flags = {}) {
  auto filter = std::make_shared<APMPBPropertyFilter>();
  if (id) APMPBSetInt32(filter.get(), property_field::kID, *id);
  if (name) APMPBSetString(filter.get(), property_field::kName, *name);
  if (generic) APMPBSetMessage(filter.get(), property_field::kFilter, generic.get());
  if (flags.dynamic) APMPBSetBool(filter.get(), property_field::kDynamic, true);
  if (flags.sequence) APMPBSetBool(filter.get(), property_field::kSequence, true);
  if (flags.session) APMPBSetBool(filter.get(), property_field::kSession, true);
  return filter;
}
std::shared_ptr<APMPBAudience> Audience(std::optional<int32_t> id,
                                        std::vector<std::shared_ptr<APMPBEventFilter>> events,
                                        std::vector<std::shared_ptr<APMPBPropertyFilter>> properties = {}) {
  auto audience = std::make_shared<APMPBAudience>();
  if (id) APMPBSetInt32(audience.get(), audience_field::kID, *id);
  APMPBSetMessageArray(audience.get(), audience_field::kEventFilters, events);
  APMPBSetMessageArray(audience.get(), audience_field::kPropertyFilters, properties);
  return audience;
}
// An event filter "contains <text>" on the parameter "p".
std::shared_ptr<APMPBEventFilter> ContainsFilter(int32_t id, const std::string& event, const std::string& text,
                                                 Flags flags = {}) {
  return EventFilter(id, event, {Generic("p", String(4, text))}, flags);
}
std::shared_ptr<APMPBPropertyFilter> PropertyContains(int32_t id, const std::string& name, const std::string& text,
                                                      Flags flags = {}) {
  return PropertyFilter(id, name, Generic(std::nullopt, String(4, text)), flags);
}

APMEvent::Parameters Params(const std::string& value) { return {{"p", APMValue(value)}}; }

std::vector<uint64_t> Words(const APMPBResultData& data, int32_t field) {
  std::vector<uint64_t> words;
  for (const auto& element : APMPBGetArray(&data, field, nullptr).value_or(std::vector<APMPBObject>{})) {
    words.push_back(element.number()->unsignedLongLongValue());
  }
  return words;
}
std::vector<int64_t> DynamicTimes(const APMPBResultData& data) {
  std::vector<int64_t> times;
  for (const auto& entry : APMPBGetMessageArray<APMPBDynamicFilterResultTimestamp>(&data, result_field::kDynamic)) {
    times.push_back(APMPBGetInt64(entry.get(), 1));
  }
  return times;
}

class AudienceTest : public MeasurementDatabaseFixture {
 protected:
  void SetUp() override {
    MeasurementDatabaseFixture::SetUp();
    // Moves from a unique or a shared owner alike.
    db_ = std::move(database_);
    audience_ = std::make_unique<APMAudience>(db_);
  }
  void TearDown() override {
    audience_.reset();
    db_.reset();
    MeasurementDatabaseFixture::TearDown();
  }

  std::optional<APMFilterResult> Stored(int32_t audienceID) { return db_->audienceResults().filterResultForAudienceID(audienceID, nullptr); }
  std::shared_ptr<APMPBResultData> Current(int32_t audienceID) {
    auto stored = Stored(audienceID);
    return stored ? APMPBResultData::initWithBuffer(stored->currentResults()) : nullptr;
  }
  bool IsTrue(int32_t audienceID, int32_t filterID) {
    auto stored = Stored(audienceID);
    return APMAudience::isFilterResultTrue(stored ? &*stored : nullptr, filterID);
  }
  bool Event(const std::string& name, const std::string& value, double time = kFixtureNow) {
    return audience_->evaluateFiltersForEventName(name, Params(value), nullptr, time, nullptr);
  }
  bool Property(const std::string& name, APMValue value, double time = kFixtureNow) {
    auto property = APMUserAttribute::initWithOrigin("app", name, std::move(value), time);
    EXPECT_TRUE(property);
    return property && audience_->evaluateFiltersForUserProperty(*property, nullptr, time);
  }
  // Closes the database and opens the file again; false when it did not open.
  bool Reopen() {
    audience_.reset();
    if (db_) db_->close();
    db_.reset();
    db_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, nullptr);
    if (db_) audience_ = std::make_unique<APMAudience>(db_);
    return db_ != nullptr;
  }
  size_t CountLines(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    auto lines = capture_.lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(fragment) != std::string::npos;
    }));
  }

  std::shared_ptr<APMDatabase> db_;
  std::unique_ptr<APMAudience> audience_;
};

TEST_F(AudienceTest, ValidationNamesEachFaultWithItsCode) {
  struct Case {
    std::string what;
    std::shared_ptr<APMPBAudience> audience;
    int64_t code;
    std::string text;
  };
  auto good = [] { return ContainsFilter(0, "e", "x"); };
  auto goodProperty = [] { return PropertyContains(0, "u", "x"); };
  std::vector<std::shared_ptr<APMPBFilter>> tooManyParameters(26, Generic("p", String(4, "x")));
  const std::vector<Case> cases = {
      {"no ID", Audience(std::nullopt, {good()}), 9, "Missing audience ID"},
      {"negative ID", Audience(-1, {good()}), 9, "Audience ID is negative"},
      {"duplicate ID", Audience(7, {good()}), 9, "Duplicate audience ID"},
      {"no filters", Audience(1, {}), 9, "Audience filter count out of range"},
      {"eleven filters", Audience(1, {good(), ContainsFilter(1, "e", "x"), ContainsFilter(2, "e", "x"),
                                      ContainsFilter(3, "e", "x"), ContainsFilter(4, "e", "x"),
                                      ContainsFilter(5, "e", "x")},
                                  {PropertyContains(0, "u", "x"), PropertyContains(1, "u", "x"),
                                   PropertyContains(2, "u", "x"), PropertyContains(3, "u", "x"),
                                   PropertyContains(4, "u", "x")}),
       9, "Audience filter count out of range"},
      {"event name missing", Audience(1, {EventFilter(0, std::nullopt)}), 10, "Event filter missing event name"},
      {"event name empty", Audience(1, {EventFilter(0, "")}), 10, "Event filter missing event name"},
      {"event ID missing", Audience(1, {EventFilter(std::nullopt, "e")}), 10, "Missing event filter ID"},
      {"event ID negative", Audience(1, {EventFilter(-1, "e")}), 10, "Event filter ID is out of range"},
      {"event ID at limit", Audience(1, {EventFilter(10, "e")}), 10, "Event filter ID is out of range"},
      {"event ID repeated", Audience(1, {good(), good()}), 10, "Duplicate event filter ID"},
      {"float count", Audience(1, {EventFilter(0, "e", {}, {}, Number(2, "1", true))}), 10,
       "Event filter has float event count filter"},
      {"bad count", Audience(1, {EventFilter(0, "e", {}, {}, Number(2, "x"))}), 10,
       "Event filter has invalid event count filter"},
      {"26 parameters", Audience(1, {EventFilter(0, "e", tooManyParameters)}), 10,
       "Event filter parameters filters count out of range"},
      {"parameter name", Audience(1, {EventFilter(0, "e", {Generic("", String(4, "x"))})}), 10,
       "Event filter missing parameter name"},
      {"both parts", Audience(1, {EventFilter(0, "e", {Generic("p", String(4, "x"), Number(2, "1"))})}), 10,
       "Event filter must have exactly one of number or string filter"},
      {"neither part", Audience(1, {EventFilter(0, "e", {Generic("p", nullptr)})}), 10,
       "Event filter must have exactly one of number or string filter"},
      {"bad number", Audience(1, {EventFilter(0, "e", {Generic("p", nullptr, Number(0, "1"))})}), 10,
       "Event filter has invalid number filter"},
      {"bad string", Audience(1, {EventFilter(0, "e", {Generic("p", String(1, "("))})}), 10,
       "Event filter has invalid string filter"},
      {"property name", Audience(1, {}, {PropertyContains(0, "", "x")}), 11, "Property filter missing property name"},
      {"property ID missing", Audience(1, {}, {PropertyFilter(std::nullopt, "u", Generic(std::nullopt, String(4, "x")))}),
       11, "Missing property filter ID"},
      {"property ID range", Audience(1, {}, {PropertyContains(10, "u", "x")}), 11, "Property filter ID is out of range"},
      {"property ID repeated", Audience(1, {}, {goodProperty(), goodProperty()}), 11, "Duplicate property filter ID"},
      {"no filter", Audience(1, {}, {PropertyFilter(0, "u", nullptr)}), 11, "Property filter has no filter"},
      {"property both", Audience(1, {}, {PropertyFilter(0, "u", Generic(std::nullopt, String(4, "x"), Number(2, "1")))}),
       11, "Property filter must have exactly one of number or string filter"},
      {"property bad number", Audience(1, {}, {PropertyFilter(0, "u", Generic(std::nullopt, nullptr, Number(3, "")))}),
       11, "Property filter has invalid number filter"},
      {"property bad string", Audience(1, {}, {PropertyFilter(0, "u", Generic(std::nullopt, String(6, "x")))}), 11,
       "Property filter has invalid string filter"},
  };
  for (const Case& c : cases) {
    APMError error;
    EXPECT_FALSE(APMAudience::isValidAudience(*c.audience, {7}, &error)) << c.what;
    EXPECT_EQ(error.code(), c.code) << c.what;
    EXPECT_EQ(error.localizedDescription(), c.text) << c.what;
  }
  // Event and property filters may share an ID; the limit counts both lists.
  APMError error;
  EXPECT_TRUE(APMAudience::isValidAudience(*Audience(1, {good()}, {goodProperty()}), {7}, &error))
      << error.localizedDescription();
  // A lower limit moves the range of IDs with it.
  config_->setConfiguredSettings({{"measurement.audience.filter_max_count_per_audience", "2"}});
  EXPECT_FALSE(APMAudience::isValidAudience(*Audience(1, {ContainsFilter(2, "e", "x")}), {}, &error));
  EXPECT_EQ(error.localizedDescription(), "Event filter ID is out of range");
}

TEST_F(AudienceTest, StoresValidAudiencesWithInternalNamesAndSkipsInvalidOnes) {
  auto purchase = EventFilter(3, "in_app_purchase", {Generic("ad_unit_id", String(4, "x")), Generic("mine", String(4, "y"))},
                              {.dynamic = true, .session = true});
  auto property = PropertyContains(4, "first_open_time", "1", {.sequence = true});
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {purchase}, {property}), Audience(-2, {ContainsFilter(0, "e", "x")}),
                                          Audience(1, {ContainsFilter(0, "e", "x")})}));
  EXPECT_TRUE(Logged("Audience definition is invalid. Audience will not be saved"));

  auto events = db_->eventFiltersForEventName("_iap", nullptr);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  const APMEventFilter& row = events->front();
  EXPECT_EQ(row.audienceID(), 1);
  EXPECT_EQ(row.filterID(), 3);
  EXPECT_TRUE(row.isDynamic());
  EXPECT_TRUE(row.isSessionScoped());
  EXPECT_FALSE(row.isSequence());
  auto stored = APMPBEventFilter::initWithBuffer(row.data());
  ASSERT_TRUE(stored);
  EXPECT_EQ(APMPBGetString(stored.get(), event_field::kName), "_iap");
  auto parameters = APMPBGetMessageArray<APMPBFilter>(stored.get(), event_field::kParameters);
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(APMPBGetString(parameters[0].get(), 3), "_ai");
  EXPECT_EQ(APMPBGetString(parameters[1].get(), 3), "mine");
  EXPECT_TRUE(db_->eventFiltersForEventName("in_app_purchase", nullptr)->empty());

  auto properties = db_->propertyFiltersForPropertyName("_fot", nullptr);
  ASSERT_TRUE(properties);
  ASSERT_EQ(properties->size(), 1u);
  EXPECT_TRUE(properties->front().isSequence());
  EXPECT_EQ(APMPBGetString(APMPBPropertyFilter::initWithBuffer(properties->front().data()).get(), property_field::kName),
            "_fot");
  // The event evaluates under its internal name.
  EXPECT_TRUE(audience_->evaluateFiltersForEventName("_iap", {{"_ai", APMValue("x")}, {"mine", APMValue("y")}}, nullptr,
                                                      kFixtureNow, nullptr));
  EXPECT_TRUE(IsTrue(1, 3));

  // A new configuration replaces every row.
  ASSERT_TRUE(audience_->updateAudiences({Audience(2, {ContainsFilter(0, "e", "x")})}));
  EXPECT_TRUE(db_->eventFiltersForEventName("_iap", nullptr)->empty());
  EXPECT_TRUE(db_->propertyFiltersForPropertyName("_fot", nullptr)->empty());
  EXPECT_EQ(db_->allAudienceIDs(nullptr), std::vector<int32_t>{2});
}

TEST_F(AudienceTest, TooManyAudiencesChangeNothing) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(500, {ContainsFilter(0, "e", "x")})}));
  std::vector<std::shared_ptr<APMPBAudience>> many;
  for (int32_t id = 0; id < 101; ++id) many.push_back(Audience(id, {ContainsFilter(0, "e", "x")}));
  EXPECT_TRUE(audience_->updateAudiences(many));
  EXPECT_TRUE(Logged("Configuration contains too many audiences. Audiences will not be saved"));
  EXPECT_EQ(db_->allAudienceIDs(nullptr), std::vector<int32_t>{500});
  many.pop_back();
  EXPECT_TRUE(audience_->updateAudiences(many));
  EXPECT_EQ(db_->allAudienceIDs(nullptr)->size(), 100u);
}

TEST_F(AudienceTest, EventFiltersKeepTheirTruthByKind) {
  // Filter IDs up to 99 with the highest limit.
  config_->setConfiguredSettings({{"measurement.audience.filter_max_count_per_audience", "100"}});
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {ContainsFilter(0, "e", "a")}),                     // plain
      Audience(2, {ContainsFilter(0, "e", "a", {.dynamic = true})}),  // dynamic
      Audience(3, {ContainsFilter(70, "e", "a")}),                    // beyond the first word
  }));
  ASSERT_TRUE(Event("e", "a", 100));
  for (int32_t audience : {1, 2}) EXPECT_TRUE(IsTrue(audience, 0)) << audience;
  auto wide = Current(3);
  ASSERT_TRUE(wide);
  EXPECT_EQ(Words(*wide, result_field::kStatus), (std::vector<uint64_t>{0, uint64_t{1} << 6}));
  EXPECT_EQ(Words(*wide, result_field::kResults), (std::vector<uint64_t>{0, uint64_t{1} << 6}));
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{100});
  const auto plainBefore = Stored(1)->currentResults();

  // A non-matching event: the plain filter is not even looked at again, the
  // dynamic one stays true without a new time.
  ASSERT_TRUE(Event("e", "b", 200));
  EXPECT_EQ(Stored(1)->currentResults(), plainBefore);
  EXPECT_TRUE(IsTrue(2, 0));
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{100});
  ASSERT_TRUE(Event("e", "a", 300));
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{300});
  // No answer (the parameter is missing) leaves the audience alone.
  const auto dynamicBefore = Stored(2)->currentResults();
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", {}, nullptr, 400, nullptr));
  EXPECT_EQ(Stored(2)->currentResults(), dynamicBefore);
}

// Filters that ask the same of an event, in one audience or several, are asked
// once per event; each keeps the answer the way its own kind keeps it.
TEST_F(AudienceTest, FiltersOfOneConditionAreAskedOncePerEventAndKeepTheirOwnKind) {
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {ContainsFilter(0, "e", "a")}),
      Audience(2, {ContainsFilter(3, "e", "a", {.dynamic = true})}),
      Audience(3, {ContainsFilter(5, "e", "a", {.sequence = true})}),
      Audience(4, {ContainsFilter(7, "e", "a"), ContainsFilter(8, "e", "a", {.dynamic = true})}),
      Audience(5, {ContainsFilter(0, "e", "b")}),
      Audience(6, {}, {PropertyContains(0, "u", "a"), PropertyContains(1, "u", "a", {.dynamic = true})}),
  }));
  ASSERT_TRUE(Event("e", "a", 100));
  for (auto [audience, filter] : {std::pair{1, 0}, {2, 3}, {3, 5}, {4, 7}, {4, 8}}) {
    EXPECT_TRUE(IsTrue(audience, filter)) << audience << "/" << filter;
  }
  EXPECT_FALSE(IsTrue(5, 0));
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{100});
  EXPECT_EQ(DynamicTimes(*Current(4)), std::vector<int64_t>{100});
  EXPECT_TRUE(DynamicTimes(*Current(1)).empty());
  ASSERT_TRUE(APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(Current(3).get(), result_field::kSequence)
                  .size() == 1);

  // An event without the parameter: one question per distinct condition
  // ("a" and "b"), not one per filter still to be evaluated (four).
  const size_t before = CountLines("Event does not have parameter required by filter");
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", {}, nullptr, 150, nullptr));
  EXPECT_EQ(CountLines("Event does not have parameter required by filter") - before, 2u);

  ASSERT_TRUE(Event("e", "b", 200));
  EXPECT_TRUE(IsTrue(5, 0));
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{100});

  ASSERT_TRUE(Property("u", APMValue("a"), 300));
  EXPECT_TRUE(IsTrue(6, 0));
  EXPECT_TRUE(IsTrue(6, 1));
  ASSERT_TRUE(Property("u", APMValue("b"), 400));
  EXPECT_TRUE(IsTrue(6, 0));
  EXPECT_FALSE(IsTrue(6, 1));
}

// Filters that differ but share a test ask it once per event, and each
// combines the shared answer with its own tests in its own order.
TEST_F(AudienceTest, ATestSharedByManyFiltersIsAskedOncePerEvent) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 10; ++id) {
    audiences.push_back(Audience(id, {EventFilter(0, "e", {Generic("q", String(4, "x")),
                                                           Generic("p", String(5, "own" + std::to_string(id)))},
                                                  {.dynamic = true})}));
  }
  audiences.push_back(Audience(10, {EventFilter(0, "e", {Generic("p", String(5, "own3")), Generic("q", String(4, "x"))},
                                                {.dynamic = true})}));
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  const size_t before = CountLines("Event does not have parameter required by filter");
  ASSERT_TRUE(Event("e", "own3", 100));  // no "q": the shared test has no answer
  EXPECT_EQ(CountLines("Event does not have parameter required by filter") - before, 1u);
  EXPECT_FALSE(Stored(3));
  EXPECT_FALSE(Stored(10));  // its own test first, then none
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", {{"p", APMValue("own3")}, {"q", APMValue("xyz")}}, nullptr,
                                                      200, nullptr));
  for (int32_t id = 0; id <= 10; ++id) EXPECT_EQ(IsTrue(id, 0), id == 3 || id == 10) << id;
}

// Exact and short "in list" tests are answered by a lookup of the event's
// value: results, dynamic times and what is left unanswered stay as each
// test alone would have them.
TEST_F(AudienceTest, ExactAndListTestsAnsweredByLookupKeepEachFiltersResult) {
  auto list = [](std::vector<std::string> entries) {
    auto filter = String(6, std::nullopt);
    std::vector<APMPBObject> objects(entries.begin(), entries.end());
    APMPBSetArray(filter.get(), 3, &objects);
    return filter;
  };
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {EventFilter(0, "e", {Generic("p", String(5, "Shoe"))}, {.dynamic = true})}),
      Audience(2, {EventFilter(0, "e", {Generic("p", list({"boot", "SHOE"}))}, {.dynamic = true})}),
      Audience(3, {EventFilter(0, "e", {Generic("p", list({"boot"}))})}),
  }));
  ASSERT_TRUE(Event("e", "shoe", 100));
  EXPECT_TRUE(IsTrue(1, 0));
  EXPECT_TRUE(IsTrue(2, 0));
  EXPECT_FALSE(IsTrue(3, 0));
  ASSERT_TRUE(Event("e", "BOOT", 200));
  EXPECT_EQ(DynamicTimes(*Current(1)), std::vector<int64_t>{100});
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{200});
  EXPECT_TRUE(IsTrue(3, 0));
  // A number where the text is looked for: no answer, nothing changes.
  const auto before = Stored(2)->currentResults();
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", {{"p", APMValue(int64_t{7})}}, nullptr, 300, nullptr));
  EXPECT_EQ(Stored(2)->currentResults(), before);
}

// A warning per filter would cost a large configuration more than its
// evaluation: one event logs at most twenty lines, then one with the count.
TEST_F(AudienceTest, AnEventLogsABoundedNumberOfLines) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 50; ++id) {
    audiences.push_back(Audience(id, {EventFilter(0, "e", {Generic("p", nullptr, Number(2, std::to_string(id)))},
                                                  {.dynamic = true})}));
  }
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  const size_t before = CountLines("Event param is a string and the filter does not have a string filter");
  ASSERT_TRUE(Event("e", "7", 100));
  EXPECT_EQ(CountLines("Event param is a string and the filter does not have a string filter") - before, 20u);
  EXPECT_EQ(CountLines("Audience evaluation logged its most lines. Lines not logged: 30"), 1u);
}

TEST_F(AudienceTest, PropertyFiltersFollowTheirDynamicAndSessionRules) {
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {}, {PropertyContains(0, "u", "a")}),
      Audience(2, {}, {PropertyContains(0, "u", "a", {.dynamic = true})}),
      Audience(3, {}, {PropertyContains(0, "u", "a", {.dynamic = true, .session = true})}),
  }));
  ASSERT_TRUE(Property("u", APMValue("a"), 100));
  for (int32_t audience : {1, 2, 3}) EXPECT_TRUE(IsTrue(audience, 0)) << audience;
  ASSERT_TRUE(Property("u", APMValue("b"), 200));
  EXPECT_TRUE(IsTrue(1, 0));
  EXPECT_FALSE(IsTrue(2, 0));
  EXPECT_TRUE(IsTrue(3, 0));
  // The dynamic filter's false is an evaluation: its status bit stays set.
  EXPECT_EQ(Words(*Current(2), result_field::kStatus), std::vector<uint64_t>{1});
  EXPECT_EQ(Words(*Current(2), result_field::kResults), std::vector<uint64_t>{0});
}

TEST_F(AudienceTest, NanoPropertiesConvertOrFail) {
  ASSERT_TRUE(audience_->updateAudiences(
      {Audience(1, {}, {PropertyFilter(0, "u", Generic(std::nullopt, nullptr, Number(2, "10")), {.dynamic = true})})}));
  APMPBUserAttribute empty;
  APMPBSetString(&empty, 1, "u");
  EXPECT_FALSE(audience_->evaluateFiltersForNanoUserProperty(empty, nullptr, std::nullopt));
  EXPECT_TRUE(Logged("Could not convert user property from nano format."));
  EXPECT_FALSE(Stored(1));

  APMPBUserAttribute number;
  APMPBSetString(&number, 1, "u");
  APMPBSetInt64(&number, 0, 5'000'500);
  APMPBSetInt64(&number, 3, 11);
  // Without a time the property is evaluated at its set time (whole seconds stored).
  ASSERT_TRUE(audience_->evaluateFiltersForNanoUserProperty(number, nullptr, std::nullopt));
  EXPECT_EQ(DynamicTimes(*Current(1)), std::vector<int64_t>{5000});
  ASSERT_TRUE(audience_->evaluateFiltersForNanoUserProperty(number, nullptr, 6000.0));
  EXPECT_EQ(DynamicTimes(*Current(1)), std::vector<int64_t>{6000});
  // A numeric string meets the number filter as a number; a double too.
  APMPBUserAttribute text;
  APMPBSetString(&text, 1, "u");
  APMPBSetString(&text, 2, "9");
  ASSERT_TRUE(audience_->evaluateFiltersForNanoUserProperty(text, nullptr, 7000.0));
  EXPECT_FALSE(IsTrue(1, 0));
  APMPBUserAttribute real;
  APMPBSetString(&real, 1, "u");
  APMPBSetDouble(&real, 5, 10.5);
  ASSERT_TRUE(audience_->evaluateFiltersForNanoUserProperty(real, nullptr, 8000.0));
  EXPECT_TRUE(IsTrue(1, 0));
}

TEST_F(AudienceTest, HostileRegexIsTriedOnceAndRememberedAcrossLaunches) {
  auto hostile = [] {
    return Audience(1, {EventFilter(0, "e", {Generic("p", String(1, "(a|a)*b"))}), ContainsFilter(1, "e", "a")});
  };
  ASSERT_TRUE(audience_->updateAudiences({hostile()}));
  const std::string subject(100, 'a');
  const std::string limitLine = "Regular expression evaluation exceeded its limit";
  ASSERT_TRUE(Event("e", subject, 100));
  EXPECT_EQ(CountLines(limitLine), 1u);
  const auto afterFirst = Current(1);
  ASSERT_TRUE(afterFirst);
  // The other filter of the audience still counts; the hostile one has no status.
  EXPECT_EQ(Words(*afterFirst, result_field::kStatus), std::vector<uint64_t>{0b10});

  ASSERT_TRUE(Event("e", subject, 200));
  ASSERT_TRUE(Event("e", subject + "b", 300));
  EXPECT_EQ(CountLines(limitLine), 1u);
  EXPECT_EQ(Words(*Current(1), result_field::kStatus), std::vector<uint64_t>{0b10});

  // The same configuration again, and a new launch on the same database:
  // the pattern is known to be over its limit and is not run again.
  ASSERT_TRUE(audience_->updateAudiences({hostile()}));
  ASSERT_TRUE(Event("e", subject, 400));
  APMAudience relaunched(db_);
  ASSERT_TRUE(relaunched.evaluateFiltersForEventName("e", Params(subject), nullptr, 500, nullptr));
  EXPECT_EQ(CountLines(limitLine), 1u);
  EXPECT_EQ(Words(*Current(1), result_field::kStatus), std::vector<uint64_t>{0b10});

  // Dropped by a configuration and sent again later, it gets one more try.
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(1, "e", "a")})}));
  ASSERT_TRUE(audience_->updateAudiences({hostile()}));
  ASSERT_TRUE(Event("e", subject, 600));
  EXPECT_EQ(CountLines(limitLine), 2u);
  // A pattern that needs few steps answers and is stored.
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {EventFilter(0, "e", {Generic("p", String(1, "b+"))})})}));
  ASSERT_TRUE(Event("e", "abbc", 700));
  EXPECT_TRUE(IsTrue(1, 0));
}

// A configuration stored before its patterns were priced may hold one whose
// compile alone takes two seconds (complements nested in brackets, closed
// over case as the whole of Unicode): it is refused when the configuration
// is made ready, without compiling it, while the audience's other filters
// still count. A new configuration holding it is refused outright.
TEST_F(AudienceTest, APatternTooCostlyToCompileIsRefusedWithoutCompiling) {
  std::string costly;
  for (int i = 0; i < 682; ++i) costly += "[[^a]]";
  auto pattern = EventFilter(0, "e", {Generic("p", String(1, costly))});
  auto plain = ContainsFilter(1, "e", "a");
  auto encoded = [](const APMPBEventFilter& filter) { return filter.protoBuffer().value_or(platform::Bytes()); };
  ASSERT_TRUE(db_->updateEventFilters(
      {APMEventFilter(1, 0, "e", encoded(*pattern), false, false, false),
       APMEventFilter(1, 1, "e", encoded(*plain), false, false, false)},
      nullptr));
  APMPRegexSearch::warmUp();  // its own compile is the process's
  const uint64_t compiles = APMPRegexSearch::compileCount();
  ASSERT_TRUE(Event("e", "abc", 100));
  EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
  EXPECT_GE(CountLines("U_REGEX_PATTERN_TOO_BIG"), 1u);
  auto current = Current(1);
  ASSERT_TRUE(current);
  EXPECT_EQ(Words(*current, result_field::kStatus), std::vector<uint64_t>{0b10});

  APMError error;
  EXPECT_FALSE(APMAudience::isValidAudience(*Audience(2, {pattern, plain}), {}, &error));
  EXPECT_EQ(error.localizedDescription(), "Event filter has invalid string filter");
  ASSERT_TRUE(audience_->updateAudiences({Audience(2, {pattern, plain})}));
  EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
  auto stored = db_->eventFiltersForEventName("e", nullptr);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

// A configuration compiles each distinct pattern (text and case rule) once:
// its validation and making it ready share it, however many filters ask it.
// A new load of the same configuration compiles it once more.
TEST_F(AudienceTest, APatternOfManyFiltersIsCompiledOncePerConfiguration) {
  const std::string email = "^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$";
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 100; ++id) {  // 2,000 filters of one pattern
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      filters.push_back(EventFilter(filter, filter % 2 == 0 ? "e" : "f",
                                    {Generic("p", String(1, email)), Generic("q", String(1, email))}));
    }
    audiences.push_back(Audience(id, filters));
  }
  APMPRegexSearch::warmUp();  // its own compile is the process's
  const uint64_t before = APMPRegexSearch::compileCount();
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  const APMEvent::Parameters valid{{"p", APMValue("ann@example.org")}, {"q", APMValue("Bo@Example.COM")}};
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", valid, nullptr, 100, nullptr));
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("f", {{"p", APMValue("ann")}, {"q", APMValue("bo@x.io")}},
                                                     nullptr, 100, nullptr));
  EXPECT_EQ(APMPRegexSearch::compileCount() - before, 1u);
  EXPECT_TRUE(IsTrue(0, 0));
  EXPECT_FALSE(IsTrue(99, 1));

  // The same text case-sensitive is another pattern, compiled once too.
  auto sensitive = String(1, email);
  APMPBSetBool(sensitive.get(), 2, true);
  ASSERT_TRUE(audience_->updateAudiences(
      {Audience(1, {EventFilter(0, "e", {Generic("p", String(1, email))}), EventFilter(1, "e", {Generic("p", sensitive)})},
                {PropertyFilter(0, "u", Generic(std::nullopt, sensitive))})}));
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", valid, nullptr, 200, nullptr));
  ASSERT_TRUE(Property("u", APMValue("ANN@EXAMPLE.ORG"), 200));
  EXPECT_EQ(APMPRegexSearch::compileCount() - before, 3u);
  EXPECT_TRUE(IsTrue(1, 0));
  EXPECT_FALSE(IsTrue(1, 1));

  APMAudience relaunched(db_);
  ASSERT_TRUE(relaunched.evaluateFiltersForEventName("e", valid, nullptr, 300, nullptr));
  EXPECT_EQ(APMPRegexSearch::compileCount() - before, 5u);
}

// Distinct costly patterns past the configuration's total: the audiences of
// the costliest are refused before anything is compiled, with one line, the
// rest of the configuration is stored and answers, and the results a refused
// audience stored before are kept.
TEST_F(AudienceTest, PatternsPastTheConfigurationsTotalRefuseTheirAudiencesWithOneLine) {
  // Each compile closes two complements over case (about 54 ms estimated).
  auto costly = [](int index) { return "[[^a]][[^b]]" + std::to_string(index); };
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 80; ++id) {  // 400 distinct patterns, five an audience
    std::vector<std::shared_ptr<APMPBFilter>> parameters;
    for (int i = 0; i < 5; ++i) parameters.push_back(Generic("p", String(1, costly(id * 5 + i))));
    audiences.push_back(Audience(id, {EventFilter(0, "e", parameters), ContainsFilter(1, "e", "x")}));
  }
  for (int32_t id = 80; id < 100; ++id) {
    audiences.push_back(Audience(id, {EventFilter(0, "e", {Generic("p", String(1, "^x+\\d*$"))}),
                                      ContainsFilter(1, "e", "x")}));
  }
  // A result stored for an audience the total will refuse, with more results
  // stored than the settings keep.
  ASSERT_TRUE(audience_->updateAudiences({Audience(79, {ContainsFilter(0, "e", "x")}),
                                          Audience(80, {ContainsFilter(0, "e", "x")})}));
  ASSERT_TRUE(Event("e", "x", 100));
  config_->setConfiguredSettings({{"measurement.audience.filter_result_max_count", "1"}});

  APMPRegexSearch::warmUp();
  const uint64_t before = APMPRegexSearch::compileCount();
  for (int apply = 0; apply < 2; ++apply) {
    ASSERT_TRUE(audience_->updateAudiences(audiences));
    // One line (a warning: the health record's) for the whole configuration,
    // none for a refused audience's filters.
    EXPECT_TRUE(Logged("Audience patterns are past the configuration's compile total"));
  }
  EXPECT_EQ(CountLines("Unable to parse regular expression"), 0u);
  ASSERT_TRUE(Event("e", "xxx", 200));
  const uint64_t compiles = APMPRegexSearch::compileCount() - before;
  // What was compiled fits the total: each apply compiles at most what it
  // holds, and never a pattern twice within one.
  const int64_t cheapest = APMPRegexSearch::compileCost(u"[[^a]][[^b]]0", true);
  EXPECT_LE((compiles - 2) * static_cast<uint64_t>(cheapest), 2 * APMAudiencePatterns::kTotal);
  EXPECT_GT(compiles, 2u);

  auto ids = db_->allAudienceIDs(nullptr);
  ASSERT_TRUE(ids);
  const std::set<int32_t> stored(ids->begin(), ids->end());
  EXPECT_TRUE(stored.contains(0));  // its patterns are among the cheapest
  EXPECT_FALSE(stored.contains(79));
  for (int32_t id = 80; id < 100; ++id) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(stored.contains(id));
    EXPECT_TRUE(IsTrue(id, 0));
    EXPECT_TRUE(IsTrue(id, 1));
  }
  EXPECT_TRUE(IsTrue(0, 1));
  EXPECT_TRUE(Stored(79));
}

// Ordinary configurations, their patterns written every way a server may
// write them, answer every event and property exactly as each filter does
// evaluated alone with its own compile: sharing the patterns and the total
// change no answer.
TEST_F(AudienceTest, OrdinaryConfigurationsAnswerAsEachFilterAlone) {
  struct Pattern {
    const char* text;
    bool caseSensitive;
  };
  const Pattern patterns[] = {
      {"^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$", false},
      {"^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$", true},
      {"^[\\w.+-]+@[\\w-]+\\.[\\w.-]+$", false},
      {"^\\+?[0-9 ()-]{7,20}$", false},
      {"^[0-9]{5}(-[0-9]{4})?$", false},
      {"^[A-Z]{1,2}[0-9][A-Z0-9]? ?[0-9][A-Z]{2}$", false},
      {"^\\d{4}-\\d{2}-\\d{2}$", true},
      {"^[A-Z]{2}\\d{2}[A-Z0-9]{11,30}$", false},
      {"^\\p{L}+([ '-]\\p{L}+)*$", false},
      {"[^\\p{L}\\p{N} '-]", false},
      {"^\\P{L}+$", false},
      {"[[:^ascii:]]", false},
      {"^[\\p{Lu}][\\p{Ll}]+$", true},
      {"\\p{Greek}+", false},
      {"^[\\p{Script=Cyrillic}\\s]+$", false},
      {"(?i)stra(ss|ß)e", true},
      {"İstanbul|ıspanak", false},
      {"[\\x{4E00}-\\x{9FFF}]{2}", false},
      {"\\x{1F600}|😀", true},
      {"premium|gold|platinum", false},
      {"^sku-\\d+(-[a-z]+)?$", false},
      {"shoe", false},
      {"(?<!no )shoe(?=s?$)", false},
      {"[", false},  // does not compile: its audience is refused alone
  };
  const std::string values[] = {"ann@example.org", "ANN@EXAMPLE.ORG", "+44 (20) 7946-0958", "12345-6789",
                                "SW1A 1AA", "2024-02-29", "GB82WEST12345698765432", "Jean-Luc O'Neil",
                                "Ωμέγα", "Привет мир", "STRASSE", "Straße", "istanbul", "ISPANAK", "中文",
                                "😀", "Gold member", "SKU-12-red", "no shoes", "red shoes", "", "a@b"};
  // Each audience: the pattern as written, its complement, after another
  // test, a neighbour's pattern case-ignored (so that most are shared), and
  // as a property's test.
  const int32_t count = static_cast<int32_t>(std::size(patterns));
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    auto string = [&] {
      auto filter = String(1, patterns[id].text);
      if (patterns[id].caseSensitive) APMPBSetBool(filter.get(), 2, true);
      return filter;
    };
    auto complement = Generic("p", string());
    APMPBSetBool(complement.get(), 2, true);
    const char* neighbour = patterns[(id + 1) % (count - 1)].text;  // never the one that does not compile
    audiences.push_back(
        Audience(id,
                 {EventFilter(0, "e", {Generic("p", string())}, {.dynamic = true}),
                  EventFilter(1, "e", {complement}, {.dynamic = true}),
                  EventFilter(2, "e", {Generic("q", String(4, "shoe")), Generic("p", string())}, {.dynamic = true}),
                  EventFilter(3, "e", {Generic("p", String(1, neighbour))}, {.dynamic = true})},
                 {PropertyFilter(4, "u", Generic(std::nullopt, string()), {.dynamic = true})}));
  }
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  auto ids = db_->allAudienceIDs(nullptr);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), static_cast<size_t>(count - 1));

  const std::set<int32_t> all(ids->begin(), ids->end());
  auto answer = [&](int32_t audienceID, int32_t filterID) -> std::optional<bool> {
    auto current = Current(audienceID);
    if (!current) return std::nullopt;
    auto bit = [&](int32_t field) {
      auto words = Words(*current, field);
      return static_cast<size_t>(filterID / 64) < words.size() && ((words[filterID / 64] >> (filterID % 64)) & 1) != 0;
    };
    if (!bit(result_field::kStatus)) return std::nullopt;
    return bit(result_field::kResults);
  };
  double time = 1000;
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    const APMEvent::Parameters parameters{{"p", APMValue(value)}, {"q", APMValue(value + " shoe")}};
    ASSERT_TRUE(db_->audienceResults().deleteFilterResultsForAudienceIDs(all, nullptr));
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", parameters, nullptr, time += 1, nullptr));
    for (const auto& audience : audiences) {
      const int32_t audienceID = APMPBGetInt32(audience.get(), audience_field::kID);
      if (!all.contains(audienceID)) continue;
      for (const auto& filter : APMPBGetMessageArray<APMPBEventFilter>(audience.get(), audience_field::kEventFilters)) {
        const int32_t filterID = APMPBGetInt32(filter.get(), event_field::kID);
        SCOPED_TRACE(testing::Message() << audienceID << "/" << filterID);
        EXPECT_EQ(answer(audienceID, filterID),
                  APMAudienceFilterEvaluator::evaluateEventFilter(filter.get(), "e", parameters, nullptr));
      }
    }
    if (value.empty()) continue;  // no property holds an empty text
    ASSERT_TRUE(db_->audienceResults().deleteFilterResultsForAudienceIDs(all, nullptr));
    ASSERT_TRUE(Property("u", APMValue(value), time += 1));
    auto property = APMUserAttribute::initWithOrigin("app", "u", APMValue(value), time);
    for (const auto& audience : audiences) {
      const int32_t audienceID = APMPBGetInt32(audience.get(), audience_field::kID);
      if (!all.contains(audienceID)) continue;
      auto filter = APMPBGetMessageArray<APMPBPropertyFilter>(audience.get(), audience_field::kPropertyFilters);
      SCOPED_TRACE(audienceID);
      EXPECT_EQ(answer(audienceID, 4),
                APMAudienceFilterEvaluator::evaluatePropertyFilter(filter.front().get(), &*property));
    }
  }
}

// Configurations at the limits the settings allow, each shaped so that the
// old evaluation repeated its work per filter or per event. Each keeps its
// answers, and its work is counted where it can be: regular-expression
// steps, reads of the filter rows and writes of the results.
TEST_F(AudienceTest, NearLimitPatternsShareOneBudgetPerEvent) {
  // 100 audiences of 10 dynamic filters of 25 parameter filters (the default
  // limits), every pattern distinct and each under its own limit.
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  int pattern = 0;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      std::vector<std::shared_ptr<APMPBFilter>> parameters;
      for (int parameter = 0; parameter < 25; ++parameter, ++pattern) {
        parameters.push_back(Generic("p", String(1, audience_shapes::NearLimitPattern(pattern))));
      }
      filters.push_back(EventFilter(filter, "e", parameters, {.dynamic = true}));
    }
    audiences.push_back(Audience(id, filters));
  }
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  const std::string value(100, 'a');
  ASSERT_TRUE(Event("e", value, 100));
  // The budget ran out after a few matches: one line says so, and the
  // filters it did not reach have no answer rather than a wrong one.
  EXPECT_EQ(CountLines("Regular expressions used up their budget"), 1u);
  EXPECT_EQ(CountLines("Regular expression evaluation exceeded its limit"), 0u);
  int answered = 0;
  for (int32_t id = 0; id < 100; ++id) {
    auto current = Current(id);
    if (!current) continue;
    ++answered;
    EXPECT_EQ(Words(*current, result_field::kResults), Words(*current, result_field::kStatus));
  }
  EXPECT_LE(answered, APMAudienceEvaluationScope::kStepBudget);

  // A budget per event: the next event gets its own.
  ASSERT_TRUE(Event("e", value, 200));
  EXPECT_EQ(CountLines("Regular expressions used up their budget"), 2u);

  // A pattern longer than the limit is refused with its audience, before
  // any compiling.
  APMError error;
  EXPECT_FALSE(APMAudience::isValidAudience(
      *Audience(1, {EventFilter(0, "e", {Generic("p", String(1, std::string(4097, 'a')))})}), {}, &error));
  EXPECT_EQ(error.localizedDescription(), "Event filter has invalid string filter");
  EXPECT_TRUE(APMAudience::isValidAudience(
      *Audience(1, {EventFilter(0, "e", {Generic("p", String(1, std::string(4096, 'a')))})}), {}, &error));
}

// Patterns that end within a step cost the budget nothing: however many an
// event asks, each is answered on every event, exactly as without a budget.
TEST_F(AudienceTest, CheapPatternsAreAnsweredOnEveryEventWhateverTheirNumber) {
  auto pattern = [](int32_t id, const std::string& event, std::vector<std::string> patterns) {
    std::vector<std::shared_ptr<APMPBFilter>> parameters;
    for (const auto& text : patterns) parameters.push_back(Generic("p", String(1, text)));
    return EventFilter(id, event, parameters, {.dynamic = true});
  };
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  std::string all;
  for (int32_t id = 0; id <= 10; ++id) {  // eleven audiences of one pattern each
    audiences.push_back(Audience(id, {pattern(0, "e", {"x" + std::to_string(id)})}));
    all += "x" + std::to_string(id) + " ";
  }
  std::vector<std::string> growing;  // one filter of eleven patterns
  for (int length = 1; length <= 11; ++length) growing.push_back(std::string(length, 'a'));
  audiences.push_back(Audience(20, {pattern(0, "f", growing)}));
  audiences.push_back(Audience(21, {pattern(0, "g", {"a"})}));  // three on a held batch
  audiences.push_back(Audience(22, {pattern(0, "g", {"b"})}));
  audiences.push_back(Audience(23, {pattern(0, "g", {"c"})}));
  ASSERT_TRUE(audience_->updateAudiences(audiences));

  const double start = kFixtureNow;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Event("e", all + std::to_string(i), start + i));
    ASSERT_TRUE(Event("f", std::string(12, 'a') + "/" + std::to_string(i), start + i));
  }
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("g", Params("abc" + std::to_string(i)), nullptr,
                                                       start + 100 + i, &batch));
  }
  ASSERT_TRUE(audience_->saveHeldResults(&batch));

  const struct {
    int32_t audience;
    double last;
  } expected[] = {{0, start + 19}, {10, start + 19}, {20, start + 19}, {21, start + 1099}, {23, start + 1099}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.audience);
    EXPECT_TRUE(IsTrue(e.audience, 0));
    auto current = Current(e.audience);
    ASSERT_TRUE(current);
    EXPECT_EQ(DynamicTimes(*current), std::vector<int64_t>{APMAudienceTime(e.last)});
  }
  EXPECT_EQ(CountLines("Regular expressions used up their budget"), 0u);
}

// What an evaluation spends on patterns beyond their cheap work stays within
// its budget and the one-step tries after it, whatever the patterns; cheap
// ones among them are answered, a runaway one stops at its own limit.
TEST(AudienceEvaluationScopeTest, CostlyPatternsSpendABoundedBudgetAndCheapOnesNone) {
  using Scope = APMAudienceEvaluationScope;
  auto regex = [](const std::string& source) {
    const std::u16string text(source.begin(), source.end());
    return APMAudienceStringMatcher::Regex{text, true, APMPRegexSearch::compile(text, true), false, false, {}, nullptr};
  };
  auto cheap = [&](int count) {
    std::vector<APMAudienceStringMatcher::Regex> patterns;
    // Each fails at once at every start position of the value: priced
    // within what a scan of the value costs an ordinary pattern.
    for (int i = 0; i < count; ++i) patterns.push_back(regex("b{" + std::to_string(i % 50) + "}x?" + std::to_string(i)));
    return patterns;
  };
  auto nearLimit = [&](int count) {
    std::vector<APMAudienceStringMatcher::Regex> patterns;
    for (int i = 0; i < count; ++i) patterns.push_back(regex(audience_shapes::NearLimitPattern(i)));
    return patterns;
  };
  auto concat = [](std::vector<APMAudienceStringMatcher::Regex> a, std::vector<APMAudienceStringMatcher::Regex> b) {
    for (auto& r : b) a.push_back(std::move(r));
    return a;
  };
  const struct Case {
    const char* what;
    std::vector<APMAudienceStringMatcher::Regex> patterns;
    size_t cheapFrom;  // patterns from here on are cheap and must be answered
    bool runaway;      // the first pattern runs away
  } cases[] = {
      {"cheap only", cheap(300), 0, false},
      {"a runaway among cheap ones", concat({regex("(a|a)*b")}, cheap(300)), 1, true},
      {"near-limit patterns", nearLimit(200), 200, false},
  };
  const std::u16string subject(100, u'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto patterns = c.patterns;
    APMAudienceMatchAccount bundle;
    Scope scope(Scope::kStepBudget, &bundle);
    const std::u16string& text = scope.text(std::string(subject.begin(), subject.end()));
    size_t answered = 0;
    for (size_t i = 0; i < patterns.size(); ++i) {
      const auto search = scope.find(patterns[i], text);
      const bool answer = search == Scope::Search::kFound || search == Scope::Search::kNotFound;
      if (i >= c.cheapFrom) {
        EXPECT_TRUE(answer) << i;
      }
      if (i == 0 && c.runaway) {
        EXPECT_EQ(search, Scope::Search::kLimitReached);
      }
      answered += answer ? 1 : 0;
    }
    EXPECT_GE(scope.stepsLeft(), -Scope::kProbeSteps);
    EXPECT_EQ(APMAudienceMatchAccount::kSteps - bundle.stepsLeft, Scope::kStepBudget - scope.stepsLeft());
    if (c.cheapFrom == 0) {
      EXPECT_EQ(scope.stepsLeft(), Scope::kStepBudget);
    }
    if (c.runaway) {
      EXPECT_EQ(scope.stepsLeft(), Scope::kStepBudget - Scope::kStepLimit);
    }
    if (c.cheapFrom == patterns.size()) {
      EXPECT_LT(answered, patterns.size());
    }
  }
}

// Whether a value matches never depends on the machine: the evaluation's
// matches are priced from the engine's counts, never from the thread's CPU
// clock, so a clock read three times slower or faster, or a thousand times
// faster (a machine a thousand times slower), leaves every answer as it is.
// A match past its grace (a long value of another origin) is answered too,
// where a CPU-time allowance stopped it on a slow machine.
TEST(AudienceEvaluationScopeTest, AnswersAreTheSameOnAnyMachine) {
  using Scope = APMAudienceEvaluationScope;
  auto regex = [](const std::u16string& text, bool caseInsensitive) {
    return APMAudienceStringMatcher::Regex{text, caseInsensitive, APMPRegexSearch::compile(text, caseInsensitive),
                                           false, false, {}, nullptr};
  };
  const struct {
    std::u16string pattern;
    bool caseInsensitive;
  } patterns[] = {{u"^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$", true},
                  {u"b$", false},
                  {u"(?<=a)b", false},
                  {u"stra(ss|\u00df)e", true},
                  {u"(\\w)\\1", false},
                  {u"^(?:[\\p{L}\\p{N}]+[._-]?)*[\\p{L}\\p{N}]+@", true}};
  const std::string values[] = {"jos\u00e9.n\u00fa\u00f1ez@correo.es", "Stra\u00dfe 12", std::string(100000, 'a') + "b",
                                std::string(3000, 'a') + "@"};
  std::vector<Scope::Search> first;
  for (double scale : {1.0, 1.0 / 3, 3.0, 1000.0}) {
    SCOPED_TRACE(scale);
    platform::Clock::scaleThreadCpuForTesting(scale);
    Scope scope;
    std::vector<APMAudienceStringMatcher::Regex> kept;
    kept.reserve(std::size(patterns));
    std::vector<Scope::Search> answers;
    for (const auto& p : patterns) {
      auto& r = kept.emplace_back(regex(p.pattern, p.caseInsensitive));
      for (const std::string& value : values) answers.push_back(scope.find(r, scope.text(value)));
    }
    if (first.empty()) first = answers;
    EXPECT_EQ(answers, first);
  }
  platform::Clock::scaleThreadCpuForTesting(1);
  // The long value's last letter is found past the grace, on any machine,
  // by an evaluation whose other matches have not spent its work.
  Scope fresh;
  auto last = regex(u"b$", false);
  EXPECT_EQ(fresh.find(last, fresh.text(std::string(50000, 'a') + "b")), Scope::Search::kFound);
}

// Work the match engine's steps do not count (the characters a
// back-reference or a literal compares at every start position) is held to
// the evaluation's allowance of counted work: such a match stops mid-way, its filter is left
// without a result and the pattern is costly, not over its own limit (a
// limit it reached only after seconds); patterns after it are still
// answered, and a match is made by one matcher per pattern, reset for
// every value.
// Matches each within its own grace are not free together: hundreds of
// patterns passing 20 assertions between saved states, each a millisecond
// of work over a short value, share one evaluation's free work, then its
// allowance; the rest are left without a result (before, all 500 ran, 0.6 s
// an evaluation, charged nothing).
TEST(AudienceEvaluationScopeTest, DearMatchesShareOneGracePerEvaluation) {
  using Scope = APMAudienceEvaluationScope;
  std::vector<APMAudienceStringMatcher::Regex> patterns;
  patterns.reserve(500);
  for (int k = 0; k < 500; ++k) {
    std::u16string p = u"(?:a|a)*";
    for (int i = 0; i < 20; ++i) p += u"\\B";
    const std::string n = "z" + std::to_string(k);
    p += std::u16string(n.begin(), n.end());
    patterns.push_back({p, true, APMPRegexSearch::compile(p, true), false, false, {}, nullptr});
  }
  APMAudienceMatchAccount bundle;
  Scope scope(Scope::kStepBudget, &bundle);
  const std::u16string& value = scope.text("aaaaaaaaaa.1");
  size_t answered = 0, unanswered = 0;
  for (auto& pattern : patterns) {
    const auto search = scope.find(pattern, value);
    if (search == Scope::Search::kFound || search == Scope::Search::kNotFound) ++answered;
    if (search == Scope::Search::kBudgetSpent) ++unanswered;
  }
  EXPECT_GT(answered, 0u);
  EXPECT_GT(unanswered, 400u);
  EXPECT_GE(scope.stepsLeft(), -Scope::kProbeSteps);
}

TEST(AudienceEvaluationScopeTest, WorkTheStepsDoNotCountEndsWithinTheEvaluation) {
  using Scope = APMAudienceEvaluationScope;
  auto regex = [](const std::u16string& text) {
    return APMAudienceStringMatcher::Regex{text, true, APMPRegexSearch::compile(text, true), false, false, {}, nullptr};
  };
  const std::u16string assertionChain = [] {
    std::u16string p = u"(?:a|a)*";
    for (int i = 0; i < 2000; ++i) p += u"\\B";
    return p + u"z";
  }();
  const struct {
    const char* what;
    std::u16string pattern;
    std::string value;
  } cases[] = {
      {"a back-reference over 65,536 units", u"(.*)\\1b", std::string(65536, 'a')},
      {"a literal of 4,091 units over 2^20 units", std::u16string(4091, u'a') + u"b", std::string(1 << 20, 'a')},
      // Between two saved states a pass over 2,000 word-boundary tests:
      // half a second of work within the engine's five steps.
      {"2,000 assertions between saved states", assertionChain, std::string(100, 'a')},
      // A value of one run is read in place, with no look but the start
      // positions: the grace ends at its price, not at the engine's first
      // ten thousand saved states (a tenth of a second of work each, free).
      {"the same over a short value", assertionChain, std::string(10, 'a')},
      {"the same over a word", u"(?:\\w|\\w)*" + assertionChain.substr(8), "MainActivity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    APMAudienceMatchAccount bundle;
    Scope scope(Scope::kStepBudget, &bundle);
    const std::u16string& text = scope.text(c.value);
    auto hostile = regex(c.pattern);
    EXPECT_EQ(scope.find(hostile, text), Scope::Search::kBudgetSpent);
    EXPECT_TRUE(hostile.costly);
    EXPECT_FALSE(hostile.overLimit);
    EXPECT_TRUE(scope.patternsOverLimit().empty());
    // The allowance is spent, and yet a cheap pattern over the longest text
    // an app's event holds is answered: its work never counts.
    std::string longest;
    for (int i = 0; i < 255; ++i) longest += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    longest += "b...";
    const std::u16string& longText = scope.text(longest);
    ASSERT_EQ(longText.size(), static_cast<size_t>(Scope::kLongestValueUnits) - 1);
    const struct {
      std::u16string pattern;
      Scope::Search answer;
    } ordinaries[] = {{u"z", Scope::Search::kNotFound},
                      {u"b\\.", Scope::Search::kFound},
                      {u"x[0-9]", Scope::Search::kNotFound},
                      {u"\\.$", Scope::Search::kFound}};
    // A scope knows its patterns by address: each lives through it.
    std::vector<APMAudienceStringMatcher::Regex> kept;
    kept.reserve(std::size(ordinaries));
    for (const auto& o : ordinaries) {
      auto& ordinary = kept.emplace_back(regex(o.pattern));
      EXPECT_EQ(scope.find(ordinary, longText), o.answer);
      EXPECT_FALSE(ordinary.costly);
    }
    const std::u16string& shortText = scope.text(std::string("abc"));
    auto cheap = regex(u"b+");
    EXPECT_EQ(scope.find(cheap, shortText), Scope::Search::kFound);
    const APMPRegexMatcher* matcher = cheap.matcher.get();
    ASSERT_NE(matcher, nullptr);
    const uint64_t compiles = APMPRegexSearch::compileCount();
    const std::u16string& other = scope.text(std::string("xyz"));
    EXPECT_EQ(scope.find(cheap, other), Scope::Search::kNotFound);
    EXPECT_EQ(cheap.matcher.get(), matcher);
    EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
  }
}

TEST_F(AudienceTest, PatternsShareOneBudgetPerBundle) {
  // Audience 0: one dynamic filter of a near-limit pattern, as many events
  // (distinct values, so no kept answer) as a bundle holds. Audience 1:
  // two ordinary patterns, a new value on every event.
  auto cheap = [](int32_t id, const std::string& pattern) {
    return EventFilter(id, "f", {Generic("p", String(1, pattern))}, {.dynamic = true});
  };
  ASSERT_TRUE(audience_->updateAudiences(
      {Audience(0, {EventFilter(0, "e", {Generic("p", String(1, "(?:a{0,30}a{0,30}a{0,30}c)|a"))},
                                {.dynamic = true})}),
       Audience(1, {cheap(0, "x[0-9]+"), cheap(1, "[0-9]$")})}));
  const std::string budgetLine = "Regular expressions used up their budget";
  {
    // Ordinary patterns: a bundle of 1,000 events, two new matches each, all answered.
    APMAudienceTimestampsCache batch;
    batch.holdResults();
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(audience_->evaluateFiltersForEventName("f", Params("x" + std::to_string(i)), nullptr,
                                                         kFixtureNow + i, &batch));
    }
    ASSERT_TRUE(audience_->saveHeldResults(&batch));
    EXPECT_EQ(CountLines(budgetLine), 0u);
    EXPECT_EQ(Words(*Current(1), result_field::kStatus), std::vector<uint64_t>{0b11});
  }
  // Near-limit matches of one bundle stop once the bundle's budget is spent:
  // every event alone stays within its own budget, the bundle does not run on.
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params(std::string(100, 'a') + std::to_string(i)),
                                                       nullptr, kFixtureNow + 2000 + i, &batch));
  }
  // Stopped by the bundle's account: its steps or its units.
  EXPECT_TRUE(batch.matchAccount()->stepsLeft <= 0 || batch.matchAccount()->unitsLeft == 0);
  ASSERT_TRUE(audience_->saveHeldResults(&batch));
  // The last answered event's time is kept: the bundle's later events had none.
  const auto times = DynamicTimes(*Current(0));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_GT(times[0], APMAudienceTime(kFixtureNow + 2000));
  EXPECT_LT(times[0], APMAudienceTime(kFixtureNow + 2000 + 999));
  EXPECT_TRUE(IsTrue(0, 0));
  // A new bundle has its own budget.
  APMAudienceTimestampsCache next;
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params(std::string(100, 'a') + "z"), nullptr,
                                                     kFixtureNow + 5000, &next));
  EXPECT_EQ(DynamicTimes(*Current(0)), std::vector<int64_t>{APMAudienceTime(kFixtureNow + 5000)});
}

// Every match's work counts against its evaluation and its bundle, the
// work its grace leaves free too. At the default limits, 1,000 patterns of
// their own, each dear (a back-reference on every repeat) on a value too
// long for answers to be kept, yet each within what a scan of that value is
// let through free: the filters answered on an event cost at most the
// evaluation's units, those of a bundle at most its account, and the rest
// are left without a result, one line per evaluation. (Before, every
// event ran all of them, priced about 6 times an evaluation's units.)
TEST_F(AudienceTest, DearPatternsSpendAtMostTheBundlesAccount) {
  using Scope = APMAudienceEvaluationScope;
  // Found (its second branch) only once the first has failed.
  auto source = [](int n) { return u"^(?:(?:(a)\\1)+b" + APMPUtf16(std::to_string(n)) + u"|a)"; };
  const std::u16string subject(500, u'a');
  std::vector<uint64_t> prices;  // of one match, all of it counted
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      const std::u16string pattern = source(id * 10 + filter);
      APMPRegexMatcher matcher(APMPRegexSearch::compile(pattern, true), pattern, true);
      APMPMatchAllowance unbounded(UINT64_MAX / 2);
      const auto one = matcher.find(subject, {0, Scope::kStackLimit, 0, 0}, unbounded);
      ASSERT_EQ(one.outcome, APMPRegexSearch::Outcome::kFound);
      prices.push_back(one.charged);
      filters.push_back(EventFilter(filter, "e", {Generic("p", String(1, APMPUtf8(pattern)))}, {.dynamic = true}));
    }
    audiences.push_back(Audience(id, filters));
  }
  ASSERT_TRUE(audience_->updateAudiences(audiences));
  const std::string value(subject.begin(), subject.end());
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  uint64_t bundle = 0;
  uint64_t dearestEvent = 0;
  size_t lastAnswered = 0;
  // Events enough to spend the account at an evaluation's most each, and some past it.
  constexpr int kEvents = static_cast<int>(APMAudienceMatchAccount::kUnits / Scope::kEventUnits) + 40;
  for (int i = 0; i < kEvents; ++i) {
    const double time = kFixtureNow + i;
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params(value), nullptr, time, &batch));
    // A filter met on this event has its time: its match ran to the end.
    uint64_t event = 0;
    lastAnswered = 0;
    for (int32_t id = 0; id < 100; ++id) {
      const auto* times = batch.dynamicTimesForAudienceID(id);
      if (times == nullptr) continue;
      for (const auto& [filter, at] : *times) {
        if (at != time) continue;
        event += prices[static_cast<size_t>(id * 10 + filter)];
        ++lastAnswered;
      }
    }
    dearestEvent = std::max(dearestEvent, event);
    bundle += event;
  }
  EXPECT_LE(dearestEvent, Scope::kEventUnits + 1000 * Scope::kUnitsPerRun);
  EXPECT_LE(bundle, APMAudienceMatchAccount::kUnits);
  EXPECT_GT(bundle, APMAudienceMatchAccount::kUnits / 2);  // answered until the account was spent
  EXPECT_EQ(lastAnswered, 0u);
  const size_t lines = CountLines("Regular expressions used up their budget");
  EXPECT_GT(lines, 0u);
  EXPECT_LE(lines, static_cast<size_t>(kEvents));
  ASSERT_TRUE(audience_->saveHeldResults(&batch));
}

// An ordinary configuration: its audiences of dynamic filters, an
// audience's filters spread over some event names, each filter's patterns
// (source, case-sensitive) by its number, and a bundle's values, each new
// so that no answer is kept.
struct OrdinaryConfiguration {
  std::string what;
  int32_t audiences = 100, filters = 10, eventNames = 10;
  std::function<std::vector<std::pair<std::string, bool>>(int)> patterns;
  std::function<std::string(int)> value;
  int events = 1000;
};

// Users' patterns written every way (literal, case-ignored or not, anchored,
// alternations, numbers, prefixes, suffixes, words, addresses) and the
// values they are written for.
std::vector<std::pair<std::string, bool>> UsersPatterns(int k) {
  const std::string n = std::to_string(k);
  switch (k % 12) {
    case 0: return {{"sku-" + n, false}};
    case 1: return {{"Shoe", true}, {"size " + n + "\\b", false}};
    case 2: return {{"^order-" + n + "$", false}};
    case 3: return {{"red|blue|green|size" + n, false}};
    case 4: return {{"^[0-9]+(\\.[0-9]{1,2})?$", false}, {"^" + n + "\\.", false}};
    case 5: return {{"^promo_" + n, false}};
    case 6: return {{"_test" + n + "$", false}};
    case 7: return {{"\\bsale" + n + "\\b", false}};
    case 8: return {{"^[A-Z0-9._%+-]+@example" + n + "\\.[A-Z]{2,}$", false}};
    case 9: return {{"^(?:gold|silver|bronze)_" + n + "$", true}};
    case 10: return {{"caf\u00e9|cr\u00e8me", false}, {"item-" + n + "(?:-[a-z]+)?$", false}};
    default: return {{"\u6771\u4eac.*" + n, false}};
  }
}
std::string UsersValue(int i) {
  const std::string n = std::to_string(i % 1000);
  const std::string prose =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore ";
  switch (i % 12) {
    case 0: return "Running Shoe sku-" + n + " size " + std::to_string(i % 48);
    case 1: return std::string(i % 2 == 0 ? "Red Shoe size " : "red shoe size ") + n;
    case 2: return "order-" + n;
    case 3: return std::to_string(i) + "." + std::to_string(i % 100);
    case 4: return "promo_" + n + "_spring";
    case 5: return "checkout_test" + n;
    case 6: return "Big SALE" + n + " today";
    case 7: return "ann.smith" + std::to_string(i) + "@Example" + n + ".org";
    case 8: return std::string(i % 2 == 0 ? "Gold_" : "gold_") + n;
    case 9: return "Caf\u00e9 cr\u00e8me item-" + n + "-large";
    case 10: return "\u6771\u4eac\u30bf\u30ef\u30fc " + n;
    default: return prose + "#" + std::to_string(i);
  }
}

// On every event each filter is met exactly when a plain match of its
// patterns (the engine's own, with no budget) meets it, and nothing is left
// without an answer.
// unitsLeft: what the bundle's account had left after it.
// from: the first event's time, after any earlier configuration's on the
// same store (a filter met again before its stored time gets no new one).
void ExpectPlainAnswers(APMAudience& audience, APMRemoteConfig& settings, const OrdinaryConfiguration& c,
                        const std::function<size_t(const std::string&)>& countLines, uint64_t* unitsLeft = nullptr,
                        double from = kFixtureNow) {
  SCOPED_TRACE(c.what);
  settings.setConfiguredSettings({{"measurement.audience.max_count", std::to_string(std::max(c.audiences, 100))},
                                  {"measurement.audience.filter_max_count_per_audience",
                                   std::to_string(std::max(c.filters, 10))}});
  // Each distinct (audience, filter) and its patterns, compiled plainly,
  // each with its own ICU matcher, reset to every subject in turn.
  struct Plain {
    int32_t audience, filter;
    std::string event;
    std::vector<APMPRegexSearch::Pattern> compiled;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
  };
  std::vector<Plain> plain;
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < c.audiences; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < c.filters; ++filter) {
      Plain entry{id, filter, "e" + std::to_string(filter % c.eventNames), {}, {}};
      std::vector<std::shared_ptr<APMPBFilter>> parameters;
      for (const auto& [source, caseSensitive] : c.patterns(id * c.filters + filter)) {
        auto string = String(1, source);
        if (caseSensitive) APMPBSetBool(string.get(), 2, true);
        parameters.push_back(Generic("p", string));
        entry.compiled.push_back(APMPRegexSearch::compile(APMPUtf16(source), !caseSensitive));
        ASSERT_TRUE(entry.compiled.back()) << source;
        UErrorCode status = U_ZERO_ERROR;
        entry.matchers.emplace_back(entry.compiled.back()->matcher(status));
        ASSERT_TRUE(U_SUCCESS(status) && entry.matchers.back()) << source;
      }
      filters.push_back(EventFilter(filter, entry.event, parameters, {.dynamic = true}));
      plain.push_back(std::move(entry));
    }
    audiences.push_back(Audience(id, filters));
  }
  ASSERT_TRUE(audience.updateAudiences(audiences));
  // input: the subject, alive while the matcher looks at it.
  auto plainFind = [](icu::RegexMatcher& matcher, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(input);
    return matcher.find(status) && U_SUCCESS(status);
  };
  const size_t spentBefore = countLines("Regular expressions used up their budget");
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  size_t met = 0;
  for (int i = 0; i < c.events; ++i) {
    const double time = from + i;
    const std::string text = c.value(i);
    const std::string event = "e" + std::to_string(i % c.eventNames);
    ASSERT_TRUE(audience.evaluateFiltersForEventName(event, Params(text), nullptr, time, &batch));
    const std::u16string subject = APMPUtf16(text);
    const icu::UnicodeString input(false, subject.data(), static_cast<int32_t>(subject.size()));
    for (const Plain& entry : plain) {
      const bool expected = entry.event == event && std::all_of(entry.matchers.begin(), entry.matchers.end(),
                                        [&](const auto& matcher) { return plainFind(*matcher, input); });
      const auto* times = batch.dynamicTimesForAudienceID(entry.audience);
      const bool engine = times != nullptr && std::any_of(times->begin(), times->end(), [&](const auto& t) {
                            return t.first == entry.filter && t.second == time;
                          });
      ASSERT_EQ(engine, expected) << "event " << i << ": " << text << " / audience " << entry.audience
                                  << " filter " << entry.filter;
      met += expected ? 1 : 0;
    }
  }
  EXPECT_GT(met, static_cast<size_t>(c.events));  // the corpus meets filters, not only misses them
  EXPECT_EQ(countLines("Regular expressions used up their budget"), spentBefore);
  EXPECT_EQ(countLines("Regular expression evaluation exceeded its limit"), 0u);
  if (unitsLeft != nullptr) *unitsLeft = batch.matchAccount()->unitsLeft;
  ASSERT_TRUE(audience.saveHeldResults(&batch));
}

// The evaluation's and the bundle's bounds never change an ordinary
// configuration's answers: at the default limits (100 audiences of 10
// dynamic filters, an audience's filters on ten events), every filter one or
// two patterns of its own, over a bundle of ordinary values.
TEST_F(AudienceTest, OrdinaryPatternsAtTheDefaultLimitsAnswerAsPlainMatches) {
  // A sanitizer's build runs a fifth of a bundle: the same answers, in its time.
  const int events = test_support::kInstrumentedBuild ? 200 : 1000;
  uint64_t unitsLeft = 0;
  ExpectPlainAnswers(*audience_, *config_, {"users' patterns", 100, 10, 10, UsersPatterns, UsersValue, events},
                     [this](const std::string& line) { return CountLines(line); }, &unitsLeft);
  // Far within the bundle's account, not just within it.
  EXPECT_GT(unitsLeft, APMAudienceMatchAccount::kUnits / 2);
}

// The same with an audience's filters all on one event (1,000 patterns an
// evaluation), or every filter a case-ignored literal over prose: each event
// a new value of about a hundred characters, so every match runs. These
// spend most of the bundle's account (a literal each, all on one event,
// about four fifths of it): before the search was priced from where it runs
// the pattern, they ran it out within a few hundred events.
TEST_F(AudienceTest, OrdinaryPatternsAtTheDefaultLimitsAllOnOneEventAnswerAsPlainMatches) {
  const int events = test_support::kInstrumentedBuild ? 200 : 1000;
  auto literal = [](int k) -> std::vector<std::pair<std::string, bool>> { return {{"sku-" + std::to_string(k), false}}; };
  double from = kFixtureNow;
  auto prose = [](int i) {
    return std::to_string(i) + " Running shoe size 42 in red and blue, model sku-" + std::to_string(i % 1000) +
           " for everyday training and jogging on roads";
  };
  for (const OrdinaryConfiguration& c : std::vector<OrdinaryConfiguration>{
           {"users' patterns, all on one event", 100, 10, 1, UsersPatterns, UsersValue, events},
           {"a case-ignored literal each, on ten events", 100, 10, 10, literal, prose, events},
           {"a case-ignored literal each, all on one event", 100, 10, 1, literal, prose, events},
       }) {
    ExpectPlainAnswers(*audience_, *config_, c, [this](const std::string& line) { return CountLines(line); },
                       nullptr, from);
    from += c.events;
  }
}

// Patterns a marketer writes unanchored (a keyword between wildcards, an
// address found in a text) over values of up to the 256 code points an app's
// event holds, in prose and in CJK without spaces: each searches back over
// the value from its starts, so a few of them spend what the evaluation's
// free pool holds (with half of it, the three and four keywords below were
// left to the budget on every event; while keywords between wildcards were
// searched from every position, not only where lines start, so were five,
// and ten case-ignored over capitals; and while an address was searched
// from every position of a word, not only where it starts, so were 100
// domains, and any address over CJK, one word to the engine; and while a
// case-ignored address was searched from every position, about half of
// 100 such domains).
TEST_F(AudienceTest, UnanchoredPatternsOverLongAppValuesAnswerAsPlainMatches) {
  auto prose = [](size_t codePoints, const std::string& tail) {
    std::string text;
    while (text.size() + tail.size() < codePoints) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit ";
    text.resize(codePoints - tail.size());
    return text + tail;
  };
  auto keywords = [](int k) -> std::vector<std::pair<std::string, bool>> {
    static const char* words[] = {"sale", "promo", "offer", "deal", "gift"};
    return {{std::string(".*") + words[k % 5] + ".*", false}};
  };
  auto keywordValue = [prose](size_t length) {
    return [prose, length](int i) { return prose(length, i % 2 == 0 ? " sale promo offer deal gift" : " none"); };
  };
  auto capitals = [keywordValue](int i) {
    std::string text = keywordValue(256)(i);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  auto addresses = [](int k) -> std::vector<std::pair<std::string, bool>> {
    return {{"[\\w.+-]+@example" + std::to_string(k) + "\\.com", true}};
  };
  auto addressValue = [prose](int i) {
    return prose(256, " ann@example" + std::to_string(i % 100) + ".com bob@example" + std::to_string((i + 1) % 100) +
                          ".com");
  };
  // Case ignored by the pattern's own flag or by the filter's.
  auto caselessAddresses = [](int k) -> std::vector<std::pair<std::string, bool>> {
    const std::string domain = "@example" + std::to_string(k) + "\\.com";
    if (k % 2 == 0) return {{"(?i)[\\w.+-]+" + domain, true}};
    return {{"[\\w.+-]+" + domain, false}};
  };
  auto capitalAddressValue = [prose](int i) {
    return prose(256, " Ann@EXAMPLE" + std::to_string(i % 100) + ".com BOB@Example" + std::to_string((i + 1) % 100) +
                          ".COM");
  };
  auto anyAddress = [](int) -> std::vector<std::pair<std::string, bool>> {
    return {{"[\\w.+-]+@[\\w-]+\\.[\\w.]+", true}};
  };
  auto cjkAddress = [](int i) {
    const std::string chars = "\u6771\u4eac\u30bf\u30ef\u30fc\u306e\u65b0\u5546\u54c1";  // three bytes each
    std::string text;
    for (size_t n = 0; n < 242; ++n) text += chars.substr(3 * (n % 9), 3);
    return i % 4 != 3 ? text + "@example.com" : text + " none";
  };
  auto literal = [](int k) -> std::vector<std::pair<std::string, bool>> { return {{"sku-" + std::to_string(k), false}}; };
  auto cjkSkus = [](int i) {
    const std::string chars = "\u6771\u4eac\u30bf\u30ef\u30fc\u306e\u65b0\u5546\u54c1";  // three bytes each
    const std::string tail = " sku-" + std::to_string(i % 1000) + " sku-" + std::to_string((i + 7) % 1000);
    std::string text;
    for (size_t n = 0; n + tail.size() < 256; ++n) text += chars.substr(3 * (n % 9), 3);
    return text + tail;
  };
  double from = kFixtureNow;
  for (const OrdinaryConfiguration& c : std::vector<OrdinaryConfiguration>{
           {"three keywords between wildcards, 160 code points", 1, 3, 1, keywords, keywordValue(160), 20},
           {"three keywords between wildcards, 170 code points", 1, 3, 1, keywords, keywordValue(170), 20},
           {"four keywords between wildcards, 150 code points", 1, 4, 1, keywords, keywordValue(150), 20},
           {"five keywords between wildcards, 256 code points", 1, 5, 1, keywords, keywordValue(256), 20},
           {"ten keywords between wildcards over capitals, 256 code points", 1, 10, 1, keywords, capitals, 20},
           {"an address found in prose, 50 domains", 5, 10, 1, addresses, addressValue, 20},
           {"an address found in prose, 100 domains", 10, 10, 1, addresses, addressValue, 20},
           {"an address found in prose, 100 domains, case ignored", 10, 10, 1, caselessAddresses, capitalAddressValue, 20},
           {"any address, over CJK without a space", 2, 1, 1, anyAddress, cjkAddress, 20},
           {"a case-ignored literal each, all on one event, over CJK", 100, 10, 1, literal, cjkSkus, 20},
       }) {
    ExpectPlainAnswers(*audience_, *config_, c, [this](const std::string& line) { return CountLines(line); },
                       nullptr, from);
    from += c.events;
  }
}

// Wildcard-led filters (a keyword between wildcards, lazy, at least one
// character, case ignored, in a group gone through once) written by many
// audiences on one event, over app values of the longest length: one line
// of prose, or many short lines (a list pasted in, CRLF or LF), so that the
// search starts at every line. Each is answered as a plain match.
TEST_F(AudienceTest, WildcardLedFiltersOnOneEventAnswerAsPlainMatches) {
  static const char* const words[] = {"sale", "promo", "offer", "deal", "gift"};
  auto patterns = [](int k) -> std::vector<std::pair<std::string, bool>> {
    const std::string word = words[k % 5] + std::to_string(k % 3);
    switch (k % 5) {
      case 0: return {{".*" + word + ".*", false}};
      case 1: return {{".+?" + word, true}};
      case 2: return {{"(?i).*" + word + "\\b.*", true}};
      case 3: return {{"(?:.*\\b" + word + "){1}", false}};
      default: return {{".*" + word, true}};
    }
  };
  // line: the text each line repeats (empty: prose), to 256 units with the keyword or none.
  auto value = [](const std::string& line) {
    return [line](int i) {
      // Every keyword with one digit, or none (each fourth event).
      std::string tail;
      for (const char* word : words) tail += i % 4 == 0 ? "" : std::string(" ") + word + std::to_string(i % 3);
      const std::string unit = line.empty() ? "Lorem ipsum dolor sit amet, consectetur adipiscing elit " : line;
      std::string text;
      while (text.size() + tail.size() < 256) text += unit;
      text.resize(256 - tail.size());
      return text + tail;
    };
  };
  double from = kFixtureNow;
  for (const OrdinaryConfiguration& c : std::vector<OrdinaryConfiguration>{
           {"ten, one line of prose", 1, 10, 1, patterns, value(""), 20},
           {"ten, lines of two units", 1, 10, 1, patterns, value("a\n"), 20},
           {"ten, CRLF lines", 1, 10, 1, patterns, value("ab\r\n"), 20},
           {"fifty, one line of prose", 5, 10, 1, patterns, value(""), 20},
           {"fifty, lines of two units", 5, 10, 1, patterns, value("a\n"), 20},
           {"a hundred, one line of prose", 10, 10, 1, patterns, value(""), 20},
           {"a hundred, empty lines", 10, 10, 1, patterns, value("\n"), 20},
           {"three hundred, lines of two units", 30, 10, 1, patterns, value("a\n"), 20},
       }) {
    ExpectPlainAnswers(*audience_, *config_, c, [this](const std::string& line) { return CountLines(line); },
                       nullptr, from);
    from += c.events;
  }
  // A group the wildcard opens, made optional by a quantifier past a
  // comment: the keyword after it is met anywhere in a line, so every
  // position is searched (over short lines, cheaply).
  auto optional = [](int k) -> std::vector<std::pair<std::string, bool>> {
    return {{"(?:.*gift9)(?#if any)?" + std::string(words[k % 4]) + std::to_string(k % 3), false}};
  };
  ExpectPlainAnswers(*audience_, *config_, {"ten, an optional group past a comment, CRLF lines", 1, 10, 1, optional, value("ab\r\n"), 20},
                     [this](const std::string& line) { return CountLines(line); }, nullptr, from);
}

// Word boundaries inside a repeated group (a few words before a keyword),
// a few such filters on one event over prose of the longest app value, of
// one-letter words or of longer ones: answered as plain matches, however
// the boundaries are priced. Over longer words a match is tried only where
// a word starts (with each tried at every letter, 40 were left in part).
TEST_F(AudienceTest, WordsBeforeAKeywordAnswerAsPlainMatches) {
  const struct {
    const char* text;
    int patternsEach;
  } cases[] = {
      {"a b c d e f g h i j k l m n o p ", 10}, {"a b c d e f g h i j k l m n o p ", 12},
      {"a b c d e f g h i j k l m n o p ", 14}, {"a b c d e f g h i j k l m n o p ", 16},
      {"Lorem ipsum dolor sit amet, consectetur adipiscing elit ", 40},
  };
  double from = kFixtureNow;
  for (const auto& c : cases) {
    const int patternsEach = c.patternsEach;
    const int audiences = (patternsEach + 9) / 10;
    auto patterns = [](int k) -> std::vector<std::pair<std::string, bool>> {
      return {{"(?:\\b\\w+\\b\\s*){3}item" + std::to_string(k) + "\\b", k % 2 == 0}};
    };
    auto value = [patternsEach, prose = std::string(c.text)](int i) {
      std::string tail;
      for (int k = 0; k < 3; ++k) tail += " item" + std::to_string((i + k) % patternsEach);
      std::string text;
      while (text.size() + tail.size() < 256) text += prose;
      text.resize(256 - tail.size());
      return text + tail;
    };
    ExpectPlainAnswers(*audience_, *config_,
                       {"words before a keyword, " + std::to_string(patternsEach) + " on one event over " + c.text,
                        audiences, patternsEach / audiences, 1, patterns, value, 20},
                       [this](const std::string& line) { return CountLines(line); }, nullptr, from);
    from += 1000;
  }
}

// Filters led by a loop of a class or of any character (an address, a
// number, a tag, a field between commas, words), 200 on one event, over
// values of many short runs and lines: answered as plain matches.
TEST_F(AudienceTest, RunLedPatternsAllOnOneEventAnswerAsPlainMatches) {
  const int events = test_support::kInstrumentedBuild ? 100 : 300;
  auto patterns = [](int k) -> std::vector<std::pair<std::string, bool>> {
    const std::string n = std::to_string(k);
    switch (k % 8) {
      case 0: return {{"[\\w.+-]+@ex" + n + "\\.com", true}};
      case 1: return {{"\\d+\\." + n + "\\b", false}};
      case 2: return {{"[a-z]+_" + n, false}};
      case 3: return {{"\\S+#" + n + "$", true}};
      case 4: return {{"[^,\\n]+," + n + ",", true}};
      case 5: return {{"\\p{L}+?-" + n, false}};
      case 6: return {{"\\w+ " + n + " \\w+", false}};
      default: return {{".*sku-" + n + ".*", false}};
    }
  };
  auto value = [](int i) {
    std::string text = "a b c d e f g h\ni j\r\nk l m n o p q r s t ";
    for (const int n : {i % 200, (i * 7 + 3) % 200}) {
      const std::string k = std::to_string(n);
      text += "ann.smith@ex" + k + ".com 12." + k + " promo_" + k + "\nw x,y," + k + ", Item-" + k + " word " + k +
              " next sku-" + k + " ";
    }
    return text + "tag#" + std::to_string(i % 200);
  };
  ExpectPlainAnswers(*audience_, *config_, {"run-led patterns, all on one event", 20, 10, 1, patterns, value, events},
                     [this](const std::string& line) { return CountLines(line); });
}

// A batch reads each audience's stored result once, whether its events
// change it or not, and saves only the changed ones.
TEST_F(AudienceTest, ABatchReadsEachAudiencesResultOnceAndSavesOnlyWhatChanged) {
  ASSERT_TRUE(audience_->updateAudiences(
      {Audience(1, {ContainsFilter(0, "e", "a")}),
       Audience(2, {ContainsFilter(0, "e", "a", {.dynamic = true}), ContainsFilter(1, "f", "a", {.dynamic = true})}),
       Audience(3, {ContainsFilter(0, "f", "a")})}));
  ASSERT_TRUE(Event("e", "a", 100));  // audience 1 true for good: later events leave it as it is
  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves));  // gives both results previous ones
  const auto before = Stored(1)->currentResults();
  const auto previous = Stored(2)->previousResults();
  ASSERT_TRUE(previous);
  SqlTrace trace;
  trace.attach(db_->sqliteStore().sqliteHandle());
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 200 + i, &batch));
  }
  ASSERT_TRUE(audience_->saveHeldResults(&batch));
  SqlTrace::detach(db_->sqliteStore().sqliteHandle());
  const auto& texts = trace.texts();
  auto count = [&](const char* fragment) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& text) { return text.find(fragment) != std::string::npos; });
  };
  EXPECT_EQ(count("LEFT JOIN audience_current_summaries"), 2);  // once per audience, not per event
  EXPECT_EQ(count("INTO audience_filter_values"), 1);                    // the dynamic one only
  // Evaluation never writes the previous results: they can be as large as
  // the current ones, and only a bundle changes them.
  EXPECT_EQ(count("audience_previous_results ("), 0);
  EXPECT_EQ(Stored(1)->currentResults(), before);
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{204});
  EXPECT_EQ(Stored(2)->previousResults(), previous);

  // States are changed in place, so every audience of an event is read in
  // first: one that cannot be read leaves the others as they were.
  APMAudienceTimestampsCache next;
  next.holdResults();
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 300, &next));
  ASSERT_TRUE(db_->sqliteStore().executeSQL("DROP TABLE audience_filter_values", nullptr));
  EXPECT_FALSE(audience_->evaluateFiltersForEventName("f", Params("a"), nullptr, 400, &next));  // audience 3 unread
  EXPECT_FALSE(next.heldResults().at(2).isTrue(1));
  EXPECT_EQ(*next.dynamicTimesForAudienceID(2), (APMAudienceTimestampsCache::DynamicTimes{{0, 300.0}}));
}

TEST_F(AudienceTest, AnInListFilterIsReadAndFoldedOncePerConfiguration) {
  auto list = String(6, std::nullopt);
  std::vector<APMPBObject> entries;
  constexpr int kEntries = 200000;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) entries.emplace_back("Entry-" + std::to_string(i));
  APMPBSetArray(list.get(), 3, &entries);
  ASSERT_TRUE(audience_->updateAudiences(
      {Audience(1, {EventFilter(0, "e", {Generic("p", list)}, {.dynamic = true})})}));
  SqlTrace trace;
  trace.attach(db_->sqliteStore().sqliteHandle());
  const struct {
    const char* value;
    bool expected;
  } cases[] = {{"nothing", false}, {"entry-200000", false}, {"ENTRY-5", true}, {"entry-199999", true}};
  double time = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(Event("e", c.value, time += 100));
    EXPECT_EQ(IsTrue(1, 0), c.expected);
  }
  // The filter rows were read once for the four events, not once each.
  SqlTrace::detach(db_->sqliteStore().sqliteHandle());
  const auto& texts = trace.texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) { return text.find("FROM event_filters") != std::string::npos; }),
            1);
}

// Results are written straight from their numbers: byte for byte what the
// message of the same content encodes to, odd values included.
TEST_F(AudienceTest, ResultsAreWrittenAsTheirMessageEncodes) {
  APMPBResultData stored;
  auto dynamic = std::make_shared<APMPBDynamicFilterResultTimestamp>();
  APMPBSetInt32(dynamic.get(), 0, -3);
  APMPBSetInt64(dynamic.get(), 1, -5);
  auto late = std::make_shared<APMPBDynamicFilterResultTimestamp>();
  APMPBSetInt32(late.get(), 0, 7);
  APMPBSetInt64(late.get(), 1, std::numeric_limits<int64_t>::max());
  APMPBSetMessageArray(&stored, result_field::kDynamic, std::vector{dynamic, late});
  auto sequence = std::make_shared<APMPBSequenceFilterResultTimestamp>();
  APMPBSetInt32(sequence.get(), 0, 2);
  std::vector<APMPBObject> times{APMPBObject(APMPBNumber::numberWithLongLong(-1))};
  APMPBSetArray(sequence.get(), 1, &times);
  APMPBSetMessageArray(&stored, result_field::kSequence, std::vector{sequence});
  const APMFilterResult current(4, *stored.protoBuffer(), platform::Bytes{1, 2});

  APMAudienceTimestampsCache cache;
  cache.populateCachedTimestamps(&current, 4);
  cache.addEvaluationTimestamp(1e12 + 0.5, APMEventFilter(4, 2, "e", {}, false, false, true));
  cache.addEvaluationTimestamp(300, APMEventFilter(4, 2, "e", {}, false, false, true));  // out of order
  cache.addEvaluationTimestamp(400, APMEventFilter(4, 9, "e", {}, false, false, true));
  cache.addEvaluationTimestamp(500, APMEventFilter(4, 8, "e", {}, false, true, false));
  // Lists with gaps: moments shared with other filters, and some not.
  for (const auto& [time, filterID] : std::vector<std::pair<double, int32_t>>{
           {600, 5}, {600, 6}, {700, 6}, {800, 5}, {800.7, 6}, {900, 5}, {1e15, 6}, {1e15, 5}}) {
    cache.addEvaluationTimestamp(time, APMEventFilter(4, filterID, "e", {}, false, false, true));
  }
  for (const std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    for (const int32_t filterID : {0, 63, 64, 99}) {
      SCOPED_TRACE(filterID);
      const APMFilterResult written = APMAudience::updatedFilterResult(filterID, 4, &current, answer, cache);
      APMPBResultData expected;
      std::vector<APMPBObject> status, results;
      for (size_t word = 0; word <= static_cast<size_t>(filterID) / 64; ++word) {
        const bool mine = word == static_cast<size_t>(filterID) / 64;
        const uint64_t bit = uint64_t{1} << (filterID % 64);
        status.emplace_back(APMPBNumber::numberWithUnsignedLongLong(mine && answer ? bit : 0));
        results.emplace_back(APMPBNumber::numberWithUnsignedLongLong(mine && answer.value_or(false) ? bit : 0));
      }
      APMPBSetArray(&expected, result_field::kResults, &results);
      APMPBSetArray(&expected, result_field::kStatus, &status);
      APMPBSetMessageArray(&expected, result_field::kDynamic, cache.dynamicTimestampsForAudienceID(4));
      APMPBSetMessageArray(&expected, result_field::kSequence, *cache.sequenceTimestampsForAudienceID(4));
      EXPECT_EQ(written.currentResults(), *expected.protoBuffer());
      EXPECT_EQ(written.previousResults(), (platform::Bytes{1, 2}));
    }
  }
}

// The two word lists of a result: first the filters that have a result,
// then those whose result is true. The bytes below are written by hand from
// that layout (field 1 status, field 2 results, unpacked).
TEST_F(AudienceTest, ResultWordsGoStatusFirstInStorageAndInTheBundle) {
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {ContainsFilter(0, "e", "a")}),                            // evaluated false
      Audience(2, {ContainsFilter(0, "g", "a"), ContainsFilter(1, "h", "a")}),  // 0 true, 1 never evaluated
      Audience(3, {ContainsFilter(0, "h", "a"), ContainsFilter(1, "g", "a")}),  // 0 never evaluated, 1 true
  }));
  ASSERT_TRUE(Event("e", "b"));
  ASSERT_TRUE(Event("g", "a"));
  EXPECT_EQ(Stored(1)->currentResults(), (platform::Bytes{0x08, 0x01, 0x10, 0x00}));
  EXPECT_EQ(Stored(2)->currentResults(), (platform::Bytes{0x08, 0x01, 0x10, 0x01}));
  EXPECT_EQ(Stored(3)->currentResults(), (platform::Bytes{0x08, 0x02, 0x10, 0x02}));
  EXPECT_FALSE(IsTrue(1, 0));
  EXPECT_TRUE(IsTrue(2, 0));
  EXPECT_FALSE(IsTrue(2, 1));

  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves));
  ASSERT_TRUE(leaves);
  ASSERT_EQ(leaves->size(), 3u);
  // Audience ID, current data (length 4), no previous results.
  EXPECT_EQ(*leaves->at(0)->protoBuffer(), (platform::Bytes{0x08, 0x01, 0x12, 0x04, 0x08, 0x01, 0x10, 0x00, 0x20, 0x01}));
  EXPECT_EQ(*leaves->at(2)->protoBuffer(), (platform::Bytes{0x08, 0x03, 0x12, 0x04, 0x08, 0x02, 0x10, 0x02, 0x20, 0x01}));
}

// Results an earlier build stored with the true bits first are rewritten
// when the file is next opened, current and previous alike, and only once.
TEST_F(AudienceTest, ResultsStoredInTheEarlierWordOrderAreRewrittenOnceAtOpening) {
  auto insert = [&](int32_t id, const char* current, const char* previous) {
    // As earlier builds stored results: previous beside current.
    ASSERT_TRUE(db_->sqliteStore().executeSQL(
        "INSERT OR REPLACE INTO audience_filter_values (audience_id, current_results, previous_results) VALUES (" +
            std::to_string(id) + ", " + current + ", " + previous + ")",
        nullptr));
  };
  auto reopen = [&] {
    audience_.reset();
    db_.reset();
    APMError error;
    db_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(db_) << error.localizedDescription();
    audience_ = std::make_unique<APMAudience>(db_);
  };
  // 1: filter 0 evaluated false, then (previous) filter 0 and 1 true and 2 false.
  insert(1, "x'08001001'", "x'080310071a0408011064'");
  insert(2, "x'08011001'", "NULL");              // the lists are equal: read alike either way
  insert(3, "x'08031001'", "x'ffff'");           // status first already; bytes that do not decode
  insert(4, "x'0a020001120303ff01'", "NULL");    // packed lists, earlier order, a word past the first
  // The earlier order by its words, but an entry that does not decode: left as it is.
  insert(5, "x'08011003220a0d08ffffffffffffeaff'", "NULL");
  ASSERT_TRUE(db_->sqliteStore().executeSQL("PRAGMA user_version = 0", nullptr));
  reopen();
  auto stored = [&](int32_t id) {
    auto result = Stored(id);
    EXPECT_TRUE(result) << id;
    return result ? std::make_pair(result->currentResults(), result->previousResults())
                  : std::make_pair(platform::Bytes(), std::optional<platform::Bytes>());
  };
  EXPECT_EQ(stored(1).first, (platform::Bytes{0x08, 0x01, 0x10, 0x00}));
  EXPECT_EQ(stored(1).second, (platform::Bytes{0x08, 0x07, 0x10, 0x03, 0x1a, 0x04, 0x08, 0x01, 0x10, 0x64}));
  EXPECT_EQ(stored(2).first, (platform::Bytes{0x08, 0x01, 0x10, 0x01}));
  EXPECT_FALSE(stored(2).second);
  EXPECT_EQ(stored(3).first, (platform::Bytes{0x08, 0x03, 0x10, 0x01}));
  EXPECT_EQ(stored(3).second, (platform::Bytes{0xff, 0xff}));
  EXPECT_EQ(stored(4).first, (platform::Bytes{0x08, 0x03, 0x08, 0xff, 0x01, 0x10, 0x00, 0x10, 0x01}));
  EXPECT_EQ(stored(5).first, (platform::Bytes{0x08, 0x01, 0x10, 0x03, 0x22, 0x0a, 0x0d, 0x08, 0xff, 0xff, 0xff, 0xff,
                                              0xff, 0xff, 0xea, 0xff}));
  EXPECT_FALSE(IsTrue(1, 0));
  EXPECT_TRUE(IsTrue(2, 0));
  EXPECT_TRUE(IsTrue(4, 64));
  EXPECT_FALSE(IsTrue(4, 65));

  // Done once: a later opening reads what it finds as it is.
  insert(1, "x'08001001'", "NULL");
  reopen();
  EXPECT_EQ(stored(1).first, (platform::Bytes{0x08, 0x00, 0x10, 0x01}));
}

TEST_F(AudienceTest, AHoldingBatchWritesEachAudienceOnceWithTheSameResults) {
  // Audiences of 10 filters on one event, sequence and dynamic in turn, and
  // events a second apart.
  auto configure = [&](int32_t count) {
    std::vector<std::shared_ptr<APMPBAudience>> audiences;
    for (int32_t id = 0; id < count; ++id) {
      std::vector<std::shared_ptr<APMPBEventFilter>> filters;
      for (int32_t filter = 0; filter < 10; ++filter) {
        filters.push_back(ContainsFilter(filter, "e", "a", {.dynamic = filter % 2 == 1, .sequence = filter % 2 == 0}));
      }
      audiences.push_back(Audience(id, filters));
    }
    ASSERT_TRUE(audience_->updateAudiences(audiences));
    db_->sqliteStore().executeSQL("DELETE FROM audience_filter_values", nullptr);
  };
  // Writes of results while the batch runs.
  auto run = [&](int events, bool hold) {
    APMAudienceTimestampsCache batch;
    if (hold) batch.holdResults();
    SqlTrace trace;
    trace.attach(db_->sqliteStore().sqliteHandle());
    EXPECT_TRUE(db_->performTransaction([&] {
      for (int i = 0; i < events; ++i) {
        if (!audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 1000.0 + i, &batch)) return false;
      }
      return audience_->saveHeldResults(&batch);
    }));
    SqlTrace::detach(db_->sqliteStore().sqliteHandle());
    const auto& texts = trace.texts();
    return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.find("audience_filter_values") != std::string::npos && text.find("SELECT") == std::string::npos;
    });
  };
  auto results = [&](int32_t count) {
    std::vector<platform::Bytes> stored;
    for (int32_t id = 0; id < count; ++id) {
      auto result = Stored(id);
      stored.push_back(result ? result->currentResults() : platform::Bytes());
    }
    return stored;
  };

  // Saved after every event (as a lone event is) and held to the end: the
  // same bytes.
  configure(10);
  EXPECT_GE(run(200, false), 200);
  const auto perEvent = results(10);
  configure(10);
  EXPECT_LE(run(200, true), 10);
  EXPECT_EQ(results(10), perEvent);

  // A bundle's worth at the default limits: each audience written once.
  configure(100);
  EXPECT_LE(run(1000, true), 100);
  auto current = Current(7);
  ASSERT_TRUE(current);
  EXPECT_EQ(Words(*current, result_field::kResults), std::vector<uint64_t>{0x3ff});
  auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(current.get(), result_field::kSequence);
  ASSERT_EQ(sequences.size(), 5u);
  auto times = APMPBGetArray(sequences.back().get(), 1, nullptr);
  ASSERT_TRUE(times);
  ASSERT_EQ(times->size(), 1000u);
  EXPECT_EQ(times->front().number()->longLongValue(), 1000);
  EXPECT_EQ(times->back().number()->longLongValue(), 1999);
  EXPECT_EQ(DynamicTimes(*current), std::vector<int64_t>(5, 1999));
}

TEST_F(AudienceTest, BundlingMovesCurrentToPreviousAndCutsRepeatedSequences) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a", {.sequence = true})}),
                                          Audience(2, {ContainsFilter(0, "f", "a")})}));
  APMAudienceTimestampsCache batch;
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 100, &batch));
  ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 200, &batch));
  const auto firstCurrent = Stored(1)->currentResults();

  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves));
  ASSERT_TRUE(leaves);
  ASSERT_EQ(leaves->size(), 1u);  // audience 2 has no result
  const auto& first = leaves->front();
  EXPECT_EQ(APMPBGetInt32(first.get(), 0), 1);
  EXPECT_TRUE(APMPBGetBool(first.get(), 3));
  EXPECT_FALSE(APMPBHasField(first.get(), 2));
  EXPECT_EQ(Stored(1)->previousResults(), firstCurrent);
  EXPECT_EQ(Stored(1)->currentResults(), firstCurrent);

  ASSERT_TRUE(audience_->resultsForBundling(&leaves));
  ASSERT_EQ(leaves->size(), 1u);
  const auto& second = leaves->front();
  EXPECT_TRUE(APMPBHasField(second.get(), 3));
  EXPECT_FALSE(APMPBGetBool(second.get(), 3));
  EXPECT_FALSE(APMPBHasField(second.get(), 2));
  auto current = APMPBGetMessage<APMPBResultData>(second.get(), 1);
  auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(current.get(), result_field::kSequence);
  ASSERT_EQ(sequences.size(), 1u);
  auto times = APMPBGetArray(sequences.front().get(), 1, nullptr);
  ASSERT_TRUE(times);
  ASSERT_EQ(times->size(), 1u);
  EXPECT_EQ(times->front().number()->longLongValue(), 200);
  // The stored result is the cut one, with the uncut one as previous.
  EXPECT_EQ(Stored(1)->previousResults(), firstCurrent);
  EXPECT_EQ(Stored(1)->currentResults(), current->protoBuffer());

  // What the dump tool prints for the bundle shows each result.
  APMPBMeasurementBundle bundle;
  APMPBSetMessageArray(&bundle, 28, *leaves);
  const std::string dump = APMPBTextFormat(*bundle.messageInfo());
  EXPECT_NE(dump.find("audience_evaluation_results"), std::string::npos) << dump;
  EXPECT_NE(dump.find("sequence_filter_timestamps"), std::string::npos) << dump;

  // A new evaluation after bundling attaches the previous data.
  ASSERT_TRUE(Event("e", "a", 300));
  ASSERT_TRUE(audience_->resultsForBundling(&leaves));
  ASSERT_EQ(leaves->size(), 1u);
  EXPECT_TRUE(APMPBHasField(leaves->front().get(), 2));
}

// A bundle takes a holding batch's results as they are, rather than having
// them saved and read back: the same bundle and the same stored results,
// each audience written once; a bundle that cannot store them leaves them
// held, to be saved as they are.
TEST_F(AudienceTest, ABundleTakesTheBatchsResultsAsTheyAre) {
  ASSERT_TRUE(
      audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a", {.sequence = true})}),  // new in the batch
                                  Audience(2, {ContainsFilter(0, "e", "a", {.dynamic = true})}),   // previous differs
                                  Audience(3, {ContainsFilter(0, "f", "a", {.sequence = true})}),  // not in the batch
                                  Audience(5, {ContainsFilter(0, "e", "a")})}));  // true for good, unchanged
  auto prelude = [&] {
    db_->sqliteStore().executeSQL("DELETE FROM audience_filter_values", nullptr);
    ASSERT_TRUE(Event("e", "a", 100));
    ASSERT_TRUE(Event("f", "a", 110));
    ASSERT_TRUE(Event("f", "a", 120));
    std::optional<APMAudience::LeafResults> leaves;
    ASSERT_TRUE(audience_->resultsForBundling(&leaves));
    db_->sqliteStore().executeSQL("DELETE FROM audience_filter_values WHERE audience_id = 1", nullptr);
  };
  auto batchOf = [&](APMAudienceTimestampsCache& batch) {
    batch.holdResults();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 200 + i, &batch));
    }
  };
  struct Outcome {
    std::vector<platform::Bytes> leaves;
    std::map<int32_t, std::pair<platform::Bytes, std::optional<platform::Bytes>>> stored;
  };
  auto outcome = [&](const std::optional<APMAudience::LeafResults>& leaves) {
    Outcome out;
    if (leaves) {
      for (const auto& leaf : *leaves) out.leaves.push_back(*leaf->protoBuffer());
    }
    const auto all = db_->audienceResults().allFilterResults(nullptr);
    EXPECT_TRUE(all);
    for (const auto& [id, result] : all.value_or(std::map<int32_t, APMFilterResult>{})) {
      out.stored[id] = {result.currentResults(), result.previousResults()};
    }
    return out;
  };

  // Saved first and read back.
  prelude();
  APMAudienceTimestampsCache saving;
  batchOf(saving);
  ASSERT_TRUE(audience_->saveHeldResults(&saving));
  const Outcome saved = outcome(std::nullopt);
  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves));
  const Outcome expected = outcome(leaves);
  ASSERT_EQ(expected.leaves.size(), 4u);

  // Taken from the batch.
  prelude();
  APMAudienceTimestampsCache taking;
  batchOf(taking);
  SqlTrace trace;
  trace.attach(db_->sqliteStore().sqliteHandle());
  ASSERT_TRUE(audience_->resultsForBundling(&leaves, &taking));
  EXPECT_TRUE(taking.heldResults().empty());
  ASSERT_TRUE(audience_->saveHeldResults(&taking));
  SqlTrace::detach(db_->sqliteStore().sqliteHandle());
  const Outcome taken = outcome(leaves);
  EXPECT_EQ(taken.leaves, expected.leaves);
  EXPECT_EQ(taken.stored, expected.stored);
  const auto& texts = trace.texts();
  auto count = [&](const char* fragment) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& text) { return text.find(fragment) != std::string::npos; });
  };
  // The batch's audiences are not read back; the stored ones are read one
  // at a time, once each, their previous results with them.
  EXPECT_EQ(count("FROM audience_filter_values v LEFT JOIN"), 2);
  EXPECT_EQ(count("FROM audience_previous_results WHERE"), 2);  // the batch's, not stored with them
  // Each audience bundled once, none saved before; audience 5 goes out as
  // the last bundle stored it, so is not written again.
  EXPECT_EQ(count("INTO audience_filter_values"), 3);

  // The store refuses the previous results the bundle writes: nothing
  // goes into the bundle, and the batch's results are saved as they are.
  prelude();
  APMAudienceTimestampsCache refused;
  batchOf(refused);
  ASSERT_TRUE(
      db_->sqliteStore().executeSQL("CREATE TEMP TRIGGER refuse BEFORE INSERT ON audience_previous_results BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END",
                                    nullptr));
  ASSERT_TRUE(audience_->resultsForBundling(&leaves, &refused));
  EXPECT_FALSE(leaves);
  EXPECT_TRUE(
      Logged("Unable to save updated Audience filter results. Audience "
             "results will not be bundled"));
  EXPECT_FALSE(refused.heldResults().empty());
  ASSERT_TRUE(audience_->saveHeldResults(&refused));
  EXPECT_EQ(outcome(std::nullopt).stored, saved.stored);
}

TEST_F(AudienceTest, SessionStartClearsSessionScopedFilters) {
  ASSERT_TRUE(audience_->updateAudiences({
      Audience(1, {ContainsFilter(0, "e", "a", {.session = true})}),
      Audience(2, {ContainsFilter(0, "e", "a", {.session = true}), ContainsFilter(1, "e", "a")}),
  }));
  ASSERT_TRUE(Event("e", "a", 100));
  const auto before = Stored(2)->currentResults();
  EXPECT_EQ(DynamicTimes(*Current(2)), std::vector<int64_t>{100});
  ASSERT_TRUE(audience_->clearEvaluationResultsForSessionScopedFilters());
  EXPECT_FALSE(Stored(1));
  auto cleared = Current(2);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(Words(*cleared, result_field::kStatus), std::vector<uint64_t>{0b10});
  EXPECT_EQ(Words(*cleared, result_field::kResults), std::vector<uint64_t>{0b10});
  EXPECT_TRUE(DynamicTimes(*cleared).empty());
  EXPECT_EQ(Stored(2)->previousResults(), before);

  // Timestamp entries of the cleared filters go; the others stay as they
  // were, sequence times and all.
  ASSERT_TRUE(audience_->updateAudiences({Audience(3, {ContainsFilter(0, "e", "a", {.sequence = true, .session = true}),
                                                       ContainsFilter(1, "e", "a", {.sequence = true}),
                                                       ContainsFilter(2, "e", "a", {.dynamic = true, .session = true}),
                                                       ContainsFilter(3, "e", "a", {.dynamic = true})})}));
  APMAudienceTimestampsCache batch;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, 200 + i, &batch));
  }
  const auto full = Current(3);
  ASSERT_TRUE(full);
  const auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(full.get(), result_field::kSequence);
  ASSERT_EQ(sequences.size(), 2u);
  ASSERT_TRUE(audience_->clearEvaluationResultsForSessionScopedFilters());
  auto kept = Current(3);
  ASSERT_TRUE(kept);
  EXPECT_EQ(Words(*kept, result_field::kStatus), std::vector<uint64_t>{0b1010});
  EXPECT_EQ(DynamicTimes(*kept), std::vector<int64_t>{202});  // filter 3's
  const auto left = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(kept.get(), result_field::kSequence);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->protoBuffer(), sequences[1]->protoBuffer());  // filter 1's, times 200 to 202
  EXPECT_EQ(APMPBGetArray(left[0].get(), 1, nullptr)->size(), 3u);
  EXPECT_EQ(Stored(3)->previousResults(), full->protoBuffer());
}

TEST_F(AudienceTest, StaleResultsGoOnlyPastTheLimit) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a")}),
                                          Audience(2, {ContainsFilter(0, "e", "a")}),
                                          Audience(3, {ContainsFilter(0, "e", "a")})}));
  ASSERT_TRUE(Event("e", "a"));
  // Under the limit nothing is deleted, even for a removed audience.
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a")})}));
  EXPECT_TRUE(Stored(2));
  config_->setConfiguredSettings({{"measurement.audience.filter_result_max_count", "2"}});
  // Over it, results of audiences neither stored nor new go; stored ones stay.
  ASSERT_TRUE(audience_->maybeDeleteStaleFilterResults({3}));
  EXPECT_TRUE(Logged("Too many Audience filter results"));
  EXPECT_TRUE(Stored(1));
  EXPECT_FALSE(Stored(2));
  EXPECT_TRUE(Stored(3));
}

TEST_F(AudienceTest, DamagedRowsAndDatabaseFailuresAreReported) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a", {.session = true})})}));
  // Rows only a damaged file holds: an ID past every limit, and bytes that do not decode.
  ASSERT_TRUE(db_->updateEventFilters({APMEventFilter(2, 5000, "e", *ContainsFilter(0, "e", "a")->protoBuffer(), true,
                                                      false, false),
                                       APMEventFilter(3, 0, "e", platform::Bytes{0xff, 0xff}, false, false, false)},
                                      nullptr));
  ASSERT_TRUE(Event("e", "a"));
  EXPECT_EQ(CountLines("Event filter contains no data or corrupt data"), 2u);
  EXPECT_TRUE(IsTrue(1, 0));
  EXPECT_FALSE(Stored(2));
  EXPECT_FALSE(Stored(3));
  ASSERT_TRUE(audience_->clearEvaluationResultsForSessionScopedFilters());
  EXPECT_FALSE(Stored(1));

  // A failed read or write is a failure, never a success with nothing done.
  ASSERT_TRUE(Event("e", "a"));
  ASSERT_TRUE(db_->sqliteStore().executeSQL("DROP TABLE audience_filter_values", nullptr));
  EXPECT_FALSE(Event("e", "a"));
  EXPECT_TRUE(Logged("Unable to query filter result for audience. Event will not be evaluated"));
  std::optional<APMAudience::LeafResults> leaves = APMAudience::LeafResults{};
  EXPECT_FALSE(audience_->resultsForBundling(&leaves));
  EXPECT_FALSE(leaves);
  EXPECT_FALSE(audience_->clearEvaluationResultsForSessionScopedFilters());
  ASSERT_TRUE(db_->sqliteStore().executeSQL("DROP TABLE event_filters", nullptr));
  EXPECT_FALSE(Event("e", "a"));
  EXPECT_TRUE(Logged("Unable to query event filters for event. Event will not be evaluated"));
}

// A configuration of audiences with sequence, dynamic, plain and
// session-scoped filters, half of them on an event no batch below logs (so
// their results come from the store), each with a property filter.
std::vector<std::shared_ptr<APMPBAudience>> MixedAudiences(int32_t count, int32_t filtersEach) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter + 1 < filtersEach; ++filter) {
      const int kind = (id + filter) % 4;
      const Flags flags{.dynamic = kind == 1, .sequence = kind == 0 || kind == 3, .session = kind == 3};
      filters.push_back(ContainsFilter(filter, id % 2 == 0 ? "e" : "f", filter % 3 == 0 ? "zzz" : "a", flags));
    }
    audiences.push_back(Audience(id, filters, {PropertyContains(filtersEach - 1, "u", "a", {.dynamic = true})}));
  }
  return audiences;
}

// A bundle with fields before and after its audience results.
std::shared_ptr<APMPBMeasurementBundle> BundleWithoutResults() {
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetInt32(bundle.get(), 0, 1);
  APMPBSetInt64(bundle.get(), 5, static_cast<int64_t>(kFixtureNow * 1000));
  APMPBSetString(bundle.get(), 8, "ios");
  APMPBSetString(bundle.get(), 14, "app");
  APMPBSetString(bundle.get(), 29, "installation");
  APMPBSetInt64(bundle.get(), 34, 7);
  APMPBSetString(bundle.get(), 43, "token");
  return bundle;
}

// A bundle written as it is stored, its audience results made, stored and
// compressed into it one audience at a time, is the bundle of old byte for
// byte: the row the whole bundle made, encoded and compressed at once, and
// the same stored results. Over three bundles (new audiences; changed
// results; nothing new, so cut), for a few small results and for large ones.
// The plain side also evaluates from the whole current results, never from
// the summaries a bundle stores beside them.
TEST_F(AudienceTest, ABundleWrittenAsItIsStoredIsTheWholeBundleByteForByte) {
  struct Shape {
    int32_t audiences;
    int32_t filters;
    int events;
  };
  config_->setConfiguredSettings({{"measurement.audience.filter_max_count_per_audience", "100"}});
  for (const Shape shape : {Shape{6, 4, 3}, Shape{40, 20, 400}}) {
    SCOPED_TRACE(shape.audiences);
    struct Side {
      std::shared_ptr<APMDatabase> database;
      std::unique_ptr<APMAudience> audience;
    };
    auto open = [&](const std::string& name) {
      APMError error;
      Side side{APMDatabase::initWithDatabaseName(name, persisted_, &error), nullptr};
      EXPECT_TRUE(side.database) << name << ": " << error.localizedDescription();
      if (!side.database) return side;
      side.audience = std::make_unique<APMAudience>(side.database);
      EXPECT_TRUE(side.audience->updateAudiences(MixedAudiences(shape.audiences, shape.filters)));
      // Stored results for the audiences no batch touches.
      EXPECT_TRUE(side.audience->evaluateFiltersForEventName("f", Params("a"), nullptr, kFixtureNow - 10, nullptr));
      return side;
    };
    Side whole = open("whole-" + std::to_string(shape.audiences) + ".sql");
    Side streamed = open("streamed-" + std::to_string(shape.audiences) + ".sql");
    ASSERT_TRUE(whole.database && streamed.database);
    auto batchOf = [&](Side& side, APMAudienceTimestampsCache& batch, int bundle) {
      if (&side == &whole) {
        ASSERT_TRUE(side.database->sqliteStore().executeSQL("DELETE FROM audience_current_summaries", nullptr));
      }
      // A lone event, a session start and a batch.
      const double before = kFixtureNow + bundle * 10000 - 1;
      ASSERT_TRUE(side.audience->evaluateFiltersForEventName("e", Params("a"), nullptr, before, nullptr));
      if (bundle == 1) {
        ASSERT_TRUE(side.audience->clearEvaluationResultsForSessionScopedFilters());
      }
      if (&side == &whole) {
        ASSERT_TRUE(side.database->sqliteStore().executeSQL("DELETE FROM audience_current_summaries", nullptr));
      }
      batch.holdResults();
      const int events = bundle == 2 ? 0 : shape.events;
      for (int i = 0; i < events; ++i) {
        ASSERT_TRUE(side.audience->evaluateFiltersForEventName("e", Params("a"), nullptr,
                                                               kFixtureNow + bundle * 10000 + i, &batch));
      }
      auto property = APMUserAttribute::initWithOrigin("app", "u", APMValue(bundle == 1 ? "b" : "a"), kFixtureNow);
      ASSERT_TRUE(side.audience->evaluateFiltersForUserProperty(*property, &batch, kFixtureNow + bundle));
    };
    for (int bundle = 0; bundle < 3; ++bundle) {
      SCOPED_TRACE(bundle);
      APMError error;
      APMAudienceTimestampsCache wholeBatch;
      batchOf(whole, wholeBatch, bundle);
      std::optional<APMAudience::LeafResults> leaves;
      ASSERT_TRUE(whole.audience->resultsForBundling(&leaves, &wholeBatch));
      ASSERT_TRUE(leaves);
      auto wholeBundle = BundleWithoutResults();
      APMPBSetMessageArray(wholeBundle.get(), 28, *leaves);
      ASSERT_TRUE(whole.database->insertBundle(wholeBundle.get(), false, &error)) << error.localizedDescription();

      APMAudienceTimestampsCache streamedBatch;
      batchOf(streamed, streamedBatch, bundle);
      auto results = streamed.audience->resultsForBundle(&streamedBatch);
      ASSERT_TRUE(results);
      size_t put = 0;
      ASSERT_TRUE(streamed.database->insertBundle(
          BundleWithoutResults().get(), false,
          [&](const std::function<bool(const platform::Bytes&)>& take) {
            return results->forEachLeaf([&](std::shared_ptr<APMPBAudienceLeafFilterResult> leaf) {
              ++put;
              return take(*leaf->protoBuffer()) ? APMAudienceBundleResults::Taken::kTaken
                                                : APMAudienceBundleResults::Taken::kFailed;
            })
                       ? APMDatabase::StreamedResults::kWritten
                       : APMDatabase::StreamedResults::kFailed;
          },
          &error))
          << error.localizedDescription();
      EXPECT_EQ(put, leaves->size());
      EXPECT_EQ(put, static_cast<size_t>(shape.audiences));
      EXPECT_TRUE(streamedBatch.heldResults().empty());

      auto rows = [](Side& side) {
        std::vector<platform::Value> data;
        const auto queued = side.database->sqliteStore().recordsForQuery("SELECT data FROM queue ORDER BY rowid", {},
                                                                         nullptr);
        for (const auto& row : *queued) data.push_back(row.at("data"));
        return data;
      };
      EXPECT_EQ(rows(streamed), rows(whole));
      auto stored = [](Side& side) {
        std::map<int32_t, std::pair<platform::Bytes, std::optional<platform::Bytes>>> all;
        auto results = side.database->audienceResults().allFilterResults(nullptr);
        for (auto& [id, result] : *results) {
          all[id] = {result.currentResults(), result.previousResults()};
        }
        return all;
      };
      EXPECT_EQ(stored(streamed), stored(whole));
      EXPECT_GT(*streamed.database->sqliteStore().rowCountForTableWithName("audience_current_summaries", nullptr), 0);
    }
  }
}

// Every row of the tables that hold audience results, in order.
std::vector<platform::Value> AudienceTables(APMDatabase& database) {
  std::vector<platform::Value> all;
  for (const char* query :
       {"SELECT audience_id, current_results, current_is_previous FROM audience_filter_values ORDER BY 1",
        "SELECT * FROM audience_previous_results ORDER BY 1", "SELECT * FROM audience_current_summaries ORDER BY 1",
        "SELECT * FROM audience_sequence_entries ORDER BY 1"}) {
    const auto rows = database.sqliteStore().recordsForQuery(query, {}, nullptr);
    EXPECT_TRUE(rows);
    for (const auto& row : rows.value_or(APMSqliteStore::Records{})) {
      for (const auto& [column, value] : row) all.push_back(value);
    }
  }
  return all;
}

// Bundles over seeded random events (some rounds none, so results go out
// as they were stored) against a plain side whose summaries are dropped
// before each bundle, so it stores every result it sends again: the same
// entries, byte for byte, and the same rows in every table. Each stored
// result is read once per bundle (its previous results with it), and one
// sent as it is stored is not written again.
TEST_F(AudienceTest, ABundleReadsEachResultOnceAndRewritesNoneItSendsAsStored) {
  constexpr int32_t kAudiences = 12;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    struct Side {
      std::shared_ptr<APMDatabase> database;
      std::unique_ptr<APMAudience> audience;
    };
    auto open = [&](const std::string& name) {
      Side side{APMDatabase::initWithDatabaseName(name + std::to_string(seed) + ".sql", persisted_, nullptr),
                nullptr};
      EXPECT_TRUE(side.database) << name;
      if (!side.database) return side;
      side.audience = std::make_unique<APMAudience>(side.database);
      EXPECT_TRUE(side.audience->updateAudiences(MixedAudiences(kAudiences, 6)));
      return side;
    };
    Side plain = open("plain-");
    Side kept = open("kept-");
    ASSERT_TRUE(plain.database && kept.database);
    double time = kFixtureNow;
    // The last rounds log nothing: the first of them cuts repeated sequence
    // times, the next sends the cut results anew, and from then on results
    // go out as they are stored.
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(round);
      const int events = round >= 6 || random() % 3 == 0 ? 0 : static_cast<int>(random() % 4) + 1;
      for (int i = 0; i < events; ++i) {
        const std::string name = random() % 2 == 0 ? "e" : "f";
        const std::string value = random() % 4 == 0 ? "zzz" : "a";
        time += 1 + random() % 100;
        for (Side* side : {&plain, &kept}) {
          ASSERT_TRUE(side->audience->evaluateFiltersForEventName(name, Params(value), nullptr, time, nullptr));
        }
      }
      ASSERT_TRUE(plain.database->sqliteStore().executeSQL("DELETE FROM audience_current_summaries", nullptr));
      const auto stored = *kept.database->audienceResults().filterResultAudienceIDs(nullptr);
      std::optional<APMAudience::LeafResults> plainLeaves;
      std::optional<APMAudience::LeafResults> keptLeaves;
      ASSERT_TRUE(plain.audience->resultsForBundling(&plainLeaves));
      SqlTrace trace;
      trace.attach(kept.database->sqliteStore().sqliteHandle());
      ASSERT_TRUE(kept.audience->resultsForBundling(&keptLeaves));
      SqlTrace::detach(kept.database->sqliteStore().sqliteHandle());
      ASSERT_TRUE(plainLeaves && keptLeaves);
      ASSERT_EQ(keptLeaves->size(), plainLeaves->size());
      for (size_t i = 0; i < keptLeaves->size(); ++i) {
        EXPECT_EQ((*keptLeaves)[i]->protoBuffer(), (*plainLeaves)[i]->protoBuffer()) << i;
      }
      EXPECT_EQ(AudienceTables(*kept.database), AudienceTables(*plain.database));

      const auto& texts = trace.texts();
      auto count = [&](const char* fragment) {
        return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
          return text.find(fragment) != std::string::npos;
        }));
      };
      EXPECT_EQ(count("FROM audience_filter_values v"), stored.size());
      EXPECT_EQ(count("FROM audience_previous_results"), 0u);
      if (round == 9) {
        EXPECT_EQ(count("INTO audience_"), 0u);
      }
    }
  }
}

// Three audiences (IDs 0 to 2) of sequence filters on "e" (IDs from 0), a
// dynamic filter on "g" after them when asked for, and a dynamic property
// filter on "u" (ID 9).
std::vector<std::shared_ptr<APMPBAudience>> SequenceAudiences(int32_t sequenceFilters, bool eventOfItsOwn) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 3; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < sequenceFilters; ++filter) {
      filters.push_back(ContainsFilter(filter, "e", "a", {.sequence = true}));
    }
    if (eventOfItsOwn) filters.push_back(ContainsFilter(sequenceFilters, "g", "a", {.dynamic = true}));
    audiences.push_back(Audience(id, filters, {PropertyContains(9, "u", "a", {.dynamic = true})}));
  }
  return audiences;
}

// The previous results are as large as the current ones (what the last
// bundle sent): a write of an audience's current results, after every event
// or user property evaluated on its own, must not write them again.
TEST_F(AudienceTest, AWriteOfCurrentResultsLeavesThePreviousOnesUnwritten) {
  ASSERT_TRUE(audience_->updateAudiences(SequenceAudiences(9, false)));
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, kFixtureNow + i, &batch));
  }
  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves, &batch));
  ASSERT_TRUE(Stored(1));
  const auto previous = Stored(1)->previousResults();
  ASSERT_TRUE(previous);
  ASSERT_GT(previous->size(), 50000u);  // a bundle's thousand times of nine filters

  // The first evaluation replaces the large current results the bundle left
  // (each sequence entry keeps its latest time); the later ones write three
  // small current results, while the previous results alone would fill
  // three times thirteen pages.
  ASSERT_TRUE(Property("u", APMValue("a"), kFixtureNow + 2000));
  EXPECT_EQ(Stored(1)->previousResults(), previous);
  sqlite3* handle = db_->sqliteStore().sqliteHandle();
  const struct {
    const char* what;
    std::function<bool()> evaluate;
  } cases[] = {
      {"a user property", [&] { return Property("u", APMValue("b"), kFixtureNow + 2001); }},
      {"an event", [&] { return Event("e", "a", kFixtureNow + 2002); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int pages = 0;
    int highest = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 1);
    ASSERT_TRUE(c.evaluate());
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    EXPECT_LT(pages, 12);
    EXPECT_EQ(Stored(1)->previousResults(), previous);
  }
}

// While one lives, the engine's later connections are refused writes of
// one kind to one table, as a file that cannot take them refuses them (a
// trigger of the test's making would be damage to the next open).
class RefusedWrites {
 public:
  RefusedWrites(int action, std::string table) : action_(action), table_(std::move(table)) {
    APMSqliteStore::setConnectionObserverForTesting(
        [this](sqlite3* db) { sqlite3_set_authorizer(db, &RefusedWrites::Authorize, this); });
  }
  ~RefusedWrites() { APMSqliteStore::setConnectionObserverForTesting({}); }
  RefusedWrites(const RefusedWrites&) = delete;
  RefusedWrites& operator=(const RefusedWrites&) = delete;

 private:
  static int Authorize(void* self, int action, const char* table, const char*, const char*, const char*) {
    const auto* refused = static_cast<const RefusedWrites*>(self);
    return action == refused->action_ && table != nullptr && refused->table_ == table ? SQLITE_DENY : SQLITE_OK;
  }
  int action_;
  std::string table_;
};

// Files of earlier builds keep previous results beside the current ones:
// opening moves them, losing none; a move that fails leaves the file as it
// was, to be moved at a later opening.
TEST_F(AudienceTest, PreviousResultsOfEarlierFilesMoveWhenTheFileOpens) {
  auto& store = db_->sqliteStore();
  ASSERT_TRUE(store.executeSQL("INSERT INTO audience_filter_values (audience_id, current_results, previous_results) "
                               "VALUES (1, x'0801', x'0802'), (2, x'0803', NULL), (3, x'0804', x'0805')",
                               nullptr));
  auto oldColumn = [](APMDatabase& database) {
    std::map<int32_t, platform::Value> previous;
    const auto rows =
        database.sqliteStore().recordsForQuery("SELECT audience_id, previous_results FROM audience_filter_values", {},
                                               nullptr);
    for (const auto& row : *rows) {
      previous[static_cast<int32_t>(*row.at("audience_id").numberAsInt64())] = row.at("previous_results");
    }
    return previous;
  };
  const auto before = oldColumn(*db_);
  {
    RefusedWrites refused(SQLITE_INSERT, "audience_previous_results");
    EXPECT_FALSE(Reopen());
  }
  EXPECT_TRUE(Logged("Failed to move stored previous audience results"));
  // Still as it was: opened plainly, without moving anything.
  {
    auto raw = APMSqliteStore::initWithDatabasePath(APMMeasurementPath(APMDatabase::kDatabaseName), nullptr);
    ASSERT_TRUE(raw);
    auto rows = raw->recordsForQuery("SELECT audience_id, previous_results FROM audience_filter_values", {}, nullptr);
    ASSERT_TRUE(rows);
    std::map<int32_t, platform::Value> previous;
    for (const auto& row : *rows) {
      previous[static_cast<int32_t>(*row.at("audience_id").numberAsInt64())] = row.at("previous_results");
    }
    EXPECT_EQ(previous, before);
    raw->closeDatabase();
  }
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Stored(1)->currentResults(), (platform::Bytes{8, 1}));
    EXPECT_EQ(Stored(1)->previousResults(), (platform::Bytes{8, 2}));
    EXPECT_EQ(Stored(2)->currentResults(), (platform::Bytes{8, 3}));
    EXPECT_FALSE(Stored(2)->previousResults());
    EXPECT_EQ(Stored(3)->previousResults(), (platform::Bytes{8, 5}));
    for (const auto& [id, previous] : oldColumn(*db_)) EXPECT_TRUE(previous.isNull()) << id;
  }
  // An audience's results go whole, however they are deleted.
  ASSERT_TRUE(db_->sqliteStore().executeSQL("DELETE FROM audience_filter_values WHERE audience_id = 1", nullptr));
  ASSERT_TRUE(db_->audienceResults().updateCurrentFilterResults({APMFilterResult(1, {8, 9}, std::nullopt)}, nullptr));
  EXPECT_FALSE(Stored(1)->previousResults());
}

// Evaluation reads the summary a bundle stores beside current results; any
// other change of those results, by whatever statement, takes it away, so
// that evaluation then reads the results themselves.
TEST_F(AudienceTest, ASummaryNeverOutlivesTheResultsItSummarises) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a", {.sequence = true})})}));
  auto summaries = [&] {
    return *db_->sqliteStore().rowCountForTableWithName("audience_current_summaries", nullptr);
  };
  const char* changes[] = {
      "UPDATE audience_filter_values SET current_results = x'0801', current_is_previous = 0",
      "UPDATE audience_previous_results SET previous_results = x'0801'",
      "DELETE FROM audience_filter_values",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    APMAudienceTimestampsCache batch;
    batch.holdResults();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, kFixtureNow + i, &batch));
    }
    std::optional<APMAudience::LeafResults> leaves;
    ASSERT_TRUE(audience_->resultsForBundling(&leaves, &batch));
    ASSERT_EQ(summaries(), 1);
    ASSERT_TRUE(db_->sqliteStore().executeSQL(change, nullptr));
    EXPECT_EQ(summaries(), 0);
  }
}

// A bundle's audience results are stored as sent all or none: an audience
// stored as sent by a bundle that then goes without results would never
// send what it holds. The second audience's write is refused.
TEST_F(AudienceTest, ABundleStoresItsAudienceResultsAllOrNone) {
  ASSERT_TRUE(audience_->updateAudiences({Audience(1, {ContainsFilter(0, "e", "a", {.sequence = true})}),
                                          Audience(2, {ContainsFilter(0, "e", "a")}),
                                          Audience(3, {ContainsFilter(0, "e", "a")})}));
  auto& store = db_->sqliteStore();
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by the batch" : "stored");
    ASSERT_TRUE(store.executeSQL("DELETE FROM audience_filter_values", nullptr));
    ASSERT_TRUE(Event("e", "a", kFixtureNow - 1));
    APMAudienceTimestampsCache batch;
    if (held) batch.holdResults();
    ASSERT_TRUE(audience_->evaluateFiltersForEventName("e", Params("a"), nullptr, kFixtureNow, &batch));
    auto current = [&] {
      std::map<int32_t, platform::Bytes> all;
      for (int32_t id : {1, 2, 3}) all[id] = Stored(id)->currentResults();
      return all;
    };
    const auto before = current();
    for (const char* event : {"INSERT", "UPDATE"}) {
      ASSERT_TRUE(store.executeSQL(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                                       " ON audience_previous_results WHEN NEW.audience_id = 2 BEGIN SELECT "
                                       "RAISE(ABORT, 'refused'); END",
                                   nullptr));
    }
    std::optional<APMAudience::LeafResults> leaves;
    ASSERT_TRUE(audience_->resultsForBundling(&leaves, &batch));
    EXPECT_FALSE(leaves);
    // None stored as sent: no previous results, no summary.
    for (int32_t id : {1, 2, 3}) EXPECT_FALSE(Stored(id)->previousResults()) << id;
    EXPECT_EQ(store.rowCountForTableWithName("audience_current_summaries", nullptr), 0);
    EXPECT_EQ(held, !batch.heldResults().empty());
    ASSERT_TRUE(audience_->saveHeldResults(&batch));
    if (held) {
      // The batch's results are saved unsent, as bundling leaves them.
      for (int32_t id : {1, 2, 3}) EXPECT_FALSE(Stored(id)->previousResults()) << id;
      for (int32_t id : {1, 2, 3}) EXPECT_TRUE(IsTrue(id, 0)) << id;
    } else {
      EXPECT_EQ(current(), before);
    }

    ASSERT_TRUE(store.executeSQL("DROP TRIGGER refuse_INSERT", nullptr));
    ASSERT_TRUE(store.executeSQL("DROP TRIGGER refuse_UPDATE", nullptr));
    ASSERT_TRUE(audience_->resultsForBundling(&leaves, nullptr));
    ASSERT_TRUE(leaves);
    EXPECT_EQ(leaves->size(), 3u);
    for (int32_t id : {1, 2, 3}) EXPECT_EQ(Stored(id)->previousResults(), Stored(id)->currentResults()) << id;
  }
}

// A bundle an earlier build queued, written by hand: its audience entries
// (field 29) carry results with the true bits in the first word list, or,
// with words first, as they read now. Audience 1 has current and previous
// results; 2 lists that read alike either way.
platform::Bytes QueuedBundleBytes(bool wordsFirst) {
  using testsupport::HandWire;
  auto words = [&](uint64_t evaluated, uint64_t truth) {
    return wordsFirst ? HandWire().number(1, evaluated).number(2, truth)
                      : HandWire().number(1, truth).number(2, evaluated);
  };
  HandWire bundle;
  bundle.bytes = *BundleWithoutResults()->protoBuffer();
  bundle.length(29, HandWire().number(1, 1).length(2, words(1, 0)).length(
                        3, HandWire(words(7, 3)).length(3, HandWire().number(1, 1).number(2, 100))));
  bundle.length(29, HandWire().number(1, 2).length(2, words(1, 1)).number(4, 1));
  return bundle.bytes;
}

platform::Bytes Gzipped(const platform::Bytes& bytes) {
  platform::TVUGzip::Writer writer;
  writer.write(bytes);
  return *writer.finish();
}

// Queued bundles carry copies of stored results: they are rewritten in the
// step that rewrites the stored results, before anything reads or sends
// them; and so are those of a file whose results an earlier build rewrote
// (user version 1) while leaving its queue as it was, its results then left
// as they are. A rewrite that fails leaves the file as it was and closed for
// the run, to be done at a later opening.
TEST_F(AudienceTest, QueuedBundlesOfEarlierFilesAreRewrittenWithTheStoredResults) {
  const struct {
    const char* what;
    int version;          // the user version an earlier build left
    const char* refusal;  // the table whose updates fail the rewrite, or none
    bool fails;           // the refused write is one the rewrite makes
  } cases[] = {
      {"a queued bundle's write refused", 0, "queue", true},
      {"a stored result's write refused", 0, "audience_filter_values", true},
      {"nothing refused", 0, nullptr, false},
      {"results rewritten, a queued bundle's write refused", 1, "queue", true},
      {"results rewritten, a stored result's write refused", 1, "audience_filter_values", false},
      {"results rewritten, nothing refused", 1, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Reopen());
    auto& store = db_->sqliteStore();
    ASSERT_TRUE(store.executeSQL("DELETE FROM queue", nullptr));
    ASSERT_TRUE(store.executeSQL("DELETE FROM audience_filter_values", nullptr));
    ASSERT_TRUE(store.executeSQL(
        "INSERT INTO audience_filter_values (audience_id, current_results) VALUES (1, x'08001001')", nullptr));
    for (const platform::Bytes& data : {Gzipped(QueuedBundleBytes(false)), platform::Bytes{1, 2, 3}}) {
      ASSERT_TRUE(store.upsertRecord({{"data", platform::Value(data)},
                                      {"bundle_end_timestamp", platform::Value(kFixtureNow)},
                                      {"retry_count", platform::Value(0)}},
                                     "queue", nullptr));
    }
    ASSERT_TRUE(store.executeSQL("PRAGMA user_version = " + std::to_string(c.version), nullptr));
    auto rows = [](APMSqliteStore& on) {
      std::vector<platform::Value> data;
      const auto rows = on.recordsForQuery("SELECT data FROM queue ORDER BY rowid", {}, nullptr);
      for (const auto& row : rows.value_or(APMSqliteStore::Records{})) data.push_back(row.at("data"));
      return data;
    };
    const auto queued = rows(store);
    if (c.refusal != nullptr) {
      {
        RefusedWrites refused(SQLITE_UPDATE, c.refusal);
        EXPECT_EQ(Reopen(), !c.fails);
      }
      if (c.fails) {
        EXPECT_TRUE(Logged("Failed to rewrite stored audience results in their word order"));
        // Untouched, and still to be done.
        auto raw = APMSqliteStore::initWithDatabasePath(APMMeasurementPath(APMDatabase::kDatabaseName), nullptr);
        ASSERT_TRUE(raw);
        EXPECT_EQ(rows(*raw), queued);
        EXPECT_EQ(raw->executePragma("PRAGMA user_version", nullptr)->getInt(), c.version);
        auto current = raw->recordsForQuery("SELECT current_results FROM audience_filter_values", {}, nullptr);
        EXPECT_EQ(current->front().at("current_results"), platform::Value(platform::Bytes{8, 0, 0x10, 1}));
        raw->closeDatabase();
      }
    }
    ASSERT_TRUE(Reopen());
    const auto rewritten = rows(db_->sqliteStore());
    ASSERT_EQ(rewritten.size(), 2u);
    // Byte for byte the bundle with the words first; the row that does not
    // inflate is left to the upload.
    EXPECT_EQ(*platform::TVUGzip::tvu_dataByInflatingGzippedData(*rewritten[0].getBytes(), 1 << 20),
              QueuedBundleBytes(true));
    EXPECT_EQ(rewritten[1], queued[1]);
    // Results of a file at version 1 are already in the current order.
    EXPECT_EQ(Stored(1)->currentResults(),
              c.version == 0 ? (platform::Bytes{8, 1, 0x10, 0}) : (platform::Bytes{8, 0, 0x10, 1}));
    // The upload reads the first audience's filter as evaluated and false.
    auto bundles = db_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
    ASSERT_TRUE(bundles);
    ASSERT_EQ(bundles->size(), 1u);
    auto leaves = APMPBGetMessageArray<APMPBAudienceLeafFilterResult>(bundles->front().bundle.get(), 28);
    ASSERT_EQ(leaves.size(), 2u);
    auto data = APMPBGetMessage<APMPBResultData>(leaves[0].get(), 1);
    ASSERT_TRUE(data);
    EXPECT_EQ(Words(*data, result_field::kStatus), std::vector<uint64_t>{1});
    EXPECT_EQ(Words(*data, result_field::kResults), std::vector<uint64_t>{0});
  }
}

// Triggers an earlier build made with another body are made again when the
// file opens, and the rows such a body left behind go.
TEST_F(AudienceTest, TriggersOfAnEarlierBodyAreMadeAgainAtOpening) {
  auto& store = db_->sqliteStore();
  ASSERT_TRUE(store.executeSQL("DROP TRIGGER audience_results_follow_delete", nullptr));
  ASSERT_TRUE(store.executeSQL(
      "CREATE TRIGGER audience_results_follow_delete AFTER DELETE ON audience_filter_values BEGIN DELETE FROM "
      "audience_previous_results WHERE audience_id = OLD.audience_id; DELETE FROM audience_current_summaries WHERE "
      "audience_id = OLD.audience_id; END",
      nullptr));
  auto write = [&](int32_t id) {
    const std::string values = "(" + std::to_string(id) + ", x'0801')";
    ASSERT_TRUE(store.executeSQL("INSERT INTO audience_filter_values (audience_id, current_results) VALUES " + values,
                                 nullptr));
    ASSERT_TRUE(store.executeSQL("INSERT INTO audience_sequence_entries (audience_id, entries) VALUES " + values,
                                 nullptr));
    ASSERT_TRUE(store.executeSQL(
        "INSERT INTO audience_previous_results (audience_id, previous_results) VALUES " + values, nullptr));
  };
  write(5);
  write(6);
  ASSERT_TRUE(store.executeSQL("DELETE FROM audience_filter_values WHERE audience_id = 5", nullptr));
  ASSERT_EQ(store.rowCountForTableWithName("audience_sequence_entries", nullptr), 2);  // the older body leaves 5's

  ASSERT_TRUE(Reopen());
  auto count = [&](const char* table) { return db_->sqliteStore().rowCountForTableWithName(table, nullptr); };
  EXPECT_EQ(count("audience_sequence_entries"), 1);
  EXPECT_EQ(count("audience_previous_results"), 1);
  ASSERT_TRUE(db_->sqliteStore().executeSQL("DELETE FROM audience_filter_values WHERE audience_id = 6", nullptr));
  EXPECT_EQ(count("audience_sequence_entries"), 0);
  EXPECT_EQ(count("audience_previous_results"), 0);
}

// Stored results written by hand: a dynamic (3) or sequence (4) entry of
// a filter ID and its times.
using Wire = testsupport::HandWire;
Wire Entry(int32_t filterID, std::vector<int64_t> times) {
  Wire body;
  body.number(1, static_cast<uint64_t>(int64_t{filterID}));
  for (int64_t time : times) body.number(2, static_cast<uint64_t>(time));
  return body;
}

// Evaluations that cannot change an audience's sequence entries (a user
// property's; an event's whose sequence filters are none of the audience's)
// read only the words and dynamic entries of stored results in the form
// evaluation writes, and write the sequence entries back as the bytes they
// were. Stored results of every other form are read whole. Either way the
// bytes stored are the ones the whole read stores, step after step: from
// results a bundle left (with and without its summary), and from results
// written by hand, as evaluation writes them and in odd or damaged forms.
TEST_F(AudienceTest, EvaluationsThatKeepSequenceEntriesStoreWhatTheWholeReadStores) {
  const auto t = static_cast<int64_t>(kFixtureNow);
  auto filters = [](bool sequenceProperty) {
    std::vector<std::shared_ptr<APMPBPropertyFilter>> properties = {
        PropertyContains(4, "u", "a", {.dynamic = true}), PropertyContains(5, "u", "b"),
        PropertyContains(6, "u", "a", {.session = true})};
    if (sequenceProperty) properties.push_back(PropertyContains(8, "u", "a", {.sequence = true}));
    return properties;
  };
  auto sequences = [] {
    return std::vector<std::shared_ptr<APMPBEventFilter>>{
        ContainsFilter(0, "e", "a", {.sequence = true}), ContainsFilter(1, "e", "a", {.sequence = true}),
        ContainsFilter(2, "e", "a", {.sequence = true}), ContainsFilter(7, "g", "a", {.dynamic = true})};
  };
  // Audience 2 has a sequence property filter: a user property can change
  // its sequence entries. Audience 3 has none.
  const std::vector<std::shared_ptr<APMPBAudience>> audiences = {
      Audience(1, sequences(), filters(false)), Audience(2, sequences(), filters(true)),
      Audience(3, {ContainsFilter(7, "g", "a", {.dynamic = true})}, filters(false))};
  Wire written;
  written.number(1, 0b1110111).number(2, 0b0100101).length(3, Entry(4, {t - 9})).length(3, Entry(6, {t - 8}));
  written.length(4, Entry(0, {t - 7})).length(4, Entry(1, {t - 6})).length(4, Entry(2, {t - 5}));
  // Both word lists, as written, for the cases that vary the rest.
  auto w = [] { return Wire().number(1, 7).number(2, 1); };
  const Wire packedWords = Wire().length(1, Wire().varint(0b111)).number(2, 0b101).length(4, Entry(0, {t}));
  Wire truncated = written;
  truncated.bytes.pop_back();
  struct Case {
    std::string what;
    std::optional<platform::Bytes> stored;  // none: made by a bundle
    bool readWhole;                          // not in the form evaluation writes
    bool dropSummaries = false;
    bool asEarlierBuilds = false;  // written whole, none of it kept apart
  };
  const std::vector<Case> cases = {
      {"after a bundle", std::nullopt, false},
      {"after a bundle, its summary gone", std::nullopt, true, true},
      {"as evaluation writes them", written.bytes, false},
      {"as earlier builds stored them", written.bytes, false, false, true},
      {"no dynamic entries", w().length(4, Entry(0, {t})).length(4, Entry(2, {t + 1})).bytes, false},
      {"no sequence entries", w().length(3, Entry(4, {t})).bytes, false},
      {"sequence entries split by a dynamic one",
       w().length(4, Entry(0, {t})).length(3, Entry(4, {t})).length(4, Entry(1, {t})).bytes, false},
      {"words after the entries", Wire().length(4, Entry(0, {t})).number(2, 1).number(1, 7).bytes, false},
      {"negative filter IDs",
       w().length(3, Entry(-2, {t})).length(4, Entry(-3, {t})).length(4, Entry(1, {t})).bytes, false},
      {"negative and huge times",
       w().length(3, Entry(4, {-5})).length(4, Entry(0, {-7})).length(4, Entry(1, {int64_t{1} << 53})).bytes,
       false},
      {"a time a double cannot hold", w().length(4, Entry(0, {(int64_t{1} << 60) + 1})).bytes, true},
      {"sequence IDs descending", w().length(4, Entry(1, {t})).length(4, Entry(0, {t - 1})).bytes, true},
      {"a sequence ID twice", w().length(4, Entry(0, {t - 1})).length(4, Entry(0, {t})).bytes, true},
      {"two times in an entry", w().length(4, Entry(0, {t - 1, t})).bytes, true},
      {"an entry without times", w().length(4, Entry(0, {})).length(4, Entry(1, {t})).bytes, true},
      {"dynamic IDs descending", w().length(3, Entry(6, {t})).length(3, Entry(4, {t - 1})).bytes, true},
      {"a filter ID past 32 bits",
       w().length(4, Wire().number(1, 0xffffffffu).number(2, 5)).bytes, true},
      {"entry fields the other way round", w().length(4, Wire().number(2, 5).number(1, 0)).bytes, true},
      {"a fixed-width time", w().length(4, Wire().number(1, 0).fixed(2, 1, {1, 0, 0, 0, 0, 0, 0, 0})).bytes, true},
      {"a word longer than needed", Wire().raw({0x08, 0x87, 0x00}).number(2, 1).length(4, Entry(0, {t})).bytes, true},
      {"a word past 64 bits",
       Wire().raw({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}).number(2, 1).bytes, true},
      {"a key longer than needed", Wire().raw({0x88, 0x00, 0x07}).number(2, 1).length(4, Entry(0, {t})).bytes, true},
      {"an entry length longer than needed", w().raw({0x22, 0x84, 0x00, 0x08, 0x00, 0x10, 0x05}).bytes, true},
      {"packed words", packedWords.bytes, true},
      {"an unknown field", w().number(5, 1).length(4, Entry(0, {t})).bytes, true},
      {"no status words", Wire().number(2, 1).length(4, Entry(0, {t})).bytes, true},
      {"no result words", Wire().number(1, 1).length(4, Entry(0, {t})).bytes, true},
      {"cut short", truncated.bytes, true},
  };
  struct Side {
    std::shared_ptr<APMDatabase> database;
    std::unique_ptr<APMAudience> audience;
    bool whole;
  };
  auto stored = [](Side& side) {
    std::map<int32_t, std::pair<platform::Bytes, std::optional<platform::Bytes>>> all;
    const auto results = side.database->audienceResults().allFilterResults(nullptr);
    for (const auto& [id, result] : *results) all[id] = {result.currentResults(), result.previousResults()};
    std::map<int32_t, platform::Value> summaries;
    const auto rows = side.database->sqliteStore().recordsForQuery(
        "SELECT audience_id, summary FROM audience_current_summaries", {}, nullptr);
    for (const auto& row : *rows) {
      summaries[static_cast<int32_t>(*row.at("audience_id").numberAsInt64())] = row.at("summary");
    }
    return std::make_pair(all, summaries);
  };
  // Runs step on the side, read whole on the whole side.
  auto on = [](Side& side, const std::function<bool(APMAudience&)>& step) {
    APMAudienceResultState::setKeepingSequenceEntriesEnabled(!side.whole);
    const bool done = step(*side.audience);
    APMAudienceResultState::setKeepingSequenceEntriesEnabled(true);
    return done;
  };
  auto property = [](const std::string& value, double time) {
    return [value, time](APMAudience& audience) {
      auto attribute = APMUserAttribute::initWithOrigin("app", "u", APMValue(value), time);
      return attribute && audience.evaluateFiltersForUserProperty(*attribute, nullptr, time);
    };
  };
  auto event = [](const std::string& name, double time) {
    return [name, time](APMAudience& audience) {
      return audience.evaluateFiltersForEventName(name, Params("a"), nullptr, time, nullptr);
    };
  };
  int opened = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Side> sides;
    for (bool whole : {false, true}) {
      Side side{APMDatabase::initWithDatabaseName("kept-" + std::to_string(opened++) + ".sql", persisted_, nullptr),
                nullptr, whole};
      ASSERT_TRUE(side.database);
      side.audience = std::make_unique<APMAudience>(side.database);
      ASSERT_TRUE(side.audience->updateAudiences(audiences));
      if (c.stored) {
        // The event's filters made ready first: only the stored results are then decoded.
        ASSERT_TRUE(side.audience->evaluateFiltersForEventName("g", Params("z"), nullptr, kFixtureNow - 1, nullptr));
        std::vector<APMFilterResult> results;
        for (int32_t id : {1, 2, 3}) results.emplace_back(id, *c.stored, std::nullopt);
        if (c.asEarlierBuilds) {
          std::string hex;
          for (uint8_t byte : *c.stored) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
          ASSERT_TRUE(side.database->sqliteStore().executeSQL(
              "INSERT OR REPLACE INTO audience_filter_values (audience_id, current_results) SELECT value, x'" + hex +
                  "' FROM json_each('[1,2,3]')",
              nullptr));
          // A write the store did not make has the event's filters read again: read here, in a batch
          // whose results are dropped.
          APMAudienceTimestampsCache dropped;
          dropped.holdResults();
          ASSERT_TRUE(side.audience->evaluateFiltersForEventName("g", Params("z"), nullptr, kFixtureNow - 1, &dropped));
        } else {
          ASSERT_TRUE(side.database->audienceResults().updateCurrentFilterResults(std::move(results), nullptr));
        }
      } else {
        ASSERT_TRUE(on(side, [&](APMAudience& audience) {
          APMAudienceTimestampsCache batch;
          batch.holdResults();
          for (int i = 0; i < 30; ++i) {
            if (!audience.evaluateFiltersForEventName(i % 3 == 0 ? "g" : "e", Params("a"), nullptr,
                                                      kFixtureNow - 100 + i, &batch)) {
              return false;
            }
          }
          auto attribute = APMUserAttribute::initWithOrigin("app", "u", APMValue("b"), kFixtureNow - 50);
          std::optional<APMAudience::LeafResults> leaves;
          return attribute && audience.evaluateFiltersForUserProperty(*attribute, &batch, kFixtureNow - 50) &&
                 audience.resultsForBundling(&leaves, &batch);
        }));
        if (c.dropSummaries) {
          ASSERT_TRUE(side.database->sqliteStore().executeSQL("DELETE FROM audience_current_summaries", nullptr));
        }
      }
      sides.push_back(std::move(side));
    }
    const std::vector<std::pair<std::string, std::function<bool(APMAudience&)>>> steps = {
        {"an event no sequence filter names", event("g", kFixtureNow + 1)},
        {"a user property", property("a", kFixtureNow + 2)},
        {"another value", property("b", kFixtureNow + 3)},
        {"an event of the sequence filters", event("e", kFixtureNow + 4)},
        {"the first value again", property("a", kFixtureNow + 5)},
    };
    EXPECT_EQ(stored(sides[0]), stored(sides[1]));
    for (const auto& [what, step] : steps) {
      SCOPED_TRACE(what);
      const uint64_t decoded = APMPBDecodedBytes();
      ASSERT_TRUE(on(sides[0], step));
      // Of the stored results in the form evaluation writes, nothing is decoded.
      if (&step == &steps.front().second) {
        EXPECT_EQ(APMPBDecodedBytes() > decoded, c.readWhole);
      }
      ASSERT_TRUE(on(sides[1], step));
      EXPECT_EQ(stored(sides[0]), stored(sides[1]));
    }
  }
}

// While held, a statement that reads the sequence entries the store keeps
// apart is refused as it is prepared.
class SequenceEntriesUnreadable {
 public:
  explicit SequenceEntriesUnreadable(sqlite3* handle) : handle_(handle) {
    sqlite3_set_authorizer(handle_, &Refuse, nullptr);
  }
  ~SequenceEntriesUnreadable() { sqlite3_set_authorizer(handle_, nullptr, nullptr); }
  SequenceEntriesUnreadable(const SequenceEntriesUnreadable&) = delete;
  SequenceEntriesUnreadable& operator=(const SequenceEntriesUnreadable&) = delete;

 private:
  static int Refuse(void*, int action, const char* table, const char* column, const char*, const char*) {
    const bool entries = action == SQLITE_READ && table != nullptr && column != nullptr &&
                         std::string_view(table) == "audience_sequence_entries" &&
                         std::string_view(column) == "entries";
    return entries ? SQLITE_DENY : SQLITE_OK;
  }
  sqlite3* handle_;
};

// After a bundle of a thousand times per sequence filter, a user property
// or an event that none of the sequence filters names decodes nothing of
// the stored results, the first after the bundle as the later ones: what it
// reads of them is their words and dynamic entries. Nor does it read or
// write their sequence entries: those the store keeps apart stay as they
// are, and end the current results read.
TEST_F(AudienceTest, EvaluationsThatKeepSequenceEntriesDecodeNoStoredResult) {
  ASSERT_TRUE(audience_->updateAudiences(SequenceAudiences(8, true)));
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName(i == 0 ? "g" : "e", Params("a"), nullptr, kFixtureNow + i,
                                                       &batch));
  }
  auto attribute = APMUserAttribute::initWithOrigin("app", "u", APMValue("b"), kFixtureNow + 1000);
  ASSERT_TRUE(audience_->evaluateFiltersForUserProperty(*attribute, &batch, kFixtureNow + 1000));
  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves, &batch));
  ASSERT_GT(Stored(1)->previousResults()->size(), 40000u);

  const struct {
    const char* what;
    std::function<bool()> evaluate;
    int32_t filter;  // the filter it answers, and how
    bool answer;
  } cases[] = {
      {"a user property", [&] { return Property("u", APMValue("a"), kFixtureNow + 2000); }, 9, true},
      {"another value", [&] { return Property("u", APMValue("b"), kFixtureNow + 2001); }, 9, false},
      {"an event", [&] { return Event("g", "a", kFixtureNow + 2002); }, 8, true},
  };
  auto apart = [&] {
    auto rows = db_->sqliteStore().recordsForQuery(
        "SELECT entries FROM audience_sequence_entries WHERE audience_id = 1", {}, nullptr);
    return rows && !rows->empty() ? *rows->front().at("entries").getBytes() : platform::Bytes();
  };
  const platform::Bytes entries = apart();
  ASSERT_FALSE(entries.empty());  // each sequence filter's latest time
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Stored(1)->currentResults();
    const uint64_t decoded = APMPBDecodedBytes();
    SqlTrace trace;
    sqlite3* handle = db_->sqliteStore().sqliteHandle();
    trace.attach(handle);
    bool evaluated = false;
    {
      SequenceEntriesUnreadable unreadable(handle);
      evaluated = c.evaluate();
    }
    SqlTrace::detach(handle);
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(APMPBDecodedBytes() - decoded, 0u);
    for (const std::string& text : trace.texts()) {
      EXPECT_TRUE(text.find("audience_sequence_entries") == std::string::npos || text.rfind("SELECT", 0) == 0)
          << text;
    }
    EXPECT_EQ(apart(), entries);
    const auto after = Stored(1)->currentResults();
    EXPECT_NE(after, before);
    ASSERT_GT(after.size(), entries.size());
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), after.end() - static_cast<ptrdiff_t>(entries.size())));
    EXPECT_EQ(IsTrue(1, c.filter), c.answer);
  }
}

// Seeded random runs of events, user properties and bundles, each step
// taken on a side that leaves the sequence entries kept apart unread where
// it may and on a plain side that reads every result whole: the same rows
// in every table after every step, and the same bundles.
TEST_F(AudienceTest, LeavingKeptSequenceEntriesUnreadStoresWhatTheWholeReadStores) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    struct Side {
      std::shared_ptr<APMDatabase> database;
      std::unique_ptr<APMAudience> audience;
      bool whole;
    };
    std::vector<Side> sides;
    for (bool whole : {false, true}) {
      Side side{APMDatabase::initWithDatabaseName((whole ? "whole-" : "unread-") + std::to_string(seed) + ".sql",
                                                  persisted_, nullptr),
                nullptr, whole};
      ASSERT_TRUE(side.database);
      side.audience = std::make_unique<APMAudience>(side.database);
      ASSERT_TRUE(side.audience->updateAudiences(SequenceAudiences(4, true)));
      sides.push_back(std::move(side));
    }
    double time = kFixtureNow;
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      const int kind = static_cast<int>(random() % 4);
      const std::string value = random() % 3 == 0 ? "zzz" : "a";
      const int events = static_cast<int>(random() % 5);
      time += 1 + random() % 50;
      std::vector<std::optional<platform::Bytes>> bundles[2];
      for (size_t at = 0; at < sides.size(); ++at) {
        Side& side = sides[at];
        APMAudienceResultState::setKeepingSequenceEntriesEnabled(!side.whole);
        bool done = true;
        auto attribute = APMUserAttribute::initWithOrigin("app", "u", APMValue(value), time);
        switch (kind) {
          case 0:  // an event of the sequence filters
          case 1:  // an event none of them names
            done = side.audience->evaluateFiltersForEventName(kind == 0 ? "e" : "g", Params(value), nullptr, time,
                                                              nullptr);
            break;
          case 2:
            done = side.audience->evaluateFiltersForUserProperty(*attribute, nullptr, time);
            break;
          default: {  // a batch of events and the property, bundled
            APMAudienceTimestampsCache batch;
            batch.holdResults();
            for (int i = 0; done && i < events; ++i) {
              done = side.audience->evaluateFiltersForEventName(i % 2 == 0 ? "e" : "g", Params("a"), nullptr,
                                                                time + i * 0.25, &batch);
            }
            std::optional<APMAudience::LeafResults> leaves;
            done = done && side.audience->evaluateFiltersForUserProperty(*attribute, &batch, time) &&
                   side.audience->resultsForBundling(&leaves, &batch) && leaves.has_value();
            if (leaves) {
              for (const auto& leaf : *leaves) bundles[at].push_back(leaf->protoBuffer());
            }
          }
        }
        APMAudienceResultState::setKeepingSequenceEntriesEnabled(true);
        ASSERT_TRUE(done);
      }
      EXPECT_EQ(bundles[0], bundles[1]);
      EXPECT_EQ(AudienceTables(*sides[0].database), AudienceTables(*sides[1].database));
    }
  }
}

// Stored results that must be read whole are read with the sequence entries
// the store keeps apart, which end them: when those cannot be read, the
// evaluation fails and nothing stored changes (a write without them would
// lose them).
TEST_F(AudienceTest, AnUnreadableEndOfStoredResultsFailsTheEvaluation) {
  ASSERT_TRUE(audience_->updateAudiences(SequenceAudiences(8, true)));
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(audience_->evaluateFiltersForEventName(i == 0 ? "g" : "e", Params("a"), nullptr, kFixtureNow + i,
                                                       &batch));
  }
  std::optional<APMAudience::LeafResults> leaves;
  ASSERT_TRUE(audience_->resultsForBundling(&leaves, &batch));
  // A field of no filter at the end of the summary: evaluation reads it whole.
  ASSERT_TRUE(db_->sqliteStore().executeSQL(
      "UPDATE audience_current_summaries SET summary = summary || x'2801' WHERE audience_id = 1", nullptr));
  const auto before = AudienceTables(*db_);
  const auto entries = db_->sqliteStore().recordsForQuery(
      "SELECT entries FROM audience_sequence_entries WHERE audience_id = 1", {}, nullptr);
  ASSERT_TRUE(entries && !entries->empty());
  const platform::Bytes kept = *entries->front().at("entries").getBytes();

  bool evaluated = false;
  {
    SequenceEntriesUnreadable unreadable(db_->sqliteStore().sqliteHandle());
    evaluated = Property("u", APMValue("a"), kFixtureNow + 100);
  }
  EXPECT_FALSE(evaluated);
  EXPECT_EQ(AudienceTables(*db_), before);

  // Readable, they end the results written whole.
  ASSERT_TRUE(Property("u", APMValue("a"), kFixtureNow + 101));
  const platform::Bytes after = Stored(1)->currentResults();
  ASSERT_GT(after.size(), kept.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), after.end() - static_cast<ptrdiff_t>(kept.size())));
  EXPECT_TRUE(IsTrue(1, 9));
}

}  // namespace

