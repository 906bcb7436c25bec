// "Preferences": the main editor of the configuration: the user's identity,
// the port, the fax class, dialling and modem settings, the ring on which
// calls are answered and the sound played when a fax arrives. From here the
// modem can also be searched for, asked for its fax classes and reset.
//
// The main window's preferences command fills it (FillPreferences), shows
// it and, when it is accepted, copies it back (TakePreferences) and saves
// the configuration (RunPreferencesDialog does all of it).
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tv {

class TEventLoop;
class TRadioGroup;
class TTvQtComPort;
class TTvSendFax;

class TPreferences : public QDialog {
  Q_OBJECT

 public:
  // The dialog's port runs on loop (the program's Qt loop by default).
  explicit TPreferences(QWidget* parent = nullptr, TEventLoop* loop = nullptr);
  ~TPreferences() override;

  // Set by the caller: the first activation shows the first-run message.
  bool FirstRun = false;

  QLineEdit& Name() { return *name_; }
  QLineEdit& Company() { return *company_; }
  QLineEdit& FaxNumber() { return *faxNumber_; }
  QLineEdit& Voicenumber() { return *voiceNumber_; }
  TRadioGroup& ComPort() { return *comPort_; }
  TRadioGroup& FaxClass() { return *faxClass_; }
  TRadioGroup& ToneOrPulse() { return *toneOrPulse_; }
  TRadioGroup& AnswerOnRing() { return *answerOnRing_; }
  QLineEdit& DialPrefix() { return *dialPrefix_; }
  QLineEdit& ModemInit() { return *modemInit_; }
  QLineEdit& DialAttempts() { return *dialAttempts_; }
  QLineEdit& RetryWait() { return *retryWait_; }
  QLineEdit& TimeOut() { return *timeOut_; }
  QCheckBox& BlindDial() { return *checkBlindDial_; }
  QCheckBox& IgnoreBusy() { return *checkIgnoreBusy_; }
  QComboBox& TransferRate() { return *transferRate_; }
  QLineEdit& WaveFileEdit() { return *waveFileEdit_; }
  TTvQtComPort& TvComPort1() { return *port_; }
  TTvSendFax& TvSendFax1() { return *fax_; }
  // The line that says the virtual test line is in use (shown while the
  // selected port is the virtual line).
  const QLabel& VirtualLineNote() const { return *virtualNote_; }

  // Handlers.
  void FormActivate();
  void HelpButtonClick();
  void SelectWavButtonClick();
  void BitBtn2Click();  // "Play &Now"
  void BitBtn1Click();  // "None"
  void FindModemButtonClick();
  void CheckFaxClassButtonClick();
  void ExplorerButton2Click();
  // "&Accept": the numbers are checked first; one that is not a whole number
  // is named in a message and the dialog stays open.
  void OkButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateVirtualLineNote();

  TTvQtComPort* port_;
  TTvSendFax* fax_;
  QLineEdit* name_;
  QLineEdit* company_;
  QLineEdit* faxNumber_;
  QLineEdit* voiceNumber_;
  TRadioGroup* comPort_;
  TRadioGroup* faxClass_;
  TRadioGroup* toneOrPulse_;
  TRadioGroup* answerOnRing_;
  QLineEdit* dialPrefix_;
  QLineEdit* modemInit_;
  QLineEdit* dialAttempts_;
  QLineEdit* retryWait_;
  QLineEdit* timeOut_;
  QCheckBox* checkBlindDial_;
  QCheckBox* checkIgnoreBusy_;
  QComboBox* transferRate_;
  QLineEdit* waveFileEdit_;
  QLabel* virtualNote_;
  QFrame* statusPanel_;
  bool activated_ = false;
};

// The configuration into the controls (the main window's preferences
// command, steps 2), and the controls back into it (step 4, in the designed
// order); TakePreferences expects numbers that OkButtonClick accepted.
void FillPreferences(TPreferences& form);
void TakePreferences(TPreferences& form);

// The preferences command: fills, centres and shows the dialog (telling it
// whether this is a first start) and, when it is accepted, copies it back
// and saves the configuration. True when accepted.
bool RunPreferencesDialog(QWidget* parent, bool firstRun);

// The cover sheet editor's "&Change Sender Info": the same dialog, of which
// only the sender's details, the dialling settings, the port and the fax
// class are taken back (station identifier, voice number, name, company,
// dial prefix, init string, dial attempts, retry wait, port, fax class,
// blind dial, tone or pulse); the configuration is then saved. True when
// accepted.
bool RunSenderInfoDialog(QWidget* parent);

}  // namespace tv
