/*
 * Drives the modem through the session's port. Every command goes out after its pause with CR,
 * then empties the reply line and arms the time-out and wait deadline, so the state machines read
 * the answer on later events. The synchronous path suspends trigger delivery, reads lines itself
 * until the deadline and empties the input before restoring delivery; hang-ups, the DTR reset,
 * rate switches and dialling build on these.
 */
#include "engine/modem/modem_commands.h"

#include "engine/class2/class2_reports.h"
#include "engine/modem/response_assembler.h"
#include "engine/session/fax_records.h"
#include "engine/session/fax_session.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

constexpr int kPollMs = 10;

int SendWithPause(FaxSession& s, const std::string& command, int pauseMs) {
  FaxPort* port = s.common.port;
  if (!port) return ecBadHandle;
  port->Delay(pauseMs);
  int rc = WriteModem(s, command + "\r");
  ClearResponse(s.modem);
  ArmTimeout(s, s.modem.responseTimeout);
  s.modem.waitDeadline = port->Ticks() + s.modem.responseTimeout;
  return rc;
}

}  // namespace

bool ReadSyncLine(FaxSession& s, std::string& line) {
  FaxPort* port = s.common.port;
  bool complete = false;
  line.clear();
  for (;;) {
    while (port->InputWaiting() > 0) {
      int byte = port->ReadByte();
      if (byte < 0) break;
      if (AssembleSyncByte(line, complete, static_cast<uint8_t>(byte))) return true;
    }
    // The deadline is checked only once no byte waits, so a line whose bytes have already arrived
    // still completes late.
    if (port->Ticks() >= s.modem.waitDeadline) return false;
    port->DeliverPending();
    if (port->InputWaiting() == 0) port->Delay(kPollMs);
  }
}

int WriteModem(FaxSession& s, const std::vector<uint8_t>& bytes) {
  if (!s.common.port) return ecBadHandle;
  return s.common.port->WriteBlock(bytes.data(), bytes.size());
}

