/*
 * Implements the fax printer and its helpers: status and date texts, $ tag expansion, cell
 * geometry, header and footer margins, and linking printers to a log and a status display found
 * under their owner. PrintFax runs a job. It opens a spool and a painter, decodes each page in the
 * range through the unpacker, and calls PrintPage to draw the margins and the scaled bitmap into
 * that page's cell. SetProgress, Log and ShowStatus report to the signals, the linked log and the
 * status window, and pump the event loop so that PrintAbort can arrive during a job. PrintAbort
 * sets the flag and the unpacker's abort bit, which PrintFax checks between steps and then
 * discards the spool.
 */
#include "images/view/fax_printer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <algorithm>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/view/mono_image.h"
#include "images/view/print_spool.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

// ---- Texts ------------------------------------------------------------------

QString FaxPrintProgressText(int code) {
  static const char* const kTexts[] = {"Idle", "Composing", "Rendering", "Submitting", "Converting"};
  // Codes 0 to 4 index the table; any other code gives an empty string.
  return code >= 0 && code <= 4 ? kTexts[code] : QString();
}

QString PrintDateText(const QDateTime& t) { return t.toString("MM/dd/yyyy"); }
QString PrintTimeText(const QDateTime& t) { return t.toString("hh:mm"); }
QString PrintDateTimeText(const QDateTime& t) { return t.toString("MM/dd/yyyy hh:mm:ss"); }

// Example: "PAGE: $P of $N" with page "3" and total "5". The first "$" is at 6 and the blank after
// it at 8, so "$P" becomes "3" and the scan resumes at 7. The result is "PAGE: 3 of 5". A tag such
// as "$Pages" is replaced whole.
QString ExpandPrintTags(const QString& caption, const TPrintTagValues& v) {
  QString out = caption;
  qsizetype from = 0;
  for (;;) {
    const qsizetype dollar = out.indexOf('$', from);
    if (dollar < 0) break;
    qsizetype end = out.indexOf(' ', dollar);
    if (end < 0) end = out.size();
    // A "$" at the very end has no letter, falls to the default case and is removed.
    const QChar letter = dollar + 1 < out.size() ? out[dollar + 1].toUpper() : QChar();
    QString value;
    switch (letter.unicode()) {
      case 'D': value = v.date; break;
      case 'F': value = v.fileName; break;
      case 'N': value = v.totalPages; break;
      case 'P': value = v.page; break;
      case 'T': value = v.time; break;
      default: break;
    }
    out.replace(dollar, end - dollar, value);
    from = dollar + value.size();
  }
  return out;
}

// ---- Geometry ----------------------------------------------------------------

QRect PrintCell(const QRect& printable, bool multiPage, bool landscape, int k) {
  // Example: printable 1000×1400 in portrait with k = 3. Then w = 500 and h = 700, the cell starts
  // at (500, 700), and after shrinking it is 496×696 at (502, 702). In landscape h is the full
  // height, so k = 2 lands on the left and k = 3 on the right.
  if (!multiPage) return printable;
  const int w = printable.width() / 2;
  const int h = landscape ? printable.height() : printable.height() / 2;
  QRect cell(printable.left(), printable.top(), w, h);
  const bool right = k == 1 || k == 3;
  const bool lower = !landscape && (k == 2 || k == 3);
  if (right) cell.moveLeft(printable.left() + w);
  if (lower) cell.moveTop(printable.top() + h);
  return cell.adjusted(2, 2, -2, -2);
}

QSize FitToArea(const QSize& bitmap, const QSize& area) {
  if (bitmap.isEmpty() || area.isEmpty()) return QSize(0, 0);
  // 64-bit products keep large bitmaps and areas from overflowing, and the division truncates.
  // Example: bitmap 1728×2200 in area 1000×1400 gives wide = 1099, which is not below 1000. So the
  // width limits the fit and the result is 1000×1273.
  const int64_t wide = static_cast<int64_t>(bitmap.width()) * area.height() / bitmap.height();
  if (wide < area.width()) return QSize(static_cast<int>(wide), area.height());
  return QSize(area.width(),
               static_cast<int>(static_cast<int64_t>(bitmap.height()) * area.width() / bitmap.width()));
}

