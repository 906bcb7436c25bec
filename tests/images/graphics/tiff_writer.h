// TIFF files for the tests and benchmarks, written by libtiff itself: one
// directory per page, with the tags and the compression a page asks for.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tv::testing {

struct TiffPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint32_t group3Options = 0;  // GROUP3OPT_2DENCODING for 2-D pages
  uint32_t rowsPerStrip = 0;   // 0: one strip
  float xDpi = 0;              // 0: no resolution tags
  float yDpi = 0;
  uint32_t subfileType = FILETYPE_PAGE;
  std::vector<uint16_t> colormap;  // red, green, blue: 3 << bitsPerSample entries
  // The scanline of row y, as stored (before compression).
  std::function<std::vector<uint8_t>(uint32_t y)> row;
};

// Writes the pages; false when libtiff refuses.
inline bool WriteTiff(const std::string& path, const std::vector<TiffPage>& pages, const char* mode = "w") {
  TIFF* t = TIFFOpen(path.c_str(), mode);
  if (t == nullptr) return false;
  bool ok = true;
  for (size_t p = 0; p < pages.size() && ok; ++p) {
    const TiffPage& g = pages[p];
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, g.subfileType);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, g.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, g.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, g.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, g.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, g.fillOrder);
    if (g.compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
    } else {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, g.photometric);
    }
    if (g.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, g.group3Options);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, g.rowsPerStrip == 0 ? g.height : g.rowsPerStrip);
    if (g.xDpi > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, g.xDpi);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, g.yDpi);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (!g.colormap.empty()) {
      const size_t n = g.colormap.size() / 3;
      TIFFSetField(t, TIFFTAG_COLORMAP, g.colormap.data(), g.colormap.data() + n, g.colormap.data() + 2 * n);
    }
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
    for (uint32_t y = 0; y < g.height && ok; ++y) {
      std::vector<uint8_t> r = g.row(y);
      ok = TIFFWriteScanline(t, r.data(), y, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(t) == 1;
  }
  TIFFClose(t);
  return ok;
}

// A one-bit page of rows of (width + 7) / 8 bytes (1 = black) as a fax
// TIFF keeps them: min-is-white, in the given compression.
inline TiffPage BilevelPage(const std::vector<std::vector<uint8_t>>& rows, uint32_t width,
                            uint16_t compression, uint16_t fillOrder = FILLORDER_LSB2MSB) {
  TiffPage p;
  p.width = width;
  p.height = static_cast<uint32_t>(rows.size());
  p.compression = compression;
  p.fillOrder = fillOrder;
  p.row = [rows](uint32_t y) { return rows[y]; };
  return p;
}

}  // namespace tv::testing
