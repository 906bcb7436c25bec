/*
 * Builds and runs the Preferences dialog, which owns its own com port and fax engine for the modem
 * buttons. FillPreferences copies the global configuration into the controls and TakePreferences
 * copies them back. RunPreferences ties these together: it fills the form and shows it modally.
 * When the form is accepted, it snapshots the configuration, takes the form's values, lets a
 * caller's step restore fields that must not change, and saves. OkButtonClick checks the numbers
 * before the dialog may close, and a first-run hint appears once the dialog is on screen.
 */
#include "send/dialog/preferences_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/dialog/dialog_settings.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/send_fax.h"
#include "send/modem/modem_port.h"
#include "send/modem/reset_modem_form.h"
#include "send/sound/wave_sound.h"
#include "send/ui/accessible_names.h"
#include "send/ui/dialog_controls.h"
#include "send/ui/help_topics.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/ui/radio_group.h"
#include "send/virtual/virtual_fax_line.h"

namespace tv {

namespace {

constexpr const char* kFirstRunMessage =
    "Please enter information about yourself and your\nfaxmodem in the Preferences screen. "
    "These values\nwill be saved for future use.\n\nBe sure to verify at least the Port "
    "setting before\ncontinuing";

}  // namespace

// The port runs on the given event loop when one is passed, else through its loop-less
// constructor. Port and fax engine take the dialog as Qt parent, so they are destroyed with it.
TPreferences::TPreferences(QWidget* parent, TEventLoop* loop)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      port_(loop ? new TTvQtComPort(*loop, this) : new TTvQtComPort(this)),
      fax_(new TTvSendFax(this)) {
  setObjectName("Preferences");
  setWindowTitle("Preferences");

  // The same port as the send dialog's, tracing into memory only.
  port_->setObjectName("TvComPort1");
  SetWindowPortDefaults(*port_);
  port_->SetTraceSize(32000);
  port_->SetTraceName((AppFolder() / "KTR2.TRC").string());
  port_->SetLogName((AppFolder() / "KTR2.LOG").string());
  port_->SetTracing(tlOn);
  port_->SetLogging(tlOn);
  fax_->setObjectName("TvSendFax1");
  // The class starts unknown and the fax engine is bound to this dialog's port, the same port that
  // Check Fax Class queries through CheckFaxClassForGroup.
  fax_->SetFaxClass(fcUnknown);
  fax_->SetComPort(port_);
  fax_->SetFaxFileExt("APF");

  name_ = NewEdit(this, "Name", "", 35);
  company_ = NewEdit(this, "Company", "", 35);
  faxNumber_ = NewEdit(this, "FaxNumber", "", 20);
  voiceNumber_ = NewEdit(this, "Voicenumber", "", 20);
  // Group item indices are 0-based: ComPort item 0 is the first entry of PortItems, and
  // FillPreferences maps stored values onto these indices.
  comPort_ = new TRadioGroup("Port", "ComPort", PortItems(), 2, this);
  faxClass_ = new TRadioGroup("Fax &class", "FaxClass", FaxClassItems(), 2, this);
  toneOrPulse_ = new TRadioGroup("Tone or Pulse", "ToneOrPulse", {"Tone", "Pulse"}, 2, this);
  answerOnRing_ = new TRadioGroup("Answer on ring", "AnswerOnRing", {"1", "2", "3"}, 3, this);
  // Every group starts on its first item, so each has a selection even before FillPreferences sets
  // the stored ones.
  for (TRadioGroup* group : {comPort_, faxClass_, toneOrPulse_, answerOnRing_}) group->SetItemIndex(0);
  dialPrefix_ = NewEdit(this, "DialPrefix", "");
  modemInit_ = NewEdit(this, "ModemInit", "");
  // The texts 3, 60 and 60 show only when FillPreferences is not called; it overwrites them with
  // the stored numbers.
  dialAttempts_ = NewEdit(this, "DialAttempts", "3");
  retryWait_ = NewEdit(this, "RetryWait", "60");
  timeOut_ = NewEdit(this, "TimeOut", "60");
  checkBlindDial_ = new QCheckBox("Blind Dial", this);
  checkBlindDial_->setObjectName("CheckBlindDial");
  checkIgnoreBusy_ = new QCheckBox("Ignore Busy Signal", this);
  checkIgnoreBusy_->setObjectName("CheckIgnoreBusy");
  transferRate_ = new QComboBox(this);
  transferRate_->setObjectName("TransferRate");
  transferRate_->addItems(TransferRateItems());
  // No rate is selected until FillPreferences runs, and an index of -1 reaches RateOfIndex as
  // 9600.
  transferRate_->setCurrentIndex(-1);
  waveFileEdit_ = NewEdit(this, "WaveFileEdit", "");

  auto* you = new QFormLayout;
  you->addRow("Your &name", name_);
  you->addRow("Your &company", company_);
  you->addRow("Your &fax number (Station ID#)", faxNumber_);
  you->addRow("Your &voice number", voiceNumber_);

  auto* dialling = new QFormLayout;
  dialling->addRow("&Dial prefix:", dialPrefix_);
  dialling->addRow("&Modem initialization string:", modemInit_);
  dialling->addRow("Dial attempts", dialAttempts_);
  dialling->addRow("Seconds before retry", retryWait_);
  dialling->addRow("Seconds before timeout", timeOut_);
  dialling->addRow("Transfer Rate (BPS)", transferRate_);
  dialling->addRow(checkBlindDial_);
  dialling->addRow(checkIgnoreBusy_);

  virtualNote_ = new QLabel(
      "A virtual test line is in use until a modem is chosen: faxes sent to it land in "
      "VirtualFax in the data folder.",
      this);
  virtualNote_->setObjectName("VirtualLineNote");
  virtualNote_->setForegroundRole(QPalette::Link);  // blue, or light blue on a dark palette
  // The note keeps its space while hidden, so toggling it as the port changes does not resize the
  // fixed-size dialog.
  QSizePolicy keep = virtualNote_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  virtualNote_->setSizePolicy(keep);

  auto* left = new QVBoxLayout;
  left->addLayout(you);
  left->addWidget(comPort_);
  left->addWidget(faxClass_);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(dialling);
  right->addWidget(toneOrPulse_);
  right->addWidget(answerOnRing_);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);

