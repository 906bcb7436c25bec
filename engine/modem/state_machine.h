// What the transmit and the receive state machines are built of: the
// property columns of a state table, the step loop that runs states until
// one must wait, taking the modem's reply for a state, and failing a call
// with an error code.
#pragma once

#include <cstdint>

namespace tv {

struct FaxSession;

// When a state runs (the "runs" column of a state table).
enum class StateRun : uint8_t {
  kAtOnce,   // within the same event, right after the state before it
  kOnReply,  // on a complete reply line; again at once while characters wait
  kOnInput,  // on any event; again at once while characters wait
  kOnEvent,  // on the next event only (a timer, an output watch, new data)
};

// How a kOnReply state takes replies (the "reply" column), as flags. By
// default ERROR and an unexpected Class 2 / 2.0 hang-up report end the call
// before the state sees them, and a DCN frame is a cancel.
enum : uint8_t {
  rrDefault = 0,
  rrOwnError = 1,   // the state reads ERROR itself
  rrOwnHangup = 2,  // the state reads the hang-up report itself
  rrSkipRing = 4,   // RING is no reply here (a call rang during the set-up)
  rrDcnEnds = 8,    // DCN is the normal end of the call
};

struct StateRow {
  int state;
  StateRun run;
  uint8_t reply = rrDefault;
};

// One direction's machine: its state table and the procedures that differ.
struct FaxMachine {
  const StateRow* rows;
  int rowCount;
  int abortState;  // reports, hangs up, then ends the run or waits for the next fax
  int endState;    // the run is over
  int hangupError; // the code of an unexpected Class 2 / 2.0 hang-up report
  // Runs the current state for the event.
  void (*runState)(FaxSession& s, int event, int handle);
  // The time-out timer fired in a state that reads replies.
  void (*onTimeout)(FaxSession& s);
  // A Class 1 frame arrived and was parsed (parseResult from
  // ParseReceivedFrame, DCN already handled); false when it decided the
  // next state, so that the state itself must not run.
  bool (*takeFrame)(FaxSession& s, int parseResult);
};

// The step procedure's body: the prologue, then states one after the other
// while the table says they run at once. A state run within the same event
// sees the avail trigger as its event.
void RunStateMachine(const FaxMachine& machine, FaxSession& s, int event, int handle);

// Reports the error and moves to the machine's abort state.
void FailCall(FaxSession& s, int code);

// Ends the run: the finish notification, and the modem is set up afresh
// in the next run.
void EndRun(FaxSession& s);

}  // namespace tv
