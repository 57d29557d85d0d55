/*
 * Reads and writes message fields held in a record of variant values, where an empty variant means
 * the field is absent. The typed accessors first pass through TypedRecord, which checks the
 * message, the index and the flag word, and then touch the value slot at that index. Scalars share
 * one 64-bit cell form, strings are held as bytes, and nested messages and arrays sit behind owned
 * pointers. Copying setters leave their source alone, while the move and take functions swap
 * records so that large messages change hands without a deep copy. Repeated message elements may
 * still be in wire form and are decoded on first read.
 */
#include "Analytics/Protobuf/APMPBFieldAccess.h"

#include "Analytics/Protobuf/APMPBCodec.h"
#include "Analytics/Protobuf/APMPBLog.h"

namespace {

const char* const kUninitialized = "ProtocolBuffer message hasn't been initialized. %s can't be performed";
// Callers pass the message name first and the index second, so the placeholders must keep that
// order.
const char* const kOutOfRange = "<Nano/Failure> Field index out of range. Message: %s, field ID: %d";

// The record when the message is initialised and the index names one of its
// fields; otherwise logs and gives nullptr.
APMPBMessageInfo* Record(const NANOMessageBase* message, int32_t index, const char* operation) {
  // A null message and a message without a record end in the same refusal, so callers need no null
  // test of their own.
  const APMPBMessageInfo* info = message != nullptr ? message->messageInfo() : nullptr;
  if (info == nullptr || !info->initialized()) {
    APMPBPrint(kUninitialized, operation);
    return nullptr;
  }
  // The negative test comes before the cast to unsigned. Past this point the index can be used
  // directly on both values and descriptor->fields, which is what the accessors do without
  // checking again.
  if (index < 0 || static_cast<uint32_t>(index) >= info->descriptor->fieldCount) {
    APMPBPrint(kOutOfRange, info->name(), index);
    return nullptr;
  }
  // The const is dropped so that getters and setters can share this lookup. Getters on a const
  // message must therefore take care not to write; the one that does is APMPBGetArray, which may
  // decode kept elements in place.
  return const_cast<APMPBMessageInfo*>(info);
}

// Record() plus the field-type test; wrongType is logged when it fails.
APMPBMessageInfo* TypedRecord(const NANOMessageBase* message, int32_t index, const char* operation,
                              bool (*accepts)(uint32_t), const char* wrongType) {
  // The record check has to come first, because flags(index) is only meaningful for an index that
  // is in range. A failure there has already been logged, so nothing more is printed here.
  APMPBMessageInfo* info = Record(message, index, operation);
  if (info == nullptr) return nullptr;
  if (!accepts(info->flags(index))) {
    APMPBPrint(wrongType, info->name(), index);
    return nullptr;
  }
  return info;
}

// The masks in these tests join the type bit with the repeated bit 0x08, so one comparison checks
// both. For a bool, 0x22 & 0x28 gives 0x20 and passes, while a repeated bool, 0x28 & 0x28, gives
// 0x28 and fails.
bool IsBool(uint32_t f) { return (f & 0x28) == kAPMPBTypeBool; }
// A family mask covers several type bits, so an equality test would not work here. A singular
// enum, 0x42, meets 0x1c0 in 0x40 and is accepted; a repeated int32, 0x88, meets it too but is
// turned away by its label bit.
bool IsInt32(uint32_t f) { return (f & kAPMPBFamily32) != 0 && (f & kAPMPBLabelRepeated) == 0; }
bool IsInt64(uint32_t f) { return (f & kAPMPBFamily64) != 0 && (f & kAPMPBLabelRepeated) == 0; }
bool IsDouble(uint32_t f) { return (f & 0x1008) == kAPMPBTypeDouble; }
bool IsString(uint32_t f) { return (f & 0x2008) == kAPMPBTypeString; }
bool IsMessage(uint32_t f) { return (f & 0x4008) == kAPMPBTypeMessage; }
bool IsRepeated(uint32_t f) { return (f & kAPMPBLabelRepeated) != 0; }

// TypedRecord fills these formats with the message name and then the index, so a new one needs %s
// followed by %d.
const char* const kNotBool = "<Nano/Failure> Field type isn't a scalar BOOL. Message: %s, field ID: %d";
const char* const kNotInt32 = "<Nano/Failure> Field type isn't a scalar INT32. Message: %s, field ID: %d";
const char* const kNotInt64 = "<Nano/Failure> Field type isn't a scalar INT64. Message: %s, field ID: %d";
const char* const kNotDouble = "<Nano/Failure> Field type isn't a scalar DOUBLE. Message: %s, field ID: %d";
const char* const kNotString = "<Nano/Failure> Field type isn't a scalar STRING. Message: %s, field ID: %d";
const char* const kNotMessage = "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: %s, field ID: %d";
const char* const kNotRepeated = "<Nano/Failure> Field type isn't REPEATED. Message: %s, field ID: %d";

// Gives nullptr both for a refused access and for an absent field, which lets the scalar getters
// turn either case into their default with a single test.
const uint64_t* Cell(const APMPBMessageInfo* info, int32_t index) {
  return info != nullptr ? std::get_if<uint64_t>(&info->values[index]) : nullptr;
}

// Elements kept in wire form are decoded before the field is read; they were
// checked to decode when they were kept.
void DecodeKeptElements(APMPBMessageInfo* info, int32_t index) {
  // Only message fields have an element descriptor; it is nullptr for other types, so this test
  // must stay ahead of the dereference in the decode call below.
  if ((info->flags(index) & kAPMPBTypeMessage) == 0) return;
  auto* array = std::get_if<std::unique_ptr<APMPBArrayRecord>>(&info->values[index]);
  if (array == nullptr || !*array || (*array)->encoded.empty()) return;
  APMPBDecodeEncodedElements(array->get(), *info->descriptor->fields[index].element);
}

// Supplies printable text for a %s placeholder when the class or its name is null.
const char* ClassName(const APMPBMessageClass* messageClass) {
  return messageClass != nullptr && messageClass->className != nullptr ? messageClass->className : "(null)";
}

}  // namespace

