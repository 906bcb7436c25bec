// The transmit state machine: TransmitStep sends one fax after another, as
// long as the owner hands them out. The states keep their designed numbers
// (traces and the protocol description refer to them; 33 is not used).
//
// Classes ("cl"): 1 = Class 1 (the engine runs T.30 with frames), 2 =
// Class 2, 2.0 = Class 2.0 (the modem runs T.30). "Runs": once = at once
// within the same event; reply = on a complete reply line (frames on the
// way are parsed), again at once while characters wait; event = on the next event.
//
//  no name                   cl     sends                    waits for        next          runs
//   1 txNextFax              all    FaxMsgNextFile           -                2 45 46       once
//   2 txFirstPage            all    AT+FCLASS=1 / =2 / =2.0  -                3 4 46        once
//   3 txClass1Selected       1      -                        OK               9 46          reply
//   4 txClassSelected        2, 2.0 local id                 OK               5 7 46        reply
//   5 txLocalIdSet           2.0    AT+FLO=2                 OK               6 46          reply
//   6 txFlowControlSet       2.0    AT+FNR=1,1,1,0           OK               7 46          reply
//   7 txReportingSet         2, 2.0 session parameters       OK               8 46          reply
//   8 txParametersSet        2, 2.0 AT+FDT (a new page mode) OK               9 20 46       reply
//   9 txDial                 all    ATD...                   -                11 19         once
//  10 txRedialWait           all    -                        DialRetryWait    9             event
//  11 txWaitForConnect       1      AT+FRH=3, AT+FTH=3       CSI, DIS         12 35 10 1 46 reply
//  12 txSendTsi              1      TSI                      CONNECT          13            reply
//  13 txSendDcs              1      DCS                      CONNECT          14            reply
//  14 txDcsSent              1      AT+FTM=                  OK               15            reply
//  15 txSendTraining         1      the training check (TCF) CONNECT          16            reply
//  16 txTrainingSent         1      AT+FRH=3                 OK               17            reply
//  17 txWaitForCfr           1      AT+FTM= / AT+FTH=3       CFR or FTT       18 13 46      reply
//  18 txPageConnect          1      -                        CONNECT          22            reply
//  19 txWaitForClass2Connect 2, 2.0 -                        +FCON            20 10 1 46    reply
//  20 txClass2Negotiate      2, 2.0 AT+FDT                   reports, CONNECT 21 22 46      reply
//  21 txWaitForXon           2      -                        XON or 1 s       22            event
//  22 txWaitForRoom          all    -                        output free      23 46         event
//  23 txSendHeader           all    8 white lines, header    -                24 26 46      once
//  24 txOpenCover            all    -                        -                25 26 46      once
//  25 txSendTextCover        all    the text cover's rows    output free      28 46         event
//  26 txStartPageData        all    the page's first lines   -                27 46         once
//  27 txSendPageData         all    the page's coded lines   output free      28 46         event
//  28 txDrainPage            all    end of page data         output drained   29 38 46      event
//  29 txPageSent             1      -                        OK               30            reply
//  30 txSendPostPage         1      AT+FTH=3, up to 3 times  -                31 46         once
//  31 txPostPageConnect      1      MPS / EOP                CONNECT          32            reply
//  32 txPostPageSent         1      AT+FRH=3                 OK               34            reply
//  34 txWaitForMcf           1      AT+FTM= / AT+FTH=3       MCF, RTP, RTN    18 13 35 30   reply
//  35 txSendDcn              1      DCN                      CONNECT          36            reply
//  36 txDcnSent              1      ATH                      OK               37 46         reply
//  37 txHangupSent           1      -                        OK               44            reply
//  38 txPageEnded            2, 2.0 -                        -                39 43         once
//  39 txClass2PageEnd        2      AT+FET=0/1/2             OK               40 46         reply
//  40 txClass2PageStatus     2      -                        +FPTS, OK        41 42 46      reply
//  41 txResendPage           2, 2.0 AT+FDT                   OK               20 46         reply
//  42 txClass2NextPage       2, 2.0 AT+FDT / parameters      -                20 8 44 46    once
//  43 txClass20PageStatus    2.0    AT+FPS?                  OK, ERROR, +FPS  41 42 46      reply
//  44 txFaxSent              all    FaxMsgLog 2              -                1             once
//  45 txRunOver              all    FaxMsgStatus last        -                47            once
//  46 txAbort                all    FaxMsgLog 3, hang-up     -                1 47          once
//  47 txEnd                  all    -                        nothing          -             -
//
// A state that reads replies ends the call with -8071 on ERROR (but 31, 34,
// 43 and the set-up states 4 to 8 read it themselves) and on a Class 2 /
// 2.0 hang-up report (but 40 and 43); a DCN frame ends it with -6005. Its
// time-out (the response time-out unless the table says more) ends the
// call with -6006, except in 34 (the post-page message goes again) and 37
// (the hang-up is forced). FTT and RTN step the speed down and go to 13. A
// page the far end cannot take (-8070) ends a Class 1 fax with DCN (35,
// 36) before the hang-up in 46.
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "engine/class1/t30_capabilities.h"
#include "engine/class1/t30_frames.h"
#include "engine/class2/class2_reports.h"
#include "engine/files/fax_file_io.h"
#include "engine/files/header_line.h"
#include "engine/modem/machine_helpers.h"
#include "engine/modem/modem_commands.h"
#include "engine/modem/response_assembler.h"
#include "engine/modem/state_machine.h"
#include "engine/session/fax_session.h"
#include "engine/session/fax_speed.h"
#include "engine/session/fax_status.h"
#include "engine/transmit/page_output.h"
#include "engine/transmit/transmit.h"
#include "images/apf/apf_file.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