// ---- Header and footer ---------------------------------------------------------

TTvFaxPrinterMargin::TTvFaxPrinterMargin(const QString& caption, bool enabled)
    : caption_(caption), enabled_(enabled), font_("Arial", 8) {}

namespace {
// A rule a printer still shows: about a third of a point.
int RuleWidth(const QPaintDevice* device) { return std::max(1, (device ? device->logicalDpiY() : 72) / 200); }
}  // namespace

QFont TTvFaxPrinterMargin::ScaledFont(double fontScale) const {
  QFont font = font_;
  if (fontScale != 1.0) font.setPointSizeF(font.pointSizeF() * fontScale);
  return font;
}

int TTvFaxPrinterMargin::Space(const QPaintDevice* device, double fontScale) const {
  // Must equal what Draw takes from the area: text height, a 2-pixel gap, the rule's width and 1
  // pixel after it.
  return QFontMetrics(ScaledFont(fontScale), device).height() + 2 + RuleWidth(device) + 1;
}

void TTvFaxPrinterMargin::Draw(QPainter& painter, QRect& area, const QString& text, bool top,
                               double fontScale) {
  const QFont font = ScaledFont(fontScale);
  painter.save();
  painter.setFont(font);
  // Measured against the painter's device, so the height is in that device's pixels.
  height_ = QFontMetrics(font, painter.device()).height();
  // QRect's bottom is inclusive, so bottom() + 1 − height puts the footer text on the area's last
  // rows.
  const QRect textRect(area.left(), top ? area.top() : area.bottom() + 1 - height_, area.width(),
                       height_);
  // The clip keeps a long caption inside its own line.
  painter.setClipRect(textRect);
  painter.setPen(Qt::black);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  painter.setClipping(false);
  // The rule is kept clear of the page that is drawn next to it.
  const int pen = RuleWidth(painter.device());
  painter.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::FlatCap));
  if (top) {
    area.setTop(area.top() + height_ + 2);
    // A pen of width `pen` centred half a pen below the top covers exactly the rows after the gap.
    // right() + 1 reaches the inclusive right edge.
    const double y = area.top() + pen / 2.0;
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right() + 1, y));
    area.setTop(area.top() + pen + 1);
  } else {
    area.setBottom(area.bottom() - height_ - 2);
    const double y = area.bottom() + 1 - pen / 2.0;
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right() + 1, y));
    area.setBottom(area.bottom() - pen - 1);
  }
  // Restores the font, pen and clip for the page drawing that follows.
  painter.restore();
}

// ---- Linking ---------------------------------------------------------------------

namespace {

// Pre-order, depth first. Every printer is collected, but only the first log and the first status
// display are kept.
void Collect(QObject* o, std::vector<TTvCustomFaxPrinter*>& printers, TTvCustomFaxPrinterLog*& log,
             TTvAbstractFaxPrinterStatus*& status) {
  for (QObject* c : o->children()) {
    if (auto* p = qobject_cast<TTvCustomFaxPrinter*>(c)) printers.push_back(p);
    if (!log) log = qobject_cast<TTvCustomFaxPrinterLog*>(c);
    if (!status) status = qobject_cast<TTvAbstractFaxPrinterStatus*>(c);
    Collect(c, printers, log, status);
  }
}

// The page's flags; 0 when it cannot be read.
uint16_t PageFlags(const QString& file, int page) {
  int error = 0;
  std::FILE* f = OpenApfForReading(QFile::encodeName(file).toStdString(), error);
  if (!f) return 0;
  ApfFileHeader fh;
  ApfPageHeader ph;
  // When the header cannot be read or the page cannot be found, the flags are 0, which means a
  // normal-width, normal-resolution page.
  if (ReadApfFileHeader(f, fh) < 0 || SeekApfPage(f, fh, page, ph) < 0) ph.pageFlags = 0;
  std::fclose(f);
  return ph.pageFlags;
}

}  // namespace

