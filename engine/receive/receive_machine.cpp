// The receive state machine: ReceiveStep sets the modem up for answering,
// waits for the rings, answers, takes the fax page by page into APF files
// and waits for the next call (or ends the run). The states keep their
// designed numbers (traces and the protocol description refer to them; 6
// and 17 are not used).
//
// Classes ("cl"): 1 = Class 1 (the engine runs T.30 with frames), 2 =
// Class 2, 2.0 = Class 2.0 (the modem runs T.30). "Runs": once = at once
// within the same event; reply = on a complete reply line (frames on the
// way are parsed), again at once while characters wait; input = on any event,
// again at once while characters wait; event = on the next event.
//
//  no name                   cl     sends                       waits for           next     runs
//   1 rxSetUp                all    AT+FCLASS=1 / =2 / =2.0     -                   2 3      once
//   2 rxClass1Selected       1      -                           OK                  8 36     reply
//   3 rxClassSelected        2, 2.0 capabilities                OK                  4 7 36   reply
//   4 rxCapabilitiesSet      2.0    AT+FLO=2                    OK                  5 36     reply
//   5 rxFlowControlSet       2.0    AT+FNR=1,1,1,0              OK                  7 36     reply
//   7 rxReportingSet         2, 2.0 -                           OK                  8 36     reply
//   8 rxWaitForRing          all    -                           RING (AnswerOnRing) 9 36     reply
//   9 rxAnswer               all    ATA                         -                   10 22    once
//  10 rxAnswerConnect        1      CSI                         CONNECT             11 13 36 reply
//  11 rxSendDis              1      DIS, then AT+FRH=3          CONNECT, OK         12       reply
//  12 rxWaitForDcs           1      AT+FRM= (training)          TSI, DCS            15 13 36 reply
//  13 rxRepeatDis            1      AT                          any event           14 36    event
//  14 rxRepeatDisCommand     1      AT+FTH=3                    any event           10       event
//  15 rxTrainingConnect      1      -                           CONNECT             16 12    reply
//  16 rxCheckTraining        1      AT+FTH=3 when it is bad     the training        19 18 36 event
//  18 rxSendFtt              1      FTT, then AT+FRH=3          CONNECT, OK         12 36    reply
//  19 rxTrainingEnded        1      AT+FTH=3                    NO CARRIER          20       reply
//  20 rxSendCfr              1      CFR, then AT+FRM= (page)    CONNECT, OK         21 36    reply
//  21 rxPageConnect          1      -                           CONNECT             25 12    reply
//  22 rxWaitForClass2Connect 2, 2.0 -                           +FCON               23       reply
//  23 rxClass2Negotiate      2, 2.0 AT+FDR                      +FTSI, +FDCS, OK    24 36    reply
//  24 rxClass2PageConnect    2, 2.0 -                           +FDCS, CONNECT      25       reply
//  25 rxStartPage            all    DC2 (Class 2, 2.0)          -                   26 36    once
//  26 rxPageData             all    -                           page data, DLE ETX  27 33 36 input
//  27 rxPageEnded            1      AT+FRH=3                    NO CARRIER          28       reply
//  28 rxWaitForPostPage      1      -                           MPS, EOP            29       reply
//  29 rxStorePage            1      AT+FTH=3                    -                   30 36    once
//  30 rxSendMcf              1      MCF, then AT+FRM= / FRH     CONNECT, OK         21 31    reply
//  31 rxWaitForDcn           1      ATH                         DCN                 32 35    reply
//  32 rxHangupSent           1      -                           OK                  35       reply
//  33 rxClass2PageStatus     2, 2.0 AT+FDR                      +FPTS, +FET, OK     24 34 36 reply
//  34 rxClass2WaitForHangup  2, 2.0 -                           +FHNG, OK           35       reply
//  35 rxCallDone             all    -                           -                   1 37     once
//  36 rxAbort                all    FaxMsgLog 7, abort, hang-up -                   1 37     once
//  37 rxEnd                  all    -                           nothing             -        -
//
// A state that reads replies ends the call with -8071 on ERROR (but 33 and
// the set-up states 3 to 7 read it themselves) and with -8079 on a Class 2
// / 2.0 hang-up report (but 34); a DCN frame ends it with -6005 except in
// 31, where it is the normal end. Its time-out ends the call with -6006,
// except in 10 and 12 (DIS goes again, 13) and 31 (35). FTT or RTN from
// the far end make the machine listen for its next DCS (12).
#include <cstdlib>
#include <iterator>
#include <string>

