// Drawing a part of a page bitmap at a display scale, for the viewer.
//
// A display coordinate d shows the page coordinate d * div / mult. At 1:1
// and when enlarging, each display pixel takes the one page pixel under it.
// When reducing, each display pixel covers a block of page pixels and gets
// a shade between paper and ink by the share of black in the block, so that
// thin strokes stay visible and text stays readable at every zoom.
#pragma once

#include <QImage>
#include <QRect>

#include "images/bitmap/mono_bitmap.h"

namespace tv {

struct TViewScale {
  int horizMult = 1, horizDiv = 1, vertMult = 1, vertDiv = 1;
  bool operator==(const TViewScale&) const = default;
  // The size of a page of width x height page pixels on the display.
  int DisplayWidth(int width) const;
  int DisplayHeight(int height) const;
};

// The display rectangle `area` of the page shown at `scale`, as an RGB32
// image of area's size; everything outside the page is paper. Pixels inside
// `mark` (display coordinates, may be empty) are shown inverted.
QImage RenderPageArea(const MonoBitmap& page, const QRect& area, const TViewScale& scale,
                      QRgb ink, QRgb paper, const QRect& mark = QRect());

}  // namespace tv
