/*
 * Builds and appends history records for the fax component attached to the log. WriteLogEntry asks
 * Record for the text, which reads the component's file, remote station, last error and hangup
 * code at that moment. It then appends the text as UTF-8, opening and closing the history file for
 * each entry. File failures are mapped from errno to EInOutError.
 */
#include "send/fax/fax_log.h"

#include <QDateTime>
#include <QLocale>
#include <cerrno>
#include <cstdio>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "send/fax/abstract_fax.h"
#include "send/fax/send_fax.h"

namespace tv {

namespace {

const char* const kCrLf = "\r\n";

// The date and time as the system writes them: its short date and its long
// time (without the time-zone name, which a history line does not need).
QString Now() {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // The format is stripped of every 't'. For example, "h:mm:ss AP t" becomes "h:mm:ss AP ", and
  // the trailing blank is trimmed below.
  timeFormat.remove('t');
  return locale.toString(now.date(), QLocale::ShortFormat) + " " +
         locale.toString(now.time(), timeFormat.trimmed());
}

[[noreturn]] void RaiseFileError(int err, const QString& name) {
  const int code = FileErrorFromErrno(err);
  throw EInOutError(code, ErrorText(code) + " (" + name.toStdString() + ")");
}

}  // namespace

TTvFaxLog::TTvFaxLog(QObject* parent)
    : QObject(parent),
      historyName_(QString::fromStdString((AppFolder() / "VELDFAX.HIS").string())) {
  // Lets a fax component already beside the log attach it.
  TTvCustomAbstractFax::NotifyInserted(this);
}

QString TTvFaxLog::Record(TFaxLogCode code) const {
  const TTvCustomAbstractFax* fax = fax_.data();
  if (!fax) return {};
  // These range tests rely on each direction's codes lying in order between its Start and Fail
  // values.
  const bool transmitCode = code >= lcTransmitStart && code <= lcTransmitFail;
  const bool receiveCode = code >= lcReceiveStart && code <= lcReceiveFail;
  // For example, lcReceiveOK for a sending component gives an empty record.
  if (fax->IsSender() ? !transmitCode : !receiveCode) return {};
  const QString prefix = transmitCode ? "Transmit " : "Receive ";
  const QString when = Now();
  const QString remote = fax->RemoteStation();
  const QString reason = QString::fromStdString(ErrorText(fax->LastErrorCode()));
  const QString hangup = QString::number(fax->ClassHangupCode());
  QString record;
  switch (code) {
    case lcTransmitStart: {
      auto* sender = static_cast<const TTvCustomSendFax*>(fax);
      record = prefix + fax->FaxFile() + " to " + sender->PhoneNumber() + " started at " + when;
      break;
    }
    case lcTransmitOK:
      record = prefix + "to " + remote + " finished OK at " + when + " " + hangup + kCrLf;
      break;
    case lcTransmitFail:
      record = prefix + "failed at " + when + kCrLf + "  (" + reason + ") " + hangup + kCrLf;
      break;
    case lcReceiveStart:
      record = prefix + fax->FaxFile() + " from " + remote + " started at " + when;
      break;
    case lcReceiveOK: record = prefix + "finished OK at " + when + kCrLf; break;
    case lcReceiveSkip: record = prefix + "skipped at " + when + kCrLf; break;
    case lcReceiveFail:
      record = prefix + "failed at " + when + kCrLf + "  (" + reason + ")" + kCrLf;
      break;
  }
  // Every record gets one more CRLF, so records that already end with a line break are followed by
  // a blank line.
  return record + kCrLf;
}

void TTvFaxLog::WriteLogEntry(TFaxLogCode code) {
  if (historyName_.isEmpty()) return;
  const QString record = Record(code);
  if (record.isEmpty()) return;
  const QByteArray path = historyName_.toLocal8Bit();
  // Appending creates a file that does not exist yet.
  std::FILE* file = std::fopen(path.constData(), "ab");
  if (!file) RaiseFileError(errno, historyName_);
  const QByteArray bytes = record.toUtf8();
  const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), file) ==
                       static_cast<size_t>(bytes.size());
  // errno is saved before fclose can change it. A close error is raised first, then a short write,
  // using ENOSPC when the write left no errno.
  const int writeError = errno;
  if (std::fclose(file) != 0) RaiseFileError(errno, historyName_);
  if (!written) RaiseFileError(writeError ? writeError : ENOSPC, historyName_);
}

}  // namespace tv
