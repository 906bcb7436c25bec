/*
 * Plays a test's script against the program as an in-process modem that runs on the event loop's
 * time. TScriptedModem builds a list of steps. Impl holds those steps, the cursor into them, and
 * the scheduled output and signal changes. Each TScriptedLine from Connect shares that Impl
 * through a shared_ptr. Bytes the program writes go through Write into FromProgram, which matches
 * them against Expect and ExpectUntil steps. Each time one of those steps completes, Run schedules
 * the replies, carrier changes and vanishing that follow, at times counted from that completion.
 * Scheduled items take effect through loop timers that call Apply and then the port's wakeup; Read
 * and ModemStatus also apply due changes themselves.
 */
#include "tests/support/scripted_modem.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/loop/event_loop.h"
#include "platform/loop/tick_clock.h"
#include "platform/core/error_codes.h"
#include "platform/serial/port_trace.h"

namespace tv {

namespace {

// Puts the bytes, in the trace format, between double quotes, as used in failures and by Describe.
std::string Quoted(const std::string& bytes) {
  return "\"" + TraceText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) + "\"";
}

// Formats milliseconds as seconds with three decimals: 1340 becomes "1.340 s".
std::string At(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return buf;
}

enum StepKind { skExpect, skExpectUntil, skReply, skCarrier, skVanish, skThen };

// One script step. Which fields count depends on kind: bytes for Expect, for Reply and for
// ExpectUntil (the terminator), delayMs for timed steps, captured for ExpectUntil, flag for
// Carrier and action for Then.
struct Step {
  explicit Step(StepKind k, std::string b = {}) : kind(k), bytes(std::move(b)) {}
  StepKind kind;
  std::string bytes;
  int64_t delayMs = 0;
  std::string* captured = nullptr;
  bool flag = false;
  std::function<void()> action;
};

// Names a step for failures and for Report's line about the step the script is waiting at.
std::string Describe(const Step& s) {
  switch (s.kind) {
    case skExpect: return "expect " + Quoted(s.bytes);
    case skExpectUntil: return "expect anything up to " + Quoted(s.bytes);
    case skReply: return "reply " + Quoted(s.bytes);
    case skCarrier: return s.flag ? "carrier on" : "carrier off";
    case skVanish: return "device goes away";
    case skThen: return "test action";
  }
  return {};
}

}  // namespace

// The state the modem and its connected line devices share; a device
// outliving the modem sees a dead line.
struct TScriptedModem::Impl {
  // Cleared by the modem's destructor; from then on reads and writes fail and no more bytes are
  // matched.
  TScriptedModem* owner;
  TEventLoop& loop;
  std::vector<Step> steps;
  // Index of the first step not yet done; it equals steps.size() once the script has ended.
  size_t index = 0;
  size_t matched = 0;       // bytes of the current Expect seen so far
  std::string untilWindow;  // tail of the bytes seen by ExpectUntil
  int64_t doneMs = 0;       // when the previous step completed
  bool started = false;

  struct Chunk {
    int64_t at;
    std::string bytes;
  };
  std::deque<Chunk> output;     // what the modem sends, by time
  struct Change {
    int64_t at;
    bool carrier;
    bool vanish;
  };
  // Carrier changes and vanishing, each due at its time; Apply takes those whose time has come.
  std::deque<Change> changes;
  bool carrier = false;
  bool vanished = false;
  bool cts = true;
  // Output model from SetOutputModel. room 0 means unlimited and drainRate 0 drains at once;
  // pending counts bytes taken but not yet drained since drainedAt.
  size_t room = 0;
  int drainRate = 0;
  size_t pending = 0;
  int64_t drainedAt = 0;
  // The connected port's callback, called by Wake after a scheduled item is due.
  std::function<void()> wakeup;
  std::vector<std::string> transcript;
  // Transcript and failure times are counted from the modem's creation.
  int64_t startMs;

  Impl(TScriptedModem* o, TEventLoop& l) : owner(o), loop(l), startMs(l.NowMs()) {}

