/*
 * Ties the line device calls of the serial layer to a bridged emulated modem on the loop's virtual
 * clock. Reads, writes and discards first call SyncTo with the loop's time, so that the replies
 * due by then are taken in. Reads and writes then call ScheduleWakeup, which keeps one loop timer
 * for each distinct reply time and calls the port's wakeup when that timer fires. WaitInput sleeps
 * the loop until the next reply or the limit, whichever comes first.
 */
#include "emulated_line_device.h"

namespace tv::test {

void EmulatedLineDevice::SetWakeup(std::function<void()> wakeup) {
  wakeup_ = std::move(wakeup);
  if (wakeup_) ScheduleWakeup();
}

long EmulatedLineDevice::Read(uint8_t* data, size_t size) {
  modem_.SyncTo(loop_.NowMs());
  size_t n = 0;
  int byte;
  while (n < size && (byte = modem_.Modem().ReadByte()) >= 0) data[n++] = static_cast<uint8_t>(byte);
  ScheduleWakeup();
  return static_cast<long>(n);
}

long EmulatedLineDevice::Write(const uint8_t* data, size_t size) {
  modem_.SyncTo(loop_.NowMs());
  modem_.Modem().WriteBlock(data, size);
  ScheduleWakeup();
  return static_cast<long>(size);
}

void EmulatedLineDevice::DiscardInput() {
  modem_.SyncTo(loop_.NowMs());
  modem_.Modem().DiscardInput();
}

void EmulatedLineDevice::WaitInput(TEventLoop& loop, int64_t ms) {
  const int64_t now = loop.NowMs();
  int64_t until = now + ms;
  const int64_t next = modem_.NextReplyAt();
  if (next >= 0 && next < until) until = next;
  if (until > now) loop.Sleep(until - now);
}

void EmulatedLineDevice::ScheduleWakeup() {
  const int64_t next = modem_.NextReplyAt();
  // The set keeps two calls for the same reply time from starting two timers.
  if (next < 0 || !wakeup_ || wakeups_.count(next)) return;
  wakeups_.insert(next);
  // The timer holds the shared `alive` flag, so it does nothing once the device has been
  // destroyed.
  loop_.StartTimer(std::max<int64_t>(0, next - loop_.NowMs()), [this, next, alive = alive_] {
    if (!*alive) return;
    wakeups_.erase(next);
    modem_.SyncTo(loop_.NowMs());
    if (wakeup_) {
      // The copy keeps the callback alive even if the call replaces wakeup_.
      auto wakeup = wakeup_;
      wakeup();
    }
    ScheduleWakeup();
  });
}

}  // namespace tv::test
