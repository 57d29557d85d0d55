/*
 * Builds the encrypted command for one punch from values the setters leave in a single shared
 * store. punchCommand() lays out the frame, encrypts it through Crypt() and encodes it as text;
 * Crypt() takes both its key and its starting vector from the stored values. So the device data,
 * and the key unless the built-in one applies, must be set before the command is asked for, and
 * forgetPunchValues() comes after it. The store has no lock, so calls must not overlap between
 * threads.
 */
#include "Facility/BLE+MainMethods/BLEEncryption.h"

#include <algorithm>
#include <cstdint>

#include "Platform/CommonCrypto/AES.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/CommonCrypto/Hex.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

struct Values {
  std::optional<std::string> key;
  std::optional<std::string> peripheralId;
  std::optional<std::string> tag;
  std::optional<std::string> type;
  std::optional<platform::Bytes> data;
  std::optional<std::string> destination;
  std::optional<std::string> boarding;
  std::optional<std::string> selected;
};

Values& V() {
  // Allocated once and never destroyed, so it stays usable while other statics are torn down at
  // exit.
  static auto& values = *new Values();
  return values;
}

enum class Direction { kEncrypt, kDecrypt };

// Both directions need device data of at least 4 bytes. Encryption uses the built-in key when
// bytes 2 and 3 are zero; otherwise, and for decryption whatever those bytes are, the stored key
// is used. There is no padding, so the input must be a multiple of 16 bytes, as the 32-byte frame
// is. A missing or short key, or a cipher failure, gives none.
std::optional<platform::Bytes> Crypt(const platform::Bytes& input, Direction direction) {
  const auto& data = V().data;
  if (!data || data->size() < 4) return std::nullopt;
  std::uint8_t b2 = (*data)[2], b3 = (*data)[3];
  std::optional<platform::Bytes> key;
  if (direction == Direction::kEncrypt && b2 == 0 && b3 == 0) {
    key = BLEEncryption::hexToBytes(BLEEncryption::kBuiltInKey);
  } else if (V().key) {
    key = BLEEncryption::hexToBytes(*V().key);
  }
  if (!key || key->size() < platform::AES::kKeySize128) return std::nullopt;
  // Can only shorten, after the check above: a 64-digit key decodes to 32 bytes, of which the
  // first 16 are used.
  key->resize(platform::AES::kKeySize128);
  // The 14 bytes not listed are set to zero by the initialiser.
  std::uint8_t iv[platform::AES::kBlockSize] = {b2, b3};
  auto result = direction == Direction::kEncrypt
                    ? platform::AES::encryptCBC(*key, iv, input, platform::AES::Padding::kNone)
                    : platform::AES::decryptCBC(*key, iv, input, platform::AES::Padding::kNone);
  if (!result.ok()) return std::nullopt;
  return std::move(result).value();
}

}  // namespace

// Stored without a check; an unsuitable key shows up only later, when Crypt() returns none.
// isUsableKey() is the test to run beforehand.
void BLEEncryption::setEncryptionKey(std::optional<std::string> key) { V().key = std::move(key); }
void BLEEncryption::setPeriphearalId(std::optional<std::string> identifier) { V().peripheralId = std::move(identifier); }
void BLEEncryption::setTagId(std::optional<std::string> tag) { V().tag = std::move(tag); }
void BLEEncryption::setDeviceType(std::optional<std::string> type) { V().type = std::move(type); }
void BLEEncryption::setDeviceData(std::optional<platform::Bytes> data) { V().data = std::move(data); }
void BLEEncryption::setDestinationFloor(std::optional<std::string> floor) { V().destination = std::move(floor); }
void BLEEncryption::setBoardingFloor(std::optional<std::string> floor) { V().boarding = std::move(floor); }
void BLEEncryption::setSelectedFloor(std::optional<std::string> floor) { V().selected = std::move(floor); }
// A reference to the stored value, so a later setPeriphearalId() or forgetPunchValues() changes
// what the caller sees; copy it to keep it.
const std::optional<std::string>& BLEEncryption::periphearalId() { return V().peripheralId; }

std::int32_t BLEEncryption::intValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  // Clamping comes before the narrowing cast, so "5000000000" becomes 2147483647 rather than
  // wrapping.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(platform::UserDefaults::leadingInteger(*text), INT32_MIN, INT32_MAX));
}