#include "engine/class1/t30_capabilities.h"
#include "engine/class1/t30_frames.h"
#include "engine/class2/class2_reports.h"
#include "engine/files/fax_file_io.h"
#include "engine/files/receive_names.h"
#include "engine/modem/machine_helpers.h"
#include "engine/modem/modem_commands.h"
#include "engine/modem/response_assembler.h"
#include "engine/modem/state_machine.h"
#include "engine/receive/receive.h"
#include "engine/session/fax_session.h"
#include "engine/session/fax_speed.h"
#include "engine/session/fax_status.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

enum ReceiveState : int {
  rxSetUp = 1,
  rxClass1Selected = 2,
  rxClassSelected = 3,
  rxCapabilitiesSet = 4,
  rxFlowControlSet = 5,
  rxReportingSet = 7,
  rxWaitForRing = 8,
  rxAnswer = 9,
  rxAnswerConnect = 10,
  rxSendDis = 11,
  rxWaitForDcs = 12,
  rxRepeatDis = 13,
  rxRepeatDisCommand = 14,
  rxTrainingConnect = 15,
  rxCheckTraining = 16,
  rxSendFtt = 18,
  rxTrainingEnded = 19,
  rxSendCfr = 20,
  rxPageConnect = 21,
  rxWaitForClass2Connect = 22,
  rxClass2Negotiate = 23,
  rxClass2PageConnect = 24,
  rxStartPage = 25,
  rxPageData = 26,
  rxPageEnded = 27,
  rxWaitForPostPage = 28,
  rxStorePage = 29,
  rxSendMcf = 30,
  rxWaitForDcn = 31,
  rxHangupSent = 32,
  rxClass2PageStatus = 33,
  rxClass2WaitForHangup = 34,
  rxCallDone = 35,
  rxAbort = 36,
  rxEnd = 37,
};

using enum StateRun;
constexpr uint8_t kSetUpReplies = rrOwnError | rrSkipRing;

// The "runs" and "reply" columns of the table above.
constexpr StateRow kReceiveStates[] = {
    {rxSetUp, kAtOnce},
    {rxClass1Selected, kOnReply, rrSkipRing},
    {rxClassSelected, kOnReply, kSetUpReplies},
    {rxCapabilitiesSet, kOnReply, kSetUpReplies},
    {rxFlowControlSet, kOnReply, kSetUpReplies},
    {rxReportingSet, kOnReply, kSetUpReplies},
    {rxWaitForRing, kOnReply},
    {rxAnswer, kAtOnce},
    {rxAnswerConnect, kOnReply},
    {rxSendDis, kOnReply},
    {rxWaitForDcs, kOnReply},
    {rxRepeatDis, kOnEvent},
    {rxRepeatDisCommand, kOnEvent},
    {rxTrainingConnect, kOnReply},
    {rxCheckTraining, kOnEvent},
    {rxSendFtt, kOnReply},
    {rxTrainingEnded, kOnReply},
    {rxSendCfr, kOnReply},
    {rxPageConnect, kOnReply},
    {rxWaitForClass2Connect, kOnReply},
    {rxClass2Negotiate, kOnReply},
    {rxClass2PageConnect, kOnReply},
    {rxStartPage, kAtOnce},
    {rxPageData, kOnInput},
    {rxPageEnded, kOnReply},
    {rxWaitForPostPage, kOnReply},
    {rxStorePage, kAtOnce},
    {rxSendMcf, kOnReply},
    {rxWaitForDcn, kOnReply, rrDcnEnds},
    {rxHangupSent, kOnReply},
    {rxClass2PageStatus, kOnReply, rrOwnError},
    {rxClass2WaitForHangup, kOnReply, rrOwnHangup},
    {rxCallDone, kAtOnce},
    {rxAbort, kAtOnce},
    {rxEnd, kOnEvent},
};

