/*
 * Turns wire bytes into APMPBMessageInfo records and back, driven by message descriptors and
 * nanopb's own field tables. Layouts worked out once per descriptor tell where each field sits in
 * a nanopb structure. Decoding zeroes such a structure on the stack, points its callbacks at the
 * record's slots, runs nanopb over the bytes and then copies the scalars out. Encoding runs the
 * same way backwards, except that nested repeated messages can bypass nanopb through a
 * table-driven writer that must match it byte for byte. Record sizes are cached under a per-thread
 * epoch that the public encode functions open and restore. A repeated message field can also stay
 * in wire form, as views into a buffer that the array record keeps alive.
 */
#include "Analytics/Protobuf/APMPBCodec.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Analytics/Protobuf/APMPBLog.h"
#include "Analytics/Protobuf/APMPBWire.h"

namespace {

// Marks a layout without a has-flag. It cannot clash with a real offset, since structures above
// kLargeStruct bytes are refused before any offset is used on a work area.
constexpr uint16_t kNoPresence = 0xffff;

// How the direct writer puts a field on the wire.
enum class WireKind : uint8_t {
  kBool, kSigned32, kUnsigned32, kVarint64, kFixed32, kFixed64, kBytes, kMessage,
  kRepeatedVarint, kRepeatedBytes, kRepeatedMessage,
};

// The tag is computed once, when the layout is built, so writing a field only copies one or two
// bytes. Two bytes hold a 14-bit key, which covers field numbers up to 2047. index leads back to
// the field's place in the descriptor and in the record's values.
struct WireField {
  uint32_t index;
  uint8_t tag[2];
  uint8_t tagLength;
  WireKind kind;
};

// The order of the tests matters: repeated is settled first, so the scalar kinds below describe
// singular fields only. A repeated field that is neither message nor bytes becomes
// kRepeatedVarint, and a singular field matching no earlier test is taken as a 64-bit varint.
WireKind WireKindOf(uint32_t flags) {
  const bool bytes = (flags & (kAPMPBTypeString | kAPMPBTypeBytes)) != 0;
  if (APMPBIsRepeated(flags)) {
    if (flags & kAPMPBTypeMessage) return WireKind::kRepeatedMessage;
    return bytes ? WireKind::kRepeatedBytes : WireKind::kRepeatedVarint;
  }
  if (flags & kAPMPBTypeMessage) return WireKind::kMessage;
  if (bytes) return WireKind::kBytes;
  if (flags & kAPMPBTypeBool) return WireKind::kBool;
  if (flags & (kAPMPBTypeInt32 | kAPMPBTypeEnum)) return WireKind::kSigned32;
  if (flags & kAPMPBTypeUInt32) return WireKind::kUnsigned32;
  if (flags & kAPMPBTypeFloat) return WireKind::kFixed32;
  if (flags & kAPMPBTypeDouble) return WireKind::kFixed64;
  return WireKind::kVarint64;
}

// A decoding callback of a working structure, embedded children flattened.
struct CallbackField {
  uint16_t offset;  // of the pb_callback_t within the outermost structure
  uint32_t flags;
  const APMPBMessageDescriptor* element;
  uint32_t number;
};

// One per descriptor, built once and only read afterwards. callbackCount decides which work area a
// decode needs; singular strings are left out of it because their callback argument points at the
// slot, or is a marker, and takes no RepeatedContext.
struct MessageLayout {
  std::vector<APMPBFieldLayout> fields;  // by index
  std::vector<WireField> wireOrder;      // bound fields by wire number, with their tags
  uint32_t callbackCount = 0;            // repeated callbacks, embedded children included
  std::vector<CallbackField> callbacks;  // string and repeated fields, in SetDecoders order
};

uint32_t ComputeCallbackCount(const APMPBMessageDescriptor& d) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    if (APMPBIsRepeated(f.flags)) {
      ++count;
    } else if (f.flags & kAPMPBTypeMessage) {
      // An embedded child lives inside its parent's structure and draws contexts from the same
      // frame, so its callbacks count towards the parent. Elements of a repeated message are
      // walked with a work area of their own and are not followed here.
      count += ComputeCallbackCount(*f.element);
    }
  }
  return count;
}

MessageLayout BuildLayout(const APMPBMessageDescriptor& d) {
  MessageLayout layout;
  layout.fields.assign(d.fieldCount, APMPBFieldLayout{false, 0, 0, kNoPresence, 0});
  // Offsets are measured by letting nanopb's iterator run over real, suitably aligned memory and
  // subtracting the base address. The extra element rounds the size up, so the division cannot
  // leave the storage short.
  std::vector<std::max_align_t> storage(d.structSize / sizeof(std::max_align_t) + 1);
  auto* base = reinterpret_cast<unsigned char*>(storage.data());
  pb_field_iter_t it;
  // When nanopb has no fields to iterate, each entry keeps its unbound default and the rest of the
  // codec skips those fields.
  if (pb_field_iter_begin(&it, d.nanopb, base)) {
    do {
      for (uint32_t i = 0; i < d.fieldCount; ++i) {
        // The descriptor and nanopb's table are joined by wire number, not by position, so their
        // orders may differ. A descriptor field that nanopb does not know stays unbound and is
        // neither decoded nor encoded.
        if (d.fields[i].number != it.tag) continue;
        APMPBFieldLayout& f = layout.fields[i];
        f.bound = true;
        f.type = it.type;
        f.dataOffset = static_cast<uint16_t>(static_cast<unsigned char*>(it.pData) - base);
        // For a repeated field pSize would be an element count, so only the optional kind is taken
        // as a has-flag.
        if (it.pSize != nullptr && PB_HTYPE(it.type) == PB_HTYPE_OPTIONAL) {
          f.presenceOffset = static_cast<uint16_t>(static_cast<unsigned char*>(it.pSize) - base);
        }
        f.dataSize = static_cast<uint16_t>(it.data_size);
      }
    } while (pb_field_iter_next(&it));
  }
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    if (!layout.fields[i].bound) continue;
    const uint32_t flags = d.fields[i].flags;
    uint32_t wireType = 0;  // varint
    if (APMPBIsRepeated(flags) ? (flags & (kAPMPBTypeString | kAPMPBTypeBytes | kAPMPBTypeMessage)) != 0
                               : (flags & (kAPMPBTypeString | kAPMPBTypeBytes | kAPMPBTypeMessage)) != 0) {
      wireType = 2;
    } else if (flags & kAPMPBTypeDouble) {
      wireType = 1;
    } else if (flags & kAPMPBTypeFloat) {
      wireType = 5;
    }
    // A key is the field number shifted by three with the wire type in the low bits. Field 1 as a
    // string gives 1 << 3 | 2 = 0x0a, one byte. Field 16 as a varint gives 128, which no longer
    // fits seven bits and becomes 0x80 0x01.
    const uint32_t key = (d.fields[i].number << 3) | wireType;
    WireField w{i, {0, 0}, 0, WireKindOf(flags)};
    if (key < 0x80) {
      w.tag[0] = static_cast<uint8_t>(key);
      w.tagLength = 1;
    } else {
      w.tag[0] = static_cast<uint8_t>(key | 0x80);
      w.tag[1] = static_cast<uint8_t>(key >> 7);
      w.tagLength = 2;
    }
    layout.wireOrder.push_back(w);
  }
  // Ascending wire number is the order in which nanopb writes fields, so the direct writer needs
  // it to produce the same bytes. PlainlyDecodes also runs a binary search over this list and
  // would miss fields if it were unsorted.
  std::sort(layout.wireOrder.begin(), layout.wireOrder.end(), [&](const WireField& a, const WireField& b) {
    return d.fields[a.index].number < d.fields[b.index].number;
  });
  layout.callbackCount = ComputeCallbackCount(d);
  return layout;
}

