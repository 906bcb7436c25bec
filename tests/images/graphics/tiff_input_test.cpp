#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "images/apf/apf_file.h"
#include "images/graphics/graphics_input.h"
#include "platform/core/error_codes.h"
#include "tests/images/graphics/graphics_fixture.h"
#include "tests/images/graphics/tiff_writer.h"

namespace tv::testing {
namespace {

// Pixels of a grey or colour page as libtiff decodes them: (R + G + B) / 3
// per pixel, rows from the top.
struct Luminance {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  uint8_t At(uint32_t x, uint32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
};

Luminance DecodeWithLibtiff(const std::string& path) {
  Luminance l;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return l;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
  std::vector<uint32_t> rgba(static_cast<size_t>(l.width) * l.height);
  EXPECT_EQ(TIFFReadRGBAImageOriented(t, l.width, l.height, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
  TIFFClose(t);
  for (uint32_t p : rgba) l.px.push_back(static_cast<uint8_t>((TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p)) / 3));
  return l;
}

// The designed ordered dithering of one line of luminance.
std::vector<uint8_t> Dithered(const std::vector<uint8_t>& lum, uint32_t y, size_t keep = 256) {
  static const TDitherMatrix m;
  std::vector<uint8_t> line(keep, 0);
  for (size_t x = 0; x < lum.size(); ++x) {
    if (!(m.Entry(static_cast<int>(x), static_cast<int>(y)) < lum[x])) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return line;
}

// Test pictures: a photograph-like colour field, and a grey scan with
// text-like strokes on a light background.
uint8_t PhotoSample(uint32_t x, uint32_t y, unsigned c) {
  return static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x / 7) ^ (y / 5)) * 11) & 0xFF);
}
uint8_t ScanSample(uint32_t x, uint32_t y) {
  const bool stroke = (x / 3) % 17 == 0 || (y % 40 < 4 && x % 300 < 200);
  return stroke ? static_cast<uint8_t>(20 + (x + y) % 30) : static_cast<uint8_t>(200 + (x * 7 + y * 3) % 50);
}

class TiffTest : public GraphicsTest {
 protected:
  static bool Tiffcp(const std::string& options, const std::string& from, const std::string& to) {
    return std::system(("tiffcp " + options + " '" + from + "' '" + to + "' 2>/dev/null").c_str()) == 0;
  }
};

// ------------------------------------------------ one-bit pages as designed

struct DesignCase {
  const char* name;
  const char* mode;  // "w" little-endian, "wb" big-endian
  uint16_t compression;
  uint16_t photometric;
  uint32_t rowsPerStrip;
  int width;
};

TEST_F(TiffTest, UncompressedAndPackBitsPagesAsDesigned) {
  const DesignCase cases[] = {
      {"uncompressed, one strip", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1000, 1001},
      {"uncompressed, strips of 7, black is zero", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 7, 203},
      {"big-endian PackBits", "wb", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 5, 1728},
      {"PackBits, black is zero, strips of 1", "w", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 1, 77},
      {"big-endian uncompressed", "wb", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 3, 64},
  };
  for (const DesignCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image im = Pattern(c.width, 31);
    TiffPage page = BilevelPage(im.rows, static_cast<uint32_t>(im.width), c.compression, FILLORDER_MSB2LSB);
    page.photometric = c.photometric;
    page.rowsPerStrip = c.rowsPerStrip;
    if (c.photometric == PHOTOMETRIC_MINISBLACK) {
      page.row = [&im](uint32_t y) {
        std::vector<uint8_t> r = im.rows[y];
        for (auto& b : r) b = static_cast<uint8_t>(~b);
        return r;
      };
    }
    ASSERT_TRUE(WriteTiff(Path("a.tif"), {page}, c.mode));
    auto cvt = Core(CreateTiffConverter);
    ExpectImage(ReadPages(*cvt, Path("a.tif")), im);
    EXPECT_EQ(cvt->bytesTotal, static_cast<int64_t>(im.Bpr()) * im.height);
    EXPECT_EQ(cvt->bytesRead, cvt->bytesTotal);
  }
}

TEST_F(TiffTest, CommonPlacementRules) {
  const Image im = Pattern(800, 4);
  ASSERT_TRUE(WriteTiff(Path("a.tif"), {BilevelPage(im.rows, 800, COMPRESSION_NONE)}));
  {
    auto cvt = Core(CreateTiffConverter, kDefaultConvertOptions);
    ExpectImage(ReadPages(*cvt, Path("a.tif")), im, (1728 - 1600) / 32);
    EXPECT_TRUE(cvt->doubleWidth);
  }
  {
    auto cvt = Core(CreateTiffConverter, kDefaultConvertOptions);
    SetConverterResolution(*cvt, true);  // fine: never doubled
    ExpectImage(ReadPages(*cvt, Path("a.tif")), im, (1728 - 800) / 16);
    EXPECT_FALSE(cvt->doubleWidth);
  }
}

// --------------------------------------------------------- fax documents

// Fill order 2 (least significant bit first) is the usual order of fax
// software; read with the bits of every byte reversed, the page came out
// wrong without an error. Both orders, in every fax coding, give the image.
TEST_F(TiffTest, FillOrderDoesNotChangeThePage) {
  const Image im = Pattern(1728, 40, 3);
  const struct {
    const char* name;
    uint16_t compression;
    uint32_t options;
  } codings[] = {
      {"uncompressed", COMPRESSION_NONE, 0},
      {"Group 3 1-D", COMPRESSION_CCITTFAX3, 0},
      {"Group 3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
      {"Group 4", COMPRESSION_CCITTFAX4, 0},
  };
  for (const auto& c : codings) {
    for (uint16_t order : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
      SCOPED_TRACE(std::string(c.name) + (order == FILLORDER_LSB2MSB ? ", fill order 2" : ", fill order 1"));
      TiffPage page = BilevelPage(im.rows, 1728, c.compression, order);
      page.group3Options = c.options;
      ASSERT_TRUE(WriteTiff(Path("fax.tif"), {page}));
      auto cvt = Core(CreateTiffConverter);
      ExpectImage(ReadPages(*cvt, Path("fax.tif")), im);
    }
  }
}

// Every page of a multi-page fax arrives, each with the resolution its
// YResolution gives (98: normal, 196: fine), unless the caller fixes one;
// a thumbnail between the pages is no page.
TEST_F(TiffTest, EveryPageWithItsOwnResolution) {
  std::vector<Image> images = {Pattern(1728, 30, 0), Pattern(1728, 55, 1), Pattern(1728, 20, 2)};
  const float yDpi[] = {98, 196, 97.79f};
  std::vector<TiffPage> pages;
  for (size_t i = 0; i < images.size(); ++i) {
    TiffPage p = BilevelPage(images[i].rows, 1728, i == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    p.group3Options = i == 2 ? GROUP3OPT_2DENCODING : 0;
    p.xDpi = 204;
    p.yDpi = yDpi[i];
    pages.push_back(p);
    if (i == 0) {
      TiffPage thumb = BilevelPage({std::vector<uint8_t>(2, 0xFF)}, 16, COMPRESSION_NONE);
      thumb.subfileType = FILETYPE_REDUCEDIMAGE;
      pages.push_back(thumb);
    }
  }
  ASSERT_TRUE(WriteTiff(Path("three.tif"), pages));

  auto cvt = Core(CreateTiffConverter);
  SetConverterMargins(*cvt, 0, 0);
  cvt->resolutionFromInput = true;
  ASSERT_EQ(ConvertToApfFile(*cvt, Path("three.tif"), Path("three.apf")), 0);
  EXPECT_EQ(cvt->inputPages, 3);
  const auto decoded = DecodeApfPages(Path("three.apf"));
  ASSERT_EQ(decoded.size(), 3u);
  for (size_t p = 0; p < 3; ++p) {
    ASSERT_EQ(decoded[p].size(), static_cast<size_t>(images[p].height)) << "page " << p + 1;
    for (int y = 0; y < images[p].height; ++y) ASSERT_EQ(decoded[p][y], Placed(images[p].rows[y], 0)) << y;
  }
  EXPECT_EQ(ApfPageFlags(Path("three.apf")),
            (std::vector<uint16_t>{pfLineRecords, pfLineRecords | pfHighRes, pfLineRecords}));

  // The caller's own resolution holds for every page.
  auto fixed = Core(CreateTiffConverter);
  SetConverterResolution(*fixed, true);
  ASSERT_EQ(ConvertToApfFile(*fixed, Path("three.tif"), Path("fine.apf")), 0);
  EXPECT_EQ(ApfPageFlags(Path("fine.apf")), std::vector<uint16_t>(3, pfLineRecords | pfHighRes));
}

// A page longer than a fax page stays one page.
TEST_F(TiffTest, LongPageStaysOnePage) {
  const Image im = Pattern(1728, 6000, 4);
  ASSERT_TRUE(WriteTiff(Path("long.tif"), {BilevelPage(im.rows, 1728, COMPRESSION_CCITTFAX4)}));
  auto cvt = Core(CreateTiffConverter);
  ExpectImage(ReadPages(*cvt, Path("long.tif")), im);
}

// ------------------------------------------------ grey and colour pages

// Each kind of grey, palette and colour page is dithered from the pixels
// libtiff itself decodes; tiled pages too.
TEST_F(TiffTest, GreyAndColourPagesAreDitheredFromLibtiffsPixels) {
  const uint32_t w = 300, h = 70;
  std::vector<uint16_t> palette;
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned i = 0; i < 16; ++i) palette.push_back(static_cast<uint16_t>(((i * (5 + c * 3)) & 15) * 4369));
  struct Case {
    const char* name;
    TiffPage page;
    const char* tiffcp;  // rewritten by tiffcp with these options, when given
  };
  auto rgb = [&](uint16_t compression) {
    TiffPage p;
    p.width = w;
    p.height = h;
    p.bitsPerSample = 8;
    p.samples = 3;
    p.photometric = PHOTOMETRIC_RGB;
    p.compression = compression;
    p.rowsPerStrip = 16;
    p.row = [w](uint32_t y) {
      std::vector<uint8_t> r;
      for (uint32_t x = 0; x < w; ++x)
        for (unsigned c = 0; c < 3; ++c) r.push_back(PhotoSample(x, y, c));
      return r;
    };
    return p;
  };
  TiffPage grey16;
  grey16.width = w;
  grey16.height = h;
  grey16.bitsPerSample = 16;
  grey16.photometric = PHOTOMETRIC_MINISBLACK;
  grey16.compression = COMPRESSION_ADOBE_DEFLATE;
  grey16.row = [w](uint32_t y) {
    std::vector<uint8_t> r;
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t v = static_cast<uint16_t>(ScanSample(x, y) * 257);
      r.push_back(static_cast<uint8_t>(v));  // little-endian host order
      r.push_back(static_cast<uint8_t>(v >> 8));
    }
    return r;
  };
  TiffPage greyWhite = grey16;
  greyWhite.bitsPerSample = 8;
  greyWhite.photometric = PHOTOMETRIC_MINISWHITE;
  greyWhite.compression = COMPRESSION_LZW;
  greyWhite.row = [w](uint32_t y) {
    std::vector<uint8_t> r;
    for (uint32_t x = 0; x < w; ++x) r.push_back(static_cast<uint8_t>(255 - ScanSample(x, y)));
    return r;
  };
  TiffPage indexed;
  indexed.width = w;
  indexed.height = h;
  indexed.bitsPerSample = 4;
  indexed.photometric = PHOTOMETRIC_PALETTE;
  indexed.compression = COMPRESSION_LZW;
  indexed.colormap = palette;
  indexed.row = [w](uint32_t y) {
    std::vector<uint8_t> r((w + 1) / 2, 0);
    for (uint32_t x = 0; x < w; ++x) r[x / 2] |= static_cast<uint8_t>(((x + y / 3) & 15) << (x % 2 ? 0 : 4));
    return r;
  };
  const Case cases[] = {
      {"colour photo, JPEG", rgb(COMPRESSION_JPEG), nullptr},
      {"RGB, LZW", rgb(COMPRESSION_LZW), nullptr},
      {"RGB, tiled, Deflate", rgb(COMPRESSION_NONE), "-t -w 64 -l 32 -c zip"},
      {"16-bit grey, Deflate", grey16, nullptr},
      {"8-bit grey, white is zero, LZW", greyWhite, nullptr},
      {"4-bit palette, LZW", indexed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteTiff(Path("src.tif"), {c.page}));
    std::string file = Path("src.tif");
    if (c.tiffcp != nullptr) {
      ASSERT_TRUE(Tiffcp(c.tiffcp, file, Path("tiled.tif")));
      file = Path("tiled.tif");
    }
    const Luminance lum = DecodeWithLibtiff(file);
    auto cvt = Core(CreateTiffConverter);
    const ReadResult r = ReadPages(*cvt, file);
    ASSERT_EQ(r.rc, 0) << cvt->errorDetail;
    ASSERT_EQ(r.pages.size(), 1u);
    ASSERT_EQ(r.pages[0].size(), h);
    for (uint32_t y = 0; y < h; ++y) {
      std::vector<uint8_t> row(lum.px.begin() + y * w, lum.px.begin() + (y + 1) * w);
      ASSERT_EQ(r.pages[0][y], Dithered(row, y)) << "row " << y;
    }
  }
}

// A grey scan at 300 dpi is wider than the fax line: it is scaled down to
// what the line codes after the margin, never cut, with its proportions
// (300 x 300 dpi on a 204 x 196 page), and its page is fine.
TEST_F(TiffTest, WideScanIsScaledDownNeverCut) {
  const uint32_t w = 2400, h = 600;
  TiffPage scan;
  scan.width = w;
  scan.height = h;
  scan.bitsPerSample = 8;
  scan.photometric = PHOTOMETRIC_MINISBLACK;
  scan.compression = COMPRESSION_LZW;
  scan.rowsPerStrip = 64;
  scan.xDpi = scan.yDpi = 300;
  scan.row = [w](uint32_t y) {
    std::vector<uint8_t> r;
    for (uint32_t x = 0; x < w; ++x) r.push_back(x < 3 || x >= w - 3 ? 0 : ScanSample(x, y));
    return r;
  };
  ASSERT_TRUE(WriteTiff(Path("scan.tif"), {scan}));
  const Luminance lum = DecodeWithLibtiff(Path("scan.tif"));

  auto cvt = Core(CreateTiffConverter, kDefaultConvertOptions);
  cvt->resolutionFromInput = true;
  const uint32_t outW = 1728 - 50;
  const uint32_t outH = static_cast<uint32_t>(std::llround(h * (double(outW) / w) * 196.0 / 204.0));
  const ReadResult r = ReadPages(*cvt, Path("scan.tif"));
  ASSERT_EQ(r.rc, 0) << cvt->errorDetail;
  EXPECT_TRUE(cvt->highRes);
  EXPECT_EQ(cvt->centerOffset, 0);
  ASSERT_EQ(r.pages.size(), 1u);
  ASSERT_EQ(r.pages[0].size(), outH);
  for (uint32_t y = 0; y < outH; ++y) {
    // Each pixel of the line: the mean of the scan's pixels it stands for.
    const uint32_t y0 = y * h / outH, y1 = std::max(y0 + 1, (y + 1) * h / outH);
    std::vector<uint8_t> mean(outW);
    for (uint32_t x = 0; x < outW; ++x) {
      const uint32_t x0 = x * w / outW, x1 = (x + 1) * w / outW;
      uint64_t sum = 0;
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) sum += lum.At(sx, sy);
      mean[x] = static_cast<uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
    }
    ASSERT_EQ(r.pages[0][y], Dithered(mean, y)) << "line " << y;
    // The black edges of the scan are the first and the last pixel.
    ASSERT_TRUE(Black(r.pages[0][y], 0) && Black(r.pages[0][y], outW - 1) && !Black(r.pages[0][y], outW));
  }
}

