/*
 * Codes raster lines with the T.4 one-dimensional code and drives a whole conversion into an APF
 * file. CreateFaxConverter allocates the state and both zeroed buffers, and the setters adjust it.
 * ConvertToApfFile then builds a ConversionRun, which opens the input through its callbacks. For
 * each page it writes the top-margin blank lines, codes every line read into the shared code
 * buffer, writes that buffer as a line record, and ends with the end-of-page block. Codes are ORed
 * into the buffer, so usedCodeBytes records how far the last line reached, and only that part is
 * cleared before the next line.
 */
#include "images/convert/fax_converter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "images/apf/apf_file.h"
#include "images/t4/t4_codes.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Room behind the code buffer for the three-byte OR of the last code.
constexpr size_t kCodeSlack = 8;

// Bits go in least significant first, starting at bitPos, and are ORed in, so the bytes must
// already be zero. Three bytes may be touched past bytePos, which is why kCodeSlack exists.
// Example: bitPos 5 and length 6 give pos 11, so bytePos moves up 1 and bitPos becomes 3.
inline void AddCode(FaxConvertData& cvt, uint32_t bits, int length) {
  uint8_t* p = cvt.codeBuffer.get() + cvt.bytePos;
  const uint32_t v = bits << cvt.bitPos;
  p[0] |= static_cast<uint8_t>(v);
  p[1] |= static_cast<uint8_t>(v >> 8);
  p[2] |= static_cast<uint8_t>(v >> 16);
  const int pos = cvt.bitPos + length;
  cvt.bytePos += pos >> 3;
  cvt.bitPos = pos & 7;
}

// Colour 0 is white and 1 is black. Runs longer than kMaxMakeUpRun repeat the last make-up entry.
// A multiple of 64 takes make-up entry n / 64 - 1, and a terminating code always follows, even for
// 0. Example: 1728 gives make-up entry 26 and then terminating entry 0.
inline void AddRun(FaxConvertData& cvt, const t4::PackedTables& t, int colour, int n) {
  while (n > t4::kMaxMakeUpRun) {
    const t4::PackedCode& c = t.makeUp[colour][39];
    AddCode(cvt, c.bits, c.length);
    n -= t4::kMaxMakeUpRun;
  }
  if (n >= 64) {
    const t4::PackedCode& c = t.makeUp[colour][n / 64 - 1];
    AddCode(cvt, c.bits, c.length);
    n &= 63;
  }
  const t4::PackedCode& c = t.terminating[colour][n];
  AddCode(cvt, c.bits, c.length);
}

// Big-endian load of up to 8 bytes of the line starting at byte b, the
// bytes beyond `nbytes` read as 0.
inline uint64_t Load64(const uint8_t* line, int b, int nbytes) {
  // The byte swap puts pixel 0 of byte b in bit 63, so a leading-zero count equals a pixel
  // distance.
  if (b + 8 <= nbytes) {
    uint64_t v;
    std::memcpy(&v, line + b, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v <<= 8;
    if (b + i < nbytes) v |= line[b + i];
  }
  return v;
}

// The first pixel at or after pos (up to limit) whose colour differs from
// `black`; limit when there is none.
inline int NextChange(const uint8_t* line, int nbytes, int pos, int limit, bool black) {
  while (pos < limit) {
    const int b = pos >> 3;
    uint64_t w = Load64(line, b, nbytes);
    // After the inversion the pixels being searched for are 1 bits in both colours. Zero bytes
    // past nbytes then read as black, but the std::min with limit caps the result.
    if (black) w = ~w;
    w <<= (pos & 7);  // pixels before pos leave the word
    // Keep the part of the word that lies at or after pos: 64 - (pos & 7)
    // meaningful bits.
    const int valid = 64 - (pos & 7);
    if (w != 0) {
      const int lead = __builtin_clzll(w);
      if (lead < valid) return std::min(limit, pos + lead);
    }
    // Moves to the first pixel the word did not cover. For example pos 10 leaves 62 valid bits, so
    // the next pos is 72, on a byte boundary.
    pos += valid;
  }
  return limit;
}

// Checks eight bytes per step, then the remaining bytes one at a time.
bool AllZero(const uint8_t* p, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    if (v) return false;
  }
  for (; i < n; ++i)
    if (p[i]) return false;
  return true;
}

std::string WithExtension(const std::string& name, const std::string& ext) {
  // A name that already has an extension, or an empty ext, is returned unchanged: "page" with
  // "TXT" becomes "page.TXT".
  if (ext.empty() || std::filesystem::path(name).has_extension()) return name;
  return name + "." + ext;
}

}  // namespace