// Takes the layouts as a parameter because it runs while the static inside LayoutFor is still
// being initialised; calling LayoutFor from here would enter that initialisation again.
void FlattenCallbacks(const std::vector<MessageLayout>& all, const APMPBMessageDescriptor& d, uint16_t base,
                      std::vector<CallbackField>* out) {
  const MessageLayout& layout = all[d.id];
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    const APMPBFieldLayout& l = layout.fields[i];
    if (!l.bound) continue;
    // Offsets add up on the way down: a string at 8 inside a child that starts at 40 is recorded
    // at 48 of the outermost structure, so users of the list need no recursion.
    const auto offset = static_cast<uint16_t>(base + l.dataOffset);
    if (APMPBIsRepeated(f.flags) || (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes))) {
      out->push_back(CallbackField{offset, f.flags, f.element, f.number});
    } else if (f.flags & kAPMPBTypeMessage) {
      FlattenCallbacks(all, *f.element, offset, out);
    }
  }
}

// Looks the layout up by d.id, so a descriptor's id must equal its position in
// APMPBAllMessageDescriptors. The first caller builds the whole table; the language makes other
// threads wait for that static to be ready.
const MessageLayout& LayoutFor(const APMPBMessageDescriptor& d) {
  // Never destroyed: a queue's block may still encode while the process exits.
  static const std::vector<MessageLayout>& layouts = *[] {
    auto* all = new std::vector<MessageLayout>;
    const APMPBMessageDescriptor* const* descriptors = APMPBAllMessageDescriptors();
    for (size_t i = 0; i < kAPMPBMessageCount; ++i) all->push_back(BuildLayout(*descriptors[i]));
    // A second loop, because flattening a message reads the layouts of its embedded children,
    // which may come later in the table. The vector has also stopped growing by now, so the
    // pointers to its elements hold.
    for (size_t i = 0; i < kAPMPBMessageCount; ++i) FlattenCallbacks(*all, *descriptors[i], 0, &(*all)[i].callbacks);
    return all;
  }();
  return layouts[d.id];
}

// Work areas are stack arrays sized by tier so deep recursion of small
// messages stays cheap.
constexpr size_t kSmallStruct = 256;
// Also the upper limit: a message whose structure is larger is refused by decoding, encoding and
// APMPBEncodedSize alike.
constexpr size_t kLargeStruct = 2048;
constexpr uint32_t kSmallContexts = 8;
constexpr uint32_t kLargeContexts = 32;

// ---------------------------------------------------------------- decoding

// Repeated elements are appended as they are read, in one pass over the
// bytes (a second nanopb pass to size the arrays cost more than it saved).
// A field's array is sized when its first element arrives, by a plain walk
// over the bytes of the message that holds it.
struct RepeatedContext {
  // Where elements are stored. It is nullptr during a check, where the callbacks only validate and
  // do not touch it.
  APMPBSlot* slot;
  const APMPBMessageDescriptor* element;
  uint32_t flags;
  uint32_t depth;  // depth of the message that holds the field
  uint32_t number;  // wire field number
  const uint8_t* messageBytes;  // the holding message; nullptr inside an embedded child
  size_t messageLength;
};

// Hands out contexts from the fixed array in WalkWith. used only grows during one setup, and
// embedded children take from the same frame, so each repeated field gets its own entry at an
// address that does not move.
struct DecodeFrame {
  RepeatedContext* contexts;
  uint32_t used;
  uint32_t capacity;
  uint32_t depth;
};

using BufferReader = bool (*)(pb_istream_t*, pb_byte_t*, size_t);

// Bytes of a buffer-backed stream can be read in place instead of copied.
const uint8_t* InPlaceBytes(const pb_istream_t* stream) {
  // nanopb does not say what kind of stream it is, so the read function of a throwaway buffer
  // stream is taken as the reference. Substreams copy their parent's callback, so elements inside
  // a message are recognised too.
  static const BufferReader kBufferReader = pb_istream_from_buffer(nullptr, 0).callback;
  if (stream->callback != kBufferReader) return nullptr;
  // For a buffer stream the state is the address of the next unread byte. Reading through it does
  // not advance the stream; the caller has to consume the bytes afterwards.
  return static_cast<const uint8_t*>(stream->state);
}

bool DecodeAt(const uint8_t* bytes, size_t length, APMPBMessageInfo* info, uint32_t depth,
              int32_t keptIndex = -1, bool checkKept = true);

// Takes whatever is left of the stream as the value. That is right inside a callback for a
// length-delimited field, because nanopb hands over a substream that ends with the field. A length
// equal to kAPMPBMaxFieldBytes still passes.
bool ReadBytes(pb_istream_t* stream, std::string* out) {
  const size_t length = stream->bytes_left;
  if (length > kAPMPBMaxFieldBytes) {
    APMPBPrint("Unable to process proto stream. Buffer is too big. %zu > %d", length,
               static_cast<int>(kAPMPBMaxFieldBytes));
    return false;
  }
  if (const uint8_t* in_place = InPlaceBytes(stream)) {
    out->assign(reinterpret_cast<const char*>(in_place), length);
    // A read into nullptr moves the stream past the bytes that were just copied in place.
    return pb_read(stream, nullptr, length);
  }
  out->resize(length);
  if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(out->data()), length)) {
    out->clear();
    return false;
  }
  return true;
}

bool SkipElement(pb_istream_t* stream) { return pb_read(stream, nullptr, stream->bytes_left); }

// How many length-delimited occurrences of the field the message's bytes
// hold at the top level. Stops at anything it does not expect: the count
// only sizes an array, and nanopb reports what is wrong with the bytes.
size_t CountOccurrences(const RepeatedContext& context) {
  size_t count = 0;
  APMPBForEachField(context.messageBytes, context.messageLength,
                    [&](uint32_t number, uint32_t wireType, const uint8_t*, uint64_t) {
                      // Only wire type 2 counts, which fits the string and message arrays that are
                      // sized from this.
                      if (wireType == 2 && number == context.number) ++count;
                      return true;
                    });
  return count;
}

// Sizes the array for all of the field's elements on the first one.
template <class T>
void ReserveOnFirst(std::vector<T>& elements, const RepeatedContext& context) {
  // Counting walks the whole message, so it is done for the first element only; repeating it for
  // each one would make long lists quadratic. Without message bytes the vector simply grows as
  // elements arrive. If the walk stops early the reservation is too small, which costs a
  // reallocation and nothing else.
  if (!elements.empty() || context.messageBytes == nullptr) return;
  elements.reserve(std::max<size_t>(CountOccurrences(context), 1));
}

// Reads one value per call. For a packed field nanopb calls again while the substream still has
// bytes, so packed and unpacked input end up as the same list of cells.
bool DecodeRepeatedVarint(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* context = arg != nullptr ? static_cast<RepeatedContext*>(*arg) : nullptr;
  if (context == nullptr) return false;
  uint64_t value = 0;
  if (!pb_decode_varint(stream, &value)) return false;
  APMPBEnsureArray(*context->slot).cells.push_back(value);
  return true;
}

bool DecodeRepeatedString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* context = arg != nullptr ? static_cast<RepeatedContext*>(*arg) : nullptr;
  if (context == nullptr) return false;
  APMPBArrayRecord& array = APMPBEnsureArray(*context->slot);
  ReserveOnFirst(array.strings, *context);
  std::string value;
  if (!ReadBytes(stream, &value)) return false;
  // Pushed only after a complete read, so a failed string leaves no half-filled element behind.
  array.strings.push_back(std::move(value));
  return true;
}

// The element bytes of a length-delimited field: in place for a buffer-backed
// stream, else read into copied.
const uint8_t* ElementBytes(pb_istream_t* stream, std::vector<uint8_t>& copied, const char* name) {
  const uint8_t* bytes = InPlaceBytes(stream);
  // The stream has not moved in this case, while the copying path below consumes it.
  // TakeRepeatedMessage relies on that difference when it decides whether to skip.
  if (bytes != nullptr) return bytes;
  copied.resize(stream->bytes_left);
  if (!pb_read(stream, copied.data(), copied.size())) {
    APMPBPrint("<ERROR> %s decoder failed: Unable to extract buffer from stream", name);
    return nullptr;
  }
  return copied.data();
}

