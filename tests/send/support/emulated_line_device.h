// The engine tests' emulated Class 1 modem and far end (Class1Line, and
// Class1Caller for calls that come in) behind a line device on virtual
// time, so that a serial port component on a TVirtualLoop talks to it as
// to a real modem: what the program writes reaches the modem at once, and
// each reply arrives at its own virtual moment.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "tests/support/engine/class1_line.h"
#include "platform/loop/event_loop.h"
#include "platform/serial/line_device.h"

namespace tv::test {

// The emulated modem's clock and reply queue, reached from the device.
class ModemBridge {
 public:
  virtual ~ModemBridge() = default;
  // Moves the modem's clock to ms and takes in the replies due by then.
  virtual void SyncTo(int64_t ms) = 0;
  // When the next reply is due, or -1.
  virtual int64_t NextReplyAt() = 0;
  virtual FaxPort& Modem() = 0;
  // Tells the connected device that replies were queued outside a write
  // (a test that starts the rings of an incoming call).
  void Notify() {
    if (notify_) notify_();
  }
  void SetNotify(std::function<void()> notify) { notify_ = std::move(notify); }

 private:
  std::function<void()> notify_;
};

// One of the emulated modems with its clock opened to the device.
template <class Line>
class Bridged : public Line, public ModemBridge {
 public:
  template <class Setup>
  explicit Bridged(Setup setup) : Line(std::move(setup)) {}
  void SyncTo(int64_t ms) override {
    if (ms > this->now_) this->now_ = ms;
    this->TakeDue();
  }
  int64_t NextReplyAt() override {
    return this->scheduled_.empty() ? -1 : this->scheduled_.begin()->first;
  }
  FaxPort& Modem() override { return *this; }
};

using BridgedClass1Line = Bridged<Class1Line>;
using BridgedClass1Caller = Bridged<Class1Caller>;

class EmulatedLineDevice : public TLineDevice {
 public:
  EmulatedLineDevice(TEventLoop& loop, ModemBridge& modem) : loop_(loop), modem_(modem) {
    modem_.SetNotify([this] { ScheduleWakeup(); });
  }

  void SetWakeup(std::function<void()> wakeup) override;
  long Read(uint8_t* data, size_t size) override;
  long Write(const uint8_t* data, size_t size) override;
  size_t OutputPending() override { return 0; }
  void DiscardInput() override;
  void DiscardOutput() override {}
  int Configure(const TLineSettings&) override { return 0; }
  int SetLineSignals(bool, bool) override { return 0; }
  unsigned ModemStatus() override { return msCTS | msDSR; }
  void WaitInput(TEventLoop& loop, int64_t ms) override;
  std::string Name() const override { return "emulated modem"; }

 private:
  // Wakes the port when the next reply is due.
  void ScheduleWakeup();
  TEventLoop& loop_;
  ModemBridge& modem_;
  std::function<void()> wakeup_;
  std::set<int64_t> wakeups_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~EmulatedLineDevice() override {
    *alive_ = false;
    modem_.SetNotify(nullptr);
  }
};

// An opener for TTvComPort::SetDeviceOpener that connects the modem.
inline auto EmulatedOpener(TEventLoop& loop, ModemBridge& modem) {
  return [&loop, &modem](const std::string&, const TLineSettings&,
                         std::unique_ptr<TLineDevice>& device, std::string&) {
    device = std::make_unique<EmulatedLineDevice>(loop, modem);
    return 0;
  };
}

}  // namespace tv::test
