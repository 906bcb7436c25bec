// The port service under the Qt event loop: descriptors through
// QSocketNotifier, timers through single-shot QTimers, time on the
// monotonic clock (QElapsedTimer).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/loop/event_loop.h"

namespace tv {

class TQtEventLoop : public TEventLoop {
 public:
  TQtEventLoop();
  ~TQtEventLoop() override;

  int64_t NowMs() override;
  int WatchFd(int fd, unsigned events, FdCallback cb) override;
  void SetWatchEvents(int watchId, unsigned events) override;
  void Unwatch(int watchId) override;
  int StartTimer(int64_t delayMs, Callback cb) override;
  void CancelTimer(int timerId) override;
  void Sleep(int64_t ms) override;
  bool WaitReadable(int fd, int64_t maxWaitMs) override;
  // Processes Qt events (waiting at most maxWaitMs for one). It runs only
  // inside a wait that yields (a modem reply awaited with the window kept
  // painted), so user input is held until the wait is over: a click there
  // would reach a form whose own code is still on the stack.
  bool RunOnce(int64_t maxWaitMs) override;
  // Timers and notifiers done with and not deleted yet (they are deleted
  // once none of their signals can be on the stack).
  size_t BuriedObjects() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The program's one Qt event loop for the serial ports of its forms, made at
// the first call (a QCoreApplication must exist before it is used).
TQtEventLoop& ProgramEventLoop();

}  // namespace tv