  // Times are relative to startMs and padded to a fixed width so the transcript columns line up.
  void Note(const std::string& line) {
    char buf[32];
    int64_t ms = loop.NowMs() - startMs;
    std::snprintf(buf, sizeof buf, "%9lld.%03lld ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    transcript.push_back(buf + line);
  }

  // Takes every change due by now, in order. A carrier change equal to the present state leaves no
  // transcript line, and vanishing is final and noted only once.
  void Apply() {
    const int64_t now = loop.NowMs();
    while (!changes.empty() && changes.front().at <= now) {
      Change c = changes.front();
      changes.pop_front();
      if (c.vanish) {
        if (!vanished) Note("--- the device goes away");
        vanished = true;
      } else if (c.carrier != carrier) {
        carrier = c.carrier;
        Note(carrier ? "--- carrier on" : "--- carrier off");
      }
    }
  }

  // Tells the connected port, at the moment given, that something changed.
  void Wake(int64_t at) {
    // The timer holds only a weak pointer, so a timer firing after the modem and every device are
    // gone does nothing. The callback is copied before the call so that it stays valid even if the
    // call replaces or clears wakeup.
    loop.StartTimer(at - loop.NowMs(), [this, alive = std::weak_ptr<Impl>(self)] {
      auto me = alive.lock();
      if (!me) return;
      Apply();
      if (wakeup) {
        auto w = wakeup;
        w();
      }
    });
  }
  // Set by the constructor right after make_shared; Wake needs it for its weak pointer.
  std::weak_ptr<Impl> self;

  // Runs the steps that need no input from the program.
  void Run() {
    // The first Run, from Connect or from a step added after it, fixes the time that the leading
    // replies count their delays from.
    if (!started) {
      started = true;
      doneMs = loop.NowMs();
    }
    // Stops at the first Expect or ExpectUntil, at the end of the script, on a failure, or once
    // the modem is destroyed.
    while (index < steps.size() && owner && owner->failure_.empty()) {
      Step& s = steps[index];
      if (s.kind == skExpect || s.kind == skExpectUntil) return;
      // A step comes delayMs after the previous step completed, or after now if that is later. For
      // example, replies 20 and 30 ms apart after an Expect done at 100 ms arrive at 120 and 150
      // ms.
      const int64_t at = std::max(doneMs, loop.NowMs()) + s.delayMs;
      switch (s.kind) {
        case skReply:
          output.push_back({at, s.bytes});
          Wake(at);
          break;
        case skCarrier:
          changes.push_back({at, s.flag, false});
          Wake(at);
          break;
        case skVanish:
          changes.push_back({at, false, true});
          Wake(at);
          break;
        case skThen:
          // A Then action runs at once inside Run, not at a scheduled virtual time.
          if (s.action) s.action();
          break;
        default: break;
      }
      doneMs = at;
      ++index;
    }
  }

  // Steps added to a running script start at once.
  void Resume() {
    // Before Connect nothing runs, so steps built up front wait until a port is wired.
    if (started) Run();
  }

  // Only the first failure is kept and noted; after it, Run and FromProgram stop moving the
  // script.
  void Fail(const std::string& text) {
    if (!owner || !owner->failure_.empty()) return;
    owner->failure_ = text;
    Note("!!! " + text);
  }

  // Every byte is recorded in received_ and in the transcript, even after a failure.
  void FromProgram(const uint8_t* data, size_t size) {
    if (!owner) return;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    owner->received_ += bytes;
    Note("out  " + TraceText(data, size));
    // Schedules any non-input steps still pending, so the cursor stands on an Expect or
    // ExpectUntil before matching starts.
    Run();
    for (size_t i = 0; i < size; ++i) {
      if (!owner->failure_.empty()) return;
      if (index >= steps.size()) {
        if (owner->strictEnd_)
          Fail("after the script ended, the program sent " + Quoted(bytes.substr(i)) + " at " +
               At(loop.NowMs() - startMs));
        return;
      }
      Step& s = steps[index];
      const char c = bytes[i];
      if (s.kind == skExpect) {
        // A mismatch reports the part of the step already matched, possibly from earlier writes,
        // followed by the rest of this write. For example, expecting "ATZ\r" and receiving "ATX"
        // shows "AT" plus "X".
        if (c != s.bytes[matched]) {
          Fail("step " + std::to_string(index + 1) + " (" + Describe(s) +
               "): the program sent " + Quoted(s.bytes.substr(0, matched) + bytes.substr(i)) +
               " at " + At(loop.NowMs() - startMs));
          return;
        }
        // A step may be matched across several writes, because matched carries over between calls.
        if (++matched < s.bytes.size()) continue;
      } else {
        if (s.captured) *s.captured += c;
        untilWindow += c;
        // Keeps only the last terminator-length bytes, so the step ends at the first place the
        // terminator appears, even when it straddles writes.
        if (untilWindow.size() > s.bytes.size())
          untilWindow.erase(0, untilWindow.size() - s.bytes.size());
        if (untilWindow != s.bytes) continue;
      }
      matched = 0;
      untilWindow.clear();
      // The next step's delays count from the moment the completing byte was written.
      doneMs = loop.NowMs();
      ++index;
      // Schedules the replies of the following steps before the rest of this write is matched
      // against the next Expect.
      Run();
    }
  }

  long Read(uint8_t* data, size_t size) {
    Apply();
    // After vanishing, or once the modem is destroyed, every read fails with ecGetBlockFail.
    if (vanished || !owner) return ecGetBlockFail;
    const int64_t now = loop.NowMs();
    size_t n = 0;
    // Only chunks whose time has come are delivered. A chunk larger than the room left is split,
    // and its rest stays at the front.
    while (n < size && !output.empty() && output.front().at <= now) {
      Chunk& c = output.front();
      size_t take = std::min(size - n, c.bytes.size());
      std::copy(c.bytes.begin(), c.bytes.begin() + take, data + n);
      Note("in   " + TraceText(data + n, take));
      n += take;
      c.bytes.erase(0, take);
      if (c.bytes.empty()) output.pop_front();
    }
    return static_cast<long>(n);
  }

  size_t Pending() {
    if (drainRate > 0) {
      const int64_t now = loop.NowMs();
      // Drains drainRate bytes per second since drainedAt. At 10 bytes/s, 50 ms drains 0 and
      // drainedAt stays put, so after 100 ms one byte drains and the fraction is not lost.
      size_t drained = static_cast<size_t>((now - drainedAt) * drainRate / 1000);
      if (drained > 0) {
        pending = drained >= pending ? 0 : pending - drained;
        drainedAt = now;
      }
    } else {
      pending = 0;
    }
    return pending;
  }

  long Write(const uint8_t* data, size_t size) {
    Apply();
    if (vanished || !owner) return ecPutBlockFail;
    size_t take = size;
    // With a room limit, a write takes only what fits beside the undrained bytes. Room 100 with 80
    // pending takes at most 20, and a full buffer takes 0 without passing anything to the script.
    if (room > 0) {
      size_t used = Pending();
      take = used >= room ? 0 : std::min(size, room - used);
    }
    if (take == 0) return 0;
    if (drainRate > 0) {
      Pending();
      pending += take;
    }
    // Only the bytes taken are matched against the script.
    FromProgram(data, take);
    return static_cast<long>(take);
  }

  // Earliest time at which something scheduled is due, judged from the fronts of output and
  // changes, or -1 when nothing is scheduled.
  int64_t NextInputAt() {
    int64_t next = -1;
    if (!output.empty()) next = output.front().at;
    if (!changes.empty() && (next < 0 || changes.front().at < next)) next = changes.front().at;
    return next;
  }
};

// A line device wired to the modem.
class TScriptedLine : public TLineDevice {
 public:
  // Holds the shared state, so the device stays usable after the modem is destroyed; impl_->owner
  // is then null.
  explicit TScriptedLine(std::shared_ptr<TScriptedModem::Impl> impl) : impl_(std::move(impl)) {}
  ~TScriptedLine() override {
    // Clears the callback so that later timers do not call into a port that is gone.
    if (impl_->wakeup) impl_->wakeup = nullptr;
  }

