// Receive mode of the main window: the window's port and receive component,
// starting and ending the wait for calls, the receive events, new rows of
// the received table, and the commands that belong to received faxes alone
// (their notes and deleting them).
//
// A reception that fails keeps what arrived whole: the row is added with
// the pages that came complete and a note that the fax is incomplete and
// why; a page cut short is taken off the file, and the file goes only when
// it holds no complete page.
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QTime>
#include <QToolButton>
#include <exception>
#include <filesystem>

#include "app/shell/edit_receive_notes.h"
#include "app/shell/fax_table_model.h"
#include "app/shell/main_screen.h"
#include "app/store/received_fax_file.h"
#include "app/store/store_folders.h"
#include "platform/core/exceptions.h"
#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/dialog/dialog_settings.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/modem/modem_port.h"
#include "send/sound/wave_sound.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The NOTES field's width.
constexpr int kNotesWidth = 60;

// The wait cursor of a step of receive mode, until Normal() or the end of
// the step.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { Normal(); }
  // Restores the cursor at most once, so a step can call Normal() before showing a message and the
  // destructor then does nothing.
  void Normal() {
    if (!waiting_) return;
    waiting_ = false;
    QApplication::restoreOverrideCursor();
  }

 private:
  bool waiting_ = true;
};

}  // namespace

void TMainScreen::CreateReceiveComponents(TEventLoop* loop) {
  tvComPort1_ = loop ? new TTvQtComPort(*loop, this) : new TTvQtComPort(this);
  tvComPort1_->setObjectName("TvComPort1");
  tvReceiveFax1_ = new TTvReceiveFax(this);
  tvReceiveFax1_->setObjectName("TvReceiveFax1");
  tvReceiveFax1_->SetComPort(tvComPort1_);
  // The port's design values (the receive component set the line's).
  SetWindowPortDefaults(*tvComPort1_);
  tvReceiveFax1_->SetFaxFileExt("APF");
  tvReceiveFax1_->SetConstantStatus(true);
  // Each handler drops the component argument, since the window has only this one receive
  // component.
  tvReceiveFax1_->SetOnFaxAccept([this](TTvCustomReceiveFax*, bool& accept) { TvReceiveFax1FaxAccept(accept); });
  connect(tvReceiveFax1_, &TTvCustomAbstractFax::OnFaxStatus, this,
          [this](TTvCustomAbstractFax*, bool first, bool last) { TvReceiveFax1FaxStatus(first, last); });
  connect(tvReceiveFax1_, &TTvCustomAbstractFax::OnFaxLog, this,
          [this](TTvCustomAbstractFax*, TFaxLogCode code) { TvReceiveFax1FaxLog(code); });
  connect(tvReceiveFax1_, &TTvCustomAbstractFax::OnFaxError, this,
          [this](TTvCustomAbstractFax*, int code) { TvReceiveFax1FaxError(code); });
}

QString TMainScreen::StatusCaption() const { return status_->text(); }
bool TMainScreen::StatusShown() const { return status_->isVisibleTo(this); }

void TMainScreen::ShowStatusText(const QString& text) { status_->setText(text); }

void TMainScreen::SetReceiveCaptions(bool active) {
  if (active) {
    receiveButton_->setText("STOP");
    receiveButton_->setToolTip("Stop receiving faxes");
    mnuReceive_->setText("Stop Receiving Faxes");
  } else {
    receiveButton_->setText("Receive");
    receiveButton_->setToolTip("Start receiving faxes");
    mnuReceive_->setText("Receive Faxes");
  }
}

// Changes only the flag, the captions and the enabling; the port is neither opened nor closed
// here.
void TMainScreen::SetReceiveModeActive(bool active) {
  receiveModeActive_ = active;
  SetReceiveCaptions(active);
  SetButtons();
}

void TMainScreen::ReceiveButtonClick() {
  if (receiveModeActive_) EndReceiveMode();
  else StartReceiveMode();
}