// One-bit pages wider than the line keep a pixel black when a third of what
// it stands for is black: strokes of one pixel survive; a normal page gets
// half as many lines.
TEST_F(TiffTest, WideOneBitPageKeepsThinStrokes) {
  const uint32_t w = 3456, h = 40;  // twice the line
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w / 8, 0));
  for (uint32_t y = 0; y < h; ++y) rows[y][100] = 0x01;  // a one-pixel stroke at 807
  std::fill(rows[21].begin(), rows[21].end(), 0xFF);     // a one-row rule
  TiffPage page = BilevelPage(rows, w, COMPRESSION_CCITTFAX4);
  page.xDpi = page.yDpi = 408;
  ASSERT_TRUE(WriteTiff(Path("wide.tif"), {page}));
  auto cvt = Core(CreateTiffConverter);
  SetConverterMargins(*cvt, 0, 0);
  cvt->resolutionFromInput = true;  // 408 dpi: fine
  ReadResult r = ReadPages(*cvt, Path("wide.tif"));
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.pages[0].size(), std::llround(h * 0.5 * 196 / 204));
  for (const auto& line : r.pages[0]) EXPECT_TRUE(Black(line, 403));
  EXPECT_EQ(CountBlack(r.pages[0][10]), 1728u);  // the rule

  auto normal = Core(CreateTiffConverter);
  SetConverterMargins(*normal, 0, 0);
  r = ReadPages(*normal, Path("wide.tif"));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pages[0].size(), std::llround(h * 0.5 * 98 / 204));
}

