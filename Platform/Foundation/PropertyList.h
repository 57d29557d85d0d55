// Property lists through libplist: reads XML and binary forms, writes XML.
// Null has no property-list form, so writing a value that is or contains a
// null is an error; unreadable input is an error, never a partial value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

namespace platform {

class PropertyList {
 public:
  static constexpr int kMaxDepth = 256;

  // What read() counts of a list before the parser sees it, in either form.
  // depth: the levels of values, the top one the first. values: what the
  // parser builds, each value and dictionary key (in text, each element but
  // the plist element around them; in the binary form a shared one once per
  // reference to it). work:
  // what building them costs, each kValueWork plus one for every level above
  // it: libplist's binary reader checks each value against every level
  // above it, about a sixteenth of a value's own cost a level. bytes: their
  // text and data, again once per reference (a text's bounds take the
  // text's own size).
  struct Count {
    int depth = 0;
    std::uint64_t values = 0;
    std::uint64_t work = 0;
    std::uint64_t bytes = 0;
  };
  static constexpr std::uint64_t kValueWork = 16;

  // The most a list may hold. Every list: kMaxDepth levels below its top
  // and, in the binary form, the cost below by its size.
  struct Bounds {
    int depth;
    std::uint64_t work;
    std::uint64_t bytes;
  };
  static constexpr Bounds kAnyList{kMaxDepth + 1, ~std::uint64_t{0}, ~std::uint64_t{0}};
  // A kept list: one the program writes under its data root and reads back
  // (the preferences of the app and of the measurement engine, the
  // installations list, the keychain). The largest of them holds some 230
  // values (work 4,058), the deepest 4 levels; these allow many times that:
  // 16 levels, work 65,536 (some 3,600 values in the top dictionary, fewer
  // deeper), and no more text and data than a file read whole may hold (a
  // binary list an eighth of it, which its text may take 8 times).
  static constexpr Bounds kKeptList{16, 4096 * kValueWork, 2ull << 20};

  // Parses XML or binary property-list bytes. Corruption for anything that
  // is no property list, that holds more than the bounds allow, that nests
  // deeper than kMaxDepth, or (binary, whose objects may be referred to
  // many times) expands past maxCost. Under any bounds but kAnyList, also
  // for a list whose text as writeXml makes it would not fit them: what a
  // kept list admits, the program can always write back.
  static Result<Value> read(std::string_view data, const Bounds& bounds = kAnyList);
  static Result<Value> read(const Bytes& data, const Bounds& bounds = kAnyList);

  // What read() counts, its refusals alike: Corruption for every list it
  // refuses under kAnyList. The text form is read as libplist reads it
  // (comments, CDATA and processing instructions skipped to their ends, only
  // '"' quoting an attribute's value); text whose markup could be read more
  // than one way is refused.
  static Result<Count> countBinary(std::string_view data);
  static Result<Count> countXml(std::string_view data);

  // XML text of the value. InvalidArgument for a null anywhere inside, for
  // dates outside the range the format can hold, and for a value whose text
  // would not be read back within the bounds.
  static Result<std::string> writeXml(const Value& value, const Bounds& bounds = kAnyList);

  // File forms. readFile: NotFound when the file is missing, Corruption when
  // it is no property list. writeFile replaces the file atomically (temp
  // file + rename) with the given permission bits (the owner's alone unless
  // asked).
  static Result<Value> readFile(const std::string& path, const Bounds& bounds = kAnyList);
  static Status writeFile(const std::string& path, const Value& value, unsigned mode = 0600,
                          const Bounds& bounds = kAnyList);

  // What the values read from any list may cost: kNodeCost for each value
  // and a sixteenth of that for each level above it (its work, scaled),
  // plus (binary) the bytes of its text or data, with a shared object
  // counted once per reference to it. A shallow list that shares nothing
  // costs at most kNodeCost + 2 per byte of it, well within kCostPerByte,
  // which leaves room for the short texts that writers store once and refer
  // to often; the floor leaves small lists free to share.
  static constexpr std::uint64_t kNodeCost = 128;
  static constexpr std::uint64_t kCostPerByte = 256;
  static constexpr std::uint64_t kMinCost = 8ull << 20;
  static constexpr std::uint64_t maxCost(std::uint64_t bytes) {
    return bytes > kMinCost / kCostPerByte ? bytes * kCostPerByte : kMinCost;
  }
};

}  // namespace platform
