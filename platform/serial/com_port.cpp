/*
 * Implements the serial port component. Line settings and buffer options are kept in fields while
 * the port is closed, and each setter also passes its change to an open TSerialPort. SetOpen gets
 * a device from opener_ and wraps it in a TSerialPort that writes to the component's own trace and
 * log. Methods that need the port go through Require, which opens it under AutoOpen or raises
 * ECommNotOpen. Failure codes become exceptions in RaiseWithReason, which chooses the class by the
 * code and appends the reason text.
 */
#include "platform/serial/com_port.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/loop/event_loop.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace {

// Raises the exception of a code carrying the code's text and the reason
// (which names the device and the system's explanation).
template <typename E>
[[noreturn]] void Raise(int code, const std::string& reason) {
  // An empty reason leaves the code's text alone; otherwise the reason follows it in parentheses.
  std::string text = ErrorText(code);
  if (!reason.empty()) text += " (" + reason + ")";
  throw E(code, text);
}

[[noreturn]] void RaiseWithReason(int code, const std::string& reason) {
  // Every listed case throws, so none needs a break; any other code falls through to the generic
  // paths below.
  switch (code) {
    case ecBadId: Raise<EBadId>(code, reason);
    case ecBaudRate: Raise<EBaudRate>(code, reason);
    case ecByteSize: Raise<EByteSize>(code, reason);
    case ecDefault: Raise<EDefault>(code, reason);
    case ecHardware: Raise<EHardware>(code, reason);
    case ecAlreadyOpen: Raise<EAlreadyOpen>(code, reason);
    case ecNoPortSelected: Raise<ENoPortSelected>(code, reason);
    case ecCommNotOpen: Raise<ECommNotOpen>(code, reason);
    case ecPutBlockFail: Raise<EPutBlockFail>(code, reason);
    case ecGetBlockFail: Raise<EGetBlockFail>(code, reason);
    default: break;
  }
  // Codes from -2 to -162 are thrown as EInOutError with the code negated, so -5 is reported as 5.
  if (code <= -2 && code >= -162) {
    std::string text = ErrorText(-code);
    if (!reason.empty()) text += " (" + reason + ")";
    throw EInOutError(-code, text);
  }
  RaiseForCode(code);
}