enum TransmitState : int {
  txNextFax = 1,
  txFirstPage = 2,
  txClass1Selected = 3,
  txClassSelected = 4,
  txLocalIdSet = 5,
  txFlowControlSet = 6,
  txReportingSet = 7,
  txParametersSet = 8,
  txDial = 9,
  txRedialWait = 10,
  txWaitForConnect = 11,
  txSendTsi = 12,
  txSendDcs = 13,
  txDcsSent = 14,
  txSendTraining = 15,
  txTrainingSent = 16,
  txWaitForCfr = 17,
  txPageConnect = 18,
  txWaitForClass2Connect = 19,
  txClass2Negotiate = 20,
  txWaitForXon = 21,
  txWaitForRoom = 22,
  txSendHeader = 23,
  txOpenCover = 24,
  txSendTextCover = 25,
  txStartPageData = 26,
  txSendPageData = 27,
  txDrainPage = 28,
  txPageSent = 29,
  txSendPostPage = 30,
  txPostPageConnect = 31,
  txPostPageSent = 32,
  txWaitForMcf = 34,
  txSendDcn = 35,
  txDcnSent = 36,
  txHangupSent = 37,
  txPageEnded = 38,
  txClass2PageEnd = 39,
  txClass2PageStatus = 40,
  txResendPage = 41,
  txClass2NextPage = 42,
  txClass20PageStatus = 43,
  txFaxSent = 44,
  txRunOver = 45,
  txAbort = 46,
  txEnd = 47,
};

using enum StateRun;
constexpr uint8_t kSetUpReplies = rrOwnError | rrSkipRing;

// The "runs" and "reply" columns of the table above.
constexpr StateRow kTransmitStates[] = {
    {txNextFax, kAtOnce},
    {txFirstPage, kAtOnce},
    {txClass1Selected, kOnReply},
    {txClassSelected, kOnReply, kSetUpReplies},
    {txLocalIdSet, kOnReply, kSetUpReplies},
    {txFlowControlSet, kOnReply, kSetUpReplies},
    {txReportingSet, kOnReply, kSetUpReplies},
    {txParametersSet, kOnReply, kSetUpReplies},
    {txDial, kAtOnce},
    {txRedialWait, kOnEvent},
    {txWaitForConnect, kOnReply},
    {txSendTsi, kOnReply},
    {txSendDcs, kOnReply},
    {txDcsSent, kOnReply},
    {txSendTraining, kOnReply},
    {txTrainingSent, kOnReply},
    {txWaitForCfr, kOnReply},
    {txPageConnect, kOnReply},
    {txWaitForClass2Connect, kOnReply},
    {txClass2Negotiate, kOnReply},
    {txWaitForXon, kOnEvent},
    {txWaitForRoom, kOnEvent},
    {txSendHeader, kAtOnce},
    {txOpenCover, kAtOnce},
    {txSendTextCover, kOnEvent},
    {txStartPageData, kAtOnce},
    {txSendPageData, kOnEvent},
    {txDrainPage, kOnEvent},
    {txPageSent, kOnReply},
    {txSendPostPage, kAtOnce},
    {txPostPageConnect, kOnReply, rrOwnError},
    {txPostPageSent, kOnReply},
    {txWaitForMcf, kOnReply, rrOwnError},
    {txSendDcn, kOnReply},
    {txDcnSent, kOnReply},
    {txHangupSent, kOnReply},
    {txPageEnded, kAtOnce},
    {txClass2PageEnd, kOnReply},
    {txClass2PageStatus, kOnReply, rrOwnHangup},
    {txResendPage, kOnReply},
    {txClass2NextPage, kAtOnce},
    {txClass20PageStatus, kOnReply, rrOwnError | rrOwnHangup},
    {txFaxSent, kAtOnce},
    {txRunOver, kAtOnce},
    {txAbort, kAtOnce},
    {txEnd, kOnEvent},
};

// The Class 2 / 2.0 set-up after the class command; its last OK comes in
// txParametersSet.
constexpr SetUpLink kSetUpChain[] = {
    {txClassSelected, suLocalId},
    {txLocalIdSet, suFlowControl},
    {txFlowControlSet, suReporting},
    {txReportingSet, suSessionParameters},
};

constexpr int kPageBlock = 4096;

bool MorePages(const FaxSession& s) {
  return !s.common.faxFile.empty() &&
         (s.common.coverInProgress || s.common.currentPage < s.common.totalPages);
}

void ArmOutputFree(FaxSession& s) {
  ArmTimeout(s, s.modem.dataTimeout);
  s.common.port->ArmStatusWatch(s.common.outFreeWatch, kPageBlock, true);
}

void ArmOutputDrained(FaxSession& s) {
  ArmTimeout(s, s.modem.dataTimeout);
  s.common.port->ArmStatusWatch(s.common.outUsedWatch, 0, true);
}

// The training check follows the DCS after T.30's silence.
void SendTrainingModulation(FaxSession& s) { StartSignal(s, "AT+FTM=" + s.modem.modulation); }

// Page data follows a successful TCF, so V.17 uses its short training.
void SendPageModulation(FaxSession& s) {
  StartSignal(s, "AT+FTM=" + PageDataModulation(s.modem.modulation));
}

FaxFileReader* ActiveReader(FaxSession& s) {
  if (s.common.coverInProgress && s.modem.coverIsApf && s.coverReader) return s.coverReader.get();
  return s.reader.get();
}

