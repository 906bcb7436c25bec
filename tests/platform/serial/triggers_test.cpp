// Triggers, delivery and the scripted modem on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/serial/com_port.h"
#include "platform/serial/serial_port.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/virtual_loop.h"

namespace tv {
namespace {

// One delivered event: the message kind, the trigger handle and the virtual tick at which the
// handler ran. The defaulted == lets a test compare the whole recorded list against an expected
// vector at once.
struct Seen {
  int msg;
  int trigger;
  int64_t tick;
  bool operator==(const Seen&) const = default;
};

// Each test gets a port wired to a scripted modem on a virtual loop. The port's trigger handler
// records every event it delivers into seen_.
class VirtualPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // loop_ must be declared before modem_ because modem_ is built from loop_. Members are
    // constructed in declaration order, so swapping them would hand the modem an unbuilt loop.
    port_ = std::make_unique<TSerialPort>(loop_, modem_.Connect());
    port_->SetTriggerHandler([this](int msg, int trigger, int32_t data) {
      // The data argument must name this port's own handle, as decoded by PortOfData.
      EXPECT_EQ(PortOfData(data), port_->Handle());
      // The flag stays set while a handler runs. If a second event arrives before the first
      // handler returns, that event is nested and this check fails.
      EXPECT_FALSE(inHandler_) << "events are delivered one at a time";
      inHandler_ = true;
      seen_.push_back({msg, trigger, loop_.NowTicks()});
      // onEvent_ is an optional hook that lets a test act from inside delivery, for example by
      // calling DeliverPending.
      if (onEvent_) onEvent_(msg, trigger);
      inHandler_ = false;
    });
  }
  // The condition never holds, so the loop always runs the whole ms span of virtual time.
  void Run(int64_t ms) { loop_.RunUntil([] { return false; }, ms); }

  TVirtualLoop loop_;
  TScriptedModem modem_{loop_};
  std::unique_ptr<TSerialPort> port_;
  std::vector<Seen> seen_;
  std::function<void(int, int)> onEvent_;
  bool inHandler_ = false;
};

// Timer durations are in ticks: 182 ticks are about 10 s, so Run(20000) covers both. b fires at
// tick 18 before a at tick 182, in tick order rather than arming order, and neither fires a second
// time.
TEST_F(VirtualPort, TimersFireOncePerArmingAtTheirTick) {
  int a = port_->AddTimer();
  int b = port_->AddTimer();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_NE(a, b);
  ASSERT_EQ(port_->ArmTimer(a, 182, true), 0);  // 10 s
  ASSERT_EQ(port_->ArmTimer(b, 18, true), 0);
  Run(20000);
  EXPECT_EQ(seen_, (std::vector<Seen>{{TriggerTimerMsg, b, 18}, {TriggerTimerMsg, a, 182}}));
  // Re-arming replaces the earlier arming; disarming cancels it.
  seen_.clear();
  // Ticks keep counting from the first run, so the expected time is taken relative to t0.
  const int64_t t0 = loop_.NowTicks();
  ASSERT_EQ(port_->ArmTimer(a, 10, true), 0);
  ASSERT_EQ(port_->ArmTimer(a, 30, true), 0);
  ASSERT_EQ(port_->ArmTimer(b, 5, true), 0);
  // Arming with false cancels b's 5-tick arming, so only a's second arming (30 ticks) is
  // delivered.
  ASSERT_EQ(port_->ArmTimer(b, 0, false), 0);
  Run(5000);
  EXPECT_EQ(seen_, (std::vector<Seen>{{TriggerTimerMsg, a, t0 + 30}}));
}

