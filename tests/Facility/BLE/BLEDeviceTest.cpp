#include "Facility/BLE+MainMethods/BLEDevice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Facility/BLE+MainMethods/BLEDeviceList.h"
#include "Facility/BLE+MainMethods/BleSdkError.h"
#include "Facility/BLE+MainMethods/DeviceParameter.h"
#include "Facility/BLE+MainMethods/DeviceType.h"
#include "Facility/BLE+MainMethods/isNumeric.h"
#include "Platform/CoreBluetooth/CBTypes.h"

namespace {

BLEDevicePtr Reader(const platform::Bytes& data, const std::string& id = "A") {
  auto adv = std::make_shared<const corebluetooth::AdvertisementData>(
      corebluetooth::AdvertisementData{{corebluetooth::CBAdvertisementDataManufacturerDataKey, platform::Value(data)}});
  return std::make_shared<BLEDevice>(std::make_shared<corebluetooth::CBPeripheral>(id), adv, -50, data.size() > 5 ? data[5] : 0,
                                     std::vector<std::int64_t>{-50, 0, 0, 0, 0}, 0.0);
}

TEST(BLEDeviceTest, DerivedValuesFromManufacturerData) {
  auto six = Reader({0x4C, 0x00, 0x00, 0x05, 0x00, 0x07});
  EXPECT_EQ(six->deviceTypeInt, 7);
  EXPECT_EQ(six->typeCode(), std::nullopt);
  EXPECT_EQ(six->flagDigit(), std::nullopt);
  EXPECT_FALSE(six->isDorvaFamily());

  auto seven = Reader({0x4C, 0x00, 0x00, 0x05, 0x00, 0x07, 0x1F});
  EXPECT_EQ(seven->manufacturerHex(), "4c0000050007" "1f");
  EXPECT_EQ(seven->typeCode(), "07");
  EXPECT_TRUE(seven->isDorvaFamily());
  EXPECT_EQ(seven->flagDigit(), '1');

  auto tenth = Reader({0x4C, 0x00, 0x00, 0x05, 0x00, 0x0A, 0x20});
  EXPECT_EQ(tenth->typeCode(), "0a");
  EXPECT_EQ(DeviceTypeFromRawValue("0a"), std::nullopt);
  EXPECT_EQ(DeviceTypeFromRawValue("07"), DeviceType::DorvaReader2);
  EXPECT_EQ(DeviceParameterFromRawValue(-60), DeviceParameter::DORVA_TAP_MED);
  EXPECT_EQ(DeviceParameterFromRawValue(-61), DeviceParameter::DORVA_RSSI);
  EXPECT_EQ(DeviceParameterFromRawValue(0), std::nullopt);

  // The type code is byte 5 as the whole data's hex text shows it, at any
  // length that has a byte 6.
  for (std::size_t size = 7; size <= 29; ++size) {
    for (int byte5 = 0; byte5 < 256; ++byte5) {
      platform::Bytes data(size, 0x3C);
      data[5] = static_cast<std::uint8_t>(byte5);
      ASSERT_EQ(Reader(data)->typeCode(), Reader(data)->manufacturerHex()->substr(10, 2)) << size << " " << byte5;
    }
  }

  BLEDevice none(nullptr, nullptr, std::nullopt, std::nullopt, {}, 0.0);
  EXPECT_EQ(none.manufacturerHex(), std::nullopt);
  EXPECT_FALSE(none.isDorvaFamily());
  EXPECT_TRUE(none.sameReader(BLEDevice(nullptr, nullptr, std::nullopt, std::nullopt, {}, 0.0)));
  EXPECT_FALSE(none.sameReader(*seven));
}

TEST(BLEDeviceTest, DistanceEstimate) {
  EXPECT_DOUBLE_EQ(distanceEstimate(-60, -60), 0.89976 + 0.111);
  EXPECT_DOUBLE_EQ(distanceEstimate(-30, -60), std::pow(0.5, 10));
  EXPECT_DOUBLE_EQ(distanceEstimate(0, -60), -1.0);
}

TEST(BLEDeviceTest, NearestFirstIsStableWithAbsentAsZero) {
  auto a = Reader({0, 0, 0, 0, 0, 1}, "absent");
  auto b = Reader({0, 0, 0, 0, 0, 1}, "half");
  b->estimateDistance = 0.5;
  auto c = Reader({0, 0, 0, 0, 0, 1}, "fifth");
  c->estimateDistance = 0.2;
  auto d = Reader({0, 0, 0, 0, 0, 1}, "zero");
  d->estimateDistance = 0.0;
  std::vector<BLEDevicePtr> list{b, a, c, d};
  sortNearestFirst(list);
  std::vector<std::string> ids;
  for (auto& r : list) ids.push_back(*r->identifierText());
  EXPECT_EQ(ids, (std::vector<std::string>{"absent", "zero", "fifth", "half"}));
}

// A reader heard at `seconds` at that signal strength.
BLEDevicePtr HeardAt(const std::string& id, std::int64_t rssi, double seconds) {
  return std::make_shared<BLEDevice>(std::make_shared<corebluetooth::CBPeripheral>(id), nullptr, rssi, 7,
                                     std::vector<std::int64_t>{rssi, 0, 0, 0, 0}, seconds);
}

// A full list gives up the reader heard longest ago once it was not heard
// for 2 s, however loud it was; a reader given up keeps its punch marks
// while its guard holds, and only then: a door it punched 1 s ago cannot be
// punched again by coming back, one punched 4 s ago can at once.
TEST(BLEDeviceListTest, AReaderGivenUpKeepsItsPunchMarksWhileItsGuardHolds) {
  for (const double punchedAgo : {1.0, 4.0}) {
    SCOPED_TRACE(punchedAgo);
    const double now = 10.0;
    BLEDeviceList list(3.0);
    auto door = HeardAt("DOOR", -40, now - 2.5);
    door->wasPunched = true;
    door->punchTimeStamp = door->lastPunchTime = now - punchedAgo;
    ASSERT_TRUE(list.add(door, now - 2.5));
    for (int i = 1; i < static_cast<int>(BLEDeviceList::kMaxReaders); ++i)
      ASSERT_TRUE(list.add(HeardAt("R" + std::to_string(i), -45, now), now));
    // Quieter than every reader listed, but the door was not heard for 2.5 s.
    EXPECT_TRUE(list.hasRoomFor(-60, now));
    ASSERT_TRUE(list.add(HeardAt("NEW", -60, now), now));
    EXPECT_FALSE(list.find("DOOR"));
    EXPECT_EQ(list.findMarked("DOOR") == door, punchedAgo < 3.0);
    // The door comes back, louder than the quietest listed.
    auto back = HeardAt("DOOR", -40, now + 0.1);
    ASSERT_TRUE(list.add(back, now + 0.1));
    EXPECT_EQ(back->wasPunched, punchedAgo < 3.0);
    EXPECT_EQ(back->lastPunchTime.has_value(), punchedAgo < 3.0);
    EXPECT_FALSE(list.find("NEW"));  // the quietest listed gave it its place
  }
  // Of readers given up while their guard holds, the list keeps the marks
  // of the 64 punched last.
  BLEDeviceList list(3.0);
  for (int i = 0; i < 70 + static_cast<int>(BLEDeviceList::kMaxReaders); ++i) {
    auto reader = HeardAt("R" + std::to_string(i), -50, 0.01 * i);
    reader->lastPunchTime = 0.01 * i + 2.0;
    ASSERT_TRUE(list.add(reader, 0.01 * i + 2.1));
  }
  EXPECT_FALSE(list.findMarked("R5"));
  EXPECT_TRUE(list.findMarked("R6"));
  EXPECT_TRUE(list.findMarked("R69"));
}

TEST(BleSdkErrorTest, FixedErrorsAreSharedAndBuiltErrorsAreNew) {
  for (std::int64_t code : {1, 2, 3, 4, 5, 9, 10, 12, 13, 14, 16, 17, 23, 24}) {
    auto first = BleSdkError::fixed(code);
    ASSERT_TRUE(first) << code;
    EXPECT_EQ(first, BleSdkError::fixed(code));
    EXPECT_EQ(first->errorCode(), code);
  }
  EXPECT_EQ(BleSdkError::fixed(6), nullptr);
  EXPECT_EQ(BleSdkError::fixed(17)->errorMessage(), "Insert tap and go data method is not called");
  EXPECT_EQ(BleSdkError::fixed(23)->errorMessage(), "Unable to prepare the access command, Please try again");
  EXPECT_EQ(BleSdkError::fixed(24)->errorMessage(), "Device did not respond, Please try again");
  EXPECT_NE(BleSdkError::initFailure("x"), BleSdkError::initFailure("x"));
  EXPECT_NE(BleSdkError::systemError("x"), BleSdkError::systemError("x"));
  EXPECT_EQ(BleSdkError::initFailure(std::nullopt)->errorMessage(),
            "Error in initializing sdk: Something went wrong, Please try again");
  EXPECT_EQ(BleSdkError::initFailure("timed out")->errorMessage(), "Error in initializing sdk: timed out");
  EXPECT_EQ(BleSdkError::systemError("gone")->errorCode(), 22);
}

TEST(IsNumericTest, DigitsOnly) {
  EXPECT_TRUE(isNumeric(""));
  EXPECT_TRUE(isNumeric("0123456789"));
  EXPECT_FALSE(isNumeric("12a"));
  EXPECT_FALSE(isNumeric(" 1"));
  EXPECT_FALSE(isNumeric("-1"));
  EXPECT_FALSE(isNumeric("\xd9\xa1"));  // a non-ASCII digit
}

}  // namespace
