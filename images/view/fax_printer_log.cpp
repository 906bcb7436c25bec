/*
 * Appends one timestamped line per print-job event to the text file the log names, taking the
 * job's name from the linked printer; an open, write or flush that fails becomes an EInOutError.
 */
#include "images/view/fax_printer_log.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>

#include "images/view/fax_printer.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

TTvCustomFaxPrinterLog::TTvCustomFaxPrinterLog(QObject* owner) : QObject(owner) {
  LinkPrinterParts(owner);
}

TTvCustomFaxPrinterLog::~TTvCustomFaxPrinterLog() = default;

void TTvCustomFaxPrinterLog::UpdateLog(int code) {
  if (logFileName_.isEmpty()) return;
  static const char* const kWhat[] = {" started at ", " finished at ", " aborted at ", " failed at "};
  // Codes outside lcStart..lcFailed would index past kWhat, so they write nothing.
  if (code < lcStart || code > lcFailed) return;
  const QString name = printer_ ? printer_->FileName() : QString();
  QString line = "Printing " + name + kWhat[code] + PrintDateTimeText(QDateTime::currentDateTime()) + "\n";
  if (code != lcStart) line += "\n";
  QFile file(logFileName_);
  // errno is cleared first so that only a failure of these calls is mapped through
  // FileErrorFromErrno; a failure that leaves it at zero becomes ecDeviceWriteError.
  errno = 0;
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text) ||
      file.write(line.toLocal8Bit()) < 0 || !file.flush()) {
    const int err = errno ? FileErrorFromErrno(errno) : ecDeviceWriteError;
    throw EInOutError(-err, ErrorText(-err) + ": " + logFileName_.toStdString());
  }
}

}  // namespace tv