// The Class 2 / 2.0 set-up after the class command; its last OK comes in
// rxReportingSet.
constexpr SetUpLink kSetUpChain[] = {
    {rxClassSelected, suCapabilities},
    {rxCapabilitiesSet, suFlowControl},
    {rxFlowControlSet, suReporting},
};

// Received characters taken per pass of the page data state.
constexpr int kPagePass = 10000;

uint8_t Reverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool ReceiveFileOpen(const FaxSession& s) { return s.writer && s.writer->IsOpen(); }

// Asks the owner for the file name and creates the receive file.
int CreateReceiveFile(FaxSession& s) {
  s.receiveFileName.clear();
  NotifyOwner(s, FaxMsgReceiveName, 0);
  if (s.receiveFileName.empty())
    s.receiveFileName = CounterFileName(s.common.destinationDir, s.common.faxFileExt);
  if (s.receiveFileName.empty()) return ecNoMoreFiles;  // every counter name is taken
  if (!s.writer) s.writer = std::make_unique<FaxFileWriter>();
  return s.writer->Create(s.receiveFileName, s.common.remoteId);
}

// Closes the receive file after its last page and logs it.
void FinishReceiveFile(FaxSession& s) {
  int rc = ReceiveFileOpen(s) ? s.writer->Close() : ecOK;
  NotifyOwner(s, FaxMsgLog, rc == ecOK ? flReceiveOk : flReceiveFail);
  s.receiveFileName.clear();
  SetFaxStatus(s, fsGettingHangup);
}

// Asks the owner whether to take the call; an accepted call gets its
// receive file, a refused one is hung up. False when the call ends.
bool AcceptCall(FaxSession& s) {
  if (NotifyOwner(s, FaxMsgAccept, 0) != 0) {
    int rc = CreateReceiveFile(s);
    if (rc != ecOK) {
      FailCall(s, rc);
      return false;
    }
    NotifyOwner(s, FaxMsgLog, flReceiveStart);
    s.pageDisposition = pdSameFile;
    s.common.currentPage = 0;
    return true;
  }
  if (s.class2Connected) AbortClass2Session(s);
  ReportFaxError(s, ecFileRejected);
  ReceiveHangup(s);
  NotifyOwner(s, FaxMsgLog, flReceiveSkip);
  s.state = rxAbort;
  return false;
}

// A call that has its receive file was accepted already (a repeated
// training, or the caller's id and then the OK).
bool CallAccepted(FaxSession& s) { return ReceiveFileOpen(s) || AcceptCall(s); }

int FinishPage(FaxSession& s) {
  if (!s.writer || !s.writer->PageOpen()) return ecOK;
  return s.writer->FinishPage(s.common.remoteId);
}

// Class 1: listens for the caller's next command (TSI and DCS), which must
// come within T4.
void ListenForDcs(FaxSession& s) {
  SendFrameCommand(s, "AT+FRH=3");
  ArmTimeout(s, kT4Ticks);
  s.state = rxWaitForDcs;
}

// The modem is set up: calls may come.
void WaitForCalls(FaxSession& s) {
  StopTimeout(s);
  SetFaxStatus(s, fsWaitingForCall);
  s.state = rxWaitForRing;
}

// A Class 1 frame on the way to a reply line: FTT or RTN from the far end
// (it wants to train again) makes the machine listen for its next DCS.
bool TakeReceiveFrame(FaxSession& s, int) {
  if (!s.modem.retrain) return true;
  s.modem.retrain = false;
  s.common.port->Delay(kListenAfterSendMs);
  SendFrameCommand(s, "AT+FRH=3");
  s.state = rxWaitForDcs;
  return false;
}

