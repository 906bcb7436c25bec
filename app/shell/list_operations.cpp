// The commands of the outgoing list, and the parts of archive, view and
// forward that serve the incoming list: editing a row's values or its cover
// sheet, cloning a row with its files, deleting a row or one of its files,
// archiving, sending and viewing through working copies, and forwarding a
// received fax into the outgoing list.
//
// A row names its files by bare names in its folder (FAXDOC and FAXCOVER in
// the send folder, FAXFILE in the receive folder); every name is looked up
// through StoredFilePath, so that no row reads, copies or deletes a file
// outside its folder. A command that changes a row after a dialog first goes
// back to the row it started on, by record number: while the dialog is up
// other work runs (the fax printer's intake reopens the outgoing table).
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTabBar>
#include <QTableView>
#include <QTime>
#include <filesystem>
#include <optional>

#include "app/covers/cover_sheet.h"
#include "app/covers/cover_values.h"
#include "app/phonebook/enter_edit.h"
#include "app/phonebook/fax_editor.h"
#include "app/prepare/apf_append.h"
#include "app/prepare/fax_file_preparation.h"
#include "app/shell/delete_what.h"
#include "app/shell/fax_table_model.h"
#include "app/shell/grid_orders.h"
#include "app/shell/main_screen.h"
#include "app/shell/send_fax_file.h"
#include "app/store/store_folders.h"
#include "images/view/viewer_window.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "send/dialog/send_fax_form.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The record number of the current row; 0 when there is none.
int CurrentRecord(const TStoreTable& table) {
  try {
    const int record = table.RecordNumber();
    return record >= 1 && record <= table.RecordCount() ? record : 0;
  } catch (const ETvException&) {
    return 0;
  }
}

// Back to the row a command started on.
void GoBackTo(TStoreTable& table, int record) {
  if (record > 0) table.GoToRecord(record);
}

// A value of the current row; empty when it cannot be read.
std::string Value(const TStoreTable& table, const char* field) {
  try {
    return table.AsString(field);
  } catch (const ETvException&) {
    return {};
  }
}
QString Text(const TStoreTable& table, const char* field) {
  return QString::fromStdString(Value(table, field));
}

// The row being appended or edited is dropped after a failure.
void CancelQuietly(TStoreTable& table) {
  try {
    table.Cancel();
  } catch (const ETvException&) {
  }
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Removes a file; a failure is of no consequence.
void RemoveFile(const fs::path& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove(path, ec);
}

QString PathText(const fs::path& path) { return QString::fromStdString(path.string()); }

// "To: Ann ,   Subject: Offer": how the send dialog's caption and the viewer
// name an outgoing fax.
QString OutgoingTitle(const QString& recipient, const QString& subject) {
  QString title;
  if (!recipient.isEmpty()) title = "To: " + recipient + " ";
  if (!subject.isEmpty()) title = title.isEmpty() ? "Subject: " + subject : title + ",   Subject: " + subject;
  return title;
}

// Lets the window repaint between the pages of a preparation; the user's
// clicks wait until it is done.
int RepaintBetweenPages() {
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return 0;
}

enum class TPrepared { ppReady, ppNothing, ppFailed };

// The working copy of an outgoing fax in the data folder: the body re-coded,
// the cover copied with the body's pages appended to it. A missing file is
// no part; a failure leaves no working file.
TPrepared PrepareOutgoingFax(const std::string& faxDoc, const std::string& faxCover, fs::path& fax) {
  fax.clear();
  fs::path body, cover;
  try {
    const fs::path doc = StoredFilePath(SendFolder(), faxDoc);
    if (IsFile(doc)) {
      body = WorkFileName("FAX");
      if (!PrepareFaxFile(doc, body, AppFolder(), RepaintBetweenPages)) return TPrepared::ppFailed;
    }
    const fs::path sheet = StoredFilePath(SendFolder(), faxCover);
    if (IsFile(sheet)) {
      cover = WorkFileName("FAX");  // the next free name after the body's
      if (!CopyFaxFile(sheet, cover)) {
        RemoveFile(body);
        return TPrepared::ppFailed;
      }
    }
    if (!body.empty() && !cover.empty()) {
      AppendApfPages(cover, body);
      RemoveFile(body);
      body.clear();
    }
  } catch (const ETvException&) {
    RemoveFile(body);
    RemoveFile(cover);
    return TPrepared::ppFailed;
  }
  fax = cover.empty() ? body : cover;
  return fax.empty() ? TPrepared::ppNothing : TPrepared::ppReady;
}

// Shows a window (the fax viewer) modally and returns when it has been
// closed.
void ShowWindowModally(QWidget& window) {
  class TCloseWatch : public QObject {
   public:
    explicit TCloseWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
      // A minimised window is hidden by the window system: that is no close.
      if (event->type() == QEvent::Hide && !event->spontaneous()) loop_.quit();
      return false;
    }

   private:
    QEventLoop& loop_;
  };
  QEventLoop loop;
  TCloseWatch watch(loop);
  window.installEventFilter(&watch);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  if (window.isVisible()) loop.exec();
  window.removeEventFilter(&watch);
}

}  // namespace