// What every repeated-message callback shares: its context, the depth limit
// and the element's bytes; take(context, bytes, length) uses the element.
template <typename Take>
bool TakeRepeatedMessage(pb_istream_t* stream, void** arg, Take take) {
  auto* context = arg != nullptr ? static_cast<RepeatedContext*>(*arg) : nullptr;
  if (context == nullptr) {
    APMPBPrint("<ERROR> %s decoder failed: Invalid arg parameter", "(null)");
    return false;
  }
  const char* name = context->element->name;
  // The element sits one level below the message holding the field. The test comes before the
  // element is touched, so hostile or broken nesting ends here instead of using up the stack with
  // one work area per level.
  if (context->depth + 1 > kAPMPBMaxDecodeDepth) {
    APMPBPrint("<ERROR> %s decoder failed: Unable to decode repeated %s", name, name);
    return false;
  }
  const size_t length = stream->bytes_left;
  std::vector<uint8_t> copied;
  const uint8_t* bytes = ElementBytes(stream, copied, name);
  if (bytes == nullptr) return false;
  // Runs before the stream is advanced. The bytes stay valid for the whole call, either in the
  // input or in copied, which lives until this function returns.
  if (!take(*context, bytes, length)) {
    APMPBPrint("<ERROR> %s decoder failed: Unable to decode repeated %s", name, name);
    return false;
  }
  // An empty copied with a nonzero length means the bytes were used in place and still have to be
  // consumed. In the copying case they are gone from the stream already, and an empty element has
  // nothing to skip.
  return copied.empty() && length > 0 ? pb_read(stream, nullptr, length) : true;
}

bool DecodeRepeatedMessage(pb_istream_t* stream, const pb_field_t*, void** arg) {
  return TakeRepeatedMessage(stream, arg, [](RepeatedContext& context, const uint8_t* bytes, size_t length) {
    APMPBArrayRecord& array = APMPBEnsureArray(*context.slot);
    ReserveOnFirst(array.messages, context);
    // The reference survives the nested decode, because deeper levels add to arrays inside this
    // element and not to the array that holds it. If the element fails it stays in the array, and
    // the false result tells the caller that the record is incomplete.
    APMPBMessageInfo& element = array.messages.emplace_back();
    APMPBInitMessageInfo(&element, *context.element);
    return DecodeAt(bytes, length, &element, context.depth + 1);
  });
}

// ---- checking without building a record
// The same nanopb walk, callbacks and limits as decoding, so a message passes
// exactly when it would decode; nothing is stored.

bool CheckAt(const uint8_t* bytes, size_t length, const APMPBMessageDescriptor& d, uint32_t depth);

bool CheckRepeatedVarint(pb_istream_t* stream, const pb_field_t*, void**) {
  uint64_t value = 0;
  return pb_decode_varint(stream, &value);
}

// Applies the same limit as ReadBytes without copying anything. The two have to change together,
// or a kept element could pass the check and later fail to decode.
bool CheckLength(pb_istream_t* stream) {
  const size_t length = stream->bytes_left;
  if (length > kAPMPBMaxFieldBytes) {
    APMPBPrint("Unable to process proto stream. Buffer is too big. %zu > %d", length,
               static_cast<int>(kAPMPBMaxFieldBytes));
    return false;
  }
  return pb_read(stream, nullptr, length);
}

bool CheckRepeatedString(pb_istream_t* stream, const pb_field_t*, void**) { return CheckLength(stream); }

// Decoding keeps a singular string's first occurrence and skips the others
// unread; the callback's argument marks the first one seen.
bool CheckString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  // Only its address matters: a non-null argument means a first occurrence was accepted. Nothing
  // reads or writes the value, so sharing it between threads is harmless.
  static int seen = 0;
  if (arg == nullptr) return false;
  if (*arg != nullptr) return SkipElement(stream);
  if (!CheckLength(stream)) return false;
  *arg = &seen;
  return true;
}

bool CheckRepeatedMessage(pb_istream_t* stream, const pb_field_t*, void** arg) {
  return TakeRepeatedMessage(stream, arg, [](RepeatedContext& context, const uint8_t* bytes, size_t length) {
    return CheckAt(bytes, length, *context.element, context.depth + 1);
  });
}

// Lets KeepRepeatedMessage try PlainlyDecodes first. When it is off, elements that need checking
// go through the full nanopb walk.
std::atomic<bool> gPlainCheck{true};

