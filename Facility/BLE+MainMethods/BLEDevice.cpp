/*
 * Reads a reader's identity, type and signal data out of its advertisement and works out whether
 * it was punched too recently. The advertisement getters chain from manufacturerData(), which
 * borrows the bytes without copying them; the getters after it check the length they need before
 * indexing. Absence passes down that chain as null or none, so a reader without an advertisement
 * simply has no type code and is not in the Dorva family. The two free functions turn signal
 * strength into a distance and order readers by it.
 */
#include "Facility/BLE+MainMethods/BLEDevice.h"

#include <algorithm>
#include <cmath>

#include "Facility/BLE+MainMethods/BLEEncryption.h"
#include "Platform/CommonCrypto/Hex.h"
#include "Platform/CoreBluetooth/CBTypes.h"

// lastSeen starts equal to timestamp, so a reader heard once already has an age that pruning can
// measure.
BLEDevice::BLEDevice(corebluetooth::CBPeripheralPtr peripheral,
                     corebluetooth::AdvertisementDataPtr advertisementData, std::optional<std::int64_t> rssi,
                     std::optional<std::int64_t> deviceTypeInt, std::vector<std::int64_t> rssiHistory,
                     double timestamp)
    : peripheral(std::move(peripheral)),
      advertisementData(std::move(advertisementData)),
      rssi(rssi),
      deviceTypeInt(deviceTypeInt),
      rssiHistory(std::move(rssiHistory)),
      timestamp(timestamp),
      lastSeen(timestamp) {}

// Either mark alone is enough, and the limits differ: with a guard of 5 s and a mark at 100, now =
// 105 still holds for punchTimeStamp (<=) but not for lastPunchTime (<). An absent mark counts as
// not holding.
bool BLEDevice::punchGuardHolds(double now, double guardSeconds) const {
  return (punchTimeStamp && now - *punchTimeStamp <= guardSeconds) ||
         (lastPunchTime && std::abs(now - *lastPunchTime) < guardSeconds);
}

// Overwrites all four marks, absent ones included, so marks this record already had are lost.
void BLEDevice::takePunchMarks(const BLEDevice& earlier) {
  wasPunched = earlier.wasPunched;
  punchTimeStamp = earlier.punchTimeStamp;
  lastPunchTime = earlier.lastPunchTime;
  lastPunchRSSI = earlier.lastPunchRSSI;
}

std::optional<std::string> BLEDevice::identifierText() const {
  if (!peripheral) return std::nullopt;
  return peripheral->identifier();
}

bool BLEDevice::sameReader(const BLEDevice& other) const {
  if (!peripheral || !other.peripheral) return !peripheral && !other.peripheral;
  return peripheral->identifier() == other.peripheral->identifier();
}

// The pointer looks into the advertisement's own dictionary, so it must not be kept after
// advertisementData is replaced.
const platform::Bytes* BLEDevice::manufacturerData() const {
  if (!advertisementData) return nullptr;
  auto it = advertisementData->find(corebluetooth::CBAdvertisementDataManufacturerDataKey);
  return it == advertisementData->end() ? nullptr : it->second.getBytes();
}

std::optional<std::string> BLEDevice::manufacturerHex() const {
  const platform::Bytes* data = manufacturerData();
  if (!data) return std::nullopt;
  return BLEEncryption::hexRepresentationWithSpaces_AS(*data);
}

std::optional<std::string> BLEDevice::typeCode() const {
  const platform::Bytes* data = manufacturerData();
  // 13 hex characters means byte 6 exists, as the hex text is read; the
  // code is byte 5's two digits, read without writing out the rest.
  if (!data || data->size() * 2 < 13) return std::nullopt;
  return platform::Hex::encode(std::span<const std::uint8_t>(data->data() + 5, 1));
}

bool BLEDevice::isDorvaFamily() const {
  auto code = typeCode();
  return code && (*code == "01" || *code == "07");
}

std::optional<char> BLEDevice::flagDigit() const {
  const platform::Bytes* data = manufacturerData();
  // Two digits per byte: 14 digits mean 7 bytes, so index 6 exists. The result is that byte's high
  // half, so 0x3c gives '3'.
  if (!data || data->size() * 2 < 14) return std::nullopt;
  static const char* kDigits = "0123456789abcdef";
  return kDigits[(*data)[6] >> 4];
}

std::optional<std::string> BLEDevice::localName() const {
  if (!advertisementData) return std::nullopt;
  auto it = advertisementData->find(corebluetooth::CBAdvertisementDataLocalNameKey);
  if (it == advertisementData->end() || !it->second.getString()) return std::nullopt;
  return *it->second.getString();
}

// Both values are normally negative dBm, so the ratio is positive and grows as the signal weakens.
// A reading equal to the reference gives ratio 1 and 0.89976 + 0.111 = 1.01076; half the reference
// gives 0.5^10, about 0.001. The casts matter, since integer division would turn -65 / -59 into 1.
// A reading of 0 returns -1.0, which the formulas cannot produce.
double distanceEstimate(std::int64_t rssi, std::int64_t reference) {
  if (rssi == 0) return -1.0;
  double ratio = static_cast<double>(rssi) / static_cast<double>(reference);
  if (ratio < 1.0) return std::pow(ratio, 10);
  return 0.89976 * std::pow(ratio, 7.7095) + 0.111;
}

void sortNearestFirst(std::vector<BLEDevicePtr>& devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const BLEDevicePtr& a, const BLEDevicePtr& b) {
    return a->estimateDistance.value_or(0.0) < b->estimateDistance.value_or(0.0);
  });
}