// Walks the bytes one code point at a time, rebuilding each value so that overlong forms,
// surrogates and values past 0x10ffff can be refused as well as broken sequences. Empty input is
// valid.
bool APMPBIsValidUTF8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t extra;
    uint32_t code;
    // The lead byte's high bits give the number of continuation bytes and its low bits start the
    // code. For C3 A9, extra is 1 and code starts at 3; the loop then makes (3 << 6) | 0x29, which
    // is 0xe9.
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      code = c & 0x07;
    } else {
      // Reached by a continuation byte in lead position, such as 0x80, and by lead bytes from 0xf8
      // up.
      return false;
    }
    // The sequence needs extra + 1 bytes, lead included. A lone C3 at the end leaves 1 byte with
    // extra 1, so it is refused before the loop could read past the end.
    if (static_cast<size_t>(end - p) <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[k] & 0xc0) != 0x80) return false;
      code = (code << 6) | (p[k] & 0x3f);
    }
    // Smallest code that needs each length, indexed by extra; entry 0 is never used because extra
    // is at least 1 here. C0 80 decodes to 0, below 0x80, and is refused as overlong, while F4 90
    // 80 80 decodes to 0x110000 and fails the upper limit.
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    p += extra + 1;
  }
  return true;
}

// Repeats the checks of Record() because its log line for an uninitialised message also carries
// the message ID.
bool APMPBHasField(const NANOMessageBase* message, int32_t index) {
  const APMPBMessageInfo* info = message != nullptr ? message->messageInfo() : nullptr;
  if (info == nullptr || !info->initialized()) {
    APMPBPrint("ProtocolBuffer message hasn't been initialized. HasField operation can't be performed. "
               "Message name %s",
               message != nullptr ? message->messageID() : "(null)");
    return false;
  }
  if (index < 0 || static_cast<uint32_t>(index) >= info->descriptor->fieldCount) {
    APMPBPrint(kOutOfRange, info->name(), index);
    return false;
  }
  // Repeated fields answer true even with no elements, so a caller that needs to know whether
  // there are any must read the array.
  if (IsRepeated(info->flags(index))) return true;
  // Presence depends on the slot holding something, not on what it holds: a stored 0, false or
  // empty string still counts as present.
  return !std::holds_alternative<std::monostate>(info->values[index]);
}

