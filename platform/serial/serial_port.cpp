/*
 * Provides a serial port service on a TLineDevice, with user-space input and output buffers,
 * XON/XOFF and RTS/CTS flow control, and triggers delivered as messages to one handler. Input
 * arrives through OnFd, OnWake or the poll timers and follows TakeIn: ReadDevice, InputFlow,
 * UpdateFdWatch, Pump. Writes go into `out`, and Pump feeds the device, keeping the kernel queue
 * short while flow control is on. Events queues avail and status-watch messages, and Deliver hands
 * them out one at a time, never nested and never while suspended. Loop callbacks hold a weak_ptr
 * to `alive`, which the destructor clears, so a callback for a destroyed port does nothing.
 */
#include "platform/serial/serial_port.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// The XON and XOFF control bytes (DC1 and DC3).
constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;
// While output flow control is on, the kernel's queue is kept this short,
// so that little goes out after the line asks to stop.
constexpr size_t kFlowKernelQueue = 256;
// How often levels the line does not announce (the kernel's output queue,
// the modem-status lines) are looked at while a watch waits for them.
constexpr int64_t kPollMs = 10;
// Size of the stack buffers for one device read, and the largest chunk Pump writes at once.
constexpr size_t kReadChunk = 4096;

// Maps each live port's handle to the port for the engine's calls at the end of the file. The
// constructor adds the entry and the destructor erases it.
std::map<PortHandle, TSerialPort*>& Registry() {
  static std::map<PortHandle, TSerialPort*> ports;
  return ports;
}

// Hands out 1..0x7FFF in turn, wrapping from 0x7FFF back to 1 and skipping handles still in use.
PortHandle NewHandle() {
  static PortHandle next = 1;
  auto& ports = Registry();
  for (;;) {
    PortHandle h = next;
    next = next >= 0x7FFF ? 1 : next + 1;
    if (!ports.count(h)) return h;
  }
}

std::string SignalText(const char* name, bool on) { return std::string(name) + (on ? " on" : " off"); }

}  // namespace

struct TSerialPort::Impl {
  // loopTimer is the running loop timer, or 0 while the trigger timer is not armed.
  struct Timer {
    int handle;
    int loopTimer = 0;
  };
  // For stModemStatus, level is the mask of lines to watch (0 means all four), and statusAtArm is
  // the status when armed. For stOutputFree, level is the room waited for; for stOutputUsed, the
  // queued count waited for.
  struct Watch {
    int handle;
    int kind;
    int level = 0;
    bool armed = false;
    unsigned statusAtArm = 0;
  };
  struct Event {
    int msg;
    int trigger;
  };

  TSerialPort& port;
  std::deque<uint8_t> in;
  std::deque<uint8_t> out;
  // An avail event is queued only once the input buffer holds at least this many bytes.
  int availThreshold = 1;
  // Set when bytes enter `in`. Cleared when an avail event is queued or input is discarded.
  bool newData = false;
  std::vector<Timer> timers;
  std::vector<Watch> watches;
  int nextTrigger = 1;
  TriggerHandler handler;
  std::deque<Event> events;
  // True while Deliver's loop runs, so events caused inside a handler wait for that loop instead
  // of nesting.
  bool delivering = false;
  int deliverTimer = 0;
  int eventsTimer = 0;
  int fdWatch = 0;
  unsigned fdEvents = 0;
  int pollTimer = 0;
  int retryTimer = 0;
  bool xoffReceived = false;  // output held by the line
  bool xoffSent = false;      // we asked the line to stop
  bool rtsHeld = false;       // RTS dropped by hardware flow
  bool ctsHeldLogged = false;
  std::function<void(int, const std::string&)> errorHandler;
  // Loop callbacks test this through a weak_ptr. Deliver and the I/O entry points hold a copy so
  // they can notice a handler that destroyed the port.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Impl(TSerialPort& p) : port(p) {}

  void Log(const std::string& text) { port.Log().Add(port.loop_.NowMs(), text); }

  // --- events ---------------------------------------------------------
  void Queue(int msg, int trigger) {
    // One pending avail event is enough, because its byte count is taken at delivery.
    if (msg == TriggerAvailMsg) {
      for (const Event& e : events)
        if (e.msg == TriggerAvailMsg) return;  // one pending avail event is enough
    }
    events.push_back({msg, trigger});
  }