void TMainScreen::StartReceiveMode() {
  TWaitCursor cursor;
  lastReceiveError_ = 0;
  tvComPort1_->SetTracing(tlOn);
  tvComPort1_->SetLogging(tlOn);
  // Lets the wait cursor show before the port work blocks the loop.
  QApplication::processEvents();
  // Set before SetButtons so the enabling rules already see receive mode while the port opens; it
  // is cleared again below if the start fails.
  receiveModeActive_ = true;
  bool started = false;
  try {
    SetButtons();
    QApplication::processEvents();
    ShowStatusText("Starting receive mode...");
    const TConfiguration& c = Configuration();
    // The configuration holds the port and fax class zero-based, and both are passed one higher:
    // ComPort 0 selects slot 1.
    SelectPortSlot(*tvComPort1_, c.ComPort + 1);
    tvReceiveFax1_->SetFaxClass(static_cast<TFaxClass>(c.FaxClass + 1));
    tvReceiveFax1_->SetStationID(QString::fromStdString(c.UserFax));
    tvReceiveFax1_->SetAnswerOnRing(c.AnswerOnRing);
    tvReceiveFax1_->SetDesiredBPS(c.MaximumBPS);
    // Without a configured init string, the component keeps its own modem init.
    if (!c.InitString.empty())
      tvReceiveFax1_->SetModemInit(TypedModemCommand(QString::fromStdString(c.InitString)));
    QString message;
    if (!OpenModemPort(*tvComPort1_, message)) {
      // The cursor goes back to normal before the message box, and started stays false so the
      // cleanup below closes the port.
      cursor.Normal();
      ShowInformation(this, message);
    } else {
      // The reset string is sent only when ResetAlways is set and the string is not empty.
      if (c.ResetAlways && !c.ResetString.empty()) {
        ShowStatusText("Sending reset string...");
        QApplication::processEvents();
        QString command = QString::fromStdString(c.ResetString);
        SendModemCommand(*tvComPort1_, command);
      }
      status_->show();
      tvComPort1_->SetOpen(true);
      tvReceiveFax1_->BeginReceive();
      SetReceiveCaptions(true);
      ShowStatusText("Waiting for fax...");
      // Set only after the port is open and BeginReceive has run, so an exception anywhere before
      // it leads to the cleanup.
      started = true;
    }
  } catch (const std::exception&) {
    // Any other failure of the start: back to idle without a message.
  }
  // Reached after a failed port open or any caught exception: the window goes back to idle, with
  // the port closed and the status panel hidden.
  if (!started) {
    ClosePortQuietly(*tvComPort1_);
    cursor.Normal();
    receiveModeActive_ = false;
    SetReceiveCaptions(false);
    status_->hide();
  }
  SetButtons();
}

void TMainScreen::StopReceiving() {
  try {
    // A failure to abort is ignored so that the port is still closed.
    tvReceiveFax1_->AbortFax();
  } catch (const std::exception&) {
  }
  ClosePortQuietly(*tvComPort1_);
}

void TMainScreen::EndReceiveMode() {
  TWaitCursor cursor;
  lastReceiveError_ = 0;
  ShowStatusText("Ending fax receive mode...");
  QApplication::processEvents();
  StopReceiving();
  receiveModeActive_ = false;
  cursor.Normal();
  SetReceiveCaptions(false);
  status_->hide();
  // Switches back from the tlOn that StartReceiveMode set.
  tvComPort1_->SetTracing(tlDump);
  tvComPort1_->SetLogging(tlDump);
  QApplication::processEvents();
  SetButtons();
}

// ---- Receive events ---------------------------------------------------------------

void TMainScreen::TvReceiveFax1FaxAccept(bool& accept) {
  // Every call is accepted; while faxInProgress_ is set, EditReceivedFax and DeleteFromRec only
  // beep.
  faxInProgress_ = true;
  lastReceiveError_ = 0;
  accept = true;
}

void TMainScreen::TvReceiveFax1FaxStatus(bool first, bool last) {
  UpdateValues();
  // UpdateValues has just read the current page, but the first status of a fax starts the count
  // again at zero.
  if (first) pagesReceived_ = 0;
  if (last) faxInProgress_ = false;
}