// The caller did not answer the DIS: it goes again (rxRepeatDis). That
// state runs on the next event, and a modem that listens in silence sends
// none, so the time-out timer brings it a moment later.
void RepeatDis(FaxSession& s) {
  s.state = rxRepeatDis;
  ArmTimeout(s, 1);
}

void OnReceiveTimeout(FaxSession& s) {
  switch (s.state) {
    case rxAnswerConnect:
      if (s.modem.retryCount != 0) RepeatDis(s);
      else FailCall(s, ecTimeout);
      break;
    case rxWaitForDcs: RepeatDis(s); break;
    case rxWaitForDcn: s.state = rxCallDone; break;
    default: FailCall(s, ecTimeout); break;
  }
}

// Counts the training bytes up to DLE ETX; a training that never ends
// ends the call.
void CheckTraining(FaxSession& s, bool timeout) {
  FaxPort* port = s.common.port;
  if (timeout || port->Ticks() > s.modem.waitDeadline) {
    FailCall(s, ecTimeout);
    return;
  }
  while (port->InputWaiting() > 0) {
    int byte = port->ReadByte();
    if (byte < 0) break;
    if (s.trainingDle) {
      s.trainingDle = false;
      if (byte == kETX) {
        ClearResponse(s.modem);
        if (TrainingGood(s.trainingTotal, s.trainingNonZero)) {
          s.state = rxTrainingEnded;
        } else {
          StartSignal(s, "AT+FTH=3");
          s.state = rxSendFtt;
        }
        return;
      }
    } else if (byte == kDLE) {
      s.trainingDle = true;
      continue;
    }
    ++s.trainingTotal;
    if (byte != 0) ++s.trainingNonZero;
  }
}

// Page data with DLE decoding, into the receive file.
void ReceivePageData(FaxSession& s) {
  FaxPort* port = s.common.port;
  bool reverse = IsClass2(s);
  for (int n = 0; n < kPagePass && port->InputWaiting() > 0; ++n) {
    int byte = port->ReadByte();
    if (byte < 0) break;
    int count = 1;
    if (s.previousData == kDLE) {
      s.previousData = 255;
      if (byte == kETX) {
        SetFaxStatus(s, fsGettingPage);
        ClearResponse(s.modem);
        SetPageFlow(s, FaxFlow::Off);
        s.state = IsClass1(s) ? rxPageEnded : rxClass2PageStatus;
        return;
      }
      // DLE DLE is one data DLE and DLE SUB two of them (modems may shorten
      // a doubled pair so); any other pair is a modem signal, not page data.
      if (byte == kSUB) {
        byte = kDLE;
        count = 2;
      } else if (byte != kDLE) {
        continue;
      }
    } else if (byte == kDLE) {
      s.previousData = kDLE;
      continue;
    }
    uint8_t data = static_cast<uint8_t>(byte);
    if (reverse) data = Reverse(data);
    for (int k = 0; k < count; ++k) {
      int rc = s.writer ? s.writer->StoreByte(data) : ecNotOpen;
      if (rc != ecOK) {
        FailCall(s, rc);
        return;
      }
      ++s.common.bytesTransferred;
    }
  }
  ArmTimeout(s, s.modem.responseTimeout);
}

// A new call: the modem is put into the fax class again.
void SetUpForCall(FaxSession& s) {
  FaxCommonData& c = s.common;
  FaxModemData& m = s.modem;
  ClearResponse(m);
  m.retryCount = 0;
  m.hangupCode = 0;
  s.class2Connected = false;
  s.ringCount = 0;
  c.remoteId.clear();
  c.phoneNumber.clear();
  s.receiveFileName.clear();
  s.previousData = 255;
  s.pageDisposition = pdNewFile;
  c.currentPage = 0;
  if (s.constantStatus && !s.firstStatusSent) {
    NotifyOwner(s, FaxMsgStatus, fsmFirst);
    s.firstStatusSent = true;
  }
  SetPageFlow(s, FaxFlow::Off);
  c.port->SetLineSignals(true, true);
  ArmTimeout(s, m.responseTimeout);
  SelectFaxClass(s, rxClass1Selected, rxClassSelected);
}

