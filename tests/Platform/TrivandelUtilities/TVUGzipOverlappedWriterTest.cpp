#include "Platform/TrivandelUtilities/TVUGzipOverlappedWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Platform/CommonCrypto/Gzip.h"
#include "Platform/CommonCrypto/GzipWriter.h"
#include "tests/support/RepetitiveBytes.h"

namespace {

using platform::GzipWriter;
using platform::TVUGzipOverlappedWriter;
using Bytes = std::vector<std::uint8_t>;

// Compressed on its own queue in batches, with the caller held back once
// more than its bound waits: the member is the one the plain writer makes
// of the same pieces, whatever their sizes (below a batch, across several,
// one past the bound alone).
TEST(TVUGzipOverlappedWriterTest, GivesThePlainWritersMemberWhateverThePieces) {
  const Bytes data = testsupport::RepetitiveBytes(TVUGzipOverlappedWriter::kMaxPending * 3 + 12345);
  for (int level : {GzipWriter::kDefaultLevel, GzipWriter::kFastestLevel}) {
    GzipWriter plain(level);
    ASSERT_TRUE(plain.write(data));
    auto expected = plain.finish();
    ASSERT_TRUE(expected.ok());
    for (std::size_t piece : {std::size_t{1000}, TVUGzipOverlappedWriter::kBatch + 1,
                              TVUGzipOverlappedWriter::kMaxPending * 2, data.size()}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << " at level " << level);
      TVUGzipOverlappedWriter writer(level);
      for (std::size_t at = 0; at < data.size(); at += piece) {
        ASSERT_TRUE(writer.write({data.data() + at, std::min(piece, data.size() - at)}));
      }
      EXPECT_EQ(writer.totalIn(), data.size());
      auto member = writer.finish();
      ASSERT_TRUE(member.ok()) << member.status().ToString();
      EXPECT_EQ(*member, *expected);
      EXPECT_FALSE(writer.write(data));  // spent
    }
  }
}

TEST(TVUGzipOverlappedWriterTest, AShortageOfMemoryIsAnErrorNotAMember) {
  platform::Gzip::setRefuseAllocationHookForTesting([] { return true; });
  TVUGzipOverlappedWriter writer;
  const Bytes data = testsupport::RepetitiveBytes(TVUGzipOverlappedWriter::kBatch * 3);
  for (int i = 0; i < 3; ++i) writer.write(data);
  auto member = writer.finish();
  platform::Gzip::setRefuseAllocationHookForTesting(nullptr);
  ASSERT_FALSE(member.ok());
  EXPECT_EQ(member.status().code(), platform::Status::Code::kResourceExhausted);
}

TEST(TVUGzipOverlappedWriterTest, NothingWrittenIsAnEmptyMember) {
  TVUGzipOverlappedWriter writer;
  auto member = writer.finish();
  ASSERT_TRUE(member.ok());
  auto inflated = platform::Gzip::inflate(*member, 1);
  ASSERT_TRUE(inflated.ok());
  EXPECT_TRUE(inflated->empty());
}

}  // namespace
