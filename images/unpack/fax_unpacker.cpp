/*
 * Decodes one page of an APF file into raster lines and optionally into a page bitmap.
 * DecodeFaxPage reads the file and page headers, feeds the page data block by block (or record by
 * record) to the T4 decoder, and the decoder hands each decoded line to a PageSink. The sink
 * applies blank-line compression, inversion and normal-resolution adaptation, then calls the line
 * callback. UnpackPageToBitmap temporarily swaps in its own callback, collecting the rows in a
 * BitmapBuilder, then trims and stretches them. All per-page state lives in FaxUnpackData, so one
 * core decodes one page at a time.
 */
#include "images/unpack/fax_unpacker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Size of the input buffer allocated in CreateFaxUnpacker and the largest raw read per loop pass.
constexpr int kInputBlock = 4096;
// Number of rows by which the bitmap block grows at a time.
constexpr int kRowChunk = 1024;

// Pairs of pixels merged into one, black winning: for each byte the four
// output bits, for 1 = black (OR of each pair) and for 1 = white (AND).
struct HalfTables {
  uint8_t orPairs[256];
  uint8_t andPairs[256];
  HalfTables() {
    for (int b = 0; b < 256; ++b) {
      int o = 0, a = 0;
      for (int k = 0; k < 4; ++k) {
        // Pair k is bits 7-2k and 6-2k and becomes output bit 3-k; for example b = 0x80 gives
        // orPairs 0x8 and andPairs 0x0, while b = 0xC0 gives 0x8 for both.
        const int hi = (b >> (7 - 2 * k)) & 1;
        const int lo = (b >> (6 - 2 * k)) & 1;
        o |= (hi | lo) << (3 - k);
        a |= (hi & lo) << (3 - k);
      }
      orPairs[b] = static_cast<uint8_t>(o);
      andPairs[b] = static_cast<uint8_t>(a);
    }
  }
};
// The tables are built on the first call only; CreateFaxUnpacker calls this so that decoding never
// pays for it.
const HalfTables& Half() {
  static const HalfTables t;
  return t;
}

bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Passes decoded lines on: blank-line compression, inversion, double height
// or half width.
class PageSink : public t4::LineSink {
 public:
  explicit PageSink(FaxUnpackData& u) : u_(u) {}

  // Returning false asks the decoder to stop, after an error or when ufAbort is set. With
  // compression on, an all-zero line is only counted and held back; a non-blank line first
  // releases the held run.
  bool Line(const uint8_t* line, int bytes) override {
    if (u_.whitespaceFrom && u_.whitespaceTo) {
      if (AllZero(line, bytes)) {
        u_.blankRun += 1;
        u_.linesDone += 1;
        return Going();
      }
      FlushBlanks(false);
    }
    u_.linesDone += 1;
    Pass(line, bytes);
    // Yields every 16 lines; whatever the yield returns becomes the sink's error, which stops
    // decoding.
    if (error_ == 0 && (u_.flags & ufYield) && u_.yield && u_.linesDone % 16 == 0) {
      error_ = u_.yield();
    }
    return Going();
  }

  // Passes the held-back blank lines (at the end of the page they are
  // dropped when From equals To).
  void FlushBlanks(bool endOfPage) {
    // A run of at least From blank lines is replaced by To blank lines, and a shorter run passes
    // unchanged. For example, From 3 and To 1 turn a run of 5 into 1 but leave a run of 2 as 2.
    // Blank lines go out as length 0.
    if (u_.blankRun > 0 && !(endOfPage && u_.whitespaceFrom == u_.whitespaceTo)) {
      const int count = u_.blankRun >= u_.whitespaceFrom ? u_.whitespaceTo : u_.blankRun;
      for (int i = 0; i < count && error_ == 0; ++i) Pass(nullptr, 0);
    }
    u_.blankRun = 0;
  }

  int Error() const { return error_; }

 private:
  bool Going() const { return error_ == 0 && !(u_.flags & ufAbort); }

  void Emit(const uint8_t* data, int len) {
    // Once an error is recorded, later lines are dropped, so the first negative code is kept.
    if (error_ || !u_.lineCallback) return;
    const int rc = u_.lineCallback(u_, ulData, data, len, u_.pageNo);
    if (rc < 0) error_ = rc;
  }