// Only fills empty slots; a printer that already has a log or a display keeps it.
void LinkPrinterParts(QObject* owner) {
  if (!owner) return;
  std::vector<TTvCustomFaxPrinter*> printers;
  TTvCustomFaxPrinterLog* log = nullptr;
  TTvAbstractFaxPrinterStatus* status = nullptr;
  Collect(owner, printers, log, status);
  for (TTvCustomFaxPrinter* p : printers) {
    // SetFaxPrinterLog also tells the log its printer, so the two point at each other.
    if (!p->FaxPrinterLog() && log) p->SetFaxPrinterLog(log);
    if (!p->StatusDisplay() && status) p->SetStatusDisplay(status);
  }
}

// ---- The printer -------------------------------------------------------------

TTvCustomFaxPrinter::TTvCustomFaxPrinter(QObject* owner) : QObject(owner) {
  // Let the status window's Abort through while a page decodes.
  unpacker_.SetYieldHandler([] {
    QCoreApplication::processEvents();
    // 0 lets the decode go on; any abort comes through the uoAbort option instead.
    return 0;
  });
  // The printer is already a child of `owner` here, so it links itself, but only with parts
  // created before it.
  LinkPrinterParts(owner);
}

TTvCustomFaxPrinter::~TTvCustomFaxPrinter() = default;

void TTvCustomFaxPrinter::SetFaxPrinterLog(TTvCustomFaxPrinterLog* log) {
  log_ = log;
  if (log) log->SetFaxPrinter(this);
}

void TTvCustomFaxPrinter::SetStatusDisplay(TTvAbstractFaxPrinterStatus* status) {
  status_ = status;
  if (status) status->SetFaxPrinter(this);
}

void TTvCustomFaxPrinter::SetFileName(const QString& name) {
  // Assigning the same name again returns early and keeps the current page range.
  if (name == fileName_) return;
  fileName_ = name;
  unpacker_.SetInFileName(QFile::encodeName(name).toStdString());
  totalPages_ = unpacker_.NumberOfPages();
  firstResolution_ = frNormal;
  firstWidth_ = fwNormal;
  if (totalPages_ > 0) {
    // The first page's details may raise; the frNormal and fwNormal defaults set above then
    // remain.
    try {
      firstResolution_ = unpacker_.FirstPageResolution();
      firstWidth_ = unpacker_.FirstPageWidth();
    } catch (const ETvException&) {
      // The page's own error shows when it is printed.
    }
  }
  // All pages, or the range 0..0 for a file without pages.
  firstPage_ = totalPages_ > 0 ? 1 : 0;
  lastPage_ = totalPages_;
}

bool TTvCustomFaxPrinter::PrintSetup(QWidget* parent) {
  QPrintDialog dialog(&printer_, parent);
  dialog.setWindowTitle("Print");
  if (totalPages_ > 0) {
    dialog.setMinMax(1, totalPages_);
    dialog.setFromTo(std::max(1, firstPage_), std::max(1, lastPage_));
  }
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, totalPages_ > 0);
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  if (dialog.exec() != QDialog::Accepted) return false;
  // A page range is taken only when it is given. The last page is clamped to the file's page
  // count.
  if (printer_.printRange() == QPrinter::PageRange && printer_.fromPage() > 0) {
    firstPage_ = printer_.fromPage();
    lastPage_ = std::min(printer_.toPage(), totalPages_);
  } else {
    firstPage_ = totalPages_ > 0 ? 1 : 0;
    lastPage_ = totalPages_;
  }
  return true;
}

void TTvCustomFaxPrinter::LetEventsRun() { QCoreApplication::processEvents(); }

void TTvCustomFaxPrinter::Log(int code) {
  emit FaxPrintLog(code);
  if (log_) log_->UpdateLog(code);
}