  // Removes pending events of a trigger that was re-armed, disarmed or dropped, so no stale
  // message arrives.
  void Unqueue(int trigger) {
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const Event& e) { return e.trigger == trigger; }),
                 events.end());
  }

  // Delivers waiting events one at a time. Never nested: a handler that
  // causes events (or calls DeliverPending) leaves them for this loop.
  void Deliver() {
    // After the handler returns, a false *guard means the port was destroyed. Deliver then returns
    // at once without touching any member.
    if (delivering || port.suspended_ || !handler) return;
    delivering = true;
    std::shared_ptr<bool> guard = alive;
    while (!port.suspended_ && !events.empty() && handler) {
      Event e = events.front();
      events.pop_front();
      int low = 0;
      // The low word carries the input count at delivery time, capped at 0xFFFF.
      if (e.msg == TriggerAvailMsg) low = static_cast<int>(std::min<size_t>(in.size(), 0xFFFF));
      TriggerHandler h = handler;  // the handler may replace itself
      h(e.msg, e.trigger, MakePortData(port.handle_, low));
      if (!*guard) return;  // the handler closed the port
    }
    delivering = false;
  }

  // Input read while writing: its events are queued from the loop.
  void ScheduleEvents() {
    // At most one such timer is pending. Its zero delay moves the event work out of the write call
    // that read the input.
    if (eventsTimer) return;
    std::weak_ptr<bool> weak = alive;
    eventsTimer = port.loop_.StartTimer(0, [this, weak] {
      if (weak.expired()) return;
      eventsTimer = 0;
      std::shared_ptr<bool> guard = alive;
      InputFlow();
      UpdateFdWatch();
      Events();
    });
  }

  // Delivery from a place that may be inside a handler: run it from the
  // loop instead.
  void ScheduleDelivery() {
    // Nothing is scheduled when there are no events, while suspended, while Deliver runs, or when
    // a timer is already pending.
    if (events.empty() || port.suspended_ || delivering || deliverTimer) return;
    std::weak_ptr<bool> weak = alive;
    deliverTimer = port.loop_.StartTimer(0, [this, weak] {
      if (weak.expired()) return;
      deliverTimer = 0;
      Deliver();
    });
  }

  // --- input ----------------------------------------------------------
  void TakeIn() {
    // Read first, then adjust flow signals and read interest for the new level. Pump comes last
    // because an XON just read may release output.
    ReadDevice();
    if (port.lineError_) return;
    InputFlow();
    UpdateFdWatch();
    Pump();
  }

  // Reads what the device has into the input buffer; XOFF and XON from the
  // line hold and release output at once.
  void ReadDevice() {
    if (port.lineError_) return;
    uint8_t buf[kReadChunk];
    for (;;) {
      // Reads only as much as inSize leaves. When the buffer is full, bytes stay in the device
      // until the owner reads.
      size_t room = port.options_.inSize > in.size() ? port.options_.inSize - in.size() : 0;
      if (room == 0) break;
      long n = port.device_->Read(buf, std::min(room, sizeof buf));
      if (n < 0) {
        Fail(ecGetBlockFail, port.device_->LastError());
        return;
      }
      if (n == 0) break;
      port.Trace().Record(port.loop_.NowMs(), TTraceDir::In, buf, static_cast<size_t>(n));
      for (long i = 0; i < n; ++i) {
        uint8_t b = buf[i];
        // With output flow control, XON and XOFF are taken out of the data; they still appear in
        // the trace, which was recorded above.
        if (port.swFlow_ & sfOutput) {
          if (b == kXoff || b == kXon) {
            SetXoff(b == kXoff);
            continue;
          }
        }
        in.push_back(b);
        newData = true;
      }
      // A short read means the device had nothing more, while a full chunk reads again.
      if (static_cast<size_t>(n) < std::min(room, sizeof buf)) break;
    }
  }

  // Output held by XOFF from the line, or released by XON (or by software
  // flow control going off). The device stops too, so that what already
  // waits in the kernel's queue stays there.
  void SetXoff(bool held) {
    // Acts only on a change, so each hold and release is logged and passed to the device once.
    if (held == xoffReceived) return;
    Log(held ? "XOFF received: output held" : "XON received: output resumed");
    xoffReceived = held;
    port.device_->HoldOutput(held);
  }

  // Input flow control after the input level changed.
  void InputFlow() {
    // Uses hysteresis. With swFull 3000 and swResume 1000, XOFF goes out once when the level
    // reaches 3000, and XON goes out once reading brings it to 1000 or below.
    const size_t level = in.size();
    const TPortOptions& o = port.options_;
    if (port.swFlow_ & sfInput) {
      if (!xoffSent && level >= o.swFull) {
        SendControl(kXoff);
        xoffSent = true;
        Log("input at " + std::to_string(level) + " bytes: XOFF sent");
      } else if (xoffSent && level <= o.swResume) {
        SendControl(kXon);
        xoffSent = false;
        Log("input at " + std::to_string(level) + " bytes: XON sent");
      }
    }
    // Same scheme on bufferFull and bufferResume. Raising restores the owner's requested RTS
    // rather than forcing it high.
    if (o.hwFlow & hwfUseRTS) {
      if (!rtsHeld && level >= o.bufferFull) {
        rtsHeld = true;
        port.device_->SetLineSignals(port.dtr_, false);
        Log("input at " + std::to_string(level) + " bytes: RTS dropped");
      } else if (rtsHeld && level <= o.bufferResume) {
        rtsHeld = false;
        port.device_->SetLineSignals(port.dtr_, port.rts_);
        Log("input at " + std::to_string(level) + " bytes: RTS raised");
      }
    }
  }

  // XON and XOFF go out ahead of whatever waits in the output buffer.
  void SendControl(uint8_t byte) {
    // Writes straight to the device, bypassing `out`. The byte is traced only when the device took
    // it.
    if (port.lineError_) return;
    long n = port.device_->Write(&byte, 1);
    if (n < 0) {
      Fail(ecPutBlockFail, port.device_->LastError());
      return;
    }
    if (n == 1) port.Trace().Record(port.loop_.NowMs(), TTraceDir::Out, &byte, 1);
  }

  // Called after the owner took input. The lower level may send XON, raise RTS or re-enable read
  // interest.
  void AfterRead() {
    InputFlow();
    UpdateFdWatch();
  }

  // --- output ---------------------------------------------------------
  bool CtsHeld() {
    // For a termios pseudo-terminal, ModemStatus reports CTS present, so CTS never holds output
    // there.
    return (port.options_.hwFlow & hwfRequireCTS) && !(port.device_->ModemStatus() & msCTS);
  }

  bool Held() { return xoffReceived || CtsHeld(); }

  // Writes chunks until `out` is empty or something stops it: XOFF, CTS low, a kernel queue at
  // kFlowKernelQueue, or a full device. A full descriptor device waits for ioWrite, while any
  // other stop retries on a timer.
  void Pump() {
    if (port.lineError_) return;
    bool waitWritable = false;
    bool retry = false;
    while (!out.empty()) {
      if (xoffReceived) break;
      if (CtsHeld()) {
        if (!ctsHeldLogged) Log("CTS low: output held");
        ctsHeldLogged = true;
        retry = true;
        break;
      }
      if (ctsHeldLogged) {
        Log("CTS high: output resumed");
        ctsHeldLogged = false;
      }
      size_t chunk = std::min(out.size(), kReadChunk);
      // While either flow control is on, each write is capped so the kernel queue stays under
      // kFlowKernelQueue. With 200 bytes pending, at most 56 go out.
      const bool flow = (port.swFlow_ & sfOutput) || (port.options_.hwFlow & hwfRequireCTS);
      if (flow) {
        // An XOFF that has arrived stops the very next write.
        if (port.swFlow_ & sfOutput) {
          // Reads before each write so an XOFF already in the kernel stops this write. New data
          // goes through ScheduleEvents because Pump may run inside the owner's WriteBlock.
          ReadDevice();
          if (port.lineError_) return;
          if (newData) ScheduleEvents();
          if (xoffReceived) break;
        }
        size_t pending = port.device_->OutputPending();
        if (pending >= kFlowKernelQueue) {
          retry = true;
          break;
        }
        chunk = std::min(chunk, kFlowKernelQueue - pending);
      }
      uint8_t buf[kReadChunk];
      std::copy(out.begin(), out.begin() + chunk, buf);
      long n = port.device_->Write(buf, chunk);
      if (n < 0) {
        Fail(ecPutBlockFail, port.device_->LastError());
        return;
      }
      if (n == 0) {
        if (port.device_->Fd() >= 0) waitWritable = true;
        else retry = true;
        break;
      }
      port.Trace().Record(port.loop_.NowMs(), TTraceDir::Out, buf, static_cast<size_t>(n));
      out.erase(out.begin(), out.begin() + n);
    }
    // Write interest is requested only when the device refused bytes. OnFd clears it before
    // pumping again.
    writable = waitWritable;
    UpdateFdWatch();
    // Polls every kPollMs for CTS or queue changes that the loop does not announce. Only one retry
    // timer runs at a time.
    if (retry && !retryTimer) {
      std::weak_ptr<bool> weak = alive;
      retryTimer = port.loop_.StartTimer(kPollMs, [this, weak] {
        if (weak.expired()) return;
        retryTimer = 0;
        Pump();
        CheckWatches();
        Deliver();
      });
    }
  }
  bool writable = false;

  // --- the descriptor ---------------------------------------------------
  void UpdateFdWatch() {
    // Read interest is kept only while `in` has room, and write interest only while waiting on a
    // full device with data left. The loop is called only when the set changes.
    if (!fdWatch) return;
    unsigned ev = 0;
    if (in.size() < port.options_.inSize) ev |= TEventLoop::ioRead;
    if (writable && !out.empty()) ev |= TEventLoop::ioWrite;
    if (ev != fdEvents) {
      fdEvents = ev;
      port.loop_.SetWatchEvents(fdWatch, ev);
    }
  }

  // Write readiness is handled first so output moves, then input. ioError without ioRead after
  // reading means the device is gone.
  void OnFd(unsigned ready) {
    std::shared_ptr<bool> guard = alive;
    if (ready & TEventLoop::ioWrite) {
      writable = false;
      Pump();
    }
    if (ready & (TEventLoop::ioRead | TEventLoop::ioError)) {
      TakeIn();
      // A hang-up with nothing left to read: the device is gone. Reading
      // reports it; if the device still claims data, stop here rather
      // than spin.
      if (!port.lineError_ && (ready & TEventLoop::ioError) && !(ready & TEventLoop::ioRead)) {
        Fail(ecGetBlockFail, port.device_->Name() + ": the device hung up");
      }
    }
    if (!*guard) return;
    Events();
  }

  // In-process devices report input and status changes through the wakeup callback instead of a
  // descriptor.
  void OnWake() {
    std::shared_ptr<bool> guard = alive;
    TakeIn();
    Pump();
    if (!*guard) return;
    Events();
  }

  // Queues what the current state causes and delivers it.
  void Events() {
    // newData stays set below the threshold, so a later arrival checks again. With threshold 10, 4
    // bytes queue nothing; 7 more make 11 and queue the event.
    if (newData && port.availHandle_ && static_cast<int>(in.size()) >= availThreshold) {
      newData = false;
      Queue(TriggerAvailMsg, port.availHandle_);
    }
    CheckWatches();
    Deliver();
  }

  // --- status watches ---------------------------------------------------
  void CheckWatches() {
    // Each armed watch fires once and then disarms. A modem-status watch fires on any change in
    // its masked lines since arming: DCD present at arming and dropping later shows in the XOR.
    bool waiting = false;
    for (Watch& w : watches) {
      if (!w.armed) continue;
      bool met = false;
      switch (w.kind) {
        case stModemStatus: {
          unsigned mask = w.level ? static_cast<unsigned>(w.level) : (msCTS | msDSR | msRI | msDCD);
          met = ((port.ModemStatus() ^ w.statusAtArm) & mask) != 0;
          break;
        }
        case stOutputFree: met = port.OutputRoom() >= w.level; break;
        case stOutputUsed: met = port.OutputQueued() <= w.level; break;
      }
      if (met) {
        w.armed = false;
        Queue(TriggerStatusMsg, w.handle);
      } else {
        waiting = true;
      }
    }
    // While any watch still waits, this polls every kPollMs, but not after a line error.
    if (waiting && !pollTimer && !port.lineError_) {
      std::weak_ptr<bool> weak = alive;
      pollTimer = port.loop_.StartTimer(kPollMs, [this, weak] {
        if (weak.expired()) return;
        pollTimer = 0;
        std::shared_ptr<bool> guard = alive;
        TakeIn();
        Pump();
        if (!*guard) return;
        Events();
      });
    }
  }

  // --- failure ----------------------------------------------------------
  void Fail(int code, const std::string& text) {
    // Only the first failure is recorded. Afterwards the port reports a status of 0 and an empty
    // queue, so carrier and output watches can fire.
    if (port.lineError_) return;
    port.lineError_ = code;
    port.lineErrorText_ = text.empty() ? port.device_->Name() + ": the device failed" : text;
    Log("device failed: " + port.lineErrorText_);
    if (fdWatch) {
      port.loop_.Unwatch(fdWatch);
      fdWatch = 0;
    }
    out.clear();
    // Carrier is now absent: a modem-status watch sees the change.
    CheckWatches();
    ScheduleDelivery();
    // The owner hears of it from the loop, not from inside a read or write
    // of its own, so that it may close the port in the handler.
    if (errorHandler) {
      std::weak_ptr<bool> weak = alive;
      // The timer handle is not kept; the weak_ptr check covers a port closed before it fires.
      port.loop_.StartTimer(0, [this, weak, code] {
        if (weak.expired() || !errorHandler) return;
        auto h = errorHandler;
        h(code, port.lineErrorText_);
      });
    }
  }

  Timer* FindTimer(int handle) {
    for (Timer& t : timers)
      if (t.handle == handle) return &t;
    return nullptr;
  }
  Watch* FindWatch(int handle) {
    for (Watch& w : watches)
      if (w.handle == handle) return &w;
    return nullptr;
  }
};