  void Pass(const uint8_t* line, int len) {
    const uint8_t* data = line;
    uint8_t* work = u_.workLine.get();
    // Inverted data is written to workLine so that the decoder's buffer is never changed.
    if (len > 0 && u_.invert) {
      for (int i = 0; i < len; ++i) work[i] = static_cast<uint8_t>(~line[i]);
      data = work;
    }
    // High-resolution pages are passed as they are, whatever the adaptation flags say.
    if (u_.pageHeader.pageFlags & pfHighRes) {
      Emit(data, len);
    } else if ((u_.flags & ufDoubleHeight) && u_.lineCallback) {
      Emit(data, len);
      Emit(data, len);
    } else if ((u_.flags & ufHalfWidth) && len > 0) {
      // After inversion, 0 means black, so AND keeps black winning. Each pair of input bytes
      // yields one output byte, and an odd last byte is dropped.
      const uint8_t* t = u_.invert ? Half().andPairs : Half().orPairs;
      const int half = len / 2;
      for (int k = 0; k < half; ++k) {
        work[k] = static_cast<uint8_t>((t[data[2 * k]] << 4) | t[data[2 * k + 1]]);
      }
      Emit(work, half);
    } else {
      Emit(data, len);
    }
  }

  FaxUnpackData& u_;
  int error_ = 0;
};

}  // namespace

int CreateFaxUnpacker(std::unique_ptr<FaxUnpackData>& out, void* owner, UnpackLineFn lineCallback) {
  // Resets out first so that a failed call leaves it empty; on a buffer failure the partly built
  // core is freed by its unique_ptr.
  out.reset();
  auto u = std::unique_ptr<FaxUnpackData>(new (std::nothrow) FaxUnpackData);
  if (!u) return -ecOutOfMemory;
  u->inputBuffer.reset(new (std::nothrow) uint8_t[kInputBlock]);
  u->workLine.reset(new (std::nothrow) uint8_t[t4::kLineBufferBytes]);
  if (!u->inputBuffer || !u->workLine) return -ecOutOfMemory;
  u->owner = owner;
  u->lineCallback = std::move(lineCallback);
  u->flags = kDefaultUnpackFlags;
  Half();
  out = std::move(u);
  return 0;
}

void SetUnpackerFlags(FaxUnpackData& u, uint16_t flags) {
  // When both are asked for, both are dropped from the request, while the other bits still apply
  // and the current adaptation mode stays.
  if ((flags & ufDoubleHeight) && (flags & ufHalfWidth)) {
    flags = static_cast<uint16_t>(flags & ~(ufDoubleHeight | ufHalfWidth));
  }
  if (flags & ufDoubleHeight) u.flags = static_cast<uint16_t>(u.flags & ~ufHalfWidth);
  if (flags & ufHalfWidth) u.flags = static_cast<uint16_t>(u.flags & ~ufDoubleHeight);
  u.flags |= flags;
}

void ClearUnpackerFlags(FaxUnpackData& u, uint16_t flags) {
  u.flags = static_cast<uint16_t>(u.flags & ~flags);
}


int SetWhitespace(FaxUnpackData& u, int from, int to) {
  // From must be at least To, and To must not be negative. From > 0 with To = 0 is accepted and
  // removes such runs entirely.
  if (from < to || (from == 0 && to != 0) || to < 0) return ecBadArgument;
  u.whitespaceFrom = from;
  u.whitespaceTo = to;
  return 0;
}

void SetStretch(FaxUnpackData& u, int horizMult, int horizDiv, int vertMult, int vertDiv) {
  u.horizMult = horizMult > 0 ? horizMult : 1;
  u.horizDiv = horizDiv > 0 ? horizDiv : 1;
  u.vertMult = vertMult > 0 ? vertMult : 1;
  u.vertDiv = vertDiv > 0 ? vertDiv : 1;
}