// Takes the mode of a page to send from its APF page flags.
void TakePageFlags(FaxModemData& m, uint16_t flags) {
  m.pageResolution = (flags & pfHighRes) ? '1' : '0';
  m.pageWide = (flags & pfWide) != 0;
}

// Seeks a page of the active file and takes its flags; a page of another
// resolution than the one before is reported (the transmit goes on).
int SeekPage(FaxSession& s, int page) {
  FaxFileReader* reader = ActiveReader(s);
  if (!reader) return ecNotOpen;
  int rc = reader->SeekPage(page);
  if (rc != ecOK) return rc;
  FaxModemData& m = s.modem;
  m.lineRecords = reader->LineRecords();
  m.previousResolution = m.pageResolution;
  TakePageFlags(m, reader->PageFlags());
  if (m.previousResolution != ' ' && m.previousResolution != m.pageResolution)
    ReportFaxError(s, ecFaxMixedResolution);
  return ecOK;
}

// Class 1: whether the page now due differs in resolution or width from
// what the last DCS announced. The far end reads page data by that DCS, so
// such a page needs a DCS of its own first (sent after the MCF, as after
// RTP). A mode the remote lacks ends the fax with -8070.
bool PageNeedsNewDcs(const FaxSession& s) {
  const FaxModemData& m = s.modem;
  return (m.pageResolution == '1') != m.fineInUse || m.pageWide != m.wideInUse;
}

// Class 1: a fax that fails between the far end's frames ends with DCN, so
// that the far end ends the call too instead of finding the line dropped.
void EndWithDcn(FaxSession& s, int code) {
  ReportFaxError(s, code);
  s.endWithDcn = true;
  StartSignal(s, "AT+FTH=3");
  s.state = txSendDcn;
}

// Takes the mode of the page now due into the next DCS: resolution, width
// and the minimum bytes per line that go with them.
bool TakePageMode(FaxSession& s) {
  FaxModemData& m = s.modem;
  bool fine = m.pageResolution == '1';
  if ((fine && !m.remoteFine) || (m.pageWide && !m.remoteWide)) {
    EndWithDcn(s, ecFaxBadMachine);
    return false;
  }
  m.fineInUse = fine;
  m.wideInUse = m.pageWide;
  SelectSpeed(m, m.speedIndex);
  return true;
}

void CloseCover(FaxSession& s) {
  if (s.coverReader) s.coverReader->Close();
  if (s.coverText) {
    std::fclose(s.coverText);
    s.coverText = nullptr;
  }
}

void CloseFiles(FaxSession& s) {
  if (s.reader) s.reader->Close();
  CloseCover(s);
}

// Busy or no answer: dialled again after DialRetryWait, or, after the last
// attempt, the fax fails (and with AbortNoConnect the whole run).
void RedialOrGiveUp(FaxSession& s) {
  FaxCommonData& c = s.common;
  ++c.busyRetries;
  if (c.dialAttempts != 0 && c.busyRetries >= c.dialAttempts) {
    NotifyOwner(s, FaxMsgStatus, fsmOrdinary);
    if (c.flags & ffAbortNoConnect) {
      FailCall(s, ecFaxBusy);
      return;
    }
    CloseFiles(s);
    ReportFaxError(s, ecFaxBusy);
    NotifyOwner(s, FaxMsgLog, flTransmitFail);
    if (s.state == txWaitForConnect) SetFaxStatus(s, fsInitializing);
    s.state = txNextFax;
    return;
  }
  SetFaxStatus(s, fsBusyWaiting);
  ArmTimeout(s, c.dialRetryWait);
  s.state = txRedialWait;
}

// Dial results that end the call: no carrier at once (nobody answered, so
// DialWait is not waited out).
constexpr ReplyCode kDialFailures[] = {
    {"VOICE", ecFaxVoiceCall},
    {"NO DIAL", ecFaxNoDialTone},
    {"RRIER", ecFaxNoCarrier},
};

// The dial's failures, in both classes' dial states: busy or no answer is
// retried, the others end the call. False when the reply is none of them.
bool DialFailed(FaxSession& s) {
  if (ResponseHas(s, "BUSY") || ResponseHas(s, "ANSWER")) {
    RedialOrGiveUp(s);
    return true;
  }
  int code = CodeForReply(s, kDialFailures);
  if (code != 0) FailCall(s, code);
  return code != 0;
}

// Moves to the next page: after the cover the fax file's first page, else
// the page after the current one.
bool NextPage(FaxSession& s) {
  FaxCommonData& c = s.common;
  if (c.coverInProgress) {
    CloseCover(s);
    c.coverInProgress = false;
    c.coverFile.clear();
  } else {
    ++c.currentPage;
    c.bytesTransferred = 0;
  }
  int rc = SeekPage(s, c.currentPage);
  if (rc != ecOK) {
    FailCall(s, rc);
    return false;
  }
  return true;
}

// The page data is all written: Class 1 closes it with DLE ETX, and the
// machine waits until the modem has taken it.
void EndPageData(FaxSession& s) {
  EndCodedData(s);
  if (IsClass1(s)) s.pendingOut.insert(s.pendingOut.end(), {kDLE, kETX});
  FlushPending(s);
  SetFaxStatus(s, fsSendingPage);
  s.state = txDrainPage;
}

