// The ways the tests damage a stored file's bytes, the same everywhere:
// emptied, cut in half, its first 100 bytes flipped, or garbage of the same
// length (at least 64 bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ProcessEnvironment.h"

namespace testsupport {

struct DamagedBytes {
  const char* what;
  std::string bytes;
};

inline std::string FlippedBytes(std::string bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
  return bytes;
}

inline std::vector<DamagedBytes> DamagedVersionsOf(const std::string& good) {
  std::string garbage(std::max<std::size_t>(good.size(), 64), '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  return {{"empty", ""},
          {"half", good.substr(0, good.size() / 2)},
          {"flipped", FlippedBytes(good, 0, 100)},
          {"garbage", garbage}};
}

// A database file whose schema is overwritten from twelve bytes past the
// first `marker` in it with bytes a fuzzer found: past the text and into the
// next schema row, which SQLite then reports as too big (SQLITE_TOOBIG)
// rather than corrupt.
inline std::string WithUnparsableSchemaText(std::string bytes, const std::string& marker) {
  static const std::string damage = std::string(9, '\xff') + std::string(9, '9') + std::string(35, '\xff') +
                                    "!!!!!!!!!#!!!!!!" + std::string(22, '\xff') + "99999\xcd\xc6\xc6\xc6" +
                                    std::string(23, '9') + "\x10" + std::string(12, '\xff') + "0\xff\xff\xff";
  const std::size_t at = bytes.find(marker);
  if (at == std::string::npos || at + 12 >= bytes.size()) return bytes;
  const std::size_t length = std::min(damage.size(), bytes.size() - at - 12);
  bytes.replace(at + 12, length, damage, 0, length);
  return bytes;
}

// A database file a fuzzer damaged so that SQLite asks for more memory than
// it ever gives to read its schema: it reports the schema out of memory
// (SQLITE_NOMEM) at every open, not corrupt. Empty when the sources are not
// at hand.
inline std::string SchemaAskingForAllMemory() {
  const auto source = test_support::ProcessVariable("FACILITY_SOURCE_DIR");
  if (!source) return {};
  std::ifstream in(*source + "/tests/support/data/schema-asking-for-all-memory.sqlite", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A property list whose top dictionary holds arrays nested `depth` deep, as
// XML text (each level one "<array>") or in the binary form (each level
// one array object referring to the next).
inline std::string NestedXmlPlist(std::size_t depth) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  xml.reserve(xml.size() + depth * 15 + 32);
  for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>\n";
}

// A binary property list of the given objects, the first one the top: each
// its marker and payload, its references `ref` bytes wide (BinaryRef).
// Written in place: lists of 300,000 objects are made of these, and a
// string per reference is seconds under the sanitizers.
inline void AppendBinaryRef(std::string& out, std::uint64_t v, std::size_t width) {
  const std::size_t at = out.size();
  out.resize(at + width);
  char* p = out.data() + at;
  // Wider than 8 bytes: zeros in front.
  for (std::size_t k = width; k-- > 0;) *p++ = static_cast<char>(k >= 8 ? 0 : (v >> (8 * k)) & 0xFF);
}

inline std::string BinaryRef(std::uint64_t v, std::size_t width) {
  std::string out;
  AppendBinaryRef(out, v, width);
  return out;
}

// A container's or text's marker with its count, in one nibble or as an
// integer after it.
inline std::string BinaryMarker(std::uint8_t kind, std::uint64_t count) {
  if (count < 15) return std::string(1, static_cast<char>((kind << 4) | count));
  std::string marker(1, static_cast<char>((kind << 4) | 0xF));
  const std::size_t width = count < 0x100 ? 1 : count < 0x10000 ? 2 : 8;
  marker += static_cast<char>(width == 1 ? 0x10 : width == 2 ? 0x11 : 0x13);
  marker += BinaryRef(count, width);
  return marker;
}

// An object of a marker byte and the references that follow it.
inline std::string BinaryObject(char marker, const std::vector<std::uint64_t>& references, std::size_t ref) {
  std::string out(1, marker);
  for (std::uint64_t r : references) AppendBinaryRef(out, r, ref);
  return out;
}

inline std::string BinaryPlist(const std::vector<std::string>& objects, std::size_t ref, std::size_t offset = 4) {
  std::string out = "bplist00";
  std::size_t size = out.size() + objects.size() * offset + 32;
  for (const std::string& object : objects) size += object.size();
  out.reserve(size);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects.size());
  for (const std::string& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::uint64_t table = out.size();
  for (std::uint64_t at : offsets) AppendBinaryRef(out, at, offset);
  out.append(6, '\0');
  out += static_cast<char>(offset);
  out += static_cast<char>(ref);
  AppendBinaryRef(out, objects.size(), 8);
  AppendBinaryRef(out, 0, 8);
  AppendBinaryRef(out, table, 8);
  return out;
}

// The top dictionary {"k": object 2} of the lists below, object 1 its key.
// wideCount writes its count of one as a 16-byte integer after a 0xF
// nibble, which the parser reads as well as the one-nibble form.
inline std::string TopDictionary(std::size_t ref, bool wideCount) {
  if (!wideCount) return BinaryObject('\xD1', {1, 2}, ref);
  return "\xDF\x14" + BinaryRef(0, 8) + BinaryRef(1, 8) + BinaryRef(1, ref) + BinaryRef(2, ref);
}

inline std::string NestedBinaryPlist(std::size_t depth, bool wideCount = false) {
  // Objects: 0 the dictionary {"k": 2}, 1 the key, 2..depth+1 the arrays.
  const std::size_t ref = 4;
  std::vector<std::string> objects{TopDictionary(ref, wideCount), "\x51k"};
  objects.reserve(depth + 2);
  for (std::uint64_t i = 0; i < depth; ++i) {
    std::string& array = objects.emplace_back(1, i + 1 == depth ? '\xA0' : '\xA1');
    if (i + 1 != depth) AppendBinaryRef(array, 3 + i, ref);
  }
  return BinaryPlist(objects, ref);
}

// {"k": level 1}, each of `levels` arrays holding `fanout` references to the
// next and the last as many to the text "leaf": a few hundred bytes whose
// values, with every reference followed, number fanout^levels.
// ref: the width of references and offsets.
inline std::string SharedReferencesPlist(std::size_t levels, std::size_t fanout, bool wideCount = false,
                                         std::size_t ref = 1) {
  std::vector<std::string> objects{TopDictionary(ref, wideCount), "\x51k"};
  for (std::size_t i = 0; i < levels; ++i) {
    std::string array = BinaryMarker(0xA, fanout);
    for (std::size_t j = 0; j < fanout; ++j) array += BinaryRef(3 + i, ref);
    objects.push_back(array);
  }
  objects.push_back("\x54leaf");
  return BinaryPlist(objects, ref, std::max<std::size_t>(ref, 4));
}

// {"k": [7, 7, ...]}: `count` references to one integer, a byte each.
inline std::string RepeatedReferencePlist(std::size_t count) {
  const std::size_t ref = 1;
  std::string array = BinaryMarker(0xA, count);
  array.append(count, static_cast<char>(3));
  return BinaryPlist({BinaryObject('\xD1', {1, 2}, ref), "\x51k", array, "\x10\x07"}, ref);
}

// {"k": `depth` arrays one inside the next, the last holding `count`
// one-byte references to one true}: a list of some `count` bytes whose
// values lie `depth` + 2 levels deep.
inline std::string DeepRepeatedReferencePlist(std::size_t depth, std::size_t count) {
  const std::size_t ref = 1;
  std::vector<std::string> objects{BinaryObject('\xD1', {1, 2}, ref), "\x51k"};
  for (std::size_t i = 0; i < depth; ++i) objects.push_back(BinaryObject('\xA1', {3 + i}, ref));
  std::string array = BinaryMarker(0xA, count);
  array.append(count, static_cast<char>(3 + depth));
  objects.push_back(array);
  objects.push_back("\x09");
  return BinaryPlist(objects, ref);
}

// {"k": element} as a property list's text.
inline std::string KeyedXmlPlist(const std::string& element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" + element +
         "</dict></plist>";
}

// Lists that read within a kept list's bound of `textBytes` of text, whose
// text as the program writes them would not fit it: what they hold raw
// comes back escaped ('<' in CDATA, '>' anywhere, each a reference the
// reader decodes by moving the rest of its text), their data as indented
// lines of base64.
inline std::vector<DamagedBytes> ListsGrownByTheirWriting(std::size_t textBytes) {
  const std::string around = KeyedXmlPlist("<data></data>");
  const std::size_t base64 = (textBytes - around.size()) / 4 * 4;
  return {
      {"'<' held raw in CDATA", KeyedXmlPlist("<string><![CDATA[" + std::string(40000, '<') + "]]></string>")},
      {"'>' held raw", KeyedXmlPlist("<string>" + std::string(40000, '>') + "</string>")},
      {"data as one line of base64", KeyedXmlPlist("<data>" + std::string(base64, 'A') + "</data>")},
  };
}

}  // namespace testsupport