TSerialPort::TSerialPort(TEventLoop& loop, std::unique_ptr<TLineDevice> device,
                         const TPortOptions& options)
    : loop_(loop), device_(std::move(device)), options_(options),
      impl_(std::make_unique<Impl>(*this)) {
  // Sizes of 0 become 1, since with an inSize of 0 no byte could ever be read.
  if (options_.inSize == 0) options_.inSize = 1;
  if (options_.outSize == 0) options_.outSize = 1;
  handle_ = NewHandle();
  Registry()[handle_] = this;
  // Both DTR and RTS are raised on open. Kernel CTS flow is used only when the device has modem
  // lines.
  device_->SetLineSignals(true, true);
  device_->SetCtsFlow((options_.hwFlow & hwfRequireCTS) && device_->HasModemLines());
  std::weak_ptr<bool> weak = impl_->alive;
  if (device_->Fd() >= 0) {
    impl_->fdEvents = TEventLoop::ioRead;
    impl_->fdWatch = loop_.WatchFd(device_->Fd(), impl_->fdEvents, [this, weak](unsigned ev) {
      if (!weak.expired()) impl_->OnFd(ev);
    });
  } else {
    device_->SetWakeup([this, weak] {
      if (!weak.expired()) impl_->OnWake();
    });
  }
}