// The page pump: keeps the modem's buffer fed with the page's blocks.
void PumpPage(FaxSession& s) {
  FaxCommonData& c = s.common;
  FaxPort* port = c.port;
  uint64_t deadline = port->Ticks() + SecondsToTicks(3L * c.statusInterval);
  std::vector<uint8_t> block;
  bool modemFull = false;  // more than BufferMinimum bytes wait for the modem
  bool progress = false;
  for (int i = 0; i < s.maxSendCount; ++i) {
    if (!FlushPending(s)) break;
    if (port->OutputQueued() > s.bufferMinimum) {
      modemFull = true;
      break;
    }
    if (port->OutputRoom() < kPageBlock) break;
    if (port->Ticks() >= deadline) {
      NotifyOwner(s, FaxMsgStatus, fsmOrdinary);
      ArmStatusTimer(s);
      deadline = port->Ticks() + SecondsToTicks(2L * c.statusInterval);
    }
    FaxFileReader* reader = ActiveReader(s);
    if (c.bytesTransferred < c.pageLength && reader && !reader->AtPageEnd()) {
      long counted = 0;
      int rc = reader->ReadBlock(block, 0, counted);
      if (rc != ecOK) {
        FailCall(s, rc);
        return;
      }
      c.bytesTransferred += counted;
      if (reader->LineRecords()) SendCodedLine(s, block);
      else SendCodedData(s, block);
      progress = true;
      if (counted == 0) c.bytesTransferred = c.pageLength;  // a page shorter than its header says
    } else {
      EndPageData(s);
      break;
    }
  }
  if (s.state == txDrainPage) {
    ArmOutputDrained(s);
  } else if (modemFull) {
    // The modem holds its input (XOFF) or takes it slowly. Output-free would
    // fire again at once while the bytes wait, and the loop would never get
    // back to reading the XON; wait instead until the modem has taken them.
    // The data time-out runs on from the last block that went out.
    if (progress) ArmTimeout(s, s.modem.dataTimeout);
    port->ArmStatusWatch(c.outUsedWatch, s.bufferMinimum, true);
  } else {
    ArmOutputFree(s);
  }
}

// A Class 1 frame on the way to a reply line. A DIS that the page cannot
// use (already reported) is answered with DCN once its OK has come.
bool TakeTransmitFrame(FaxSession& s, int parseResult) {
  FaxModemData& m = s.modem;
  if (parseResult == ecFaxBadMachine) {
    s.endWithDcn = true;
    s.state = txWaitForConnect;
    return true;
  }
  if (!m.retrain) return true;
  m.retrain = false;
  if ((m.lastControl & 0xFE) == fcfRTN) s.resendPage = true;
  if (StepSpeedDown(m)) {
    StartSignal(s, "AT+FTH=3");
    s.state = txSendDcs;
  } else {
    FailCall(s, ecFaxTrainError);
  }
  return false;
}

void OnTransmitTimeout(FaxSession& s) {
  if (s.state == txWaitForMcf) {
    WriteModem(s, std::string(" "));  // ends the modem's AT+FRH=3
    s.state = txSendPostPage;
  } else if (s.state == txHangupSent) {
    TransmitHangup(s);
    s.state = txFaxSent;
  } else {
    FailCall(s, ecTimeout);
  }
}

void StartFax(FaxSession& s) {
  FaxCommonData& c = s.common;
  if (NotifyOwner(s, FaxMsgNextFile, 0) == 0) {
    s.state = txRunOver;
    return;
  }
  NotifyOwner(s, FaxMsgLog, flTransmitStart);
  c.busyRetries = 0;
  c.coverInProgress = false;
  s.modem.coverIsApf = false;
  c.totalPages = 0;
  c.coverCount = 0;
  s.pageResends = 0;
  s.pageRefused = false;
  s.class2Connected = false;
  s.modem.hangupCode = 0;
  c.bytesTransferred = 0;
  c.pageLength = 0;
  c.remoteId.clear();
  c.currentPage = 1;
  s.modem.pageResolution = ' ';
  s.resendPage = false;
  s.endWithDcn = false;
  s.pendingOut.clear();
  if (!c.faxFile.empty()) {
    if (!s.reader) s.reader = std::make_unique<FaxFileReader>();
    int rc = s.reader->Open(c.faxFile, c.faxFileExt);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
    c.totalPages = s.reader->PageCount();
  } else if (c.coverFile.empty()) {
    FailCall(s, ecNoFilename);
    return;
  }
  SetPageFlow(s, FaxFlow::Off);
  s.state = txFirstPage;
}

// Reads the first page's mode (the fax file's, or an APF cover's when
// there is no fax file) and selects the modem's fax class.
void ReadFirstPage(FaxSession& s) {
  FaxCommonData& c = s.common;
  FaxModemData& m = s.modem;
  c.stationId = UpperCase(c.stationId);
  if (!c.coverFile.empty()) {
    c.coverCount = 1;
    c.coverInProgress = true;
    m.coverIsApf = UpperCase(c.coverFile).find(UpperCase("." + c.faxFileExt)) != std::string::npos;
  }
  if (!c.faxFile.empty()) {
    bool cover = c.coverInProgress;
    c.coverInProgress = false;  // the fax file's first page sets the resolution
    int rc = SeekPage(s, 1);
    c.coverInProgress = cover;
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
  } else {
    m.pageResolution = '0';
    if (m.coverIsApf) {
      FaxFileReader cover;
      int rc = cover.Open(c.coverFile, c.faxFileExt);
      if (rc == ecOK) rc = cover.SeekPage(1);
      if (rc != ecOK) {
        FailCall(s, rc);
        return;
      }
      TakePageFlags(m, cover.PageFlags());
    }
  }
  SetFaxStatus(s, fsInitializing);
  SelectFaxClass(s, txClass1Selected, txClassSelected);
}