int CreateFaxConverter(std::unique_ptr<FaxConvertData>& out, std::shared_ptr<void> inputData,
                       FaxInputKind input, std::string defaultExt) {
  // out is cleared first, so on any failure the caller gets no core. The partly built one is freed
  // by its unique_ptr.
  out.reset();
  auto cvt = std::unique_ptr<FaxConvertData>(new (std::nothrow) FaxConvertData);
  if (!cvt) return -ecOutOfMemory;
  cvt->codeBuffer.reset(new (std::nothrow) uint8_t[kCodeBufferSize + kCodeSlack]);
  cvt->rasterBuffer.reset(new (std::nothrow) uint8_t[kRasterBufferSize]);
  if (!cvt->codeBuffer || !cvt->rasterBuffer) return -ecOutOfMemory;
  // Both buffers start zeroed because AddCode ORs its codes in.
  std::memset(cvt->codeBuffer.get(), 0, kCodeBufferSize + kCodeSlack);
  std::memset(cvt->rasterBuffer.get(), 0, kRasterBufferSize);
  cvt->inputData = std::move(inputData);
  cvt->openInput = std::move(input.openInput);
  cvt->readLine = std::move(input.readLine);
  cvt->closeInput = std::move(input.closeInput);
  cvt->defaultExt = std::move(defaultExt);
  cvt->options = kDefaultConvertOptions;
  cvt->lineWidth = kLineWidthNormal;
  cvt->leftMargin = kDefaultLeftMargin;
  cvt->topMargin = 0;
  out = std::move(cvt);
  return 0;
}

// This only adds bits; a caller that wants an exact set must clear the bits first.
void SetConverterOptions(FaxConvertData& cvt, uint16_t bits) { cvt.options |= bits; }
void ClearConverterOptions(FaxConvertData& cvt, uint16_t bits) {
  cvt.options = static_cast<uint16_t>(cvt.options & ~bits);
}
void SetConverterMargins(FaxConvertData& cvt, int leftPixels, int topLines) {
  cvt.leftMargin = std::max(0, leftPixels);
  cvt.topMargin = std::max(0, topLines);
}
void SetConverterResolution(FaxConvertData& cvt, bool high) { cvt.highRes = high; }
void SetConverterWidth(FaxConvertData& cvt, int widthCode) {
  cvt.lineWidth = widthCode == 2 ? kLineWidthWide : kLineWidthNormal;
}
void SetConverterStationId(FaxConvertData& cvt, const std::string& id) {
  cvt.stationId = id.substr(0, kApfStationIdLength);
}
void SetConverterStatus(FaxConvertData& cvt, FaxConvertStatusFn status) {
  cvt.status = std::move(status);
}
void SetConverterYield(FaxConvertData& cvt, FaxYieldFn yield) { cvt.yield = std::move(yield); }

void PlaceInputImage(FaxConvertData& cvt, int w) {
  const int W = cvt.lineWidth;
  const int M = cvt.leftMargin;
  // Example: W 1728, M 50 and w 800 give 1678 >= 1600, so pixels are doubled when coDoubleWidth is
  // set and the resolution is normal.
  cvt.doubleWidth = (cvt.options & coDoubleWidth) && !cvt.highRes && W - M >= 2 * w;
  cvt.halfHeight = (cvt.options & coHalfHeight) && !cvt.highRes && !cvt.doubleWidth;
  cvt.centerOffset = 0;
  if ((cvt.options & coCenterImage) && W - w >= 16) {
    // This is half of the spare output pixels, counted in source bytes. With doubling, (1728 -
    // 1600) / 32 = 4 bytes, since each source pixel covers two output pixels.
    cvt.centerOffset = cvt.doubleWidth ? (W - 2 * w) / 32 : (W - w) / 16;
    if (cvt.centerOffset < 0) cvt.centerOffset = 0;
  }
}

