/*
 * Converts an APF fax file to a PDF in one of two ways. WriteOwnSize decodes each page itself with
 * a core unpacker and gives every PDF page the fax page's own size, plus strips for the header and
 * footer lines. It draws the bitmap unscaled at its coded density through a print spool, and
 * ReadPage supplies the bitmap, flags and line count it sizes each page from. WriteOnPaper instead
 * sets up a TTvFaxPrinter to fit the pages onto A4 or letter sheets and lets it print the whole
 * file. On failure both return an error code and put the text in `error`.
 */
#include "images/view/fax_pdf.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <cmath>
#include <memory>

#include "images/apf/apf_file.h"
#include "images/unpack/fax_unpacker.h"
#include "images/view/fax_printer.h"
#include "images/view/mono_image.h"
#include "images/view/print_spool.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace {

// Fax dots per inch along a line, so 1728 dots fill 1728 / 204 ≈ 8.47 inches.
constexpr double kDotsPerInch = 204.0;

// Text from ErrorText for the code, or the generic message when ErrorText has none, followed by
// the code in parentheses.
QString CodeText(int code) {
  const std::string text = ErrorText(code);
  return QString::fromStdString(text.empty() ? kGenericErrorMessage : text) +
         QString(" (%1)").arg(code);
}

// One decoded page as it is coded: its bitmap (trimmed to the used width),
// its number of lines and its flags.
struct FaxPage {
  MonoBitmap bitmap;
  int lines = 0;
  uint16_t flags = 0;
};

// Fills `out` from the unpacker's page header and the decoded bitmap, and returns the first
// negative code. The line count is the bitmap's height, except when the bitmap is empty. Then the
// page is decoded a second time with a callback that counts data lines, so a blank page still
// keeps its coded length.
int ReadPage(FaxUnpackData& u, const std::string& file, int page, FaxPage& out) {
  int rc = UnpackPageToBitmap(u, file, page, out.bitmap);
  if (rc < 0) return rc;
  out.flags = u.pageHeader.pageFlags;
  out.lines = out.bitmap.Height();
  if (out.bitmap.Empty()) {
    // An all-white page has no bitmap; its length is its number of lines.
    int lines = 0;
    u.lineCallback = [&lines](FaxUnpackData&, unsigned what, const uint8_t*, int, int) {
      if (what == ulData) ++lines;
      return 0;
    };
    rc = DecodeFaxPage(u, file, page);
    // Cleared at once because the callback refers to the local counter, which ends with this call.
    u.lineCallback = nullptr;
    out.lines = lines;
  }
  return rc;
}