int WriteModem(FaxSession& s, const std::string& text) {
  if (!s.common.port) return ecBadHandle;
  return s.common.port->WriteBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int SendCommand(FaxSession& s, const std::string& command) {
  return SendWithPause(s, command, kCommandPauseMs);
}

int SendFrameCommand(FaxSession& s, const std::string& command) {
  return SendWithPause(s, command, kFrameCommandPauseMs);
}

int SendCommandAfter(FaxSession& s, const std::string& command, int pauseMs) {
  return SendWithPause(s, command, pauseMs);
}

bool SendCommandWait(FaxSession& s, const std::string& command, std::string* reply,
                     int replyTicks) {
  FaxPort* port = s.common.port;
  if (!port) return false;
  bool previous = port->SuspendDelivery(true);
  bool accepted = false;
  if (reply) reply->clear();
  if (SendCommand(s, command) == ecOK) {
    // A positive replyTicks replaces the deadline SendCommand set from the response time-out.
    if (replyTicks > 0) s.modem.waitDeadline = port->Ticks() + replyTicks;
    std::string line;
    while (ReadSyncLine(s, line)) {
      if (line == command) continue;  // the modem's echo
      if (Contains(line, "ERROR")) break;
      if (Contains(line, "OK")) {
        accepted = true;
        break;
      }
      // Any other line is the reply text; acceptance then needs only one more line to arrive
      // before the deadline.
      if (reply) *reply = line;
      std::string next;
      accepted = ReadSyncLine(s, next);
      break;
    }
  }
  // Leftover replies are drained and discarded so none reaches a state machine once delivery
  // resumes.
  port->DeliverPending();
  while (port->InputWaiting() > 0 && port->ReadByte() >= 0) {
  }
  port->DiscardInput();
  // Restoring the earlier setting keeps an enclosing suspension, such as QueryFaxClasses', in
  // force.
  port->SuspendDelivery(previous);
  return accepted;
}

bool QueryFaxClasses(FaxSession& s, bool withInit, FaxClassSupport& support) {
  support = FaxClassSupport{};
  FaxPort* port = s.common.port;
  if (!port) return false;
  bool previous = port->SuspendDelivery(true);
  bool answered = true;
  if (withInit) {
    // Two attempts: the modem as the port found it, then after a reset.
    answered = SendCommandWait(s, s.modem.engineInit, nullptr, kInitProbeTicks);
    if (!answered) {
      ResetModemByDtr(s);
      answered = SendCommandWait(s, s.modem.engineInit);
    }
  }
  std::string reply;
  if (answered) answered = SendCommandWait(s, "AT+FCLASS=?", &reply);
  if (answered) support = ParseFaxClassReply(reply);
  port->SuspendDelivery(previous);
  return answered;
}

void SetFaxClass(FaxSession& s, int faxClass) {
  if (faxClass != kFaxClassDetect) {
    s.common.faxClass = faxClass;
    return;
  }
  FaxClassSupport support;
  // The result goes unchecked: without a reply support stays all false, giving kFaxClassNone; a
  // reply listing 1, 2 and 2.0 gives kFaxClass20.
  QueryFaxClasses(s, true, support);
  s.common.faxClass = support.class20  ? kFaxClass20
                      : support.class2 ? kFaxClass2
                      : support.class1 ? kFaxClass1
                                       : kFaxClassNone;
}

void ResetModemByDtr(FaxSession& s) {
  FaxPort* port = s.common.port;
  if (!port) return;
  // Buffers are emptied first, so no stale byte follows the reset; both line signals then drop and
  // rise again with the pauses.
  port->DiscardOutput();
  port->DiscardInput();
  port->SetLineSignals(false, false);
  port->Delay(kDtrDropMs);
  port->SetLineSignals(true, true);
  port->Delay(kDtrSettleMs);
}

void SwitchToInitRate(FaxSession& s) {
  FaxModemData& m = s.modem;
  // Does nothing without an init rate or when already at it, so repeated calls switch only once.
  if (!s.common.port || m.initBaud == 0 || m.atInitBaud) return;
  s.common.port->Delay(static_cast<int>(TicksToMs(kBitRateSwitchTicks)));
  s.common.port->SetBitRate(m.initBaud);
  m.atInitBaud = true;
}

void SwitchToNormalRate(FaxSession& s) {
  FaxModemData& m = s.modem;
  if (!s.common.port || !m.atInitBaud) return;
  s.common.port->Delay(static_cast<int>(TicksToMs(kBitRateSwitchTicks)));
  // A normalBaud of 0 leaves the rate unchanged but still clears atInitBaud.
  if (m.normalBaud != 0) s.common.port->SetBitRate(m.normalBaud);
  m.atInitBaud = false;
}

void TransmitHangup(FaxSession& s) {
  FaxPort* port = s.common.port;
  if (!port) return;
  // With carrier, the +++ escape, surrounded by guard silence, precedes ATH0, and a DTR reset
  // follows if carrier outlasts it.
  if (port->CarrierPresent()) {
    port->Delay(kEscapeGuardMs);
    WriteModem(s, std::string("+++"));
    port->Delay(kEscapeGuardMs);
    SendCommand(s, "ATH0");
    port->Delay(kEscapeGuardMs);
    port->DiscardInput();
    if (port->CarrierPresent()) ResetModemByDtr(s);
  } else {
    SendCommand(s, "ATH0");
    port->Delay(kEscapeGuardMs);
    port->DiscardInput();
  }
}

void ReceiveHangup(FaxSession& s) {
  FaxPort* port = s.common.port;
  if (!port) return;
  // Receiving, the DTR reset comes first, then the guarded escape and ATH.
  ResetModemByDtr(s);
  port->Delay(kEscapeGuardMs);
  WriteModem(s, std::string("+++"));
  port->Delay(kEscapeGuardMs);
  SendCommand(s, "ATH");
  port->Delay(kEscapeGuardMs);
  port->DiscardInput();
}

int SendDialString(FaxSession& s) {
  int rc = SendCommand(s, DialString(s.modem.toneDial, s.modem.dialPrefix, s.common.phoneNumber));
  // Armed after SendCommand, so the dial wait replaces the response time-out.
  ArmTimeout(s, s.modem.dialWait);
  return rc;
}

void FillClass2CommandTable(FaxSession& s) {
  bool class20 = s.common.faxClass == kFaxClass20;
  // Must follow SetFaxClass, since the names depend on the stored class.
  for (int i = 0; i < c2EntryCount; ++i) s.modem.class2Commands[i] = Class2Name(class20, i);
}

}  // namespace tv
