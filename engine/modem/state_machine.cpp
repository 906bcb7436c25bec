#include "engine/modem/state_machine.h"

#include "engine/class1/t30_frames.h"
#include "engine/class2/class2_reports.h"
#include "engine/modem/machine_helpers.h"
#include "engine/modem/response_assembler.h"
#include "engine/session/fax_session.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

const StateRow* RowOf(const FaxMachine& machine, int state) {
  for (int i = 0; i < machine.rowCount; ++i)
    if (machine.rows[i].state == state) return &machine.rows[i];
  return nullptr;
}

StateRun RunOf(const FaxMachine& machine, int state) {
  const StateRow* row = RowOf(machine, state);
  return row ? row->run : StateRun::kOnEvent;
}

// A Class 1 frame completed on the way to a reply line. False when it
// decided the next state.
bool TakeFrame(const FaxMachine& machine, FaxSession& s, uint8_t rules) {
  FaxModemData& m = s.modem;
  m.retrain = false;
  int rc = ParseReceivedFrame(s, m.responseLine);
  ArmTimeout(s, m.responseTimeout);
  if (rc == ecCancelRequested) {  // DCN
    if (rules & rrDcnEnds) {
      s.common.error = ecOK;
      return true;
    }
    FailCall(s, ecCancelRequested);
    return false;
  }
  return machine.takeFrame(s, rc);
}

// Feeds received characters to the response assembler until a complete
// non-empty line has been taken or no character is left (the rest stays in
// the port for the next event); frames completed on the way are parsed at
// once. True when a line is ready for the state; false when the state must
// not run (no line yet, or a frame or the line decided the next state).
bool TakeReply(const FaxMachine& machine, FaxSession& s, uint8_t rules) {
  FaxPort* port = s.common.port;
  FaxModemData& m = s.modem;
  while (port->InputWaiting() > 0) {
    int byte = port->ReadByte();
    if (byte < 0) break;
    Assembled what = AssembleResponseByte(m, static_cast<uint8_t>(byte));
    if (what == Assembled::Frame) {
      if (!TakeFrame(machine, s, rules)) return false;
      continue;
    }
    if (what != Assembled::Line) continue;
    if ((rules & rrSkipRing) && ResponseText(s) == "RING") {
      ClearResponse(m);
      continue;
    }
    // +FCERROR is no ERROR: the modem heard V.21 where it waited for page
    // data or training (the far end repeats its frames); the state reads it.
    if (ResponseHas(s, "ERROR") && !(rules & rrOwnError) && !ResponseHas(s, "+FCERROR")) {
      FailCall(s, ecFaxBadModemResult);
      return false;
    }
    if (!IsClass1(s) && !(rules & rrOwnHangup) &&
        IsClass2Report(m, ResponseText(s), c2HangupReport)) {
      m.hangupCode = Class2HangupCode(ResponseText(s));
      FailCall(s, machine.hangupError);
      return false;
    }
    return true;
  }
  return false;
}

void RunOneState(const FaxMachine& machine, FaxSession& s, int event, int handle) {
  const StateRow* row = RowOf(machine, s.state);
  if (row && row->run == StateRun::kOnReply) {
    if (event == TriggerTimerMsg && handle == s.common.timeoutTimer) {
      machine.onTimeout(s);
      return;
    }
    if (handle != s.common.availHandle || !TakeReply(machine, s, row->reply)) return;
  }
  machine.runState(s, event, handle);
}

}  // namespace

void RunStateMachine(const FaxMachine& machine, FaxSession& s, int event, int handle) {
  s.machine = &machine;
  if (s.state == machine.endState) return;
  if (!FaxStepPrologue(s, event, handle, machine.abortState)) return;
  FaxPort* port = s.common.port;
  for (;;) {
    RunOneState(machine, s, event, handle);
    if (s.state == machine.endState) return;
    StateRun run = RunOf(machine, s.state);
    bool again = run == StateRun::kAtOnce ||
                 ((run == StateRun::kOnReply || run == StateRun::kOnInput) &&
                  port->InputWaiting() > 0);
    if (!again) return;
    event = TriggerAvailMsg;
    handle = s.common.availHandle;
  }
}

void FailCall(FaxSession& s, int code) {
  ReportFaxError(s, code);
  s.state = s.machine->abortState;
}

void EndRun(FaxSession& s) {
  FinishFaxSession(s);
  s.modem.modemInitialised = false;
  s.state = s.machine->endState;
}

}  // namespace tv