// Replies between the rings that end the call.
constexpr ReplyCode kCallFailures[] = {
    {"CONNECT", ecFaxDataCall},
    {"VOICE", ecFaxVoiceCall},
};

// Counts the rings; at AnswerOnRing the call is answered. NO CARRIER
// between rings is only shown; CONNECT is a data call, VOICE a voice call.
void WaitForRing(FaxSession& s) {
  if (ResponseHas(s, "RING")) {
    if (++s.ringCount >= s.modem.answerOnRing) {
      s.pageDisposition = pdNewFile;
      if (!s.firstStatusSent) {
        NotifyOwner(s, FaxMsgStatus, fsmFirst);
        s.firstStatusSent = true;
      }
      ArmTimeout(s, s.modem.responseTimeout);
      s.state = rxAnswer;
    }
  } else if (ResponseHas(s, "NO C")) {
    SetFaxStatus(s, fsNoConnect);
  } else if (int code = CodeForReply(s, kCallFailures)) {
    FailCall(s, code);
  }
  ClearResponse(s.modem);
}

// Starts a page: a page header in the open file, or a new file.
void StartPage(FaxSession& s) {
  FaxCommonData& c = s.common;
  FaxModemData& m = s.modem;
  ++c.currentPage;
  int rc = ecOK;
  // A page after an interrupt (+FET:3) or an unknown post-page code still
  // brings page data, which needs a page header before it: it goes into the
  // open file, or a new one.
  if (s.pageDisposition == pdOther || s.pageDisposition == pdInterrupt)
    s.pageDisposition = ReceiveFileOpen(s) ? pdSameFile : pdNewFile;
  if (s.pageDisposition == pdSameFile) {
    rc = s.writer ? s.writer->StartPage(m.fineInUse, m.wideInUse) : ecNotOpen;
  } else if (s.pageDisposition == pdNewFile) {
    // +FET:1 starts another document: the one before is complete.
    if (ReceiveFileOpen(s)) {
      rc = s.writer->Close();
      NotifyOwner(s, FaxMsgLog, rc == ecOK ? flReceiveOk : flReceiveFail);
    }
    if (rc == ecOK) rc = CreateReceiveFile(s);
    if (rc == ecOK) {
      NotifyOwner(s, FaxMsgLog, flReceiveStart);
      rc = s.writer->StartPage(m.fineInUse, m.wideInUse);
    }
  }
  if (rc != ecOK) {
    FailCall(s, rc);
    return;
  }
  s.previousData = 255;
  ArmTimeout(s, m.responseTimeout);
  c.bytesTransferred = 0;
  if (!IsClass1(s)) WriteModem(s, std::vector<uint8_t>{kDC2});
  SetFaxStatus(s, fsGettingPage);
  s.state = rxPageData;
}

// A failed call: the page in progress is kept, the file closed and logged
// as failed, the modem hung up; the run ends with ExitOnError, a user abort
// or a modem that went away, else the next call is waited for.
void AbortCall(FaxSession& s, bool userAbort) {
  if (ReceiveFileOpen(s)) {
    FinishPage(s);
    s.writer->Close();
    NotifyOwner(s, FaxMsgLog, flReceiveFail);
  }
  SetPageFlow(s, FaxFlow::Off);
  if (!ModemGone(s)) {  // a modem that went away has nothing to hang up
    if (s.class2Connected) AbortClass2Session(s);
    ReceiveHangup(s);
  }
  if ((s.firstStatusSent && !s.constantStatus) || userAbort) {
    NotifyOwner(s, FaxMsgStatus, fsmLast);
    s.firstStatusSent = false;
  }
  if ((s.common.flags & ffExitOnError) || userAbort || ModemGone(s)) EndRun(s);
  else s.state = rxSetUp;
}

