/*
 * Converts between the program's one-bit page bitmaps and QImage. MonoBitmapToImage copies rows
 * into a two-colour Format_Mono image, inverting each byte so that black lands on colour index 0,
 * the ink. ImageToMonoBitmap goes through an 8-bit greyscale copy and sets one bit for each dark
 * pixel.
 */
#include "images/view/mono_image.h"

#include <cstring>

namespace tv {

QImage MonoBitmapToImage(const MonoBitmap& bitmap, QColor ink, QColor paper) {
  if (bitmap.Empty()) return QImage();
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Mono);
  if (image.isNull()) return image;
  image.setColorTable({ink.rgb(), paper.rgb()});
  // Whole bytes per row, rounded up: a width of 10 copies 2 bytes.
  const int bytes = (bitmap.Width() + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* s = bitmap.Row(y);
    uchar* d = image.scanLine(y);
    // A 1 bit is black in the bitmap and colour 0 (the ink) in the image.
    for (int i = 0; i < bytes; ++i) d[i] = static_cast<uchar>(~s[i]);
  }
  return image;
}

MonoBitmap ImageToMonoBitmap(const QImage& image) {
  if (image.isNull()) return MonoBitmap();
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  MonoBitmap out(grey.width(), grey.height());
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* s = grey.constScanLine(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < grey.width(); ++x)
      if (s[x] < 128) d[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
  return out;
}

}  // namespace tv