// Reads a varint of at most maxBytes bytes; longer ones are left to nanopb.
bool ReadShortVarint(const uint8_t*& p, const uint8_t* end, int maxBytes, uint64_t* value) {
  *value = 0;
  // Low groups come first: 0x96 0x01 gives 0x16 + (1 << 7) = 150. Four bytes hold 28 bits and nine
  // hold 63, so no shift leaves the 64-bit value. On failure p has already moved, which does not
  // matter because the caller gives up.
  for (int i = 0; i < maxBytes && p < end; ++i) {
    const uint8_t byte = *p++;
    *value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// True when the message's bytes are in the plainest form, which nanopb's
// walk surely accepts: every field bound, with its own wire type; varints
// short enough that no range check can refuse them; strings within the
// limit. Messages inside are not looked into. False says nothing: the walk
// then decides. Kept sequence times can reach hundreds of megabytes, where
// the walk costs seconds and this a fraction.
bool PlainlyDecodes(const uint8_t* p, size_t length, const APMPBMessageDescriptor& d) {
  const std::vector<WireField>& fields = LayoutFor(d).wireOrder;
  const uint8_t* end = p + length;
  // What a key says is found once for a run of the same key (a list of
  // times): the field, and whether its wire type is its own.
  enum class Read { kVarint, kWideVarint, kFixed32, kFixed64, kBytes };
  // A key read from at most four bytes stays below 2^28, so this start value cannot match and the
  // first key is looked up.
  uint64_t lastKey = ~uint64_t{0};
  Read read = Read::kVarint;
  while (p < end) {
    uint64_t key = 0;
    if (!ReadShortVarint(p, end, 4, &key)) return false;
    if (key != lastKey) {
      const auto number = static_cast<uint32_t>(key >> 3);
      const auto wireType = static_cast<uint32_t>(key & 7);
      // Works because wireOrder is sorted by wire number. The search gives the first field not
      // below the number, so the equality test after it is needed to tell a hit from a gap.
      auto field = std::lower_bound(fields.begin(), fields.end(), number, [&d](const WireField& f, uint32_t n) {
        return d.fields[f.index].number < n;
      });
      if (field == fields.end() || d.fields[field->index].number != number) return false;
      const uint32_t flags = d.fields[field->index].flags;
      switch (field->kind) {
        case WireKind::kBool:
        case WireKind::kSigned32:
        case WireKind::kUnsigned32:
        case WireKind::kVarint64:
        case WireKind::kRepeatedVarint:
          // Below 2^28 and 2^63 every varint reader and range check agrees.
          if ((flags & (kAPMPBTypeBool | kAPMPBFamily32 | kAPMPBFamily64)) == 0 || wireType != 0) return false;
          // The choice sets the longest varint accepted below, nine bytes for 64-bit fields and
          // four for the others. A negative int32 is ten bytes on the wire, so it fails the short
          // read and the element goes to the nanopb walk.
          read = (flags & kAPMPBFamily64) != 0 ? Read::kWideVarint : Read::kVarint;
          break;
        case WireKind::kFixed32:
          if (wireType != 5) return false;
          read = Read::kFixed32;
          break;
        case WireKind::kFixed64:
          if (wireType != 1) return false;
          read = Read::kFixed64;
          break;
        case WireKind::kBytes:
        case WireKind::kRepeatedBytes:
          if (wireType != 2) return false;
          read = Read::kBytes;
          break;
        // A singular or repeated message field lands here. Its content would need a check of its
        // own, so the whole element is left to the walk.
        default:
          return false;
      }
      lastKey = key;
    }
    uint64_t value = 0;
    switch (read) {
      case Read::kVarint:
      case Read::kWideVarint:
        if (!ReadShortVarint(p, end, read == Read::kWideVarint ? 9 : 4, &value)) return false;
        break;
      case Read::kFixed32:
      case Read::kFixed64: {
        const size_t size = read == Read::kFixed32 ? 4 : 8;
        // Compares against the bytes that remain instead of advancing first, so p cannot pass the
        // end.
        if (static_cast<size_t>(end - p) < size) return false;
        p += size;
        break;
      }
      case Read::kBytes:
        // The length is read before the other two tests, so end - p is what remains after the
        // length prefix. Passing both means the skip below stays within the message and within the
        // field limit.
        if (!ReadShortVarint(p, end, 4, &value) || value > kAPMPBMaxFieldBytes ||
            value > static_cast<uint64_t>(end - p)) {
          return false;
        }
        p += value;
        break;
    }
  }
  // Reached only when the last field ended exactly at the end of the bytes. An empty message gets
  // here at once and counts as plain.
  return true;
}

// A kept field: each element is checked as it would be decoded, then kept as
// a view of its wire form in the input, which a buffer-backed stream holds.
// Elements of this process's own encoding (kCheck false) decode by
// construction and are kept without the check.
template <bool kCheck>
bool KeepRepeatedMessage(pb_istream_t* stream, const pb_field_t*, void** arg) {
  // A view needs memory that outlives the stream's read call, which only a buffer-backed stream
  // offers.
  if (InPlaceBytes(stream) == nullptr) return false;
  return TakeRepeatedMessage(stream, arg, [](RepeatedContext& context, const uint8_t* bytes, size_t length) {
    if constexpr (kCheck) {
      const bool plain = gPlainCheck.load(std::memory_order_relaxed) && PlainlyDecodes(bytes, length, *context.element);
      // The check uses the depth the element would have when decoded, so nesting that is too deep
      // is refused now and not when the element is unpacked later.
      if (!plain && !CheckAt(bytes, length, *context.element, context.depth + 1)) return false;
    }
    APMPBArrayRecord& array = APMPBEnsureArray(*context.slot);
    ReserveOnFirst(array.encoded, context);
    // Stores a pointer and a length only. The view is usable beyond this decode once
    // APMPBDecodeKeepingEncoded has attached an owner for the bytes.
    array.encoded.emplace_back(reinterpret_cast<const char*>(bytes), length);
    return true;
  });
}

// Checking sets only the callbacks, from the flattened list.
bool SetCheckers(const APMPBMessageDescriptor& d, unsigned char* base, DecodeFrame& frame) {
  // The list already includes the callbacks of embedded children with offsets from the outermost
  // structure, so one flat loop replaces the recursion SetDecoders needs.
  for (const CallbackField& f : LayoutFor(d).callbacks) {
    auto* callback = reinterpret_cast<pb_callback_t*>(base + f.offset);
    if (!APMPBIsRepeated(f.flags)) {
      callback->funcs.decode = CheckString;
      callback->arg = nullptr;
      continue;
    }
    if (frame.used >= frame.capacity) return false;
    RepeatedContext& context = frame.contexts[frame.used++];
    // There is no slot and there are no message bytes: nothing is stored, so nothing has to be
    // sized either. The element descriptor and the depth are what the nested check uses.
    context = RepeatedContext{nullptr, f.element, f.flags, frame.depth, f.number, nullptr, 0};
    if (f.flags & kAPMPBTypeMessage) {
      callback->funcs.decode = CheckRepeatedMessage;
    } else if (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
      callback->funcs.decode = CheckRepeatedString;
    } else {
      callback->funcs.decode = CheckRepeatedVarint;
    }
    callback->arg = &context;
  }
  return true;
}

// ---- the frame both walks share
// A zeroed working structure, the callbacks set(base, frame, bytes, length)
// puts in it, one nanopb pass, then finish(base) on what nanopb filled in.

template <size_t kStructSize, uint32_t kContexts, typename Set, typename Finish>
bool WalkWith(const APMPBMessageDescriptor& d, const uint8_t* bytes, size_t length, uint32_t depth, Set& set,
              Finish& finish) {
  alignas(std::max_align_t) unsigned char work[kStructSize];
  // Clears only the part this message uses. The caller must have made sure that structSize fits
  // kStructSize, as WalkAt does. The zeros also mean that has-flags start as absent and unset
  // callbacks are null.
  std::memset(work, 0, d.structSize);
  RepeatedContext contexts[kContexts];
  // The callbacks keep pointers into contexts, which is why the array lives in this function and
  // outlasts the decode call below.
  DecodeFrame frame{contexts, 0, kContexts, depth};
  if (!set(work, frame, bytes, length)) {
    APMPBPrint("<ERROR> %s decoder failed: Unable to set decoders", d.name);
    return false;
  }
  // The working structure starts zeroed and the schemas declare no defaults,
  // so nanopb need not initialise it again.
  pb_istream_t stream = pb_istream_from_buffer(bytes, length);
  if (!pb_decode_ex(&stream, d.nanopb, work, PB_DECODE_NOINIT)) {
    APMPBPrint("<ERROR> %s decoder failed: %s", d.name, PB_GET_ERROR(&stream));
    return false;
  }
  // Runs only after a successful pass, so scalars from a broken message do not reach the record.
  // Strings and repeated elements are stored by the callbacks during the pass and may already be
  // there when it fails.
  finish(static_cast<const unsigned char*>(work));
  return true;
}

// Picks the smallest work area that holds the structure and its callbacks.
template <typename Set, typename Finish>
bool WalkAt(const APMPBMessageDescriptor& d, const uint8_t* bytes, size_t length, uint32_t depth, Set set,
            Finish finish) {
  const MessageLayout& layout = LayoutFor(d);
  // A null pointer is treated as an empty message whatever the length says, and nanopb is given a
  // real address to start from.
  if (bytes == nullptr) {
    static const uint8_t kNothing = 0;
    bytes = &kNothing;
    length = 0;
  }
  // Both limits have to hold. A 200-byte structure with nine repeated fields has room for its
  // bytes but not for its contexts, so it goes to the large tier.
  if (d.structSize <= kSmallStruct && layout.callbackCount <= kSmallContexts) {
    return WalkWith<kSmallStruct, kSmallContexts>(d, bytes, length, depth, set, finish);
  }
  if (d.structSize <= kLargeStruct && layout.callbackCount <= kLargeContexts) {
    return WalkWith<kLargeStruct, kLargeContexts>(d, bytes, length, depth, set, finish);
  }
  APMPBPrint("<ERROR> %s decoder failed: Unable to set decoders", d.name);
  return false;
}

// The same walk as DecodeAt with nothing to finish: the scalars nanopb wrote into the work area
// are dropped with it.
bool CheckAt(const uint8_t* bytes, size_t length, const APMPBMessageDescriptor& d, uint32_t depth) {
  return WalkAt(
      d, bytes, length, depth,
      [&d](unsigned char* base, DecodeFrame& frame, const uint8_t*, size_t) { return SetCheckers(d, base, frame); },
      [](const unsigned char*) {});
}

// ---- decoding into a record

// keptIndex: a repeated message field of this (outermost) message whose
// elements stay encoded; -1 for none.
bool SetDecoders(const APMPBMessageDescriptor& d, APMPBMessageInfo* info, unsigned char* base,
                 DecodeFrame& frame, const uint8_t* bytes, size_t length, int32_t keptIndex, bool checkKept) {
  const MessageLayout& layout = LayoutFor(d);
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    const APMPBFieldLayout& l = layout.fields[i];
    if (!l.bound) continue;
    auto* callback = reinterpret_cast<pb_callback_t*>(base + l.dataOffset);
    if (APMPBIsRepeated(f.flags)) {
      if (frame.used >= frame.capacity) return false;
      // Has to come before the callbacks are wired, because they append to whatever array the slot
      // holds.
      APMPBDeallocMessageField(info, static_cast<int32_t>(i));
      RepeatedContext& context = frame.contexts[frame.used++];
      context = RepeatedContext{&info->values[i], f.element, f.flags, frame.depth, f.number, bytes, length};
      if (f.flags & kAPMPBTypeMessage) {
        // Only the one kept field gets the storing-as-views callback, with or without the check.
        // Embedded children are set up with -1, so the index can match a field of the outermost
        // message only.
        callback->funcs.decode =
            static_cast<int32_t>(i) != keptIndex ? DecodeRepeatedMessage
                                                 : (checkKept ? KeepRepeatedMessage<true> : KeepRepeatedMessage<false>);
      } else if (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
        callback->funcs.decode = DecodeRepeatedString;
      } else {
        callback->funcs.decode = DecodeRepeatedVarint;
      }
      callback->arg = &context;
    } else if (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
      callback->funcs.decode = APMPBDecodeString;
      callback->arg = &info->values[i];
    } else if (f.flags & kAPMPBTypeMessage) {
      // The child is created before it is known whether the message contains it, since its
      // callbacks need slots to write to once nanopb starts. FillFromDecoded removes it again if
      // the has-flag stayed clear.
      auto child = std::make_unique<APMPBMessageInfo>();
      APMPBInitMessageInfo(child.get(), *f.element);
      // The child's bytes are not located yet, so it gets none and its repeated fields grow
      // without a reservation.
      if (!SetDecoders(*f.element, child.get(), base + l.dataOffset, frame, nullptr, 0, -1, true)) return false;
      // Moving the pointer leaves the child where it is on the heap, so the slot addresses already
      // given to its callbacks stay valid.
      info->values[i] = std::move(child);
    }
  }
  return true;
}

void FillFromDecoded(const APMPBMessageDescriptor& d, const unsigned char* base,
                     APMPBMessageInfo* info) {
  const MessageLayout& layout = LayoutFor(d);
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    const APMPBFieldLayout& l = layout.fields[i];
    // Callback fields wrote straight into their slots during the pass; what remains in the
    // structure for them is the callback itself, not data.
    if (!l.bound || APMPBIsRepeated(f.flags) || (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes))) {
      continue;
    }
    // A field without a has-flag counts as absent, which matches SetEncoders, where such a scalar
    // or child is not written.
    const bool present = l.presenceOffset != kNoPresence && base[l.presenceOffset] != 0;
    APMPBSlot* slot = &info->values[i];
    const unsigned char* data = base + l.dataOffset;
    if (f.flags & kAPMPBTypeMessage) {
      auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(slot);
      if (present && child != nullptr && *child) {
        FillFromDecoded(*f.element, data, child->get());
      } else {
        *slot = std::monostate{};
      }
      continue;
    }
    if (!present) continue;
    if (f.flags & kAPMPBTypeBool) {
      APMPBSetBoolCell(slot, data[0] != 0);
    } else if (f.flags & kAPMPBFamily32) {
      uint32_t value;
      // Signed and unsigned values travel as the same raw 32 bits. An int32 of -1 is read here as
      // 0xffffffff, and ScalarVarint widens the sign again when it is written.
      std::memcpy(&value, data, sizeof value);
      APMPBSetUInt32Cell(slot, value);
    } else if (f.flags & kAPMPBFamily64) {
      uint64_t value;
      std::memcpy(&value, data, sizeof value);
      APMPBSetUInt64Cell(slot, value);
    } else if (f.flags & kAPMPBTypeFloat) {
      float value;
      std::memcpy(&value, data, sizeof value);
      APMPBSetFloatCell(slot, value);
    } else if (f.flags & kAPMPBTypeDouble) {
      double value;
      std::memcpy(&value, data, sizeof value);
      APMPBSetDoubleCell(slot, value);
    }
  }
}