TEST_F(VirtualPort, TriggerSlotsAndHandles) {
  std::vector<int> timers, watches;
  // These loops fill every timer and status-watch slot, so the next Add of each kind finds no
  // room.
  for (int i = 0; i < kMaxTimers; ++i) timers.push_back(port_->AddTimer());
  for (int i = 0; i < kMaxStatusWatches; ++i) watches.push_back(port_->AddStatusWatch(stOutputFree));
  EXPECT_EQ(port_->AddTimer(), ecNoMoreTriggers);
  EXPECT_EQ(port_->AddStatusWatch(stOutputUsed), ecNoMoreTriggers);
  EXPECT_EQ(port_->AddStatusWatch(2), ecBadArgument) << "kinds are 1, 3 and 4";
  ASSERT_EQ(port_->DropTrigger(timers[3]), 0);
  EXPECT_GT(port_->AddTimer(), 0) << "a dropped trigger frees its slot";
  EXPECT_EQ(port_->DropTrigger(timers[3]), ecBadTriggerHandle);
  EXPECT_EQ(port_->ArmTimer(watches[0], 5, true), ecBadTriggerHandle) << "not a timer";
  EXPECT_EQ(port_->ArmStatusWatch(timers[0], 5, true), ecBadTriggerHandle) << "not a watch";
  EXPECT_EQ(port_->ArmTimer(9999, 5, true), ecBadTriggerHandle);
  // There is one availability trigger per port: setting it again returns the same handle instead
  // of taking a new slot.
  int avail = port_->SetAvailTrigger(1);
  EXPECT_GT(avail, 0);
  EXPECT_EQ(port_->SetAvailTrigger(1), avail);

  // Calls by handle: an unknown or closed port is -1001.
  const PortHandle h = port_->Handle();
  EXPECT_EQ(AddTimer(h) , ecNoMoreTriggers);
  // SuspendDelivery returns the previous state: 0 the first time, because delivery was running,
  // then 1.
  EXPECT_EQ(SuspendDelivery(h, true), 0);
  EXPECT_EQ(SuspendDelivery(h, false), 1);
  // Destroying the port makes its handle unknown, so every by-handle call after this returns
  // ecBadHandle.
  port_.reset();
  EXPECT_EQ(AddTimer(h), ecBadHandle);
  EXPECT_EQ(InputWaiting(h), ecBadHandle);
  EXPECT_EQ(WriteByte(h, 'A'), ecBadHandle);
  EXPECT_EQ(ArmTimer(h, 1, 1, true), ecBadHandle);
  EXPECT_EQ(CarrierPresent(h), ecBadHandle);
}

TEST_F(VirtualPort, NothingIsDeliveredWhileSuspendedAndStaleExpiriesAreVoid) {
  // The 8-byte RING reply arrives at tick 10, and the two timers are due at ticks 5 and 20. All
  // three fall inside Run(2000) while delivery is suspended.
  modem_.Reply("\r\nRING\r\n", 10);
  port_->SetAvailTrigger(1);
  int t = port_->AddTimer();
  int stale = port_->AddTimer();
  port_->ArmTimer(t, 20, true);
  port_->ArmTimer(stale, 5, true);
  EXPECT_FALSE(port_->SuspendDelivery(true));
  Run(2000);
  EXPECT_TRUE(seen_.empty());
  // Re-arming while the earlier expiry waits voids that expiry.
  port_->ArmTimer(stale, 100, true);
  EXPECT_TRUE(port_->SuspendDelivery(false));
  // On resume, the held events come out within 1 ms: first the avail event, then timer t. The
  // voided 5-tick expiry of stale is not among them.
  Run(1);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].msg, TriggerAvailMsg);
  EXPECT_EQ(seen_[0].trigger, port_->AvailTrigger());
  EXPECT_EQ(seen_[1].msg, TriggerTimerMsg);
  EXPECT_EQ(seen_[1].trigger, t);
  EXPECT_EQ(port_->InputWaiting(), 8);
}

TEST_F(VirtualPort, DeliverPendingTakesInInputAndNeverNests) {
  // A tick is about 55 ms (182 ticks make 10 s). After Sleep(100), "OK" (tick 1) is due but "X"
  // (tick 2) is not, so DeliverPending takes in 2 bytes.
  modem_.Reply("OK", 1).Reply("X", 2);
  port_->SetAvailTrigger(1);
  // While suspended, DeliverPending takes the input in but delivers nothing.
  port_->SuspendDelivery(true);
  loop_.Sleep(100);
  EXPECT_EQ(port_->InputWaiting(), 0) << "input reaches the buffer when the service takes it in";
  port_->DeliverPending();
  EXPECT_EQ(port_->InputWaiting(), 2);
  EXPECT_TRUE(seen_.empty());
  port_->SuspendDelivery(false);
  // A handler that asks for pending events does not re-enter itself.
  int calls = 0;
  // The first handler call sleeps past tick 2 and then asks for pending events. This takes "X" in,
  // but its event must wait until this handler has returned.
  onEvent_ = [&](int, int) {
    if (++calls == 1) {
      loop_.Sleep(200);
      port_->DeliverPending();
    }
  };
  Run(1);
  // The second reply's event came after the first handler returned (the
  // fixture's handler fails on nesting).
  EXPECT_EQ(calls, 2);
  // 3 bytes waiting: "OK" plus "X".
  EXPECT_EQ(port_->InputWaiting(), 3);
}

