/*
 * Clears the stored tap-and-go settings through one shared object. The key list is the single
 * source for removeTapAndGoValues() and for callers that merge these removals into their own
 * write, so a key added there reaches both.
 */
#include "Facility/BLE+MainMethods/BLETapAndGodDefaultValue.h"

#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Platform/Foundation/UserDefaults.h"

BLETapAndGodDefaultValue& BLETapAndGodDefaultValue::shared() {
  static BLETapAndGodDefaultValue* instance = new BLETapAndGodDefaultValue();
  return *instance;
}

const std::array<const char*, 5>& BLETapAndGodDefaultValue::tapAndGoKeys() {
  static const std::array<const char*, 5> keys = {TarneloBLEKeys::destinationFloor, TarneloBLEKeys::boardingFloor,
                                                  TarneloBLEKeys::selectedFloor, TarneloBLEKeys::sensitivity,
                                                  TarneloBLEKeys::shouldAllowPunch};
  return keys;
}

void BLETapAndGodDefaultValue::removeTapAndGoValues() {
  platform::Value::Dictionary removals;
  // An empty Value stands for removal of its key.
  for (const char* key : tapAndGoKeys()) removals.emplace(key, platform::Value());
  (void)platform::UserDefaults::standard().setObjects(removals);
}