  auto* waveLabel = new QLabel("Select &WAV File to play when receiving a fax:", this);
  waveLabel->setBuddy(waveFileEdit_);
  auto* chooseButton = NewButton(this, "SelectWavButton", "&Choose");
  auto* playButton = NewButton(this, "BitBtn2", "Play &Now");
  auto* noneButton = NewButton(this, "BitBtn1", "None");
  chooseButton->setToolTip("Choose the sound file");
  playButton->setToolTip("Play the sound file now");
  noneButton->setToolTip("Play no sound");
  auto* waveRow = new QHBoxLayout;
  waveRow->addWidget(waveFileEdit_, 1);
  waveRow->addWidget(chooseButton);
  waveRow->addWidget(playButton);
  waveRow->addWidget(noneButton);

  statusPanel_ = new QFrame(this);
  statusPanel_->setObjectName("status");
  statusPanel_->setFrameShape(QFrame::Panel);
  statusPanel_->setFrameShadow(QFrame::Sunken);
  statusPanel_->hide();

  auto* findModemButton = NewButton(this, "FindModemButton", "Find Modem");
  auto* checkClassButton = NewButton(this, "CheckFaxClassButton", "Check Fax Class");
  auto* resetButton = NewButton(this, "ExplorerButton2", "Modem Reset");
  auto* okButton = NewButton(this, "OkButton", "&Accept");
  // Enter presses Accept, so it goes through the same number checks in OkButtonClick.
  okButton->setDefault(true);
  auto* cancelButton = NewButton(this, "Cancelbutton", "Cance&l");
  auto* helpButton = NewButton(this, "Helpbutton", "&Help");
  findModemButton->setToolTip("Search the ports for a modem");
  checkClassButton->setToolTip("Ask the modem which fax classes it supports");
  resetButton->setToolTip("Send a reset command to the modem");
  okButton->setToolTip("Keep these settings");
  cancelButton->setToolTip("Leave the settings as they were");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(findModemButton);
  buttons->addWidget(checkClassButton);
  buttons->addWidget(resetButton);
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  buttons->addWidget(helpButton);

  connect(chooseButton, &QPushButton::clicked, this, &TPreferences::SelectWavButtonClick);
  connect(playButton, &QPushButton::clicked, this, &TPreferences::BitBtn2Click);
  connect(noneButton, &QPushButton::clicked, this, &TPreferences::BitBtn1Click);
  connect(findModemButton, &QPushButton::clicked, this, &TPreferences::FindModemButtonClick);
  connect(checkClassButton, &QPushButton::clicked, this, &TPreferences::CheckFaxClassButtonClick);
  connect(resetButton, &QPushButton::clicked, this, &TPreferences::ExplorerButton2Click);
  connect(okButton, &QPushButton::clicked, this, &TPreferences::OkButtonClick);
  // Cancel rejects without any checks, and RunPreferences then returns false without touching the
  // configuration.
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, &TPreferences::HelpButtonClick);
  // Each change of the port group re-checks whether the newly selected slot is the virtual test
  // line.
  connect(comPort_, &TRadioGroup::ItemIndexChanged, this, &TPreferences::UpdateVirtualLineNote);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(virtualNote_);
  layout->addLayout(columns);
  layout->addWidget(waveLabel);
  layout->addLayout(waveRow);
  layout->addWidget(statusPanel_);
  layout->addLayout(buttons);
  // The dialog takes the size of its layout and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
  transferRate_->setAccessibleName("Transfer Rate (BPS)");
  // Sets the note for the initial port selection, item 0.
  UpdateVirtualLineNote();
}

