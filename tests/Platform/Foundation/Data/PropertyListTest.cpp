#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "tests/support/DamagedFile.h"

namespace platform {
namespace {

Value EveryKind() {
  Value v = Value::dictionary();
  v.set("bool-true", true);
  v.set("bool-false", false);
  v.set("int", 42);
  v.set("int-negative", -42);
  v.set("int-max", std::numeric_limits<std::int64_t>::max());
  v.set("int-min", std::numeric_limits<std::int64_t>::min());
  v.set("double", 0.1);
  v.set("double-integral", 3.0);
  v.set("double-tiny", 1e-300);
  v.set("double-negative", -2.5e10);
  v.set("string", "plain");
  v.set("string-markup", "a<b>&c \"q\" 'x' ]]>");
  v.set("string-unicode", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  v.set("string-empty", "");
  v.set("bytes", Value::bytes(std::string("\x00\x01\xfe\xff", 4)));
  v.set("bytes-empty", Value(Bytes{}));
  v.set("date", Value::date(1700000000));
  v.set("date-before-2001", Value::date(86400));
  v.set("array", Value(Value::Array{1, "two", 3.5, Value(Value::Array{}), Value::dictionary()}));
  Value nested = Value::dictionary();
  nested.set("deep", Value(Value::Array{Value(Value::Array{false})}));
  v.set("dict", nested);
  v.set("", "empty key");
  return v;
}

TEST(PropertyListTest, XmlRoundTripOfEveryKindButNull) {
  Value v = EveryKind();
  auto xml = PropertyList::writeXml(v);
  ASSERT_TRUE(xml.ok()) << xml.status().ToString();
  auto back = PropertyList::read(*xml);
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  for (const auto& [key, value] : *v.getDictionary()) {
    const Value* got = back->find(key);
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(*got, value) << key << ": " << got->description() << " vs " << value.description();
  }
  EXPECT_EQ(*back, v);
}

TEST(PropertyListTest, TopLevelScalarsRoundTrip) {
  for (const Value& v : {Value(true), Value(7), Value(-1.25), Value("s"), Value::bytes("b"),
                         Value::date(0), Value(Value::Array{})}) {
    auto xml = PropertyList::writeXml(v);
    ASSERT_TRUE(xml.ok()) << v.description();
    auto back = PropertyList::read(*xml);
    ASSERT_TRUE(back.ok()) << v.description();
    EXPECT_EQ(*back, v);
  }
}

TEST(PropertyListTest, ReadsBinaryForm) {
  auto xml = PropertyList::writeXml(EveryKind());
  ASSERT_TRUE(xml.ok());
  plist_t node = nullptr;
  plist_from_xml(xml->data(), static_cast<std::uint32_t>(xml->size()), &node);
  ASSERT_NE(node, nullptr);
  char* bin = nullptr;
  std::uint32_t len = 0;
  plist_to_bin(node, &bin, &len);
  plist_free(node);
  ASSERT_NE(bin, nullptr);
  std::string binary(bin, len);
  std::free(bin);
  ASSERT_EQ(binary.rfind("bplist00", 0), 0u);
  auto back = PropertyList::read(binary);
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  EXPECT_EQ(*back, EveryKind());

  // Every truncation of a valid binary list is refused or read, never a crash.
  for (std::size_t cut = 0; cut < binary.size(); cut += 7) {
    (void)PropertyList::read(std::string_view(binary).substr(0, cut));
  }
}

TEST(PropertyListTest, NullIsRefusedOnWrite) {
  Value nested = Value::dictionary();
  nested.set("list", Value(Value::Array{1, Value()}));
  for (const Value& v : {Value(), nested}) {
    auto xml = PropertyList::writeXml(v);
    ASSERT_FALSE(xml.ok());
    EXPECT_TRUE(xml.status().IsInvalidArgument());
  }
}

TEST(PropertyListTest, UnrepresentableValuesAreRefusedNotTruncated) {
  for (const Value& v : {Value(std::string("a\0b", 3)), Value::date(1e12), Value::date(-1e12)}) {
    EXPECT_FALSE(PropertyList::writeXml(v).ok()) << v.description();
  }
  Value keyWithNul = Value::dictionary();
  keyWithNul.set(std::string("k\0", 2), 1);
  EXPECT_FALSE(PropertyList::writeXml(keyWithNul).ok());
}

TEST(PropertyListTest, GarbageIsAnError) {
  const std::string cases[] = {
      "",
      "garbage",
      std::string("\x00\x01\x02\x03", 4),
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "<plist version=\"1.0\"><integer>12</plist>",
      "bplist00",
      "bplist00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "{\"json\": true}",
      // A NUL inside XML text made the parser's own string reader abort.
      std::string("<plist version=\"1.0\"><key>a\0b</key></plist>", 43),
      std::string("<plist version=\"1.0\"><string>a\0b</string></plist>", 49),
      // The same in the binary form, where libplist's readers of text and
      // keys assert there is none.
      testsupport::BinaryPlist({"\xD1\x01\x02", "\x51k", std::string("\x53" "a\0b", 4)}, 1),
      testsupport::BinaryPlist({"\xD1\x01\x02", std::string("\x53k\0k", 4), "\x51v"}, 1),
      testsupport::BinaryPlist({"\xD1\x01\x02", "\x51k", std::string("\x62\0a\0\0", 5)}, 1),
  };
  for (const std::string& data : cases) {
    auto v = PropertyList::read(data);
    ASSERT_FALSE(v.ok()) << "accepted: " << data;
    EXPECT_TRUE(v.status().IsCorruption());
  }
}

TEST(PropertyListTest, DeepNestingIsRefusedBothWays) {
  Value v = Value::array();
  for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) v = Value(Value::Array{v});
  EXPECT_FALSE(PropertyList::writeXml(v).ok());
  std::string xml = "<plist version=\"1.0\">";
  for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) xml += "<array>";
  for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) xml += "</array>";
  xml += "</plist>";
  auto read = PropertyList::read(xml);
  EXPECT_FALSE(read.ok());
}

// The parser recurses once per level: a text nested far deeper than any
// value is refused before it reaches it, in either form, while the deepest
// value a write makes reads back.
TEST(PropertyListTest, NestingIsCheckedBeforeTheParserSeesIt) {
  const std::size_t deepest = PropertyList::kMaxDepth;  // the arrays below the top dictionary
  struct Case {
    const char* what;
    std::string data;
    bool readable;
  } cases[] = {
      {"xml, deepest", testsupport::NestedXmlPlist(deepest), true},
      {"binary, deepest", testsupport::NestedBinaryPlist(deepest), true},
      {"xml, one more", testsupport::NestedXmlPlist(deepest + 1), false},
      {"binary, one more", testsupport::NestedBinaryPlist(deepest + 1), false},
      {"xml, 200000", testsupport::NestedXmlPlist(200000), false},
      {"binary, 200000", testsupport::NestedBinaryPlist(200000), false},
      // The top dictionary's count written as a 16-byte integer, which the
      // parser reads: the arrays below it are counted all the same.
      {"binary, deepest, 16-byte count", testsupport::NestedBinaryPlist(deepest, true), true},
      {"binary, 300000, 16-byte count", testsupport::NestedBinaryPlist(300000, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = PropertyList::read(c.data);
    ASSERT_EQ(read.ok(), c.readable) << read.status().ToString();
    if (c.readable) {
      const Value* level = read->find("k");
      std::size_t depth = 0;
      while (level && level->isArray()) {
        ++depth;
        level = level->getArray()->empty() ? nullptr : &level->getArray()->front();
      }
      EXPECT_EQ(depth, deepest);
      // What a write makes of it reads back alike.
      auto xml = PropertyList::writeXml(*read);
      ASSERT_TRUE(xml.ok()) << xml.status().ToString();
      EXPECT_TRUE(PropertyList::read(*xml).ok());
    } else {
      EXPECT_TRUE(read.status().IsCorruption());
      EXPECT_NE(read.status().message().find("nests too deep"), std::string::npos) << read.status().message();
    }
  }
}

// The text is read as the parser reads it: only '"' quotes an attribute's
// value, so a "'" hides nothing from the count; markup the parser may end
// elsewhere than the count would is refused, and the rest reads as before.
TEST(PropertyListTest, TextIsCountedAsTheParserReadsIt) {
  std::string arrays;
  arrays.reserve(7 * 200000);
  for (int i = 0; i < 200000; ++i) arrays += "<array>";
  const std::string head = "<plist version=\"1.0\">";
  const struct {
    const char* what;
    std::string text;
    const char* refusal;  // nullptr: read, as the value below
  } cases[] = {
      // The parser takes the tag to end at the '>' after the "'" and
      // builds 200,000 levels.
      {"an apostrophe before 200,000 opens", head + "<array a='>" + arrays, "nests too deep"},
      {"a quoted '>' before 200,000 opens", head + "<array a=\">\">" + arrays, "nests too deep"},
      {"a declaration with an internal subset", head + "<array><!DOCTYPE x [ ></array> ]><true/></array></plist>",
       "more than one way"},
      {"a declaration whose '>' may be quoted", head + "<array><!DOCTYPE x \"></array>\"><true/></array></plist>",
       "more than one way"},
      {"a closing tag with a quote", head + "<array><true/></array '></plist>", "more than one way"},
      {"an apostrophe in an attribute", "<plist version='1.0'><array><true/></array></plist>", nullptr},
      {"a quoted '>' in an attribute", head + "<array a=\">\"><true/></array></plist>", nullptr},
      {"quotes and '>' in a comment", head + "<array><!-- it's > \"x --><true/></array></plist>", nullptr},
      {"a quoted \"?>\" in a declaration", "<?xml a=\"?>\"?>" + head + "<array><true/></array></plist>", nullptr},
      {"markup in CDATA", head + "<array><string><![CDATA[<array>]]></string><true/></array></plist>", nullptr},
      {"the header the writer makes",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n" + head + "<array><true/></array></plist>",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = PropertyList::read(c.text);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(read.ok()) << read.status().ToString();
      EXPECT_EQ(read->getArray()->back(), Value(true));
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.status().IsCorruption());
    EXPECT_NE(read.status().message().find(c.refusal), std::string::npos) << read.status().message();
  }
}

// libplist copies a shared object once per reference to it: what a binary
// list's references expand to is counted before it is parsed, and one that
// expands past what its bytes hold is refused; sharing within that reads.
TEST(PropertyListTest, ABinaryListCostsWhatItsBytesHold) {
  struct Case {
    const char* what;
    std::string data;
    std::size_t leaves;  // 0: refused
  } cases[] = {
      {"6 levels of 16 references", testsupport::SharedReferencesPlist(6, 16), 0},
      {"8 levels of 16 references", testsupport::SharedReferencesPlist(8, 16), 0},
      {"3 levels of 8 references", testsupport::SharedReferencesPlist(3, 8), 512},
      {"100,000 references to one integer", testsupport::RepeatedReferencePlist(100000), 100000},
      // Counts and references in the wider forms the parser reads as well.
      {"6 levels of 16, 16-byte count", testsupport::SharedReferencesPlist(6, 16, true), 0},
      {"6 levels of 16, 16-byte references", testsupport::SharedReferencesPlist(6, 16, false, 16), 0},
      {"6 levels of 16, 9-byte references", testsupport::SharedReferencesPlist(6, 16, false, 9), 0},
      {"3 levels of 8, 16-byte count", testsupport::SharedReferencesPlist(3, 8, true), 512},
      {"3 levels of 8, 16-byte references", testsupport::SharedReferencesPlist(3, 8, true, 16), 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.data.size()) + " bytes");
    auto read = PropertyList::read(c.data);
    if (c.leaves == 0) {
      ASSERT_FALSE(read.ok());
      EXPECT_TRUE(read.status().IsCorruption());
      EXPECT_NE(read.status().message().find("bytes can hold"), std::string::npos) << read.status().message();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    std::size_t leaves = 0;
    std::vector<const Value*> open{read->find("k")};
    while (!open.empty()) {
      const Value* v = open.back();
      open.pop_back();
      ASSERT_NE(v, nullptr);
      if (v->isArray()) {
        for (const Value& e : *v->getArray()) open.push_back(&e);
      } else {
        EXPECT_TRUE(*v == Value("leaf") || *v == Value(7)) << v->description();
        ++leaves;
      }
    }
    EXPECT_EQ(leaves, c.leaves);
  }
}

// A binary list the walk cannot account for in full is refused, also where
// the parser would build something of it: what is parsed is what was
// counted.
TEST(PropertyListTest, ABinaryListIsAccountedForInFullOrRefused) {
  using testsupport::BinaryPlist;
  std::string atHeader = BinaryPlist({"\xA1\x01", "\x10\x07"}, 1, 1);
  atHeader[atHeader.size() - 32 - 2] = 0;  // the top's offset: the header's bytes
  const std::string refused[] = {
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\x70"}, 1),                          // a marker the format has not
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\xB0"}, 1),                          // nor this
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\xA1\x00"}, 1),                      // holds itself
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\xA1\x09"}, 1),                      // past the objects
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\xAF\x15\x00\x00"}, 1),            // a count 32 bytes wide
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\xAF\x20\x00\x00\x00\x00"}, 1),  // a count that is no integer
      BinaryPlist({"\xD1\x01\x02", "\x51k", "\x5F\x10\x09" "abc"}, 1),          // text past the objects
      BinaryPlist({"\xA0"}, 1, 0),                                                  // offsets 0 bytes wide
      atHeader,
  };
  for (const std::string& data : refused) {
    SCOPED_TRACE(testing::PrintToString(data));
    auto counted = PropertyList::countBinary(data);
    ASSERT_FALSE(counted.ok());
    EXPECT_TRUE(counted.status().IsCorruption());
    auto read = PropertyList::read(data);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.status().IsCorruption());
  }
}

// A kept list holds what the program writes there and some room: past its
// levels, its values (each costlier the deeper it lies) or its text, it is
// refused in either form, though any list may hold more.
TEST(PropertyListTest, AKeptListIsBoundNearWhatTheProgramWrites) {
  auto xmlOf = [](std::size_t levels, std::size_t count) {
    std::string xml = "<plist version=\"1.0\"><dict><key>k</key>";
    for (std::size_t i = 0; i < levels; ++i) xml += "<array>";
    for (std::size_t i = 0; i < count; ++i) xml += "<true/>";
    for (std::size_t i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</dict></plist>";
  };
  auto referencesInOneText = [](std::size_t count) {
    std::string xml = "<plist version=\"1.0\"><dict><key>k</key><string>";
    for (std::size_t i = 0; i < count; ++i) xml += "&lt;";
    return xml + "</string></dict></plist>";
  };
  const PropertyList::Bounds& kept = PropertyList::kKeptList;
  const struct {
    const char* what;
    std::string data;
    const char* refusal;  // nullptr: read
    bool anyList = true;  // any list may hold it
  } cases[] = {
      // 64 KB that a start took seconds and 94 MB to read and wrote back
      // as 16.7 MB of text: past any list's cost once its depth counts.
      {"250 levels over 65,000 references to one value", testsupport::DeepRepeatedReferencePlist(250, 65000),
       "nests too deep", false},
      {"65,000 references to one value", testsupport::DeepRepeatedReferencePlist(1, 65000), "more values"},
      {"5,000 values of text", xmlOf(1, 5000), "more values"},
      {"3,000 values of text", xmlOf(1, 3000), nullptr},
      {"3,000 references to one value", testsupport::DeepRepeatedReferencePlist(1, 3000), nullptr},
      // The parser checks each value against every level above it.
      {"3,000 values 13 levels down", xmlOf(13, 3000), "more values"},
      {"2,000 values 13 levels down", xmlOf(13, 2000), nullptr},
      // The parser moves the rest of a text down at each reference it
      // decodes: 300,000 in one text took seconds at every start.
      {"40,000 references in one text", referencesInOneText(40000), "more values"},
      {"20,000 references in one text", referencesInOneText(20000), nullptr},
      {"the deepest kept", testsupport::NestedXmlPlist(kept.depth - 1), nullptr},
      {"one level more", testsupport::NestedXmlPlist(kept.depth), "nests too deep"},
      {"one level more, binary", testsupport::NestedBinaryPlist(kept.depth), "nests too deep"},
      {"text and data past what a file holds",
       testsupport::BinaryPlist({"\xD1\x01\x02", "\x51k", "\xA3\x03\x03\x03",
                                 "\x4F\x13" + testsupport::BinaryRef(kept.bytes / 2, 8) +
                                     std::string(kept.bytes / 2, 'd')}, 1),
       "more text and data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.data.size()) + " bytes");
    auto any = PropertyList::read(c.data);
    EXPECT_EQ(any.ok(), c.anyList) << any.status().ToString();
    auto read = PropertyList::read(c.data, kept);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(read.ok()) << read.status().ToString();
      // And it is written as a kept list again.
      auto xml = PropertyList::writeXml(*read, kept);
      ASSERT_TRUE(xml.ok()) << xml.status().ToString();
      EXPECT_EQ(PropertyList::read(*xml, kept).value_or(Value()), *read);
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.status().IsCorruption());
    EXPECT_NE(read.status().message().find(c.refusal), std::string::npos) << read.status().message();
    // Values a read refuses are never written as a kept list either.
    if (any.ok() && std::string_view(c.refusal) == "more values") {
      auto xml = PropertyList::writeXml(*any, kept);
      ASSERT_FALSE(xml.ok());
      EXPECT_TRUE(xml.status().IsInvalidArgument());
    }
  }
}

// What a kept list admits, the program writes back within the same bound:
// a list whose own text would not fit is refused at the read, though any
// list may hold it; the same shapes within the bound are read and written.
TEST(PropertyListTest, AKeptListIsOneTheProgramCanWriteBack) {
  const PropertyList::Bounds& kept = PropertyList::kKeptList;
  for (const auto& grown : testsupport::ListsGrownByTheirWriting(kept.bytes)) {
    SCOPED_TRACE(std::string(grown.what) + ", " + std::to_string(grown.bytes.size()) + " bytes");
    ASSERT_LE(grown.bytes.size(), kept.bytes);
    auto any = PropertyList::read(grown.bytes);
    ASSERT_TRUE(any.ok()) << any.status().ToString();
    auto xml = PropertyList::writeXml(*any, kept);
    ASSERT_FALSE(xml.ok()) << "the shape no longer grows past the bound when written";
    auto read = PropertyList::read(grown.bytes, kept);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.status().IsCorruption());
    EXPECT_NE(read.status().message().find("would not be written back"), std::string::npos)
        << read.status().message();
  }
  const std::string within[] = {
      testsupport::KeyedXmlPlist("<string><![CDATA[" + std::string(20000, '<') + "]]></string>"),
      testsupport::KeyedXmlPlist("<string>" + std::string(20000, '>') + "</string>"),
      testsupport::KeyedXmlPlist("<data>" + std::string(kept.bytes / 2, 'A') + "</data>"),
  };
  for (const std::string& data : within) {
    SCOPED_TRACE(data.substr(0, 100));
    auto read = PropertyList::read(data, kept);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_EQ(*read, PropertyList::read(data).value_or(Value()));
    auto xml = PropertyList::writeXml(*read, kept);
    ASSERT_TRUE(xml.ok()) << xml.status().ToString();
    EXPECT_EQ(PropertyList::read(*xml, kept).value_or(Value()), *read);
  }
}

// The bound changes nothing for what writers make: lists of every kind,
// their short texts and keys stored once and referred to from many places
// (libplist's writer shares them), read from the binary form as they were.
TEST(PropertyListTest, TheCostBoundKeepsWhatWritersMake) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string shared[] = {"name", "https://measurement.facility.invalid/a/rather/long/path/of/a/request",
                                "", std::string(300, 'x')};
  std::function<Value(int)> make = [&](int depth) -> Value {
    switch (depth > 3 ? pick(4) : pick(7)) {
      case 0: return Value(pick(2) == 1);
      case 1: return Value(static_cast<std::int64_t>(random()) - (1ll << 31));
      case 2: return Value(pick(1000) / 7.0);
      case 3: return Value(shared[pick(4)]);
      case 4: return Value::bytes(std::string(static_cast<std::size_t>(pick(40)), 'b'));
      case 5: {
        Value::Array out;
        for (int i = pick(depth == 0 ? 3000 : 40); i > 0; --i) out.push_back(make(depth + 1));
        return Value(std::move(out));
      }
      default: {
        Value out = Value::dictionary();
        for (int i = pick(12); i > 0; --i) out.set(shared[pick(2)] + std::to_string(pick(20)), make(depth + 1));
        return out;
      }
    }
  };
  // The binary form libplist's writer makes of the value: its nodes built
  // from the value as the parser builds them from the value's text, which
  // spares a text of megabytes and its parse each round.
  std::function<plist_t(const Value&)> nodeOf = [&](const Value& v) -> plist_t {
    switch (v.type()) {
      case Value::Type::kBool: return plist_new_bool(*v.getBool() ? 1 : 0);
      case Value::Type::kInteger: return plist_new_uint(static_cast<std::uint64_t>(*v.getInt()));
      case Value::Type::kDouble: return plist_new_real(*v.getDouble());
      case Value::Type::kString: return plist_new_string(v.getString()->c_str());
      case Value::Type::kBytes:
        return plist_new_data(reinterpret_cast<const char*>(v.getBytes()->data()), v.getBytes()->size());
      case Value::Type::kArray: {
        plist_t array = plist_new_array();
        for (const Value& e : *v.getArray()) plist_array_append_item(array, nodeOf(e));
        return array;
      }
      case Value::Type::kDictionary: {
        plist_t dict = plist_new_dict();
        for (const auto& [key, e] : *v.getDictionary()) plist_dict_set_item(dict, key.c_str(), nodeOf(e));
        return dict;
      }
      default: ADD_FAILURE() << "no kind the lists here hold: " << v.description(); return plist_new_bool(0);
    }
  };
  auto binaryOf = [&](const Value& v) {
    plist_t node = nodeOf(v);
    char* bin = nullptr;
    std::uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    plist_free(node);
    std::string out(bin, len);
    std::free(bin);
    return out;
  };
  for (int round = 0; round < 25; ++round) {
    Value v = Value::dictionary();
    v.set("top", make(0));
    // An array of the same long text many times over: a list that shares
    // its values as much as writers do.
    v.set("repeated", Value(Value::Array(static_cast<std::size_t>(pick(5000)), Value(shared[pick(4)]))));
    const std::string binary = binaryOf(v);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(binary.size()) + " bytes");
    auto read = PropertyList::read(binary);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_EQ(*read, v);
    // Under the kept bound: what the program writes within it is read back
    // as it was, and a list is admitted only when it could be so written.
    auto written = PropertyList::writeXml(v, PropertyList::kKeptList);
    if (written.ok()) {
      auto again = PropertyList::read(*written, PropertyList::kKeptList);
      ASSERT_TRUE(again.ok()) << again.status().ToString();
      EXPECT_EQ(*again, v);
    }
    if (PropertyList::read(binary, PropertyList::kKeptList).ok()) {
      EXPECT_TRUE(written.ok());
    }
  }
}

}  // namespace
}  // namespace platform