void APMPBClearField(NANOMessageBase* message, int32_t index) {
  APMPBMessageInfo* info = message != nullptr ? message->messageInfo() : nullptr;
  if (info == nullptr || !info->initialized()) {
    APMPBPrint("ProtocolBuffer message hasn't been initialized. ClearField can't be performed");
    return;
  }
  if (index < 0 || static_cast<uint32_t>(index) >= info->descriptor->fieldCount) {
    APMPBPrint(kOutOfRange, info->name(), index);
    return;
  }
  // The release goes through the function supplied by the message itself, as it does in the
  // setters below that replace a value.
  message->deallocMessageFieldFn()(info, index);
}

bool APMPBGetBool(const NANOMessageBase* message, int32_t index) {
  const uint64_t* cell = Cell(TypedRecord(message, index, "GetBool", IsBool, kNotBool), index);
  // Only the low byte decides the result: a cell of 1 reads as true, and a cell of 0x100 would
  // read as false.
  return cell != nullptr && (*cell & 0xff) != 0;
}

void APMPBSetBool(NANOMessageBase* message, int32_t index, bool value) {
  if (APMPBMessageInfo* info = TypedRecord(message, index, "SetBool", IsBool, kNotBool)) {
    APMPBSetBoolCell(&info->values[index], value);
  }
}

int32_t APMPBGetInt32(const NANOMessageBase* message, int32_t index) {
  const uint64_t* cell = Cell(TypedRecord(message, index, "GetInt32", IsInt32, kNotInt32), index);
  // Keeps the low 32 bits and then reinterprets them as signed, so 0xffffffff gives -1. A uint32
  // field above 2147483647 therefore comes back negative, and the caller must cast it back to
  // unsigned.
  return cell != nullptr ? static_cast<int32_t>(static_cast<uint32_t>(*cell)) : 0;
}

void APMPBSetInt32(NANOMessageBase* message, int32_t index, int32_t value) {
  if (APMPBMessageInfo* info = TypedRecord(message, index, "SetInt32", IsInt32, kNotInt32)) {
    // The value goes in as unsigned 32-bit, so a negative number is not sign-extended on the way:
    // -5 is passed as 0xfffffffb, which APMPBGetInt32 turns back into -5.
    APMPBSetUInt32Cell(&info->values[index], static_cast<uint32_t>(value));
  }
}

int64_t APMPBGetInt64(const NANOMessageBase* message, int32_t index) {
  const uint64_t* cell = Cell(TypedRecord(message, index, "GetInt64", IsInt64, kNotInt64), index);
  // A uint64 value above the int64 maximum comes back negative with its bits unchanged; casting to
  // uint64_t restores it.
  return cell != nullptr ? static_cast<int64_t>(*cell) : 0;
}

void APMPBSetInt64(NANOMessageBase* message, int32_t index, int64_t value) {
  if (APMPBMessageInfo* info = TypedRecord(message, index, "SetInt64", IsInt64, kNotInt64)) {
    APMPBSetUInt64Cell(&info->values[index], static_cast<uint64_t>(value));
  }
}

double APMPBGetDouble(const NANOMessageBase* message, int32_t index) {
  const uint64_t* cell = Cell(TypedRecord(message, index, "GetDouble", IsDouble, kNotDouble), index);
  // The cell is converted by APMPBCellDouble rather than by a numeric cast, the counterpart of the
  // APMPBDoubleCell conversion used for array elements.
  return cell != nullptr ? APMPBCellDouble(*cell) : 0.0;
}

void APMPBSetDouble(NANOMessageBase* message, int32_t index, double value) {
  if (APMPBMessageInfo* info = TypedRecord(message, index, "SetDouble", IsDouble, kNotDouble)) {
    APMPBSetDoubleCell(&info->values[index], value);
  }
}

std::optional<std::string> APMPBGetString(const NANOMessageBase* message, int32_t index) {
  const APMPBMessageInfo* info = TypedRecord(message, index, "GetString", IsString, kNotString);
  if (info == nullptr) return std::nullopt;
  const auto* bytes = std::get_if<std::string>(&info->values[index]);
  // Badly encoded bytes are hidden from the caller but stay in the field, so APMPBHasField can be
  // true while this gives nullopt.
  if (bytes == nullptr || !APMPBIsValidUTF8(*bytes)) return std::nullopt;
  return *bytes;
}

