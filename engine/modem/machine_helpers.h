// Small steps that the transmit and the receive state machines share: the
// session's fax class, the modem's last reply and the waits for a reply,
// software flow control for page data, Class 1 frames, the Class 2 / 2.0
// reports and set-up chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/class1/t30_frames.h"
#include "engine/modem/modem_commands.h"
#include "engine/modem/modem_strings.h"
#include "engine/modem/response_assembler.h"
#include "engine/session/fax_session.h"

namespace tv {

inline bool IsClass1(const FaxSession& s) { return s.common.faxClass == kFaxClass1; }
inline bool IsClass2(const FaxSession& s) { return s.common.faxClass == kFaxClass2; }
inline bool IsClass20(const FaxSession& s) { return s.common.faxClass == kFaxClass20; }

// The modem's last text reply.
inline const std::string& ResponseText(const FaxSession& s) { return s.modem.responseLine; }
inline bool ResponseHas(const FaxSession& s, const char* text) {
  return Contains(ResponseText(s), text);
}

// True when the reply holds `text`; any other line is cleared and the state
// waits on.
bool Awaited(FaxSession& s, const char* text);

// Software flow control is switched only when the session uses it, and only
// around page data (a frame's 0x13 would otherwise be taken for XOFF). A
// port without CTS holds the page data it sends by XON/XOFF in any case.
inline void SetPageFlow(FaxSession& s, FaxFlow flow) {
  if (s.common.flags & ffSoftwareFlow) {
    s.common.port->SetSoftwareFlow(flow);
  } else if (s.common.port->XonXoffForCts() && flow != FaxFlow::Input) {
    s.common.port->SetSoftwareFlow(flow);
  }
}

// Puts the modem into the session's fax class: AT+FCLASS=1 and then the
// state class1State, or the class command of the Class2CommandTable and
// then class2State.
void SelectFaxClass(FaxSession& s, int class1State, int class2State);

// A reply that ends the call, and its error code.
struct ReplyCode {
  const char* reply;
  int code;
};
// The code of the first entry whose text the reply holds; 0 when none.
int CodeForReply(const FaxSession& s, const ReplyCode* table, int entries);
template <int N>
int CodeForReply(const FaxSession& s, const ReplyCode (&table)[N]) {
  return CodeForReply(s, table, N);
}

// Class 1: a command that starts a signal of ours (AT+FTH=3, AT+FTM=)
// right after a signal has ended, behind T.30's silence between signals.
void StartSignal(FaxSession& s, const std::string& command);

// Class 1: sends one HDLC frame after the short pause the modem needs after
// CONNECT.
void SendFrame(FaxSession& s, uint8_t control, bool final, const std::vector<uint8_t>& info = {});

// Class 1, after AT+FTH=3 for one final frame: CONNECT sends the frame and
// the state waits on; true once the modem's OK says the frame has gone.
bool FinalFrameSent(FaxSession& s, uint8_t control, const std::vector<uint8_t>& info = {});

// Class 1, reading frames after AT+FRH=3: CONNECT (a frame follows) is
// taken, the OK after a frame that is not final asks for the next one.
// True once OK follows the final frame (the final-frame flag is cleared);
// the frame's control field is then in lastControl.
bool FinalFrameTaken(FaxSession& s);

// Class 2 / 2.0: whether the reply is the report of a Class2CommandTable
// entry.
bool IsReport(const FaxSession& s, int entry);
// Takes a session-parameters report (+FDCS / +FCS): the page's mode and
// speed, status 40.
void TakeSessionReport(FaxSession& s);
// The remote station id from a station-id report (+FCSI / +FTSI).
void TakeRemoteIdReport(FaxSession& s);

// Ends a failing Class 2 / 2.0 call in the modem, which then ends it with
// the far end itself: page data in flight is closed first (ours with DLE
// ETX when sending, the modem's with CAN when receiving; a modem in command
// mode takes either with the CR behind it for an empty line), then the
// session is aborted without waiting for the reply. The hang-up that
// follows then also works on a line without DTR and carrier. Nothing goes
// out when the modem has reported the end of the call already.
void AbortClass2Session(FaxSession& s);

// The Class 2 / 2.0 set-up chain. After the class command each OK sends the
// next command of the direction's list, and ERROR or any other reply ends
// the call with -8073; Class 2 modems skip the two commands that only Class
// 2.0 knows.
enum Class2SetUpCommand : uint8_t {
  suLocalId,            // AT+FLID= / AT+FLI= and the station id in quotes
  suCapabilities,       // AT+FDCC= / AT+FCC= (receiving)
  suFlowControl,        // AT+FLO=2 (2.0)
  suReporting,          // AT+FNR=1,1,1,0 (2.0)
  suSessionParameters,  // AT+FDIS= / AT+FIS= for the page to send
};
struct SetUpLink {
  int state;                   // waits for the OK to the command before
  Class2SetUpCommand command;  // then sends this one
};
// The command text for the session.
std::string Class2SetUpText(const FaxSession& s, Class2SetUpCommand command);
// Takes the reply in a state of the chain: on OK sends the state's command
// and moves to the next link's state (lastState after the last link).
// False when the call failed.
bool TakeSetUpReply(FaxSession& s, const SetUpLink* chain, int links, int lastState);

}  // namespace tv
