// "Send Fax": the modal dialog in which one prepared fax file is sent. The
// caller fills it from the configuration (RunSendFaxDialog does all of it);
// the user checks the port, class and dialling settings and presses
// "&Send Fax Now". The dialog opens its port, resets the modem when the
// configuration says so, copies its settings into its send component,
// builds the page header line and starts the transmit; the "Fax Status"
// window shows the progress. The outcome is told in a message box and kept
// in SendResult ("Cancelled" until a send finishes) for the caller.
#pragma once

#include <QDateTime>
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
class TTvFaxStatus;
class TTvQtComPort;
class TTvSendFax;
class TTvCustomAbstractFax;

// The header line: "Page $P of $N, Sent " + "by " (when name + id, trimmed,
// is not empty) + name + "," (when name is not empty) + " $I " (when id is
// not empty) + " on " + date "d mmm yyyy" + " at " + time "hh:mmam/pm".
QString BuildHeaderText(const QString& name, const QString& id, const QDateTime& when);

class TSendFaxForm : public QDialog {
  Q_OBJECT

 public:
  // The dialog's port runs on loop (the program's Qt loop by default).
  explicit TSendFaxForm(QWidget* parent = nullptr, TEventLoop* loop = nullptr);
  ~TSendFaxForm() override;

  // Set by the caller before showing.
  QString FaxFileName;
  QString CoverFileName;
  QString RecipientPhone;
  // Read by the caller afterwards: the outcome of the last send.
  QString SendResult;
  QString HeaderText;
  bool Sending() const { return sending_; }
  // The first activation has run; the dialog has closed.
  bool Activated() const { return !awaitingFirstActivation_; }
  bool Closed() const { return closed_; }

  TTvQtComPort& TvComPort1() { return *port_; }
  TTvSendFax& TvSendFax1() { return *fax_; }
  TTvFaxStatus& TvFaxStatus1() { return *status_; }

  // The controls the caller fills and reads.
  TRadioGroup& ComPort() { return *comPort_; }
  TRadioGroup& FaxClass() { return *faxClass_; }
  TRadioGroup& ToneOrPulse() { return *toneOrPulse_; }
  QLineEdit& UserName() { return *userName_; }
  QLineEdit& StationID() { return *stationId_; }
  QLineEdit& DialPrefix() { return *dialPrefix_; }
  QLineEdit& PhoneNumber() { return *phoneNumber_; }
  QLineEdit& ModemInit() { return *modemInit_; }
  QLineEdit& DialAttempts() { return *dialAttempts_; }
  QLineEdit& RetryWait() { return *retryWait_; }
  QLineEdit& TimeOut() { return *timeOut_; }
  QCheckBox& BlindDial() { return *checkBlindDial_; }
  QCheckBox& IgnoreBusy() { return *checkIgnoreBusy_; }
  QComboBox& TransferRate() { return *transferRate_; }
  // The status panel's text.
  QString StatusText() const;
  bool StatusShown() const;

  // Handlers.
  void FormActivate();
  void FormClose();
  void SendFaxButtonClick();
  void TvSendFax1FaxFinish(TTvCustomAbstractFax* cp, int errorCode);
  void CloseButtonClick();
  void HelpButtonClick();
  void ExplorerButton1Click();
  void ExplorerButton2Click();
  void FindModemButtonClick();
  void CheckFaxClassButtonClick();
  void ResetTracing();
  // HeaderText from the name and station id edits, now.
  void BuildHeader();
  // Escape and the window's close: as "C&lose" (only a beep while sending).
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void FormCreate();
  void ShowStatus(const QString& text);
  void HideStatus();
  // Back to idle after a send: the port closed and the trace written.
  void EndSending();

  TTvQtComPort* port_;
  TTvFaxStatus* status_;
  TTvSendFax* fax_;
  bool sending_ = false;
  bool awaitingFirstActivation_ = true;
  bool closed_ = false;

  TRadioGroup* comPort_;
  TRadioGroup* faxClass_;
  TRadioGroup* toneOrPulse_;
  QLineEdit* userName_;
  QLineEdit* stationId_;
  QLineEdit* dialPrefix_;
  QLineEdit* phoneNumber_;
  QLineEdit* modemInit_;
  QLineEdit* dialAttempts_;
  QLineEdit* retryWait_;
  QLineEdit* timeOut_;
  QCheckBox* checkBlindDial_;
  QCheckBox* checkIgnoreBusy_;
  QComboBox* transferRate_;
  QFrame* statusPanel_;
  QLabel* statusText_;
  QPushButton* sendFaxButton_;
  QPushButton* closeButton_;
};

// What the list operations hand the send dialog for one prepared fax.
struct TSendFaxRequest {
  QString faxFileName;     // the prepared fax file to send
  QString title;           // "To: ... Subject: ..."; the caption is "Send Fax: [" + title + "]"
  QString recipientPhone;  // the number to dial
};

// The caller's part of a send: creates and centres the dialog, hands it the
// fax file, the caption and the number, fills it from the configuration,
// shows it modally, copies its settings back into the configuration (a
// number that does not convert keeps its value) and saves it. Returns the
// dialog's SendResult ("Sent", the engine's message text, or "Cancelled").
QString RunSendFaxDialog(QWidget* parent, const TSendFaxRequest& request);

// The configuration into the dialog's controls, and back.
void FillSendFaxForm(TSendFaxForm& form);
void TakeSendFaxForm(TSendFaxForm& form);

}  // namespace tv