// alive is cleared first, so every pending callback and any running Deliver loop stops. The loop
// timers are then cancelled, the wakeup is cleared and the registry entry is erased.
TSerialPort::~TSerialPort() {
  *impl_->alive = false;
  if (impl_->fdWatch) loop_.Unwatch(impl_->fdWatch);
  for (auto& t : impl_->timers)
    if (t.loopTimer) loop_.CancelTimer(t.loopTimer);
  if (impl_->pollTimer) loop_.CancelTimer(impl_->pollTimer);
  if (impl_->retryTimer) loop_.CancelTimer(impl_->retryTimer);
  if (impl_->deliverTimer) loop_.CancelTimer(impl_->deliverTimer);
  if (impl_->eventsTimer) loop_.CancelTimer(impl_->eventsTimer);
  device_->SetWakeup({});
  Registry().erase(handle_);
}

TSerialPort* TSerialPort::Find(PortHandle handle) {
  auto& ports = Registry();
  auto it = ports.find(handle);
  return it == ports.end() ? nullptr : it->second;
}

void TSerialPort::SetTraceSinks(TPortTrace* trace, TPortLog* log) {
  // A null sink falls back to the port's own trace or log.
  trace_ = trace ? trace : &ownTrace_;
  log_ = log ? log : &ownLog_;
}

