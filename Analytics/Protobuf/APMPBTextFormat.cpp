/*
 * Renders a record as indented text, with a line for each scalar or string and a braced block for
 * each nested message. Message goes through the slots in index order, skips those that hold
 * nothing, and calls itself for children and message elements. Scalar picks the number format from
 * the field's flags. All helpers append to one string and leave the record as it was.
 */
#include "Analytics/Protobuf/APMPBTextFormat.h"

#include <cinttypes>
#include <cstdio>

#include "Analytics/Protobuf/APMPBCodec.h"

namespace {

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void Quote(std::string& out, const std::string& bytes) {
  out += '"';
  // Reading bytes as unsigned keeps those from 0x80 up positive, so they are escaped with two hex
  // digits. A newline becomes \x0a.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  out += '"';
}

void Scalar(std::string& out, uint32_t flags, uint64_t cell) {
  char text[64];
  if (flags & kAPMPBTypeBool) {
    std::snprintf(text, sizeof text, "%s", (cell & 0xff) ? "true" : "false");
  } else if (flags & (kAPMPBTypeInt32 | kAPMPBTypeEnum)) {
    // Cells hold 32-bit values zero-extended, so the cast brings the sign back: 0xFFFFFFFF prints
    // as -1.
    std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(cell));
  } else if (flags & kAPMPBTypeUInt32) {
    std::snprintf(text, sizeof text, "%" PRIu32, static_cast<uint32_t>(cell));
  } else if (flags & kAPMPBTypeInt64) {
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(cell));
  } else if (flags & kAPMPBTypeUInt64) {
    std::snprintf(text, sizeof text, "%" PRIu64, cell);
  } else if (flags & kAPMPBTypeFloat) {
    // Nine significant digits tell any two floats apart, as seventeen do for doubles below. 0.1f
    // prints as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(APMPBCellFloat(cell)));
  } else {
    std::snprintf(text, sizeof text, "%.17g", APMPBCellDouble(cell));
  }
  out += text;
}

// The opening line gets no indent here, because the caller has already written the indent or the
// field's heading. Only the fields and the closing brace are indented by depth.
void Message(std::string& out, const APMPBMessageInfo& info, int depth) {
  out += info.name();
  out += " {\n";
  // An uninitialised record has no descriptor to walk, so it prints only its name and empty
  // braces.
  if (info.initialized()) {
    for (uint32_t i = 0; i < info.descriptor->fieldCount; ++i) {
      const APMPBFieldDescriptor& f = info.descriptor->fields[i];
      const APMPBSlot& slot = info.values[i];
      // The heading is written only once a slot is known to hold something, so absent fields leave
      // no trace. It shows the slot index, then the name, then the wire number.
      auto head = [&] {
        Indent(out, depth + 1);
        out += std::to_string(i) + " " + f.name + " #" + std::to_string(f.number) + ": ";
      };
      if (APMPBIsRepeated(f.flags)) {
        const APMPBArrayRecord* array = APMPBArrayOf(slot);
        if (array == nullptr || array->count(f.flags) == 0) continue;
        head();
        out += "[\n";
        for (const APMPBMessageInfo& element : array->messages) {
          Indent(out, depth + 2);
          Message(out, element, depth + 2);
        }
        for (std::string_view bytes : array->encoded) {
          // Each kept element is decoded into a temporary array, so the record keeps its wire form
          // and only one of these elements is held decoded at a time. The temporary shares the
          // owner of the bytes its view points to.
          APMPBArrayRecord decoded;
          decoded.encoded.push_back(bytes);
          decoded.encodedOwner = array->encodedOwner;
          APMPBDecodeEncodedElements(&decoded, *f.element);
          for (const APMPBMessageInfo& element : decoded.messages) {
            Indent(out, depth + 2);
            Message(out, element, depth + 2);
          }
        }
        // An array fills only the vector for its element type, so the loops for the other types do
        // nothing and no flag test is needed.
        for (const std::string& element : array->strings) {
          Indent(out, depth + 2);
          Quote(out, element);
          out += '\n';
        }
        for (uint64_t cell : array->cells) {
          Indent(out, depth + 2);
          Scalar(out, f.flags, cell);
          out += '\n';
        }
        Indent(out, depth + 1);
        out += "]\n";
      } else if (auto* cell = std::get_if<uint64_t>(&slot)) {
        head();
        Scalar(out, f.flags, *cell);
        out += '\n';
      } else if (auto* bytes = std::get_if<std::string>(&slot)) {
        head();
        Quote(out, *bytes);
        out += '\n';
      } else if (auto* child = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&slot); child && *child) {
        head();
        // Passing depth + 1 lines the child's closing brace up with its field heading.
        Message(out, **child, depth + 1);
      }
    }
  }
  Indent(out, depth);
  out += "}\n";
}

}  // namespace

std::string APMPBTextFormat(const APMPBMessageInfo& info) {
  std::string out;
  Message(out, info, 0);
  return out;
}
