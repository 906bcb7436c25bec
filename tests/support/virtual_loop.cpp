/*
 * Implements the virtual loop on the shared TLoopTables, with a millisecond counter in Impl as the
 * clock. Timers are stored with absolute due times, and RunOnce and Advance move the counter
 * forward only to a timer's due time or by the given wait.
 */
#include "tests/support/virtual_loop.h"

#include <poll.h>

#include "platform/loop/loop_tables.h"

namespace tv {

struct TVirtualLoop::Impl {
  int64_t now = 0;
  TLoopTables tables;

  bool RunTimersDueBy(int64_t limit) {
    return tables.RunTimersDueBy(limit, [this](int64_t due) {
      // Each timer that runs raises the clock to its own due time, never lowering it, so a
      // callback sees NowMs equal to its moment.
      if (due > now) now = due;
    });
  }
  // Real descriptors are polled without waiting: virtual time cannot wait
  // for them.
  bool PollWatches() { return tables.PollWatches(0); }
};

TVirtualLoop::TVirtualLoop(int64_t startMs) : impl_(std::make_unique<Impl>()) {
  impl_->now = startMs;
}
TVirtualLoop::~TVirtualLoop() = default;

int64_t TVirtualLoop::NowMs() { return impl_->now; }

int TVirtualLoop::WatchFd(int fd, unsigned events, FdCallback cb) {
  return impl_->tables.AddWatch(fd, events, std::move(cb));
}

void TVirtualLoop::SetWatchEvents(int watchId, unsigned events) {
  impl_->tables.SetWatchEvents(watchId, events);
}

void TVirtualLoop::Unwatch(int watchId) { impl_->tables.RemoveWatch(watchId); }

int TVirtualLoop::StartTimer(int64_t delayMs, Callback cb) {
  // Negative delays count as zero: the timer is due at once and runs on the next RunOnce.
  return impl_->tables.AddTimer(impl_->now + (delayMs > 0 ? delayMs : 0), std::move(cb));
}

void TVirtualLoop::CancelTimer(int timerId) { impl_->tables.CancelTimer(timerId); }

void TVirtualLoop::Sleep(int64_t ms) {
  if (ms > 0) impl_->now += ms;
}

// A negative fd is never readable. The whole wait passes virtually between the two checks.
bool TVirtualLoop::WaitReadable(int fd, int64_t maxWaitMs) {
  auto readable = [fd] {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) > 0;
  };
  if (readable()) return true;
  Sleep(maxWaitMs);
  return readable();
}

bool TVirtualLoop::RunOnce(int64_t maxWaitMs) {
  bool ran = impl_->PollWatches();
  if (impl_->RunTimersDueBy(impl_->now)) ran = true;
  if (ran) return true;
  // Nothing was due now. For example, at 1000 with the next timer due at 1500, a wait of 600 runs
  // that timer and the clock reads 1500, while a wait of 400 moves the clock to 1400 and returns
  // false.
  int64_t wait = maxWaitMs < 0 ? 0 : maxWaitMs;
  if (impl_->tables.HasTimers() && impl_->tables.NextDue() - impl_->now <= wait) {
    return impl_->RunTimersDueBy(impl_->tables.NextDue());
  }
  impl_->now += wait;
  return false;
}

void TVirtualLoop::Advance(int64_t ms) {
  const int64_t target = impl_->now + (ms > 0 ? ms : 0);
  // Runs the earliest due timers one moment at a time and loops, because timers they start may
  // also fall within target. At 0 with target 100 and a timer due at 30, the clock reads 30 while
  // it runs, then 100.
  for (;;) {
    impl_->PollWatches();
    if (!impl_->tables.HasTimers() || impl_->tables.NextDue() > target) break;
    impl_->RunTimersDueBy(impl_->tables.NextDue());
  }
  impl_->now = target;
}

int64_t TVirtualLoop::NextTimerInMs() {
  if (!impl_->tables.HasTimers()) return -1;
  int64_t d = impl_->tables.NextDue() - impl_->now;
  // An overdue timer reports 0, not a negative delay.
  return d < 0 ? 0 : d;
}

}  // namespace tv