int TSerialPort::InputWaiting() { return static_cast<int>(impl_->in.size()); }

// Returns -1 when no input waits.
int TSerialPort::ReadByte() {
  if (impl_->in.empty()) return -1;
  int b = impl_->in.front();
  impl_->in.pop_front();
  impl_->AfterRead();
  return b;
}

size_t TSerialPort::ReadBlock(uint8_t* data, size_t size) {
  size_t n = std::min(size, impl_->in.size());
  std::copy(impl_->in.begin(), impl_->in.begin() + n, data);
  impl_->in.erase(impl_->in.begin(), impl_->in.begin() + n);
  impl_->AfterRead();
  return n;
}

int TSerialPort::WriteByte(uint8_t byte) { return WriteBlock(&byte, 1); }

// All or nothing: room is outSize minus `out` and the device's pending bytes. With outSize 1000,
// 700 buffered and 200 pending, only a block of 100 bytes or fewer is accepted; a larger one
// returns ecOutputBufferTooSmall.
int TSerialPort::WriteBlock(const uint8_t* data, size_t size) {
  if (lineError_) return ecPutBlockFail;
  if (size == 0) return 0;
  if (static_cast<int64_t>(size) > OutputRoom()) return ecOutputBufferTooSmall;
  impl_->out.insert(impl_->out.end(), data, data + size);
  impl_->Pump();
  if (lineError_) return ecPutBlockFail;
  return 0;
}