// The record must have been initialised with its descriptor, which selects the layout and the
// nanopb table. After a failure it may hold part of the message, so callers have to go by the
// result and not by what the slots contain.
bool DecodeAt(const uint8_t* bytes, size_t length, APMPBMessageInfo* info, uint32_t depth, int32_t keptIndex,
              bool checkKept) {
  if (info == nullptr || !info->initialized()) {
    APMPBPrint("<ERROR> %s decoder failed: message_info is NULL", info ? info->name() : "(null)");
    return false;
  }
  const APMPBMessageDescriptor& d = *info->descriptor;
  return WalkAt(
      d, bytes, length, depth,
      [&](unsigned char* base, DecodeFrame& frame, const uint8_t* message, size_t messageLength) {
        return SetDecoders(d, info, base, frame, message, messageLength, keptIndex, checkKept);
      },
      [&](const unsigned char* base) { FillFromDecoded(d, base, info); });
}

// ---------------------------------------------------------------- encoding

// Every encode takes a fresh epoch; a record whose cached size carries the
// running epoch was sized during this encode and need not be sized again.
std::atomic<uint64_t> gEpochs{0};
// Zero means that no encode is running on this thread, and cached sizes are then ignored. The
// numbers come from the shared counter, so an epoch left in a record by one thread is not taken
// for a current one by another.
thread_local uint64_t tEpoch = 0;

bool EncodeRepeatedMessage(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

// Prepares a zeroed structure for nanopb. Fields skipped here keep a zero has-flag or a null
// callback, and nanopb writes nothing for them.
void SetEncoders(const APMPBMessageDescriptor& d, const APMPBMessageInfo& info, unsigned char* base) {
  const MessageLayout& layout = LayoutFor(d);
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    const APMPBFieldLayout& l = layout.fields[i];
    if (!l.bound) continue;
    const APMPBSlot& slot = info.values[i];
    unsigned char* data = base + l.dataOffset;
    if (APMPBIsRepeated(f.flags)) {
      const APMPBArrayRecord* array = APMPBArrayOf(slot);
      if (array == nullptr || array->count(f.flags) == 0) continue;
      auto* callback = reinterpret_cast<pb_callback_t*>(data);
      if (f.flags & kAPMPBTypeMessage) {
        callback->funcs.encode = EncodeRepeatedMessage;
      } else if (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
        callback->funcs.encode = APMPBEncodeRepeatedString;
      } else {
        callback->funcs.encode = APMPBEncodeRepeatedVarint;
      }
      // Points at the record's own slot, so the record must stay unchanged until encoding ends.
      // The const_cast is there because pb_callback_t holds a plain void pointer; the encode
      // callbacks read through it as const.
      callback->arg = const_cast<APMPBSlot*>(&slot);
      continue;
    }
    if (f.flags & (kAPMPBTypeString | kAPMPBTypeBytes)) {
      if (!std::holds_alternative<std::string>(slot)) continue;
      auto* callback = reinterpret_cast<pb_callback_t*>(data);
      callback->funcs.encode = APMPBEncodeString;
      callback->arg = const_cast<APMPBSlot*>(&slot);
      continue;
    }
    if (l.presenceOffset == kNoPresence) continue;
    if (f.flags & kAPMPBTypeMessage) {
      auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&slot);
      if (child == nullptr || !*child || !(*child)->initialized()) continue;
      base[l.presenceOffset] = 1;
      // The child's data starts inside the same work area, so the recursion needs no further
      // structure and its offsets count from that point.
      SetEncoders(*f.element, **child, data);
      continue;
    }
    const uint64_t* cell = std::get_if<uint64_t>(&slot);
    if (cell == nullptr) continue;
    base[l.presenceOffset] = 1;
    if (f.flags & kAPMPBTypeBool) {
      *reinterpret_cast<bool*>(data) = (*cell & 0xff) != 0;
    } else if (f.flags & kAPMPBFamily32) {
      const uint32_t value = static_cast<uint32_t>(*cell);
      std::memcpy(data, &value, sizeof value);
    } else if (f.flags & kAPMPBTypeFloat) {
      // A float is kept as its bit pattern in the low half of the cell, so the bits are copied and
      // no numeric conversion takes place.
      const uint32_t value = static_cast<uint32_t>(*cell);
      std::memcpy(data, &value, sizeof value);
    } else {
      // Covers 64-bit integers and doubles alike, since a double's cell holds its raw bits.
      std::memcpy(data, cell, sizeof *cell);
    }
  }
}

