// Page bitmaps as Qt images, written once for the viewer, the clipboard,
// the printer and PDF output.
#pragma once

#include <QColor>
#include <QImage>

#include "images/bitmap/mono_bitmap.h"

namespace tv {

// A one-bit image (QImage::Format_Mono) of the bitmap, colour 0 the ink and
// colour 1 the paper. With black ink on white paper this is the form that
// Qt's PDF output embeds unchanged, one bit per pixel and losslessly.
QImage MonoBitmapToImage(const MonoBitmap& bitmap, QColor ink = Qt::black,
                         QColor paper = Qt::white);

// Any image as a page bitmap: pixels darker than middle grey are black.
MonoBitmap ImageToMonoBitmap(const QImage& image);

}  // namespace tv