// Resets the per-page counters before any check, so they describe only this page even when it
// fails.
int DecodeFaxPage(FaxUnpackData& u, std::FILE* file, const std::string& fileName, int pageNo) {
  u.blankRun = 0;
  u.linesDone = 0;
  u.badCodes = 0;
  u.pageNo = pageNo;
  int rc = ReadApfFileHeader(file, u.fileHeader);
  if (rc < 0) return rc;
  if (pageNo < 1 || pageNo > u.fileHeader.pageCount) return ecBadFaxFormat;
  rc = SeekApfPage(file, u.fileHeader, pageNo, u.pageHeader);
  if (rc < 0) return rc;
  const bool records = (u.pageHeader.pageFlags & pfLineRecords) != 0;
  u.bytesToUnpack = u.pageHeader.dataLength;
  u.bytesUnpacked = 0;

  if (u.lineCallback) {
    rc = u.lineCallback(u, ulStart, nullptr, 0, pageNo);
    if (rc < 0) return rc;
  }
  PageSink sink(u);
  t4::T4Decoder& decoder = u.decoder;
  decoder.StartPage();
  uint8_t* in = u.inputBuffer.get();
  // Unpacked bytes are clamped to the total because record mode counts two bytes per record beyond
  // its data and can run past the page length.
  auto status = [&] {
    if (u.statusCallback) {
      u.statusCallback(u, fileName, pageNo, std::min(u.bytesUnpacked, u.bytesToUnpack),
                       u.bytesToUnpack);
    }
  };

  int error = 0;
  for (;;) {
    // Fetch the next piece of page data.
    int n = 0;
    int fetchError = 0;
    bool more = true;
    if (records) {
      n = ReadLineRecord(file, in);
      if (n < 0) {
        fetchError = n;
        more = false;
      } else {
        // Each record adds two bytes beyond its data length to the count.
        u.bytesUnpacked += n + 2;
      }
    } else if (u.bytesUnpacked >= u.bytesToUnpack) {
      more = false;  // the page data is used up
    } else {
      // Never read beyond the page's own data.
      const int64_t left = u.bytesToUnpack - u.bytesUnpacked;
      const size_t want = static_cast<size_t>(std::min<int64_t>(kInputBlock, left));
      n = static_cast<int>(std::fread(in, 1, want, file));
      if (n <= 0) {
        fetchError = ecBadFaxFormat;
        more = false;
      } else {
        u.bytesUnpacked += n;
      }
    }
    t4::FeedResult r;
    // At the end of the data, Finish flushes the decoder. A fetch error is reported only if the
    // decoder still wanted more, so data used up exactly gives no error.
    if (!more) {
      r = decoder.Finish(sink);
      if (r == t4::FeedResult::kNeedMore) error = fetchError;  // the data ended early
      break;
    }
    r = decoder.Feed(in, static_cast<size_t>(n), sink);
    if (sink.Error()) break;
    status();
    // Any result other than kNeedMore, such as the end of the page, ends the loop.
    if (r != t4::FeedResult::kNeedMore) break;
    if (u.flags & ufAbort) break;
    if ((u.flags & ufYield) && u.yield && u.linesDone % 16 == 0) {
      error = u.yield();
      if (error < 0) break;
    }
  }
  u.badCodes = decoder.BadCodes();
  // An error from the loop takes precedence over one from the sink.
  if (error == 0) error = sink.Error();
  if (error < 0) return error;
  // Trailing blank lines are released as at the end of the page, where From equal to To drops
  // them.
  if (u.whitespaceFrom && u.whitespaceTo) sink.FlushBlanks(true);
  if (sink.Error() < 0) return sink.Error();
  status();
  if (u.lineCallback) {
    rc = u.lineCallback(u, ulEnd, nullptr, 0, pageNo);
    if (rc < 0) return rc;
  }
  return 0;
}

// Opens the file, decodes the page and always closes the file, returning the inner result.
int DecodeFaxPage(FaxUnpackData& u, const std::string& fileName, int pageNo) {
  int error = 0;
  std::FILE* f = OpenApfForReading(fileName, error);
  if (!f) return error;
  const int rc = DecodeFaxPage(u, f, fileName, pageNo);
  std::fclose(f);
  return rc;
}

// ------------------------------------------------------------ page bitmaps

namespace {

// Rows are stored at a fixed rowSize stride. widest is the largest count of bytes up to a row's
// last non-zero byte, and is at least 1.
struct BitmapBuilder {
  int rowSize = 216;
  int rows = 0;
  int widest = 1;
  bool anyBlack = false;
  std::vector<uint8_t> block;

  int AddRow(const uint8_t* data, int len) {
    // Grows by kRowChunk zero-filled rows, so the bytes after a short line stay white.
    if (static_cast<size_t>(rows + 1) * rowSize > block.size()) {
      try {
        block.resize(block.size() + static_cast<size_t>(kRowChunk) * rowSize, 0);
      } catch (const std::bad_alloc&) {
        return -ecOutOfMemory;
      }
    }
    uint8_t* row = block.data() + static_cast<size_t>(rows) * rowSize;
    // A line longer than the page's rows is cut to the row size.
    const int n = std::min(len, rowSize);
    if (n > 0) std::memcpy(row, data, static_cast<size_t>(n));
    rows += 1;
    // Scans backwards for the row's last non-zero byte to update widest.
    for (int i = n - 1; i >= 0; --i) {
      if (row[i]) {
        anyBlack = true;
        widest = std::max(widest, i + 1);
        break;
      }
    }
    return 0;
  }
};

}  // namespace

