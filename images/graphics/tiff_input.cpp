// TIFF input through libtiff: every page of the file (reduced-resolution
// images such as thumbnails are passed over), every compression the
// library decodes, either fill order and either photometric
// interpretation of black and white. One-bit pages go straight to the
// line; grey, palette and colour pages are dithered (ImageFit). A page's
// resolution can set the fax page's, and pages wider than the fax line are
// scaled down to it (ImageFit).
//
// Rows are read one at a time (TIFFReadScanline) wherever the layout
// allows it; tiled images and the less common colour spaces are decoded
// whole by libtiff into RGBA first.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "images/graphics/graphics_input.h"
#include "images/graphics/image_fit.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// No single buffer libtiff allocates for a page may exceed this, and an
// image decoded whole may not have more pixels than kMaxWholePixels.
constexpr tmsize_t kMaxTiffAllocation = 256 << 20;
constexpr uint64_t kMaxWholePixels = 64u << 20;

enum class TiffRows {
  kBits,     // one sample of one bit: the scanline is the row
  kSamples,  // scanlines of grey, palette, RGB or CMYK samples
  kWhole,    // the page decoded whole into RGBA
};

struct TiffState {
  TIFF* tif = nullptr;
  int errors = 0;         // errors libtiff reported
  std::string message;    // the last of them
  int pageCount = 0;      // pages of the file
  int page = 0;           // pages begun

  // The page being read.
  TiffRows rows = TiffRows::kBits;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t row = 0;  // next row to read
  uint16_t bitsPerSample = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;  // kind of the sample after the colour ones
  uint16_t colours = 1;                      // colour samples per pixel
  uint16_t* map[3] = {};                     // palette
  std::vector<uint8_t> scan;
  std::vector<uint32_t> whole;
  ImageFit fit;

  TiffState() = default;
  TiffState(const TiffState&) = delete;
  TiffState& operator=(const TiffState&) = delete;
  ~TiffState() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

int OnTiffMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap, bool error) {
  auto* st = static_cast<TiffState*>(user);
  if (!error) return 1;  // warnings (a line of the wrong length, an unknown tag) are not failures
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  ++st->errors;
  st->message = (module != nullptr && *module != 0) ? std::string(module) + ": " + text : text;
  return 1;
}

int OnTiffError(TIFF* tif, void* user, const char* module, const char* fmt, va_list ap) {
  return OnTiffMessage(tif, user, module, fmt, ap, true);
}

int OnTiffWarning(TIFF* tif, void* user, const char* module, const char* fmt, va_list ap) {
  return OnTiffMessage(tif, user, module, fmt, ap, false);
}

int Refuse(FaxConvertData& cvt, const std::string& why) {
  cvt.errorDetail = why;
  return ecBadGraphicsFormat;
}

bool IsReducedImage(TIFF* tif) {
  uint32_t type = 0;
  return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type) == 1 && (type & FILETYPE_REDUCEDIMAGE) != 0;
}

uint16_t Field16(TIFF* tif, ttag_t tag, uint16_t otherwise) {
  uint16_t v = otherwise;
  return TIFFGetFieldDefaulted(tif, tag, &v) == 1 ? v : otherwise;
}

