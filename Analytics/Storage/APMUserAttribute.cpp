/*
 * Builds user attributes and converts them to and from their upload message. Both factories end in
 * the same name and value checks. Times are seconds in the object and whole milliseconds in the
 * message.
 */
#include "Analytics/Storage/APMUserAttribute.h"

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Platform/Foundation/SaturatingCast.h"

std::optional<APMUserAttribute> APMUserAttribute::initWithOrigin(std::string origin, std::string name,
                                                                 APMValue value, double lastSetTimestamp) {
  // Both checks read the arguments, so they must run before the moves below.
  if (!APMDataTypeValidator::isValidInternalUserAttributeName(name, nullptr)) return std::nullopt;
  if (!APMDataTypeValidator::isValidInternalUserAttributeValue(&value, name, nullptr)) return std::nullopt;
  return APMUserAttribute(std::move(origin), std::move(name), std::move(value), lastSetTimestamp);
}

std::optional<APMUserAttribute> APMUserAttribute::initWithProtoUserAttribute(const APMPBUserAttribute& proto) {
  namespace field = apm_bundle_fields;
  std::optional<APMValue> value;
  if (APMPBHasField(&proto, field::kUserAttributeString)) {
    // A string field that is present but unreadable leaves value empty: the number fields are not
    // tried instead, and the attribute is refused.
    if (auto text = APMPBGetString(&proto, field::kUserAttributeString)) value = APMValue(std::move(*text));
  } else if (APMPBHasField(&proto, field::kUserAttributeDouble)) {
    value = APMValue(APMPBGetDouble(&proto, field::kUserAttributeDouble));
  } else if (APMPBHasField(&proto, field::kUserAttributeInt)) {
    value = APMValue(APMPBGetInt64(&proto, field::kUserAttributeInt));
  }
  if (!value) return std::nullopt;
  // Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5, where integer division would give
  // 1.
  const double setTime = static_cast<double>(APMPBGetInt64(&proto, field::kUserAttributeSetTimestamp)) / 1000.0;
  return initWithOrigin("", APMPBGetString(&proto, field::kUserAttributeName).value_or(std::string()),
                        std::move(*value), setTime);
}

int64_t APMUserAttribute::lastSetTimestampMillis() const {
  // A plain cast of a double beyond the int64 range is undefined behaviour, hence the saturating
  // one.
  return platform::SaturatingCast::toInt64(lastSetTimestamp_ * 1000);
}

std::shared_ptr<APMPBUserAttribute> APMUserAttribute::protoUserAttribute() const {
  namespace field = apm_bundle_fields;
  auto message = std::make_shared<APMPBUserAttribute>();
  APMPBSetInt64(message.get(), field::kUserAttributeSetTimestamp, lastSetTimestampMillis());
  APMPBSetString(message.get(), field::kUserAttributeName, name_);
  // An array value matches no branch, so the message carries no value and
  // initWithProtoUserAttribute would return none for it.
  if (const std::string* text = value_.stringPointer()) {
    APMPBSetString(message.get(), field::kUserAttributeString, *text);
  } else if (value_.isInt64()) {
    APMPBSetInt64(message.get(), field::kUserAttributeInt, value_.int64Value());
  } else if (value_.isDouble()) {
    APMPBSetDouble(message.get(), field::kUserAttributeDouble, value_.doubleValue());
  }
  return message;
}