// ---- The status panel and cursor of a long command -------------------------------------

// Shows the wait cursor and the status panel for the length of a command;
// Restore() (or the end of the command) puts the panel's visibility and
// text back as they were and the cursor back to normal.
class TMainScreen::TLongCommand {
 public:
  TLongCommand(TMainScreen& screen, const QString& text)
      : screen_(screen), shown_(screen.status_->isVisibleTo(&screen)), text_(screen.status_->text()) {
    screen_.status_->show();
    screen_.ShowStatusText(text);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  ~TLongCommand() { Restore(); }
  void Restore() {
    if (done_) return;
    done_ = true;
    QApplication::restoreOverrideCursor();
    screen_.status_->setVisible(shown_);
    // In receive mode the panel shows the reception's state as it is now.
    if (screen_.receiveModeActive_) {
      screen_.UpdateValues();
    } else {
      screen_.ShowStatusText(text_);
    }
  }

 private:
  TMainScreen& screen_;
  bool shown_;
  QString text_;
  bool done_ = false;
};

// ---- Editing ---------------------------------------------------------------------------

void TMainScreen::EditButtonClick() {
  if (PageIndex() == 1) {
    EditReceivedFax();
  } else if (!Value(*faxTable_, "FAXCOVER").empty()) {
    EditAddQuickFax(false);
  } else {
    EditAPFFax();
  }
}

void TMainScreen::EditAPFFax() {
  if (faxModel_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  TFaxEditor editor(this);
  const int record = CurrentRecord(*faxTable_);
  editor.Recipient().setText(Text(*faxTable_, "RECIPIENT"));
  editor.Subject().setText(Text(*faxTable_, "SUBJECT"));
  editor.FaxNumber().setText(Text(*faxTable_, "PHONE"));
  editor.Notes().setText(Text(*faxTable_, "NOTES"));
  editor.Codes().setText(Text(*faxTable_, "CODES"));
  if (ExecDialog(editor) != QDialog::Accepted) return;
  try {
    GoBackTo(*faxTable_, record);
    faxTable_->Edit();
    faxTable_->SetText("RECIPIENT", editor.Recipient().text().toStdString());
    faxTable_->SetText("SUBJECT", editor.Subject().text().toStdString());
    faxTable_->SetText("PHONE", editor.FaxNumber().text().toStdString());
    faxTable_->SetText("NOTES", editor.Notes().text().toStdString());
    faxTable_->SetText("CODES", editor.Codes().text().toStdString());
    faxTable_->Post();
  } catch (const ETvException& e) {
    CancelQuietly(*faxTable_);
    ShowInformation(this, QString::fromUtf8(e.what()));
  }
}

void TMainScreen::NewbuttonClick() { EditAddQuickFax(true); }
void TMainScreen::AddCoverButtonClick() { EditAddQuickFax(false); }

void TMainScreen::EditAddQuickFax(bool isNew) {
  if (!isNew && faxModel_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  const int record = isNew ? 0 : CurrentRecord(*faxTable_);
  TCoverRow row;
  if (!isNew) {
    row.recipient = Value(*faxTable_, "RECIPIENT");
    row.phone = Value(*faxTable_, "PHONE");
    row.subject = Value(*faxTable_, "SUBJECT");
    row.notes = Value(*faxTable_, "NOTES");
    row.codes = Value(*faxTable_, "CODES");
    row.faxCover = Value(*faxTable_, "FAXCOVER");
  }
  std::optional<TCoverRow> cover;
  try {
    cover = EditCoverSheet(this, isNew, row);
  } catch (const ETvException& e) {
    ShowInformation(this, QString::fromUtf8(e.what()));
  }
  if (cover) {
    try {
      if (isNew) {
        faxTable_->Append();
      } else {
        GoBackTo(*faxTable_, record);
        faxTable_->Edit();
      }
      faxTable_->SetText("RECIPIENT", cover->recipient);
      faxTable_->SetText("SUBJECT", cover->subject);
      faxTable_->SetText("PHONE", cover->phone);
      faxTable_->SetText("NOTES", cover->notes);
      faxTable_->SetText("CODES", cover->codes);
      faxTable_->SetText("FAXCOVER", cover->faxCover);
      faxTable_->Post();
    } catch (const ETvException& e) {
      CancelQuietly(*faxTable_);
      // A cover just made for the row belongs to no row now.
      if (UpperCaseName(cover->faxCover) != UpperCaseName(row.faxCover)) {
        const fs::path made = StoredFilePath(SendFolder(), cover->faxCover);
        RemoveFile(made);
        if (!made.empty()) RemoveFile(StoredFilePath(SendFolder(), CoverFileOf(made.filename()).string()));
      }
      ShowInformation(this, QString::fromUtf8(e.what()));
      cover.reset();
    }
  }
  SetButtons();
  if (isNew && cover) FaxTableCloseAndOpen();
}

// ---- Cloning ---------------------------------------------------------------------------

void TMainScreen::CloneButtonClick() {
  if (faxModel_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  const QString subject = Text(*faxTable_, "SUBJECT");
  if (!AskYesNo(this, "Clone", "Clone the current fax?\n(subject: \"" + subject + "\")")) return;
  const std::string faxDoc = Value(*faxTable_, "FAXDOC");
  const std::string faxCover = Value(*faxTable_, "FAXCOVER");
  if (faxDoc.empty() && faxCover.empty()) return;
  CloneAPFFax(StoredFilePath(SendFolder(), faxDoc), StoredFilePath(SendFolder(), faxCover),
              Text(*faxTable_, "PHONE"), Text(*faxTable_, "RECIPIENT"), subject);
}

void TMainScreen::CloneAPFFax(const fs::path& body, const fs::path& cover, const QString& phone,
                              const QString& recipient, const QString& subject) {
  // The copies are made before the row, so that no other work can come
  // between the row's append and its post.
  std::vector<fs::path> made;
  auto failed = [this, &made](const QString& text) {
    for (const fs::path& file : made) RemoveFile(file);
    ShowInformation(this, text);
  };
  std::string faxDoc, faxCover;
  try {
    if (IsFile(body)) {
      const fs::path copy = SendFileName("FAX");
      if (!CopyFaxFile(body, copy)) return failed("Unable to copy " + PathText(body) + " to " + PathText(copy));
      made.push_back(copy);
      faxDoc = copy.filename().string();
    }
    // A cover is cloned with the values it was drawn from, or not at all.
    const fs::path values =
        cover.empty() ? fs::path() : StoredFilePath(cover.parent_path(), CoverFileOf(cover.filename()).string());
    if (IsFile(cover) && IsFile(values)) {
      const fs::path copy = SendFileName("COV");
      if (!CopyFaxFile(cover, copy)) return failed("Unable to copy " + PathText(cover) + " to " + PathText(copy));
      made.push_back(copy);
      const fs::path copyValues = CoverFileOf(copy);
      if (!CopyFaxFile(values, copyValues))
        return failed("Unable to copy " + PathText(values) + " to " + PathText(copyValues));
      made.push_back(copyValues);
      faxCover = copy.filename().string();
    }
  } catch (const ETvException& e) {
    return failed(QString::fromUtf8(e.what()));
  }
  try {
    faxTable_->Append();
    faxTable_->SetText("FAXDOC", faxDoc);
    faxTable_->SetText("FAXCOVER", faxCover);
    faxTable_->SetText("RECIPIENT", recipient.toStdString());
    faxTable_->SetText("SUBJECT", ("[clone]" + subject).toStdString());
    faxTable_->SetText("PHONE", phone.toStdString());
    faxTable_->SetBoolean("ARCHIVED", false);
    faxTable_->Post();
  } catch (const ETvException& e) {
    CancelQuietly(*faxTable_);
    return failed(QString::fromUtf8(e.what()));
  }
  SetButtons();
  FaxTableCloseAndOpen();
}

// ---- Deleting --------------------------------------------------------------------------

void TMainScreen::DeleteButtonClick() {
  if (PageIndex() == 1) {
    DeleteFromRec();
  } else {
    DeleteFromSend();
  }
}

void TMainScreen::DeleteFromSend() {
  if (faxModel_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  const int record = CurrentRecord(*faxTable_);
  int choice = -1;
  if (!Value(*faxTable_, "FAXDOC").empty() && !Value(*faxTable_, "FAXCOVER").empty()) {
    choice = AskWhatToDelete(this);
  } else if (AskYesNo(this, "Delete",
                      "Delete the current fax?\n(subject: \"" + Text(*faxTable_, "SUBJECT") + "\")")) {
    choice = dcBoth;
  }
  if (choice < 0) return;
  fs::path body, cover;
  try {
    GoBackTo(*faxTable_, record);
    body = StoredFilePath(SendFolder(), Value(*faxTable_, "FAXDOC"));
    cover = StoredFilePath(SendFolder(), Value(*faxTable_, "FAXCOVER"));
    switch (choice) {
      case dcCover:
        body.clear();
        faxTable_->Edit();
        faxTable_->SetText("FAXCOVER", "");
        faxTable_->Post();
        break;
      case dcBody:
        cover.clear();
        faxTable_->Edit();
        faxTable_->SetText("FAXDOC", "");
        faxTable_->Post();
        break;
      default:
        faxTable_->Delete();
        faxModel_->Reload();
        break;
    }
  } catch (const ETvException& e) {
    // The files stay with the row that still names them.
    CancelQuietly(*faxTable_);
    ShowInformation(this, QString::fromUtf8(e.what()));
    body.clear();
    cover.clear();
  }
  RemoveFile(body);
  if (!cover.empty()) {
    RemoveFile(cover);
    RemoveFile(StoredFilePath(cover.parent_path(), CoverFileOf(cover.filename()).string()));
  }
  SetButtons();
}

// ---- Archiving -------------------------------------------------------------------------

void TMainScreen::ArchivebuttonClick() {
  const bool incoming = PageIndex() == 1;
  TStoreTable& table = incoming ? *recTable_ : *faxTable_;
  if ((incoming ? recModel_ : faxModel_)->IsEmpty() || (incoming && faxInProgress_)) {
    QApplication::beep();
    return;
  }
  const int record = CurrentRecord(table);
  bool archived = false;
  try {
    archived = table.AsBoolean("ARCHIVED");
  } catch (const ETvException&) {
  }
  QString question = archived ? "UnArchive the current fax?" : "Archive the current fax?";
  if (incoming) {
    const QString from = Text(table, "FROM");
    question += from.isEmpty() ? QString("\n") : "\n(from: " + from + ")";
  } else {
    const QString subject = Text(table, "SUBJECT");
    question += subject.isEmpty() ? QString("\n(no subject)") : "\n(subject: " + subject + ")";
  }
  if (AskYesNo(this, "Archive", question)) {
    try {
      GoBackTo(table, record);
      table.Edit();
      table.SetBoolean("ARCHIVED", !table.AsBoolean("ARCHIVED"));
      table.Post();
    } catch (const ETvException&) {
      CancelQuietly(table);
    }
  }
  SetButtons();
}

// ---- Sending and viewing ---------------------------------------------------------------

void TMainScreen::SendButtonClick() {
  if (faxModel_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  // The row's values are taken first: the window repaints while the fax
  // is prepared, and an activation meanwhile may reopen the table.
  const int record = CurrentRecord(*faxTable_);
  const std::string faxDoc = Value(*faxTable_, "FAXDOC"), faxCover = Value(*faxTable_, "FAXCOVER");
  const QString title = OutgoingTitle(Text(*faxTable_, "RECIPIENT"), Text(*faxTable_, "SUBJECT"));
  const QString phone = Text(*faxTable_, "PHONE");
  fs::path fax;
  QString result;
  {
    TLongCommand command(*this, "Preparing fax files...");
    switch (PrepareOutgoingFax(faxDoc, faxCover, fax)) {
      case TPrepared::ppFailed:
        command.Restore();
        ShowInformation(this, "Error opening fax file");
        return;
      case TPrepared::ppNothing:
        command.Restore();
        ShowInformation(this, "Error - No fax file to send");
        return;
      case TPrepared::ppReady:
        break;
    }
    ShowStatusText("Preparing Send Fax form...");
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    command.Restore();
    result = RunSendFaxDialog(this, {PathText(fax), title, phone});
  }
  // The result goes to the row that was sent, never to another one: when
  // that row cannot be found again it is told instead.
  try {
    if (record == 0) throw ERecordNotFound(ecRecordNotFound, "The fax's row is no longer in the list.");
    GoBackTo(*faxTable_, record);
    faxTable_->Edit();
    faxTable_->SetText("LASTRESULT", result.toStdString());
    if (result.toUpper() == "SENT" || result.toUpper() == "OK") {
      const QDate today = QDate::currentDate();
      faxTable_->SetDate("DATESENT", XbaseDate{today.year(), today.month(), today.day()});
      faxTable_->SetText("TIMESENT", QTime::currentTime().toString("hh:mm").toStdString());
    }
    faxTable_->Post();
  } catch (const ETvException& e) {
    CancelQuietly(*faxTable_);
    ShowInformation(this, "The result of the send (" + result + ") could not be stored: " +
                              QString::fromUtf8(e.what()));
  }
  RemoveFile(fax);
  SetButtons();
}

void TMainScreen::mnuSendFileClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, "Send a Fax File", QDir::homePath(),
      "Fax files and documents (*.apf *.APF *.pdf *.PDF *.ps *.PS *.eps *.txt *.TXT *.tif *.TIF "
      "*.tiff *.TIFF);;All files (*)");
  if (!file.isEmpty()) SendFaxFile(file);
}

QString TMainScreen::SendFaxFile(const QString& file) {
  QString faxFile, reason, result;
  bool made = false;
  {
    TLongCommand command(*this, "Preparing fax files...");
    if (!PrepareFileToSend(file, faxFile, made, reason)) {
      command.Restore();
      ShowInformation(this, "Error opening fax file\n\n" + reason);
      return result;
    }
    ShowStatusText("Preparing Send Fax form...");
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    command.Restore();
    result = RunSendFaxDialog(this, {faxFile, QFileInfo(file).fileName(), ""});
  }
  if (made) QFile::remove(faxFile);
  return result;
}

void TMainScreen::mnuViewPrintClick() {
  const bool incoming = PageIndex() == 1;
  TStoreTable& table = incoming ? *recTable_ : *faxTable_;
  if ((incoming ? recModel_ : faxModel_)->IsEmpty()) {
    QApplication::beep();
    return;
  }
  // The row's values are taken first, as for a send.
  QString title;
  if (incoming) {
    const QString notes = Text(table, "NOTES");
    title = Text(table, "FROM") + (notes.isEmpty() ? QString() : " - " + notes);
  } else {
    title = OutgoingTitle(Text(table, "RECIPIENT"), Text(table, "SUBJECT"));
  }
  const std::string faxFile = Value(table, "FAXFILE"), faxDoc = Value(table, "FAXDOC"),
                    faxCover = Value(table, "FAXCOVER");
  fs::path fax;
  {
    TLongCommand command(*this, "Preparing files for viewing...");
    bool prepared = true;
    if (incoming) {
      const fs::path file = StoredFilePath(ReceiveFolder(), faxFile);
      try {
        if (IsFile(file)) {
          fax = WorkFileName("FAX");
          prepared = PrepareFaxFile(file, fax, AppFolder(), RepaintBetweenPages);
        }
      } catch (const ETvException&) {
        prepared = false;
      }
    } else {
      prepared = PrepareOutgoingFax(faxDoc, faxCover, fax) != TPrepared::ppFailed;
    }
    if (!prepared) {
      command.Restore();
      ShowInformation(this, "Error opening fax file");
      return;
    }
    if (!IsFile(fax)) {
      command.Restore();
      ShowInformation(this, "Error - nothing to view");
      return;
    }
    if (title.isEmpty()) title = "Fax printout";
    ShowStatusText("Loading viewer...");
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    command.Restore();
  }
  {
    TFaxViewer viewer(this);
    viewer.FaxFileName = PathText(fax);
    viewer.FaxTitle = title;
    viewer.FaxPrinter->FaxHeader().SetCaption(title);
    ShowWindowModally(viewer);
  }
  RemoveFile(fax);
}

// ---- Forwarding ------------------------------------------------------------------------

void TMainScreen::ForwardButtonClick() {
  if (recModel_->IsEmpty()) return;
  const fs::path received = StoredFilePath(ReceiveFolder(), Value(*recTable_, "FAXFILE"));
  if (!IsFile(received)) return;
  const QString from = Text(*recTable_, "FROM");
  if (!AskYesNo(this, "Forward", "Forward the current fax to be sent?\n(from: " + from + ")")) return;
  TFaxEditor editor(this);
  editor.setWindowTitle("Forward fax from: " + from);
  if (ExecDialog(editor) != QDialog::Accepted) return;
  fs::path copy;
  try {
    copy = SendFileName("FWD");
  } catch (const ETvException& e) {
    ShowInformation(this, QString::fromUtf8(e.what()));
    return;
  }
  if (!CopyFaxFile(received, copy)) {
    ShowInformation(this, "Unable to copy " + PathText(received) + " to " + PathText(copy));
    return;
  }
  try {
    faxTable_->Append();
    faxTable_->SetText("RECIPIENT", editor.Recipient().text().toStdString());
    faxTable_->SetText("SUBJECT", editor.Subject().text().toStdString());
    faxTable_->SetText("PHONE", editor.FaxNumber().text().toStdString());
    faxTable_->SetText("NOTES", editor.Notes().text().toStdString());
    faxTable_->SetText("CODES", editor.Codes().text().toStdString());
    faxTable_->SetText("FAXDOC", copy.filename().string());
    faxTable_->SetBoolean("ARCHIVED", false);
    faxTable_->Post();
  } catch (const ETvException& e) {
    CancelQuietly(*faxTable_);
    RemoveFile(copy);
    ShowInformation(this, QString::fromUtf8(e.what()));
    return;
  }
  tabSet1_->setCurrentIndex(0);
  TabSet1Click();
  QApplication::processEvents();
  FaxTableCloseAndOpen();
}

// ---- The outgoing grid's columns -------------------------------------------------------

bool TMainScreen::SaveGridOrders() { return tv::SaveGridOrders(*faxGrid_, AppFolder(), "Out"); }
void TMainScreen::LoadGridOrders() { tv::LoadGridOrders(*faxGrid_, AppFolder(), "Out"); }

}  // namespace tv