// ------------------------------------------------------------ failures

TEST_F(TiffTest, DamagedFilesAreRefusedWithNothingLeft) {
  const Image im = Pattern(1728, 200, 5);
  ASSERT_TRUE(WriteTiff(Path("good.tif"), {BilevelPage(im.rows, 1728, COMPRESSION_CCITTFAX4),
                                           BilevelPage(im.rows, 1728, COMPRESSION_CCITTFAX3)}));
  std::ifstream in(Path("good.tif"), std::ios::binary);
  const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(good.size(), 400u);
  // libtiff writes each page's data before its directory.
  auto spoiled = [&](size_t at, size_t n) {
    std::vector<uint8_t> b = good;
    for (size_t i = at; i < at + n && i < b.size(); ++i) b[i] = 0x00;
    return b;
  };
  const uint32_t firstDir = good[4] | good[5] << 8 | good[6] << 16 | static_cast<uint32_t>(good[7]) << 24;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not a TIFF", std::vector<uint8_t>(100, 'x')},
      {"empty file", {}},
      {"coded data wiped", spoiled(8, 600)},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + firstDir + 200)},
      {"first directory outside the file", [&] {
         std::vector<uint8_t> b = good;
         b[7] = 0x7F;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("bad.tif", c.bytes);
    auto cvt = Core(CreateTiffConverter);
    EXPECT_EQ(ConvertToApfFile(*cvt, file, Path("bad.apf")), ecBadGraphicsFormat);
    EXPECT_FALSE(cvt->errorDetail.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("bad.apf")));
  }
  auto cvt = Core(CreateTiffConverter);
  EXPECT_EQ(ReadPages(*cvt, Path("missing.tif")).rc, -ecFileNotFound);
}

