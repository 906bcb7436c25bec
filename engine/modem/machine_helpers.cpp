/*
 * Steps the state machines share, all working on the modem's current reply line in s.modem:
 * testing it, sending Class 1 HDLC frames and awaiting their OK, taking Class 2 / 2.0 reports into
 * the session, aborting a Class 2 call and walking the set-up chain.
 */
#include "engine/modem/machine_helpers.h"

#include "engine/class2/class2_reports.h"
#include "engine/modem/state_machine.h"
#include "engine/session/fax_speed.h"
#include "engine/session/fax_status.h"
#include "platform/core/error_codes.h"

namespace tv {

bool Awaited(FaxSession& s, const char* text) {
  if (ResponseHas(s, text)) return true;
  ClearResponse(s.modem);
  return false;
}

void SelectFaxClass(FaxSession& s, int class1State, int class2State) {
  if (IsClass1(s)) {
    SendCommand(s, "AT+FCLASS=1");
    s.state = class1State;
  } else {
    SendCommand(s, s.modem.class2Commands[c2Class]);
    s.state = class2State;
  }
}

int CodeForReply(const FaxSession& s, const ReplyCode* table, int entries) {
  // First match wins, so an entry whose text contains another entry's text must come before it.
  for (int i = 0; i < entries; ++i)
    if (ResponseHas(s, table[i].reply)) return table[i].code;
  return 0;
}

void StartSignal(FaxSession& s, const std::string& command) {
  SendCommandAfter(s, command, kT30SilenceMs);
}

void SendFrame(FaxSession& s, uint8_t control, bool final, const std::vector<uint8_t>& info) {
  s.common.port->Delay(kFrameDataPauseMs);
  WriteModem(s, EncodeFrame(control, final, info));
  ClearResponse(s.modem);
}

bool FinalFrameSent(FaxSession& s, uint8_t control, const std::vector<uint8_t>& info) {
  if (ResponseHas(s, "CONNECT")) {
    SendFrame(s, control, true, info);
    return false;
  }
  return Awaited(s, "OK");
}

bool FinalFrameTaken(FaxSession& s) {
  if (ResponseHas(s, "OK") && s.modem.finalFrame) {
    s.modem.finalFrame = false;
    return true;
  }
  // An OK after a frame that is not final asks for the next frame with AT+FRH=3; any line without
  // OK is dropped and the wait goes on.
  if (ResponseHas(s, "OK")) SendFrameCommand(s, "AT+FRH=3");
  else ClearResponse(s.modem);
  return false;
}

bool IsReport(const FaxSession& s, int entry) {
  return IsClass2Report(s.modem, ResponseText(s), entry);
}

void TakeSessionReport(FaxSession& s) {
  DecodeClass2Params(s.modem, ReplyValue(ResponseText(s)));
  SetFaxStatus(s, fsConnectionParams);
}

void TakeRemoteIdReport(FaxSession& s) {
  s.common.remoteId = Class2StationId(ReplyValue(ResponseText(s)));
}

void AbortClass2Session(FaxSession& s) {
  s.class2Connected = false;
  if (s.modem.hangupCode != 0) return;
  if (s.common.isSender) WriteModem(s, std::vector<uint8_t>{kDLE, kETX, '\r'});
  else WriteModem(s, std::vector<uint8_t>{kCAN, '\r'});
  WriteModem(s, Class2AbortCommand(IsClass20(s)) + "\r");
}

std::string Class2SetUpText(const FaxSession& s, Class2SetUpCommand command) {
  const FaxModemData& m = s.modem;
  const std::string bitRate(1, Class2BitRateDigit(m.desiredBps));
  switch (command) {
    case suLocalId:
      return m.class2Commands[c2LocalId] + "=\"" + s.common.stationId + "\"";
    case suCapabilities:
      return m.class2Commands[c2Capabilities] + "=1," + bitRate + ",0,2,0," + m.desiredEcm +
             ",0,0";
    case suFlowControl:
      return "AT+FLO=2";
    case suReporting:
      return "AT+FNR=1,1,1,0";
    case suSessionParameters:
      // E.g. pageResolution '1', a wide page, bit-rate digit d and ECM e give =1,d,1,2,0,e,0,0.
      return m.class2Commands[c2SessionCommand] + "=" + (m.pageResolution == '1' ? "1" : "0") +
             "," + bitRate + "," + (m.pageWide ? "1" : "0") + ",2,0," + m.desiredEcm + ",0,0";
  }
  return {};
}

bool TakeSetUpReply(FaxSession& s, const SetUpLink* chain, int links, int lastState) {
  // Any reply but OK ends the call; false tells the caller the state is now the abort state.
  if (!ResponseHas(s, "OK")) {
    FailCall(s, ecFaxInitError);
    return false;
  }
  int i = 0;
  while (i < links && chain[i].state != s.state) ++i;
  // A state outside the chain changes nothing and still returns true.
  if (i == links) return true;
  SendCommand(s, Class2SetUpText(s, chain[i].command));
  int next = i + 1;
  // E.g. links LocalId, FlowControl, Reporting, SessionParameters: on Class 2, sending LocalId
  // moves straight to the SessionParameters link's state.
  while (next < links && !IsClass20(s) &&
         (chain[next].command == suFlowControl || chain[next].command == suReporting))
    ++next;
  // Past the last link the state becomes lastState, which takes the final command's OK.
  s.state = next < links ? chain[next].state : lastState;
  return true;
}

}  // namespace tv
