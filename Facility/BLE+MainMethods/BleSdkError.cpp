/*
 * Supplies the engine's error objects. Errors with constant text come from a catalogue built on
 * first use, and fixed() hands out the same instance for each request; initFailure() and
 * systemError() create a new object every time because their text depends on the call.
 */
#include "Facility/BLE+MainMethods/BleSdkError.h"

#include <map>

namespace {

// The map is never destroyed, so lookups still work during exit. A new code with constant text
// must be added here as well as to the enum, or fixed() returns null for it.
const std::map<std::int64_t, BleSdkErrorPtr>& Catalogue() {
  // Built once, thread-safely, on first use.
  static const auto& catalogue = *new std::map<std::int64_t, BleSdkErrorPtr>([] {
    std::map<std::int64_t, BleSdkErrorPtr> m;
    auto add = [&](BleErrorCode code, const char* message) {
      const auto value = static_cast<std::int64_t>(code);
      m[value] = std::make_shared<BleSdkError>(value, message);
    };
    add(BleErrorCode::bluetoothOff, BLEErrorDesc::bluetoothOff);
    add(BleErrorCode::unauthorised, BLEErrorDesc::unauthorised);
    add(BleErrorCode::unknownState, BLEErrorDesc::unknownState);
    add(BleErrorCode::resetting, BLEErrorDesc::resetting);
    add(BleErrorCode::unsupported, BLEErrorDesc::unsupported);
    add(BleErrorCode::noDevice, BLEErrorDesc::noDevice);
    add(BleErrorCode::deviceNotFound, BLEErrorDesc::deviceNotFound);
    add(BleErrorCode::scanningOff, BLEErrorDesc::scanningOff);
    add(BleErrorCode::invalidUrl, BLEErrorDesc::invalidUrl);
    add(BleErrorCode::notInitialised, BLEErrorDesc::notInitialised);
    add(BleErrorCode::tagNotNumeric, BLEErrorDesc::tagNotNumeric);
    add(BleErrorCode::tapAndGoNotInserted, BLEErrorDesc::tapAndGoNotInserted);
    add(BleErrorCode::commandNotPrepared, BLEErrorDesc::commandNotPrepared);
    add(BleErrorCode::deviceNoResponse, BLEErrorDesc::deviceNoResponse);
    return m;
  }());
  return catalogue;
}

}  // namespace

BleSdkErrorPtr BleSdkError::fixed(std::int64_t code) {
  auto it = Catalogue().find(code);
  return it == Catalogue().end() ? nullptr : it->second;
}

// No reason gives "Error in initializing sdk: Something went wrong, Please try again". Only an
// absent reason gets that fallback; an empty one leaves the bare prefix.
BleSdkErrorPtr BleSdkError::initFailure(const std::optional<std::string>& reason) {
  return std::make_shared<BleSdkError>(
      static_cast<std::int64_t>(BleErrorCode::initFailure),
      std::string(BLEFailureMessage::initPrefix) + reason.value_or(BLEFailureMessage::somethingWrong));
}

// The system's description is passed on unchanged, without a prefix.
BleSdkErrorPtr BleSdkError::systemError(const std::string& localizedDescription) {
  return std::make_shared<BleSdkError>(static_cast<std::int64_t>(BleErrorCode::systemError), localizedDescription);
}
