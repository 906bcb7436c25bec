/*
 * Sends one prepared fax from a modal dialog and keeps the configuration in step with it. The
 * constructor wires the port, the hidden status window and the send component together, and
 * SendFaxButtonClick hands the controls' values to the component and starts the transmit. The
 * component's finish signal then reaches TvSendFax1FaxFinish, which reports the result and returns
 * to idle through EndSending. The sending_ flag is shared by every handler: while it is set,
 * closing, sending again and the modem buttons only beep. The wait cursor is balanced across
 * several steps: the caller pushes one, the first activation pops it, the close pushes another,
 * and RunSendFaxDialog pops what is left.
 */
#include "send/dialog/send_fax_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/dialog/dialog_settings.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/send_fax.h"
#include "send/modem/modem_port.h"
#include "send/modem/reset_modem_form.h"
#include "send/status/fax_status.h"
#include "send/ui/accessible_names.h"
#include "send/ui/dialog_controls.h"
#include "send/ui/help_topics.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/ui/radio_group.h"

namespace tv {

// Each part is added only when its input allows it. Example: an empty name, id "555" and 13:05
// give "Page $P of $N, Sent by  $I  on " + date + " at 01:05pm". A name of spaces only with an
// empty id gives no "by " but still adds the spaces and a comma.
QString BuildHeaderText(const QString& name, const QString& id, const QDateTime& when) {
  QString header = "Page $P of $N, Sent ";
  if (!(name + id).trimmed().isEmpty()) header += "by ";
  if (!name.isEmpty()) header += name + ",";
  if (!id.isEmpty()) header += " $I ";
  const QTime time = when.time();
  // Maps the 24-hour clock to 12-hour form: hour 0 gives 12 (am), 12 gives 12 (pm), 13 gives 1
  // (pm).
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  const QString clock = QString("%1:%2%3")
                            .arg(hour12, 2, 10, QChar('0'))
                            .arg(time.minute(), 2, 10, QChar('0'))
                            .arg(time.hour() < 12 ? "am" : "pm");
  // The C locale keeps the month abbreviation in English whatever the user's locale is.
  header += " on " + QLocale::c().toString(when.date(), "d MMM yyyy") + " at " + clock;
  return header;
}

// Without a loop, the port uses its default constructor. The fax component, the port and the
// status window are all children of the dialog and go with it.
TSendFaxForm::TSendFaxForm(QWidget* parent, TEventLoop* loop)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      port_(loop ? new TTvQtComPort(*loop, this) : new TTvQtComPort(this)),
      status_(new TTvFaxStatus(this)),
      fax_(new TTvSendFax(this)) {
  setObjectName("SendFaxForm");
  setWindowTitle("Send Fax");

  port_->setObjectName("TvComPort1");
  SetWindowPortDefaults(*port_);
  port_->SetTraceSize(32000);
  status_->setObjectName("TvFaxStatus1");
  status_->SetPosition(poScreenCenter);
  status_->SetCtl3D(true);
  // The status window starts hidden; at 195 it is handed to the send component as its display.
  status_->SetVisible(false);
  fax_->setObjectName("TvSendFax1");
  fax_->SetFaxClass(fcUnknown);
  fax_->SetComPort(port_);
  fax_->SetStatusDisplay(status_);
  fax_->SetFaxFileExt("APF");
  // This connection is the only way a started transmit clears sending_ (through EndSending), so it
  // must exist before any send.
  connect(fax_, &TTvCustomAbstractFax::OnFaxFinish, this, &TSendFaxForm::TvSendFax1FaxFinish);

  comPort_ = new TRadioGroup("Port", "ComPort", PortItems(), 2, this);
  faxClass_ = new TRadioGroup("Fax &class", "sfFaxClass", FaxClassItems(), 1, this);
  toneOrPulse_ = new TRadioGroup("Tone or Pulse", "sfToneOrPulse", {"Tone", "Pulse"}, 2, this);
  // Each group starts on its first item; FillSendFaxForm then replaces these with the
  // configuration's choices.
  comPort_->SetItemIndex(0);
  faxClass_->SetItemIndex(0);
  toneOrPulse_->SetItemIndex(0);
  transferRate_ = new QComboBox(this);
  transferRate_->setObjectName("TransferRate");
  transferRate_->addItems(TransferRateItems());
  // No rate is selected until FillSendFaxForm sets one from the configuration.
  transferRate_->setCurrentIndex(-1);

  userName_ = NewEdit(this, "sfusername", "", 20);
  stationId_ = NewEdit(this, "sfStationID", "", 20);
  dialPrefix_ = NewEdit(this, "sfDialPrefix", "");
  phoneNumber_ = NewEdit(this, "sfPhoneNumber", "");
  modemInit_ = NewEdit(this, "sfModemInit", "");
  // These defaults show only if the form is used without FillSendFaxForm.
  dialAttempts_ = NewEdit(this, "sfDialAttempts", "3");
  retryWait_ = NewEdit(this, "sfRetryWait", "60");
  timeOut_ = NewEdit(this, "sfTimeOut", "60");
  checkBlindDial_ = new QCheckBox("Blind Dial (ignore dialtone)", this);
  checkBlindDial_->setObjectName("CheckBlindDial");
  checkIgnoreBusy_ = new QCheckBox("Ignore Busy Signal", this);
  checkIgnoreBusy_->setObjectName("CheckIgnoreBusy");

  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  fields->addRow("Your Name (optional)", userName_);
  fields->addRow("Your fax number or Station ID# ", stationId_);
  fields->addRow("&Dial prefix:", dialPrefix_);
  fields->addRow("&Phone #:", phoneNumber_);
  fields->addRow("&Modem initialization string:", modemInit_);
  fields->addRow("Number of dial attempts", dialAttempts_);
  fields->addRow("Seconds to wait before retry", retryWait_);
  fields->addRow("Seconds to wait before timeout", timeOut_);
  fields->addRow("Transfer Rate (BPS)", transferRate_);
  fields->addRow(checkBlindDial_);
  fields->addRow(checkIgnoreBusy_);

  auto* groups = new QVBoxLayout;
  groups->addWidget(comPort_);
  groups->addWidget(faxClass_);
  groups->addWidget(toneOrPulse_);
  groups->addStretch();

  auto* settings = new QHBoxLayout;
  settings->addLayout(groups);
  settings->addLayout(fields);

  statusPanel_ = new QFrame(this);
  statusPanel_->setObjectName("status");
  statusPanel_->setFrameShape(QFrame::Panel);
  statusPanel_->setFrameShadow(QFrame::Sunken);
  statusText_ = new QLabel(statusPanel_);
  statusText_->setObjectName("statusText");
  statusText_->setAccessibleName("Status");
  auto* panelLayout = new QHBoxLayout(statusPanel_);
  panelLayout->setContentsMargins(6, 2, 6, 2);
  panelLayout->addWidget(statusText_);
  // The panel keeps its room while hidden, so the dialog does not jump.
  QSizePolicy keep = statusPanel_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  statusPanel_->setSizePolicy(keep);
  statusPanel_->hide();

  sendFaxButton_ = NewButton(this, "SendFaxButton", "&Send Fax Now");
  // As the default button, Enter in any edit presses "&Send Fax Now".
  sendFaxButton_->setDefault(true);
  auto* helpButton = NewButton(this, "Helpbutton", "&Help");
  auto* problemsButton = NewButton(this, "ExplorerButton1", "Problems??");
  auto* findModemButton = NewButton(this, "FindModemButton", "Find Modem");
  auto* checkClassButton = NewButton(this, "CheckFaxClassButton", "Check Fax Class");
  auto* resetButton = NewButton(this, "ExplorerButton2", "Modem Reset");
  closeButton_ = NewButton(this, "CloseButton", "C&lose");
  sendFaxButton_->setToolTip("Dial the number and send the fax");
  closeButton_->setToolTip("Close this window");
  findModemButton->setToolTip("Search the ports for a modem");
  checkClassButton->setToolTip("Ask the modem which fax classes it supports");
  resetButton->setToolTip("Send a reset command to the modem");
  connect(sendFaxButton_, &QPushButton::clicked, this, &TSendFaxForm::SendFaxButtonClick);
  connect(closeButton_, &QPushButton::clicked, this, &TSendFaxForm::CloseButtonClick);
  connect(helpButton, &QPushButton::clicked, this, &TSendFaxForm::HelpButtonClick);
  connect(problemsButton, &QPushButton::clicked, this, &TSendFaxForm::ExplorerButton1Click);
  connect(resetButton, &QPushButton::clicked, this, &TSendFaxForm::ExplorerButton2Click);
  connect(findModemButton, &QPushButton::clicked, this, &TSendFaxForm::FindModemButtonClick);
  connect(checkClassButton, &QPushButton::clicked, this, &TSendFaxForm::CheckFaxClassButtonClick);

  auto* modemButtons = new QHBoxLayout;
  modemButtons->addWidget(findModemButton);
  modemButtons->addWidget(checkClassButton);
  modemButtons->addWidget(resetButton);
  modemButtons->addStretch();
  modemButtons->addWidget(helpButton);
  modemButtons->addWidget(problemsButton);
  auto* mainButtons = new QHBoxLayout;
  mainButtons->addStretch();
  mainButtons->addWidget(sendFaxButton_);
  mainButtons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(settings);
  layout->addWidget(statusPanel_);
  layout->addLayout(modemButtons);
  layout->addLayout(mainButtons);
  // The dialog takes its layout's size and cannot be resized; this works with the status panel
  // keeping its room.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
  // The combo box's accessible name is set after the general naming pass, so it matches its form
  // label.
  transferRate_->setAccessibleName("Transfer Rate (BPS)");
  // Also resets the result and the first-activation flag that RunSendFaxDialog reads later.
  FormCreate();
}

TSendFaxForm::~TSendFaxForm() = default;

// SendResult stays "Cancelled" unless a finish event replaces it.
void TSendFaxForm::FormCreate() {
  sending_ = false;
  FaxFileName.clear();
  CoverFileName.clear();
  RecipientPhone.clear();
  SendResult = "Cancelled";
  awaitingFirstActivation_ = true;
}

// Runs on every show; the flag checked in FormActivate limits its work to the first one.
void TSendFaxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TSendFaxForm::FormActivate() {
  if (!awaitingFirstActivation_) return;
  // The number is copied only here, so RecipientPhone must be set before the dialog is shown.
  phoneNumber_->setText(RecipientPhone);
  awaitingFirstActivation_ = false;
  // The caller showed the wait cursor while it prepared the fax.
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TSendFaxForm::FormClose() {
  // The caller puts the cursor back once its own work is done.
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

// closed_ makes FormClose, and the wait cursor it pushes, happen at most once, which the count in
// RunSendFaxDialog relies on.
void TSendFaxForm::done(int result) {
  if (sending_) {
    QApplication::beep();
    return;
  }
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QDialog::done(result);
}

// Routing Escape and the window's close here makes them obey the sending check.
void TSendFaxForm::reject() { CloseButtonClick(); }

// Ignoring the event keeps the window open while a transmit still uses the port.
void TSendFaxForm::closeEvent(QCloseEvent* event) {
  if (sending_) {
    QApplication::beep();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TSendFaxForm::CloseButtonClick() {
  if (sending_) {
    QApplication::beep();
    return;
  }
  done(QDialog::Rejected);
}

QString TSendFaxForm::StatusText() const { return statusText_->text(); }
bool TSendFaxForm::StatusShown() const { return statusPanel_->isVisible(); }

void TSendFaxForm::ShowStatus(const QString& text) {
  statusPanel_->show();
  statusText_->setText(text);
  // Painting at once, rather than at the next event-loop pass, lets the text appear before the
  // following port work runs.
  statusPanel_->repaint();
}

void TSendFaxForm::HideStatus() { statusPanel_->hide(); }

// Trace and log files are kept in the application folder. Each one is set to tlDump before tlOn,
// in that order, every time a send or class check starts.
void TSendFaxForm::ResetTracing() {
  port_->SetTraceName((AppFolder() / "ZTSEND.TRC").string());
  port_->SetLogName((AppFolder() / "ZTSEND.LOG").string());
  port_->SetTracing(tlDump);
  port_->SetTracing(tlOn);
  port_->SetLogging(tlDump);
  port_->SetLogging(tlOn);
}

void TSendFaxForm::BuildHeader() {
  HeaderText = BuildHeaderText(userName_->text(), stationId_->text(), QDateTime::currentDateTime());
}

void TSendFaxForm::SendFaxButtonClick() {
  if (sending_) {
    QApplication::beep();
    return;
  }
  // The flag is set before the port opens, so clicks and close attempts during the opening steps
  // only beep.
  sending_ = true;
  ShowStatus("");
  ResetTracing();

  ShowStatus("Opening communications port...");
  // The radio index counts from 0 and the port slot from 1: item 0 selects slot 1.
  SelectPortSlot(*port_, comPort_->ItemIndex() + 1);
  QString message;
  // On failure the port is closed, the message is shown and the dialog returns to idle; nothing
  // reaches the send component.
  if (!OpenModemPort(*port_, message)) {
    ClosePortQuietly(*port_);
    ShowInformation(this, message);
    sending_ = false;
    HideStatus();
    return;
  }
  const TConfiguration& config = Configuration();
  // The reset string is sent only when both the always-reset option is on and the string is not
  // empty.
  if (config.ResetAlways && !config.ResetString.empty()) {
    ShowStatus("Sending reset string...");
    QString command = QString::fromStdString(config.ResetString);
    SendModemCommand(*port_, command);
  }
  ShowStatus("");
  HideStatus();

  try {
    fax_->SetDesiredBPS(RateOfIndex(transferRate_->currentIndex()));
    fax_->SetBlindDial(checkBlindDial_->isChecked());
    fax_->SetDetectBusy(!checkIgnoreBusy_->isChecked());
    fax_->SetFaxFile(FaxFileName);
    fax_->SetCoverFile(CoverFileName);
    fax_->SetPhoneNumber(phoneNumber_->text());
    // Item 0 of the group is "Tone"; any other choice dials by pulse.
    fax_->SetToneDial(toneOrPulse_->ItemIndex() == 0);
    fax_->SetFaxClass(static_cast<TFaxClass>(faxClass_->ItemIndex() + 1));
    // One group: the first text that is not a number ends it, leaving it
    // and the later ones as they were.
    int value = 0;
    // Example: "3", "x", "60" set 3 dial attempts, while the retry wait and the dial wait keep the
    // component's previous values.
    if (ParseWholeNumber(dialAttempts_->text(), value)) {
      fax_->SetDialAttempts(value);
      if (ParseWholeNumber(retryWait_->text(), value)) {
        fax_->SetDialRetryWait(value);
        if (ParseWholeNumber(timeOut_->text(), value)) fax_->SetDialWait(value);
      }
    }
    fax_->SetStationID(stationId_->text());
    fax_->SetDialPrefix(dialPrefix_->text());
    // An empty edit leaves the component's existing init string in place.
    if (!modemInit_->text().isEmpty()) fax_->SetModemInit(TypedModemCommand(modemInit_->text()));
    BuildHeader();
    // The header is cut to its first 255 characters.
    fax_->SetHeaderLine(HeaderText.left(255));
    // sending_ stays set after this returns, until the finish handler calls EndSending.
    fax_->BeginTransmit();
  } catch (const std::exception&) {
    // Nothing was sent: back to idle without a message.
    EndSending();
  }
}

// Shared by the finish handler and the failed-start path, so both leave the port closed and the
// flag cleared.
void TSendFaxForm::EndSending() {
  ClosePortQuietly(*port_);
  sending_ = false;
  if (port_->Tracing() != tlOff) port_->SetTracing(tlDump);
}

void TSendFaxForm::TvSendFax1FaxFinish(TTvCustomAbstractFax*, int errorCode) {
  SendResult = ErrorMessageText(errorCode);
  // Error code 0, or an engine text of "OK" in any letter case, counts as sent. Otherwise
  // SendResult keeps the engine's text, which the caller receives.
  if (errorCode == 0 || SendResult.toUpper() == "OK") SendResult = "Sent";
  if (SendResult == "Sent") ShowInformation(this, "Fax sent successfully");
  else ShowInformation(this, "Fax was not sent. " + ErrorMessageText(errorCode));
  EndSending();
}

void TSendFaxForm::HelpButtonClick() { ShowHelp(1016, this); }
void TSendFaxForm::ExplorerButton1Click() { ShowHelp(1032, this); }

// The modem buttons would take the port from under a send: they only beep
// while one runs.
void TSendFaxForm::ExplorerButton2Click() {
  if (sending_) {
    QApplication::beep();
    return;
  }
  // The sending check keeps the modem dialogs from using the port while a transmit holds it.
  RunModemResetDialog(this);
}

void TSendFaxForm::FindModemButtonClick() {
  if (sending_) {
    QApplication::beep();
    return;
  }
  FindModemForGroup(this, *port_, *comPort_);
}

void TSendFaxForm::CheckFaxClassButtonClick() {
  if (sending_) {
    QApplication::beep();
    return;
  }
  // Tracing restarts as for a send. An exception from the check is dropped, and the port is always
  // closed and its trace and log set to tlDump afterwards.
  ResetTracing();
  try {
    CheckFaxClassForGroup(this, *port_, *fax_, *comPort_, *faxClass_);
  } catch (const std::exception&) {
  }
  ClosePortQuietly(*port_);
  repaint();
  port_->SetTracing(tlDump);
  port_->SetLogging(tlDump);
}

// ---- The caller's part ---------------------------------------------------------

void FillSendFaxForm(TSendFaxForm& form) {
  const TConfiguration& c = Configuration();
  // A stored port outside 0..kPortSlots-1 falls back to the first slot: -1 becomes 0, and the port
  // then gets slot 1.
  const int slot = c.ComPort >= 0 && c.ComPort < kPortSlots ? c.ComPort : 0;
  form.ComPort().SetItemIndex(slot);
  SelectPortSlot(form.TvComPort1(), slot + 1);
  form.UserName().setText(QString::fromStdString(c.UserName));
  form.StationID().setText(QString::fromStdString(c.UserFax));
  form.DialPrefix().setText(QString::fromStdString(c.DialPrefix));
  form.ModemInit().setText(QString::fromStdString(c.InitString));
  form.DialAttempts().setText(QString::number(c.DialAttempts));
  form.RetryWait().setText(QString::number(c.RetryWait));
  form.FaxClass().SetItemIndex(c.FaxClass);
  form.ToneOrPulse().SetItemIndex(c.ToneOrPulse);
  form.BlindDial().setChecked(c.BlindDial);
  form.IgnoreBusy().setChecked(c.IgnoreBusy);
  form.TimeOut().setText(QString::number(c.Timeout));
  form.TransferRate().setCurrentIndex(IndexOfRate(c.MaximumBPS));
}

void TakeSendFaxForm(TSendFaxForm& form) {
  TConfiguration& c = Configuration();
  // A group with nothing selected (index -1) leaves the stored choice as it was.
  if (form.ComPort().ItemIndex() >= 0) c.ComPort = form.ComPort().ItemIndex();
  c.UserName = form.UserName().text().toStdString();
  c.UserFax = form.StationID().text().toStdString();
  c.DialPrefix = form.DialPrefix().text().toStdString();
  c.InitString = form.ModemInit().text().toStdString();
  ParseWholeNumber(form.DialAttempts().text(), c.DialAttempts);
  ParseWholeNumber(form.RetryWait().text(), c.RetryWait);
  if (form.FaxClass().ItemIndex() >= 0) c.FaxClass = form.FaxClass().ItemIndex();
  if (form.ToneOrPulse().ItemIndex() >= 0) c.ToneOrPulse = form.ToneOrPulse().ItemIndex();
  c.BlindDial = form.BlindDial().isChecked();
  c.IgnoreBusy = form.IgnoreBusy().isChecked();
  ParseWholeNumber(form.TimeOut().text(), c.Timeout);
  // The stored rate is taken from the combo's current index through RateOfIndex.
  c.MaximumBPS = RateOfIndex(form.TransferRate().currentIndex());
}

QString RunSendFaxDialog(QWidget* parent, const TSendFaxRequest& request) {
  // The dialog's first activation puts the cursor back.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString result;
  // The number of wait cursors still pushed when the form is gone, popped after saving.
  int cursors = 0;
  {
    // The inner scope destroys the dialog, with its port and fax component, before the
    // configuration is saved.
    TSendFaxForm form(parent);
    form.adjustSize();
    CenterDialog(&form);
    form.FaxFileName = request.faxFileName;
    form.CoverFileName.clear();
    form.setWindowTitle("Send Fax: [" + request.title + "]");
    form.RecipientPhone = request.recipientPhone;
    FillSendFaxForm(form);
    ExecDialog(form);
    result = form.SendResult;
    // The settings are copied back whether the dialog ended after a send or after a plain close.
    TakeSendFaxForm(form);
    // The wait cursor of the preparation when the dialog never showed, and
    // the one its close showed until now.
    cursors = (form.Activated() ? 0 : 1) + (form.Closed() ? 1 : 0);
  }
  try {
    // A failed save is shown in a message and is not rethrown, so the result is still returned.
    SaveConfiguration();
  } catch (const std::exception& e) {
    ShowInformation(parent, QString::fromUtf8(e.what()));
  }
  for (; cursors > 0; --cursors) QApplication::restoreOverrideCursor();
  return result;
}

}  // namespace tv
