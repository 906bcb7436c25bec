/*
 * Paints a cover design onto a page image and codes it into a fax file. DrawCoverPage makes a
 * white page and hands each design object, in order, to one TCoverPainter, which clamps the
 * object's numbers and dispatches on its kind. The painter keeps a current fill from object to
 * object, so a shape with an unknown fill code takes whatever the previous object left.
 * RenderCoverSheet turns the page into a mono bitmap, codes it with TTvFaxConverter under a
 * per-process temporary name, and renames that over the target.
 */
#include "app/covers/cover_render.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "app/store/store_folders.h"
#include "images/convert/tv_fax_converter.h"
#include "images/view/mono_image.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/text/text_encoding.h"

namespace tv {

namespace fs = std::filesystem;

// CoverFlagPrefix places each flag's "X" after the flag's '[' in this text, so it needs at least
// kCoverFlagCount brackets.
const char* const kCoverFlagLine =
    "[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [  ]Please Recycle";

namespace {

// Designs come from files: every number is kept within bounds that no
// sensible design reaches, so that no sum overflows and no pen or font
// grows beyond the page.
constexpr int kCoordinateLimit = 100000;
constexpr int kPenLimit = kCoverPageHeight;
// 1600 points is (1600*96+36)/72 = 2133 pixels, just under the page height.
constexpr int kFontPointLimit = 1600;
// The screen resolution by which font points become pixels.
constexpr int kScreenPixelsPerInch = 96;

int Clamp(int32_t value, int low, int high) { return std::clamp<int32_t>(value, low, high); }

QString Text(const std::string& stored) { return QString::fromStdString(TextToUtf8(stored)); }

// The fill that shapes take, kept from object to object as a canvas keeps
// its brush: texts leave it transparent.
enum class TFill { fTransparent, fWhite, fBlack };

class TCoverPainter {
 public:
  // The page must outlive the painter. Antialiasing is off, so only black and white are painted.
  // The translation maps design point (0,0) to page pixel (98,98).
  TCoverPainter(QImage& page, const TCoverValues& values, const QString& message)
      : painter_(&page), values_(values), message_(message) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.translate(kCoverAreaOrigin, kCoverAreaOrigin);
  }

  // These bounds keep sums such as x_ + w_ inside int.
  void Draw(const CoverDesignObject& o) {
    x_ = Clamp(o.Left, -kCoordinateLimit, kCoordinateLimit);
    y_ = Clamp(o.Top, -kCoordinateLimit, kCoordinateLimit);
    w_ = Clamp(o.Width, -kCoordinateLimit, kCoordinateLimit);
    h_ = Clamp(o.Height, -kCoordinateLimit, kCoordinateLimit);
    switch (o.Kind) {
      case okText:
      case okTextToo: DrawText(o, Text(o.Text)); break;
      case okField: {
        // A null result falls back to the object's own stored text.
        const std::string* value = values_.Field(o.FieldIndex);
        DrawText(o, value ? QString::fromStdString(*value) : Text(o.Text));
        break;
      }
      case okFlagLine: DrawFlags(o); break;
      case okMessage: DrawMessage(o); break;
      case okShape: DrawShape(o); break;
      case okLine: DrawLine(o); break;
      default: break;  // a kind this program does not draw
    }
  }

 private:
  // The baseline is set one ascent below y_, so Top is the text's top edge. A text also resets the
  // fill that the next shape may inherit.
  void DrawText(const CoverDesignObject& o, const QString& text, int dx = 0) {
    fill_ = TFill::fTransparent;
    const QFont font = CoverObjectFont(o);
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    painter_.drawText(QPoint(x_ + dx, y_ + QFontMetrics(font).ascent()), text);
  }

  void DrawFlags(const CoverDesignObject& o) {
    // With no flag set, nothing at all is drawn, not even the bracket line.
    if (!values_.AnyFlag()) return;
    DrawText(o, kCoverFlagLine);
    const QFontMetrics metrics(CoverObjectFont(o));
    for (int flag = 0; flag < kCoverFlagCount; ++flag) {
      if (values_.Flags[flag]) {
        // The X starts where the prefix text ends. Example: flag 0's prefix is "[", so its X
        // starts one '[' width right of x_.
        DrawText(o, "X", metrics.horizontalAdvance(QString::fromLatin1(CoverFlagPrefix(flag))));
      }
    }
  }

  void DrawMessage(const CoverDesignObject& o) {
    fill_ = TFill::fTransparent;
    const QRect box(x_, y_, w_, h_);
    // save and restore keep the clip rectangle from affecting later objects. Wrapped text below
    // the box is cut off.
    painter_.save();
    painter_.setClipRect(box);
    painter_.setFont(CoverObjectFont(o));
    painter_.setPen(Qt::black);
    painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message_);
    painter_.restore();
  }

  void UsePen(const CoverDesignObject& o) {
    QPen pen(Qt::black);
    // The width is clamped to 1..kPenLimit. Miter joins give rectangles square corners.
    pen.setWidth(Clamp(o.PenWidth, 1, kPenLimit));
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
  }