// A call has ended well: the next one is waited for, or the run ends with
// OneFax.
void CallDone(FaxSession& s) {
  s.class2Connected = false;
  SwitchToInitRate(s);
  if (s.oneFax) {
    EndRun(s);
    return;
  }
  if (!s.constantStatus) {
    NotifyOwner(s, FaxMsgStatus, fsmLast);
    s.firstStatusSent = false;
  }
  s.state = rxSetUp;
}

// The caller's reports after the connect report. The owner is asked once
// per call: at the caller's id, or at the OK when the caller sent none.
void NegotiateClass2(FaxSession& s) {
  if (IsReport(s, c2TsiReport)) {
    ArmTimeout(s, s.modem.responseTimeout);
    TakeRemoteIdReport(s);
    if (CallAccepted(s)) SetFaxStatus(s, fsGotStationId);
  } else if (IsReport(s, c2SessionReport)) {
    ArmTimeout(s, s.modem.responseTimeout);
    TakeSessionReport(s);
  } else if (ResponseHas(s, "OK")) {
    if (!CallAccepted(s)) return;
    SendCommand(s, "AT+FDR");
    ArmTimeout(s, s.modem.responseTimeout);
    s.state = rxClass2PageConnect;
  }
  if (s.state != rxAbort) ClearResponse(s.modem);
}

// The connect report after ATA. A modem that leaves it out and reports the
// caller's id or the session parameters has connected all the same.
void WaitForClass2Connect(FaxSession& s) {
  if (IsReport(s, c2ConnectReport)) {
    ArmTimeout(s, s.modem.responseTimeout);
    SetFaxStatus(s, fsCallIsFax);
    s.class2Connected = true;
    s.state = rxClass2Negotiate;
  } else if (IsReport(s, c2TsiReport) || IsReport(s, c2SessionReport)) {
    SetFaxStatus(s, fsCallIsFax);
    s.class2Connected = true;
    s.state = rxClass2Negotiate;
    NegotiateClass2(s);
    return;
  }
  ClearResponse(s.modem);
}

// Removes the page just received so that the one sent again takes its
// place under the same page number; a page already dropped stays dropped.
int DropReceivedPage(FaxSession& s) {
  if (!s.writer || !s.writer->CanDropPage()) return ecOK;
  --s.common.currentPage;
  return s.writer->DropPage();
}

// The page status, the post-page report and the OK after a Class 2 / 2.0
// page.
void TakeClass2PageStatus(FaxSession& s) {
  if (IsReport(s, c2PageStatus)) {
    SetFaxStatus(s, fsGettingEop);
    int quality = Class2ReportNumber(ResponseText(s));
    bool keep = quality == 1 || quality == 3 || quality == 5;
    int rc = keep ? FinishPage(s) : DropReceivedPage(s);
    if (rc != ecOK) FailCall(s, rc);
  } else if (IsPostPageReport(ResponseText(s))) {
    SetFaxStatus(s, fsGettingEodStatus);
    int code = Class2ReportNumber(ResponseText(s));
    s.pageDisposition = code == 0   ? pdSameFile
                        : code == 1 ? pdNewFile
                        : code == 2 ? pdEndOfFax
                        : code == 3 ? pdInterrupt
                                    : pdOther;
  } else if (ResponseHas(s, "ERROR")) {
    int rc = DropReceivedPage(s);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
    SendCommand(s, "AT+FDR");
    s.state = rxClass2PageConnect;
  } else if (ResponseHas(s, "OK")) {
    SendCommand(s, "AT+FDR");
    if (s.pageDisposition == pdEndOfFax) {
      FinishReceiveFile(s);
      s.state = rxClass2WaitForHangup;
    } else {
      s.state = rxClass2PageConnect;
    }
  }
  if (s.state != rxAbort) ClearResponse(s.modem);
}

