// Rows of an image of any size and depth made into raster lines of one fax
// page: shared by the inputs that read images through a library (TIFF,
// rendered documents, the pictures of the command-line tool).
//
// An image no wider than the fax line is placed by the common rules of
// PlaceInputImage (double width, half height, centring) and delivered row
// for row. A wider image is scaled down to the pixels the line codes after
// the left margin, never cut; its rows are scaled by the same factor,
// corrected for the pixel shapes of the image and of the page, so that its
// proportions stay. Grey and colour pixels become black and white by the
// ordered dithering of TDitherMatrix; a black-and-white image that is
// scaled down keeps a pixel black when a third of the pixels it stands for
// are black, so that thin strokes survive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "images/convert/fax_converter.h"

namespace tv {

// One page's image as its reader sees it.
struct ImageShape {
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows come as bits, 1 = black, most significant bit leftmost (bilevel);
  // else as one byte per pixel, its luminance: 0 black .. 255 white.
  bool bilevel = true;
  // Pixels per inch across and down; 0 when the image does not say.
  // With `absolute` false only their ratio is known.
  double xDpi = 0;
  double yDpi = 0;
  bool absolute = true;
};

// Vertical resolutions below this give a normal page, others a fine one.
constexpr double kFineResolutionFrom = 147;
// Wider images are refused: 64 inches at 2048 pixels per inch.
constexpr uint32_t kMaxImageWidth = 1u << 17;

class ImageFit {
 public:
  // Fills `row` with the next row of the image (bits or luminance as the
  // shape says). Returns 0 or a negative code.
  using RowReader = std::function<int(uint8_t* row)>;

  // Decides the page: its resolution (from the image when the conversion
  // takes it from its input and the image gives an absolute one), then the
  // placement of the image on it. Returns 0, ecBadGraphicsFormat for an
  // image of no pixels or wider than kMaxImageWidth (with errorDetail), or
  // -ecOutOfMemory.
  int Begin(FaxConvertData& cvt, const ImageShape& shape);

  // Delivers the next raster line into data (1 = black) and sets len; sets
  // done instead when the page has no more lines.
  int Next(FaxConvertData& cvt, uint8_t* data, int& len, bool& done, const RowReader& read);

  bool Scaled() const { return scaled_; }
  uint32_t OutputWidth() const { return outWidth_; }
  uint32_t OutputLines() const { return outLines_; }
  // Bytes a row of the image takes (for the progress counters).
  uint32_t SourceRowBytes() const { return shape_.bilevel ? (shape_.width + 7) / 8 : shape_.width; }

 private:
  int Place(FaxConvertData& cvt);
  int ReadGroup(const RowReader& read, uint32_t first, uint32_t end);
  void DitherRow(const uint8_t* luminance, uint32_t width, uint32_t y, uint8_t* bits) const;

  ImageShape shape_;
  bool scaled_ = false;
  uint32_t outWidth_ = 0;
  uint32_t outLines_ = 0;
  uint32_t nextLine_ = 0;    // output lines delivered
  uint32_t rowsRead_ = 0;    // source rows read
  uint32_t groupFirst_ = 0;  // source rows summed in colSum_
  uint32_t groupEnd_ = 0;
  std::vector<uint8_t> row_;       // one source row
  std::vector<uint8_t> line_;      // one output row before placing (bits)
  std::vector<uint8_t> grey_;      // one scaled row of luminance
  std::vector<uint32_t> colSum_;   // per source column: black pixels or luminance
  std::vector<uint32_t> colStart_; // per output column: first source column
};

}  // namespace tv
