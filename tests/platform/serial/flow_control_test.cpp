// Output flow control as a fax modem needs it: once the modem says stop (XOFF,
// or CTS low) at most one small write passes, and a page never overruns a
// modem that buffers a few kilobytes. The pseudo-terminal tests hold the
// master side and play the modem, reading every byte the moment it arrives
// as a modem's serial port would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/loop/poll_loop.h"
#include "platform/serial/serial_port.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_loop.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// The most a port may pass after the line said stop: one write of the
// kernel's short queue.
constexpr size_t kOneSmallWrite = 256;

// Page data as the engine sends it: blocks written whenever the port has room
// for one, until the page is out. Its bytes never hold XON or XOFF, so that
// the modem side can tell them from its own.
class PagePump {
 public:
  PagePump(TSerialPort& port, size_t size) : port_(port) {
    for (size_t i = 0; i < size; ++i) page_.push_back(static_cast<uint8_t>(0x20 + i % 80));
  }
  void Step() {
    while (sent_ < page_.size() && port_.OutputRoom() >= static_cast<int>(kBlock)) {
      const size_t n = std::min(kBlock, page_.size() - sent_);
      ASSERT_EQ(port_.WriteBlock(page_.data() + sent_, n), 0);
      sent_ += n;
    }
  }
  const std::vector<uint8_t>& Page() const { return page_; }

 private:
  static constexpr size_t kBlock = 512;
  TSerialPort& port_;
  std::vector<uint8_t> page_;
  size_t sent_ = 0;
};

class PtyFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::setenv("TELVANE_LOCK_DIR", lockDir_.c_str(), 1);
    TLineSettings line;
    line.bitRate = 115200;
    std::unique_ptr<TLineDevice> device;
    std::string reason;
    ASSERT_EQ(OpenTermiosDevice(name, line, device, reason), 0) << reason;
    TPortOptions options;
    options.line = line;
    options.hwFlow = hwfUseRTS | hwfRequireCTS;
    port_ = std::make_unique<TSerialPort>(loop_, std::move(device), options);
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) ::close(master_);
  }

  // Everything that has reached the modem side now.
  std::vector<uint8_t> ModemReads() {
    std::vector<uint8_t> got;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    return got;
  }
  void ModemSends(uint8_t byte) { ASSERT_EQ(::write(master_, &byte, 1), 1); }
  // Runs the loop, looking at least every 5 ms, until done or ms have passed.
  bool Run(const std::function<bool()>& done, int64_t ms) {
    const int64_t deadline = loop_.NowMs() + ms;
    while (!done()) {
      if (loop_.NowMs() >= deadline) return false;
      loop_.RunOnce(5);
    }
    return true;
  }

  int master_ = -1;
  test::TempFolder lockFolder_{"telvane-flow"};
  const fs::path lockDir_ = lockFolder_.Path();
  TPollLoop loop_;
  std::unique_ptr<TSerialPort> port_;
};

// A pseudo-terminal has no CTS: the port says it holds output by XON/XOFF.
// Once XOFF has arrived nothing more goes out, however hard the engine
// pushes; XON lets the rest of the page follow, complete and in order.
TEST_F(PtyFlow, AfterXoffNoMoreThanOneSmallWritePasses) {
  EXPECT_TRUE(port_->XonXoffForCts());
  EXPECT_EQ(port_->OutputFlowText(), "XON/XOFF (no CTS on this port)");
  port_->SetSoftwareFlow(sfOutput);
  PagePump pump(*port_, 24 * 1024);
  std::vector<uint8_t> got;
  ASSERT_TRUE(Run(
      [&] {
        pump.Step();
        const std::vector<uint8_t> more = ModemReads();
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 8192;
      },
      5000));
  // The modem says stop; what the port writes from here on passes it.
  const std::vector<uint8_t> before = ModemReads();
  got.insert(got.end(), before.begin(), before.end());
  ModemSends(kXoff);
  size_t after = 0;
  Run(
      [&] {
        pump.Step();
        after += ModemReads().size();
        return false;
      },
      400);
  EXPECT_LE(after, kOneSmallWrite);
  EXPECT_TRUE(port_->OutputHeld());

  ModemSends(kXon);
  std::vector<uint8_t> rest;
  ASSERT_TRUE(Run(
      [&] {
        pump.Step();
        const std::vector<uint8_t> more = ModemReads();
        rest.insert(rest.end(), more.begin(), more.end());
        return got.size() + after + rest.size() >= pump.Page().size();
      },
      10000));
  EXPECT_EQ(got.size() + after + rest.size(), pump.Page().size());
  EXPECT_FALSE(port_->OutputHeld());
}