  void DrawShape(const CoverDesignObject& o) {
    // Only fill codes 0, 1 and 2 change fill_. Example: a text, then a shape with Fill 7, draws
    // transparent.
    if (o.Fill == 0) fill_ = TFill::fTransparent;
    if (o.Fill == 1) fill_ = TFill::fWhite;
    if (o.Fill == 2) fill_ = TFill::fBlack;
    UsePen(o);
    painter_.setBrush(fill_ == TFill::fTransparent ? QBrush(Qt::NoBrush)
                                                   : QBrush(fill_ == TFill::fWhite ? Qt::white : Qt::black));
    // Like the canvas's shapes, the rectangle's right and bottom edges lie
    // just inside (r, b).
    const QRect box(x_, y_, w_ - 1, h_ - 1);
    switch (o.ShapeKind) {
      case 0:
      case 1: painter_.drawRect(box); break;
      case 2:
      case 3: {
        // Computed in int64_t from the larger side and halved for the radius. Example: 400 x 200
        // at 20 percent gives 80, so a radius of 40. A negative percent clamps to 0.
        const int64_t corner = static_cast<int64_t>(std::max(w_, h_)) *
                               Clamp(o.CornerPercent, -kCoordinateLimit, kCoordinateLimit) / 100;
        const double radius = std::clamp<double>(static_cast<double>(corner) / 2, 0, kCoordinateLimit);
        painter_.drawRoundedRect(box, radius, radius, Qt::AbsoluteSize);
        break;
      }
      case 4:
      case 5: painter_.drawEllipse(box); break;
      default: break;
    }
  }

  void DrawLine(const CoverDesignObject& o) {
    UsePen(o);
    // Lines end at (x_+w_, y_+h_), without the one-pixel shrink that shapes use, and do not touch
    // fill_.
    const int r = x_ + w_, b = y_ + h_;
    switch (o.LineDirection) {
      case 0: painter_.drawLine(x_, y_, r, y_); break;
      case 1: painter_.drawLine(x_, y_, x_, b); break;
      case 2: painter_.drawLine(x_, b, r, y_); break;
      case 3: painter_.drawLine(x_, y_, r, b); break;
      default: break;
    }
  }

  QPainter painter_;
  const TCoverValues& values_;
  const QString message_;
  TFill fill_ = TFill::fWhite;  // a new canvas fills white
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

}  // namespace

std::string CoverFlagPrefix(int flag) {
  const std::string line = kCoverFlagLine;
  size_t at = std::string::npos;
  // Each pass finds the next '[', starting after the previous one. Example: flag 1 returns "[
  // ]Urgent     [".
  for (int i = 0; i <= flag; ++i) at = line.find('[', at == std::string::npos ? 0 : at + 1);
  return line.substr(0, at + 1);
}

QFont CoverObjectFont(const CoverDesignObject& object) {
  // An empty name falls back to Arial, and a size of 0 or less falls back to 20 points.
  QFont font(object.FontName.empty() ? QString("Arial") : Text(object.FontName));
  const int points = object.FontSize > 0 ? Clamp(object.FontSize, 1, kFontPointLimit) : 20;
  // Rounded to the nearest pixel: 20 points gives (1920+36)/72 = 27.
  font.setPixelSize((points * kScreenPixelsPerInch + 36) / 72);
  font.setBold(object.Bold);
  font.setItalic(object.Italic);
  font.setUnderline(object.Underline);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QImage DrawCoverPage(const std::vector<CoverDesignObject>& design, const TCoverValues& values,
                     const std::string& message) {
  QImage page(kCoverPageWidth, kCoverPageHeight, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QString text = QString::fromStdString(message);
    // "\r\n" becomes "\n", so both line endings break a line once.
    text.replace("\r\n", "\n");
    // The inner scope ends the painter before setPixel and before the page is returned.
    TCoverPainter painter(page, values, text);
    for (const CoverDesignObject& object : design) painter.Draw(object);
  }
  page.setPixel(kCoverPageWidth - 1, kCoverPageHeight - 1, qRgb(0, 0, 0));
  return page;
}

fs::path RenderCoverSheet(const fs::path& cover, const fs::path& design, const TCoverValues& values,
                          const std::string& message) {
  // An empty `cover` gets a fresh name from NewCoverFileName.
  const fs::path target = cover.empty() ? NewCoverFileName() : cover;
  const MonoBitmap page = ImageToMonoBitmap(DrawCoverPage(ReadCoverDesignFile(design), values, message));
  fs::path partial = target;
  // Example: a target "A.COV" in process 1234 is written as "A.COV.part1234".
  partial += ".part" + std::to_string(::getpid());
  TTvFaxConverter converter;
  converter.SetOptions(coYield);
  converter.SetResolution(frHigh);
  converter.SetOutFileName(partial.string());
  converter.ConvertBitmapToFile(page);
  std::error_code ec;
  // The error code is taken before ec is reused for the remove. The temporary file is removed, and
  // the exception names the target.
  fs::rename(partial, target, ec);
  if (ec) {
    const int code = FileErrorFromErrno(ec.value());
    fs::remove(partial, ec);
    throw EInOutError(code, ErrorText(code) + ": " + target.string());
  }
  return target;
}

}  // namespace tv