TPreferences::~TPreferences() = default;

void TPreferences::UpdateVirtualLineNote() {
  // The group's 0-based item index is passed as the slot, the same numbering TakePreferences
  // stores in ComPort and passes to PortDevice.
  virtualNote_->setVisible(
      IsVirtualDevice(PortDevice(Configuration(), comPort_->ItemIndex())));
}

void TPreferences::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs on every show, and the flag queues the first-run check only once per dialog
  // object.
  if (activated_) return;
  activated_ = true;
  // The message comes once the dialog is on the screen.
  QMetaObject::invokeMethod(this, &TPreferences::FormActivate, Qt::QueuedConnection);
}

void TPreferences::FormActivate() {
  // RunPreferences sets FirstRun before the dialog is shown, and clearing it here keeps the
  // message to one showing.
  if (!FirstRun) return;
  FirstRun = false;
  ShowInformation(this, kFirstRunMessage);
}

void TPreferences::HelpButtonClick() { ShowHelp(1022, this); }

void TPreferences::SelectWavButtonClick() {
  const QString current = waveFileEdit_->text();
  // The file dialog starts at the chosen sound file when it still exists, else in the application
  // folder.
  const QString start = !current.isEmpty() && QFileInfo(current).isFile()
                            ? current
                            : QString::fromStdString(AppFolder().string());
  const QString file = QFileDialog::getOpenFileName(this, "Select a sound file", start,
                                                    "WAVE files (*.wav *.WAV)");
  // A cancelled dialog returns an empty name, which fails the case-blind .WAV test and leaves the
  // edit as it was. An accepted name is stored as an absolute path.
  if (file.toUpper().contains(".WAV")) waveFileEdit_->setText(QFileInfo(file).absoluteFilePath());
}

void TPreferences::BitBtn2Click() { PlayWaveFile(waveFileEdit_->text()); }

// TakePreferences then stores an empty ReceiveWav.
void TPreferences::BitBtn1Click() { waveFileEdit_->clear(); }

// Searches with this dialog's port; a slot found and confirmed is only selected in the Port group,
// and nothing is saved until Accept.
void TPreferences::FindModemButtonClick() { FindModemForGroup(this, *port_, *comPort_); }

void TPreferences::CheckFaxClassButtonClick() {
  CheckFaxClassForGroup(this, *port_, *fax_, *comPort_, *faxClass_);
}

void TPreferences::ExplorerButton2Click() { RunModemResetDialog(this); }