int EncodeFaxLine(FaxConvertData& cvt, const uint8_t* line) {
  const t4::PackedTables& t = t4::Packed();
  uint8_t* code = cvt.codeBuffer.get();
  // Clears only what the previous line wrote, plus a margin, instead of the whole buffer.
  std::memset(code, 0, std::min<size_t>(kCodeBufferSize + kCodeSlack, cvt.usedCodeBytes + 4));
  cvt.bytePos = 0;
  cvt.bitPos = 0;
  code[0] = 0x00;  // byte-aligned EOL: four fill zeros, eleven zeros, a one
  code[1] = 0x80;
  cvt.bytePos = 2;

  const int W = cvt.lineWidth;
  const int M = std::clamp(cvt.leftMargin, 0, W);
  // Only the first W / 8 bytes are tested, and a blank line is coded as one white run of the full
  // width.
  if (AllZero(line, W / 8)) {
    AddRun(cvt, t, 0, W);
  } else if (!cvt.doubleWidth) {
    // The margin pushes the image right, so source pixels from W - M onward are dropped.
    const int limit = W - M;  // source pixels coded
    const int nbytes = (limit + 7) / 8;
    int pos = 0;
    bool black;
    // The first run is found apart from the loop so that the margin can be added to it. With M 50
    // and three leading white pixels it becomes a white run of 53.
    int run = NextChange(line, nbytes, 0, limit, false);
    // The margin joins the first white run (of length 0 when the line
    // starts black).
    AddRun(cvt, t, 0, M + run);
    pos = run;
    black = true;
    while (pos < limit) {
      const int next = NextChange(line, nbytes, pos, limit, black);
      AddRun(cvt, t, black ? 1 : 0, next - pos);
      pos = next;
      black = !black;
    }
  } else {
    // Every source pixel becomes two; the last run ends the line at W.
    const int limit = (W - M + 1) / 2;
    const int nbytes = (limit + 7) / 8;
    int total = M;
    int pos = 0;
    bool black = false;
    int margin = M;  // joins the first white run
    while (true) {
      const int next = NextChange(line, nbytes, pos, limit, black);
      int out = 2 * (next - pos);
      if (next >= limit || total + out >= W) out = W - total;
      AddRun(cvt, t, black ? 1 : 0, margin + out);
      margin = 0;
      total += out;
      pos = next;
      black = !black;
      if (total >= W) break;
    }
  }
  cvt.bytePos += 2;  // the partial byte and one more zero byte
  cvt.bitPos = 0;
  // Remembered so the next encode knows how much of the buffer to clear.
  cvt.usedCodeBytes = cvt.bytePos;
  return cvt.bytePos;
}

int EncodeEndOfPage(FaxConvertData& cvt, uint8_t* out) {
  // Clears the buffer and resets the position, so the next page starts from a clean buffer.
  std::memset(cvt.codeBuffer.get(), 0,
              std::min<size_t>(kCodeBufferSize + kCodeSlack, cvt.usedCodeBytes + 4));
  cvt.usedCodeBytes = 0;
  cvt.bytePos = 0;
  cvt.bitPos = 0;
  const std::vector<uint8_t> block = EndOfPageBlock();
  std::memcpy(out, block.data(), block.size());
  return kEndOfPageLength;
}

namespace {

// A top-margin blank line: 12-bit EOL at a byte boundary, the white run of
// the full width, zero fill (4 bytes at 1728 pixels, 5 at 2048).
int EncodeBlankLine(FaxConvertData& cvt) {
  const t4::PackedTables& t = t4::Packed();
  std::memset(cvt.codeBuffer.get(), 0,
              std::min<size_t>(kCodeBufferSize + kCodeSlack, cvt.usedCodeBytes + 4));
  cvt.bytePos = 0;
  cvt.bitPos = 0;
  // The EOL value is mirrored to match AddCode, which places the first bit in the least
  // significant bit.
  const t4::PackedCode eol{t4::MirrorBits(t4::kEol.value, t4::kEol.length), t4::kEol.length};
  AddCode(cvt, eol.bits, eol.length);
  AddRun(cvt, t, 0, cvt.lineWidth);
  cvt.bytePos += 1;
  cvt.bitPos = 0;
  cvt.usedCodeBytes = cvt.bytePos;
  return cvt.bytePos;
}

// A single conversion. It owns the APF writer and tracks whether the input is open, so closeInput
// runs once whatever the result.
class ConversionRun {
 public:
  explicit ConversionRun(FaxConvertData& cvt) : cvt_(cvt) {}

  int Run(const std::string& inputName, const std::string& outputName) {
    cvt_.outputName = ApfOutputName(inputName, outputName);
    int rc = writer_.Create(cvt_.outputName);
    if (rc < 0) return rc;
    cvt_.currentPage = 0;
    cvt_.currentLine = 0;
    cvt_.inputName = WithExtension(inputName, cvt_.defaultExt);
    rc = Pages();
    if (inputOpen_) {
      if (cvt_.closeInput) cvt_.closeInput(cvt_);
      inputOpen_ = false;
    }
    // Finish runs only after the pages succeeded. Any negative code, including one from Finish
    // itself, makes the writer Abandon the file.
    if (rc == 0) rc = writer_.Finish(cvt_.stationId);
    if (rc < 0) writer_.Abandon();
    return rc;
  }