TEST_F(VirtualPort, AvailThresholdAndOutputWatches) {
  // "ab" at tick 1 leaves 2 bytes, below the threshold of 3. "cd" at tick 2 brings the count to 4,
  // so the single event is stamped tick 2.
  modem_.Expect("AT\r").Reply("ab", 1).Reply("cd", 1);
  modem_.SetOutputModel(64, 100);  // the modem drains 100 bytes a second
  port_->SetAvailTrigger(3);
  ASSERT_EQ(port_->WriteText("AT\r"), 0);
  Run(1000);
  ASSERT_EQ(seen_.size(), 1u) << "one event once 3 bytes wait";
  EXPECT_EQ(seen_[0].msg, TriggerAvailMsg);
  EXPECT_EQ(seen_[0].tick, 2);
  seen_.clear();

  // At 100 bytes a second, 500 queued bytes take about 5000 ms to drain. That drain time is what
  // the watch's delay is checked against.
  ASSERT_EQ(port_->WriteText(std::string(500, 'd')), 0);
  EXPECT_EQ(port_->OutputQueued(), 500);
  int used = port_->AddStatusWatch(stOutputUsed);
  ASSERT_EQ(port_->ArmStatusWatch(used, 0, true), 0);
  const int64_t start = loop_.NowMs();
  ASSERT_TRUE(loop_.RunUntil([&] { return !seen_.empty(); }, 20000));
  EXPECT_EQ(seen_[0].msg, TriggerStatusMsg);
  EXPECT_EQ(seen_[0].trigger, used);
  EXPECT_NEAR(static_cast<double>(loop_.NowMs() - start), 5000.0, 100.0);
}

TEST_F(VirtualPort, HardwareFlowFollowsTheBufferLevels) {
  TPortOptions options;
  options.hwFlow = hwfUseRTS | hwfRequireCTS;
  options.bufferFull = 100;
  options.bufferResume = 10;
  // The flow options are given at construction, so this test builds its own modem and port and
  // leaves the fixture's pair idle.
  TScriptedModem modem(loop_);
  modem.Reply(std::string(120, 'r'), 1).Expect("held").Reply("OK");
  TSerialPort port(loop_, modem.Connect(), options);
  Run(200);
  EXPECT_EQ(port.InputWaiting(), 120);
  EXPECT_FALSE(modem.Rts()) << "RTS drops at BufferFull";
  std::vector<uint8_t> buf(120);
  // Reading 100 of 120 bytes leaves 20, still above the resume level of 10. Reading 15 more leaves
  // 5, at or below 10, so RTS rises.
  port.ReadBlock(buf.data(), 100);
  EXPECT_FALSE(modem.Rts()) << "still above BufferResume";
  port.ReadBlock(buf.data(), 15);
  EXPECT_TRUE(modem.Rts()) << "RTS rises at BufferResume";

  // With CTS low, the written text stays queued and OutputHeld reports it. Raising CTS lets the 4
  // bytes reach the modem.
  modem.SetCts(false);
  ASSERT_EQ(port.WriteText("held"), 0);
  Run(500);
  EXPECT_EQ(modem.Received(), "");
  EXPECT_TRUE(port.OutputHeld());
  modem.SetCts(true);
  Run(100);
  EXPECT_EQ(modem.Received(), "held");
  EXPECT_TRUE(modem.Finished()) << modem.Report();
}

