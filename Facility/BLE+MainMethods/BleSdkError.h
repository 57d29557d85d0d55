// The engine's error object and its catalogue. Fixed errors are shared
// instances (one per code); codes 21 and 22 are built when reported.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Defines the error object handed to the delegate, the codes it can carry and the message texts.
// BleErrorCode and BLEErrorDesc are joined only in the catalogue behind fixed(), so the names here
// do not link a code to its text by themselves. Errors travel as pointers to const, which lets
// many receivers share one instance.
class BleSdkError;
using BleSdkErrorPtr = std::shared_ptr<const BleSdkError>;

// The codes the delegate receives; 6-8, 11, 15 and 18-20 are not used.
enum class BleErrorCode : std::int64_t {
  bluetoothOff = 1,
  unauthorised = 2,
  unknownState = 3,
  resetting = 4,
  unsupported = 5,
  noDevice = 9,
  deviceNotFound = 10,
  scanningOff = 12,
  invalidUrl = 13,
  notInitialised = 14,
  tagNotNumeric = 16,
  tapAndGoNotInserted = 17,
  // This code and systemError have no catalogue entry, so fixed() returns null for them; use
  // initFailure() and systemError() instead.
  initFailure = 21,
  systemError = 22,
  commandNotPrepared = 23,
  deviceNoResponse = 24,
};

// Code and message are set at construction and have no setters, so a shared instance reads the
// same for everyone holding it.
class BleSdkError {
 public:
  BleSdkError(std::int64_t errorCode, std::string errorMessage)
      : errorCode_(errorCode), errorMessage_(std::move(errorMessage)) {}
  std::int64_t errorCode() const { return errorCode_; }
  // Returns a reference into the object; keep the BleSdkErrorPtr for as long as the text is used.
  const std::string& errorMessage() const { return errorMessage_; }

  // The shared instance of a catalogue code; null for any other code.
  static BleSdkErrorPtr fixed(std::int64_t code);
  // A scoped enum does not convert to an integer by itself, so this overload spares callers the
  // cast. It has the same null result for codes outside the catalogue.
  static BleSdkErrorPtr fixed(BleErrorCode code) { return fixed(static_cast<std::int64_t>(code)); }
  // 21: the key request failed.
  static BleSdkErrorPtr initFailure(const std::optional<std::string>& reason);
  // 22: a system error came with a failed connection.
  static BleSdkErrorPtr systemError(const std::string& localizedDescription);

 private:
  std::int64_t errorCode_;
  std::string errorMessage_;
};

// Texts for the catalogue. They are copied into the shared errors when the catalogue is first
// built, one for each code with constant text.
struct BLEErrorDesc {
  static constexpr const char* bluetoothOff =
      "Seems like your bluetooth is off. Please turn it on to continue scanning the devices.";
  static constexpr const char* unauthorised = "Unauthorised bluetooth state";
  static constexpr const char* unknownState =
      "Unknown bluetooth state, Please check yout bluetooth to make sure it is on";
  static constexpr const char* resetting = "Bluetooth is resetting";
  static constexpr const char* unsupported = "Bluetooth is not supported in your device";
  static constexpr const char* noDevice = "No bluetooth enabled device found";
  static constexpr const char* deviceNotFound = "Device you want to connect to is not found";
  static constexpr const char* scanningOff =
      "Bluetooth scanning is off, Please start scanning first to find the device nearby you";
  static constexpr const char* invalidUrl = "API URL is invalid, Please use a valid url and try again";
  static constexpr const char* notInitialised =
      "SDK has not initialised, Please initialize it by pulling down the app from the dashboard screen.";
  static constexpr const char* tagNotNumeric = "Tag must be a numeric value";
  static constexpr const char* tapAndGoNotInserted = "Insert tap and go data method is not called";
  static constexpr const char* commandNotPrepared = "Unable to prepare the access command, Please try again";
  static constexpr const char* deviceNoResponse = "Device did not respond, Please try again";
};

struct BLEFailureMessage {
  // Ends in a space because initFailure() appends the reason directly.
  static constexpr const char* initPrefix = "Error in initializing sdk: ";
  static constexpr const char* somethingWrong = "Something went wrong, Please try again";
  static constexpr const char* unusableKey = "the key in the reply is not usable";
};

// Success texts have no codes beside them: the success callbacks of BleManagerDelegate take a
// message but no number, so a receiver can tell outcomes apart by the callback called.
struct BLESuccessMessage {
  static constexpr const char* initialised = "SDK initialised successfully";
  static constexpr const char* scanStarted = "Device scanning started successfully";
  static constexpr const char* tapAndGoSaved = "Tap and Go data saved successfully";
  static constexpr const char* sdkVersion = "1.0";
  static constexpr const char* deviceList = "Device list fetched successfully";
  static constexpr const char* commandSent = "Command sent to the device successfully";
};
