/*
 * Turns an image's rows into the raster lines of one fax page. Begin checks the shape, and Place
 * chooses the resolution and either direct placement or scaling, sizing every buffer. Next then
 * gives one line per call and pulls source rows through the RowReader in order. In scaled mode
 * each line covers a group of source rows that ReadGroup sums per column. Each output column then
 * combines the run of source columns given by colStart_.
 */
#include "images/graphics/image_fit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "images/graphics/graphics_input.h"
#include "images/graphics/graphics_rows.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Lines per inch of a fine and of a normal page, and pixels per inch of a
// line, as the page geometry counts them.
constexpr double kFineLines = 196;
constexpr double kNormalLines = 98;
constexpr double kLinePixels = 204;

inline bool BitAt(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

int ImageFit::Begin(FaxConvertData& cvt, const ImageShape& shape) {
  shape_ = shape;
  scaled_ = false;
  nextLine_ = rowsRead_ = groupFirst_ = groupEnd_ = 0;
  if (shape.width == 0 || shape.height == 0) {
    cvt.errorDetail = "the image has no pixels";
    return ecBadGraphicsFormat;
  }
  if (shape.width > kMaxImageWidth) {
    cvt.errorDetail = "the image is " + std::to_string(shape.width) + " pixels wide, more than " +
                      std::to_string(kMaxImageWidth);
    return ecBadGraphicsFormat;
  }
  // bad_alloc from the vector resizing in Place is turned into -ecOutOfMemory.
  try {
    return Place(cvt);
  } catch (const std::bad_alloc&) {
    return -ecOutOfMemory;
  }
}

int ImageFit::Place(FaxConvertData& cvt) {
  const ImageShape& shape = shape_;
  if (cvt.resolutionFromInput && shape.absolute && shape.yDpi > 0) {
    cvt.highRes = shape.yDpi >= kFineResolutionFrom;
  }
  row_.assign(SourceRowBytes(), 0);
  const int lineWidth = cvt.lineWidth;
  if (shape.width <= static_cast<uint32_t>(lineWidth)) {
    PlaceInputImage(cvt, static_cast<int>(shape.width));
    outWidth_ = shape.width;
    outLines_ = shape.height;
    line_.assign((outWidth_ + 7) / 8, 0);
    return 0;
  }
  // Wider than the line: scaled down to what the line codes after the
  // margin, and placed at its start.
  scaled_ = true;
  const int margin = std::clamp(cvt.leftMargin, 0, lineWidth);
  // If the margin takes the whole line, the full line width is used instead.
  outWidth_ = static_cast<uint32_t>(lineWidth - margin > 0 ? lineWidth - margin : lineWidth);
  cvt.doubleWidth = false;
  cvt.halfHeight = false;
  cvt.centerOffset = 0;
  const double sx = static_cast<double>(outWidth_) / shape.width;
  const double aspect = shape.xDpi > 0 && shape.yDpi > 0 ? shape.xDpi / shape.yDpi : 1.0;
  // For a 3000 x 4000 image at 300 dpi both ways, a 1728-pixel line and no margin: sx = 0.576, and
  // a normal page gets 4000 x 0.576 x 98 / 204 ≈ 1107 lines.
  const double lines = shape.height * sx * aspect * (cvt.highRes ? kFineLines : kNormalLines) / kLinePixels;
  outLines_ = static_cast<uint32_t>(std::clamp(std::llround(lines), 1LL, 1LL << 24));
  colStart_.resize(outWidth_ + 1);
  for (uint32_t i = 0; i <= outWidth_; ++i) {
    // Every run has at least one column, because the source is wider than the output. For 3000 to
    // 1728, column 0 covers source 0..0 and column 1 covers 1..2.
    colStart_[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * shape.width / outWidth_);
  }
  colSum_.assign(shape.width, 0);
  grey_.assign(outWidth_, 0);
  line_.assign((outWidth_ + 7) / 8, 0);
  return 0;
}

void ImageFit::DitherRow(const uint8_t* luminance, uint32_t width, uint32_t y, uint8_t* bits) const {
  static const TDitherMatrix matrix;
  std::fill(bits, bits + (width + 7) / 8, 0);
  for (uint32_t x = 0; x < width; ++x) {
    // A pixel is black when the threshold reaches its luminance, the same rule as
    // TDitherMatrix::White.
    if (matrix.Entry(static_cast<int>(x), static_cast<int>(y)) >= luminance[x]) {
      bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

// Sums the source rows first..end-1 per column (black pixels, or
// luminance), reading past rows that no line stands for.
int ImageFit::ReadGroup(const RowReader& read, uint32_t first, uint32_t end) {
  std::fill(colSum_.begin(), colSum_.end(), 0);
  const uint32_t width = shape_.width;
  while (rowsRead_ < end) {
    const int rc = read(row_.data());
    if (rc != 0) return rc;
    // Rows before first are read and dropped, because the reader only moves forward.
    const bool counted = rowsRead_ >= first;
    ++rowsRead_;
    if (!counted) continue;
    const uint8_t* row = row_.data();
    if (shape_.bilevel) {
      for (uint32_t x = 0; x < width; ++x) colSum_[x] += BitAt(row, x);
    } else {
      for (uint32_t x = 0; x < width; ++x) colSum_[x] += row[x];
    }
  }
  groupFirst_ = first;
  groupEnd_ = end;
  return 0;
}

int ImageFit::Next(FaxConvertData& cvt, uint8_t* data, int& len, bool& done, const RowReader& read) {
  len = 0;
  done = nextLine_ >= outLines_;
  if (done) return 0;
  if (!scaled_) {
    const int rc = read(row_.data());
    if (rc != 0) return rc;
    ++rowsRead_;
    const uint8_t* bits = row_.data();
    if (shape_.bilevel) {
      // A bilevel row goes out as it is, with its pad bits cleared; here line_ has the same byte
      // count.
      row_[row_.size() - 1] &= LastByteMask(shape_.width);
    } else {
      DitherRow(row_.data(), shape_.width, nextLine_, line_.data());
      bits = line_.data();
    }
    PlaceRow(cvt, bits, line_.size(), data, len);
    ++nextLine_;
    return 0;
  }
  // The rows of the image this line stands for; when lines outnumber rows,
  // consecutive lines repeat a row.
  const uint64_t height = shape_.height;
  const auto first = static_cast<uint32_t>(nextLine_ * height / outLines_);
  const auto end = std::max(first + 1, static_cast<uint32_t>((nextLine_ + 1) * height / outLines_));
  if (rowsRead_ == 0 || first != groupFirst_ || end != groupEnd_) {
    const int rc = ReadGroup(read, first, end);
    if (rc != 0) return rc;
  }
  const uint64_t rows = end - first;
  std::fill(line_.begin(), line_.end(), 0);
  for (uint32_t x = 0; x < outWidth_; ++x) {
    uint64_t sum = 0;
    for (uint32_t c = colStart_[x]; c < colStart_[x + 1]; ++c) sum += colSum_[c];
    const uint64_t area = rows * (colStart_[x + 1] - colStart_[x]);
    if (shape_.bilevel) {
      // A pixel is black when at least a third of its area is black, for example 2 of 6.
      if (3 * sum >= area) line_[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      // Grey output is the mean luminance of the area, dithered below by line number.
      grey_[x] = static_cast<uint8_t>(sum / area);
    }
  }
  if (!shape_.bilevel) DitherRow(grey_.data(), outWidth_, nextLine_, line_.data());
  PlaceRow(cvt, line_.data(), line_.size(), data, len);
  ++nextLine_;
  return 0;
}

}  // namespace tv
