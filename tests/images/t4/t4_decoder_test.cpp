// The reading rules of page data, and the fast decoder held to the designed
// one-bit-per-step decoder on the same input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "images/t4/t4_decoder.h"
#include "tests/images/t4/raster_pages.h"
#include "tests/images/t4/t4_bits.h"
#include "tests/support/t4_reference_decoder.h"

namespace tv::t4 {
namespace {

using testbits::BitStream;

// Keeps a copy of every line the decoder passes on; with stopAfter at n, Line returns false when
// the n-th line has been stored, so with 3 it returns true, true, false; with -1 it always returns
// true.
struct Collected : LineSink {
  std::vector<std::vector<uint8_t>> lines;
  int stopAfter = -1;
  bool Line(const uint8_t* line, int bytes) override {
    lines.emplace_back(line, line + bytes);
    return stopAfter < 0 || static_cast<int>(lines.size()) < stopAfter;
  }
};

struct Outcome {
  std::vector<std::vector<uint8_t>> lines;
  FeedResult result;
  int badCodes;
};

// Feeds the data in pieces of chunk bytes, the last one shorter (10 bytes in chunks of 4 go as 4,
// 4, 2), and stops feeding once Feed reports anything but kNeedMore; Finish is called only when
// the data ran out while the decoder still needed more.
template <class Decoder>
Outcome Decode(const std::vector<uint8_t>& data, size_t chunk, int stopAfter = -1) {
  Decoder d;
  d.StartPage();
  Collected sink;
  sink.stopAfter = stopAfter;
  FeedResult r = FeedResult::kNeedMore;
  for (size_t i = 0; i < data.size() && r == FeedResult::kNeedMore; i += chunk) {
    r = d.Feed(data.data() + i, std::min(chunk, data.size() - i), sink);
  }
  if (r == FeedResult::kNeedMore) r = d.Finish(sink);
  return {sink.lines, r, d.BadCodes()};
}

// The line that runs (alternating, starting white) decode to: width / 8
// bytes, as the decoder passes them on.
std::vector<uint8_t> LineOf(const std::vector<int>& runs) {
  // The width is the sum of the runs and the line keeps width / 8 whole bytes, so runs {1700, 35}
  // give 1735 pixels, 216 bytes, and pixels 1728 to 1734 are never set; the x bound keeps those
  // writes inside the vector.
  int width = 0;
  for (int r : runs) width += r;
  std::vector<uint8_t> line(static_cast<size_t>(width / 8), 0);
  int x = 0;
  bool black = false;
  for (int r : runs) {
    for (int i = 0; i < r; ++i, ++x)
      if (black && x < width / 8 * 8) line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    black = !black;
  }
  return line;
}

TEST(T4Decoder, DesignedTreesHaveTheirShape) {
  for (const DecodeTree* t : {&WhiteTree(), &BlackTree()}) {
    // Neither colour's tree may use more than 307 nodes.
    EXPECT_LE(t->zero.size(), 307u);
    // Node 11 is eleven 0 bits: a 0 stays there, a 1 completes an EOL.
    EXPECT_EQ(t->zero[11], 11);
    EXPECT_EQ(t->zero[t->one[11]], -2);
  }
}

struct RuleCase {
  const char* name;
  BitStream stream;
  std::vector<std::vector<int>> lines;  // expected runs of each passed line
  int badCodes;
};

// Each case goes through both decoders in 4096-byte pieces; the fast one must give the listed
// lines, end with kPageEnd and count the listed bad codes, and must match the reference decoder on
// lines, bad codes and result.
TEST(T4Decoder, ReadingRules) {
  std::vector<RuleCase> cases;
  cases.push_back({"plain lines", BitStream().Line({1728}).Line({10, 20, 1698}).Rtc(),
                   {{1728}, {10, 20, 1698}}, 0});
  // Twenty-three zeros and a 1 are an EOL with fill; kWhiteMakeUp[26] and kWhiteTerminating[0]
  // make 27 × 64 + 0 = 1728 white pixels; the seventeen bits after them are a padded EOL.
  cases.push_back({"twelve and more zeros before an EOL",
                   BitStream().Bits("000000000000000000000001").Code(kWhiteMakeUp[26])
                       .Code(kWhiteTerminating[0]).Bits("00000000000000001").Rtc(),
                   {{1728}}, 0});
  // Only a 1735-pixel line is among the lines passed on, as 216 bytes (see LineOf).
  cases.push_back({"1727 and 1800 pixels are dropped, 1735 is kept",
                   BitStream().Line({1727}).Line({1800}).Line({1700, 35}).Line({1728}).Rtc(),
                   {{1700, 35}, {1728}}, 0});
  cases.push_back({"2048-pixel lines", BitStream().Line({0, 2048}).Line({2047, 1}).Rtc(),
                   {{0, 2048}, {2047, 1}}, 0});
  cases.push_back({"runs before the first EOL are passed over",
                   BitStream().Run(false, 100).Run(false, 1628).Line({5, 1723}).Rtc(), {{5, 1723}}, 0});
  // Two make-up codes of 64 and a terminating 5 add up to one white run of 133, so the black 1595
  // still follows as the second run.
  cases.push_back({"a make-up code keeps the colour",
                   BitStream().Eol().Code(kWhiteMakeUp[0]).Code(kWhiteMakeUp[0])
                       .Code(kWhiteTerminating[5]).Run(true, 1595).Rtc(),
                   {{133, 1595}}, 0});
  // 1728 and the make-up code at index 39 (40 × 64 = 2560) would reach 4288 pixels; the expected
  // line shows the second make-up code left out and the line staying 1728 white.
  cases.push_back({"a run beyond 4096 pixels is ignored",
                   BitStream().Eol().Code(kWhiteMakeUp[26]).Code(kWhiteMakeUp[39])
                       .Code(kWhiteTerminating[0]).Rtc(),
                   {{1728}}, 0});
  // Only the 1728 line after the damage comes out, and the eight zeros followed by eight ones are
  // counted as one bad code.
  cases.push_back({"a bad code resynchronises on the zeros of the next EOL",
                   BitStream().Line({100}).Bits("0000000011111111").Line({1728}).Rtc(),
                   {{1728}}, 1});
  cases.push_back({"the page ends at the third EOL in a row",
                   BitStream().Line({1728}).Eol().Eol().Eol().Line({1728}).Rtc(), {{1728}}, 0});
  cases.push_back({"two EOLs in a row do not end the page",
                   BitStream().Line({1728}).Eol().Line({1728}).Rtc(), {{1728}, {1728}}, 0});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome fast = Decode<T4Decoder>(c.stream.Bytes(), 4096);
    const Outcome ref = Decode<T4ReferenceDecoder>(c.stream.Bytes(), 4096);
    ASSERT_EQ(fast.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(fast.lines[i], LineOf(c.lines[i])) << i;
    EXPECT_EQ(fast.result, FeedResult::kPageEnd);
    EXPECT_EQ(fast.badCodes, c.badCodes);
    EXPECT_EQ(fast.lines, ref.lines);
    EXPECT_EQ(fast.badCodes, ref.badCodes);
    EXPECT_EQ(fast.result, ref.result);
  }
}

// Streams that mix real lines with damage: flipped bits, cut bytes, runs of
// ones and zeros, random bytes.
std::vector<uint8_t> DamagedStream(std::mt19937& rng) {
  // Codes every row of an EdgeCases page as runs between EOLs, adds an extra EOL after about one
  // row in five, ends with RTC, then damages up to 39 bytes and cuts the stream short in about one
  // of four calls.
  BitStream s;
  const auto page = testpages::EdgeCases(rng() % 2 ? 1728 : 2048, rng());
  for (int y = 0; y < page.height; ++y) {
    s.Eol();
    std::vector<int> runs;
    bool black = false;
    int n = 0;
    for (int x = 0; x < page.width; ++x) {
      // Pixel x of the row, most significant bit first, 1 being black.
      const bool b = (page.Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
      if (b != black) {
        // A row that starts black first gets a white run of 0, keeping the runs alternating from
        // white.
        s.Run(black, n);
        n = 0;
        black = b;
      }
      ++n;
    }
    s.Run(black, n);
    if (rng() % 5 == 0) s.Eol();
  }
  s.Rtc();
  std::vector<uint8_t> bytes = s.Bytes();
  const int damage = static_cast<int>(rng() % 40);
  for (int i = 0; i < damage; ++i) {
    const size_t at = rng() % bytes.size();
    switch (rng() % 4) {
      case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
      case 2: bytes[at] = 0xFF; break;
      case 3: bytes[at] = 0x00; break;
    }
  }
  // The new length is below the old one and can be 0.
  if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
  return bytes;
}

// The fixed seed makes every round repeat. The reference always reads 4096-byte pieces while the
// fast decoder gets pieces of 1, 2, 7, 216 or 4096 bytes, so its lines and bad codes must not
// depend on where the input is split; every seventh round the sink also stops after three lines.
TEST(T4Decoder, FastDecoderEqualsTheDesignedRulesOnDamagedData) {
  std::mt19937 rng(20261211);
  for (int round = 0; round < 120; ++round) {
    std::vector<uint8_t> data;
    if (round % 4 == 3) {
      data.resize(rng() % 20000);
      // Two bytes in three are random, the rest 0x00 or 0xFF, which gives long runs of zeros and
      // ones.
      for (auto& b : data) b = static_cast<uint8_t>(rng() % 3 ? rng() : (rng() % 2 ? 0 : 0xFF));
    } else {
      data = DamagedStream(rng);
    }
    const size_t chunk = std::vector<size_t>{1, 2, 7, 216, 4096}[round % 5];
    const int stopAfter = round % 7 == 0 ? 3 : -1;
    SCOPED_TRACE(testing::Message() << "round " << round << " chunk " << chunk);
    const Outcome ref = Decode<T4ReferenceDecoder>(data, 4096, stopAfter);
    const Outcome fast = Decode<T4Decoder>(data, chunk, stopAfter);
    ASSERT_EQ(fast.lines.size(), ref.lines.size());
    EXPECT_EQ(fast.lines, ref.lines);
    EXPECT_EQ(fast.badCodes, ref.badCodes);
    if (fast.result != FeedResult::kNeedMore || ref.result != FeedResult::kNeedMore) {
      EXPECT_EQ(fast.result, ref.result);
    }
  }
}

}  // namespace
}  // namespace tv::t4