// Directories and strip tables damaged in ways libtiff cannot write, laid
// out by hand: a little-endian header, one directory at offset 8, then the
// data. Entries give (tag, type, count, value); kData stands for the data's
// offset.
constexpr uint32_t kData = 0xFFFFFFFF;
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
std::vector<uint8_t> HandTiff(const std::vector<Entry>& entries, const std::vector<uint8_t>& data,
                              const char* magic = "II") {
  std::vector<uint8_t> b = {static_cast<uint8_t>(magic[0]), static_cast<uint8_t>(magic[1])};
  Put16(b, 42);
  Put32(b, 8);
  Put16(b, static_cast<uint16_t>(entries.size()));
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  for (const Entry& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, e.count);
    const uint32_t v = e.value == kData ? dataAt : e.value;
    if (e.type == 3) {
      Put16(b, static_cast<uint16_t>(v));
      Put16(b, 0);
    } else {
      Put32(b, v);
    }
  }
  Put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<Entry> Basic(uint32_t width, uint32_t rows, uint16_t compression) {
  return {{256, 4, 1, width}, {257, 4, 1, rows}, {258, 3, 1, 1},
          {259, 3, 1, compression}, {262, 3, 1, 0}, {273, 4, 1, kData}};
}

// Damaged structures are refused, and so is a size that would make the
// reader claim memory beyond reason.
TEST_F(TiffTest, DamagedStructuresAreRefused) {
  std::vector<Entry> noOffsets = Basic(8, 1, 1);
  noOffsets.pop_back();
  std::vector<Entry> noWidth = Basic(8, 1, 1);
  noWidth.erase(noWidth.begin());
  std::vector<Entry> outside = Basic(8, 1, 1);
  outside.back().value = 100000;  // strip beyond the end of the file
  std::vector<Entry> tooShort = Basic(64, 4, 1);  // 32 bytes needed, 8 present
  std::vector<Entry> tableOutside = Basic(8, 4, 1);
  tableOutside.push_back({278, 4, 1, 1});
  tableOutside[5] = {273, 4, 4, 5000};  // offset table beyond the file
  std::vector<Entry> tableShort = Basic(8, 4, 1);
  tableShort.push_back({278, 4, 1, 1});
  tableShort[5] = {273, 4, 2, kData};  // four strips, two offsets
  const std::vector<uint8_t> eight(8, 0x0F);
  // PackBits data that ends long before the million rows it claims.
  const std::vector<uint8_t> packBits = {0x80, 0xFD, 0xAA, 0x01, 0x11, 0x22, 0x05, 0x33};
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no byte-order mark", HandTiff(Basic(8, 1, 1), eight, "XX")},
      {"no strip offsets", HandTiff(noOffsets, eight)},
      {"no width", HandTiff(noWidth, eight)},
      {"strip outside the file", HandTiff(outside, eight)},
      {"strip cut short", HandTiff(tooShort, eight)},
      {"strip table outside the file", HandTiff(tableOutside, eight)},
      {"strip table too short", HandTiff(tableShort, eight)},
      {"PackBits data ends early", HandTiff(Basic(16, 1000000, COMPRESSION_PACKBITS), packBits)},
      {"directory cut short", std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 1}},
      {"2 billion pixels wide", HandTiff(Basic(2000000000, 1, 1), eight)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cvt = Core(CreateTiffConverter);
    EXPECT_EQ(ReadPages(*cvt, Write("bad.tif", c.file)).rc, ecBadGraphicsFormat);
  }
}

}  // namespace
}  // namespace tv::testing