std::string NowText() {
  // localtime_r fills the caller's tm rather than a shared static buffer.
  std::time_t t = std::time(nullptr);
  char buf[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

TTvComPort::TTvComPort(TEventLoop& loop) : loop_(loop) {
  // The trace limit is set at construction from traceSize_, because the trace lives longer than
  // any open port.
  trace_.SetMaxBytes(traceSize_);
  opener_ = [](const std::string& path, const TLineSettings& settings,
               std::unique_ptr<TLineDevice>& device, std::string& reason) {
    return OpenTermiosDevice(path, settings, device, reason);
  };
}

TTvComPort::~TTvComPort() {
  // Closing through SetOpen logs the close before the TSerialPort is destroyed.
  if (port_) SetOpen(false);
}

void TTvComPort::SetComNumber(int number) {
  // Setting the same slot again keeps an open port; a different slot closes it first, so an open
  // device always belongs to comNumber_.
  if (number == comNumber_) return;
  if (port_) SetOpen(false);
  comNumber_ = number;
}

std::string TTvComPort::DevicePath() const {
  if (!devicePath_.empty()) return devicePath_;
  // Slots count from 1 and the default device table from 0: Com1 asks for index 0.
  return DefaultPortDevice(comNumber_ - 1);
}

std::string TTvComPort::SlotName() const {
  return "Com" + std::to_string(comNumber_) + " (" + DevicePath() + ")";
}

void TTvComPort::SetBaud(int rate) {
  // The rate is checked first, and an open device gets it before settings_ changes, so a device
  // failure leaves the stored rate as it was.
  if (!IsSupportedBitRate(rate))
    Raise<EBaudRate>(ecBaudRate, std::to_string(rate) + " bit/s is not supported");
  if (port_) {
    int rc = port_->SetBitRate(rate);
    if (rc != 0) RaiseWithReason(rc, port_->Device().LastError());
  }
  settings_.bitRate = rate;
}

void TTvComPort::SetDataBits(int bits) {
  if (bits < 5 || bits > 8) Raise<EByteSize>(ecByteSize, std::to_string(bits) + " data bits");
  // Here settings_ changes before the device is told, so after a device failure the new value is
  // still stored.
  settings_.dataBits = bits;
  if (port_) {
    int rc = port_->SetLineSettings(settings_);
    if (rc != 0) RaiseWithReason(rc, port_->Device().LastError());
  }
}

void TTvComPort::SetParity(TParity parity) {
  settings_.parity = parity;
  if (port_) {
    int rc = port_->SetLineSettings(settings_);
    if (rc != 0) RaiseWithReason(rc, port_->Device().LastError());
  }
}

void TTvComPort::SetStopBits(int bits) {
  // Only 1 or 2 stop bits are accepted; any other count raises EDefault.
  if (bits != 1 && bits != 2) Raise<EDefault>(ecDefault, std::to_string(bits) + " stop bits");
  settings_.stopBits = bits;
  if (port_) {
    int rc = port_->SetLineSettings(settings_);
    if (rc != 0) RaiseWithReason(rc, port_->Device().LastError());
  }
}

void TTvComPort::SetOpen(bool open) {
  // Already in the requested state: a repeated open or close does nothing.
  if (open == (port_ != nullptr)) return;
  if (!open) {
    log_.Add(loop_.NowMs(), "close " + SlotName());
    port_.reset();
    return;
  }
  // Slot 0 is allowed only together with an explicit device path.
  if (comNumber_ == 0 && devicePath_.empty()) Raise<ENoPortSelected>(ecNoPortSelected, "");
  const std::string path = DevicePath();
  if (path.empty())
    Raise<EBadId>(ecBadId, "Com" + std::to_string(comNumber_) + " is not a port slot");
  std::unique_ptr<TLineDevice> device;
  std::string reason;
  int rc = opener_(path, settings_, device, reason);
  if (rc != 0 || !device) {
    // An opener that reports success but gives no device is treated as ecBadId.
    if (rc == 0) rc = ecBadId;
    log_.Add(loop_.NowMs(), "open " + SlotName() + " failed: " + ErrorText(rc) +
                                (reason.empty() ? "" : " (" + reason + ")"));
    RaiseWithReason(rc, reason);
  }
  // The port gets a copy of options_ carrying the current line settings; options_ itself keeps no
  // line settings.
  TPortOptions options = options_;
  options.line = settings_;
  port_ = std::make_unique<TSerialPort>(loop_, std::move(device), options);
  // The trace and log are members declared before port_, so port_ is destroyed first and never
  // writes to freed sinks.
  port_->SetTraceSinks(&trace_, &log_);
  const std::string flow = "output flow control " + port_->OutputFlowText();
  trace_.SetTitle(SlotName() + ", opened " + NowText() + ", " + flow);
  log_.SetTitle(SlotName());
  // The parity letter comes from indexing "NOEMS" with the enum value, so the order of TParity's
  // values must match those letters.
  log_.Add(loop_.NowMs(), "open " + SlotName() + " at " + std::to_string(settings_.bitRate) +
                              " bit/s, " + std::to_string(settings_.dataBits) + " data bits, " +
                              "NOEMS"[settings_.parity] + " parity, " +
                              std::to_string(settings_.stopBits) + " stop bits, " + flow);
  // Only a handler already set is attached here; SetOnLineError attaches it to a port that is
  // already open.
  if (onLineError_) port_->SetLineErrorHandler(onLineError_);
}

// A size of 0 is stored as 1.
void TTvComPort::SetInSize(size_t size) { options_.inSize = size == 0 ? 1 : size; }
void TTvComPort::SetOutSize(size_t size) { options_.outSize = size == 0 ? 1 : size; }
void TTvComPort::SetBufferFull(size_t level) { options_.bufferFull = level; }
void TTvComPort::SetBufferResume(size_t level) { options_.bufferResume = level; }

void TTvComPort::SetHWFlowOptions(unsigned options) {
  options_.hwFlow = options;
  if (port_) port_->SetHardwareFlow(options);
}

TTraceLogState TTvComPort::Tracing() const { return trace_.State(); }

void TTvComPort::SetTracing(TTraceLogState state) {
  int rc = trace_.SetState(state, traceName_);
  // Dumping a trace that was never switched on writes nothing; that is not
  // a failure of the caller's work.
  if (rc != 0 && rc != ecTracingNotEnabled) RaiseWithReason(rc, traceName_);
}

void TTvComPort::SetTraceSize(size_t size) {
  // The size is kept for the future and also applied to the live trace at once.
  traceSize_ = size;
  trace_.SetMaxBytes(size);
}

TTraceLogState TTvComPort::Logging() const { return log_.State(); }

void TTvComPort::SetLogging(TTraceLogState state) {
  int rc = log_.SetState(state, logName_);
  // As with tracing, an ecLoggingNotEnabled result is not raised.
  if (rc != 0 && rc != ecLoggingNotEnabled) RaiseWithReason(rc, logName_);
}

PortHandle TTvComPort::Handle() {
  // With AutoOpen a failed open raises here instead of returning 0.
  if (!port_ && autoOpen_) SetOpen(true);
  return port_ ? port_->Handle() : 0;
}

TSerialPort& TTvComPort::Require() {
  if (!port_) {
    // With AutoOpen, SetOpen either opens or raises, so port_ is set once this returns.
    if (!autoOpen_) Raise<ECommNotOpen>(ecCommNotOpen, "");
    SetOpen(true);
  }
  return *port_;
}

void TTvComPort::SendText(const std::string& text) {
  TSerialPort& port = Require();
  int rc = port.WriteText(text);
  // The port's line error text becomes the reason in the exception.
  if (rc != 0) RaiseWithReason(rc, port.LineErrorText());
}

bool TTvComPort::WaitForText(const std::string& text, int64_t ticks, bool yield,
                             bool ignoreCase) {
  TSerialPort* port = &Require();
  // An empty text matches at once, but only after Require, so a closed port still raises.
  if (text.empty()) return true;
  auto same = [ignoreCase](char a, char b) {
    if (!ignoreCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // window holds the last text.size() bytes read; example: text "OK" and input "xOK" give the
  // windows "x", "xO", "OK", which matches on the third byte.
  std::string window;
  // The deadline is in loop milliseconds: 18 ticks give 990 ms.
  const int64_t deadline = loop_.NowMs() + TicksToMs(ticks);
  for (;;) {
    port->TakeIn();
    int b;
    while ((b = port->ReadByte()) >= 0) {
      window += static_cast<char>(b);
      if (window.size() > text.size()) window.erase(0, window.size() - text.size());
      if (window.size() == text.size() &&
          std::equal(window.begin(), window.end(), text.begin(), same))
        return true;
    }
    // Bytes already received are searched before a line error ends the wait.
    if (port->LineError()) return false;
    const int64_t remaining = deadline - loop_.NowMs();
    if (remaining <= 0) return false;
    if (yield) {
      // Each slice runs the loop for at most one tick, so the input is checked again at least
      // every 55 ms.
      loop_.RunOnce(std::min<int64_t>(remaining, kTickMs));
      port = port_.get();  // a handler may have closed the port meanwhile
      if (!port) return false;
    } else {
      // Without yield only this device's input is awaited, and no callback runs.
      port->Device().WaitInput(loop_, remaining);
    }
  }
}

int TTvComPort::InputWaiting() {
  TSerialPort& port = Require();
  // As in WaitForText, TakeIn is called before the port is asked.
  port.TakeIn();
  return port.InputWaiting();
}

bool TTvComPort::CarrierPresent() { return Require().CarrierPresent(); }

void TTvComPort::SetLineSignals(bool dtr, bool rts) {
  TSerialPort& port = Require();
  int rc = port.SetLineSignals(dtr, rts);
  if (rc != 0) RaiseWithReason(rc, port.LineErrorText());
}

void TTvComPort::FlushInput() { Require().DiscardInput(); }
void TTvComPort::FlushOutput() { Require().DiscardOutput(); }

void TTvComPort::SetOnLineError(std::function<void(int code, const std::string& text)> handler) {
  onLineError_ = std::move(handler);
  // An open port gets the handler at once; SetOpen gives it to ports opened later.
  if (port_) port_->SetLineErrorHandler(onLineError_);
}

}  // namespace tv
