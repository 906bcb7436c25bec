// The fax components: the layer through which the dialogs and the main
// window use the fax engine. A component holds one engine session, turns its
// properties into the session's settings, starts a transmit or a receive and
// turns the engine's notifications into events on the user-interface thread.
//
//   TTvCustomAbstractFax   state and behaviour of both directions
//   TTvAbstractFax         the common properties and events, published
//   TTvCustomSendFax / TTvSendFax         send side (send_fax.h)
//   TTvCustomReceiveFax / TTvReceiveFax   receive side (receive_fax.h)
//
// Companions: a serial port component (TTvQtComPort), a status display
// (TTvAbstractFaxStatus) and a history log (TTvFaxLog). A component made with
// a parent attaches the first port, the first free status display and the
// first free log among its parent's children, and those made later beside
// it; removing a companion clears the reference.
//
// Notifications. Status, log, error, next fax, accept and file name reach
// the component as direct calls inside the engine's step, and their answers
// go straight back into it; an answer that takes longer than 1000 ms counts
// as 0 (no further fax, call refused). The finish notification is queued on
// the Qt event loop, so OnFaxFinish arrives after the step has returned.
// Error and finish codes are the low 16 bits of the engine's value, signed.
// An exception thrown by a companion or a handler never enters the engine:
// it is reported with OnEventFailure and the step goes on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "engine/session/fax_records.h"
#include "send/fax/fax_types.h"

namespace tv {

class TEventLoop;
class THandleFaxPort;
class TTvAbstractFaxStatus;
class TTvFaxLog;
class TTvQtComPort;

class TTvCustomAbstractFax : public QObject, public FaxOwner {
  Q_OBJECT

 public:
  ~TTvCustomAbstractFax() override;

  // Companions (not owned).
  TTvQtComPort* ComPort() const;
  // Attaching a port applies the fax line settings to it: 8 data bits, 1
  // stop bit, no parity, 19200 bit/s, 8192-byte buffers, RTS/CTS flow.
  void SetComPort(TTvQtComPort* port);
  TTvAbstractFaxStatus* StatusDisplay() const;
  void SetStatusDisplay(TTvAbstractFaxStatus* display);
  TTvFaxLog* FaxLog() const;
  void SetFaxLog(TTvFaxLog* log);

  // Called by a companion made beside fax components (with the same parent):
  // each fax component attaches it if it has none of its kind.
  static void NotifyInserted(QObject* newcomer);

  // Properties of both directions.
  int InitBaud() const;
  // Stores the rate for the modem set-up; when NormalBaud is 0 it takes the
  // port's present rate, and a rate other than 0 is set on the port at once.
  void SetInitBaud(int baud);
  int NormalBaud() const;
  void SetNormalBaud(int baud);
  TFaxClass FaxClass() const { return faxClass_; }
  void SetFaxClass(TFaxClass faxClass);
  QString ModemInit() const;
  // The first 40 characters in upper case, with "AT" put in front when the
  // first is not "A"; an empty text keeps the stored command.
  void SetModemInit(const QString& init);
  QString StationID() const;
  void SetStationID(const QString& id);  // first 20 characters
  QString FaxFile() const { return faxFile_; }
  void SetFaxFile(const QString& file);  // first 255 characters
  bool AbortNoConnect() const;
  void SetAbortNoConnect(bool on);
  bool ExitOnError() const;
  void SetExitOnError(bool on);
  bool SoftwareFlow() const;
  void SetSoftwareFlow(bool on);
  int StatusInterval() const;
  void SetStatusInterval(int seconds);
  int DesiredBPS() const;
  void SetDesiredBPS(int bps);
  bool DesiredECM() const;
  void SetDesiredECM(bool on);
  QString FaxFileExt() const;
  void SetFaxFileExt(const QString& ext);

  // What the session reports, for status displays.
  int StatusCode() const;
  int LastErrorCode() const;
  int TotalPages() const;
  int CurrentPage() const;  // sending: 0 while the cover page goes
  long PageLength() const;
  // Sending: the bytes of the page less those still waiting in the port's
  // output buffer (a count of 1 is ignored), never below 0.
  long BytesTransferred() const;
  QString RemoteStation() const;
  int ConnectBPS() const;
  int PageResolution() const;  // 0 standard, 1 high
  int PageWidth() const;       // 0 for 1728 pixels, 1 for 2048
  int ErrorControl() const;    // 0 off, 1 on
  int ClassHangupCode() const;