// The top of every page: 8 white lines and the header line. The page's
// own lines follow at once, so the modem needs no zero fill to wait on.
void SendPageTop(FaxSession& s) {
  StartCodedData(s);
  SendWhiteLines(s, 8);
  if (!s.headerLine.empty()) {
    int rc = SendTextRows(s, ExpandHeaderTags(s.headerLine, HeaderValuesFor(s)), 16);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
  }
  s.state = s.common.coverInProgress ? txOpenCover : txStartPageData;
}

// An APF cover is sent from its first page like the fax file; a text cover
// is drawn with the cover font.
void OpenCover(FaxSession& s) {
  FaxCommonData& c = s.common;
  c.bytesTransferred = 0;
  if (s.modem.coverIsApf) {
    if (!s.coverReader) s.coverReader = std::make_unique<FaxFileReader>();
    int rc = s.coverReader->Open(c.coverFile, c.faxFileExt);
    if (rc == ecOK) rc = s.coverReader->SeekPage(1);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
    s.state = txStartPageData;
    return;
  }
  if (!s.renderer) {
    FailCall(s, ecFontFileNotFound);
    return;
  }
  s.coverText = std::fopen(c.coverFile.c_str(), "r");
  if (!s.coverText) {
    FailCall(s, FileErrorFromErrno(errno));
    return;
  }
  ArmOutputFree(s);
  SetFaxStatus(s, fsSendingPage);
  s.state = txSendTextCover;
}

// End-of-page block (seven EOLs), as the converter writes it.
const std::vector<uint8_t> kEndOfPage = EndOfPageBlock();

// Draws the text cover's lines while the output buffer has room; after the
// last line the end-of-page block.
void SendTextCover(FaxSession& s, int event, int handle) {
  FaxCommonData& c = s.common;
  if (event == TriggerTimerMsg && handle == c.timeoutTimer) {
    FailCall(s, ecTimeout);
    return;
  }
  if (handle != c.outFreeWatch) return;
  char text[256];
  while (FlushPending(s) && c.port->OutputRoom() > kPageBlock) {
    if (!std::fgets(text, sizeof text, s.coverText)) {
      SendCodedLine(s, kEndOfPage);
      EndPageData(s);
      ArmOutputDrained(s);
      return;
    }
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    int rc = SendTextRows(s, ExpandHeaderTags(line, HeaderValuesFor(s)), 48);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
  }
  ArmOutputFree(s);
}

// Whether the next page of the fax file differs in resolution or width from
// the page just sent. The far end reads a page by the parameters negotiated
// before it, so such a page ends the one before with EOM (AT+FET=1, DLE ;)
// and goes under parameters of its own.
bool NextPageChangesMode(FaxSession& s) {
  if (!MorePages(s) || !s.reader || !s.reader->IsOpen()) return false;
  FaxFileReader next;
  int page = s.common.coverInProgress ? 1 : s.common.currentPage + 1;
  if (next.Open(s.reader->Name(), s.common.faxFileExt) != ecOK || next.SeekPage(page) != ecOK)
    return false;
  bool fine = (next.PageFlags() & pfHighRes) != 0;
  bool wide = (next.PageFlags() & pfWide) != 0;
  return fine != (s.modem.pageResolution == '1') || wide != s.modem.pageWide;
}

// After CONNECT page data may go at once (Class 1: CONNECT says the modem
// takes data; Class 2.0), or once the Class 2 modem's XON has come or a
// second has passed. An XON that came with CONNECT is already in the
// buffer, and no new data will announce it: it is looked for at once.
void WaitForXon(FaxSession& s) {
  FaxPort* port = s.common.port;
  if (!IsClass2(s)) {
    ArmOutputFree(s);
    s.state = txWaitForRoom;
    return;
  }
  ArmTimeout(s, kXonWaitTicks);
  s.state = txWaitForXon;
  while (port->InputWaiting() > 0) {
    if (port->ReadByte() == kXON) {
      ArmOutputFree(s);
      s.state = txWaitForRoom;
      return;
    }
  }
}

// The remote's reports after the dial, the session parameters after
// AT+FDT, then CONNECT for the page data.
void NegotiateClass2(FaxSession& s) {
  FaxModemData& m = s.modem;
  if (IsReport(s, c2RemoteCaps)) {
    DecodeClass2Params(m, ReplyValue(ResponseText(s)));
    if ((m.pageWide && !m.remoteWide) || (m.pageResolution == '1' && !m.remoteFine)) {
      FailCall(s, ecFaxBadMachine);
      return;
    }
    SetFaxStatus(s, fsConnectionParams);
  } else if (IsReport(s, c2CsiReport)) {
    TakeRemoteIdReport(s);
    SetFaxStatus(s, fsGotStationId);
  } else if (IsReport(s, c2SessionReport)) {
    TakeSessionReport(s);
  } else if (ResponseHas(s, "CONNECT")) {
    WaitForXon(s);
  } else if (ResponseHas(s, "OK")) {
    SendCommand(s, "AT+FDT");
    ArmTimeout(s, kClass2PageCommandTicks);
    m.waitDeadline = s.common.port->Ticks() + kClass2PageCommandTicks;
  }
}

// The dial's outcome. A modem that reports the remote's capabilities or
// id without a connect report has connected all the same.
void WaitForClass2Connect(FaxSession& s) {
  bool report = IsReport(s, c2RemoteCaps) || IsReport(s, c2CsiReport);
  if (!report && !IsReport(s, c2ConnectReport)) {
    DialFailed(s);
    return;
  }
  ArmTimeout(s, s.modem.responseTimeout);
  s.class2Connected = true;
  s.state = txClass2Negotiate;
  if (report) NegotiateClass2(s);
}

