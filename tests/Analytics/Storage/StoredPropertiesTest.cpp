/*
 * Exercises the measurement database's storage of user attributes, conditional properties,
 * purchase and subscription records, audience filters and results, and main events. Most tests
 * write through the database's own methods and read back through other ones, so each write and its
 * query are checked as a pair. To plant damaged rows or look at a raw column, they go through
 * sqliteStore(), which gives direct access to the tables the database reads. Times are set
 * relative to kFixtureNow, and the test of timeouts moves clock_ forward. Exact counts rely on the
 * tables being empty when a test begins.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMConditionalUserProperty.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

using platform::Value;

// Adds record builders to the database fixture. SetAttribute also stores what it builds, while
// Property and Event only return a record in memory that the test can change before storing it.
class StoredPropertiesTest : public MeasurementDatabaseFixture {
 protected:
  // Returns false both when the record cannot be built and when the database refuses the write,
  // but only the first also fails the test through EXPECT_TRUE. A test that expects a refused
  // write must therefore pass a name and value the record accepts.
  bool SetAttribute(const std::string& name, APMValue value, double time = kFixtureNow, APMError* error = nullptr) {
    auto attribute = APMUserAttribute::initWithOrigin("app", name, std::move(value), time);
    EXPECT_TRUE(attribute) << name;
    return attribute && database_->updateUserAttribute(&*attribute, error);
  }
  // Keeps the order in which the database returned the rows, so comparisons with this overload
  // check the order as well as the names.
  static std::vector<std::string> Names(const std::vector<APMUserAttribute>& attributes) {
    std::vector<std::string> names;
    for (const auto& attribute : attributes) names.push_back(attribute.name());
    return names;
  }
  // Sorts, so tests of conditional properties do not depend on row order. The sort is by byte
  // value, so expected lists must put upper case before "_" and "_" before lower case: "MY_PROP2",
  // "myXprop", "my_prop".
  static std::vector<std::string> Names(const std::vector<APMConditionalUserProperty>& properties) {
    std::vector<std::string> names;
    for (const auto& property : properties) names.push_back(property.name());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The result has no trigger event name, is not set active and carries no events. The time tests
  // count on the defaults here: a trigger timeout of 60 and a time to live of 3600, with creation
  // at kFixtureNow.
  static APMConditionalUserProperty Property(const std::string& name, const std::string& origin = "app") {
    APMConditionalUserProperty property;
    property.setName(name);
    property.setOrigin(origin);
    property.setValue(APMValue("v"));
    property.setTriggerTimeout(60);
    property.setTimeToLive(3600);
    property.setCreationTimestamp(kFixtureNow);
    return property;
  }
  // Dereferences the result unchecked, so the name must be one that initWithOrigin accepts. The
  // single parameter gives the round-trip test something to compare beyond the name.
  static APMEvent Event(const std::string& name) {
    return *APMEvent::initWithOrigin("app", false, name, kFixtureNow, 0, APMEvent::Parameters{{"p", APMValue(1)}});
  }
};

TEST_F(StoredPropertiesTest, UserPropertiesAtTheLimitAndValues) {
  // Fills the table to its limit of 1000 in one transaction, which spares a separate commit for
  // each row. Returning false ends the loop at the first write that fails.
  ASSERT_TRUE(database_->performTransaction([&] {
    for (int i = 0; i < 1000; ++i) {
      if (!SetAttribute("p" + std::to_string(i), APMValue(int64_t{i}))) return false;
    }
    return true;
  }));
  APMError error;
  // With the table full, "p5" can still be written because it replaces a row. "new_one" would be
  // row 1001 and is refused.
  EXPECT_TRUE(SetAttribute("p5", APMValue(2.5), kFixtureNow, &error));
  EXPECT_FALSE(SetAttribute("new_one", APMValue(1), kFixtureNow, &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to insert data type. Table is full");
  EXPECT_EQ(database_->userAttributeWithName("p5", nullptr)->value(), APMValue(2.5));
  // Still 1000 after both writes: the update of "p5" added no row and the refused name left none
  // behind.
  EXPECT_EQ(database_->publicUserAttributeCount(nullptr), Value(1000));
  EXPECT_EQ(database_->userAttributeCountForOrigin("app", nullptr), Value(1000));
  EXPECT_EQ(database_->containsUserAttributeWithName("p7", nullptr), Value(1));
  // An empty origin is an error here, not a count of zero.
  EXPECT_FALSE(database_->userAttributeCountForOrigin("", &error));
  ASSERT_TRUE(database_->deleteUserAttributeWithName("p7", nullptr));
  EXPECT_EQ(database_->containsUserAttributeWithName("p7", nullptr), Value(0));
}

TEST_F(StoredPropertiesTest, GarbageValueGivesNoProperty) {
  SetAttribute("_ltv_USD", APMValue(1.0));
  // Writes through the store, past the attribute record's own encoding, to put bytes in the value
  // column that cannot be read back as a value.
  ASSERT_TRUE(database_->sqliteStore().updateRecord({{"value", Value::bytes("\x01\x02")}}, "user_attributes", "name",
                                                    Value("_ltv_USD"), nullptr));
  APMError error;
  EXPECT_FALSE(database_->userAttributeWithName("_ltv_USD", &error));
  EXPECT_FALSE(database_->allLifetimeValueUserAttributes(&error));  // one bad row fails the list
  // Unlike the lifetime value list above, this list succeeds and leaves the unreadable row out. As
  // that row is the only one, the list is present but empty.
  EXPECT_TRUE(database_->userAttributesIncludingInternal(true, &error)->empty());
}

TEST_F(StoredPropertiesTest, EmptyStringValueIsRefused) {
  // The record itself refuses an empty value; the database checks it too.
  EXPECT_FALSE(APMUserAttribute::initWithOrigin("app", "p", APMValue(""), kFixtureNow));
  // An empty origin, unlike an empty value, gets past the record's construction, so here the
  // refusal has to come from the update.
  auto attribute = APMUserAttribute::initWithOrigin("", "p", APMValue("x"), kFixtureNow);
  ASSERT_TRUE(attribute);
  APMError error;
  EXPECT_FALSE(database_->updateUserAttribute(&*attribute, &error));
  EXPECT_EQ(error.localizedDescription(),
            "Received user property with empty origin for getting dictionary representation");
}

TEST_F(StoredPropertiesTest, PublicListHidesInternalReservedAndPublicSpellingsOfInternalNames) {
  // All five names can be stored; the hiding happens on reading. The results of SetAttribute are
  // not checked here, but the count of 5 below would show a write that failed.
  for (const char* name : {"level", "_fot", "tq_thing", "first_open_time", "score"}) SetAttribute(name, APMValue(1));
  EXPECT_EQ(Names(*database_->userAttributesIncludingInternal(false, nullptr)),
            (std::vector<std::string>{"level", "score"}));
  EXPECT_EQ(database_->userAttributesIncludingInternal(true, nullptr)->size(), 5u);
}

TEST_F(StoredPropertiesTest, LifetimeValuePrefixIsLiteral) {
  // The two times differ so that the returned order can be checked. "_ltv_EUR" is stored second
  // but expected first; it has the later time and also comes first by name.
  SetAttribute("_ltv_USD", APMValue(5.0), kFixtureNow - 10);
  SetAttribute("_ltv_EUR", APMValue(3.0), kFixtureNow);
  SetAttribute("altv_score", APMValue(1));  // "_" as a wildcard would match it
  // Would match only if both underscores of the prefix were treated as wildcards, whereas
  // "altv_score" needs just the first one to be.
  SetAttribute("xltvxfoo", APMValue(1));
  APMError error;
  auto ltv = database_->allLifetimeValueUserAttributes(&error);
  ASSERT_TRUE(ltv) << error.localizedDescription();
  EXPECT_EQ(Names(*ltv), (std::vector<std::string>{"_ltv_EUR", "_ltv_USD"}));
}

TEST_F(StoredPropertiesTest, ConditionalPropertySetAnewDropsItsOldEvents) {
  // Gives the first version a trigger name and two events, so that there is something in the row
  // for the second version to clear.
  auto first = Property("prop");
  first.setTriggerEventName("buy");
  first.setTriggeredEvent(Event("triggered"));
  first.setExpiredEvent(Event("expired"));
  APMError error;
  ASSERT_TRUE(database_->updateConditionalUserProperty(&first, &error)) << error.localizedDescription();
  auto back = database_->conditionalUserPropertyWithName("prop", &error);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->triggeredEvent());
  EXPECT_EQ(back->triggeredEvent()->name(), "triggered");
  // Compares the parameters too, which shows that the stored event is decoded in full and not just
  // by name.
  EXPECT_EQ(back->triggeredEvent()->parameters(), first.triggeredEvent()->parameters());
  EXPECT_EQ(back->triggerEventName(), "buy");

  // Same name but no events and no trigger name. Storing it must clear those columns; an update
  // that wrote only the fields that are set would leave the old events attached to the new value.
  auto second = Property("prop");
  second.setValue(APMValue(int64_t{7}));
  ASSERT_TRUE(database_->updateConditionalUserProperty(&second, &error));
  back = database_->conditionalUserPropertyWithName("prop", &error);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->triggeredEvent());
  EXPECT_FALSE(back->expiredEvent());
  // A property without a trigger event name reads back with an empty string.
  EXPECT_EQ(back->triggerEventName(), "");
  EXPECT_EQ(back->value(), APMValue(int64_t{7}));
}

TEST_F(StoredPropertiesTest, ConditionalPropertyQueriesByTime) {
  // Not active and waiting for "buy", so it can be triggered or time out. It has no triggered time
  // from which an expiry could be counted.
  auto waiting = Property("waiting");
  waiting.setTriggerEventName("buy");
  auto active = Property("active");
  active.setActive(true);
  // Triggered 7200 ago with a time to live of 3600, so it expired 3600 before kFixtureNow.
  active.setTriggeredTimestamp(kFixtureNow - 7200);
  for (auto* property : {&waiting, &active}) ASSERT_TRUE(database_->updateConditionalUserProperty(property, nullptr));
  EXPECT_EQ(Names(*database_->triggeredConditionalUserPropertiesWithEventName("buy", nullptr)),
            (std::vector<std::string>{"waiting"}));
  EXPECT_EQ(Names(*database_->expiredConditionalUserPropertiesWithError(nullptr)),
            (std::vector<std::string>{"active"}));
  // The clock has not moved since creation, so 0 of the 60 allowed have passed.
  EXPECT_TRUE(database_->timedOutConditionalUserPropertiesWithError(nullptr)->empty());
  // One past the timeout of 60. "waiting" now counts as timed out, and "active" does not, though
  // it was created at the same time with the same timeout, because it is already active.
  clock_->advance(61);
  EXPECT_EQ(Names(*database_->timedOutConditionalUserPropertiesWithError(nullptr)),
            (std::vector<std::string>{"waiting"}));
  // A property that has timed out is no longer offered for its event, even though its row is still
  // stored.
  EXPECT_TRUE(database_->triggeredConditionalUserPropertiesWithEventName("buy", nullptr)->empty());
  APMError error;
  // An empty event name is an error; it does not select the properties that have no trigger event.
  EXPECT_FALSE(database_->triggeredConditionalUserPropertiesWithEventName("", &error));
  ASSERT_TRUE(database_->deleteConditionalUserPropertyWithName("waiting", nullptr));
  // Only "active" is left. The expired and timed-out queries above merely read; removing a row
  // takes an explicit delete.
  EXPECT_EQ(Count("conditional_properties"), 1);
}

TEST_F(StoredPropertiesTest, PrefixAndOriginMatchLiterally) {
  for (const char* name : {"my_prop", "myXprop", "MY_PROP2", "other"}) {
    auto property = Property(name);
    ASSERT_TRUE(database_->updateConditionalUserProperty(&property, nullptr));
  }
  // The "%" inside this origin lets the cases tell a literal comparison from a pattern match.
  auto odd = Property("odd", "a%b");
  ASSERT_TRUE(database_->updateConditionalUserProperty(&odd, nullptr));
  // An empty prefix or origin places no limit on that part, so the case with both empty returns
  // all five properties.
  struct Case {
    const char* prefix;
    const char* origin;
    std::vector<std::string> names;
  };
  // "my_pro" must not find "myXprop", which a wildcard "_" would let in. Origins ignore ASCII case
  // as prefixes do, so "APP" finds the four stored under "app". The "my!" case checks that "!" in
  // a prefix does not upset the query: it matches nothing and gives no error.
  const Case cases[] = {
      {"", "", {"MY_PROP2", "myXprop", "my_prop", "odd", "other"}},
      {"my_pro", "", {"MY_PROP2", "my_prop"}},  // no "myXprop"; ASCII case folding stays
      {"", "%", {}},                            // a "%" origin is no wildcard
      {"", "a%b", {"odd"}},
      {"", "APP", {"MY_PROP2", "myXprop", "my_prop", "other"}},
      {"my!", "", {}},
  };
  for (const Case& c : cases) {
    APMError error;
    auto found = database_->conditionalUserPropertiesWithPrefix(c.prefix, c.origin, &error);
    // No match is still a success with an empty list; a missing list means that the query failed.
    ASSERT_TRUE(found) << error.localizedDescription();
    EXPECT_EQ(Names(*found), c.names) << c.prefix << " / " << c.origin;
  }
}

TEST_F(StoredPropertiesTest, GarbageEventBlobMakesTheRowUnreadable) {
  auto property = Property("prop");
  ASSERT_TRUE(database_->updateConditionalUserProperty(&property, nullptr));
  auto& store = database_->sqliteStore();
  // Three ways for the column to be wrong: bytes that do not decode as an event, text, and an
  // integer. Each pass overwrites the same row, so no repair is needed between them.
  for (const Value& garbage : {Value::bytes("\xff\xff\xff"), Value("text"), Value(5)}) {
    ASSERT_TRUE(store.updateRecord({{"triggered_event", garbage}}, "conditional_properties", "name", Value("prop"),
                                   nullptr));
    APMError error;
    EXPECT_FALSE(database_->conditionalUserPropertyWithName("prop", &error));
    EXPECT_EQ(error.code(), 2);
    // The list fails as a whole on one unreadable row instead of skipping it, in contrast to the
    // general list of user attributes.
    EXPECT_FALSE(database_->conditionalUserPropertiesWithPrefix("", "", &error));
  }
  APMError error;
  // An empty condition is refused and does not stand for "all rows". To list everything, callers
  // pass an empty prefix and origin to the prefix query.
  EXPECT_FALSE(database_->conditionalUserPropertiesWithCondition("", {}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty condition for querying a conditional user property");
}

TEST_F(StoredPropertiesTest, PurchaseFingerprints) {
  APMError error;
  // True means the fingerprint was new and is now stored. False covers both a repeat and an empty
  // fingerprint, so the result alone does not tell those two apart.
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("f", &error), true);
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("f", &error), false);
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("", &error), false);
  // "f" and the thousand "g" names make 1001 fingerprints, one over the limit, so one has to go
  // and the count stays at 1000.
  ASSERT_TRUE(database_->performTransaction([&] {
    for (int i = 0; i < 1000; ++i) database_->insertIfNotDuplicatePurchaseFingerprint("g" + std::to_string(i), nullptr);
    return true;
  }));
  EXPECT_EQ(Count("purchase_transactions"), 1000);
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("f", &error), true);  // the oldest went
}

TEST_F(StoredPropertiesTest, DeletedPurchaseFingerprintsCountAsNewAgain) {
  for (const char* f : {"a", "b", "c"}) database_->insertIfNotDuplicatePurchaseFingerprint(f, nullptr);
  APMError error;
  EXPECT_FALSE(database_->deletePurchaseFingerprints({}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty purchase fingerprints to delete");
  // One empty entry refuses the whole request. "a" comes before it in the list but is not deleted,
  // as the count of 3 shows.
  EXPECT_FALSE(database_->deletePurchaseFingerprints({"a", ""}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received invalid purchase fingerprint to delete");
  EXPECT_EQ(Count("purchase_transactions"), 3);
  ASSERT_TRUE(database_->deletePurchaseFingerprints({"a", "c"}, &error));
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("a", nullptr), true);
  // "b" was not in the deleted set and is still a duplicate, so the delete touched only the names
  // it was given.
  EXPECT_EQ(database_->insertIfNotDuplicatePurchaseFingerprint("b", nullptr), false);
}

TEST_F(StoredPropertiesTest, Subscriptions) {
  EXPECT_EQ(database_->insertIfNotDuplicateSubscriptionID("s", nullptr), true);
  EXPECT_EQ(database_->insertIfNotDuplicateSubscriptionID("s", nullptr), false);
  // Returns how many rows were removed: none here, as a single subscription is under the limit.
  EXPECT_EQ(database_->deleteSubscriptionsOverLimit(nullptr), 0);
}

// Within reads that belong together, a name found without filters is not
// asked again until the table changes: through this connection, emptied at
// once, or by another connection's commit.
TEST_F(StoredPropertiesTest, EventFiltersAreReadAgainOnceTheirTableChanges) {
  // Gives 99 when the read fails, so that a failure cannot pass for the 0 or 1 the checks expect.
  auto filtersFor = [&](const std::string& name) {
    auto filters = database_->eventFiltersForEventName(name, nullptr);
    EXPECT_TRUE(filters) << name;
    return filters ? filters->size() : size_t{99};
  };
  {
    // Marks the reads in this block as belonging together. It ends with the block, before the
    // other connection writes, and a new one is opened after that commit.
    APMSqliteStore::OneCommitCheck together(database_->sqliteStore());
    EXPECT_EQ(filtersFor("buy"), 0u);
    // The repeated read may be answered from what the first one found, and must give the same
    // result.
    EXPECT_EQ(filtersFor("buy"), 0u);
    APMError error;
    ASSERT_TRUE(database_->updateEventFilters(
        {APMEventFilter(1, 10, "buy", platform::Bytes{0x08, 0x01}, false, false, false)}, &error))
        << error.localizedDescription();
    // The write went through this connection within the same scope, so the remembered "no filters"
    // for "buy" has to be dropped at once.
    EXPECT_EQ(filtersFor("buy"), 1u);
    ASSERT_TRUE(database_->deleteAllEventFilters(&error));
    EXPECT_EQ(filtersFor("buy"), 0u);
    EXPECT_EQ(filtersFor("buy"), 0u);
  }
  sqlite3* other = nullptr;
  // A second connection to the same file changes the table without any call on database_, so the
  // change can be noticed only through the file itself. Outside an explicit transaction, SQLite
  // commits the INSERT when the statement finishes.
  ASSERT_EQ(sqlite3_open(database_->sqliteStore().databasePath().c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other,
                         "INSERT INTO event_filters (audience_id, filter_id, event_name, data) "
                         "VALUES (2, 20, 'buy', x'0801')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  APMSqliteStore::OneCommitCheck together(database_->sqliteStore());
  // Would be 0 if the empty answer remembered in the earlier block were still used.
  EXPECT_EQ(filtersFor("buy"), 1u);
}

TEST_F(StoredPropertiesTest, FiltersAndResults) {
  auto eventFilter = std::make_shared<APMPBEventFilter>();
  APMPBSetBool(eventFilter.get(), 7, true);
  APMPBSetBool(eventFilter.get(), 6, true);
  platform::Bytes eventBytes = *eventFilter->protoBuffer();
  // Makes sure the first filter carries some data even if the message serializes to nothing.
  if (eventBytes.empty()) eventBytes = {0x08, 0x01};
  // The second filter is built with two flags on but data that cannot be decoded. Both read back
  // as off below, so those flags come from the stored data and not from the constructor's
  // arguments.
  std::vector<APMEventFilter> events{APMEventFilter(1, 10, "buy", eventBytes, true, false, true),
                                     APMEventFilter(2, 20, "buy", platform::Bytes{0xff, 0xff, 0xff}, false, true, true)};
  APMError error;
  ASSERT_TRUE(database_->updateEventFilters(events, &error)) << error.localizedDescription();
  auto read = database_->eventFiltersForEventName("buy", &error);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_TRUE((*read)[0].isSessionScoped());
  EXPECT_TRUE((*read)[0].isSequence());
  EXPECT_FALSE((*read)[0].isDynamic());
  // An unreadable blob still gives the record, with every flag off.
  EXPECT_FALSE((*read)[1].isSessionScoped() || (*read)[1].isDynamic() || (*read)[1].isSequence());

  std::vector<APMPropertyFilter> properties{APMPropertyFilter(3, 30, "level", platform::Bytes{0x08, 0x01}, true,
                                                              false, false)};
  ASSERT_TRUE(database_->updatePropertyFilters(properties, &error));
  EXPECT_EQ(database_->propertyFiltersForPropertyName("level", nullptr)->size(), 1u);
  // Merges the IDs of both filter tables in ascending order: 1 and 2 from the event filters, 3
  // from the property filters.
  EXPECT_EQ(*database_->allAudienceIDs(nullptr), (std::vector<int32_t>{1, 2, 3}));
  auto scoped = *database_->allSessionScopedFilters(nullptr);
  // Maps audience IDs to filter IDs. Audience 1 has a session-scoped event filter and audience 3 a
  // session-scoped property filter; audience 2 has none and gets no entry.
  EXPECT_EQ(scoped.size(), 2u);
  EXPECT_EQ(scoped[1], std::vector<int32_t>{10});
  EXPECT_FALSE(database_->updateEventFilters({APMEventFilter(4, 40, "", eventBytes, false, false, false)}, &error));
  EXPECT_EQ(error.localizedDescription(),
            "Received event filter with empty event name for getting dictionary representation");
  ASSERT_TRUE(database_->deleteEventFilters({events[0]}, &error));
  EXPECT_EQ(database_->eventFiltersForEventName("buy", nullptr)->size(), 1u);
  ASSERT_TRUE(database_->deleteAllPropertyFilters(nullptr));
  // Audience 1 lost its only event filter and audience 3 its only property filter, so both drop
  // out of the list.
  EXPECT_EQ(*database_->allAudienceIDs(nullptr), (std::vector<int32_t>{2}));

  ASSERT_TRUE(database_->audienceResults().updateFilterResults({APMFilterResult(1, {1, 2}, platform::Bytes{}),
                                              APMFilterResult(2, {3}, platform::Bytes{4})},
                                             &error));
  auto rows = database_->sqliteStore().recordsForQuery(
      "SELECT previous_results FROM audience_filter_values WHERE audience_id = 1", {}, nullptr);
  // Looks at the raw column because empty previous results are stored as NULL, not as an empty
  // blob. The record then reads back as having no previous results.
  EXPECT_TRUE((*rows)[0].at("previous_results").isNull());
  EXPECT_FALSE(database_->audienceResults().filterResultForAudienceID(1, nullptr)->previousResults());
  EXPECT_EQ(database_->audienceResults().allFilterResults(nullptr)->at(2).previousResults(), platform::Bytes{4});
  // Results a bundle sent: the same bytes twice, or the uncut ones as previous.
  auto bytes = [](platform::Bytes value) { return std::make_shared<const platform::Value>(std::move(value)); };
  // The last element decides the previous results. A null pointer repeats the current bytes, so
  // audience 1 gets {5, 6} twice; bytes are stored as given, so audience 2 gets {8, 9}; empty
  // bytes mean none, as for audience 3.
  ASSERT_TRUE(database_->audienceResults().updateFilterResultsSentInBundle(
      {{1, bytes({5, 6}), nullptr}, {2, bytes({7}), bytes({8, 9})}, {3, bytes({1}), bytes({})}}, &error));
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(1, nullptr)->currentResults(), (platform::Bytes{5, 6}));
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(1, nullptr)->previousResults(), (platform::Bytes{5, 6}));
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(2, nullptr)->currentResults(), platform::Bytes{7});
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(2, nullptr)->previousResults(), (platform::Bytes{8, 9}));
  EXPECT_FALSE(database_->audienceResults().filterResultForAudienceID(3, nullptr)->previousResults());
  // Current results alone: a stored row keeps its previous results, a new one has none.
  ASSERT_TRUE(database_->audienceResults().updateCurrentFilterResults(
      {APMFilterResult(2, {10}, platform::Bytes{11}), APMFilterResult(5, {12}, platform::Bytes{13})}, &error));
  // The records passed in carried previous results {11} and {13}, and both were ignored: audience
  // 2 keeps {8, 9} and the new row for audience 5 has none.
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(2, nullptr)->currentResults(), platform::Bytes{10});
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(2, nullptr)->previousResults(), (platform::Bytes{8, 9}));
  EXPECT_EQ(database_->audienceResults().filterResultForAudienceID(5, nullptr)->currentResults(), platform::Bytes{12});
  EXPECT_FALSE(database_->audienceResults().filterResultForAudienceID(5, nullptr)->previousResults());
  // This read leaves previous results out even where the row has them, as audience 2 does. A
  // caller that needs them must use the full read.
  EXPECT_FALSE(database_->audienceResults().currentFilterResultForAudienceID(2, nullptr)->previousResults());
  EXPECT_EQ(database_->audienceResults().currentFilterResultForAudienceID(2, nullptr)->currentResults(), platform::Bytes{10});
  const auto previous = database_->audienceResults().previousFilterResults({1, 2, 5, 9}, &error);
  ASSERT_TRUE(previous);
  // A row without previous results and a missing row are kept apart: 5 is present with no value,
  // while 9 has no row and is absent from the map.
  EXPECT_EQ(*previous, (std::map<int32_t, std::optional<platform::Bytes>>{
                           {1, platform::Bytes{5, 6}}, {2, platform::Bytes{8, 9}}, {5, std::nullopt}}));
  EXPECT_EQ(database_->audienceResults().allFilterResultsExcept({1, 5}, nullptr)->size(), 2u);  // 2 and 3
  EXPECT_FALSE(database_->audienceResults().updateCurrentFilterResults({}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty filter results to update");
  // Current results may not be empty, although previous ones may be missing.
  EXPECT_FALSE(database_->audienceResults().updateCurrentFilterResults({APMFilterResult(6, {}, std::nullopt)}, &error));
  EXPECT_EQ(error.localizedDescription(),
            "Received filter result with empty data for getting dictionary representation");
  // The stored row for audience 5 holds {12}, not {1}, so the delete goes by audience ID and does
  // not compare the results.
  ASSERT_TRUE(database_->audienceResults().deleteFilterResults({APMFilterResult(5, {1}, std::nullopt)}, &error));
  EXPECT_FALSE(database_->audienceResults().updateFilterResultsSentInBundle({}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty filter results to update");
  EXPECT_FALSE(database_->audienceResults().updateFilterResultsSentInBundle({{4, bytes({}), nullptr}}, &error));
  EXPECT_EQ(error.localizedDescription(),
            "Received filter result with empty data for getting dictionary representation");
  // Naming the same audience twice in one delete is no error.
  ASSERT_TRUE(database_->audienceResults().deleteFilterResults({APMFilterResult(1, {1}, std::nullopt),
                                              APMFilterResult(1, {1}, std::nullopt)},
                                             &error));
  // Audiences 2 and 3 remain; 5 and 1 were deleted, and the refused writes for 6 and 4 left no
  // rows.
  EXPECT_EQ(database_->audienceResults().allFilterResults(nullptr)->size(), 2u);
  // By ID: an ID without a row deletes nothing; none at all is refused.
  ASSERT_TRUE(database_->audienceResults().deleteFilterResultsForAudienceIDs({2, 99}, &error));
  EXPECT_EQ(database_->audienceResults().filterResultAudienceIDs(nullptr), (std::vector<int32_t>{3}));
  EXPECT_FALSE(database_->audienceResults().deleteFilterResultsForAudienceIDs({}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty filter results to delete");
}

TEST_F(StoredPropertiesTest, ComplexEventMainEvent) {
  APMEvent event = Event("main");
  APMError error;
  // Stores the event under event ID 5 with a child count of 3; the two numbers differ so that a
  // swap would show.
  ASSERT_TRUE(database_->updateComplexEventForAudienceEvaluationWithEventID(5, 3, &event, &error));
  auto pair = database_->mainEventAndChildCountPairWithEventID(5, &error);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->mainEvent->name(), "main");
  EXPECT_EQ(pair->childCount, 3);
  // An ID without a row gives no pair, not a pair with an empty event.
  EXPECT_FALSE(database_->mainEventAndChildCountPairWithEventID(6, &error));
  ASSERT_TRUE(database_->sqliteStore().updateRecord({{"main_event", Value::bytes("\xff\xff")}}, "main_event_params",
                                                    "event_id", Value(5), nullptr));
  // The child count in the row is untouched, but without a readable main event the whole pair is
  // withheld.
  EXPECT_FALSE(database_->mainEventAndChildCountPairWithEventID(5, &error));
  EXPECT_EQ(error.localizedDescription(), "Main event blob is nil in database");
  // Deleting goes by event ID and works even though the event in the row cannot be decoded.
  ASSERT_TRUE(database_->deleteComplexEventForAudienceEvaluationWithEventID(5, nullptr));
  EXPECT_EQ(Count("main_event_params"), 0);
}

}  // namespace
