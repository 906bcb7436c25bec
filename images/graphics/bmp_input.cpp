// Windows bitmap input: one page. Monochrome bitmaps are read row by row
// from the file; bitmaps of 4, 8, 16, 24 or 32 bits per pixel are first
// reduced to black and white by ordered dithering, in memory.
#include <algorithm>
#include <new>
#include <vector>

#include "images/graphics/graphics_file.h"
#include "images/graphics/graphics_input.h"
#include "images/graphics/graphics_rows.h"
#include "platform/core/byte_order.h"
#include "platform/core/error_codes.h"

namespace tv {

// Each f stays at or below 31, so entries are multiples of 4 from 0 to 124. For example, (0,0)
// gives 0, (1,0) gives 64 and (0,1) gives 96. A pixel whose (r+g+b)/3 exceeds 124 is therefore
// always white.
TDitherMatrix::TDitherMatrix() {
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      int f = 0;
      for (int k = 0; k < 4; ++k) {
        const int bi = (i >> k) & 1;
        const int bj = (j >> k) & 1;
        f = (2 * f) | (2 * (bi ^ bj)) | bj;
      }
      table_[i][j] = static_cast<uint8_t>(4 * f);
    }
  }
}

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint16_t kBmpSignature = 19778;  // "BM"
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// BmpOpen fills this state, and BmpReadLine then advances nextRow, one row per call.
struct BmpState {
  GraphicsFile file;
  uint32_t width = 0;
  uint32_t rows = 0;
  // Bytes of one packed output row at one bit per pixel. stride is instead the source row, padded
  // to a multiple of 4 bytes.
  uint32_t bytesPerRow = 0;
  uint8_t lastMask = 0xFF;
  uint64_t stride = 0;
  uint64_t dataStart = 0;
  bool bottomUp = true;
  bool index1White = true;  // monochrome: the palette entry of a 1 bit is white
  uint32_t nextRow = 0;     // rows delivered, counted from the top
  std::vector<uint8_t> row;
  // Dithered image (1 = black), rows of bytesPerRow from the top; empty for
  // a monochrome file.
  std::vector<uint8_t> dithered;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// This is an unweighted sum. It is used only to compare the two entries of a monochrome palette.
int Luminance(const Rgb& c) { return c.r + c.g + c.b; }

// Shift and width of a bit-field mask, to scale a channel to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Scales a channel to 0..255 with rounding. For mask 0x7C00 (shift 10, bits 5, max 31), a value
  // of 31 gives 255 and a value of 16 gives (4080+15)/31 = 132.
  int Value(uint32_t px) const {
    if (mask == 0 || bits == 0) return 0;
    const uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Only the lowest contiguous bits of a mask count.
    const uint32_t v = ((px & mask) >> shift) & max;
    return static_cast<int>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
  }
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  // A non-zero mask makes the first loop stop at the lowest set bit. The second loop counts the
  // contiguous set bits above it, so 0x00F0 gives shift 4 and bits 4.
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
  return c;
}

int ReadPalette(BmpState& st, uint64_t at, uint32_t entries, std::vector<Rgb>& palette) {
  palette.clear();
  // The palette is clipped to the whole entries that fit in the file. Indices past it leave the
  // pixel's colour zero, which always dithers black.
  if (at + static_cast<uint64_t>(entries) * 4 > st.file.Size()) {
    entries = at < st.file.Size() ? static_cast<uint32_t>((st.file.Size() - at) / 4) : 0;
  }
  st.file.Seek(at);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t q[4];
    const int rc = st.file.ReadExact(q, 4, ecBadGraphicsFormat);
    if (rc != 0) return rc;
    // Entries are stored blue, green, red, and the fourth byte is ignored.
    palette.push_back(Rgb{q[2], q[1], q[0]});
  }
  return 0;
}

