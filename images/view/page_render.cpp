/*
 * Renders a rectangle of a page bitmap at an integer-ratio scale into an RGB32 image. Cover maps
 * one display coordinate to the half-open page range it shows. RenderPageArea computes that range
 * once per shown column. It then fills each display row in one of two ways: at 1:1 or when
 * enlarging it samples one page pixel, and when either axis reduces it counts the black pixels in
 * the covered block and looks up a shade. The mark is applied last by inverting every pixel inside
 * it, paper beyond the page included.
 */
#include "images/view/page_render.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tv {

namespace {

// The page range [from, to) that display coordinate d covers.
struct Span {
  int from, to;
};
// The range runs from d * div / mult to (d + 1) * div / mult and is widened to at least one pixel,
// with 64-bit products. At mult 1, div 2, d = 3 gives [6, 8). At mult 3, div 1, d = 4 gives [1,
// 1), which is widened to [1, 2). Both ends are clipped to limit.
Span Cover(int d, int mult, int div, int limit) {
  int from = static_cast<int>(static_cast<int64_t>(d) * div / mult);
  int to = static_cast<int>(static_cast<int64_t>(d + 1) * div / mult);
  if (to <= from) to = from + 1;
  return {std::min(from, limit), std::min(to, limit)};
}

// Shades from paper (0) to ink (255). Darker than a straight blend, so
// that a block with a thin stroke in it does not fade to paper.
struct Shades {
  QRgb at[256];
  Shades(QRgb ink, QRgb paper) {
    for (int level = 0; level < 256; ++level) {
      const double t = level / 255.0;
      // k = 1 - (1 - t)^2, so level 128 lies about three quarters of the way to ink.
      const double k = 1.0 - (1.0 - t) * (1.0 - t);
      auto mix = [k](int p, int i) { return static_cast<int>(p + (i - p) * k + 0.5); };
      at[level] = qRgb(mix(qRed(paper), qRed(ink)), mix(qGreen(paper), qGreen(ink)),
                       mix(qBlue(paper), qBlue(ink)));
    }
  }
};

bool Bit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

int TViewScale::DisplayWidth(int width) const {
  return static_cast<int>(static_cast<int64_t>(width) * horizMult / horizDiv);
}
int TViewScale::DisplayHeight(int height) const {
  return static_cast<int>(static_cast<int64_t>(height) * vertMult / vertDiv);
}

QImage RenderPageArea(const MonoBitmap& page, const QRect& area, const TViewScale& s, QRgb ink,
                      QRgb paper, const QRect& mark) {
  QImage out(area.size(), QImage::Format_RGB32);
  if (out.isNull()) return out;
  out.fill(paper);
  const QRect shown =
      area & QRect(0, 0, s.DisplayWidth(page.Width()), s.DisplayHeight(page.Height()));
  if (!page.Empty() && !shown.isEmpty()) {
    const int w = page.Width();
    const int h = page.Height();
    // If either axis reduces, both axes go through the block counting.
    const bool reduce = s.horizMult < s.horizDiv || s.vertMult < s.vertDiv;
    // Page columns of each shown display column.
    std::vector<Span> cols(static_cast<size_t>(shown.width()));
    for (int i = 0; i < shown.width(); ++i)
      cols[i] = Cover(shown.left() + i, s.horizMult, s.horizDiv, w);
    if (!reduce) {
      for (int dy = shown.top(); dy <= shown.bottom(); ++dy) {
        const uint8_t* row = page.Row(Cover(dy, s.vertMult, s.vertDiv, h - 1).from);
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(dy - area.top())) + (shown.left() - area.left());
        for (int i = 0; i < shown.width(); ++i)
          if (Bit(row, cols[i].from)) d[i] = ink;
      }
    } else {
      const Shades shades(ink, paper);
      const int first = cols.front().from;
      const int last = cols.back().to;
      std::vector<int> counts(static_cast<size_t>(last - first + 8), 0);
      for (int dy = shown.top(); dy <= shown.bottom(); ++dy) {
        const Span rows = Cover(dy, s.vertMult, s.vertDiv, h);
        if (rows.to <= rows.from) continue;
        std::fill(counts.begin(), counts.end(), 0);
        // Black pixels per page column over the rows of this display row.
        for (int y = rows.from; y < rows.to; ++y) {
          const uint8_t* row = page.Row(y);
          // Only whole bytes holding the columns are scanned, and all-white bytes are skipped;
          // bits outside [first, last) are dropped by the test below.
          for (int byte = first >> 3; byte <= (last - 1) >> 3; ++byte) {
            const unsigned b = row[byte];
            if (!b) continue;
            for (int k = 0; k < 8; ++k) {
              const int x = byte * 8 + k - first;
              if ((b & (0x80u >> k)) && x >= 0 && x < last - first) counts[x] += 1;
            }
          }
        }
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(dy - area.top())) + (shown.left() - area.left());
        const int height = rows.to - rows.from;
        for (int i = 0; i < shown.width(); ++i) {
          const Span c = cols[i];
          if (c.to <= c.from) continue;
          int black = 0;
          for (int x = c.from; x < c.to; ++x) black += counts[x - first];
          // The black share of the block, scaled to 0..255: 3 black pixels in a 2x2 block give 3 *
          // 255 / 4 = 191. An all-white block keeps the paper fill.
          if (black) d[i] = shades.at[black * 255 / (height * (c.to - c.from))];
        }
      }
    }
  }
  const QRect inverted = mark & area;
  for (int y = inverted.top(); y <= inverted.bottom(); ++y) {
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y - area.top())) + (inverted.left() - area.left());
    // Inverts red, green and blue and leaves the top byte alone.
    for (int i = 0; i < inverted.width(); ++i) d[i] ^= 0x00FFFFFFu;
  }
  return out;
}

}  // namespace tv