// A modem that buffers 4 KB, sends page data on at its line rate, says XOFF
// at 3 KB and XON at 1 KB, and takes every byte the port sends: the page
// arrives whole and the buffer never overflows, although the port could send
// three times faster than the line.
TEST_F(PtyFlow, PageToAModemHoldingFourKilobytesNeverOverrunsIt) {
  constexpr size_t kModemBuffer = 4096, kStopAt = 3072, kGoAt = 1024;
  constexpr double kLineBytesPerMs = 4.0;
  port_->SetSoftwareFlow(sfOutput);
  PagePump pump(*port_, 16 * 1024);
  std::vector<uint8_t> arrived;
  double buffered = 0;
  size_t most = 0;
  int xoffs = 0;
  bool stopped = false;
  int64_t last = loop_.NowMs();
  ASSERT_TRUE(Run(
      [&] {
        pump.Step();
        const int64_t now = loop_.NowMs();
        buffered = std::max(0.0, buffered - static_cast<double>(now - last) * kLineBytesPerMs);
        last = now;
        const std::vector<uint8_t> more = ModemReads();
        arrived.insert(arrived.end(), more.begin(), more.end());
        buffered += static_cast<double>(more.size());
        most = std::max(most, static_cast<size_t>(buffered));
        if (!stopped && buffered >= kStopAt) {
          ModemSends(kXoff);
          stopped = true;
          ++xoffs;
        } else if (stopped && buffered <= kGoAt) {
          ModemSends(kXon);
          stopped = false;
        }
        return arrived.size() >= pump.Page().size();
      },
      20000));
  EXPECT_EQ(arrived, pump.Page());
  EXPECT_LE(most, kModemBuffer);
  EXPECT_GE(xoffs, 1) << "the line was slower than the port";
}

// A line device that claims modem lines or not and records what the port
// asks of the kernel.
class RecordingLine : public TLineDevice {
 public:
  RecordingLine(std::unique_ptr<TLineDevice> inner, bool lines)
      : inner_(std::move(inner)), lines_(lines) {}
  void SetWakeup(std::function<void()> wakeup) override { inner_->SetWakeup(std::move(wakeup)); }
  long Read(uint8_t* data, size_t size) override { return inner_->Read(data, size); }
  long Write(const uint8_t* data, size_t size) override { return inner_->Write(data, size); }
  size_t OutputPending() override { return inner_->OutputPending(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  int Configure(const TLineSettings& s) override { return inner_->Configure(s); }
  int SetLineSignals(bool dtr, bool rts) override { return inner_->SetLineSignals(dtr, rts); }
  unsigned ModemStatus() override { return inner_->ModemStatus(); }
  void WaitInput(TEventLoop& loop, int64_t ms) override { inner_->WaitInput(loop, ms); }
  std::string Name() const override { return inner_->Name(); }
  bool HasModemLines() override { return lines_; }
  void SetCtsFlow(bool on) override { *ctsFlow_ = on; }
  bool* ctsFlow_ = &ownCtsFlow_;

 private:
  std::unique_ptr<TLineDevice> inner_;
  bool lines_;
  bool ownCtsFlow_ = false;
};

// Hardware flow control: on a port with CTS the kernel is told to hold
// output while CTS is low, and once CTS drops the port writes nothing more
// until it rises; a port without CTS falls back to XON/XOFF.
TEST(CtsFlow, KernelHoldsOutputAndNoMoreThanOneSmallWritePasses) {
  struct Case {
    const char* name;
    bool lines;
    unsigned hwFlow;
    bool kernelCts;
    const char* text;
  };
  const Case cases[] = {
      {"modem port", true, hwfUseRTS | hwfRequireCTS, true, "RTS/CTS"},
      {"pseudo-terminal", false, hwfUseRTS | hwfRequireCTS, false, "XON/XOFF (no CTS on this port)"},
      {"no hardware flow", true, 0, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVirtualLoop loop;
    TScriptedModem modem(loop);
    modem.SetStrictEnd(false);
    modem.SetOutputModel(1024, 1800);  // a UART queue drained at 14400 bit/s
    bool kernelCts = !c.kernelCts;
    auto line = std::make_unique<RecordingLine>(modem.Connect(), c.lines);
    line->ctsFlow_ = &kernelCts;
    TPortOptions options;
    options.hwFlow = c.hwFlow;
    TSerialPort port(loop, std::move(line), options);
    EXPECT_EQ(kernelCts, c.kernelCts);
    EXPECT_EQ(port.OutputFlowText(), c.text);
    if (!c.kernelCts) continue;

    PagePump pump(port, 32 * 1024);
    loop.RunUntil([&] { pump.Step(); return modem.Received().size() >= 4096; }, 20000);
    modem.SetCts(false);
    const size_t atDrop = modem.Received().size();
    loop.RunUntil([&] { pump.Step(); return false; }, 2000);
    EXPECT_LE(modem.Received().size() - atDrop, kOneSmallWrite);
    EXPECT_TRUE(port.OutputHeld());
    modem.SetCts(true);
    loop.RunUntil([&] { pump.Step(); return modem.Received().size() >= pump.Page().size(); },
                  60000);
    EXPECT_EQ(modem.Received(), std::string(pump.Page().begin(), pump.Page().end()));
  }
}

}  // namespace
}  // namespace tv