std::optional<std::string> APMPBTakeString(NANOMessageBase* message, int32_t index) {
  APMPBMessageInfo* info = TypedRecord(message, index, "GetString", IsString, kNotString);
  if (info == nullptr) return std::nullopt;
  auto* bytes = std::get_if<std::string>(&info->values[index]);
  // The validity test precedes the move, so a refused string stays in the field untouched.
  if (bytes == nullptr || !APMPBIsValidUTF8(*bytes)) return std::nullopt;
  std::string text = std::move(*bytes);
  // A moved-from string would still be a held value and the field would count as present, so the
  // slot is reset to the absent state.
  info->values[index] = std::monostate();
  return text;
}

void APMPBTakeEachMessage(NANOMessageBase* message, int32_t index, NANOMessageBase* element,
                          const std::function<bool()>& visit) {
  APMPBMessageInfo* info = TypedRecord(message, index, "GetArray", IsRepeated, kNotRepeated);
  if (info == nullptr) return;
  APMPBMessageInfo* target = element != nullptr ? element->messageInfo() : nullptr;
  // The element's record is about to be swapped with the field's records, so both must share one
  // descriptor. Otherwise the element would end up holding another type's fields.
  if ((info->flags(index) & kAPMPBTypeMessage) == 0 || target == nullptr ||
      target->descriptor != info->descriptor->fields[index].element) {
    APMPBPrint(kNotMessage, info->name(), index);
    return;
  }
  // Must run before the records are moved out, or elements still in wire form would be missed.
  DecodeKeptElements(info, index);
  auto* array = std::get_if<std::unique_ptr<APMPBArrayRecord>>(&info->values[index]);
  if (array == nullptr || !*array) return;
  // The records are taken into a local vector first, so visit runs with the array's message list
  // already emptied and cannot disturb the loop by touching it. Records not reached after an early
  // stop are freed with this vector.
  std::vector<APMPBMessageInfo> records = std::move((*array)->messages);
  (*array)->messages.clear();
  for (APMPBMessageInfo& record : records) {
    // Whatever the element held goes into the slot just emptied. With records A and B and an
    // element holding X, the first pass leaves A in the element and X in slot 0, and the second
    // leaves B in the element and A in slot 1. X and A are freed on return, and the element keeps
    // B.
    std::swap(*target, record);
    if (!visit()) break;
  }
}

void APMPBAppendMessage(NANOMessageBase* message, int32_t index, NANOMessageBase* element, size_t expectedCount) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetArray", IsRepeated, kNotRepeated);
  if (info == nullptr) return;
  const APMPBFieldDescriptor& field = info->descriptor->fields[index];
  APMPBMessageInfo* source = element != nullptr ? element->messageInfo() : nullptr;
  if ((field.flags & kAPMPBTypeMessage) == 0 || source == nullptr || !source->initialized() ||
      source->descriptor != field.element) {
    APMPBPrint("<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: %s",
               element != nullptr ? element->messageID() : "(null)");
    return;
  }
  APMPBArrayRecord& array = APMPBEnsureArray(info->values[index]);
  // Reserves only while the list is empty, so later appends do not ask for capacity again; an
  // expectedCount of 0 reserves nothing.
  if (array.messages.empty()) array.messages.reserve(expectedCount);
  APMPBMessageInfo& moved = array.messages.emplace_back();
  std::swap(moved, *source);
  // The swap has left the element with the new slot's default record. It is set up again for its
  // type so that the caller can fill it and append it once more.
  APMPBInitMessageInfo(source, *field.element);
}