int TSerialPort::WriteText(const std::string& text) {
  return WriteBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Counts the user buffer plus the device's own queue. It is 0 after a line failure.
int TSerialPort::OutputQueued() {
  if (lineError_) return 0;
  return static_cast<int>(impl_->out.size() + device_->OutputPending());
}

int TSerialPort::OutputRoom() {
  int64_t room = static_cast<int64_t>(options_.outSize) - OutputQueued();
  return room < 0 ? 0 : static_cast<int>(room);
}

void TSerialPort::DiscardInput() {
  if (!lineError_) {
    device_->DiscardInput();
    // Whatever the kernel already had is gone too; take in nothing more now.
  }
  impl_->in.clear();
  impl_->newData = false;
  impl_->AfterRead();
}

void TSerialPort::DiscardOutput() {
  impl_->out.clear();
  if (!lineError_) device_->DiscardOutput();
  impl_->UpdateFdWatch();
}

// The requested levels are stored even after a failure. RTS stays low while input flow holds it.
int TSerialPort::SetLineSignals(bool dtr, bool rts) {
  if (dtr != dtr_) impl_->Log(SignalText("DTR", dtr));
  if (rts != rts_) impl_->Log(SignalText("RTS", rts));
  dtr_ = dtr;
  rts_ = rts;
  if (lineError_) return lineError_;
  return device_->SetLineSignals(dtr, rts && !impl_->rtsHeld);
}

unsigned TSerialPort::ModemStatus() {
  if (lineError_) return 0;
  return device_->ModemStatus();
}

bool TSerialPort::CarrierPresent() { return (ModemStatus() & msDCD) != 0; }

int TSerialPort::SetBitRate(int rate) {
  TLineSettings s = options_.line;
  s.bitRate = rate;
  return SetLineSettings(s);
}

// Settings are checked before the line-error test, and options_ changes only after the device
// accepted them.
int TSerialPort::SetLineSettings(const TLineSettings& settings) {
  if (!IsSupportedBitRate(settings.bitRate)) return ecBaudRate;
  if (settings.dataBits < 5 || settings.dataBits > 8) return ecByteSize;
  if (lineError_) return lineError_;
  int rc = device_->Configure(settings);
  if (rc != 0) return rc;
  if (settings.bitRate != options_.line.bitRate)
    impl_->Log("bit rate " + std::to_string(settings.bitRate));
  options_.line = settings;
  return 0;
}

void TSerialPort::SetSoftwareFlow(TSoftwareFlow flow) {
  static const char* const names[] = {"off", "for output", "for input", "both ways"};
  if (flow != swFlow_) impl_->Log(std::string("software flow control ") + names[flow & 3]);
  TSoftwareFlow before = swFlow_;
  swFlow_ = flow;
  // Turning output flow control off while XOFF holds the output releases it and pumps what waits.
  if ((before & sfOutput) && !(flow & sfOutput) && impl_->xoffReceived) {
    // Without flow control nothing holds the output any more.
    impl_->xoffReceived = false;
    if (!lineError_) device_->HoldOutput(false);
    impl_->Pump();
  }
  // Turning input flow control off after an XOFF was sent releases the other end with an XON.
  if ((before & sfInput) && !(flow & sfInput) && impl_->xoffSent) {
    // The line was told to stop; let it go on.
    impl_->SendControl(kXon);
    impl_->xoffSent = false;
  }
  impl_->InputFlow();
}

void TSerialPort::SetHardwareFlow(unsigned options) {
  const bool changed = options != options_.hwFlow;
  options_.hwFlow = options;
  if (!lineError_) device_->SetCtsFlow((options & hwfRequireCTS) && device_->HasModemLines());
  if (changed) impl_->Log("output flow control: " + OutputFlowText());
  // Turning RTS use off while input flow holds RTS low raises it back to the requested level.
  if (!(options & hwfUseRTS) && impl_->rtsHeld) {
    impl_->rtsHeld = false;
    if (!lineError_) device_->SetLineSignals(dtr_, rts_);
  }
  impl_->InputFlow();
  impl_->Pump();
}

bool TSerialPort::OutputHeld() { return impl_->Held(); }

// True when CTS flow is wanted but the device has no modem lines.
bool TSerialPort::XonXoffForCts() {
  return (options_.hwFlow & hwfRequireCTS) && !lineError_ && !device_->HasModemLines();
}

std::string TSerialPort::OutputFlowText() {
  if (!(options_.hwFlow & hwfRequireCTS)) return "none";
  return XonXoffForCts() ? "XON/XOFF (no CTS on this port)" : "RTS/CTS";
}

// There is one avail trigger per port. Later calls change only its threshold and return the same
// handle.
int TSerialPort::SetAvailTrigger(int threshold) {
  if (threshold < 1) return ecBadArgument;
  impl_->availThreshold = threshold;
  if (!availHandle_) availHandle_ = impl_->nextTrigger++;
  return availHandle_;
}

// Avail, timer and watch handles come from one counter, so a handle names one trigger of this
// port.
int TSerialPort::AddTimer() {
  if (impl_->timers.size() >= kMaxTimers) return ecNoMoreTriggers;
  int h = impl_->nextTrigger++;
  impl_->timers.push_back({h, 0});
  return h;
}

int TSerialPort::ArmTimer(int handle, int64_t ticks, bool active) {
  Impl::Timer* t = impl_->FindTimer(handle);
  if (!t) return ecBadTriggerHandle;
  if (t->loopTimer) loop_.CancelTimer(t->loopTimer);
  t->loopTimer = 0;
  // Re-arming cancels the running loop timer and any pending expiry message.
  impl_->Unqueue(handle);  // an expiry of the previous arming is void now
  if (!active) return 0;
  std::weak_ptr<bool> weak = impl_->alive;
  // Negative ticks mean 0. The timer is looked up again by handle rather than captured by pointer,
  // because adding or erasing timers moves the vector.
  t->loopTimer = loop_.StartTimer(TicksToMs(ticks < 0 ? 0 : ticks), [this, weak, handle] {
    if (weak.expired()) return;
    if (Impl::Timer* timer = impl_->FindTimer(handle)) timer->loopTimer = 0;
    impl_->Queue(TriggerTimerMsg, handle);
    impl_->Deliver();
  });
  return 0;
}

int TSerialPort::AddStatusWatch(int kind) {
  if (kind != stModemStatus && kind != stOutputFree && kind != stOutputUsed) return ecBadArgument;
  if (impl_->watches.size() >= kMaxStatusWatches) return ecNoMoreTriggers;
  int h = impl_->nextTrigger++;
  impl_->watches.push_back({h, kind});
  return h;
}

int TSerialPort::ArmStatusWatch(int handle, int level, bool active) {
  Impl::Watch* w = impl_->FindWatch(handle);
  if (!w) return ecBadTriggerHandle;
  impl_->Unqueue(handle);
  // Arming takes a status snapshot and checks at once. A watch already met queues its event, which
  // is delivered from the loop.
  w->armed = active;
  w->level = level;
  if (!active) return 0;
  w->statusAtArm = ModemStatus();
  impl_->CheckWatches();
  impl_->ScheduleDelivery();
  return 0;
}

// The handle is matched against the avail trigger first, then the timers, then the watches.
int TSerialPort::DropTrigger(int handle) {
  if (handle > 0 && handle == availHandle_) {
    availHandle_ = 0;
    impl_->Unqueue(handle);
    return 0;
  }
  auto& timers = impl_->timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->handle == handle) {
      if (it->loopTimer) loop_.CancelTimer(it->loopTimer);
      timers.erase(it);
      impl_->Unqueue(handle);
      return 0;
    }
  }
  auto& watches = impl_->watches;
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if (it->handle == handle) {
      watches.erase(it);
      impl_->Unqueue(handle);
      return 0;
    }
  }
  return ecBadTriggerHandle;
}