 private:
  int Status(bool starting, bool ending) {
    if (!cvt_.status) return 0;
    bool abort = false;
    cvt_.status(cvt_, starting, ending, abort);
    return abort ? ecConvertAbort : 0;
  }

  int Yield() { return cvt_.yield ? cvt_.yield() : 0; }

  int ReadLine(bool& endOfPage, bool& morePages) {
    // The count goes up before the read, so the first line of a page is number 1.
    cvt_.currentLine += 1;
    int len = 0;
    endOfPage = false;
    // Without a readLine callback every page is empty and the run stops after the first page.
    if (!cvt_.readLine) {
      endOfPage = true;
      morePages = false;
      return 0;
    }
    const int rc = cvt_.readLine(cvt_, cvt_.rasterBuffer.get(), len, endOfPage, morePages);
    if (rc < 0) return rc;
    return Status(false, false);
  }

  uint16_t PageFlags() const {
    uint16_t f = pfLineRecords;
    if (cvt_.highRes) f |= pfHighRes;
    if (cvt_.lineWidth == kLineWidthWide) f |= pfWide;
    return f;
  }

  int Pages() {
    int rc = Status(true, false);
    if (rc < 0) return rc;
    if (cvt_.openInput) {
      rc = cvt_.openInput(cvt_, cvt_.inputName);
      if (rc < 0) return rc;
    }
    // This is set even without an openInput callback, so closeInput still runs when it is present.
    inputOpen_ = true;
    uint8_t* raster = cvt_.rasterBuffer.get();
    uint8_t* code = cvt_.codeBuffer.get();
    bool morePages = true;
    while (morePages) {
      cvt_.currentPage += 1;
      cvt_.currentLine = 0;
      std::memset(code, 0, kCodeBufferSize);
      cvt_.usedCodeBytes = 0;
      if ((rc = writer_.BeginPage(PageFlags())) < 0) return rc;
      for (int i = 0; i < cvt_.topMargin; ++i) {
        const int n = EncodeBlankLine(cvt_);
        if ((rc = writer_.WriteLineRecord(code, n)) < 0) return rc;
      }
      bool endOfPage = false;
      // Only the read that reports endOfPage decides whether another page follows.
      morePages = false;
      std::memset(raster, 0, kRasterBufferSize);
      if ((rc = ReadLine(endOfPage, morePages)) < 0) return rc;
      while (!endOfPage) {
        if (!cvt_.halfHeight || (cvt_.currentLine & 1)) {
          const int n = EncodeFaxLine(cvt_, raster);
          if ((rc = writer_.WriteLineRecord(code, n)) < 0) return rc;
        }
        // Zeroed before every read, since readLine may fill less than the whole buffer.
        std::memset(raster, 0, kRasterBufferSize);
        if ((rc = ReadLine(endOfPage, morePages)) < 0) return rc;
        // With both options set, the caller's loop also runs after every 16th read on a page.
        if ((cvt_.options & coYield) && (cvt_.options & coYieldOften) &&
            cvt_.currentLine % 16 == 0) {
          if ((rc = Yield()) < 0) return rc;
        }
      }
      uint8_t eop[kEndOfPageLength];
      const int n = EncodeEndOfPage(cvt_, eop);
      if ((rc = writer_.WriteLineRecord(eop, n)) < 0) return rc;
      if ((rc = writer_.EndPage()) < 0) return rc;
      if (cvt_.options & coYield) {
        if ((rc = Yield()) < 0) return rc;
      }
    }
    return Status(false, true);
  }

  FaxConvertData& cvt_;
  ApfWriter writer_;
  bool inputOpen_ = false;
};

}  // namespace

std::string ApfOutputName(const std::string& inputName, const std::string& outputName) {
  if (!outputName.empty()) return WithExtension(outputName, kApfDefaultExtension);
  // With no output name, the input path is kept and its extension is replaced: "scan.pcx" takes
  // kApfDefaultExtension.
  std::filesystem::path p(inputName);
  p.replace_extension(kApfDefaultExtension);
  return p.string();
}

int ConvertToApfFile(FaxConvertData& cvt, const std::string& inputName,
                     const std::string& outputName) {
  // Without both names there is nothing to derive the output name from.
  if (inputName.empty() && outputName.empty()) return -ecFileNotFound;
  ConversionRun run(cvt);
  return run.Run(inputName, outputName);
}

}  // namespace tv
