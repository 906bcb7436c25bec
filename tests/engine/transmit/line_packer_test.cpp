// Packing stored coded lines for the line: the EOL and the codes only, the
// fill the minimum scan-line time asks for, and bytes that are no coded
// line left alone.
#include "engine/transmit/line_packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "images/convert/fax_converter.h"
#include "images/t4/t4_decoder.h"

namespace tv {
namespace {

struct RowSink : t4::LineSink {
  std::vector<std::vector<uint8_t>> rows;
  bool Line(const uint8_t* line, int bytes) override {
    rows.emplace_back(line, line + bytes);
    return true;
  }
};

// Rows that give the codes every shape: white and black lines, runs of
// every length around the make-up steps (white 3 is the code 1000, whose
// last bits are zeros like fill), single pixels at both edges, noise.
std::vector<std::vector<uint8_t>> TestRows(int width) {
  const size_t bytes = static_cast<size_t>(width / 8);
  std::vector<std::vector<uint8_t>> rows;
  rows.emplace_back(bytes, 0x00);
  rows.emplace_back(bytes, 0xFF);
  for (int run : {1, 2, 3, 7, 63, 64, 65, 127, 128, 1727, 1728 - 3}) {
    std::vector<uint8_t> row(bytes, 0x00);
    for (int x = run; x < std::min(width, run + 3); ++x) row[x / 8] |= 0x80 >> (x % 8);
    rows.push_back(row);
  }
  std::vector<uint8_t> edges(bytes, 0x00);
  edges.front() = 0x80;
  edges.back() = 0x01;
  rows.push_back(edges);
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> row(bytes);
    for (uint8_t& b : row) b = static_cast<uint8_t>(random() & (i % 2 ? 0xFF : 0x11));
    rows.push_back(row);
  }
  return rows;
}

// The converter's line records for the rows, then its end-of-page block.
std::vector<std::vector<uint8_t>> StoredLines(const std::vector<std::vector<uint8_t>>& rows,
                                              int width) {
  std::unique_ptr<FaxConvertData> cvt;
  EXPECT_EQ(CreateFaxConverter(cvt, nullptr, {}, ""), 0);
  SetConverterMargins(*cvt, 0, 0);
  SetConverterWidth(*cvt, width == 2048 ? 2 : 1);
  std::vector<std::vector<uint8_t>> lines;
  std::vector<uint8_t> raster(kRasterBufferSize, 0);
  for (const auto& row : rows) {
    std::memcpy(raster.data(), row.data(), row.size());
    const int n = EncodeFaxLine(*cvt, raster.data());
    lines.emplace_back(cvt->codeBuffer.get(), cvt->codeBuffer.get() + n);
  }
  std::vector<uint8_t> end(kEndOfPageLength);
  EncodeEndOfPage(*cvt, end.data());
  lines.push_back(end);
  return lines;
}

TEST(LinePacker, PackedLinesDecodeToTheStoredRowsAndAreShorter) {
  for (int width : {1728, 2048}) {
    SCOPED_TRACE(width);
    const auto rows = TestRows(width);
    const auto stored = StoredLines(rows, width);
    LinePacker packer;
    size_t storedBytes = 0;
    for (const auto& line : stored) {
      ASSERT_TRUE(packer.AddLine(line.data(), line.size(), width, 0));
      storedBytes += line.size();
    }
    packer.FillToByte();
    std::vector<uint8_t> packed = packer.TakeBytes();
    // Each stored line carries a byte-aligned EOL and a zero byte behind
    // its codes, which the line does not need.
    EXPECT_LE(packed.size() + rows.size(), storedBytes);

    t4::T4Decoder decoder;
    RowSink sink;
    decoder.StartPage();
    EXPECT_EQ(t4::FeedResult::kPageEnd, decoder.Feed(packed.data(), packed.size(), sink));
    EXPECT_EQ(0, decoder.BadCodes());
    EXPECT_EQ(rows, sink.rows);
  }
}

TEST(LinePacker, ShortLinesAreFilledToTheMinimumScanLineTime) {
  // A white line of 1728 pixels is the EOL (12 bits), the make-up code for
  // 1728 (9 bits) and the terminating code for white 0 (8 bits).
  const std::vector<uint8_t> white = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
  struct Case { int minimumBits; uint64_t bitsPerLine; };
  const Case cases[] = {{0, 29}, {29, 29}, {96, 96}, {160, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimumBits);
    LinePacker packer;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(packer.AddLine(white.data(), white.size(), 1728, c.minimumBits));
    EXPECT_EQ(3 * c.bitsPerLine, packer.BitCount());
    // The fill is zeros between the codes and the next EOL.
    packer.FillToByte();
    std::vector<uint8_t> packed = packer.TakeBytes();
    packed.insert(packed.end(), {0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80});
    t4::T4Decoder decoder;
    RowSink sink;
    decoder.StartPage();
    decoder.Feed(packed.data(), packed.size(), sink);
    EXPECT_EQ(0, decoder.BadCodes());
    EXPECT_EQ(3u, sink.rows.size());
  }
}

TEST(LinePacker, TheEndOfPageGoesAsItsEols) {
  const std::vector<uint8_t> end = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                    0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
  LinePacker packer;
  ASSERT_TRUE(packer.AddLine(end.data(), end.size(), 1728, 400));
  EXPECT_EQ(7u * 12, packer.BitCount());
  packer.FillToByte();
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08}),
            packer.TakeBytes());
}

TEST(LinePacker, BytesThatAreNoCodedLineAreLeftAlone) {
  struct Case { const char* what; std::vector<uint8_t> bytes; int width; };
  const Case cases[] = {
      {"no EOL first", {0xB2, 0x59, 0x01, 0x00}, 1728},
      {"a bad code", {0x00, 0x80, 0x10, 0x01}, 1728},
      {"too short for the width", {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}, 2048},
      {"too long for the width", {0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00}, 1728},
      {"two lines", {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}, 1728},
      {"codes after the EOLs", {0x00, 0x80, 0x00, 0x08, 0xB2, 0x59, 0x01, 0x00}, 1728},
      {"nothing", {}, 1728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePacker packer;
    EXPECT_FALSE(packer.AddLine(c.bytes.data(), c.bytes.size(), c.width, 0));
    EXPECT_EQ(0u, packer.BitCount());
  }
  // After a packed line such bytes go whole, behind zero fill.
  const std::vector<uint8_t> white = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
  const std::vector<uint8_t> other = {0x00, 0x80, 0x10, 0x01};
  LinePacker packer;
  ASSERT_TRUE(packer.AddLine(white.data(), white.size(), 1728, 0));
  packer.AddBytes(other.data(), other.size());
  std::vector<uint8_t> packed = packer.TakeBytes();
  ASSERT_EQ(8u, packed.size());
  EXPECT_EQ(other, std::vector<uint8_t>(packed.begin() + 4, packed.end()));
}

}  // namespace
}  // namespace tv