// Gives a panel text such as "<status> [ from <station> page 3]"; without a remote station only
// the status is shown.
void TMainScreen::UpdateValues() {
  pagesReceived_ = static_cast<uint16_t>(tvReceiveFax1_->CurrentPage());
  QString text = TTvCustomAbstractFax::StatusText(tvReceiveFax1_->StatusCode());
  const QString from = tvReceiveFax1_->RemoteStation();
  if (!from.isEmpty())
    text += " [ from " + from + " page " + QString::number(tvReceiveFax1_->CurrentPage()) + "]";
  // Any text holding "abort" in any case is blanked, so the panel stays empty while a reception is
  // cancelled.
  if (text.toUpper().contains("ABORT")) text.clear();
  ShowStatusText(text);
}

void TMainScreen::TvReceiveFax1FaxError(int errorCode) { lastReceiveError_ = errorCode; }

void TMainScreen::TvReceiveFax1FaxLog(int logCode) {
  if (logCode == lcReceiveOK) {
    faxInProgress_ = false;
    // The page count is the last value UpdateValues stored, and the row gets empty notes.
    AddReceivedRow(tvReceiveFax1_->FaxFile(), pagesReceived_, "");
    // Queued, so the sound plays after this log event has returned rather than inside it.
    QMetaObject::invokeMethod(this, &TMainScreen::FaxArrivedSound, Qt::QueuedConnection);
    SetButtons();
  } else if (logCode == lcReceiveFail) {
    faxInProgress_ = false;
    ReceiveFailed();
  }
}

void TMainScreen::ReceiveFailed() {
  // The reason comes from the last OnFaxError code; the accept handler cleared it, so an older
  // fax's error is not reused.
  const QString reason =
      lastReceiveError_ != 0 ? ErrorMessageText(lastReceiveError_) : QString("Unknown error");
  const fs::path file = tvReceiveFax1_->FaxFile().toStdString();
  const int complete = tvReceiveFax1_->CompletePages();
  int kept = 0;
  std::error_code ec;
  if (!file.empty() && fs::exists(file, ec)) {
    // A page cut short behind the complete ones is taken off; a file with no
    // complete page goes.
    if (complete > 0 && KeepFirstFaxPages(file, complete) == 0) kept = FaxFilePageCount(file);
    if (kept > 0) {
      AddReceivedRow(QString::fromStdString(file.string()), kept,
                     ("Incomplete fax: " + reason).left(kNotesWidth));
      SetButtons();
    } else {
      fs::remove(file, ec);
    }
  }
  QString text = "Failed to receive incoming fax:\n\n" + reason;
  // The wording follows the count: "The 1 page ... is kept", "The 3 pages ... are kept".
  if (kept > 0)
    text += "\n\nThe " + QString::number(kept) + (kept == 1 ? " page" : " pages") +
            " that arrived complete " + (kept == 1 ? "is" : "are") + " kept in the incoming list.";
  ShowInformation(this, text);
  // Cleared so a later failure without its own error code reports "Unknown error".
  lastReceiveError_ = 0;
}

void TMainScreen::AddReceivedRow(const QString& fileName, int pages, const QString& notes) {
  int record = 0;
  try {
    const QDate today = QDate::currentDate();
    recTable_->Append();
    recTable_->SetDate("DATEREC", XbaseDate{today.year(), today.month(), today.day()});
    recTable_->SetString("TIMEREC", QTime::currentTime().toString("hh:mm").toStdString());
    // The sender is cut to 20 characters.
    recTable_->SetString("FROM", tvReceiveFax1_->RemoteStation().left(20).toStdString());
    recTable_->SetInteger("PAGES", pages);
    // Only the file name is stored; DeleteFromRec finds the file again in the receive folder.
    recTable_->SetString("FAXFILE", fs::path(fileName.toStdString()).filename().string());
    recTable_->SetString("NOTES", notes.toStdString());
    recTable_->SetBoolean("ARCHIVED", false);
    recTable_->Post();
    // Read after Post so that ReopenRecTable can return to the new row.
    record = recTable_->RecordNumber();
  } catch (const ETvException& e) {
    try {
      // Drops the half-made row; an error from the cancel itself is ignored because the message
      // below matters more.
      recTable_->Cancel();
    } catch (const ETvException&) {
    }
    // The fax itself is on the disk already (a full disk stops the row):
    // the user is told which file holds it.
    ShowInformation(this, "The fax was received and kept as " +
                              QString::fromStdString(fs::path(fileName.toStdString()).filename().string()) +
                              ", but it could not be added to the incoming list:\n\n" +
                              QString::fromUtf8(e.what()));
    // The table is not reopened after a failed append.
    return;
  }
  ReopenRecTable(record);
}