  bool IsSender() const;
  // From BeginTransmit or BeginReceive until OnFaxFinish has been raised.
  bool InProgress() const { return inProgress_; }
  // The tick (55 ms) on the clock of the attached port's event loop; status
  // displays time their counters with it.
  int64_t NowTicks() const;

  // Raises EPortNotAssigned without a port, ECannotUseWithWinSock for a
  // WinSock port, hands the port's handle to the session, then raises
  // EOutputBufferTooSmall when the port's output buffer is below 8192 bytes.
  void CheckPort();
  // Ends the running session: the engine's step is entered at once with the
  // cancel event, winds down, hangs up and finishes. Nothing without a run.
  void AbortFax();
  // The classes the modem names for AT+FCLASS=? (asked without resetting
  // it); while a session runs, the set of the previous query. A modem that
  // does not answer gives the empty set.
  TFaxClassSet QueryModemClasses();
  // The text of an engine status code ("" for codes without one).
  static QString StatusText(int code);

  // The engine session of the component.
  FaxSession& Session() { return *session_; }
  const FaxSession& Session() const { return *session_; }

  // FaxOwner: the engine's notifications.
  int Send(FaxSession& session, int message, int wParam) override;
  void Post(FaxSession& session, int message, int wParam) override;

 signals:
  // After the status display was updated; first and last mark the first and
  // the last status of a session.
  void OnFaxStatus(tv::TTvCustomAbstractFax* cp, bool first, bool last);
  // After the history log was written.
  void OnFaxLog(tv::TTvCustomAbstractFax* cp, tv::TFaxLogCode code);
  void OnFaxError(tv::TTvCustomAbstractFax* cp, int errorCode);
  // Once when a session ends; 0 means success.
  void OnFaxFinish(tv::TTvCustomAbstractFax* cp, int errorCode);
  // A companion or handler raised an exception inside an engine step; the
  // step went on without it. Without a receiver the message goes to the
  // program's warning output.
  void OnEventFailure(tv::TTvCustomAbstractFax* cp, const QString& message);

 protected:
  TTvCustomAbstractFax(QObject* parent, FaxDirection direction);

  // The handlers behind the notifications, in the designed slot order.
  virtual void StatusHandler(bool first, bool last);
  virtual void LogHandler(TFaxLogCode code);
  virtual void ErrorHandler(int errorCode);
  virtual void FinishHandler(int errorCode);
  // Sending: the next-fax query (1: a fax was given to the engine).
  // Receiving: the accept query (1: take the call).
  virtual int Query() = 0;
  // Receiving: the name of the file to receive into.
  virtual void NameQuery() {}

  // Starts the run after CheckPort (BeginTransmit, BeginReceive); a start the engine could not report ends in
  // OnFaxError and OnFaxFinish like any other failure.
  void BeginRun();
  // Runs a part of a handler; an exception is reported, not passed on.
  void Guarded(const std::function<void()>& part);

 private:
  void AttachFromParent();
  void ComponentInserted(QObject* newcomer);
  void PortClosing(TTvQtComPort* port);
  // The session's port: the attached port's handle, bound at CheckPort.
  void BindPort();
  // Milliseconds on the attached port's clock (virtual time in tests).
  int64_t ClockMs() const;

  std::unique_ptr<FaxSession> session_;
  QPointer<TTvQtComPort> comPort_;
  QPointer<TTvAbstractFaxStatus> statusDisplay_;
  QPointer<TTvFaxLog> faxLog_;
  std::unique_ptr<THandleFaxPort> enginePort_;
  TFaxClass faxClass_ = fcUnknown;
  QString faxFile_;
  TFaxClassSet cachedClasses_;
  bool inProgress_ = false;
  bool finishPosted_ = false;
  // The run is being ended because the component or its port goes away: no
  // handler runs while the engine winds down (OnFaxFinish still comes,
  // queued, to a component that lives on).
  bool closingDown_ = false;
};

// The published common properties and events (all above are public in this
// program); the class is kept so that both directions share one base.
class TTvAbstractFax : public TTvCustomAbstractFax {
  Q_OBJECT

 protected:
  using TTvCustomAbstractFax::TTvCustomAbstractFax;
};

}  // namespace tv