  void SetWakeup(std::function<void()> wakeup) override { impl_->wakeup = std::move(wakeup); }
  long Read(uint8_t* data, size_t size) override { return impl_->Read(data, size); }
  long Write(const uint8_t* data, size_t size) override { return impl_->Write(data, size); }
  size_t OutputPending() override { return impl_->Pending(); }
  void DiscardInput() override {
    // Only what has already arrived is thrown away; later replies come.
    const int64_t now = impl_->loop.NowMs();
    while (!impl_->output.empty() && impl_->output.front().at <= now) impl_->output.pop_front();
  }
  // Drops the bytes counted as undrained; the script has already seen them.
  void DiscardOutput() override { impl_->pending = 0; }
  int Configure(const TLineSettings& settings) override {
    // An unsupported rate is refused before anything changes.
    if (!IsSupportedBitRate(settings.bitRate)) return ecBaudRate;
    if (impl_->owner) {
      if (impl_->owner->settings_.bitRate != settings.bitRate)
        impl_->Note("--- bit rate " + std::to_string(settings.bitRate));
      impl_->owner->settings_ = settings;
    }
    return 0;
  }
  int SetLineSignals(bool dtr, bool rts) override {
    if (auto* m = impl_->owner) {
      if (m->dtr_ != dtr) impl_->Note(dtr ? "--- DTR on" : "--- DTR off");
      if (m->rts_ != rts) impl_->Note(rts ? "--- RTS on" : "--- RTS off");
      m->dtr_ = dtr;
      m->rts_ = rts;
    }
    return 0;
  }
  // DSR is on while the device exists; a vanished device reports no lines at all.
  unsigned ModemStatus() override {
    impl_->Apply();
    if (impl_->vanished) return 0;
    unsigned s = msDSR;
    if (impl_->cts) s |= msCTS;
    if (impl_->carrier) s |= msDCD;
    return s;
  }
  // Sleeps until ms have passed or the next scheduled reply or change is due, whichever comes
  // first. With now at 1000, ms 500 and the next item at 1200, it sleeps 200.
  void WaitInput(TEventLoop& loop, int64_t ms) override {
    const int64_t now = loop.NowMs();
    int64_t until = now + ms;
    int64_t next = impl_->NextInputAt();
    if (next >= 0 && next < until) until = next;
    if (until > now) loop.Sleep(until - now);
  }
  std::string LastError() const override {
    return impl_->vanished ? "scripted modem: the device went away" : std::string();
  }
  std::string Name() const override { return "scripted modem"; }