// Events queued before a handler existed are delivered to it from the loop.
int TSerialPort::SetTriggerHandler(TriggerHandler handler) {
  if (!handler) return ecBadArgument;
  impl_->handler = std::move(handler);
  impl_->ScheduleDelivery();
  return 0;
}

// Pending events are dropped with the handler.
void TSerialPort::RemoveTriggerHandler() {
  impl_->handler = nullptr;
  impl_->events.clear();
}

// Returns the previous setting. Resuming schedules delivery of what waited.
bool TSerialPort::SuspendDelivery(bool on) {
  bool before = suspended_;
  suspended_ = on;
  if (!on) impl_->ScheduleDelivery();
  return before;
}

// Runs the same steps as the poll timer, so the owner can take in data and deliver events at once.
void TSerialPort::DeliverPending() {
  std::shared_ptr<bool> guard = impl_->alive;
  impl_->TakeIn();
  impl_->Pump();
  if (!*guard) return;
  impl_->Events();
}

void TSerialPort::TakeIn() {
  impl_->TakeIn();
}

void TSerialPort::Delay(int64_t ms) { loop_.Sleep(ms); }
int64_t TSerialPort::NowTicks() { return loop_.NowTicks(); }
int64_t TSerialPort::NowMs() { return loop_.NowMs(); }