TEST(ScriptedModem, RunsAConversationOnVirtualTime) {
  TVirtualLoop loop;
  TScriptedModem modem(loop);
  std::string page;
  modem.Expect("AT+FCLASS=1\r").Reply("\r\nOK\r\n", 2)
      .Expect("ATDT5551234\r").Reply("\r\nCONNECT\r\n", SecondsToTicks(20))
      .ReplyBytes({0xFF, 0x03, 0x80, 0x10, 0x03})
      .ExpectUntil("\x10\x03", &page).Carrier(false, 3).Reply("\r\nNO CARRIER\r\n");
  TTvComPort com(loop);
  com.SetComNumber(1);
  com.SetDeviceOpener(modem.Opener());
  com.SetBaud(9600);
  com.SetParity(pEven);
  com.SetDataBits(7);
  com.SetOpen(true);
  com.SetBaud(19200);
  EXPECT_EQ(modem.Settings().bitRate, 19200);
  EXPECT_EQ(modem.Settings().dataBits, 7) << "a new bit rate keeps the framing";
  EXPECT_EQ(modem.Settings().parity, pEven);
  com.SetDataBits(8);
  com.SetParity(pNone);

  com.SendText("AT+FCLASS=1\r");
  // The wait limit of 18 ticks is about 1 s, and "OK" was scheduled 2 ticks after the command, so
  // the clock stands at tick 2.
  EXPECT_TRUE(com.WaitForText("OK", 18, false, false));
  EXPECT_EQ(loop.NowTicks(), 2);
  com.SendText("ATDT5551234\r");
  EXPECT_FALSE(com.WaitForText("CONNECT", 18, true, false)) << "20 s have not passed";
  EXPECT_TRUE(com.WaitForText("CONNECT\r\n", SecondsToTicks(30), true, false));
  EXPECT_TRUE(com.WaitForText(std::string("\x10\x03", 2), 1, false, false));
  EXPECT_FALSE(com.CarrierPresent()) << "the modem starts without carrier";
  com.SendText(std::string("\x01\x02\x10\x10\x10\x03", 6));
  EXPECT_TRUE(com.WaitForText("NO CARRIER", 18, false, false));
  EXPECT_EQ(page, std::string("\x01\x02\x10\x10\x10\x03", 6));
  EXPECT_TRUE(modem.Finished()) << modem.Report();
  // The conversation as a whole stays under 25 s of virtual time: the 20 s connect delay plus a
  // few ticks.
  EXPECT_LT(loop.NowMs(), 25000);
}

TEST(ScriptedModem, SaysClearlyWhatTheProgramSentInstead) {
  TVirtualLoop loop;
  TScriptedModem modem(loop);
  // The script has three steps: expect, reply, expect. The wrong command therefore fails at step
  // 3, and CR is shown as <CR>.
  modem.Expect("AT\r").Reply("OK\r\n", 1).Expect("AT+FCLASS=1\r");
  TSerialPort port(loop, modem.Connect());
  port.WriteText("AT\r");
  // Advancing 100 ms before the wrong command is what puts "0.100 s" into the failure text.
  loop.Advance(100);
  port.WriteText("AT+FCLASS=2\r");
  EXPECT_TRUE(modem.Failed());
  EXPECT_FALSE(modem.Finished());
  EXPECT_EQ(modem.Failure(),
            "step 3 (expect \"AT+FCLASS=1<CR>\"): the program sent \"AT+FCLASS=2<CR>\" at 0.100 s");
  EXPECT_NE(modem.Report().find("OK<CR><LF>"), std::string::npos) << modem.Report();

  TScriptedModem strict(loop);
  strict.Expect("ATZ\r");
  TSerialPort other(loop, strict.Connect());
  // The loop already stands at 100 ms, yet this failure says 0.000 s. Times are counted from this
  // modem's start, not the loop's.
  other.WriteText("ATZ\rATH\r");
  EXPECT_EQ(strict.Failure(), "after the script ended, the program sent \"ATH<CR>\" at 0.000 s");

  TScriptedModem waiting(loop);
  waiting.Expect("ATA\r");
  TSerialPort third(loop, waiting.Connect());
  // A partial match such as "AT" is not yet a failure. The report shows the step it stopped at and
  // the bytes seen so far.
  third.WriteText("AT");
  EXPECT_NE(waiting.Report().find("stopped at step 1 of 1 (expect \"ATA<CR>\"), having seen \"AT\""),
            std::string::npos)
      << waiting.Report();
}

TEST(ScriptedModem, ADeviceThatVanishesIsAnErrorTheOwnerSees) {
  TVirtualLoop loop;
  TScriptedModem modem(loop);
  // The device disappears 5 ticks after it receives ATA.
  modem.Expect("ATA\r").Vanish(5);
  TTvComPort com(loop);
  com.SetComNumber(3);
  com.SetDeviceOpener(modem.Opener());
  int code = 0;
  com.SetOnLineError([&](int c, const std::string&) { code = c; });
  com.SetOpen(true);
  com.SendText("ATA\r");
  EXPECT_FALSE(com.WaitForText("CONNECT", SecondsToTicks(60), true, false));
  EXPECT_LT(loop.NowMs(), 1000) << "the wait ends when the device goes";
  // The line-error callback only runs once the loop gets a turn, so code is still 0 until RunOnce.
  loop.RunOnce(0);
  EXPECT_EQ(code, ecGetBlockFail);
  // After the device has gone, a write throws EPutBlockFail. Closing afterwards must still work.
  EXPECT_THROW(com.SendText("ATH\r"), EPutBlockFail);
  com.SetOpen(false);
}

}  // namespace
}  // namespace tv
