/*
 * Checks the digest, hex, Base64 and random-byte helpers with fixed vectors, round trips and lists
 * of input that must be refused. Hex is the readable form in which the digests are compared.
 * Base64 output is also compared with a second encoder defined here, which builds its text one
 * character at a time. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Platform/CommonCrypto/Base64.h"
#include "Platform/CommonCrypto/Digest.h"
#include "Platform/CommonCrypto/Hex.h"
#include "Platform/CommonCrypto/SecureRandom.h"
#include "tests/Platform/CommonCrypto/CryptoTestUtil.h"

namespace {

using platform::Base64;
using platform::Digest;
using platform::Hex;
using cryptotest::FromText;

// Each digest is compared as hex text, so a wrong byte shows up as readable text in the failure
// message.
TEST(DigestTest, PublishedVectors) {
  struct Case {
    std::string input;
    const char* sha256;
    const char* md5;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
       "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "8215ef0796a20bcaaae116d3876c664a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex::encode(Digest::sha256(c.input)), c.sha256) << c.input;
    EXPECT_EQ(Hex::encode(Digest::md5(c.input)), c.md5) << c.input;
    // The byte and text overloads agree.
    EXPECT_EQ(Digest::sha256(FromText(c.input)), Digest::sha256(c.input));
    EXPECT_EQ(Digest::md5(FromText(c.input)), Digest::md5(c.input));
  }
  // These sizes are of the raw digests; their hex forms above are twice as long, 64 and 32
  // characters.
  EXPECT_EQ(Digest::sha256("abc").size(), 32u);
  EXPECT_EQ(Digest::md5("abc").size(), 16u);
}

TEST(HexTest, LowercaseTwoDigitsPerByte) {
  EXPECT_EQ(Hex::encode(FromText("abc")), "616263");
  // 0x00 and 0x0A show that a leading zero digit is kept: dropping it would give "4c0aff" or
  // shorter, which no longer decodes to the same bytes.
  EXPECT_EQ(Hex::encode(std::vector<std::uint8_t>{0x4C, 0x00, 0x0A, 0xFF}), "4c000aff");
  EXPECT_EQ(Hex::encode(std::vector<std::uint8_t>{}), "");
}

TEST(HexTest, DecodeReadsEitherCaseAndRefusesAnythingElse) {
  using B = std::vector<std::uint8_t>;
  // Empty text is a success holding no bytes. An empty optional would not compare equal to B{}, so
  // the two outcomes stay distinct.
  EXPECT_EQ(Hex::decode(""), B{});
  EXPECT_EQ(Hex::decode("4c000aff"), (B{0x4C, 0x00, 0x0A, 0xFF}));
  EXPECT_EQ(Hex::decode("4C000AfF"), (B{0x4C, 0x00, 0x0A, 0xFF}));
  // "4" and "4c0" fail by their odd length, while "4g", "g4", "0x4c" and "-1" have an even length
  // and can be refused only for a character that is not a digit.
  for (const char* bad : {"4", "4c0", "4g", "g4", " 4c", "4c ", "0x4c", "4c:00", "-1"}) {
    EXPECT_FALSE(Hex::decode(bad).has_value()) << bad;
  }
  // The explicit length keeps the NUL inside the view. Built from the bare literal, the view would
  // end at the NUL and test the odd length again.
  EXPECT_FALSE(Hex::decode(std::string_view("4\0", 2)).has_value());
  EXPECT_EQ(Hex::decode(Hex::encode(FromText("round trip"))), FromText("round trip"));
}

TEST(Base64Test, RFC4648VectorsRoundTrip) {
  // The last case reaches the two symbols the others never use: the bits of fb ff bf split into
  // 62, 63, 62, 63, which is "+/+/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64::encode(plain), encoded);
    auto decoded = Base64::decode(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  // Q is 16 and R is 17, so the bits are 010000 010001: the first eight make 0x41, "A", and the
  // last four are left over. The encoder itself would write "QQ==".
  auto loose = Base64::decode("QR==");  // unused bits are ignored
  ASSERT_TRUE(loose.ok());
  EXPECT_EQ(std::string(loose->begin(), loose->end()), "A");
  // 32 bytes give 44 characters.
  EXPECT_EQ(Base64::encode(std::vector<std::uint8_t>(32, 7)).size(), 44u);
}

// The encoding as it was first written: one append per character.
std::string plainBase64(const std::vector<std::uint8_t>& data) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes become one 24-bit number, read back six bits at a time from the top: "foo" is
    // 0x666f6f, giving 25, 38, 61, 47, or "Zm9v".
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (const std::size_t rest = data.size() - i; rest) {
    // The missing low bytes count as zero: "f" becomes 0x660000, whose top two groups are 25 and
    // 32, so the output is "Zg" and two pads.
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Every length's end (none, one or two bytes left over) and every byte value
// in each place of a group, as the plain encoding writes them, and decoded
// back.
TEST(Base64Test, EncodingMatchesThePlainOneForEveryLengthAndByte) {
  std::vector<std::uint8_t> bytes;
  // Multiplying by the odd number 7 makes every run of 256 bytes hold each value once; adding i /
  // 256 keeps one run from repeating the last.
  for (int i = 0; i < 3 * 256 + 2; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  // Lengths go up by one to 70, then by 97. As 97 leaves 1 when divided by 3, the longer lengths
  // still take turns at none, one and two bytes left over.
  for (std::size_t length = 0; length <= bytes.size(); length += length < 70 ? 1 : 97) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const std::string encoded = Base64::encode(data);
    ASSERT_EQ(encoded, plainBase64(data)) << length << " bytes";
    auto decoded = Base64::decode(encoded);
    ASSERT_TRUE(decoded.ok()) << length << " bytes";
    EXPECT_EQ(*decoded, data);
  }
  for (int v = 0; v < 256; ++v) {
    for (std::size_t place = 0; place < 3; ++place) {
      // The varied byte is the last one, so place 0 tests an ending with two pads, place 1 an
      // ending with one, and place 2 a full group.
      std::vector<std::uint8_t> data(place + 1, 0x5a);
      data[place] = static_cast<std::uint8_t>(v);
      EXPECT_EQ(Base64::encode(data), plainBase64(data)) << v << " at " << place;
    }
  }
}

TEST(Base64Test, StrictDecodingRejects) {
  // Several entries, such as "Z===" and "Zg==Zm9v", have a length divisible by four, so a length
  // check alone would let them through.
  const char* bad[] = {
      "Zg",         // missing padding
      "Zg=",        // short padding
      "Zm9v\n",     // line break
      "Zm 9v",      // blank
      " Zm9v",      // leading blank
      "Zm9v====",   // a block of padding only
      "Z===",       // three pads
      "Zg==Zm9v",   // padding before the end
      "Z=g=",       // padding inside a block
      "Zm9-",       // URL-safe alphabet
      "Zm9_",
      "Zm9v\x80YmFy",  // non-ASCII
      "invalid base64!",
  };
  for (const char* text : bad) {
    auto r = Base64::decode(text);
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.status().IsInvalidArgument()) << text;
  }
}

TEST(SecureRandomTest, GivesRequestedCountAndVaries) {
  auto empty = platform::SecureRandom::bytes(0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  std::set<std::string> seen;
  // Eight draws of 16 bytes go into a set, which keeps only distinct values. Two equal 128-bit
  // draws by chance are too unlikely to matter, so a count below 8 means the output repeats.
  for (int i = 0; i < 8; ++i) {
    auto r = platform::SecureRandom::bytes(16);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), 16u);
    seen.emplace(r->begin(), r->end());
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
