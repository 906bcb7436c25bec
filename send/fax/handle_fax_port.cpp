/*
 * Implements the engine's FaxPort over a port handle. Every call looks the port up again through
 * Port() and forwards to the serial port when the handle still names one. When it does not, calls
 * that report a status answer ecBadHandle, counts and rates answer 0, a read answers -1, carrier
 * and suspension answer false, and the void calls do nothing. handlerSet_ records whether a
 * trigger handler was installed through this object, so the destructor removes only that one.
 * Ticks and Delay go to the event loop rather than the port, so they keep working after the port
 * is gone.
 */
#include "send/fax/handle_fax_port.h"

#include "platform/loop/event_loop.h"
#include "platform/core/error_codes.h"

namespace tv {

// handlerSet_ is true only after a SetHandler that returned 0 and no RemoveHandler since, so a
// handler that another component later put on the same port is not removed here.
THandleFaxPort::~THandleFaxPort() {
  if (handlerSet_) RemoveHandler();
}

bool THandleFaxPort::Alive() const { return Port() != nullptr; }

int THandleFaxPort::InputWaiting() {
  TSerialPort* p = Port();
  return p ? p->InputWaiting() : 0;
}

int THandleFaxPort::ReadByte() {
  TSerialPort* p = Port();
  // A vanished port reads as -1, the same answer each time, so a reader polling it gets nothing
  // rather than a byte.
  return p ? p->ReadByte() : -1;
}

int THandleFaxPort::WriteBlock(const uint8_t* data, size_t size) {
  TSerialPort* p = Port();
  return p ? p->WriteBlock(data, size) : ecBadHandle;
}

int THandleFaxPort::OutputQueued() {
  TSerialPort* p = Port();
  return p ? p->OutputQueued() : 0;
}

int THandleFaxPort::OutputRoom() {
  TSerialPort* p = Port();
  return p ? p->OutputRoom() : 0;
}

void THandleFaxPort::DiscardInput() {
  if (TSerialPort* p = Port()) p->DiscardInput();
}

void THandleFaxPort::DiscardOutput() {
  if (TSerialPort* p = Port()) p->DiscardOutput();
}

void THandleFaxPort::SetLineSignals(bool dtr, bool rts) {
  if (TSerialPort* p = Port()) p->SetLineSignals(dtr, rts);
}

bool THandleFaxPort::CarrierPresent() {
  TSerialPort* p = Port();
  // The short-circuit makes a missing port report no carrier.
  return p && p->CarrierPresent();
}

int THandleFaxPort::SetBitRate(int rate) {
  TSerialPort* p = Port();
  return p ? p->SetBitRate(rate) : ecBadHandle;
}

int THandleFaxPort::BitRate() {
  TSerialPort* p = Port();
  return p ? p->BitRate() : 0;
}

void THandleFaxPort::SetSoftwareFlow(FaxFlow flow) {
  // Output and Input map to the matching serial setting; any other FaxFlow value turns software
  // flow control off.
  if (TSerialPort* p = Port())
    p->SetSoftwareFlow(flow == FaxFlow::Output ? sfOutput
                       : flow == FaxFlow::Input ? sfInput
                                                : sfOff);
}

// Reuses the port's existing available-data trigger when its handle is above 0; a handle of 0 or
// below counts as none, and one is registered with a count of 1, whose return value is passed on.
int THandleFaxPort::AvailTrigger() {
  TSerialPort* p = Port();
  if (!p) return ecBadHandle;
  int handle = p->AvailTrigger();
  return handle > 0 ? handle : p->SetAvailTrigger(1);
}

int THandleFaxPort::AddTimer() {
  TSerialPort* p = Port();
  return p ? p->AddTimer() : ecBadHandle;
}

int THandleFaxPort::ArmTimer(int handle, long ticks, bool active) {
  TSerialPort* p = Port();
  return p ? p->ArmTimer(handle, ticks, active) : ecBadHandle;
}

int THandleFaxPort::AddStatusWatch(int kind) {
  TSerialPort* p = Port();
  return p ? p->AddStatusWatch(kind) : ecBadHandle;
}

int THandleFaxPort::ArmStatusWatch(int handle, int level, bool active) {
  TSerialPort* p = Port();
  return p ? p->ArmStatusWatch(handle, level, active) : ecBadHandle;
}

int THandleFaxPort::DropTrigger(int handle) {
  TSerialPort* p = Port();
  return p ? p->DropTrigger(handle) : ecBadHandle;
}

// The port's trigger handler takes three arguments; the wrapper drops the third and passes only
// msg and trigger on. handlerSet_ follows the return code, so a failed install leaves the
// destructor with nothing to remove.
int THandleFaxPort::SetHandler(Handler handler) {
  TSerialPort* p = Port();
  if (!p) return ecBadHandle;
  const int rc = p->SetTriggerHandler(
      [handler = std::move(handler)](int msg, int trigger, int32_t) { handler(msg, trigger); });
  handlerSet_ = rc == 0;
  return rc;
}

void THandleFaxPort::RemoveHandler() {
  // The flag is cleared before the lookup, so even with the port already gone the destructor will
  // not try again.
  handlerSet_ = false;
  if (TSerialPort* p = Port()) p->RemoveTriggerHandler();
}

bool THandleFaxPort::SuspendDelivery(bool on) {
  TSerialPort* p = Port();
  return p ? p->SuspendDelivery(on) : false;
}

void THandleFaxPort::DeliverPending() {
  if (TSerialPort* p = Port()) p->DeliverPending();
}

// Time comes from the event loop, so under a test loop with virtual time the engine's clock and
// waits follow that loop.
uint64_t THandleFaxPort::Ticks() { return static_cast<uint64_t>(loop_.NowTicks()); }

void THandleFaxPort::Delay(int milliseconds) { loop_.Sleep(milliseconds); }

}  // namespace tv
