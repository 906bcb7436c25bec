/*
 * Tests the tick clock's integer conversions and two event loops. The virtual loop's time moves
 * only when it is run, slept or advanced, so timer order and deadlines come out exact. The poll
 * loop waits on real descriptors and is driven here by a pipe and a real-time timer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/loop/poll_loop.h"
#include "platform/loop/tick_clock.h"
#include "tests/support/virtual_loop.h"

namespace tv {
namespace {

TEST(TickClock, ConvertsSecondsAndTicksInIntegerArithmetic) {
  struct Case {
    // Each row converts seconds to ticks and those ticks back, and every row returns to the
    // seconds it started from.
    int64_t seconds, ticks, back;
  } cases[] = {
      {0, 0, 0}, {1, 18, 1}, {10, 182, 10}, {60, 1092, 60}, {61, 1110, 61}, {3600, 65543, 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds << " s";
    EXPECT_EQ(TicksToSeconds(c.ticks), c.back) << c.ticks << " ticks";
  }
  // 100 ms is less than two 55 ms ticks but rounds up to 2, and 18 ticks give back 990 ms.
  EXPECT_EQ(MsToTicks(100), 2);  // a wait is never shorter than asked
  EXPECT_EQ(TicksToMs(18), 990);
}

TEST(VirtualLoop, RunsTimersInTimeThenStartOrderWithoutWaiting) {
  TVirtualLoop loop;
  std::vector<std::string> order;
  loop.StartTimer(200, [&] { order.push_back("b@" + std::to_string(loop.NowMs())); });
  loop.StartTimer(100, [&] { order.push_back("a@" + std::to_string(loop.NowMs())); });
  loop.StartTimer(200, [&] { order.push_back("c@" + std::to_string(loop.NowMs())); });
  int cancelled = loop.StartTimer(150, [&] { order.push_back("cancelled"); });
  loop.CancelTimer(cancelled);
  loop.CancelTimer(cancelled);  // harmless a second time
  // RunUntil jumps virtual time to each due timer instead of waiting, and b and c, both due at
  // 200, run in the order they were started.
  EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 3; }, 60000));
  EXPECT_EQ(order, (std::vector<std::string>{"a@100", "b@200", "c@200"}));
  EXPECT_EQ(loop.NowMs(), 200);
  // -1 means no timer is left pending, the cancelled one included.
  EXPECT_EQ(loop.NextTimerInMs(), -1);
}

TEST(VirtualLoop, SleepMovesTimeButDispatchesNothing) {
  TVirtualLoop loop;
  bool fired = false;
  loop.StartTimer(55, [&] { fired = true; });
  // Sleep moves the clock 10000 ms without dispatching, and 10000 / 55 gives 181 whole ticks.
  loop.Sleep(10000);
  EXPECT_FALSE(fired);
  EXPECT_EQ(loop.NowMs(), 10000);
  EXPECT_EQ(loop.NowTicks(), 181);
  EXPECT_TRUE(loop.RunOnce(0));  // overdue timers run at the next dispatch
  EXPECT_TRUE(fired);
}

TEST(VirtualLoop, RunUntilGivesUpAtTheDeadlineOfVirtualTime) {
  TVirtualLoop loop;
  // The predicate never holds, so RunUntil returns false with the clock stopped exactly at its
  // deadline, 1092 ticks of 55 ms.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, SecondsToTicks(60) * kTickMs));
  EXPECT_EQ(loop.NowMs(), 1092 * 55);
}

TEST(VirtualLoop, AdvanceRunsTimersAtTheirOwnMoment) {
  TVirtualLoop loop;
  std::vector<int64_t> at;
  loop.StartTimer(30, [&] {
    at.push_back(loop.NowMs());
    // Started inside the first callback at 30 ms, this timer falls due at 60, still within the 100
    // ms Advance, so it runs too.
    loop.StartTimer(30, [&] { at.push_back(loop.NowMs()); });
  });
  loop.Advance(100);
  EXPECT_EQ(at, (std::vector<int64_t>{30, 60}));
  EXPECT_EQ(loop.NowMs(), 100);
}

TEST(PollLoop, DispatchesDescriptorsAndTimers) {
  TPollLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  int watch = loop.WatchFd(fds[0], TEventLoop::ioRead, [&](unsigned ev) {
    char buf[16];
    if (ev & TEventLoop::ioRead) got.append(buf, ::read(fds[0], buf, sizeof buf));
  });
  bool timer = false;
  const int64_t start = loop.NowMs();
  loop.StartTimer(20, [&] { timer = true; });
  ASSERT_EQ(::write(fds[1], "hi", 2), 2);
  EXPECT_TRUE(loop.RunUntil([&] { return got == "hi" && timer; }, 2000));
  EXPECT_GE(loop.NowMs() - start, 20);
  // A watch without events is not dispatched for readable data.
  loop.SetWatchEvents(watch, 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  loop.RunOnce(20);
  EXPECT_EQ(got, "hi");
  loop.Unwatch(watch);
  // The x written after events were cleared was never read, so the descriptor is still readable
  // after the watch is gone.
  EXPECT_TRUE(loop.WaitReadable(fds[0], 0));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tv
