// The print log: one line per event of a print job, appended to a text file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace tv {

class TTvCustomFaxPrinter;

// Log codes of a print job (OnFaxPrintLog).
enum TFaxPLCode { lcStart = 0, lcFinish = 1, lcAborted = 2, lcFailed = 3 };

class TTvCustomFaxPrinterLog : public QObject {
  Q_OBJECT
 public:
  // Links itself to the first printer under `owner` that has no log yet.
  explicit TTvCustomFaxPrinterLog(QObject* owner = nullptr);
  ~TTvCustomFaxPrinterLog() override;

  // Default "FAXPRINT.LOG"; an empty name switches logging off.
  const QString& LogFileName() const { return logFileName_; }
  void SetLogFileName(const QString& name) { logFileName_ = name; }

  TTvCustomFaxPrinter* FaxPrinter() const { return printer_; }
  void SetFaxPrinter(TTvCustomFaxPrinter* printer) { printer_ = printer; }

  // Appends the line for a code ("Printing NAME started at DATE TIME", ...;
  // finished, aborted and failed are followed by an empty line), creating
  // the file when it does not exist. A file that cannot be written raises
  // the file error.
  void UpdateLog(int code);

 private:
  QString logFileName_ = "FAXPRINT.LOG";
  QPointer<TTvCustomFaxPrinter> printer_;
};

class TTvFaxPrinterLog : public TTvCustomFaxPrinterLog {
  Q_OBJECT
 public:
  using TTvCustomFaxPrinterLog::TTvCustomFaxPrinterLog;
};

}  // namespace tv