void TPreferences::OkButtonClick() {
  // Checks the three numeric edits in order. The first that is not a whole number (say "6o") is
  // reported, focused and selected, and the dialog stays open. Only when all three parse does
  // accept() close the dialog, so TakePreferences then finds a number in each.
  for (QLineEdit* edit : {dialAttempts_, retryWait_, timeOut_}) {
    int value = 0;
    if (!ParseWholeNumber(edit->text(), value)) {
      ShowInformation(this, "'" + edit->text() + "' is not a valid integer value");
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  accept();
}

// ---- The main window's preferences command --------------------------------------------

void FillPreferences(TPreferences& form) {
  // ComPort, FaxClass and ToneOrPulse are stored as 0-based item indices and go in unchanged,
  // while a stored rate not in the list shows as 9600.
  const TConfiguration& c = Configuration();
  form.TransferRate().setCurrentIndex(IndexOfRate(c.MaximumBPS));
  form.WaveFileEdit().setText(QString::fromStdString(c.ReceiveWav));
  // AnswerOnRing is stored 1-based: a stored 2 selects item 1, the button "2".
  form.AnswerOnRing().SetItemIndex(c.AnswerOnRing - 1);
  form.FaxNumber().setText(QString::fromStdString(c.UserFax));
  form.Voicenumber().setText(QString::fromStdString(c.UserVoice));
  form.Name().setText(QString::fromStdString(c.UserName));
  form.Company().setText(QString::fromStdString(c.UserCompany));
  form.DialPrefix().setText(QString::fromStdString(c.DialPrefix));
  form.ModemInit().setText(QString::fromStdString(c.InitString));
  form.DialAttempts().setText(QString::number(c.DialAttempts));
  form.RetryWait().setText(QString::number(c.RetryWait));
  form.TimeOut().setText(QString::number(c.Timeout));
  form.ComPort().SetItemIndex(c.ComPort);
  form.FaxClass().SetItemIndex(c.FaxClass);
  form.ToneOrPulse().SetItemIndex(c.ToneOrPulse);
  form.BlindDial().setChecked(c.BlindDial);
  form.IgnoreBusy().setChecked(c.IgnoreBusy);
}

void TakePreferences(TPreferences& form) {
  // Reverses FillPreferences. A group with no selection (index -1) leaves its stored value, and
  // the three numbers are replaced only when they parse.
  TConfiguration& c = Configuration();
  c.ReceiveWav = form.WaveFileEdit().text().toStdString();
  // Item 0..2 becomes ring 1..3; for example, item 2 stores 3.
  if (form.AnswerOnRing().ItemIndex() >= 0) c.AnswerOnRing = form.AnswerOnRing().ItemIndex() + 1;
  c.UserFax = form.FaxNumber().text().toStdString();
  c.UserName = form.Name().text().toStdString();
  c.UserVoice = form.Voicenumber().text().toStdString();
  c.UserCompany = form.Company().text().toStdString();
  c.DialPrefix = form.DialPrefix().text().toStdString();
  c.InitString = form.ModemInit().text().toStdString();
  ParseWholeNumber(form.DialAttempts().text(), c.DialAttempts);
  ParseWholeNumber(form.RetryWait().text(), c.RetryWait);
  ParseWholeNumber(form.TimeOut().text(), c.Timeout);
  if (form.ComPort().ItemIndex() >= 0) c.ComPort = form.ComPort().ItemIndex();
  if (form.FaxClass().ItemIndex() >= 0) c.FaxClass = form.FaxClass().ItemIndex();
  c.BlindDial = form.BlindDial().isChecked();
  c.IgnoreBusy = form.IgnoreBusy().isChecked();
  if (form.ToneOrPulse().ItemIndex() >= 0) c.ToneOrPulse = form.ToneOrPulse().ItemIndex();
  // The combo's index becomes a rate, and with no selection it stores 9600.
  c.MaximumBPS = RateOfIndex(form.TransferRate().currentIndex());
  // A port of a modem chosen: the virtual test line gives its slot back to
  // the slot's own device.
  if (!IsVirtualDevice(PortDevice(c, c.ComPort))) {
    const auto defaults = TConfiguration::DefaultPortDevices();
    // Example: the virtual line sits on slot 0 and the user picks a real modem on slot 2, so slot
    // 0 gets back its entry from DefaultPortDevices.
    for (int slot = 0; slot < kPortSlots; ++slot)
      if (IsVirtualDevice(PortDevice(c, slot))) c.PortDevices[static_cast<size_t>(slot)] = defaults[static_cast<size_t>(slot)];
  }
}

namespace {

// Shows the preferences filled from the configuration; when accepted,
// copies them back, lets `keep` put back what is not to change, and saves.
bool RunPreferences(QWidget* parent, bool firstRun,
                    const std::function<void(const TConfiguration& before)>& keep) {
  // The form is built without an event loop, so its port uses the loop-less constructor.
  TPreferences form(parent);
  form.FirstRun = firstRun;
  FillPreferences(form);
  form.adjustSize();
  CenterDialog(&form);
  if (ExecDialog(form) != QDialog::Accepted) return false;
  // The snapshot is taken after acceptance and before TakePreferences, so `keep` can copy back the
  // values as they were.
  const TConfiguration before = Configuration();
  TakePreferences(form);
  // keep runs before the save, so what it restores is what gets saved.
  if (keep) keep(before);
  // A failed save is reported, yet the function still returns true and the in-memory configuration
  // keeps the new values.
  try {
    SaveConfiguration();
  } catch (const std::exception& e) {
    ShowInformation(parent, QString::fromUtf8(e.what()));
  }
  return true;
}

}  // namespace

// Without a keep step, every value shown in the form is taken and saved.
bool RunPreferencesDialog(QWidget* parent, bool firstRun) { return RunPreferences(parent, firstRun, {}); }

bool RunSenderInfoDialog(QWidget* parent) {
  // Restores the wave file, answer ring, timeout, ignore-busy setting and maximum rate from
  // before. The full form is shown, but only its remaining fields change.
  return RunPreferences(parent, false, [](const TConfiguration& before) {
    TConfiguration& c = Configuration();
    c.ReceiveWav = before.ReceiveWav;
    c.AnswerOnRing = before.AnswerOnRing;
    c.Timeout = before.Timeout;
    c.IgnoreBusy = before.IgnoreBusy;
    c.MaximumBPS = before.MaximumBPS;
  });
}

}  // namespace tv