void APMPBMoveMessagesIntoArray(NANOMessageBase* message, int32_t index,
                                const std::vector<NANOMessageBase*>& elements) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetArray", IsRepeated, kNotRepeated);
  if (info == nullptr) return;
  // The old contents go before the elements are checked, which is why an empty list or a refused
  // element leaves the field empty rather than unchanged.
  message->deallocMessageFieldFn()(info, index);
  if (elements.empty()) return;
  const APMPBFieldDescriptor& field = info->descriptor->fields[index];
  // All elements are checked before the first is moved, so a refusal leaves every element with its
  // contents.
  for (const NANOMessageBase* element : elements) {
    const APMPBMessageInfo* source = element != nullptr ? element->messageInfo() : nullptr;
    if ((field.flags & kAPMPBTypeMessage) == 0 || source == nullptr || !source->initialized() ||
        source->descriptor != field.element) {
      APMPBPrint("<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: %s",
                 element != nullptr ? element->messageID() : "(null)");
      return;  // field stays empty
    }
  }
  auto record = std::make_unique<APMPBArrayRecord>();
  record->messages.reserve(elements.size());
  for (NANOMessageBase* element : elements) {
    APMPBMessageInfo* source = element->messageInfo();
    APMPBMessageInfo& moved = record->messages.emplace_back();
    // The new record is initialised before the swap, so the element receives a valid empty
    // message. If the same element is listed twice, its contents land in the first position and an
    // empty message in the second.
    APMPBInitMessageInfo(&moved, *field.element);
    std::swap(moved, *source);
  }
  info->values[index] = std::move(record);
}

void APMPBSetString(NANOMessageBase* message, int32_t index, std::optional<std::string_view> value) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetString", IsString, kNotString);
  if (info == nullptr) return;
  // Only nullopt clears the field. An empty view goes on to be stored and the field then counts as
  // present.
  if (!value) {
    message->deallocMessageFieldFn()(info, index);
    return;
  }
  // No UTF-8 test is made in this function; APMPBGetString makes it at each read.
  APMPBSetStringBytes(&info->values[index], value->data(), value->size());
}

std::shared_ptr<NANOMessageBase> APMPBGetMessage(const NANOMessageBase* message, int32_t index,
                                                 const APMPBMessageClass* messageClass) {
  const APMPBMessageInfo* info = TypedRecord(message, index, "GetMessage", IsMessage, kNotMessage);
  if (info == nullptr) return nullptr;
  const auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&info->values[index]);
  // An absent child returns quietly before the class is looked at, so an unusable class is logged
  // only when there is something to wrap.
  if (child == nullptr || !*child) return nullptr;
  if (messageClass == nullptr || messageClass->initWithMessageInfo == nullptr) {
    APMPBPrint("<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: %s",
               ClassName(messageClass));
    return nullptr;
  }
  return messageClass->initWithMessageInfo(child->get());
}

void APMPBSetMessage(NANOMessageBase* message, int32_t index, const NANOMessageBase* value) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetMessage", IsMessage, kNotMessage);
  if (info == nullptr) return;
  // The old value is released before the new one is examined, so a refused message or a failed
  // copy leaves the field absent instead of keeping what it had.
  message->deallocMessageFieldFn()(info, index);
  if (value == nullptr) return;
  const APMPBMessageInfo* source = value->messageInfo();
  if (source == nullptr || !source->initialized() ||
      source->descriptor != info->descriptor->fields[index].element) {
    APMPBPrint(kNotMessage, info->name(), index);
    return;
  }
  std::unique_ptr<APMPBMessageInfo> copy;
  // The copy is built aside and installed only on success, so the field never holds a partial
  // message.
  if (value->copyMessageInfoFn()(&copy, source)) info->values[index] = std::move(copy);
}

void APMPBMoveMessage(NANOMessageBase* message, int32_t index, NANOMessageBase* value) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetMessage", IsMessage, kNotMessage);
  if (info == nullptr) return;
  message->deallocMessageFieldFn()(info, index);
  if (value == nullptr) return;
  APMPBMessageInfo* source = value->messageInfo();
  if (source == nullptr || !source->initialized() || source->descriptor != info->descriptor->fields[index].element) {
    APMPBPrint(kNotMessage, info->name(), index);
    return;
  }
  auto moved = std::make_unique<APMPBMessageInfo>();
  // Initialising the new record first means that the swap hands value a usable empty message of
  // its own type in exchange for its contents.
  APMPBInitMessageInfo(moved.get(), *source->descriptor);
  std::swap(*moved, *source);
  info->values[index] = std::move(moved);
}

