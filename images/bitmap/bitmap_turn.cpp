#include "images/bitmap/bitmap_turn.h"

#include <cstring>
#include <vector>

namespace tv {

namespace {

// Transposes an 8 x 8 block of pixels: in[i] is row i (bit 7 its leftmost
// pixel); out[c] becomes column c as a row (bit 7 from row 0).
void Transpose8(const uint8_t in[8], uint8_t out[8]) {
  uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | in[i];
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  for (int c = 7; c >= 0; --c) {
    out[c] = static_cast<uint8_t>(x);
    x >>= 8;
  }
}

uint8_t Reverse8(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Row y of the source, or white outside it.
const uint8_t* RowOrWhite(const MonoBitmap& src, int y, const uint8_t* white) {
  return y >= 0 && y < src.Height() ? src.Row(y) : white;
}

// A quarter turn clockwise (clockwise) or anticlockwise, eight rows and
// eight columns at a time.
MonoBitmap QuarterTurn(const MonoBitmap& src, bool clockwise) {
  const int w = src.Width();
  const int h = src.Height();
  const int srcBytes = (w + 7) / 8;
  MonoBitmap out(h, srcBytes * 8);
  const std::vector<uint8_t> white(static_cast<size_t>(src.RowBytes()), 0);
  uint8_t in[8], t[8];
  // Blocks of eight source rows lie so that each fills one output byte:
  // clockwise from the bottom row up, anticlockwise from the top row down.
  const int blocks = (h + 7) / 8;
  for (int k = 0; k < blocks; ++k) {
    const int y0 = clockwise ? h - 8 - 8 * k : 8 * k;
    for (int bx = 0; bx < srcBytes; ++bx) {
      bool any = false;
      for (int i = 0; i < 8; ++i) {
        // Clockwise, output pixel 8k + i comes from source row y0 + 7 - i.
        const int y = clockwise ? y0 + 7 - i : y0 + i;
        in[i] = RowOrWhite(src, y, white.data())[bx];
        any |= in[i] != 0;
      }
      if (!any) continue;
      Transpose8(in, t);
      for (int c = 0; c < 8; ++c) {
        const int x = 8 * bx + c;
        if (x >= w) break;
        const int row = clockwise ? x : w - 1 - x;
        out.Row(row)[k] = t[c];
      }
    }
  }
  return out;
}

MonoBitmap HalfTurn(const MonoBitmap& src) {
  const int w = src.Width();
  const int h = src.Height();
  const int bytes = (w + 7) / 8;
  const int shift = bytes * 8 - w;  // pad bits at the end of a row
  MonoBitmap out(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = out.Row(h - 1 - y);
    for (int i = 0; i < bytes; ++i) d[i] = Reverse8(s[bytes - 1 - i]);
    if (shift) {
      // The reversed row starts with the pad bits; move it left over them.
      for (int i = 0; i < bytes; ++i) {
        const unsigned next = i + 1 < bytes ? d[i + 1] : 0;
        d[i] = static_cast<uint8_t>((d[i] << shift) | (next >> (8 - shift)));
      }
    }
  }
  return out;
}

}  // namespace

MonoBitmap RotateBitmap(const MonoBitmap& src, int quarterTurns) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (src.Empty()) return MonoBitmap();
  switch (turns) {
    case 1: return QuarterTurn(src, true);
    case 2: return HalfTurn(src);
    case 3: return QuarterTurn(src, false);
    default: return src;
  }
}

MonoBitmap CropBitmap(const MonoBitmap& src, int x, int y, int width, int height) {
  MonoBitmap out(width, height);
  if (out.Empty()) return out;
  const int shift = ((x % 8) + 8) % 8;
  const int firstByte = (x - shift) / 8;
  const int outBytes = (width + 7) / 8;
  const int srcBytes = (src.Width() + 7) / 8;
  for (int oy = 0; oy < height; ++oy) {
    const int sy = y + oy;
    if (sy < 0 || sy >= src.Height()) continue;
    const uint8_t* s = src.Row(sy);
    auto at = [&](int i) -> unsigned { return i >= 0 && i < srcBytes ? s[i] : 0; };
    uint8_t* d = out.Row(oy);
    for (int i = 0; i < outBytes; ++i) {
      const int b = firstByte + i;
      d[i] = static_cast<uint8_t>(shift ? (at(b) << shift) | (at(b + 1) >> (8 - shift)) : at(b));
    }
    // Pixels right of the source and bits beyond the width stay white.
    int from = src.Width() - x;  // output pixels from here lie right of the source
    if (from > width) from = width;
    for (int ox = from < 0 ? 0 : from; ox < outBytes * 8; ++ox) {
      d[ox >> 3] &= static_cast<uint8_t>(~(0x80u >> (ox & 7)));
    }
  }
  return out;
}

}  // namespace tv
