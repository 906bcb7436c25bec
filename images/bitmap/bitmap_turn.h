// Quarter turns and rectangular cuts of monochrome bitmaps, for the viewer
// (rotated pages, marked blocks) and the printer.
#pragma once

#include "images/bitmap/mono_bitmap.h"

namespace tv {

// Turns a bitmap clockwise by `quarterTurns` (taken mod 4). A quarter turn
// moves row y into column (height - 1 - y) and pixel x of a row into row x:
// the result is as wide as the source was high, and as high as the source
// width rounded up to a multiple of 8 (rows beyond the source width are
// white). A half turn reverses the order of the rows and of the pixels in
// each row.
MonoBitmap RotateBitmap(const MonoBitmap& src, int quarterTurns);

// The pixels of the rectangle (x, y, width, height); parts outside the
// source are white.
MonoBitmap CropBitmap(const MonoBitmap& src, int x, int y, int width, int height);

}  // namespace tv