// The record in a zeroed working structure with its encoders set, handed to
// encode(fields, structure); tooLarge when no work area holds it.
template <size_t kStructSize, typename Encode>
auto EncodeWith(const APMPBMessageInfo& info, Encode& encode) {
  const APMPBMessageDescriptor& d = *info.descriptor;
  alignas(std::max_align_t) unsigned char work[kStructSize];
  std::memset(work, 0, d.structSize);
  SetEncoders(d, info, work);
  return encode(d.nanopb, static_cast<const void*>(work));
}

template <typename Result, typename Encode>
Result EncodeAt(const APMPBMessageInfo& info, Result tooLarge, Encode encode) {
  const size_t size = info.descriptor->structSize;
  if (size <= kSmallStruct) return EncodeWith<kSmallStruct>(info, encode);
  if (size <= kLargeStruct) return EncodeWith<kLargeStruct>(info, encode);
  return tooLarge;
}

// Writes the message's fields (no tag, no length) into the stream.
bool EncodeBody(const APMPBMessageInfo& info, pb_ostream_t* stream) {
  if (!info.initialized()) return false;
  return EncodeAt(info, false, [stream](const pb_msgdesc_t* fields, const void* structure) {
    return pb_encode(stream, fields, structure);
  });
}

// Used when the direct writer is off: nanopb measures the body in a pass without output. The
// result is stored through a const reference, so one record must not be encoded by two threads at
// the same time.
bool SizeOf(const APMPBMessageInfo& info, uint32_t* size) {
  if (info.sizeEpoch == tEpoch && tEpoch != 0) {
    *size = info.cachedSize;
    return true;
  }
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  if (!EncodeBody(info, &sizing)) return false;
  // cachedSize has 32 bits, and a cut-off size would put a wrong length prefix in front of the
  // element.
  if (sizing.bytes_written > std::numeric_limits<uint32_t>::max()) return false;
  info.cachedSize = static_cast<uint32_t>(sizing.bytes_written);
  info.sizeEpoch = tEpoch;
  *size = info.cachedSize;
  return true;
}

// Table-driven writer for nested message bodies: sizes every record once
// (cached for the running encode) and writes every byte once, straight into
// the output buffer. Produces exactly what nanopb's pb_encode writes.
std::atomic<bool> gDirectWriter{true};

inline size_t VarintSize(uint64_t value) {
  // Divides the number of significant bits by seven, rounding up: 127 has 7 bits and gives 13 / 7
  // = 1, 128 has 8 and gives 14 / 7 = 2. The | 1 makes zero count as one bit, because
  // __builtin_clzll is undefined for zero.
  return static_cast<size_t>((64 - __builtin_clzll(value | 1)) + 6) / 7;
}

inline uint8_t* WriteVarint(uint8_t* out, uint64_t value) { return APMPBWriteVarint(out, value); }

inline uint8_t* WriteTag(uint8_t* out, const WireField& w) {
  out[0] = w.tag[0];
  if (w.tagLength == 2) out[1] = w.tag[1];
  return out + w.tagLength;
}

size_t BodySize(const APMPBMessageInfo& info);

// Without the cache, each level would measure its children again, once for sizing and once for the
// length prefix, and the cost would multiply with the depth.
inline size_t CachedBodySize(const APMPBMessageInfo& info) {
  return info.sizeEpoch == tEpoch && tEpoch != 0 ? info.cachedSize : BodySize(info);
}

inline const APMPBArrayRecord* ArrayIn(const APMPBSlot& slot) {
  auto* array = std::get_if<std::unique_ptr<APMPBArrayRecord>>(&slot);
  return array != nullptr ? array->get() : nullptr;
}

// Reduces a cell to what nanopb would write for the same field. A bool looks at the low byte only,
// as in SetEncoders. An int32 cell of 0xffffffff becomes -1 in 64 bits and takes ten bytes, the
// standard form of a negative int32.
inline uint64_t ScalarVarint(WireKind kind, uint64_t cell) {
  switch (kind) {
    case WireKind::kBool: return (cell & 0xff) != 0 ? 1 : 0;
    case WireKind::kSigned32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(cell))));
    case WireKind::kUnsigned32: return static_cast<uint32_t>(cell);
    default: return cell;
  }
}

// Measures the fields exactly as WriteBody emits them, so both switches must skip and count under
// the same conditions. A field added to one and not the other makes the length prefixes wrong.
size_t BodySize(const APMPBMessageInfo& info) {
  const MessageLayout& layout = LayoutFor(*info.descriptor);
  const APMPBSlot* values = info.values.data();
  size_t size = 0;
  for (const WireField& w : layout.wireOrder) {
    const APMPBSlot& slot = values[w.index];
    switch (w.kind) {
      case WireKind::kRepeatedMessage:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (const APMPBMessageInfo& element : array->messages) {
            const size_t body = CachedBodySize(element);
            // With a one-byte tag, a three-byte body adds 1 + 1 + 3 = 5.
            size += w.tagLength + VarintSize(body) + body;
          }
          for (std::string_view element : array->encoded) {
            size += w.tagLength + VarintSize(element.size()) + element.size();
          }
        }
        break;
      case WireKind::kRepeatedBytes:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (const std::string& element : array->strings) {
            size += w.tagLength + VarintSize(element.size()) + element.size();
          }
        }
        break;
      case WireKind::kRepeatedVarint:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (uint64_t cell : array->cells) size += w.tagLength + VarintSize(cell);
        }
        break;
      case WireKind::kBytes:
        if (const std::string* bytes = std::get_if<std::string>(&slot)) {
          size += w.tagLength + VarintSize(bytes->size()) + bytes->size();
        }
        break;
      case WireKind::kMessage:
        if (const auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&slot);
            child != nullptr && *child && (*child)->initialized()) {
          const size_t body = CachedBodySize(**child);
          size += w.tagLength + VarintSize(body) + body;
        }
        break;
      case WireKind::kFixed32:
        if (std::holds_alternative<uint64_t>(slot)) size += w.tagLength + 4;
        break;
      case WireKind::kFixed64:
        if (std::holds_alternative<uint64_t>(slot)) size += w.tagLength + 8;
        break;
      // Takes the singular varint kinds. The value is measured after ScalarVarint, since widening
      // the sign of a negative int32 changes its length.
      default:
        if (const uint64_t* cell = std::get_if<uint64_t>(&slot)) {
          size += w.tagLength + VarintSize(ScalarVarint(w.kind, *cell));
        }
        break;
    }
  }
  // The cache holds 32 bits, so a larger body is stored as the maximum while the return value
  // keeps the real size for the caller to test.
  info.cachedSize = static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
  info.sizeEpoch = tEpoch;
  return size;
}

