// The fax printer: prints the pages of an APF file. Each page is decoded to
// a bitmap by the unpacker and drawn into the printable area of a sheet
// (one page a sheet, or four in portrait and two in landscape), under a
// header line and over a footer line whose texts take $ tags: $D date,
// $F file name, $N total pages, $P page, $T time.
//
// Jobs are spooled (print_spool.h): the target printer or PDF file gets the
// job only when it is complete, so that Abort leaves nothing behind. A
// print log (TTvFaxPrinterLog) and a status window with Abort
// (TTvFaxPrinterStatus) follow the job; the printer links the first of
// each that it finds under its owner.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QPrinter>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

#include "images/convert/fax_converter.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "images/view/fax_printer_log.h"
#include "images/view/fax_printer_status.h"

class QPainter;
class QPaintDevice;
class QPrintDialog;

namespace tv {

enum TFaxPrintScale { psNone, psFitToPage };

// Progress codes (OnFaxPrintStatus) and their texts in the status window.
enum TFaxPrintProgress {
  ppIdle = 0,
  ppComposing = 1,
  ppRendering = 2,
  ppSubmitting = 3,
  ppConverting = 4,
};
// "Idle", "Composing", "Rendering", "Submitting", "Converting".
QString FaxPrintProgressText(int code);

// The date and time as printed ($D, $T) and logged.
QString PrintDateText(const QDateTime& t);
QString PrintTimeText(const QDateTime& t);
QString PrintDateTimeText(const QDateTime& t);

struct TPrintTagValues {
  QString date, fileName, totalPages, page, time;
};
// Replaces each tag (from "$" up to the next blank or the end) by the value
// its second letter chooses, in either case; other tags disappear. The scan
// goes on after each inserted value, so a value that holds "$" (a file
// named "a$F.apf") is printed as it is and cannot make the scan loop.
QString ExpandPrintTags(const QString& caption, const TPrintTagValues& values);

// The area of one fax page on a sheet: the whole printable area, or with
// several pages a sheet its cell (k = (page - first) mod 4: 0 top left,
// 1 right, 2 lower half in portrait and left half in landscape, 3 right
// and lower in portrait), shrunk by 2 pixels on every side.
QRect PrintCell(const QRect& printable, bool multiPage, bool landscape, int k);

// Fit to page: the size of a bitmap of `bitmap` pixels scaled into `area`
// keeping its proportions.
QSize FitToArea(const QSize& bitmap, const QSize& area);

// The header or footer line.
class TTvFaxPrinterMargin {
 public:
  TTvFaxPrinterMargin(const QString& caption, bool enabled);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& c) { caption_ = c; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& f) { font_ = f; }
  // Height of the text drawn last, in device pixels.
  int Height() const { return height_; }
  // The pixels of `device` that Draw takes from an area: text, gap, rule.
  int Space(const QPaintDevice* device, double fontScale = 1.0) const;

  // Draws `text` as the top line (header) or bottom line (footer) of
  // `area` in the margin's font (times fontScale), with a line across
  // between it and the page, and takes the space from `area`.
  void Draw(QPainter& painter, QRect& area, const QString& text, bool top, double fontScale = 1.0);

 private:
  QFont ScaledFont(double fontScale) const;

  QString caption_;
  bool enabled_;
  QFont font_;
  int height_ = 0;
};

// Links the printers under `owner` (depth first) that have no status display
// or log with the first of each found there.
void LinkPrinterParts(QObject* owner);

class TTvCustomFaxPrinter : public QObject {
  Q_OBJECT
 public:
  explicit TTvCustomFaxPrinter(QObject* owner = nullptr);
  ~TTvCustomFaxPrinter() override;

  // Title of the print job.
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& c) { caption_ = c; }
  TTvFaxPrinterMargin& FaxHeader() { return header_; }
  TTvFaxPrinterMargin& FaxFooter() { return footer_; }
  TTvCustomFaxPrinterLog* FaxPrinterLog() const { return log_; }
  void SetFaxPrinterLog(TTvCustomFaxPrinterLog* log);
  TTvAbstractFaxPrinterStatus* StatusDisplay() const { return status_; }
  void SetStatusDisplay(TTvAbstractFaxPrinterStatus* status);
  bool MultiPage() const { return multiPage_; }
  void SetMultiPage(bool on) { multiPage_ = on; }
  TFaxPrintScale PrintScale() const { return printScale_; }
  void SetPrintScale(TFaxPrintScale s) { printScale_ = s; }

  // Setting a file reads its page count and the first page's resolution
  // and width, and sets the range to all pages.
  const QString& FileName() const { return fileName_; }
  void SetFileName(const QString& name);

  int TotalPages() const { return totalPages_; }
  TFaxResolution FirstPageResolution() const { return firstResolution_; }
  TFaxWidth FirstPageWidth() const { return firstWidth_; }
  int FirstPageToPrint() const { return firstPage_; }
  void SetFirstPageToPrint(int page) { firstPage_ = page; }
  int LastPageToPrint() const { return lastPage_; }
  void SetLastPageToPrint(int page) { lastPage_ = page; }
  int CurrentPage() const { return currentPage_; }
  int PrintProgress() const { return progress_; }
  bool Printing() const { return printing_; }

  // Where jobs go: a CUPS printer, or a PDF file (PdfFormat with a file name).
  QPrinter& Printer() { return printer_; }
  TTvFaxUnpacker& Unpacker() { return unpacker_; }

  // The print dialog (printer, PDF file, page range); nothing is printed.
  // True when confirmed: the range becomes the dialog's.
  bool PrintSetup(QWidget* parent = nullptr);
  // Prints FirstPageToPrint..LastPageToPrint; does nothing without pages.
  // A page that cannot be decoded, or a job that cannot be handed over,
  // raises its ETvException after the log line "failed".
  void PrintFax();
  // Ends the running job: nothing of it is printed.
  void PrintAbort();

 signals:
  void NextPage(int page, int totalPages);
  void FaxPrintLog(int code);
  void FaxPrintStatus(int code);

 private:
  void SetProgress(int code);
  void Log(int code);
  void ShowStatus(bool visible);
  void LetEventsRun();
  void PrintPage(QPainter& painter, QPrinter& device, int page, int cell, const MonoBitmap& bitmap);

  QString caption_ = "Telvane Fax Printer";
  TTvFaxPrinterMargin header_{"FILE: $F", true};
  TTvFaxPrinterMargin footer_{"PAGE: $P of $N", true};
  QPointer<TTvCustomFaxPrinterLog> log_;
  QPointer<TTvAbstractFaxPrinterStatus> status_;
  bool multiPage_ = false;
  TFaxPrintScale printScale_ = psFitToPage;
  QString fileName_;
  int totalPages_ = 0;
  TFaxResolution firstResolution_ = frNormal;
  TFaxWidth firstWidth_ = fwNormal;
  int firstPage_ = 0;
  int lastPage_ = 0;
  int currentPage_ = 0;
  int progress_ = ppIdle;
  bool printing_ = false;
  bool aborted_ = false;
  QPrinter printer_{QPrinter::HighResolution};
  TTvFaxUnpacker unpacker_;
};

class TTvFaxPrinter : public TTvCustomFaxPrinter {
  Q_OBJECT
 public:
  using TTvCustomFaxPrinter::TTvCustomFaxPrinter;
};

}  // namespace tv
