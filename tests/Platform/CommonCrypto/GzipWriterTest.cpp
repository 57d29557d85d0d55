#include "Platform/CommonCrypto/GzipWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "Platform/CommonCrypto/Gzip.h"
#include "tests/support/RepetitiveBytes.h"

namespace {

using platform::GzipWriter;
using Bytes = std::vector<std::uint8_t>;

// The plain way: all the input at once, finished in one call.
Bytes OneShot(const Bytes& data, int level) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// However the input is cut into pieces, the member is the one a single call
// makes of it all at the same level: a stored row does not depend on how it
// was written.
TEST(GzipWriterTest, PiecesGiveTheBytesOfTheWholeAtOnce) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{3} << 20}) {
    for (int level : {GzipWriter::kDefaultLevel, GzipWriter::kFastestLevel}) {
      const Bytes data = testsupport::RepetitiveBytes(size);
      const Bytes expected = OneShot(data, level);
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20, size + 1}) {
        if (size > 100000 && piece < 4096) continue;  // as strong, only slower
        SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece << " at level " << level);
        GzipWriter writer(level);
        for (std::size_t at = 0; at < size; at += piece) {
          ASSERT_TRUE(writer.write({data.data() + at, std::min(piece, size - at)}));
        }
        EXPECT_EQ(writer.totalIn(), size);
        auto member = writer.finish();
        ASSERT_TRUE(member.ok()) << member.status().ToString();
        EXPECT_EQ(*member, expected);
        auto inflated = platform::Gzip::inflate(*member, size + 1);
        ASSERT_TRUE(inflated.ok());
        EXPECT_EQ(*inflated, data);
      }
      if (level != GzipWriter::kDefaultLevel) continue;
      auto whole = platform::Gzip::compress(data);
      ASSERT_TRUE(whole.ok());
      EXPECT_EQ(*whole, expected);
    }
  }
}

TEST(GzipWriterTest, AShortageOfMemoryIsAnErrorNotAMember) {
  platform::Gzip::setRefuseAllocationHookForTesting([] { return true; });
  GzipWriter writer;
  EXPECT_FALSE(writer.write(testsupport::RepetitiveBytes(100)));
  auto member = writer.finish();
  platform::Gzip::setRefuseAllocationHookForTesting(nullptr);
  ASSERT_FALSE(member.ok());
  EXPECT_EQ(member.status().code(), platform::Status::Code::kResourceExhausted);
}

}  // namespace