// Bytes 0-9 are fixed, 10-13 hold the tag, 14-16 the floors, 17 the check byte and 18 the end
// byte; 19-31 stay zero. Absent values count as 0.
platform::Bytes BLEEncryption::punchFrame() {
  platform::Bytes f(kFrameSize, 0);
  const std::uint8_t head[] = {0xAA, 0x13, 0x00, 0x01, 0x01, 0x01, 0xB0, 0x01, 0x07, 0x00};
  std::copy(std::begin(head), std::end(head), f.begin());
  auto tag = static_cast<std::uint32_t>(intValue(V().tag));
  // Lowest byte first: tag 305419896 (0x12345678) is written as 78 56 34 12. The unsigned type
  // keeps the shifts well defined for a negative tag.
  for (int i = 0; i < 4; ++i) f[10 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  f[14] = static_cast<std::uint8_t>(intValue(V().destination));
  f[15] = static_cast<std::uint8_t>(intValue(V().boarding));
  f[16] = static_cast<std::uint8_t>(intValue(V().selected));
  // Must follow every write to bytes 0-16, which it covers. The fixed head alone XORs to 0x0E;
  // with tag 1, destination 5 and other floors 0 the result is 0x0E ^ 0x01 ^ 0x05 = 0x0A.
  f[17] = calculateLRC(f.data(), 17);
  f[18] = 0xBB;
  return f;
}

bool BLEEncryption::isFramedType(const std::optional<std::string>& type) {
  return type && (*type == "01" || *type == "07" || *type == "1" || *type == "7");
}

void BLEEncryption::forgetPunchValues() {
  const auto key = std::move(V().key);
  // Replacing the whole struct also clears the device data, so nothing can be encrypted until
  // setDeviceData() is called again. A field added to Values is cleared too unless it is put back
  // like the key.
  V() = Values{};
  V().key = key;
}

std::optional<std::string> BLEEncryption::punchCommand() {
  auto encrypted = AES128Encrypt(punchFrame());
  if (!encrypted) {
    platform::LogWarning("BLEEncryption: the punch frame could not be encrypted");
    return std::nullopt;
  }
  // 32 encrypted bytes become 44 Base64 characters, or 48 once framed with CR/LF on both sides.
  std::string result = platform::Base64::encode(*encrypted);
  if (isFramedType(V().type)) result = "\r\n" + result + "\r\n";
  if (platform::IsLoggable(platform::LogLevel::kDebug)) platform::LogDebug("Result String is: " + result);
  return result;
}

std::uint8_t BLEEncryption::calculateLRC(const std::uint8_t* bytes, std::uint32_t length) {
  std::uint8_t lrc = 0;
  for (std::uint32_t i = 0; i < length; ++i) lrc ^= bytes[i];
  return lrc;
}

std::optional<platform::Bytes> BLEEncryption::AES128Encrypt(const platform::Bytes& data) {
  return Crypt(data, Direction::kEncrypt);
}

std::optional<platform::Bytes> BLEEncryption::AES128Decrypt(const platform::Bytes& data) {
  return Crypt(data, Direction::kDecrypt);
}

std::optional<platform::Bytes> BLEEncryption::hexToBytes(std::string_view text) {
  // Integer division rounds down to whole pairs: 33 / 2 * 2 = 32.
  return platform::Hex::decode(text.substr(0, text.size() / 2 * 2));
}

std::string BLEEncryption::hexRepresentationWithSpaces_AS(const platform::Bytes& data) {
  return platform::Hex::encode(data);
}

// The same byte test Crypt() makes when encrypting, but on data passed in, so it can be asked
// before setDeviceData(). Keep the two in step.
bool BLEEncryption::usesBuiltInKey(const platform::Bytes& manufacturerData) {
  return manufacturerData.size() >= 4 && manufacturerData[2] == 0 && manufacturerData[3] == 0;
}

bool BLEEncryption::isUsableKey(std::string_view key) {
  // 32 digits make the 16 bytes Crypt() requires; a long enough text that is not hexadecimal fails
  // at the decoding below.
  if (key.size() < 32) return false;
  auto bytes = hexToBytes(key);
  return bytes && bytes->size() >= 16;
}
