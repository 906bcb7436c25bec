/*
 * Reads a picture through Qt and feeds it to the fax converter as a one-page input.
 * CreatePictureConverter pairs a fresh PictureState with the open, read-line and close functions.
 * Open loads the file, flattens it to opaque RGB32 and hands its shape to ImageFit. Each read-line
 * call then lets ImageFit pull source rows through PictureRow as it needs them, and close releases
 * the image.
 */
#include "tools/telvane-fax/picture_input.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <filesystem>
#include <new>

#include "images/graphics/image_fit.h"
#include "platform/core/error_codes.h"

namespace tv::tool {

namespace {

struct PictureState {
  QImage image;  // RGB32, opaque
  // Taken from the file's own depth; it decides whether rows are handed over as bits or as grey
  // bytes.
  bool bilevel = false;
  // Index of the next source row PictureRow returns; reset to 0 on each open.
  uint32_t row = 0;
  ImageFit fit;
};

int PictureOpen(FaxConvertData& cvt, const std::string& name) {
  auto* st = InputState<PictureState>(cvt);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return -ecFileNotFound;
  QImageReader reader(QString::fromStdString(name));
  // Applies the orientation stored in the file, so rotated photos come out upright.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) {
    cvt.errorDetail = reader.errorString().toStdString();
    return ecBadGraphicsFormat;
  }
  // The depth is read before the conversion to 32 bits hides it.
  st->bilevel = image.depth() == 1;
  // Transparent pixels are painted over white, so they become white paper.
  if (image.hasAlphaChannel()) {
    QImage base(image.size(), QImage::Format_RGB32);
    base.fill(Qt::white);
    QPainter painter(&base);
    painter.drawImage(0, 0, image);
    painter.end();
    image = base;
  } else {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  // A failed conversion gives a null image, reported as out of memory.
  if (image.isNull()) return -ecOutOfMemory;
  st->image = image;
  st->row = 0;
  ImageShape shape;
  shape.width = static_cast<uint32_t>(image.width());
  shape.height = static_cast<uint32_t>(image.height());
  shape.bilevel = st->bilevel;
  // Pictures rarely say their true resolution (readers fill in 72 dpi), so
  // only the shape of their pixels is taken.
  shape.xDpi = image.dotsPerMeterX();
  shape.yDpi = image.dotsPerMeterY();
  shape.absolute = false;
  cvt.inputPages = 1;
  cvt.bytesRead = 0;
  const int rc = st->fit.Begin(cvt, shape);
  // The progress total is one source row's bytes per picture row, matching what PictureRow adds to
  // bytesRead.
  cvt.bytesTotal = static_cast<int64_t>(shape.height) * st->fit.SourceRowBytes();
  return rc;
}

// One row as bits (1 = black) or as luminance (R + G + B) / 3.
int PictureRow(FaxConvertData& cvt, PictureState& st, uint8_t* out) {
  if (st.row >= static_cast<uint32_t>(st.image.height())) return ecBadGraphicsFormat;
  const auto* px = reinterpret_cast<const QRgb*>(st.image.constScanLine(static_cast<int>(st.row++)));
  const int width = st.image.width();
  if (st.bilevel) {
    std::fill(out, out + (width + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
      // A pixel is black when its channels sum below 384: (100,100,100) sums to 300 and sets a
      // bit, while (200,200,200) does not. Bits are packed high bit first, so x = 10 sets 0x20 in
      // byte 1.
      if (qRed(px[x]) + qGreen(px[x]) + qBlue(px[x]) < 3 * 128) {
        out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  } else {
    for (int x = 0; x < width; ++x) {
      // For example, (30,60,90) becomes 60.
      out[x] = static_cast<uint8_t>((qRed(px[x]) + qGreen(px[x]) + qBlue(px[x])) / 3);
    }
  }
  cvt.bytesRead += st.fit.SourceRowBytes();
  return 0;
}

int PictureReadLine(FaxConvertData& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* st = InputState<PictureState>(cvt);
  morePages = false;
  return st->fit.Next(cvt, data, len, endOfPage, [&cvt, st](uint8_t* row) { return PictureRow(cvt, *st, row); });
}

void PictureClose(FaxConvertData& cvt) { InputState<PictureState>(cvt)->image = QImage(); }

}  // namespace

int CreatePictureConverter(std::unique_ptr<FaxConvertData>& out) {
  // Allocated without throwing, so a failed allocation becomes an error code rather than an
  // exception.
  std::shared_ptr<PictureState> st(new (std::nothrow) PictureState);
  if (st == nullptr) return -ecOutOfMemory;
  return CreateFaxConverter(out, st, FaxInputKind{PictureOpen, PictureReadLine, PictureClose}, "");
}

bool IsPictureExtension(const std::string& ext) {
  // Needs a dot and at least one more character. The name after the dot must match one of Qt's
  // readable format names exactly, so callers pass it lower-cased, as LowerExtension does.
  if (ext.size() < 2 || ext[0] != '.') return false;
  const QByteArray format = QByteArray::fromStdString(ext.substr(1));
  return QImageReader::supportedImageFormats().contains(format);
}

}  // namespace tv::tool
