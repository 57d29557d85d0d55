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
  // Parses XML or binary property-list bytes. Corruption for anything that
  // is no property list, nests deeper than kMaxDepth, or (binary, whose
  // objects may be referred to many times) expands past maxCost.
  static Result<Value> read(std::string_view data);
  static Result<Value> read(const Bytes& data);

  // What read() counts of a binary list before the parser sees it: how
  // deep its values nest and what the parser's tree of them costs (below).
  // Corruption for every list it refuses, read() refusing it alike.
  struct BinaryCount {
    int depth = 0;
    std::uint64_t cost = 0;
  };
  static Result<BinaryCount> countBinary(std::string_view data);
  // XML text of the value. InvalidArgument for a null anywhere inside, and
  // for dates outside the range the format can hold.
  static Result<std::string> writeXml(const Value& value);

  // File forms. readFile: NotFound when the file is missing, Corruption when
  // it is no property list. writeFile replaces the file atomically (temp
  // file + rename) with the given permission bits (the owner's alone unless
  // asked).
  static Result<Value> readFile(const std::string& path);
  static Status writeFile(const std::string& path, const Value& value, unsigned mode = 0600);

  static constexpr int kMaxDepth = 256;
  // What the values read from a binary list may cost: kNodeCost for each
  // value, plus the bytes of its text or data, with a shared object counted
  // once per reference to it. A list that shares nothing costs at most
  // kNodeCost + 2 per byte of it, well within kCostPerByte, which leaves
  // room for the short texts that writers store once and refer to often;
  // the floor leaves small lists free to share.
  static constexpr std::uint64_t kNodeCost = 128;
  static constexpr std::uint64_t kCostPerByte = 256;
  static constexpr std::uint64_t kMinCost = 8ull << 20;
  static constexpr std::uint64_t maxCost(std::uint64_t bytes) {
    return bytes > kMinCost / kCostPerByte ? bytes * kCostPerByte : kMinCost;
  }
};

}  // namespace platform
