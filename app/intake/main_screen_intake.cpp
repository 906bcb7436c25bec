#include "app/intake/main_screen_intake.h"

#include <QApplication>
#include <set>

#include "app/intake/printer_intake.h"
#include "app/intake/printer_settings.h"
#include "app/shell/main_screen.h"
#include "send/ui/messages.h"
#include "app/store/store_folders.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// Writes one printed fax as a new outgoing row through the window's table:
// no cover, no dates, notes or codes, not archived; each value cut to its
// field without splitting a character.
void AppendPrintedFaxRow(TStoreTable& table, const TPrintedFax& fax) {
  if (!table.IsOpen()) {
    throw EBadArgument(ecBadArgument, "The outgoing fax table is not open for new rows");
  }
  table.Append();
  try {
    table.SetText("FAXDOC", fax.faxDoc);
    table.SetText("RECIPIENT", fax.values.recipient);
    table.SetText("SUBJECT", fax.values.subject);
    table.SetText("PHONE", fax.values.phone);
    table.Post();
  } catch (const ETvException&) {
    table.Cancel();
    throw;
  }
  QApplication::processEvents();
}

// Hand-over files already reported in this run: a pair that cannot be
// taken in is reported once, not at every activation.
std::set<std::string>& Reported() {
  static std::set<std::string> reported;
  return reported;
}

QString IntakeMessage(const TIntakeReport& report) {
  QStringList parts;
  if (!report.incomplete.empty()) {
    QStringList names;
    for (const std::string& name : report.incomplete) names << QString::fromStdString(name);
    parts << QString("The fax printer's hand-over file %1 had fewer than three lines (fax "
                     "number, recipient, subject). The fax is in the outgoing list without "
                     "the values it lacked; please add them with Edit before sending.")
                 .arg(names.join(", "));
  }
  QStringList problems;
  for (const std::string& problem : report.problems) {
    if (Reported().insert(problem).second) problems << QString::fromStdString(problem);
  }
  if (!problems.isEmpty()) {
    parts << QString("These printed faxes stay in the send folder and are tried again at the "
                     "next activation:\n%1")
                 .arg(problems.join("\n"));
  }
  return parts.join("\n\n");
}

}  // namespace

bool TakeInPrintedFaxes(TMainScreen& screen) {
  // A message box or the table's reopening lets events run, among them a
  // new activation of the window: the intake under way is not entered twice.
  static bool running = false;
  if (running) return false;
  running = true;
  TStoreTable& table = screen.FaxTable();
  const TIntakeReport report = ProcessExtraPDFaxFiles(
      SendFolder(), [&table](const TPrintedFax& fax) { AppendPrintedFaxRow(table, fax); });
  if (report.found) screen.FaxTableCloseAndOpen();
  if (const QString message = IntakeMessage(report); !message.isEmpty()) {
    ShowInformation(&screen, message);
  }
  running = false;
  return report.found;
}

void TakeInPrintedFax(TMainScreen& screen, const fs::path& apf) {
  TStoreTable& table = screen.FaxTable();
  ProcessPDFaxFile(apf, [&table](const TPrintedFax& fax) { AppendPrintedFaxRow(table, fax); });
}

void WriteFaxPrinterSettings(QWidget* parent) {
  const fs::path ini = TUserFolders::OfProcess().PrinterSettingsPath();
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  const int rc = WritePrinterSettings(ini, SendFolder(), program);
  if (rc != ecOK) {
    // The start-up goes on; the fax printer then leaves its faxes in the
    // default data folder.
    ShowInformation(parent, QString("Unable to write the fax printer settings file %1 (%2). "
                                    "Documents printed to the Telvane fax printer may not reach "
                                    "the outgoing list.")
                                .arg(QString::fromStdString(ini.string()),
                                     QString::fromStdString(ErrorText(rc))));
  }
}

}  // namespace tv