// Writes without bounds checks. The caller must provide room for BodySize bytes, and the record
// must not change between sizing and writing. Returns the position after the last byte, which lets
// the caller compare the two.
uint8_t* WriteBody(const APMPBMessageInfo& info, uint8_t* out) {
  const MessageLayout& layout = LayoutFor(*info.descriptor);
  const APMPBSlot* values = info.values.data();
  for (const WireField& w : layout.wireOrder) {
    const APMPBSlot& slot = values[w.index];
    switch (w.kind) {
      case WireKind::kRepeatedMessage:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (const APMPBMessageInfo& element : array->messages) {
            // The length goes out before the body, so it has to be known beforehand. During an
            // encode it normally comes from the cache that the sizing step filled.
            out = WriteVarint(WriteTag(out, w), CachedBodySize(element));
            out = WriteBody(element, out);
          }
          // Decoded elements first, then the encoded ones. EncodeRepeatedMessage uses the same
          // order, so the bytes do not depend on which path wrote them.
          for (std::string_view element : array->encoded) {
            out = WriteVarint(WriteTag(out, w), element.size());
            std::memcpy(out, element.data(), element.size());
            out += element.size();
          }
        }
        break;
      case WireKind::kRepeatedBytes:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (const std::string& element : array->strings) {
            out = WriteVarint(WriteTag(out, w), element.size());
            std::memcpy(out, element.data(), element.size());
            out += element.size();
          }
        }
        break;
      case WireKind::kRepeatedVarint:
        if (const APMPBArrayRecord* array = ArrayIn(slot)) {
          for (uint64_t cell : array->cells) out = WriteVarint(WriteTag(out, w), cell);
        }
        break;
      case WireKind::kBytes:
        if (const std::string* bytes = std::get_if<std::string>(&slot)) {
          out = WriteVarint(WriteTag(out, w), bytes->size());
          std::memcpy(out, bytes->data(), bytes->size());
          out += bytes->size();
        }
        break;
      case WireKind::kMessage:
        if (const auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&slot);
            child != nullptr && *child && (*child)->initialized()) {
          out = WriteVarint(WriteTag(out, w), CachedBodySize(**child));
          out = WriteBody(**child, out);
        }
        break;
      case WireKind::kFixed32:
        if (const uint64_t* cell = std::get_if<uint64_t>(&slot)) {
          out = WriteTag(out, w);
          // Low byte first by shifting, which gives the wire's little-endian order on any host.
          // 1.0f, with the bits 0x3f800000, comes out as 00 00 80 3f.
          for (int k = 0; k < 4; ++k) *out++ = static_cast<uint8_t>(*cell >> (8 * k));
        }
        break;
      case WireKind::kFixed64:
        if (const uint64_t* cell = std::get_if<uint64_t>(&slot)) {
          out = WriteTag(out, w);
          for (int k = 0; k < 8; ++k) *out++ = static_cast<uint8_t>(*cell >> (8 * k));
        }
        break;
      default:
        if (const uint64_t* cell = std::get_if<uint64_t>(&slot)) {
          out = WriteVarint(WriteTag(out, w), ScalarVarint(w.kind, *cell));
        }
        break;
    }
  }
  return out;
}

using BufferWriter = bool (*)(pb_ostream_t*, const pb_byte_t*, size_t);

// Room to write count bytes straight into a buffer-backed stream, or nullptr.
uint8_t* DirectRoom(pb_ostream_t* stream, size_t count) {
  // Recognises a buffer stream by its write function, taken from a throwaway stream as in
  // InPlaceBytes.
  static const BufferWriter kBufferWriter = pb_ostream_from_buffer(nullptr, 0).callback;
  if (!gDirectWriter.load(std::memory_order_relaxed) || stream->callback != kBufferWriter) return nullptr;
  // Subtracting keeps the comparison from overflowing, because nanopb does not let bytes_written
  // exceed max_size.
  if (stream->max_size - stream->bytes_written < count) return nullptr;
  return static_cast<uint8_t*>(stream->state);
}

// Called in both passes of APMPBEncodeToBuffer. The first one measures the elements and fills the
// cache, the second writes them with sizes taken from it. An element that was not initialised
// fails the whole encode.
bool EncodeRepeatedMessage(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* slot = arg != nullptr ? static_cast<const APMPBSlot*>(*arg) : nullptr;
  const APMPBArrayRecord* array = slot != nullptr ? APMPBArrayOf(*slot) : nullptr;
  if (array == nullptr) return false;
  const bool direct = gDirectWriter.load(std::memory_order_relaxed);
  for (const APMPBMessageInfo& element : array->messages) {
    if (!element.initialized()) return false;
    uint32_t size = 0;
    if (direct) {
      const size_t body = CachedBodySize(element);
      if (body > std::numeric_limits<uint32_t>::max()) return false;
      size = static_cast<uint32_t>(body);
    } else if (!SizeOf(element, &size)) {
      return false;
    }
    if (!pb_encode_tag_for_field(stream, field)) return false;
    if (!pb_encode_varint(stream, size)) return false;
    // A sizing stream has no write callback, and a write to it only adds to the count. This avoids
    // walking each element once more just to add up a known number.
    if (stream->callback == nullptr) {
      // Sizing pass: the element's size is known, nothing to write.
      if (!pb_write(stream, nullptr, size)) return false;
      continue;
    }
    if (uint8_t* room = DirectRoom(stream, size)) {
      uint8_t* end = WriteBody(element, room);
      // By now the bytes are written, so this detects a disagreement between BodySize and
      // WriteBody and fails the encode before a message with a wrong length gets out.
      if (static_cast<size_t>(end - room) != size) PB_RETURN_ERROR(stream, "submsg size changed");
      // The element bypassed pb_write, so the stream's position and count are moved by hand. Both
      // are needed: nanopb writes at state and takes the total from bytes_written.
      stream->state = end;
      stream->bytes_written += size;
      continue;
    }
    // The path through nanopb, taken when the direct writer is off or the stream is not a buffer
    // with enough room. The byte count is compared with the prefix here as well.
    const size_t before = stream->bytes_written;
    if (!EncodeBody(element, stream)) return false;
    if (stream->bytes_written - before != size) {
      PB_RETURN_ERROR(stream, "submsg size changed");
    }
  }
  // Elements kept in wire form go out as they came in.
  for (std::string_view element : array->encoded) {
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(element.data()), element.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool APMPBDecodeString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* slot = arg != nullptr ? static_cast<APMPBSlot*>(*arg) : nullptr;
  if (slot == nullptr) return false;
  // The first occurrence of a singular string stays; the second decoding pass
  // leaves what the first one stored.
  if (std::holds_alternative<std::string>(*slot)) return SkipElement(stream);
  std::string value;
  // The slot changes only after the whole value has been read, so a failed read leaves it as it
  // was.
  if (!ReadBytes(stream, &value)) return false;
  *slot = std::move(value);
  return true;
}

bool APMPBEncodeString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* slot = arg != nullptr ? static_cast<const APMPBSlot*>(*arg) : nullptr;
  const std::string* bytes = slot != nullptr ? std::get_if<std::string>(slot) : nullptr;
  // SetEncoders installs this callback only for a slot that holds a string, so a miss means the
  // record changed during the encode, and the encode fails.
  if (bytes == nullptr) return false;
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(bytes->data()), bytes->size());
}

bool APMPBEncodeRepeatedString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* slot = arg != nullptr ? static_cast<const APMPBSlot*>(*arg) : nullptr;
  const APMPBArrayRecord* array = slot != nullptr ? APMPBArrayOf(*slot) : nullptr;
  if (array == nullptr) return false;
  for (const std::string& value : array->strings) {
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(value.data()), value.size())) {
      return false;
    }
  }
  return true;
}

bool APMPBEncodeRepeatedVarint(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* slot = arg != nullptr ? static_cast<const APMPBSlot*>(*arg) : nullptr;
  const APMPBArrayRecord* array = slot != nullptr ? APMPBArrayOf(*slot) : nullptr;
  if (array == nullptr) return false;
  // Unpacked: one tag per element.
  for (uint64_t cell : array->cells) {
    // Cells are written unchanged, without ScalarVarint. BodySize and WriteBody treat repeated
    // varints the same way, which keeps the nanopb path and the direct one equal.
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_varint(stream, cell)) return false;
  }
  return true;
}

namespace {

// A library built with another field-size layout links fine and then decodes
// wrongly; check once with known bytes before trusting any input.
bool LibraryDecodesCorrectly() {
  // The result is kept for the life of the process, so after a failure each later decode is
  // refused without another test.
  static const bool ok = [] {
    const uint8_t bytes[] = {0x08, 0x96, 0x01, 0x10, 0x05, 0x7a, 0x00};  // 1: 150, 2: 5, unknown 15
    APMPBMessageInfo probe;
    APMPBInitMessageInfo(&probe, kAPMPBDynamicFilterResultTimestampDescriptor);
    // Goes to DecodeAt directly. APMPBDecode would call back into this function while its static
    // is still being initialised.
    const bool decoded = DecodeAt(bytes, sizeof bytes, &probe, 1);
    const uint64_t* first = std::get_if<uint64_t>(&probe.values[0]);
    const uint64_t* second = std::get_if<uint64_t>(&probe.values[1]);
    // 0x96 0x01 has to give 22 + 128 = 150 and the next field 5. The unknown field at the end must
    // be skipped without an error, or decoded is false.
    const bool good = decoded && first && *first == 150 && second && *second == 5;
    if (!good) APMPBPrint("<ERROR> nanopb self-test failed: the library's field layout does not match");
    return good;
  }();
  return ok;
}

}  // namespace