// Reduces the source rows to black and white with the dither matrix.
int Dither(BmpState& st, int bitCount, const std::vector<Rgb>& palette, const Channel& red,
           const Channel& green, const Channel& blue) {
  static const TDitherMatrix matrix;
  // The whole image is dithered at open time, rows top to bottom, and kept in memory as rows x
  // bytesPerRow bytes.
  st.dithered.assign(static_cast<size_t>(st.rows) * st.bytesPerRow, 0);
  std::vector<uint8_t> src(st.stride);
  for (uint32_t y = 0; y < st.rows; ++y) {
    // Bottom-up files store the lowest row first, so top row y is read from stored row rows-1-y.
    const uint64_t rowAt = st.bottomUp ? st.dataStart + (st.rows - 1 - y) * st.stride
                                       : st.dataStart + y * st.stride;
    st.file.Seek(rowAt);
    const int rc = st.file.ReadExact(src.data(), st.stride, ecBadGraphicsFormat);
    if (rc != 0) return rc;
    uint8_t* out = st.dithered.data() + static_cast<size_t>(y) * st.bytesPerRow;
    for (uint32_t x = 0; x < st.width; ++x) {
      Rgb c;
      switch (bitCount) {
        case 4:
        case 8: {
          // In a 4-bit row the high nibble holds the left pixel of each pair.
          const unsigned index =
              bitCount == 8 ? src[x] : ((src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F);
          if (index < palette.size()) c = palette[index];
          break;
        }
        case 16: {
          const uint32_t px = Le16(&src[2 * x]);
          c = Rgb{red.Value(px), green.Value(px), blue.Value(px)};
          break;
        }
        case 24:
          c = Rgb{src[3 * x + 2], src[3 * x + 1], src[3 * x]};
          break;
        case 32: {
          const uint32_t px = Le32(&src[4 * x]);
          c = Rgb{red.Value(px), green.Value(px), blue.Value(px)};
          break;
        }
        default:
          break;
      }
      // The threshold uses source coordinates, so the pattern repeats every 16 pixels across and
      // down.
      if (!matrix.White(static_cast<int>(x), static_cast<int>(y), c.r, c.g, c.b)) {
        out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return 0;
}

int BmpOpen(FaxConvertData& cvt, const std::string& name) {
  auto* st = InputState<BmpState>(cvt);
  int rc = st->file.Open(name);
  if (rc != 0) return rc;
  uint8_t h[kFileHeaderSize + kInfoHeaderSize];
  rc = st->file.ReadExact(h, sizeof h, ecBadGraphicsFormat);
  if (rc != 0) return rc;
  const uint8_t* info = h + kFileHeaderSize;
  const uint32_t offBits = Le32(h + 10);
  const uint32_t infoSize = Le32(info);
  const auto width = static_cast<int32_t>(Le32(info + 4));
  const auto height = static_cast<int32_t>(Le32(info + 8));
  const uint16_t bitCount = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  const uint32_t clrUsed = Le32(info + 32);
  if (Le16(h) != kBmpSignature || infoSize < kInfoHeaderSize) return ecBadGraphicsFormat;
  // A negative height marks rows stored top to bottom. Widths beyond the fax line are refused
  // rather than scaled.
  if (width <= 0 || width > cvt.lineWidth || height == 0 || height == INT32_MIN) {
    return ecBadGraphicsFormat;
  }
  st->width = static_cast<uint32_t>(width);
  st->rows = static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  st->bottomUp = height > 0;
  st->bytesPerRow = (st->width + 7) / 8;
  st->lastMask = LastByteMask(st->width);
  // Source rows are padded to 4 bytes. For example, 100 pixels at 24 bits per pixel give
  // (2400+31)/32*4 = 300 bytes, while bytesPerRow is 13.
  st->stride = (static_cast<uint64_t>(st->width) * bitCount + 31) / 32 * 4;

  const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
  const bool direct = bitCount == 16 || bitCount == 24 || bitCount == 32;
  if (!paletted && !direct) return ecBadGraphicsFormat;
  // Only uncompressed data is read, or bit-field masks at 16 or 32 bits per pixel.
  if (compression != kBiRgb && !(compression == kBiBitfields && (bitCount == 16 || bitCount == 32))) {
    return ecBadGraphicsFormat;
  }

  // The pixel rows: where the header says they start, or else the last
  // rows x stride bytes of the file.
  const uint64_t size = st->file.Size();
  const uint64_t need = st->stride * st->rows;
  const uint64_t headers = kFileHeaderSize + infoSize;
  // If offBits points inside the headers or leaves too little room, the rows are taken from the
  // end of the file. A file too short even for that is refused.
  if (offBits >= headers && offBits + need <= size) {
    st->dataStart = offBits;
  } else if (need + headers <= size) {
    st->dataStart = size - need;
  } else {
    return ecBadGraphicsFormat;
  }

  std::vector<Rgb> palette;
  if (paletted) {
    // A non-zero clrUsed below 2^bitCount limits the palette; otherwise every index gets an entry,
    // for example 2 entries for a 1-bit file.
    const uint32_t entries = (clrUsed != 0 && clrUsed < (1u << bitCount)) ? clrUsed : (1u << bitCount);
    rc = ReadPalette(*st, headers, entries, palette);
    if (rc != 0) return rc;
  }
  if (bitCount == 1) {
    // When entry 1 is at least as bright as entry 0, a 1 bit means white, and BmpReadLine inverts
    // the row so that 1 = black. A palette of fewer than two entries is read the same way.
    st->index1White =
        palette.size() < 2 || Luminance(palette[1]) >= Luminance(palette[0]);
    st->dithered.clear();
  } else {
    Channel red, green, blue;
    if (compression == kBiBitfields) {
      uint8_t masks[12];
      // The three channel masks follow the 40-byte info header directly.
      st->file.Seek(kFileHeaderSize + kInfoHeaderSize);
      rc = st->file.ReadExact(masks, sizeof masks, ecBadGraphicsFormat);
      if (rc != 0) return rc;
      red = MakeChannel(Le32(masks));
      green = MakeChannel(Le32(masks + 4));
      blue = MakeChannel(Le32(masks + 8));
    } else if (bitCount == 16) {
      // Without bit fields, 16-bit pixels use 5-5-5 masks and 32-bit pixels use 8-bit channels.
      // 24-bit pixels bypass the channels and read their bytes directly.
      red = MakeChannel(0x7C00);
      green = MakeChannel(0x03E0);
      blue = MakeChannel(0x001F);
    } else {
      red = MakeChannel(0x00FF0000);
      green = MakeChannel(0x0000FF00);
      blue = MakeChannel(0x000000FF);
    }
    rc = Dither(*st, bitCount, palette, red, green, blue);
    if (rc != 0) return rc;
  }
  st->row.assign(st->bytesPerRow, 0);
  st->nextRow = 0;
  PlaceInputImage(cvt, static_cast<int>(st->width));
  cvt.bytesRead = 0;
  // Progress counts output bytes, one bytesPerRow per delivered row.
  cvt.bytesTotal = static_cast<int64_t>(st->rows) * st->bytesPerRow;
  return 0;
}

int BmpReadLine(FaxConvertData& cvt, uint8_t* data, int& len, bool& endOfPage,
                bool& morePages) {
  auto* st = InputState<BmpState>(cvt);
  len = 0;
  morePages = false;
  // morePages is always false, because a bitmap has one page.
  if (st->nextRow >= st->rows) {
    endOfPage = true;
    return 0;
  }
  endOfPage = false;
  uint8_t* row = st->row.data();
  const uint32_t y = st->nextRow;
  if (!st->dithered.empty()) {
    std::copy_n(st->dithered.data() + static_cast<size_t>(y) * st->bytesPerRow, st->bytesPerRow,
                row);
  } else {
    const uint64_t at = st->bottomUp ? st->dataStart + (st->rows - 1 - y) * st->stride
                                     : st->dataStart + y * st->stride;
    st->file.Seek(at);
    // Open has already checked that every row lies within the file size measured then.
    const int rc = st->file.ReadExact(row, st->bytesPerRow, -ecReadBeyondEOF);
    if (rc != 0) return rc;
    if (st->index1White) {
      for (uint32_t i = 0; i < st->bytesPerRow; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
  }
  // Clears the pad bits past the width. For width 100, 100 & 7 = 4, so the mask 0xF0 keeps 4 bits.
  row[st->bytesPerRow - 1] &= st->lastMask;
  PlaceRow(cvt, row, st->bytesPerRow, data, len);
  ++st->nextRow;
  cvt.bytesRead += st->bytesPerRow;
  return 0;
}

void BmpClose(FaxConvertData& cvt) {
  auto* st = InputState<BmpState>(cvt);
  st->file.Close();
  // Frees the dithered image, not merely empties it, since it can be large.
  st->dithered.clear();
  st->dithered.shrink_to_fit();
}

}  // namespace

int CreateBmpConverter(std::unique_ptr<FaxConvertData>& out) {
  // Allocation failure is reported as -ecOutOfMemory instead of throwing.
  std::shared_ptr<BmpState> st(new (std::nothrow) BmpState);
  if (st == nullptr) return -ecOutOfMemory;
  return CreateFaxConverter(out, st, FaxInputKind{BmpOpen, BmpReadLine, BmpClose}, "BMP");
}

}  // namespace tv
