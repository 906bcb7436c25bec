// The unpacker: adaptation of normal pages, trimming, blank-line
// compression, stretching, raw pages and the component's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/bitmap_input.h"
#include "images/convert/fax_converter.h"
#include "images/unpack/fax_unpacker.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/support/temp_folder.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Fixture that writes each test's APF pages into its own temporary folder, so the files of
// different tests never meet.
class UnpackerTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Codes a bitmap as one page (left margin 0, no centring).
  std::string Page(const MonoBitmap& b, bool fine, const std::string& name = "page.apf") {
    std::unique_ptr<FaxConvertData> cvt;
    EXPECT_EQ(CreateBitmapConverter(cvt), 0);
    // Options are cleared before the margins and resolution are set, so the page is coded only
    // with the settings given here.
    ClearConverterOptions(*cvt, 0xFFFF);
    SetConverterMargins(*cvt, 0, 0);
    // fine selects the resolution that the unpacker later reports as frHigh and never adapts.
    SetConverterResolution(*cvt, fine);
    EXPECT_EQ(SetConverterBitmap(*cvt, &b), 0);
    EXPECT_EQ(ConvertToApfFile(*cvt, "", Path(name)), 0);
    return Path(name);
  }

  // A page with black marks on the given rows (pixel 0 and pixel `x`).
  static MonoBitmap Marked(int height, const std::vector<int>& rows, int x = 0) {
    MonoBitmap b(1728, height);
    for (int y : rows) {
      // Pixel 0 is marked on every listed row, so these rows are never blank even when x is 0.
      b.SetPixel(0, y, true);
      b.SetPixel(x, y, true);
    }
    return b;
  }

  // temp_ is declared before dir_, so it already exists when dir_ is initialised from its Path().
  test::TempFolder temp_{"telvane-unpack"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(UnpackerTest, NormalPagesAreAdaptedToSquarePixels) {
  MonoBitmap b(1728, 1100);
  // One black pixel per row at (y * 13) % 1728 keeps every row non-blank, so no row can be dropped
  // and each row can be found again after scaling.
  for (int y = 0; y < 1100; ++y) b.SetPixel((y * 13) % 1728, y, true);
  // The marks at 1726 and 1727 make the used width the full 1728, so trimming leaves the width
  // intact, and they give the half-width merge something to test.
  b.SetPixel(1727, 0, true);
  b.SetPixel(1726, 1, true);
  const std::string path = Page(b, false);
  TTvFaxUnpacker u;
  u.SetInFileName(path);
  // A normal-resolution page defaults to asDoubleHeight: source row y becomes output rows 2y and
  // 2y+1, so 1100 rows give 2200.
  EXPECT_EQ(u.AutoScaleMode(), asDoubleHeight);
  const MonoBitmap tall = u.UnpackPageToBitmap(1);
  ASSERT_EQ(tall.Height(), 2200);
  EXPECT_EQ(tall.Width(), 1728);
  for (int y = 0; y < 1100; ++y) {
    ASSERT_TRUE(tall.Pixel((y * 13) % 1728, 2 * y));
    ASSERT_TRUE(tall.Pixel((y * 13) % 1728, 2 * y + 1));
  }
  u.SetAutoScaleMode(asHalfWidth);
  const MonoBitmap narrow = u.UnpackPageToBitmap(1);
  EXPECT_EQ(narrow.Height(), 1100);
  // Halving the width maps pixel pairs (2x, 2x+1) onto output pixel x, so 1728 gives 864.
  EXPECT_EQ(narrow.Width(), 864);
  // Pixels 1726 and 1727 share output pixel 863; black wins.
  EXPECT_TRUE(narrow.Pixel(863, 0));
  EXPECT_TRUE(narrow.Pixel(863, 1));
  // Source pixels 1724 and 1725 are white in row 0, whose only other mark is at pixel 0.
  EXPECT_FALSE(narrow.Pixel(862, 0));
  u.SetAutoScaleMode(asNone);
  EXPECT_EQ(u.UnpackPageToBitmap(1).Height(), 1100);
  // Fine pages are never adapted.
  TTvFaxUnpacker f;
  f.SetInFileName(Page(b, true, "fine.apf"));
  EXPECT_EQ(f.UnpackPageToBitmap(1).Height(), 1100);
  EXPECT_EQ(f.FirstPageResolution(), frHigh);
  EXPECT_EQ(f.FirstPageWidth(), fwNormal);
}

TEST_F(UnpackerTest, BitmapIsTrimmedToItsUsedEvenWidth) {
  struct Case {
    int rightmost;  // pixel
    int width;      // expected bitmap width
  };
  // The width is rounded up to an even number of bytes: pixel 803 lies in byte 100, and 101 bytes
  // round up to 102, which is 816 pixels. Pixel 0 needs 1 byte, rounded up to 2, which is 16
  // pixels. Pixel 1727 needs 216 bytes, which is 1728 pixels.
  const Case cases[] = {{100 * 8 + 3, 816}, {101 * 8, 816}, {0, 16}, {1727, 1728}};
  for (const auto& c : cases) {
    TTvFaxUnpacker u;
    u.SetInFileName(Page(Marked(5, {2}, c.rightmost), true));
    const MonoBitmap b = u.UnpackPageToBitmap(1);
    EXPECT_EQ(b.Width(), c.width) << c.rightmost;
    EXPECT_EQ(b.Height(), 5);
    EXPECT_TRUE(b.Pixel(c.rightmost, 2));
  }
  TTvFaxUnpacker white;
  white.SetInFileName(Page(MonoBitmap(1728, 40), true));
  const MonoBitmap none = white.UnpackPageToBitmap(1);
  // An all-white page unpacks to an empty bitmap, width and height 0.
  EXPECT_EQ(none.Width(), 0);
  EXPECT_EQ(none.Height(), 0);
}

TEST_F(UnpackerTest, BlankLineCompression) {
  struct Case {
    int from, to;
    std::vector<int> marks;  // rows with black
    int height;
    int rows;  // rows of the result
  };
  // A blank run at least `from` long shrinks to `to` lines and a shorter run is kept. In the first
  // case, rows 1 to 4 are 4 lines and rows 6 to 14 are 9 lines.
  const Case cases[] = {
      {5, 2, {0, 5, 15}, 16, 3 + 4 + 2},   // 4 blank lines stay 4, 9 become 2
      {5, 2, {0}, 10, 1 + 2},              // 9 blank lines at the end become 2
      {3, 3, {0, 4}, 9, 2 + 3},            // trailing blank lines disappear
      {3, 3, {0, 2}, 4, 2 + 1},            // ...also a short run at the end
  };
  for (const auto& c : cases) {
    TTvFaxUnpacker u;
    u.SetInFileName(Page(Marked(c.height, c.marks), true));
    u.SetWhitespaceCompression(true);
    u.SetWhitespaceFrom(c.from);
    u.SetWhitespaceTo(c.to);
    EXPECT_EQ(u.UnpackPageToBitmap(1).Height(), c.rows) << c.from << "/" << c.to << " " << c.height;
  }
  std::unique_ptr<FaxUnpackData> core;
  ASSERT_EQ(CreateFaxUnpacker(core, nullptr, nullptr), 0);
  // A target larger than the threshold, and the pair (0, 1), are rejected with ecBadArgument. The
  // pair (0, 0) is accepted.
  EXPECT_EQ(SetWhitespace(*core, 2, 5), ecBadArgument);
  EXPECT_EQ(SetWhitespace(*core, 0, 1), ecBadArgument);
  EXPECT_EQ(SetWhitespace(*core, 0, 0), 0);
  TTvFaxUnpacker bad;
  bad.SetInFileName(Page(Marked(3, {0}), true));
  bad.SetWhitespaceCompression(true);
  bad.SetWhitespaceFrom(1);
  bad.SetWhitespaceTo(2);
  // The bad pair 1 and 2 is set on the component without complaint and only fails when the page is
  // unpacked.
  EXPECT_THROW(bad.UnpackPageToBitmap(1), EBadArgument);
}

TEST_F(UnpackerTest, ScalingStretchesWithBlackWinning) {
  MonoBitmap b(1728, 100);
  b.SetPixel(1, 1, true);  // merges with pixels 0, (0..1, 0..1)
  b.SetPixel(1727, 99, true);
  TTvFaxUnpacker u;
  u.SetInFileName(Page(b, true));
  u.SetHorizDiv(2);
  u.SetVertDiv(2);
  u.SetHorizMult(0);  // ignored
  // A multiplier of 0 is ignored, so the stored multiplier stays 1.
  EXPECT_EQ(u.HorizMult(), 1u);
  EXPECT_EQ(u.UnpackPageToBitmap(1).Width(), 1728);  // Scaling off
  u.SetScaling(true);
  // Dividing by 2 both ways gives 864 by 50. Source pixel (1,1) falls into output pixel (0,0) and
  // (1727,99) into (863,49), so black survives the merge.
  const MonoBitmap half = u.UnpackPageToBitmap(1);
  EXPECT_EQ(half.Width(), 864);
  EXPECT_EQ(half.Height(), 50);
  EXPECT_TRUE(half.Pixel(0, 0));
  EXPECT_TRUE(half.Pixel(863, 49));
  // The stretch is 6 across and 3 down. Pixel (2,2) lies in the block of half pixel (0,0), while
  // (3,3) lies one row of blocks lower, which is white.
  const MonoBitmap up = StretchBitmap(half, 1728 * 3, 150);
  EXPECT_TRUE(up.Pixel(2, 2));
  EXPECT_FALSE(up.Pixel(3, 3));
}

TEST_F(UnpackerTest, PagesAndFileErrors) {
  const std::string two = Path("two.apf");
  {
    ApfWriter w;
    ASSERT_EQ(w.Create(two), 0);
    for (int i = 0; i < 2; ++i) {
      // Both pages get the same line-record bytes, and page 2 unpacks to an empty bitmap.
      ASSERT_EQ(w.BeginPage(pfLineRecords), 0);
      const uint8_t eop[] = {0x0C, 0x00, 0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
      ASSERT_EQ(w.Write(eop, sizeof eop), 0);
      ASSERT_EQ(w.EndPage(), 0);
    }
    ASSERT_EQ(w.Finish(""), 0);
  }
  TTvFaxUnpacker u;
  u.SetInFileName(two);
  // The output name is the input path without its extension.
  EXPECT_EQ(u.OutFileName(), Path("two"));
  EXPECT_EQ(u.NumberOfPages(), 2);
  EXPECT_TRUE(u.UnpackPageToBitmap(2).Empty());
  try {
    // Page 3 of a 2-page file throws EFaxBadFormat carrying ecBadFaxFormat.
    u.UnpackPageToBitmap(3);
    ADD_FAILURE() << "page 3 of 2 was unpacked";
  } catch (const EFaxBadFormat& e) {
    EXPECT_EQ(e.ErrorCode(), ecBadFaxFormat);
  }
  u.SetInFileName(Path("missing.apf"));
  // For a missing file, the page count reports 0 instead of throwing, while FirstPageResolution
  // throws EInOutError.
  EXPECT_EQ(u.NumberOfPages(), 0);
  EXPECT_THROW(u.FirstPageResolution(), EInOutError);
  u.SetInFileName("");
  EXPECT_THROW(u.UnpackPageToBitmap(1), EInOutError);
}

// Raw page data (as received) wrapped in an APF file.
std::string RawPage(const std::string& path, const std::vector<uint8_t>& data, uint32_t claimed) {
  // The file header is packed at offset 0 and the page header at offset 64, and the page data
  // follows them.
  std::vector<uint8_t> file(64 + 16, 0);
  ApfFileHeader h = NewApfFileHeader();
  h.pageCount = 1;
  PackApfFileHeader(h, file.data());
  // The claimed data length may differ from data.size(), so a test can claim more or fewer bytes
  // than the file holds.
  PackApfPageHeader({claimed, pfHighRes}, file.data() + 64);
  file.insert(file.end(), data.begin(), data.end());
  // The temporary stream writes and closes at the end of the statement, before the path is
  // returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  return path;
}

TEST_F(UnpackerTest, RawPagesEndWithTheirDataOrReportTheShortfall) {
  // Two white lines: byte-aligned EOL, makeup 1728 and white 0.
  const std::vector<uint8_t> line = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
  std::vector<uint8_t> data;
  for (int i = 0; i < 2; ++i) data.insert(data.end(), line.begin(), line.end());
  data.push_back(0x00);
  data.push_back(0x80);  // an EOL closes the second line, then the data ends
  std::vector<int> lengths;
  std::unique_ptr<FaxUnpackData> u;
  // The callback records the length of every ulData delivery and returns 0 to go on decoding.
  ASSERT_EQ(CreateFaxUnpacker(u, nullptr, [&](FaxUnpackData&, unsigned what, const uint8_t*, int len, int) {
              if (what == ulData) lengths.push_back(len);
              return 0;
            }),
            0);
  // The page's data ends without an end-of-page mark: decoding stops there.
  const std::string exact = RawPage(Path("exact.apf"), data, static_cast<uint32_t>(data.size()));
  EXPECT_EQ(DecodeFaxPage(*u, exact, 1), 0);
  // Each decoded line arrives as 1728 pixels / 8 = 216 bytes.
  EXPECT_EQ(lengths, (std::vector<int>{216, 216}));
  // The file ends before the page's data does.
  const std::string cut = RawPage(Path("cut.apf"), data, static_cast<uint32_t>(data.size() + 100));
  // The page claims 100 more bytes than the file holds, so decoding fails with ecBadFaxFormat.
  EXPECT_EQ(DecodeFaxPage(*u, cut, 1), ecBadFaxFormat);
  // Bytes beyond dataLength (here: garbage) are never decoded.
  std::vector<uint8_t> more = data;
  for (int i = 0; i < 3; ++i) more.insert(more.end(), line.begin(), line.end());
  // lengths is cleared because the callback keeps adding across decodes.
  lengths.clear();
  EXPECT_EQ(DecodeFaxPage(*u, RawPage(Path("more.apf"), more, static_cast<uint32_t>(data.size())), 1), 0);
  EXPECT_EQ(lengths.size(), 2u);
}

TEST_F(UnpackerTest, AbortEndsThePageWithoutError) {
  TTvFaxUnpacker u;
  u.SetInFileName(Page(Marked(50, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true));
  int calls = 0;
  u.OnStatus = [&](TTvCustomFaxUnpacker& s, const std::string&, int, int64_t done, int64_t total) {
    EXPECT_LE(done, total);
    // The third status call sets uoAbort (with uoYield), which ends the page normally instead of
    // throwing.
    if (++calls == 3) s.SetOptions(uoYield | uoAbort);
  };
  // Progress comes after each line record; a line is complete at the EOL
  // that opens the next record, so three records hold two finished lines.
  const MonoBitmap b = u.UnpackPageToBitmap(1);
  EXPECT_EQ(b.Height(), 2);
}

TEST(UnpackerFlags, DoubleHeightAndHalfWidthExcludeEachOther) {
  std::unique_ptr<FaxUnpackData> u;
  ASSERT_EQ(CreateFaxUnpacker(u, nullptr, nullptr), 0);
  // The flags of a fresh unpacker are checked by value, and ufYield stays set through every later
  // call.
  EXPECT_EQ(u->flags, 3);
  SetUnpackerFlags(*u, ufHalfWidth);
  EXPECT_EQ(u->flags, ufYield | ufHalfWidth);
  // When both are asked for, half width is kept and double height dropped.
  SetUnpackerFlags(*u, ufDoubleHeight | ufHalfWidth);
  EXPECT_EQ(u->flags, ufYield | ufHalfWidth);
  // Double height alone replaces an earlier half width.
  SetUnpackerFlags(*u, ufDoubleHeight);
  EXPECT_EQ(u->flags, ufYield | ufDoubleHeight);
}

}  // namespace
}  // namespace tv