bool IsBilevel(TIFF* tif) {
  const uint16_t photometric = Field16(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  return !TIFFIsTiled(tif) && Field16(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
         Field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// The image's resolution in pixels per inch (ratio only without a unit).
void ReadResolution(TIFF* tif, ImageShape& shape) {
  float x = 0, y = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1 ||
      !(x > 0) || !(y > 0)) {
    return;
  }
  const uint16_t unit = Field16(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  shape.xDpi = x * scale;
  shape.yDpi = y * scale;
  shape.absolute = unit != RESUNIT_NONE;
}

// Whether the scanlines of this page can be turned into luminance here;
// sets what reading them needs.
bool ChooseSampleRows(TiffState& st, uint16_t compression) {
  TIFF* tif = st.tif;
  if (TIFFIsTiled(tif)) return false;
  if (st.samples > 1 && Field16(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG) {
    return false;
  }
  const uint16_t bps = st.bitsPerSample;
  const bool packed = bps == 1 || bps == 2 || bps == 4 || bps == 8;
  switch (st.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      st.colours = 1;
      if (!packed && bps != 16) return false;
      break;
    case PHOTOMETRIC_RGB:
      st.colours = 3;
      if (bps != 8 && bps != 16) return false;
      break;
    case PHOTOMETRIC_PALETTE:
      st.colours = 1;
      if (!packed || TIFFGetField(tif, TIFFTAG_COLORMAP, &st.map[0], &st.map[1], &st.map[2]) != 1) {
        return false;
      }
      break;
    case PHOTOMETRIC_SEPARATED:
      st.colours = 4;
      if (bps != 8 || Field16(tif, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK) return false;
      break;
    case PHOTOMETRIC_YCBCR:
      // JPEG pages give their pixels as RGB when asked to.
      if (compression != COMPRESSION_JPEG || bps != 8) return false;
      if (TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) return false;
      st.photometric = PHOTOMETRIC_RGB;
      st.colours = 3;
      break;
    default:
      return false;
  }
  if (st.samples < st.colours) return false;
  st.alpha = EXTRASAMPLE_UNSPECIFIED;
  uint16_t extra = 0;
  uint16_t* kinds = nullptr;
  if (st.samples > st.colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) == 1 && extra > 0 &&
      st.photometric != PHOTOMETRIC_PALETTE && st.photometric != PHOTOMETRIC_SEPARATED) {
    st.alpha = kinds[0];
  }
  return true;
}

int StartPage(FaxConvertData& cvt, TiffState& st) {
  TIFF* tif = st.tif;
  ++st.page;
  const std::string where = "page " + std::to_string(st.page) + ": ";
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      width == 0 || height == 0) {
    return Refuse(cvt, where + "the image has no size");
  }
  if (width > kMaxImageWidth) {
    return Refuse(cvt, where + "the image is " + std::to_string(width) + " pixels wide, more than " +
                           std::to_string(kMaxImageWidth));
  }
  const uint16_t compression = Field16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (!TIFFIsCODECConfigured(compression)) {
    return Refuse(cvt, where + "compression " + std::to_string(compression) + " cannot be decoded");
  }
  st.width = width;
  st.height = height;
  st.row = 0;
  st.bitsPerSample = Field16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  st.samples = Field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  st.photometric = Field16(tif, TIFFTAG_PHOTOMETRIC, st.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  st.whole.clear();

  ImageShape shape;
  shape.width = width;
  shape.height = height;
  ReadResolution(tif, shape);
  if (IsBilevel(tif)) {
    st.rows = TiffRows::kBits;
  } else if (ChooseSampleRows(st, compression)) {
    st.rows = TiffRows::kSamples;
    shape.bilevel = false;
  } else {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why)) return Refuse(cvt, where + why);
    if (static_cast<uint64_t>(width) * height > kMaxWholePixels) {
      return Refuse(cvt, where + "the image is too large");
    }
    st.rows = TiffRows::kWhole;
    shape.bilevel = false;
    try {
      st.whole.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
      return -ecOutOfMemory;
    }
    if (TIFFReadRGBAImageOriented(tif, width, height, st.whole.data(), ORIENTATION_TOPLEFT, 0) != 1) {
      return Refuse(cvt, where + (st.message.empty() ? "the image data is damaged" : st.message));
    }
  }
  if (st.rows != TiffRows::kWhole) {
    const tmsize_t size = TIFFScanlineSize(tif);
    if (size <= 0) return Refuse(cvt, where + st.message);
    try {
      st.scan.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      return -ecOutOfMemory;
    }
  }
  return st.fit.Begin(cvt, shape);
}

// Sample s of pixel x of a scanline, scaled to 0..255 (palette indexes as
// they are).
inline unsigned Sample(const TiffState& st, uint32_t x, unsigned s, bool index) {
  const size_t i = static_cast<size_t>(x) * st.samples + s;
  switch (st.bitsPerSample) {
    case 8:
      return st.scan[i];
    case 16:
      return reinterpret_cast<const uint16_t*>(st.scan.data())[i] >> 8;
    default: {
      const unsigned bps = st.bitsPerSample;
      const size_t bit = i * bps;
      const unsigned max = (1u << bps) - 1;
      const unsigned v = (st.scan[bit >> 3] >> (8 - bps - (bit & 7))) & max;
      return index ? v : v * 255 / max;
    }
  }
}

// One scanline of samples as luminance, 0 black .. 255 white: (R + G + B)
// / 3, on white where the pixel is transparent.
void SamplesToLuminance(const TiffState& st, uint8_t* out) {
  for (uint32_t x = 0; x < st.width; ++x) {
    unsigned lum = 0;
    switch (st.photometric) {
      case PHOTOMETRIC_MINISBLACK:
        lum = Sample(st, x, 0, false);
        break;
      case PHOTOMETRIC_MINISWHITE:
        lum = 255 - Sample(st, x, 0, false);
        break;
      case PHOTOMETRIC_PALETTE: {
        const unsigned i = Sample(st, x, 0, true);
        lum = ((st.map[0][i] >> 8) + (st.map[1][i] >> 8) + (st.map[2][i] >> 8)) / 3;
        break;
      }
      case PHOTOMETRIC_SEPARATED: {
        const unsigned k = 255 - Sample(st, x, 3, false);
        unsigned sum = 0;
        for (unsigned c = 0; c < 3; ++c) sum += (255 - Sample(st, x, c, false)) * k / 255;
        lum = sum / 3;
        break;
      }
      default:  // RGB
        lum = (Sample(st, x, 0, false) + Sample(st, x, 1, false) + Sample(st, x, 2, false)) / 3;
        break;
    }
    if (st.alpha == EXTRASAMPLE_UNASSALPHA || st.alpha == EXTRASAMPLE_ASSOCALPHA) {
      const unsigned a = Sample(st, x, st.colours, false);
      lum = st.alpha == EXTRASAMPLE_UNASSALPHA ? (lum * a + 255 * (255 - a)) / 255
                                               : std::min(255u, lum + 255 - a);
    }
    out[x] = static_cast<uint8_t>(lum);
  }
}

int ReadTiffRow(FaxConvertData& cvt, TiffState& st, uint8_t* out) {
  if (st.row >= st.height) return ecBadGraphicsFormat;  // the fit never asks for more
  const uint32_t y = st.row++;
  if (st.rows == TiffRows::kWhole) {
    const uint32_t* px = st.whole.data() + static_cast<size_t>(y) * st.width;
    for (uint32_t x = 0; x < st.width; ++x) {
      const uint32_t p = px[x];
      // Colours come premultiplied by their alpha: on white.
      const unsigned lum = (TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p)) / 3 + 255 - TIFFGetA(p);
      out[x] = static_cast<uint8_t>(std::min(255u, lum));
    }
  } else {
    if (TIFFReadScanline(st.tif, st.scan.data(), y, 0) < 0) {
      return Refuse(cvt, "page " + std::to_string(st.page) + ": " +
                             (st.message.empty() ? "the image data is damaged" : st.message));
    }
    if (st.rows == TiffRows::kBits) {
      const size_t n = (st.width + 7) / 8;
      std::copy_n(st.scan.data(), n, out);
      if (st.photometric == PHOTOMETRIC_MINISBLACK) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
      }
    } else {
      SamplesToLuminance(st, out);
    }
  }
  cvt.bytesRead += st.fit.SourceRowBytes();
  return 0;
}