std::optional<std::vector<APMPBObject>> APMPBGetArray(const NANOMessageBase* message, int32_t index,
                                                      const APMPBMessageClass* elementClass) {
  APMPBMessageInfo* info = TypedRecord(message, index, "GetArray", IsRepeated, kNotRepeated);
  if (info == nullptr) return std::nullopt;
  DecodeKeptElements(info, index);
  std::vector<APMPBObject> result;
  const APMPBArrayRecord* array = APMPBArrayOf(info->values[index]);
  // No stored array gives an empty vector; nullopt is kept for misuse, so callers can tell the two
  // apart.
  if (array == nullptr) return result;
  const uint32_t flags = info->flags(index);
  if (flags & kAPMPBTypeMessage) {
    result.reserve(array->messages.size());
    for (const APMPBMessageInfo& element : array->messages) {
      // Tested inside the loop, so an unusable class logs once per element and an empty field logs
      // nothing.
      if (elementClass == nullptr || elementClass->initWithMessageInfo == nullptr) {
        APMPBPrint("<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: %s",
                   ClassName(elementClass));
        continue;
      }
      if (auto object = elementClass->initWithMessageInfo(&element)) result.emplace_back(std::move(object));
    }
    return result;
  }
  if (flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
    result.reserve(array->strings.size());
    for (const std::string& element : array->strings) {
      if (flags & kAPMPBTypeString) {
        // Strings that are not valid UTF-8 are skipped without a log line. The result can then be
        // shorter than the field, and positions in it need not match those in the field.
        if (APMPBIsValidUTF8(element)) result.emplace_back(element);
      } else {
        result.emplace_back(APMPBData(element.begin(), element.end()));
      }
    }
    return result;
  }
  result.reserve(array->cells.size());
  for (uint64_t cell : array->cells) {
    // A field has a single type bit, so only one branch can match. The branch matters for how the
    // cell is read: 0xffffffff becomes -1 for int32 and enum, but 4294967295 for uint32.
    if (flags & kAPMPBTypeBool) {
      result.emplace_back(APMPBNumber::numberWithBool((cell & 0xff) != 0));
    } else if (flags & kAPMPBTypeInt32) {
      result.emplace_back(APMPBNumber::numberWithInt(static_cast<int32_t>(cell)));
    } else if (flags & kAPMPBTypeUInt32) {
      result.emplace_back(APMPBNumber::numberWithUnsignedInt(static_cast<uint32_t>(cell)));
    } else if (flags & kAPMPBTypeInt64) {
      result.emplace_back(APMPBNumber::numberWithLongLong(static_cast<int64_t>(cell)));
    } else if (flags & kAPMPBTypeUInt64) {
      result.emplace_back(APMPBNumber::numberWithUnsignedLongLong(cell));
    } else if (flags & kAPMPBTypeFloat) {
      result.emplace_back(APMPBNumber::numberWithFloat(APMPBCellFloat(cell)));
    } else if (flags & kAPMPBTypeDouble) {
      result.emplace_back(APMPBNumber::numberWithDouble(APMPBCellDouble(cell)));
    } else if (flags & kAPMPBTypeEnum) {
      result.emplace_back(APMPBNumber::numberWithInt(static_cast<int32_t>(cell)));
    } else {
      APMPBPrint("<ERROR> Unable to convert byte data to an ObjC object. Unknown type. %d",
                 static_cast<int>(flags));
    }
  }
  return result;
}