// A refused page goes again after the modem's OK (txResendPage, and
// txClass20PageStatus when a Class 2.0 modem reported the refusal in +FPS
// before its OK).
void ResendPage(FaxSession& s) {
  FaxCommonData& c = s.common;
  s.pageRefused = false;
  if (++s.pageResends > s.pageResendLimit) {
    FailCall(s, ecFaxSessionError);  // txAbort aborts the modem's session
    return;
  }
  SendCommand(s, "AT+FDT");
  if (c.coverInProgress && !s.modem.coverIsApf) {
    if (s.coverText) std::fclose(s.coverText);
    s.coverText = nullptr;
  } else {
    int rc = SeekPage(s, c.coverInProgress ? 1 : c.currentPage);
    if (rc != ecOK) {
      FailCall(s, rc);
      return;
    }
  }
  s.state = txClass2Negotiate;
}

// The page status a report carries: 1 and 3 accept the page, 2 refuses it,
// 4 and 5 end the call as cancelled, anything else is a page error. False
// when the call ends.
bool TakePageStatusReport(FaxSession& s, int& status) {
  status = Class2ReportNumber(ResponseText(s));
  if (status == 4 || status == 5) FailCall(s, ecCancelRequested);
  else if (status < 1 || status > 3) FailCall(s, ecFaxPageError);
  return s.state != txAbort;
}

// The Class 2 page status after AT+FET.
void TakeClass2PageStatus(FaxSession& s) {
  int status = 0;
  if (IsReport(s, c2HangupReport)) {
    s.modem.hangupCode = Class2HangupCode(ResponseText(s));
  } else if (IsReport(s, c2PageStatus)) {
    if (!TakePageStatusReport(s, status)) return;
    if (status == 2) {
      SetFaxStatus(s, fsPageError);
      s.state = txResendPage;
    } else {
      SetFaxStatus(s, fsPageAccepted);
    }
  } else if (ResponseHas(s, "OK")) {
    s.state = txClass2NextPage;
  } else {
    FailCall(s, ecFaxPageError);
  }
}

// The Class 2.0 modem's verdict on the page. OK accepts it, ERROR
// refuses it; a modem that reports +FPS first is read by its value, and a
// refusal there makes its OK send the page again.
void TakeClass20PageStatus(FaxSession& s) {
  int status = 0;
  if (ResponseHas(s, "ERROR")) {
    s.pageRefused = false;  // the refusal is ERROR's, whatever +FPS said before it
    if (s.modem.hangupCode != 0) {
      // The modem reported the end of the call first: nothing can be sent again.
      FailCall(s, ecFaxBadModemResult);
      return;
    }
    SendCommand(s, "AT+FPS?");
    SetFaxStatus(s, fsPageError);
    s.state = txResendPage;
  } else if (IsReport(s, c2HangupReport)) {
    s.modem.hangupCode = Class2HangupCode(ResponseText(s));
  } else if (IsReport(s, c2PageStatus)) {
    if (TakePageStatusReport(s, status)) s.pageRefused = status == 2;
  } else if (ResponseHas(s, "OK")) {
    if (s.pageRefused) {
      SetFaxStatus(s, fsPageError);
      ResendPage(s);
    } else {
      SetFaxStatus(s, fsPageAccepted);
      s.state = txClass2NextPage;
    }
  } else {
    FailCall(s, ecFaxPageError);
  }
}

// Class 1: the far end's answer to the post-page message. MCF takes the
// next page (a page of another mode goes behind a DCS of its own), RTP the
// next page behind a new DCS and training; after the last page DCN
// follows. Other frames leave the state waiting for its time-out.
void TakePostPageAnswer(FaxSession& s) {
  FaxModemData& m = s.modem;
  bool more = MorePages(s);
  if (m.lastControl == fcfMCF) {
    if (!more) {
      StartSignal(s, "AT+FTH=3");
      s.state = txSendDcn;
      return;
    }
    if (!NextPage(s)) return;
    if (PageNeedsNewDcs(s)) {
      if (!TakePageMode(s)) return;
      StartSignal(s, "AT+FTH=3");
      s.state = txSendDcs;
      return;
    }
    SendPageModulation(s);
    s.state = txPageConnect;
  } else if (m.lastControl == fcfRTP) {
    if (more && (!NextPage(s) || !TakePageMode(s))) return;
    StartSignal(s, "AT+FTH=3");
    s.state = more ? txSendDcs : txSendDcn;
  }
}

// Class 2 / 2.0: the next page after the last one was accepted; a page of
// another mode goes after new session parameters (their OK sends AT+FDT).
void NextClass2Page(FaxSession& s) {
  FaxModemData& m = s.modem;
  if (!MorePages(s)) {
    s.state = txFaxSent;
    return;
  }
  s.pageResends = 0;  // each page may be refused twice
  char resolution = m.pageResolution;
  bool wide = m.pageWide;
  if (!NextPage(s)) return;
  if (resolution != m.pageResolution || wide != m.pageWide) {
    SendCommand(s, Class2SetUpText(s, suSessionParameters));
    s.state = txParametersSet;
  } else {
    SendCommand(s, "AT+FDT");
    s.state = txClass2Negotiate;
  }
}

