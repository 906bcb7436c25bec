/*
 * Keeps a one-bit bitmap as one flat byte vector of `height` rows, each `rowBytes` long. Pixel (x,
 * y) is bit 7 - (x & 7) of byte x >> 3 in row y. The constructor zero-fills it (all white), Adopt
 * takes over an outside row block, and equality compares only the bits that lie inside the width.
 */
#include "images/bitmap/mono_bitmap.h"

#include <algorithm>
#include <cstring>

namespace tv {

MonoBitmap::MonoBitmap(int width, int height, int rowBytes) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const int least = (width + 7) / 8;
  width_ = width;
  height_ = height;
  // Rows never get shorter than the width needs: width 10 gives least 2, so rowBytes 0 or 1
  // becomes 2.
  rowBytes_ = std::max(rowBytes, least);
  bits_.assign(static_cast<size_t>(rowBytes_) * height_, 0);
}

bool MonoBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

void MonoBitmap::SetPixel(int x, int y, bool black) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t& b = Row(y)[x >> 3];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  b = black ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

void MonoBitmap::Adopt(int width, int height, int rowBytes, std::vector<uint8_t>&& bits) {
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  bits_ = std::move(bits);
  // A block shorter than height * rowBytes is padded with white rows, and a longer one is cut.
  bits_.resize(static_cast<size_t>(rowBytes_) * height_, 0);
}

bool MonoBitmap::operator==(const MonoBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  const int full = width_ / 8;
  const int rest = width_ % 8;
  // Keeps the top `rest` bits of the last byte. Width 13 gives full 1 and rest 5, so the mask is
  // 0xF8. Padding bits and padding bytes are never compared, so bitmaps with different rowBytes
  // can still be equal.
  const uint8_t mask = static_cast<uint8_t>(0xFF00u >> rest);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* a = Row(y);
    const uint8_t* b = other.Row(y);
    if (std::memcmp(a, b, full) != 0) return false;
    if (rest && ((a[full] ^ b[full]) & mask)) return false;
  }
  return true;
}

}  // namespace tv