 private:
  std::shared_ptr<TScriptedModem::Impl> impl_;
};

TScriptedModem::TScriptedModem(TEventLoop& loop) : impl_(std::make_shared<Impl>(this, loop)) {
  // The weak self-pointer lets Wake timers detect that the state is gone.
  impl_->self = impl_;
}

// Devices from Connect may outlive the modem; clearing owner turns their reads and writes into
// failures.
TScriptedModem::~TScriptedModem() { impl_->owner = nullptr; }

TScriptedModem& TScriptedModem::Expect(const std::string& bytes) {
  // An empty Expect adds no step.
  if (!bytes.empty()) impl_->steps.push_back(Step(skExpect, bytes));
  impl_->Resume();
  return *this;
}

TScriptedModem& TScriptedModem::ExpectBytes(const std::vector<uint8_t>& bytes) {
  return Expect(std::string(bytes.begin(), bytes.end()));
}

TScriptedModem& TScriptedModem::ExpectUntil(const std::string& terminator,
                                            std::string* captured) {
  // *captured receives every byte of the step, terminator included; it is appended to, not
  // cleared.
  Step s{skExpectUntil, terminator};
  s.captured = captured;
  impl_->steps.push_back(s);
  impl_->Resume();
  return *this;
}

TScriptedModem& TScriptedModem::Reply(const std::string& text, int64_t delayTicks) {
  // The delay is given in ticks and turned into milliseconds.
  return ReplyAfterMs(text, TicksToMs(delayTicks));
}

TScriptedModem& TScriptedModem::ReplyBytes(const std::vector<uint8_t>& bytes,
                                           int64_t delayTicks) {
  return Reply(std::string(bytes.begin(), bytes.end()), delayTicks);
}

TScriptedModem& TScriptedModem::ReplyAfterMs(const std::string& text, int64_t delayMs) {
  Step s{skReply, text};
  s.delayMs = delayMs;
  impl_->steps.push_back(s);
  impl_->Resume();
  return *this;
}

TScriptedModem& TScriptedModem::Carrier(bool present, int64_t delayTicks) {
  Step s{skCarrier};
  s.flag = present;
  s.delayMs = TicksToMs(delayTicks);
  impl_->steps.push_back(s);
  impl_->Resume();
  return *this;
}

TScriptedModem& TScriptedModem::Vanish(int64_t delayTicks) {
  Step s{skVanish};
  s.delayMs = TicksToMs(delayTicks);
  impl_->steps.push_back(s);
  impl_->Resume();
  return *this;
}

TScriptedModem& TScriptedModem::Then(std::function<void()> action) {
  Step s{skThen};
  s.action = std::move(action);
  impl_->steps.push_back(s);
  impl_->Resume();
  return *this;
}

void TScriptedModem::SetCts(bool on) {
  if (impl_->cts != on) impl_->Note(on ? "--- CTS on" : "--- CTS off");
  impl_->cts = on;
  // The port is woken at once, and only when one is connected, so it can read the new CTS state.
  if (impl_->wakeup) impl_->Wake(impl_->loop.NowMs());
}

void TScriptedModem::SetOutputModel(size_t room, int drainBytesPerSecond) {
  impl_->room = room;
  impl_->drainRate = drainBytesPerSecond;
  // Drain time counts from this call.
  impl_->drainedAt = impl_->loop.NowMs();
}

std::unique_ptr<TLineDevice> TScriptedModem::Connect() {
  // The devices share the modem's state, which lives as long as the
  // longest of them.
  impl_->Run();
  return std::make_unique<TScriptedLine>(impl_);
}

std::function<int(const std::string&, const TLineSettings&, std::unique_ptr<TLineDevice>&,
                  std::string&)>
TScriptedModem::Opener() {
  // The opener uses this modem, so it must not be called after the modem is destroyed; the name
  // and the error text are ignored.
  return [this](const std::string&, const TLineSettings& settings,
                std::unique_ptr<TLineDevice>& device, std::string&) {
    device = Connect();
    // Configure's result, such as ecBaudRate for an unsupported rate, becomes the opener's result.
    return device->Configure(settings);
  };
}

bool TScriptedModem::Finished() const {
  // A failure makes this false even if every step was reached.
  return failure_.empty() && impl_->index >= impl_->steps.size();
}

// Reports one of three cases: the failure; the step the script stopped at, with the bytes of a
// partly matched Expect; or that every step is done. The transcript follows in each case.
std::string TScriptedModem::Report() const {
  std::string out;
  if (!failure_.empty()) {
    out = "scripted modem: " + failure_ + "\n";
  } else if (impl_->index < impl_->steps.size()) {
    const Step& s = impl_->steps[impl_->index];
    out = "scripted modem: the script stopped at step " + std::to_string(impl_->index + 1) +
          " of " + std::to_string(impl_->steps.size()) + " (" + Describe(s) + ")";
    if (s.kind == skExpect && impl_->matched)
      out += ", having seen " + Quoted(s.bytes.substr(0, impl_->matched));
    out += "\n";
  } else {
    out = "scripted modem: every step done\n";
  }
  out += "transcript:\n" + Transcript();
  return out;
}

std::string TScriptedModem::Transcript() const {
  std::string out;
  for (const std::string& line : impl_->transcript) out += line + "\n";
  return out;
}

}  // namespace tv