void TSerialPort::SetLineErrorHandler(std::function<void(int, const std::string&)> h) {
  impl_->errorHandler = std::move(h);
}

// --- the engine's calls per PortHandle ----------------------------------

#define TV_WITH_PORT(handle)                  \
  TSerialPort* p = TSerialPort::Find(handle); \
  if (!p) return ecBadHandle

// Each engine call returns ecBadHandle when no open port has the handle.
int InputWaiting(PortHandle port) { TV_WITH_PORT(port); return p->InputWaiting(); }
int ReadByte(PortHandle port) { TV_WITH_PORT(port); return p->ReadByte(); }
int WriteByte(PortHandle port, uint8_t byte) { TV_WITH_PORT(port); return p->WriteByte(byte); }
int WriteBlock(PortHandle port, const uint8_t* data, size_t size) {
  TV_WITH_PORT(port);
  return p->WriteBlock(data, size);
}
int OutputQueued(PortHandle port) { TV_WITH_PORT(port); return p->OutputQueued(); }
int OutputRoom(PortHandle port) { TV_WITH_PORT(port); return p->OutputRoom(); }
int DiscardInput(PortHandle port) { TV_WITH_PORT(port); p->DiscardInput(); return 0; }
int DiscardOutput(PortHandle port) { TV_WITH_PORT(port); p->DiscardOutput(); return 0; }
int SetLineSignals(PortHandle port, bool dtr, bool rts) {
  TV_WITH_PORT(port);
  return p->SetLineSignals(dtr, rts);
}
int CarrierPresent(PortHandle port) { TV_WITH_PORT(port); return p->CarrierPresent() ? 1 : 0; }
int SetBitRate(PortHandle port, int rate) { TV_WITH_PORT(port); return p->SetBitRate(rate); }
int SetSoftwareFlow(PortHandle port, TSoftwareFlow flow) {
  TV_WITH_PORT(port);
  p->SetSoftwareFlow(flow);
  return 0;
}
int SetAvailTrigger(PortHandle port, int threshold) {
  TV_WITH_PORT(port);
  return p->SetAvailTrigger(threshold);
}
int AddTimer(PortHandle port) { TV_WITH_PORT(port); return p->AddTimer(); }
int ArmTimer(PortHandle port, int handle, int64_t ticks, bool active) {
  TV_WITH_PORT(port);
  return p->ArmTimer(handle, ticks, active);
}
int AddStatusWatch(PortHandle port, int kind) { TV_WITH_PORT(port); return p->AddStatusWatch(kind); }
int ArmStatusWatch(PortHandle port, int handle, int level, bool active) {
  TV_WITH_PORT(port);
  return p->ArmStatusWatch(handle, level, active);
}
int DropTrigger(PortHandle port, int handle) { TV_WITH_PORT(port); return p->DropTrigger(handle); }
int SetTriggerHandler(PortHandle port, TriggerHandler handler) {
  TV_WITH_PORT(port);
  return p->SetTriggerHandler(std::move(handler));
}
int RemoveTriggerHandler(PortHandle port) {
  TV_WITH_PORT(port);
  p->RemoveTriggerHandler();
  return 0;
}
int SuspendDelivery(PortHandle port, bool on) {
  TV_WITH_PORT(port);
  return p->SuspendDelivery(on) ? 1 : 0;
}
int DeliverPending(PortHandle port) {
  TV_WITH_PORT(port);
  p->DeliverPending();
  return 0;
}

#undef TV_WITH_PORT

}  // namespace tv