void RunReceiveState(FaxSession& s, int event, int handle) {
  FaxCommonData& c = s.common;
  FaxModemData& m = s.modem;
  FaxPort* port = c.port;
  bool timeout = event == TriggerTimerMsg && handle == c.timeoutTimer;

  switch (s.state) {
    case rxSetUp: SetUpForCall(s); break;
    case rxClass1Selected:
      if (!ResponseHas(s, "OK")) {
        FailCall(s, ecFaxInitError);
        break;
      }
      SwitchToNormalRate(s);
      WaitForCalls(s);
      break;
    case rxClassSelected:
      if (ResponseHas(s, "OK")) SwitchToNormalRate(s);
      TakeSetUpReply(s, kSetUpChain, std::size(kSetUpChain), rxReportingSet);
      break;
    case rxCapabilitiesSet:
    case rxFlowControlSet:
      TakeSetUpReply(s, kSetUpChain, std::size(kSetUpChain), rxReportingSet);
      break;
    case rxReportingSet:
      if (TakeSetUpReply(s, kSetUpChain, std::size(kSetUpChain), rxReportingSet)) WaitForCalls(s);
      break;
    case rxWaitForRing: WaitForRing(s); break;
    case rxAnswer:
      SendCommand(s, "ATA");
      ArmTimeout(s, m.dialWait);
      m.waitDeadline = port->Ticks() + static_cast<uint64_t>(m.dialWait);
      SetFaxStatus(s, fsAnswering);
      s.state = IsClass1(s) ? rxAnswerConnect : rxWaitForClass2Connect;
      break;
    case rxAnswerConnect:
      if (!Awaited(s, "CONNECT")) break;
      SendFrame(s, fcfCSI, false, StationIdField(c.stationId));
      s.state = rxSendDis;
      break;
    case rxSendDis:
      if (!FinalFrameSent(s, fcfDIS, DisInfo(m.speedIndex))) break;
      port->Delay(kListenAfterDisMs);
      ListenForDcs(s);
      break;
    case rxWaitForDcs:
      if (!FinalFrameTaken(s)) break;
      SetPageFlow(s, FaxFlow::Input);
      SendFrameCommand(s, "AT+FRM=" + m.modulation);
      s.state = rxTrainingConnect;
      break;
    case rxRepeatDis:
      if (++m.retryCount > 3) {
        FailCall(s, ecTimeout);
        break;
      }
      SendCommand(s, "AT\r");
      s.state = rxRepeatDisCommand;
      break;
    case rxRepeatDisCommand:
      SendFrameCommand(s, "AT+FTH=3");
      s.state = rxAnswerConnect;
      break;
    case rxTrainingConnect:
      // +FCERROR: the caller repeats its DCS.
      if (ResponseHas(s, "+FCERROR")) {
        ListenForDcs(s);
      } else if (Awaited(s, "CONNECT")) {
        s.trainingTotal = s.trainingNonZero = 0;
        s.trainingDle = false;
        m.waitDeadline = port->Ticks() + m.responseTimeout;
        s.state = rxCheckTraining;
      }
      break;
    case rxCheckTraining: CheckTraining(s, timeout); break;
    case rxSendFtt:
      // At the lowest speed no slower training is left.
      if (ResponseHas(s, "CONNECT") && m.modulation == "24") {
        SendFrame(s, fcfFTT, true);
        FailCall(s, ecFaxTrainError);
      } else if (FinalFrameSent(s, fcfFTT)) {
        ListenForDcs(s);
      }
      break;
    case rxTrainingEnded:
      if (!Awaited(s, "RRIER")) break;
      SetPageFlow(s, FaxFlow::Off);
      StartSignal(s, "AT+FTH=3");
      s.state = rxSendCfr;
      break;
    case rxSendCfr:
      if (!FinalFrameSent(s, fcfCFR)) break;
      // The page after a good TCF comes with V.17's short training.
      SendFrameCommand(s, "AT+FRM=" + PageDataModulation(m.modulation));
      if (CallAccepted(s)) s.state = rxPageConnect;
      break;
    case rxPageConnect:
      // +FCERROR: the caller repeats its DCS.
      if (ResponseHas(s, "+FCERROR")) {
        ListenForDcs(s);
      } else if (Awaited(s, "CONNECT")) {
        SetFaxStatus(s, fsConnectionParams);
        SetPageFlow(s, FaxFlow::Input);
        s.state = rxStartPage;
      }
      break;
    case rxWaitForClass2Connect: WaitForClass2Connect(s); break;
    case rxClass2Negotiate: NegotiateClass2(s); break;
    case rxClass2PageConnect:
      if (IsReport(s, c2SessionReport)) {
        ArmTimeout(s, m.responseTimeout);
        TakeSessionReport(s);
      } else if (ResponseHas(s, "CONNECT")) {
        SetPageFlow(s, FaxFlow::Input);
        s.state = rxStartPage;
      }
      ClearResponse(m);
      break;
    case rxStartPage: StartPage(s); break;
    case rxPageData:
      if (timeout) FailCall(s, ecTimeout);  // the remote stopped in the middle of a page
      else ReceivePageData(s);
      break;
    case rxPageEnded:
      if (!Awaited(s, "RRIER")) break;
      SendFrameCommand(s, "AT+FRH=3");
      s.state = rxWaitForPostPage;
      break;
    case rxWaitForPostPage:
      if (!FinalFrameTaken(s)) break;
      s.morePages = (m.lastControl & 0xFE) == (fcfMPS & 0xFE);
      SetFaxStatus(s, fsGettingEop);
      s.state = rxStorePage;
      break;
    case rxStorePage: {
      int rc = FinishPage(s);
      if (rc != ecOK) {
        FailCall(s, rc);
        break;
      }
      StartSignal(s, "AT+FTH=3");
      SetFaxStatus(s, fsGettingEodStatus);
      s.state = rxSendMcf;
      break;
    }
    case rxSendMcf:
      if (!FinalFrameSent(s, fcfMCF)) break;
      if (s.morePages) {
        SendFrameCommand(s, "AT+FRM=" + PageDataModulation(m.modulation));
        s.pageDisposition = pdSameFile;
        s.state = rxPageConnect;
      } else {
        port->Delay(kListenAfterSendMs);
        SendFrameCommand(s, "AT+FRH=3");
        FinishReceiveFile(s);
        s.state = rxWaitForDcn;
      }
      break;
    case rxWaitForDcn:
      if (!FinalFrameTaken(s)) break;
      SendCommand(s, "ATH");
      s.state = rxHangupSent;
      break;
    case rxHangupSent:
      if (!Awaited(s, "OK")) break;
      SetFaxStatus(s, fsGotHangupCode);
      s.state = rxCallDone;
      break;
    case rxClass2PageStatus: TakeClass2PageStatus(s); break;
    case rxClass2WaitForHangup:
      if (IsReport(s, c2HangupReport)) {
        m.hangupCode = Class2HangupCode(ResponseText(s));
        SetFaxStatus(s, fsGotHangupCode);
      } else if (IsPostPageReport(ResponseText(s))) {
        SetFaxStatus(s, fsGettingHangup);
      } else if (ResponseHas(s, "OK")) {
        s.state = rxCallDone;
      }
      ClearResponse(m);
      break;
    case rxCallDone: CallDone(s); break;
    case rxAbort: AbortCall(s, event == FaxMsgUserAbort); break;
    default: break;
  }
}

constexpr FaxMachine kReceiveMachine = {
    kReceiveStates,     static_cast<int>(std::size(kReceiveStates)),
    rxAbort,            rxEnd,
    ecFaxSessionError,  RunReceiveState,
    OnReceiveTimeout,   TakeReceiveFrame,
};

}  // namespace

void ReceiveStep(FaxSession& s, int event, int handle) {
  RunStateMachine(kReceiveMachine, s, event, handle);
}

}  // namespace tv
