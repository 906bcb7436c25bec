// The engine's port as the fax components hand it over: a PortHandle, looked
// up in the serial port service on every call. A port that was closed while
// the session still knew it answers -1001 (and no bytes, no room) instead of
// leaving the engine with a stale reference; time still runs on the port's
// event loop, so the engine's waits keep their length.
#pragma once

#include "engine/session/fax_port.h"

namespace tv {

class TEventLoop;

class THandleFaxPort : public FaxPort {
 public:
  THandleFaxPort(PortHandle handle, TEventLoop& loop) : handle_(handle), loop_(loop) {}
  ~THandleFaxPort() override;

  PortHandle Handle() const { return handle_; }
  // True while the handle names an open port.
  bool Alive() const;

  int InputWaiting() override;
  int ReadByte() override;
  int WriteBlock(const uint8_t* data, size_t size) override;
  int OutputQueued() override;
  int OutputRoom() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  void SetLineSignals(bool dtr, bool rts) override;
  bool CarrierPresent() override;
  int SetBitRate(int rate) override;
  int BitRate() override;
  void SetSoftwareFlow(FaxFlow flow) override;
  int AvailTrigger() override;
  int AddTimer() override;
  int ArmTimer(int handle, long ticks, bool active) override;
  int AddStatusWatch(int kind) override;
  int ArmStatusWatch(int handle, int level, bool active) override;
  int DropTrigger(int handle) override;
  int SetHandler(Handler handler) override;
  void RemoveHandler() override;
  bool SuspendDelivery(bool on) override;
  void DeliverPending() override;
  uint64_t Ticks() override;
  void Delay(int milliseconds) override;

 private:
  TSerialPort* Port() const { return TSerialPort::Find(handle_); }
  PortHandle handle_;
  TEventLoop& loop_;
  // Whether the port's trigger handler is the one set through this object
  // (another component may use the same port later).
  bool handlerSet_ = false;
};

}  // namespace tv
