/*
 * Implements the fax component over one engine session. The constructor creates a send or receive
 * session with this object as its owner, then seeds it with defaults; setters write into the
 * session directly or through the engine's setter functions, and the readers pull progress back
 * out of it. A run goes CheckPort, which binds the port handle into the session, and then
 * BeginRun. The engine then calls Send synchronously for status, log, error and queries, and calls
 * Post for the finish, which is queued back onto the event loop and clears inProgress_. Companions
 * are matched by walking the parent's children, both when a fax component is made and when a
 * companion is made.
 */
#include "send/fax/abstract_fax.h"

#include <QMetaMethod>
#include <QSignalBlocker>
#include <chrono>
#include <exception>

#include "engine/modem/modem_commands.h"
#include "engine/receive/receive.h"
#include "engine/session/fax_session.h"
#include "engine/session/fax_status.h"
#include "engine/transmit/transmit.h"
#include "platform/loop/event_loop.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/fax/fax_log.h"
#include "send/fax/fax_status_display.h"
#include "send/fax/handle_fax_port.h"
#include "send/fax/qt_com_port.h"

namespace tv {

namespace {

// The longest the engine waits for the answer of a notification.
constexpr int64_t kAnswerLimitMs = 1000;

// Codes travel in 16 bits between the engine and its owner.
int SignExtend16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

std::string Std(const QString& text) { return text.toStdString(); }
QString Qt(const std::string& text) { return QString::fromStdString(text); }

// Fixed serial settings for the fax line, applied each time a port is attached and overwriting
// whatever the port had before.
void ApplyFaxLineSettings(TTvComPort& port) {
  port.SetDataBits(8);
  port.SetStopBits(1);
  port.SetParity(pNone);
  port.SetBaud(19200);
  port.SetInSize(8192);
  port.SetOutSize(8192);
  port.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

}  // namespace

TTvCustomAbstractFax::TTvCustomAbstractFax(QObject* parent, FaxDirection direction)
    : QObject(parent) {
  // Every setter below writes into session_, so the session must be created first; the creation
  // code goes through CheckResult before anything uses it.
  int rc = direction == FaxDirection::Send ? CreateSendSession(session_, "", nullptr, this)
                                           : CreateReceiveSession(session_, "", nullptr, this);
  CheckResult(rc);
  // Attaching comes before the defaults, so with a port already beside the component,
  // SetInitBaud(0) reads that port's rate (19200 after the line settings) into normalBaud before
  // SetNormalBaud(0) hands 0 to the engine.
  AttachFromParent();
  SetInitBaud(0);
  SetNormalBaud(0);
  SetFaxClass(direction == FaxDirection::Receive ? fcDetect : fcUnknown);
  SetStationID("");
  SetAbortNoConnect(false);
  SetExitOnError(false);
  SetSoftwareFlow(false);
  SetStatusInterval(1);
  SetDesiredBPS(9600);
  SetDesiredECM(false);
  SetFaxFileExt("APF");
}

TTvCustomAbstractFax::~TTvCustomAbstractFax() {
  // A run still going hangs up the modem before the session is freed.
  if (session_ && session_->common.step) {
    // This base destructor runs after the derived parts are gone, so Send must not reach Query or
    // the other handlers while AbortFax winds the engine down.
    closingDown_ = true;
    AbortFax();
  }
  // Passing nullptr releases each companion that still names this component as its fax.
  SetStatusDisplay(nullptr);
  SetFaxLog(nullptr);
  // The session goes before the engine port, because common.port points into enginePort_.
  session_.reset();
  enginePort_.reset();
}

// --- Companions -------------------------------------------------------------

namespace {

// A status display or log is attached to one fax component at a time, and
// knows which.
template <class Companion>
void Attach(QPointer<Companion>& slot, Companion* companion, TTvCustomAbstractFax* fax) {
  if (slot == companion) return;
  // The old companion is released only if it still points at this component; one that another
  // component has since claimed is left alone.
  if (slot && slot->Fax() == fax) slot->SetFax(nullptr);
  slot = companion;
  if (companion) companion->SetFax(fax);
}

}  // namespace

TTvQtComPort* TTvCustomAbstractFax::ComPort() const { return comPort_.data(); }

void TTvCustomAbstractFax::SetComPort(TTvQtComPort* port) {
  if (comPort_ == port) return;
  // Only the Closing link to this component is cut; the old port's other connections stay.
  if (comPort_) disconnect(comPort_.data(), &TTvQtComPort::Closing, this, nullptr);
  comPort_ = port;
  if (!port) return;
  ApplyFaxLineSettings(*port);
  // PortClosing aborts a running session and clears comPort_ before the port goes away.
  connect(port, &TTvQtComPort::Closing, this, &TTvCustomAbstractFax::PortClosing);
}

TTvAbstractFaxStatus* TTvCustomAbstractFax::StatusDisplay() const { return statusDisplay_.data(); }

void TTvCustomAbstractFax::SetStatusDisplay(TTvAbstractFaxStatus* display) {
  Attach(statusDisplay_, display, this);
}

TTvFaxLog* TTvCustomAbstractFax::FaxLog() const { return faxLog_.data(); }

void TTvCustomAbstractFax::SetFaxLog(TTvFaxLog* log) { Attach(faxLog_, log, this); }

void TTvCustomAbstractFax::AttachFromParent() {
  if (!parent()) return;
  for (QObject* child : parent()->children())
    if (child != this) ComponentInserted(child);
}

void TTvCustomAbstractFax::NotifyInserted(QObject* newcomer) {
  // A companion without a parent has no siblings, so nothing attaches it automatically.
  if (!newcomer || !newcomer->parent()) return;
  for (QObject* child : newcomer->parent()->children())
    if (auto* fax = qobject_cast<TTvCustomAbstractFax*>(child)) fax->ComponentInserted(newcomer);
}

void TTvCustomAbstractFax::ComponentInserted(QObject* newcomer) {
  if (auto* port = qobject_cast<TTvQtComPort*>(newcomer)) {
    // Ports can be shared: a port goes to any component that has none, even if another component
    // already uses it. Displays and logs are taken only when no other component claims them.
    if (!comPort_) SetComPort(port);
  } else if (auto* display = qobject_cast<TTvAbstractFaxStatus*>(newcomer)) {
    if (!statusDisplay_ && !display->Fax()) SetStatusDisplay(display);
  } else if (auto* log = qobject_cast<TTvFaxLog*>(newcomer)) {
    if (!faxLog_ && !log->Fax()) SetFaxLog(log);
  }
}

void TTvCustomAbstractFax::PortClosing(TTvQtComPort* port) {
  if (port != comPort_) return;
  // The owner may be going away with the port (a form frees its children):
  // only the modem is looked after now; OnFaxFinish still comes, queued.
  if (session_->common.step) {
    // Both guards last only while AbortFax runs: closingDown_ keeps Send from calling handlers,
    // and the blocker silences any signal emitted meanwhile. The queued finish runs later, after
    // both are lifted.
    QSignalBlocker quiet(this);
    closingDown_ = true;
    AbortFax();
    closingDown_ = false;
  }
  SetComPort(nullptr);
}

// --- Properties ---------------------------------------------------------------

int TTvCustomAbstractFax::InitBaud() const { return session_->modem.initBaud; }

void TTvCustomAbstractFax::SetInitBaud(int baud) {
  FaxModemData& m = session_->modem;
  m.initBaud = baud;
  if (!comPort_) return;
  // Records the rate the port has before the switch below. For example, a port at 19200 with baud
  // 2400 stores 19200 in normalBaud and then moves the port to 2400.
  if (m.normalBaud == 0) m.normalBaud = comPort_->Baud();
  if (baud != 0) {
    comPort_->SetBaud(baud);
    // Marks the port as now running at the init rate.
    m.atInitBaud = true;
  }
}

int TTvCustomAbstractFax::NormalBaud() const { return session_->modem.normalBaud; }
void TTvCustomAbstractFax::SetNormalBaud(int baud) { tv::SetNormalBaud(*session_, baud); }

void TTvCustomAbstractFax::SetFaxClass(TFaxClass faxClass) {
  // BeginRun copies faxClass_ back into the session, so each run starts from the class set here,
  // whatever the session holds by then.
  faxClass_ = faxClass;
  session_->common.faxClass = faxClass;
}

QString TTvCustomAbstractFax::ModemInit() const { return Qt(session_->modem.modemInit); }

void TTvCustomAbstractFax::SetModemInit(const QString& init) {
  if (init.isEmpty()) return;
  QString value = init.left(40).toUpper();
  // For example, "z" becomes "Z" and then "ATZ". A 40-character text that does not start with A
  // loses its last two characters once the prefix is added.
  if (!value.startsWith('A')) value = ("AT" + value).left(40);
  session_->modem.modemInit = Std(value);
}

QString TTvCustomAbstractFax::StationID() const { return Qt(session_->common.stationId); }
void TTvCustomAbstractFax::SetStationID(const QString& id) {
  SetStationId(*session_, Std(id.left(20)));
}

void TTvCustomAbstractFax::SetFaxFile(const QString& file) { faxFile_ = file.left(255); }

namespace {
void SetFlag(FaxSession& s, int flag, bool on) {
  // Sets or clears one bit and hands the whole flag word to the engine's setter. For example,
  // flags 0b101 with the 0b100 bit turned off gives 0b001.
  SetSessionFlags(s, on ? s.common.flags | flag : s.common.flags & ~flag);
}
}  // namespace

bool TTvCustomAbstractFax::AbortNoConnect() const {
  return (session_->common.flags & ffAbortNoConnect) != 0;
}
void TTvCustomAbstractFax::SetAbortNoConnect(bool on) { SetFlag(*session_, ffAbortNoConnect, on); }
bool TTvCustomAbstractFax::ExitOnError() const { return (session_->common.flags & ffExitOnError) != 0; }
void TTvCustomAbstractFax::SetExitOnError(bool on) { SetFlag(*session_, ffExitOnError, on); }
bool TTvCustomAbstractFax::SoftwareFlow() const {
  return (session_->common.flags & ffSoftwareFlow) != 0;
}
void TTvCustomAbstractFax::SetSoftwareFlow(bool on) { SetFlag(*session_, ffSoftwareFlow, on); }

int TTvCustomAbstractFax::StatusInterval() const { return session_->common.statusInterval; }
void TTvCustomAbstractFax::SetStatusInterval(int seconds) {
  tv::SetStatusInterval(*session_, seconds);
}
int TTvCustomAbstractFax::DesiredBPS() const { return session_->modem.desiredBps; }
void TTvCustomAbstractFax::SetDesiredBPS(int bps) { SetDesiredBps(*session_, bps); }
// ECM is stored as a character, and only '1' counts as on.
bool TTvCustomAbstractFax::DesiredECM() const { return session_->modem.desiredEcm == '1'; }
void TTvCustomAbstractFax::SetDesiredECM(bool on) { SetDesiredEcm(*session_, on); }
QString TTvCustomAbstractFax::FaxFileExt() const { return Qt(session_->common.faxFileExt); }
void TTvCustomAbstractFax::SetFaxFileExt(const QString& ext) {
  tv::SetFaxFileExt(*session_, Std(ext.left(255)));
}

// --- What the session reports ---------------------------------------------------

int TTvCustomAbstractFax::StatusCode() const { return session_->common.status; }
int TTvCustomAbstractFax::LastErrorCode() const { return session_->common.error; }
// Each of these getters calls GetFaxProgress anew, so reading several fields takes several
// separate snapshots.
int TTvCustomAbstractFax::TotalPages() const { return GetFaxProgress(*session_).pageCount; }
int TTvCustomAbstractFax::CurrentPage() const { return GetFaxProgress(*session_).pageNumber; }
long TTvCustomAbstractFax::PageLength() const { return GetFaxProgress(*session_).pageLength; }
long TTvCustomAbstractFax::BytesTransferred() const {
  return GetFaxProgress(*session_).bytesTransferred;
}
// The identification arrives padded with blanks to its 20 characters.
QString TTvCustomAbstractFax::RemoteStation() const {
  return Qt(GetRemoteStationId(*session_)).trimmed();
}
int TTvCustomAbstractFax::ConnectBPS() const { return session_->modem.bitRate; }
int TTvCustomAbstractFax::PageResolution() const { return session_->modem.fineInUse ? 1 : 0; }
int TTvCustomAbstractFax::PageWidth() const { return session_->modem.wideInUse ? 1 : 0; }
int TTvCustomAbstractFax::ErrorControl() const { return session_->modem.desiredEcm == '1' ? 1 : 0; }
int TTvCustomAbstractFax::ClassHangupCode() const { return session_->modem.hangupCode; }

bool TTvCustomAbstractFax::IsSender() const { return session_->direction == FaxDirection::Send; }

int64_t TTvCustomAbstractFax::ClockMs() const {
  if (comPort_) return comPort_->Loop().NowMs();
  using namespace std::chrono;
  // Without a port the steady clock is used instead, so elapsed times still hold, but they are
  // measured on a different base than the port's loop.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Integer division: with 55 ms ticks, 1100 ms gives 20 and 1099 ms gives 19.
int64_t TTvCustomAbstractFax::NowTicks() const { return ClockMs() / kTickMs; }

// --- Operations ----------------------------------------------------------------

void TTvCustomAbstractFax::CheckPort() {
  if (!comPort_) RaiseForCode(ecPortNotAssigned);
  if (comPort_->DeviceLayer() == dlWinsock) RaiseForCode(ecCannotUseWithWinSock);
  // Binding comes before the buffer check, so a port whose output buffer is too small is still
  // bound to the session.
  BindPort();
  if (comPort_->OutSize() < 8192) RaiseForCode(ecOutputBufferTooSmall);
}

void TTvCustomAbstractFax::BindPort() {
  // A running session keeps the port it started on.
  if (session_->common.step) return;
  const PortHandle handle = comPort_->Handle();
  // A handle of 0 unbinds the session and frees the wrapper.
  if (handle == 0) {
    session_->common.port = nullptr;
    enginePort_.reset();
    return;
  }
  // The wrapper is rebuilt only when the handle has changed. The session's pointer is cleared
  // first, so it never points at a wrapper being replaced.
  if (!enginePort_ || enginePort_->Handle() != handle) {
    session_->common.port = nullptr;
    enginePort_ = std::make_unique<THandleFaxPort>(handle, comPort_->Loop());
  }
  session_->common.port = enginePort_.get();
}

void TTvCustomAbstractFax::BeginRun() {
  if (inProgress_) return;  // the run in progress goes on
  session_->common.faxClass = faxClass_;
  inProgress_ = true;
  // Cleared before the start, so the check below can tell whether the engine already posted its
  // own finish during the start call.
  finishPosted_ = false;
  const int rc = IsSender() ? StartTransmit(*session_) : StartReceive(*session_);
  if (rc != ecOK && !finishPosted_) {
    // The engine could not even begin (no open port): report it the way
    // every other failure of a run is reported.
    session_->common.error = rc;
    // Going through Send and Post runs ErrorHandler and queues the finish exactly as an
    // engine-reported failure would, and inProgress_ is cleared when that finish runs.
    Send(*session_, FaxMsgError, rc);
    Post(*session_, FaxMsgFinish, rc);
  }
}

void TTvCustomAbstractFax::AbortFax() {
  if (FaxStepProc step = session_->common.step) step(*session_, FaxMsgUserAbort, 0);
}

TFaxClassSet TTvCustomAbstractFax::QueryModemClasses() {
  // The modem is not asked during a run. Before any query has been made, the cached value is a
  // default-built set.
  if (inProgress_) return cachedClasses_;
  CheckPort();
  FaxClassSupport support;
  QueryFaxClasses(*session_, false, support);
  TFaxClassSet classes;
  if (support.class1) classes.Add(fcClass1);
  if (support.class2) classes.Add(fcClass2);
  if (support.class20) classes.Add(fcClass2_0);
  cachedClasses_ = classes;
  return classes;
}

QString TTvCustomAbstractFax::StatusText(int code) { return Qt(FaxStatusText(code)); }

// --- Notifications ----------------------------------------------------------------

int TTvCustomAbstractFax::Send(FaxSession&, int message, int wParam) {
  if (closingDown_) return 0;
  switch (message) {
    case FaxMsgStatus:
      StatusHandler(wParam == fsmFirst, wParam == fsmLast);
      return 0;
    case FaxMsgLog:
      LogHandler(static_cast<TFaxLogCode>(wParam));
      return 0;
    case FaxMsgError:
      // Error codes pass through SignExtend16: for example, 0xFFFF becomes -1 and 0x8001 becomes
      // -32767.
      ErrorHandler(SignExtend16(wParam));
      return 0;
    case FaxMsgReceiveName:
      NameQuery();
      return 0;
    case FaxMsgNextFile:
    case FaxMsgAccept: {
      const int64_t start = ClockMs();
      int answer = 0;
      // If Query throws, Guarded reports it and answer stays 0.
      Guarded([&] { answer = Query(); });
      // The engine has stopped waiting for a late answer: it reads 0.
      if (ClockMs() - start > kAnswerLimitMs) answer = 0;
      return answer;
    }
    default:
      // Any other message is answered with 0.
      return 0;
  }
}

void TTvCustomAbstractFax::Post(FaxSession&, int message, int wParam) {
  // Only the finish message is handled; other posted messages are dropped.
  if (message != FaxMsgFinish) return;
  // Set synchronously, so BeginRun can see that the engine has already reported the end of the
  // run.
  finishPosted_ = true;
  const int code = SignExtend16(wParam);
  // Queued, so the finish handler runs from the event loop after the engine's step has returned.
  // inProgress_ stays true until then, so a BeginRun in the meantime does nothing.
  QMetaObject::invokeMethod(
      this,
      [this, code] {
        // Cleared before the handler, so a receiver of OnFaxFinish can start the next run.
        inProgress_ = false;
        FinishHandler(code);
      },
      Qt::QueuedConnection);
}

void TTvCustomAbstractFax::StatusHandler(bool first, bool last) {
  // The display and the signal are guarded separately, so a display that throws still lets
  // OnFaxStatus go out.
  Guarded([&] {
    if (statusDisplay_) statusDisplay_->UpdateDisplay(first, last);
  });
  Guarded([&] { emit OnFaxStatus(this, first, last); });
}

void TTvCustomAbstractFax::LogHandler(TFaxLogCode code) {
  Guarded([&] {
    if (faxLog_) faxLog_->WriteLogEntry(code);
  });
  Guarded([&] { emit OnFaxLog(this, code); });
  // A finished, skipped or failed receive ends that file, so the name is cleared after the log and
  // the receivers have seen the code.
  if (code == lcReceiveOK || code == lcReceiveSkip || code == lcReceiveFail) faxFile_.clear();
}

void TTvCustomAbstractFax::ErrorHandler(int errorCode) {
  Guarded([&] { emit OnFaxError(this, errorCode); });
}

void TTvCustomAbstractFax::FinishHandler(int errorCode) {
  Guarded([&] { emit OnFaxFinish(this, errorCode); });
}

void TTvCustomAbstractFax::Guarded(const std::function<void()>& part) {
  QString failure;
  try {
    part();
    return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = "Unknown error";
  }
  // Reporting is guarded too: if a receiver of OnEventFailure throws, the message falls back to
  // the warning output instead of leaving through the engine.
  try {
    if (isSignalConnected(QMetaMethod::fromSignal(&TTvCustomAbstractFax::OnEventFailure)))
      emit OnEventFailure(this, failure);
    else
      qWarning("Telvane fax component: %s", qPrintable(failure));
  } catch (...) {
    qWarning("Telvane fax component: %s", qPrintable(failure));
  }
}

}  // namespace tv