void FaxSent(FaxSession& s) {
  s.class2Connected = false;
  CloseFiles(s);
  s.pageResends = 0;
  s.common.coverInProgress = false;
  SetFaxStatus(s, fsFaxSent);
  NotifyOwner(s, FaxMsgLog, flTransmitOk);
  SwitchToInitRate(s);
  s.state = txNextFax;
}

// A failed fax: logged, the modem hung up; the run ends with ExitOnError,
// AbortNoConnect, a user abort or a modem that went away, else the next fax
// is asked for.
void AbortFax(FaxSession& s, bool userAbort) {
  CloseFiles(s);
  NotifyOwner(s, FaxMsgLog, flTransmitFail);
  if (!ModemGone(s)) {  // a modem that went away has nothing to hang up
    if (s.class2Connected) AbortClass2Session(s);
    TransmitHangup(s);
  }
  if ((s.common.flags & (ffExitOnError | ffAbortNoConnect)) || userAbort || ModemGone(s)) {
    if (userAbort) SetFaxStatus(s, fsUserAbort);
    NotifyOwner(s, FaxMsgStatus, fsmLast);
    EndRun(s);
  } else {
    s.state = txNextFax;
  }
  SwitchToInitRate(s);
}

void RunTransmitState(FaxSession& s, int event, int handle) {
  FaxCommonData& c = s.common;
  FaxModemData& m = s.modem;
  FaxPort* port = c.port;
  bool timeout = event == TriggerTimerMsg && handle == c.timeoutTimer;

  switch (s.state) {
    case txNextFax: StartFax(s); break;
    case txFirstPage: ReadFirstPage(s); break;
    case txClass1Selected:
      if (ResponseHas(s, "OK")) s.state = txDial;
      else FailCall(s, ecFaxInitError);
      break;
    case txClassSelected:
    case txLocalIdSet:
    case txFlowControlSet:
    case txReportingSet:
      TakeSetUpReply(s, kSetUpChain, std::size(kSetUpChain), txParametersSet);
      break;
    case txParametersSet:
      if (!TakeSetUpReply(s, kSetUpChain, std::size(kSetUpChain), txParametersSet)) break;
      if (s.class2Connected) {
        // New parameters for a page of another mode: the modem negotiates them.
        SendCommand(s, "AT+FDT");
        s.state = txClass2Negotiate;
      } else {
        s.state = txDial;
      }
      break;
    case txDial:
      SendDialString(s);
      SetFaxStatus(s, fsDialing);
      s.state = IsClass1(s) ? txWaitForConnect : txWaitForClass2Connect;
      break;
    case txRedialWait:
      // Only the retry timer ends the wait.
      if (timeout) s.state = txDial;
      else if (handle == c.availHandle) port->DiscardInput();
      break;
    case txWaitForConnect:
      if (DialFailed(s) || !FinalFrameTaken(s)) break;
      StartSignal(s, "AT+FTH=3");
      s.state = s.endWithDcn ? txSendDcn : txSendTsi;
      break;
    case txSendTsi:
      if (!Awaited(s, "CONNECT")) break;
      SendFrame(s, fcfTSI, false, StationIdField(c.stationId));
      s.state = txSendDcs;
      break;
    case txSendDcs:
      if (!Awaited(s, "CONNECT")) break;
      SendFrame(s, fcfDCS, true,
                DcsInfo(m.speedIndex, m.pageResolution == '1', m.pageWide, m.scanCode));
      m.modulation = FaxSpeedEntry(m.speedIndex).modulation;
      s.state = txDcsSent;
      break;
    case txDcsSent:
      if (!Awaited(s, "OK")) break;
      SendTrainingModulation(s);
      s.state = txSendTraining;
      break;
    case txSendTraining: {
      if (!Awaited(s, "CONNECT")) break;
      SetPageFlow(s, FaxFlow::Output);
      std::vector<uint8_t> zeros(static_cast<size_t>(TrainingLength(m.bitRate)), 0);
      zeros.insert(zeros.end(), {kDLE, kETX});
      WriteModem(s, zeros);
      ClearResponse(m);
      s.state = txTrainingSent;
      break;
    }
    case txTrainingSent:
      if (!Awaited(s, "OK")) break;
      SetPageFlow(s, FaxFlow::Off);
      port->Delay(kListenAfterSendMs);
      SendFrameCommand(s, "AT+FRH=3");
      m.cfrReceived = false;
      s.state = txWaitForCfr;
      break;
    case txWaitForCfr:
      if (!FinalFrameTaken(s)) break;
      if (m.cfrReceived) {
        SendPageModulation(s);
        s.state = txPageConnect;
      } else {
        StartSignal(s, "AT+FTH=3");
        s.state = txSendDcs;
      }
      break;
    case txPageConnect:
      if (Awaited(s, "CONNECT")) WaitForXon(s);
      break;
    case txWaitForClass2Connect: WaitForClass2Connect(s); break;
    case txClass2Negotiate: NegotiateClass2(s); break;
    case txWaitForXon:
      if (timeout) {
        ArmOutputFree(s);
        s.state = txWaitForRoom;
      } else if (handle == c.availHandle) {
        while (port->InputWaiting() > 0) {
          if (port->ReadByte() == kXON) {
            ArmOutputFree(s);
            s.state = txWaitForRoom;
            break;
          }
        }
      }
      break;
    case txWaitForRoom:
      if (timeout) {
        FailCall(s, ecTimeout);
      } else if (handle == c.outFreeWatch) {
        SetFaxStatus(s, fsSendingPage);
        SetPageFlow(s, FaxFlow::Output);
        s.state = txSendHeader;
      }
      break;
    case txSendHeader: SendPageTop(s); break;
    case txOpenCover: OpenCover(s); break;
    case txSendTextCover: SendTextCover(s, event, handle); break;
    case txStartPageData: {
      c.bytesTransferred = 0;
      FaxFileReader* reader = ActiveReader(s);
      if (s.resendPage && reader) {
        s.resendPage = false;
        int rc = reader->RewindPage();
        if (rc != ecOK) {
          FailCall(s, rc);
          break;
        }
      }
      c.pageLength = reader ? static_cast<long>(reader->PageLength()) : 0;
      s.state = txSendPageData;
      PumpPage(s);  // the modem has room: the page goes on behind its top
      break;
    }
    case txSendPageData:
      if (timeout) FailCall(s, ecTimeout);
      else if (handle == c.outFreeWatch || handle == c.outUsedWatch) PumpPage(s);
      else if (handle == c.availHandle) port->DiscardInput();
      break;
    case txDrainPage:
      if (timeout) {
        FailCall(s, ecTimeout);
      } else if (handle == c.outUsedWatch) {
        if (!FlushPending(s)) {
          ArmOutputDrained(s);
          break;
        }
        SetPageFlow(s, FaxFlow::Off);
        SetFaxStatus(s, fsSendingPage);
        ClearResponse(m);
        if (IsClass1(s)) {
          s.state = txPageSent;
        } else if (IsClass2(s)) {
          WriteModem(s, std::vector<uint8_t>{kDLE, kETX});
          s.state = txPageEnded;
        } else {
          uint8_t end = !MorePages(s) ? '.' : NextPageChangesMode(s) ? ';' : ',';
          WriteModem(s, std::vector<uint8_t>{kDLE, end});
          s.state = txPageEnded;
        }
      } else if (handle == c.availHandle) {
        port->DiscardInput();
      }
      break;
    case txPageSent:
      if (!Awaited(s, "OK")) break;
      m.retryCount = 0;
      SetFaxStatus(s, fsSendingEop);
      s.state = txSendPostPage;
      break;
    case txSendPostPage:
      if (++m.retryCount > 3) {
        FailCall(s, ecTimeout);
        break;
      }
      // The first send follows the page; a repeat follows ERROR or T4.
      if (m.retryCount == 1) {
        StartSignal(s, "AT+FTH=3");
      } else {
        port->Delay(kPostPageRepeatMs);
        SendFrameCommand(s, "AT+FTH=3");
      }
      s.state = txPostPageConnect;
      break;
    case txPostPageConnect:
      if (!Awaited(s, "CONNECT")) break;
      SendFrame(s, MorePages(s) ? fcfMPS : fcfEOP, true);
      s.state = txPostPageSent;
      break;
    case txPostPageSent:
      if (!Awaited(s, "OK")) break;
      port->Delay(kListenAfterSendMs);
      SendFrameCommand(s, "AT+FRH=3");
      ArmTimeout(s, kT4Ticks);
      s.state = txWaitForMcf;
      break;
    case txWaitForMcf:
      if (ResponseHas(s, "ERROR")) s.state = txSendPostPage;
      else if (FinalFrameTaken(s)) TakePostPageAnswer(s);
      break;
    case txSendDcn:
      if (!Awaited(s, "CONNECT")) break;
      SendFrame(s, fcfDCN, true);
      s.state = txDcnSent;
      break;
    case txDcnSent:
      if (!Awaited(s, "OK")) break;
      if (s.endWithDcn) {
        s.state = txAbort;
        break;
      }
      SendCommand(s, "ATH");
      ArmTimeout(s, kHangupReplyTicks);
      s.state = txHangupSent;
      break;
    case txHangupSent:
      if (Awaited(s, "OK")) s.state = txFaxSent;
      break;
    case txPageEnded:
      ClearResponse(m);
      ArmTimeout(s, m.dataTimeout);
      SetFaxStatus(s, fsSendingEop);
      s.state = IsClass2(s) ? txClass2PageEnd : txClass20PageStatus;
      break;
    case txClass2PageEnd:
      if (!ResponseHas(s, "OK")) {
        FailCall(s, ecFaxSessionError);
        break;
      }
      SendCommand(s, !MorePages(s) ? "AT+FET=2" : NextPageChangesMode(s) ? "AT+FET=1" : "AT+FET=0");
      ArmTimeout(s, m.dataTimeout);
      s.state = txClass2PageStatus;
      break;
    case txClass2PageStatus: TakeClass2PageStatus(s); break;
    case txResendPage:
      // The page status that AT+FPS? asks for comes before the OK.
      if (IsReport(s, c2PageStatus)) break;
      if (ResponseHas(s, "OK")) ResendPage(s);
      else FailCall(s, ecFaxSessionError);
      break;
    case txClass2NextPage: NextClass2Page(s); break;
    case txClass20PageStatus: TakeClass20PageStatus(s); break;
    case txFaxSent: FaxSent(s); break;
    case txRunOver:
      NotifyOwner(s, FaxMsgStatus, fsmLast);
      EndRun(s);
      break;
    case txAbort: AbortFax(s, event == FaxMsgUserAbort); break;
    default: break;
  }
}

constexpr FaxMachine kTransmitMachine = {
    kTransmitStates,    static_cast<int>(std::size(kTransmitStates)),
    txAbort,            txEnd,
    ecFaxBadModemResult, RunTransmitState,
    OnTransmitTimeout,  TakeTransmitFrame,
};

}  // namespace

void TransmitStep(FaxSession& s, int event, int handle) {
  RunStateMachine(kTransmitMachine, s, event, handle);
}

}  // namespace tv