int TiffOpen(FaxConvertData& cvt, const std::string& name) {
  auto* st = InputState<TiffState>(cvt);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -FileErrorFromErrno(errno);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return -FileErrorFromErrno(err);
  }
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    ::close(fd);
    return -ecOutOfMemory;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, st);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, st);
  st->tif = TIFFFdOpenExt(fd, name.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (st->tif == nullptr) {
    ::close(fd);
    return Refuse(cvt, st->message.empty() ? "not a TIFF file" : st->message);
  }
  // Count the pages and their rows; a directory that cannot be read means
  // pages would be lost, so the file is refused.
  int64_t total = 0;
  do {
    if (IsReducedImage(st->tif)) continue;
    ++st->pageCount;
    uint32_t width = 0, height = 0;
    TIFFGetField(st->tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(st->tif, TIFFTAG_IMAGELENGTH, &height);
    total += static_cast<int64_t>(height) * (IsBilevel(st->tif) ? (width + 7) / 8 : width);
  } while (TIFFReadDirectory(st->tif) == 1);
  if (st->errors > 0) {
    return Refuse(cvt, "the page list is damaged after page " + std::to_string(st->pageCount) + " (" +
                           st->message + ")");
  }
  if (st->pageCount == 0) return Refuse(cvt, "the file holds no page");
  if (TIFFSetDirectory(st->tif, 0) != 1) return Refuse(cvt, st->message);
  while (IsReducedImage(st->tif)) TIFFReadDirectory(st->tif);
  cvt.inputPages = st->pageCount;
  cvt.bytesRead = 0;
  cvt.bytesTotal = total;
  return StartPage(cvt, *st);
}

int TiffReadLine(FaxConvertData& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* st = InputState<TiffState>(cvt);
  morePages = st->page < st->pageCount;
  int rc = st->fit.Next(cvt, data, len, endOfPage,
                        [&cvt, st](uint8_t* row) { return ReadTiffRow(cvt, *st, row); });
  if (rc != 0 || !endOfPage || !morePages) return rc;
  // The next page is set up now, so that its page header carries its own
  // resolution.
  do {
    if (TIFFReadDirectory(st->tif) != 1) {
      return Refuse(cvt, "page " + std::to_string(st->page + 1) + ": " + st->message);
    }
  } while (IsReducedImage(st->tif));
  return StartPage(cvt, *st);
}

void TiffClose(FaxConvertData& cvt) {
  auto* st = InputState<TiffState>(cvt);
  if (st->tif != nullptr) TIFFClose(st->tif);
  st->tif = nullptr;
  st->whole = {};
}

}  // namespace

int CreateTiffConverter(std::unique_ptr<FaxConvertData>& out) {
  std::shared_ptr<TiffState> st(new (std::nothrow) TiffState);
  if (st == nullptr) return -ecOutOfMemory;
  return CreateFaxConverter(out, st, FaxInputKind{TiffOpen, TiffReadLine, TiffClose}, "TIF");
}

}  // namespace tv