int WriteOwnSize(const QString& apfFile, const QString& pdfFile, const TFaxPdfOptions& options,
                 QString& error) {
  const std::string file = QFile::encodeName(apfFile).toStdString();
  ApfFileHeader header;
  int rc = ReadApfFileHeader(file, header);
  if (rc < 0) {
    error = CodeText(rc);
    return rc;
  }
  std::unique_ptr<FaxUnpackData> u;
  if ((rc = CreateFaxUnpacker(u, nullptr, nullptr)) < 0) {
    error = CodeText(rc);
    return rc;
  }
  // Lines exactly as coded: no doubling or halving of normal pages.
  ClearUnpackerFlags(*u, ufYield | ufDoubleHeight | ufHalfWidth);

  QPrinter target(QPrinter::HighResolution);
  target.setOutputFormat(QPrinter::PdfFormat);
  target.setOutputFileName(pdfFile);
  target.setFullPage(true);
  target.setDocName(QFile::decodeName(file.c_str()));
  // The job goes through a spool, and the PDF is handed over only by Submit after the last page
  // has ended.
  TPrintSpool spool(target);
  if (!spool.Device()) {
    error = spool.Error();
    return -ecDeviceWriteError;
  }
  QPrinter& device = *spool.Device();
  // Device pixels per inch; every size in fax dots or lines below is converted with it.
  const double res = device.resolution();
  TTvFaxPrinterMargin top(options.header, !options.header.isEmpty());
  TTvFaxPrinterMargin bottom(options.footer, !options.footer.isEmpty());
  // The header and footer lines get strips of their own above and below
  // the page, so that they cover nothing of it.
  const double topSpace = top.Enabled() ? top.Space(&device) : 0;
  const double bottomSpace = bottom.Enabled() ? bottom.Space(&device) : 0;

  QPainter painter;
  for (int p = 1; p <= header.pageCount; ++p) {
    FaxPage page;
    if ((rc = ReadPage(*u, file, p, page)) < 0) {
      error = QString("page %1: %2").arg(p).arg(CodeText(rc));
      return rc;
    }
    // Width and length come from the page flags. For example, a normal page of 1100 lines is 1100
    // / 98 ≈ 11.2 inches long.
    const double lineWidth = (page.flags & pfWide) ? 2048 : 1728;
    const double linesPerInch = (page.flags & pfHighRes) ? 196.0 : 98.0;
    const double faxWidth = lineWidth / kDotsPerInch * res;
    // At least one line, so a page that has no lines still gets a non-zero height.
    const double faxHeight = std::max(1, page.lines) / linesPerInch * res;
    // Strips of whole fax lines, so that the page's lines stay on the
    // lines of a raster at the fax's own resolution.
    const double line = res / linesPerInch;
    // For example, at 1200 pixels per inch and 98 lines per inch one line is about 12.24 pixels. A
    // 30-pixel header space is 2.45 lines, which becomes a 3-line strip of about 36.7 pixels.
    const double topStrip = std::ceil(topSpace / line) * line;
    const double bottomStrip = std::ceil(bottomSpace / line) * line;
    // Whole points, rounded up, so that no line of the page is cut.
    const QSizeF points(std::ceil(faxWidth * 72 / res),
                        std::ceil((faxHeight + topStrip + bottomStrip) * 72 / res));
    // ExactMatch keeps this custom size rather than matching it to a standard one. A normal-width
    // page is 1728 / 204 × 72 = 609.9, so it becomes 610 points wide.
    const QPageLayout layout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // The first page's layout must be set before begin opens the document. Each later page sets
    // its layout before newPage starts that page.
    if (p == 1) {
      device.setPageLayout(layout);
      if (!painter.begin(&device)) {
        error = "cannot write " + pdfFile;
        return -ecDeviceWriteError;
      }
    } else {
      device.setPageLayout(layout);
      device.newPage();
    }
    // Date and time are read for each page, so $D and $T show when that page was drawn.
    const QDateTime now = QDateTime::currentDateTime();
    const TPrintTagValues values{PrintDateText(now), apfFile, QString::number(header.pageCount),
                                 QString::number(p), PrintTimeText(now)};
    // The whole page in device pixels; the header and footer draw at its top and bottom edges,
    // inside their strips.
    QRect area(0, 0, static_cast<int>(std::ceil(faxWidth)),
               static_cast<int>(std::ceil(faxHeight + topStrip + bottomStrip)));
    if (top.Enabled()) top.Draw(painter, area, ExpandPrintTags(top.Caption(), values), true);
    if (bottom.Enabled()) bottom.Draw(painter, area, ExpandPrintTags(bottom.Caption(), values), false);
    if (!page.bitmap.Empty()) {
      // The bitmap sits just below the top strip at its coded density. A trimmed bitmap is
      // therefore narrower than the page rather than stretched to fill it.
      const QRectF target(0, topStrip, page.bitmap.Width() / kDotsPerInch * res,
                          page.bitmap.Height() / linesPerInch * res);
      painter.drawImage(target, MonoBitmapToImage(page.bitmap));
    }
  }
  // Ending the painter ends the last page of the document.
  if (!painter.end()) {
    error = "cannot write " + pdfFile;
    return -ecDeviceWriteError;
  }
  if (!spool.Submit()) {
    error = spool.Error();
    return -ecDeviceWriteError;
  }
  return 0;
}

int WriteOnPaper(const QString& apfFile, const QString& pdfFile, const TFaxPdfOptions& options,
                 QString& error) {
  TTvFaxPrinter printer;
  printer.Unpacker().SetOptions(0);
  printer.FaxHeader().SetCaption(options.header);
  printer.FaxHeader().SetEnabled(!options.header.isEmpty());
  printer.FaxFooter().SetCaption(options.footer);
  printer.FaxFooter().SetEnabled(!options.footer.isEmpty());
  printer.SetPrintScale(psFitToPage);
  QPrinter& target = printer.Printer();
  target.setOutputFormat(QPrinter::PdfFormat);
  target.setOutputFileName(pdfFile);
  target.setPageSize(QPageSize(options.paper == fpLetter ? QPageSize::Letter : QPageSize::A4));
  printer.SetFileName(apfFile);
  if (printer.TotalPages() == 0) {
    ApfFileHeader header;
    const int rc = ReadApfFileHeader(QFile::encodeName(apfFile).toStdString(), header);
    error = CodeText(rc < 0 ? rc : ecBadFaxFormat);
    return rc < 0 ? rc : ecBadFaxFormat;
  }
  try {
    printer.PrintFax();
  } catch (const ETvException& e) {
    error = QString::fromStdString(e.what());
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace

int WriteFaxPdf(const QString& apfFile, const QString& pdfFile, const TFaxPdfOptions& options,
                QString& error) {
  // Own size bypasses the fax printer entirely; A4 and letter go through it.
  if (options.paper == fpOwnSize) return WriteOwnSize(apfFile, pdfFile, options, error);
  return WriteOnPaper(apfFile, pdfFile, options, error);
}

}  // namespace tv