void TTvCustomFaxPrinter::ShowStatus(bool visible) {
  if (!status_) return;
  if (visible) status_->UpdateDisplay(firstPage_, lastPage_);
  status_->SetVisible(visible);
}

void TTvCustomFaxPrinter::SetProgress(int code) {
  // A repeated code does nothing: no signal and no event pump.
  if (code == progress_) return;
  progress_ = code;
  emit FaxPrintStatus(code);
  if (status_ && status_->Visible()) {
    try {
      // Errors from the display are swallowed so that they cannot end the job.
      status_->UpdateDisplay(firstPage_, lastPage_);
    } catch (...) {
      // The display is only a view of the job.
    }
  }
  // Pumping events at each change of progress lets the status window's Abort be handled mid-job.
  LetEventsRun();
}

void TTvCustomFaxPrinter::PrintAbort() {
  progress_ = ppIdle;
  // Only the first abort of a running job counts. uoAbort stops the current decode, and aborted_
  // is what PrintFax checks.
  if (printing_ && !aborted_) {
    unpacker_.SetOptions(static_cast<uint16_t>(unpacker_.Options() | uoAbort));
    aborted_ = true;
    currentPage_ = 0;
    Log(lcAborted);
    ShowStatus(false);
  }
  LetEventsRun();
}

void TTvCustomFaxPrinter::PrintPage(QPainter& painter, QPrinter& device, int page, int cell,
                                    const MonoBitmap& bitmap) {
  const QRect printable(QPoint(0, 0),
                        device.pageLayout().paintRectPixels(device.resolution()).size());
  const bool landscape = device.pageLayout().orientation() == QPageLayout::Landscape;
  QRect area = PrintCell(printable, multiPage_, landscape, cell);
  const QDateTime now = QDateTime::currentDateTime();
  const TPrintTagValues values{PrintDateText(now), fileName_, QString::number(totalPages_),
                               QString::number(page), PrintTimeText(now)};
  // Cells on a shared sheet use a half-size margin font.
  const double fontScale = multiPage_ ? 0.5 : 1.0;
  if (header_.Enabled()) header_.Draw(painter, area, ExpandPrintTags(header_.Caption(), values), true, fontScale);
  if (footer_.Enabled()) footer_.Draw(painter, area, ExpandPrintTags(footer_.Caption(), values), false, fontScale);

  // The page's own geometry: its full line width and its resolution as
  // the unpacker delivers it (normal pages doubled in height or halved in
  // width, as its mode says).
  const uint16_t flags = PageFlags(fileName_, page);
  const bool fine = flags & pfHighRes;
  // Example: a normal page in asHalfWidth mode is 864 dots wide at 102 dots per inch. In
  // asDoubleHeight mode it stays 1728 wide and counts as 196 lines per inch.
  const bool halfWidth = !fine && unpacker_.AutoScaleMode() == asHalfWidth;
  const bool doubled = !fine && unpacker_.AutoScaleMode() == asDoubleHeight;
  const int lineWidth = ((flags & pfWide) ? 2048 : 1728) / (halfWidth ? 2 : 1);
  const double dotsPerInch = halfWidth ? 102.0 : 204.0;
  const double linesPerInch = fine || doubled ? 196.0 : 98.0;

  QSize size(0, 0);
  if (!bitmap.Empty() && !area.isEmpty()) {
    // Example: a trimmed bitmap 1200×2200 with a line width of 1728 in an area of 1000×1400. The
    // fit is 1000×1273, and the width becomes 1200 × 1000 / 1728 = 694.
    if (printScale_ == psFitToPage) {
      // The whole page is fitted, not only its used part, so that every
      // page of a fax prints at the same scale.
      const QSize page(std::max(lineWidth, bitmap.Width()), bitmap.Height());
      const QSize fit = FitToArea(page, area.size());
      size = QSize(static_cast<int>(static_cast<int64_t>(bitmap.Width()) * fit.width() / page.width()),
                   fit.height());
    } else {
      // No scaling: the fax at its own size on paper, no taller than the area.
      size = QSize(static_cast<int>(bitmap.Width() * device.logicalDpiX() / dotsPerInch + 0.5),
                   std::min(area.height(),
                            static_cast<int>(bitmap.Height() * device.logicalDpiY() / linesPerInch + 0.5)));
    }
  }
  SetProgress(ppRendering);
  if (!size.isEmpty()) {
    painter.drawImage(QRect(area.topLeft(), size), MonoBitmapToImage(bitmap));
  }
  SetProgress(ppSubmitting);
}