namespace {

// Converts one element into the array record; false (after logging) when the
// element does not fit the field.
bool AppendElement(const APMPBObject& element, uint32_t flags, const APMPBMessageDescriptor* type,
                   APMPBArrayRecord* array) {
  const APMPBNumber* number = element.number();
  // Logs the given line with the element's class name and returns false, so a branch can refuse in
  // one statement. The line must contain exactly one %s.
  auto refuse = [&](const char* line) {
    APMPBPrint(line, element.className().c_str());
    return false;
  };
  if (flags & kAPMPBTypeBool) {
    if (!number) return refuse("<ERROR> Invalid object type. Boolean fields expect NSNumber. Type: %s");
    array->cells.push_back(number->boolValue() ? 1 : 0);
  } else if (flags & (kAPMPBTypeInt32 | kAPMPBTypeUInt32)) {
    // Signed and unsigned 32-bit fields share one unsigned cell form; the sign is recovered on
    // reading from the field's type bit.
    if (!number) return refuse("<ERROR> Invalid object type. Int32 fields expect NSNumber. Type: %s");
    array->cells.push_back(number->unsignedIntValue());
  } else if (flags & kAPMPBFamily64) {
    if (!number) return refuse("<ERROR> Invalid object type. Int64 fields expect NSNumber. Type: %s");
    // The cast keeps all 64 bits, so int64 and uint64 fields can share this branch.
    array->cells.push_back(static_cast<uint64_t>(number->longLongValue()));
  } else if (flags & kAPMPBTypeFloat) {
    if (!number) return refuse("<ERROR> Invalid object type. Float fields expect NSNumber. Type: %s");
    array->cells.push_back(APMPBFloatCell(number->floatValue()));
  } else if (flags & kAPMPBTypeDouble) {
    if (!number) return refuse("<ERROR> Invalid object type. Double fields expect NSNumber. Type: %s");
    array->cells.push_back(APMPBDoubleCell(number->doubleValue()));
  } else if (flags & kAPMPBTypeEnum) {
    if (!number) return refuse("<ERROR> Invalid object type. Enum fields expect NSNumber. Type: %s");
    array->cells.push_back(number->unsignedIntValue());
  } else if (flags & kAPMPBTypeString) {
    if (!element.isString()) return refuse("<ERROR> Invalid object type. String fields expect NSString. Type: %s");
    array->strings.push_back(*element.string());
  } else if (flags & kAPMPBTypeBytes) {
    if (!element.isData()) return refuse("<ERROR> Invalid object type. Bytes fields expect NSData. Type: %s");
    // Built from the iterator range, so zero bytes inside the data are kept.
    array->strings.emplace_back(element.data()->begin(), element.data()->end());
  } else if (flags & kAPMPBTypeMessage) {
    // An element of another message type would be written under this field's
    // number as foreign bytes; refuse it like any other wrong object.
    const NANOMessageBase* value = element.isMessage() ? element.message().get() : nullptr;
    const APMPBMessageInfo* source = value != nullptr ? value->messageInfo() : nullptr;
    if (source == nullptr || !source->initialized() || source->descriptor != type) {
      return refuse("<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: %s");
    }
    // The copy is made directly in its final slot. If it fails, the slot is removed again so that
    // no half-filled record remains in the array.
    APMPBMessageInfo& copy = array->messages.emplace_back();
    if (!APMPBCopyMessageInfoInto(&copy, source)) {
      array->messages.pop_back();
      return false;
    }
  } else {
    APMPBPrint("<ERROR> Unable to convert ObjC object to byte data. Unknown type. %d", static_cast<int>(flags));
    return false;
  }
  return true;
}

}  // namespace

void APMPBSetArray(NANOMessageBase* message, int32_t index, const std::vector<APMPBObject>* array) {
  APMPBMessageInfo* info = TypedRecord(message, index, "SetArray", IsRepeated, kNotRepeated);
  if (info == nullptr) return;
  // Releasing the old array first is what makes a null or empty input, or a refused element, end
  // with an empty field.
  message->deallocMessageFieldFn()(info, index);
  if (array == nullptr || array->empty()) return;
  const APMPBFieldDescriptor& field = info->descriptor->fields[index];
  auto record = std::make_unique<APMPBArrayRecord>();
  // An array record has separate lists for messages, strings and cells, and only the one matching
  // the field's type is given room. Bytes share the string list, as they do in AppendElement.
  if (field.flags & kAPMPBTypeMessage) {
    record->messages.reserve(array->size());
  } else if (field.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
    record->strings.reserve(array->size());
  } else {
    record->cells.reserve(array->size());
  }
  for (const APMPBObject& element : *array) {
    // Returning here discards the unfinished record together with the elements already converted,
    // because the field receives it only after the loop has completed.
    if (!AppendElement(element, field.flags, field.element, record.get())) return;  // field stays empty
  }
  info->values[index] = std::move(record);
}
