/*
 * Tells message objects from nil and names the class of a held value for log lines.
 */
#include "Analytics/Protobuf/APMPBObject.h"

#include "Analytics/Protobuf/NANOMessageBase.h"

APMPBObject::APMPBObject(std::shared_ptr<NANOMessageBase> message) {
  // A null pointer leaves the variant in its default state, so isNil() is true.
  if (message) value_ = std::move(message);
}

bool APMPBObject::isMessage() const {
  auto* message = std::get_if<std::shared_ptr<NANOMessageBase>>(&value_);
  // Moving from an object can leave a null pointer in the message alternative, so the pointer is
  // checked too.
  return message != nullptr && *message != nullptr;
}

const std::shared_ptr<NANOMessageBase>& APMPBObject::message() const {
  // Gives non-message values something to refer to. It is never deleted, so the reference stays
  // valid during shutdown.
  static const auto& kNone = *new std::shared_ptr<NANOMessageBase>();
  auto* message = std::get_if<std::shared_ptr<NANOMessageBase>>(&value_);
  return message != nullptr ? *message : kNone;
}

std::string APMPBObject::className() const {
  struct Namer {
    std::string operator()(std::monostate) const { return "(null)"; }
    std::string operator()(const APMPBNumber&) const { return "NSNumber"; }
    std::string operator()(const std::string&) const { return "NSString"; }
    std::string operator()(const APMPBData&) const { return "NSData"; }
    std::string operator()(const std::shared_ptr<NANOMessageBase>& m) const {
      return m ? m->messageClass().className : "(null)";
    }
    std::string operator()(const Foreign& f) const { return f.className; }
  };
  // std::visit needs Namer to accept each alternative of the variant, so a new one needs its own
  // overload.
  return std::visit(Namer{}, value_);
}