namespace {

// A running total for this thread that is not reset, so a caller measuring one operation has to
// take the difference of two readings.
thread_local uint64_t tDecodedBytes = 0;

}  // namespace

uint64_t APMPBDecodedBytes() { return tDecodedBytes; }

bool APMPBDecode(const uint8_t* bytes, size_t length, APMPBMessageInfo* info) {
  // Counted before the outcome is known, so failed input is included. Nested messages do not add
  // to it again, because they are decoded through DecodeAt.
  tDecodedBytes += length;
  if (!LibraryDecodesCorrectly()) return false;
  return DecodeAt(bytes, length, info, 1);
}

bool APMPBDecodeKeepingEncoded(const uint8_t* bytes, size_t length, APMPBMessageInfo* info, int32_t keptIndex,
                               std::shared_ptr<const void> owner, bool checkKept) {
  tDecodedBytes += length;
  if (!LibraryDecodesCorrectly()) return false;
  // An index that does not name a repeated message field falls back to -1. The call then decodes
  // the whole message into records, just as APMPBDecode does.
  if (info != nullptr && info->initialized() &&
      (keptIndex < 0 || static_cast<uint32_t>(keptIndex) >= info->descriptor->fieldCount ||
       !APMPBIsRepeated(info->flags(keptIndex)) || (info->flags(keptIndex) & kAPMPBTypeMessage) == 0)) {
    keptIndex = -1;
  }
  const bool decoded = DecodeAt(bytes, length, info, 1, keptIndex, checkKept);
  auto* slot = info != nullptr && info->initialized() && keptIndex >= 0
                   ? std::get_if<std::unique_ptr<APMPBArrayRecord>>(&info->values[static_cast<size_t>(keptIndex)])
                   : nullptr;
  APMPBArrayRecord* kept = slot != nullptr ? slot->get() : nullptr;
  // With nothing kept there are no views to protect, so the input is not copied and the owner is
  // not stored.
  if (kept == nullptr || kept->encoded.empty()) return decoded;
  if (!decoded) {
    // Views of bytes nobody keeps: the record is discarded, but not left unsafe.
    kept->encoded.clear();
    return false;
  }
  // Without an owner the caller's bytes may go away after this call, so the whole input is copied
  // and the array record owns the copy. Passing an owner avoids that, but it must keep exactly
  // these bytes alive.
  if (owner == nullptr) {
    auto copy = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    const auto* from = reinterpret_cast<const char*>(bytes);
    const auto* to = reinterpret_cast<const char*>(copy->data());
    for (std::string_view& element : kept->encoded) {
      // Each view keeps its distance from the start: an element that began 12 bytes into the input
      // now begins 12 bytes into the copy.
      element = std::string_view(to + (element.data() - from), element.size());
    }
    owner = std::move(copy);
  }
  // From here the views are valid for as long as the array record holds this owner.
  kept->encodedOwner = std::move(owner);
  return true;
}

// Unpacks kept elements into ordinary records, behind those already in messages, which is also
// where encoding would have placed them. The field is left without encoded elements whatever the
// result, so a second call has nothing to do and returns true.
bool APMPBDecodeEncodedElements(APMPBArrayRecord* array, const APMPBMessageDescriptor& element) {
  if (array == nullptr || array->encoded.empty()) return true;
  std::vector<std::string_view> encoded = std::move(array->encoded);
  const std::shared_ptr<const void> owner = std::move(array->encodedOwner);  // alive while they are decoded
  array->encoded.clear();
  array->encodedOwner.reset();
  array->messages.reserve(array->messages.size() + encoded.size());
  bool ok = true;
  for (std::string_view bytes : encoded) {
    // These bytes were already counted as part of the outer message; decoding them now is
    // additional work and is added again.
    tDecodedBytes += bytes.size();
    APMPBMessageInfo& record = array->messages.emplace_back();
    APMPBInitMessageInfo(&record, element);
    // Kept elements sit directly under the outermost message.
    if (!DecodeAt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &record, 2)) {
      // A broken element is dropped and the loop goes on, so false means that some elements are
      // missing, not that the array is unusable.
      array->messages.pop_back();
      ok = false;
    }
  }
  return ok;
}

// Encodes twice, first to learn the length and then into a buffer of exactly that size. Returns
// the number of bytes, where 0 is a valid empty message, or -1 on failure.
int32_t APMPBEncodeToBuffer(const pb_msgdesc_t* fields, const void* structure,
                            std::vector<uint8_t>* out) {
  if (out == nullptr || fields == nullptr || structure == nullptr) return -1;
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  (void)pb_encode(&sizing, fields, structure);
  // The length is returned as int32_t, with negative values reserved for failure, so larger output
  // is refused before memory is allocated for it.
  if (sizing.bytes_written > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  out->assign(sizing.bytes_written, 0);
  pb_ostream_t stream = pb_ostream_from_buffer(out->data(), out->size());
  if (!pb_encode(&stream, fields, structure)) {
    // Leaves no partly written message in the caller's vector.
    out->clear();
    return -1;
  }
  return static_cast<int32_t>(stream.bytes_written);
}

int32_t APMPBEncode(const APMPBMessageInfo* info, std::vector<uint8_t>* out) {
  if (info == nullptr || out == nullptr || !info->initialized()) return -1;
  const uint64_t saved = tEpoch;
  // fetch_add returns the old value, so the first epoch is 1 and zero keeps its meaning of no
  // encode. A fresh number also retires the sizes cached by earlier encodes, so changes made to
  // the record in between are measured anew.
  tEpoch = gEpochs.fetch_add(1, std::memory_order_relaxed) + 1;
  const int32_t result = EncodeAt(*info, int32_t{-1}, [out](const pb_msgdesc_t* fields, const void* structure) {
    return APMPBEncodeToBuffer(fields, structure, out);
  });
  // Puts back the previous value, normally zero, so cached sizes are not trusted outside an encode
  // and an outer encode on the same thread could carry on with its own.
  tEpoch = saved;
  return result;
}

int32_t APMPBEncodedSize(const APMPBMessageInfo* info) {
  if (info == nullptr || !info->initialized()) return -1;
  const size_t structSize = info->descriptor->structSize;
  // APMPBEncode refuses structures of this size, so reporting a length for them would promise
  // output that cannot be produced.
  if (structSize > kLargeStruct) return -1;
  const uint64_t saved = tEpoch;
  tEpoch = gEpochs.fetch_add(1, std::memory_order_relaxed) + 1;
  // Measures with the direct writer's tables whether or not that writer is enabled; no buffer or
  // nanopb pass is needed.
  const size_t size = BodySize(*info);
  tEpoch = saved;
  return size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(size);
}

// Applies to the whole process. The setting is read while elements are being encoded, so an encode
// running on another thread may change path between two of them; both paths are meant to give the
// same bytes.
void APMPBSetDirectWriterEnabled(bool enabled) { gDirectWriter.store(enabled); }

void APMPBSetPlainCheckEnabled(bool enabled) { gPlainCheck.store(enabled); }

const APMPBFieldLayout& APMPBLayoutOf(const APMPBMessageDescriptor& descriptor, uint32_t index) {
  // at() checks the index, so one outside the descriptor's fields does not read past the table.
  // The reference stays valid because the layouts are not destroyed.
  return LayoutFor(descriptor).fields.at(index);
}