void TTvCustomFaxPrinter::PrintFax() {
  // A second call during a job returns at once.
  if (totalPages_ <= 0 || printing_) return;
  printing_ = true;
  aborted_ = false;
  // Resetting to uoYield alone clears the abort bit left by an earlier job.
  unpacker_.SetOptions(uoYield);
  progress_ = ppIdle;
  ShowStatus(true);
  emit FaxPrintStatus(progress_);
  // Puts the printer back to idle however the job ends.
  auto finish = [this] {
    currentPage_ = 0;
    progress_ = ppIdle;
    ShowStatus(false);
    emit FaxPrintStatus(progress_);
    printing_ = false;
  };
  // Logs the failure, resets the printer state, then raises EInOutError with the code.
  auto fail = [&](int code, const std::string& why) {
    Log(lcFailed);
    finish();
    throw EInOutError(code, why);
  };
  // If the log raises at the start, the printer is still reset before the exception leaves.
  try {
    Log(lcStart);
  } catch (...) {
    finish();
    throw;
  }
  printer_.setDocName(caption_);
  TPrintSpool spool(printer_);
  QPainter painter;
  // fail always throws, so the device is dereferenced below only when both the spool and the
  // painter are ready.
  if (!spool.Device() || !painter.begin(spool.Device())) {
    fail(-ecDeviceWriteError, ErrorText(-ecDeviceWriteError) + ": " + spool.Error().toStdString());
  }
  QPrinter& device = *spool.Device();
  const bool landscape = device.pageLayout().orientation() == QPageLayout::Landscape;
  // perSheet sets how often a new sheet starts. With perSheet 4 and first page 3, pages 7 and 11
  // begin new sheets.
  const int perSheet = !multiPage_ ? 1 : landscape ? 2 : 4;
  const int first = std::max(1, firstPage_);
  const int last = std::min(lastPage_, totalPages_);
  for (int i = first; i <= last; ++i) {
    currentPage_ = i;
    LetEventsRun();
    if (i != first && (i - first) % perSheet == 0) device.newPage();
    // Checked after pumping events, so an Abort clicked meanwhile stops before the next decode.
    if (aborted_) break;
    emit NextPage(i, totalPages_);
    SetProgress(ppConverting);
    MonoBitmap bitmap;
    try {
      bitmap = unpacker_.UnpackPageToBitmap(i);
    } catch (const ETvException&) {
      // A decode error caused by the abort ends the job quietly.
      if (aborted_) break;
      // The painter is ended and the spool discarded before rethrowing, so nothing of the failed
      // job is handed over.
      painter.end();
      spool.Discard();
      Log(lcFailed);
      finish();
      throw;
    }
    if (aborted_) break;
    SetProgress(ppComposing);
    // The cell index runs 0 to 3 whatever perSheet is; in landscape, PrintCell maps 2 and 3 onto
    // the left and right halves.
    PrintPage(painter, device, i, (i - first) % 4, bitmap);
  }
  LetEventsRun();
  painter.end();
  // An aborted job is discarded after the painter ends, and no finish line is logged.
  if (aborted_) {
    spool.Discard();
    finish();
    return;
  }
  // A failed hand-over raises through fail, which skips the finish log.
  if (!spool.Submit()) {
    fail(-ecDeviceWriteError, ErrorText(-ecDeviceWriteError) + ": " + spool.Error().toStdString());
  }
  try {
    Log(lcFinish);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace tv