// The received table is closed and opened again after each new row.
void TMainScreen::ReopenRecTable(int record) {
  int order = 0;
  try {
    // The order is read before closing; if the table is closed or the read fails, 0 means no order
    // is set again after the open.
    order = recTable_->IsOpen() ? recTable_->CurrentOrder() : 0;
  } catch (const ETvException&) {
  }
  // Notifications stay off while the table is closed and reopened, and the model reloads only once
  // at the end.
  recTable_->DisableNotifications();
  try {
    recTable_->Close();
  } catch (const ETvException&) {
  }
  QApplication::processEvents();
  recTable_->Open();
  try {
    // The list keeps the sort order its menu has ticked.
    if (order > 0) recTable_->SetOrderByNumber(order);
    // The archive filter and the new row are set again after the open; an error in these steps
    // leaves the table open as it stands.
    recTable_->SetFilterExpression(ArchiveFilter());
    recTable_->GoToRecord(record);
  } catch (const ETvException&) {
  }
  recTable_->EnableNotifications();
  recModel_->Reload();
}

void TMainScreen::FaxArrivedSound() {
  PlayWaveFile(QString::fromStdString(Configuration().ReceiveWav));
}

// ---- Commands on received faxes -----------------------------------------------------

void TMainScreen::EditReceivedFax() {
  if (faxInProgress_) {
    QApplication::beep();
    return;
  }
  int record = 0;
  try {
    // Remembered before the dialog, whose event loop can let a received fax reopen the table on
    // its new row.
    record = recTable_->RecordNumber();
  } catch (const ETvException&) {
  }
  TEditReceiveNotes dialog(this);
  try {
    dialog.Notes().setText(QString::fromStdString(recTable_->AsString("NOTES")));
    dialog.Descript().setText("From: " + QString::fromStdString(recTable_->AsString("FROM")));
  } catch (const ETvException&) {
  }
  dialog.adjustSize();
  CenterDialog(&dialog);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  try {
    // Without a known record, the notes go to whatever row is current.
    if (record > 0) recTable_->GoToRecord(record);
    recTable_->Edit();
    recTable_->SetString("NOTES", dialog.Notes().text().toStdString());
    recTable_->Post();
  } catch (const ETvException& e) {
    ShowInformation(this, QString::fromUtf8(e.what()));
  }
  recModel_->Reload();
}

void TMainScreen::DeleteFromRec() {
  if (recModel_->IsEmpty() || faxInProgress_) {
    QApplication::beep();
    return;
  }
  int record = 0;
  QString from;
  try {
    record = recTable_->RecordNumber();
    from = QString::fromStdString(recTable_->AsString("FROM"));
  } catch (const ETvException&) {
  }
  // The question names the sender, so the user can see which fax is meant.
  if (AskYesNo(this, "Delete", "Delete the current fax?\n(from: \"" + from + "\")")) {
    try {
      if (record > 0) recTable_->GoToRecord(record);
      // The file name is read before the row is deleted, because it cannot be read afterwards.
      const std::string name = recTable_->AsString("FAXFILE");
      recTable_->Delete();
      recModel_->Reload();
      // Only a file of the receive folder goes, whatever the row names.
      if (const fs::path file = StoredFilePath(ReceiveFolder(), name); !file.empty()) {
        std::error_code ec;
        // The row is already gone; a file that cannot be removed stays without any message, since
        // the error code is not checked.
        fs::remove(file, ec);
      }
    } catch (const ETvException& e) {
      ShowInformation(this, QString::fromUtf8(e.what()));
    }
  }
  SetButtons();
}

}  // namespace tv