// Each output row ORs the source rows y0..y1 together, and an output pixel is black if any merged
// source pixel in x0..x1 is black. For example, 10 source rows into 4 output rows gives row 0 from
// rows 0..1 and row 1 from rows 2..4. When enlarging, y1 is forced to y0 + 1.
MonoBitmap StretchBitmap(const MonoBitmap& src, int width, int height) {
  if (width <= 0 || height <= 0 || src.Empty()) return MonoBitmap();
  MonoBitmap out(width, height);
  const int sw = src.Width();
  const int sh = src.Height();
  std::vector<uint8_t> merged(static_cast<size_t>(src.RowBytes()), 0);
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(static_cast<int64_t>(y) * sh / height);
    int y1 = static_cast<int>(static_cast<int64_t>(y + 1) * sh / height);
    if (y1 <= y0) y1 = y0 + 1;
    std::fill(merged.begin(), merged.end(), 0);
    for (int sy = y0; sy < y1 && sy < sh; ++sy) {
      const uint8_t* r = src.Row(sy);
      for (int i = 0; i < src.RowBytes(); ++i) merged[i] |= r[i];
    }
    uint8_t* o = out.Row(y);
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(static_cast<int64_t>(x) * sw / width);
      int x1 = static_cast<int>(static_cast<int64_t>(x + 1) * sw / width);
      if (x1 <= x0) x1 = x0 + 1;
      bool black = false;
      for (int sx = x0; sx < x1 && sx < sw && !black; ++sx) {
        black = (merged[sx >> 3] >> (7 - (sx & 7))) & 1;
      }
      if (black) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return out;
}

int UnpackPageToBitmap(FaxUnpackData& u, std::FILE* file, const std::string& fileName, int pageNo,
                       MonoBitmap& out) {
  // Clears out first, so any failure or an all-white page leaves an empty bitmap.
  out = MonoBitmap();
  // Read the page header first, for the row size.
  int rc = ReadApfFileHeader(file, u.fileHeader);
  if (rc < 0) return rc;
  rc = SeekApfPage(file, u.fileHeader, pageNo, u.pageHeader);
  if (rc < 0) return rc;
  BitmapBuilder b;
  b.rowSize = (u.pageHeader.pageFlags & pfWide) ? 256 : 216;
  try {
    b.block.assign(static_cast<size_t>(kRowChunk) * b.rowSize, 0);
  } catch (const std::bad_alloc&) {
    return -ecOutOfMemory;
  }
  // The caller's callback and invert setting are restored right after decoding, whether or not it
  // succeeded. Start and end events return 0.
  UnpackLineFn saved = std::move(u.lineCallback);
  const bool savedInvert = u.invert;
  u.invert = false;  // page bitmaps hold 1 = black
  u.lineCallback = [&b](FaxUnpackData&, unsigned what, const uint8_t* data, int len, int) {
    if (what != ulData) return 0;
    return b.AddRow(data, len);
  };
  rc = DecodeFaxPage(u, file, fileName, pageNo);
  u.lineCallback = std::move(saved);
  u.invert = savedInvert;
  if (rc < 0) return rc;
  if (b.rows == 0 || !b.anyBlack) return 0;

  // Rounds the used width up to an even byte count, for example 5 becomes 6.
  const int widthBytes = (b.widest + 1) & ~1;
  std::vector<uint8_t> packed;
  try {
    packed.assign(static_cast<size_t>(widthBytes) * b.rows, 0);
  } catch (const std::bad_alloc&) {
    return -ecOutOfMemory;
  }
  const int copy = std::min(widthBytes, b.rowSize);
  for (int y = 0; y < b.rows; ++y) {
    std::memcpy(packed.data() + static_cast<size_t>(y) * widthBytes,
                b.block.data() + static_cast<size_t>(y) * b.rowSize, static_cast<size_t>(copy));
  }
  // Frees the row block before any stretching needs memory.
  std::vector<uint8_t>().swap(b.block);
  MonoBitmap page;
  page.Adopt(widthBytes * 8, b.rows, widthBytes, std::move(packed));
  if (u.horizMult != u.horizDiv || u.vertMult != u.vertDiv) {
    // For example, a 1728-pixel width with a ratio of 1/2 gives 864. Sizes that are non-positive,
    // wider than 65536 or taller than 1 << 20 give ecCantMakeBitmap.
    const int64_t w = static_cast<int64_t>(u.horizMult) * page.Width() / u.horizDiv;
    const int64_t h = static_cast<int64_t>(page.Height()) * u.vertMult / u.vertDiv;
    if (w <= 0 || h <= 0 || w > 65536 || h > 1 << 20) return ecCantMakeBitmap;
    try {
      page = StretchBitmap(page, static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
      return ecCantMakeBitmap;
    }
  }
  out = std::move(page);
  return 0;
}

// Opens the file, builds the bitmap and always closes the file, returning the inner result.
int UnpackPageToBitmap(FaxUnpackData& u, const std::string& fileName, int pageNo, MonoBitmap& out) {
  int error = 0;
  std::FILE* f = OpenApfForReading(fileName, error);
  if (!f) return error;
  const int rc = UnpackPageToBitmap(u, f, fileName, pageNo, out);
  std::fclose(f);
  return rc;
}

}  // namespace tv
