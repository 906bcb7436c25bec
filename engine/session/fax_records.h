// The three records of a fax session: FaxCommonData (what both directions
// share), FaxModemData (modem and protocol state) and FaxSession itself.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/fax_port.h"
#include "engine/session/fax_timing.h"

namespace tv {

struct FaxSession;
class FaxFileReader;
class FaxFileWriter;
class HeaderLineRenderer;
class LinePacker;
struct FaxMachine;

// Fax class numbers of a session.
enum : int {
  kFaxClassNone = 0,
  kFaxClassDetect = 1,
  kFaxClass1 = 2,
  kFaxClass2 = 3,
  kFaxClass20 = 4,
};

// FaxCommonData flags.
enum : int { ffAbortNoConnect = 1, ffExitOnError = 2, ffSoftwareFlow = 8 };

// The owner of a session: notifications are direct calls whose answer the
// engine reads at once; Post queues the notification on the owner's loop.
class FaxOwner {
 public:
  virtual ~FaxOwner() = default;
  virtual int Send(FaxSession& session, int message, int wParam) = 0;
  virtual void Post(FaxSession& session, int message, int wParam) = 0;
};

using FaxStepProc = void (*)(FaxSession& session, int event, int handle);
using FaxPrepareProc = void (*)(FaxSession& session);

// Cuts a value to a fixed capacity, as the records' strings have.
void SetCapped(std::string& field, const std::string& value, size_t capacity);

struct FaxCommonData {
  int availHandle = 0;       // trigger handle: received data waits
  int statusTimer = 0;       // trigger handle: the periodic status notification
  int timeoutTimer = 0;      // trigger handle: the time-out of the state waiting now
  int outFreeWatch = 0;      // trigger handle: room in the port's output buffer
  int outUsedWatch = 0;      // trigger handle: the output buffer has drained to a level
  int modemStatusWatch = 0;  // trigger handle: modem signal changes (added, never armed)
  int statusInterval = 1;    // seconds between periodic status notifications
  FaxOwner* owner = nullptr; // who gets the notifications
  FaxPort* port = nullptr;   // the modem's port
  FaxStepProc step = nullptr;  // the running state machine's step; null when no run is on
  bool isSender = false;          // a send session (false: receive)
  bool coverInProgress = false;   // the cover page is being sent now
  bool sessionInitialised = false;  // the prepare step has set the modem up for this run
  int dialAttempts = 1;    // dials of a busy number before it counts as failed (0: no limit)
  int busyRetries = 0;     // busy or unanswered dials of the current fax so far
  int dialRetryWait = 0;   // ticks between two dials of a busy number
  int flags = 0;           // ffAbortNoConnect, ffExitOnError, ffSoftwareFlow
  int status = 0;          // the last status code (FaxStatus)
  int error = 0;           // the last error code; 0 while all goes well
  int currentPage = 1;     // page number now sent or received, from 1 (receive: 0 before the first)
  int totalPages = 0;      // pages of the fax file being sent
  int coverCount = 0;      // pages of the cover: 0 or 1
  long bytesTransferred = 0;  // bytes of the current page sent or received so far
  long pageLength = 0;     // bytes of the current page to send (its stored length)
  int faxClass = kFaxClassNone;  // kFaxClassNone .. kFaxClass20
  std::string stationId;        // our station id, at most 20 characters
  std::string remoteId;         // the far end's station id, at most 20 characters
  std::string destinationDir;   // folder of received files, at most 255 characters
  std::string faxFileExt = "APF";  // extension of fax files, without the dot
  std::string faxFile;          // path of the fax file to send, at most 255 characters
  std::string coverFile;        // path of the cover (APF or text), at most 255 characters
  std::string phoneNumber;      // number to dial, at most 40 characters
  std::string headerTitle;      // header line tag $S, at most 255 characters
  std::string headerRecipient;  // header line tag $R, at most 255 characters
  std::string headerSender;     // header line tag $F, at most 255 characters
};

struct FaxModemData {
  bool statusDirty = false;  // a status changed; the next event notifies the owner
  bool remoteFine = false;   // the far end takes fine resolution (196 lines per inch)
  bool remoteWide = false;   // the far end takes 2048-pixel lines
  bool fineInUse = false;    // the pages of this session go in fine resolution
  bool wideInUse = false;    // the pages of this session have 2048-pixel lines
  bool pageWide = false;     // the page to send has 2048-pixel lines
  bool finalFrame = false;   // Class 1: the last frame received carried the final bit
  bool lineRecords = false;  // the page to send is stored as line records
  bool coverIsApf = false;   // the cover is an APF file (else a text file)
  bool modemInitialised = false;  // the init strings went out in this run
  bool toneDial = true;      // dial with tones (false: pulses)
  bool blindDial = false;    // dial without waiting for the dial tone
  bool detectBusy = true;    // the modem reports BUSY
  char desiredEcm = '0';     // error correction asked of a Class 2 / 2.0 modem: '0' or '1'
  char faxAndData = '0';     // AT+FAA digit: '1' lets the modem answer data calls too
  char pageResolution = ' '; // the page to send: '0' normal, '1' fine, ' ' before the first
  char previousResolution = ' ';  // the page before it, in the same code
  uint8_t lastControl = 0;   // Class 1: control field of the last frame received
  int responseTimeout = kResponseTimeoutTicks;  // ticks for a modem reply
  int dataTimeout = kDataTimeoutTicks;          // ticks for page data to move
  int desiredBps = 9600;     // fastest bit rate wanted, bit/s
  int speedIndex = 1;        // index 1..6 into the speed table
  int bitRate = 2400;        // bit rate now in use, bit/s
  int minimumBytes = 0;      // bytes a coded line takes at least (the far end's scan time)
  int scanCode = 0;          // the far end's minimum scan-time code, 0..7
  int hangupCode = 0;        // Class 2 / 2.0: the code of the modem's hang-up report
  int retryCount = 0;        // Class 1: sends of the post-page message or DIS so far
  long dialWait = kDialWaitTicks;  // ticks for the dial's outcome
  int answerOnRing = 1;      // rings before the modem answers
  int initBaud = 0;          // bit/s of the port while the modem is set up (0: unchanged)
  int normalBaud = 0;        // bit/s of the port during a call (0: unchanged)
  bool atInitBaud = false;   // the port runs at initBaud now
  // Class 1 negotiation.
  bool cfrReceived = false;  // the far end confirmed the training (CFR)
  bool retrain = false;      // the far end asked for a slower speed (FTT or RTN)
  std::string modulation = "24";       // modulation code of the speed in use, e.g. "96"
  std::array<bool, 7> localSpeeds{};   // index 1..6: speeds our modem has
  std::array<bool, 7> remoteSpeeds{};  // index 1..6: speeds the far end has
  // Class 2 / 2.0 command and report names, by Class2Entry.
  std::array<std::string, 14> class2Commands;
  std::string engineInit = "ATE0Q0V1X4S0=0S2=43";  // the engine's own init string
  std::string modemInit;   // the user's init string, at most 40 characters
  std::string dialPrefix;  // dialled before the number, at most 40 characters
  // The response assembler (one text line or one HDLC frame).
  std::string responseLine;  // the reply being assembled, at most 128 characters
  int crlfMatch = 0;         // 1: CR seen; 2: a line is complete
  int dleMatch = 0;          // 1: DLE seen in a frame; 2: a frame is complete
  bool inFrame = false;      // the bytes now arriving belong to an HDLC frame
  uint64_t waitDeadline = 0; // tick by which a synchronous wait gives up
};

// What the next page start does with the receive file: the Class 2 / 2.0
// post-page report (+FET) chooses it, Class 1 keeps the open file.
enum PageDisposition : uint8_t {
  pdOther = 0,         // an unknown post-page code
  pdInterrupt = 1,     // a procedure interrupt (+FET:3)
  pdSameFile = 2,      // another page of the open file (+FET:0)
  pdNewFile = 3,       // another document, into a new file (+FET:1)
  pdEndOfFax = 4,      // the last page has come (+FET:2)
};

enum class FaxDirection { Send, Receive };

struct FaxSession {
  FaxSession();
  ~FaxSession();
  FaxSession(const FaxSession&) = delete;
  FaxSession& operator=(const FaxSession&) = delete;

  FaxDirection direction = FaxDirection::Send;  // send or receive session
  FaxCommonData common;   // what both directions share
  FaxModemData modem;     // modem and protocol state
  int state = 1;          // the state machine's state number
  bool class2Connected = false;  // a Class 2 / 2.0 modem runs a call now
  const FaxMachine* machine = nullptr;  // the state machine running the session

  // Fax files.
  std::unique_ptr<FaxFileReader> reader;       // the fax file being sent
  std::unique_ptr<FaxFileReader> coverReader;  // an APF cover while it is sent
  std::unique_ptr<FaxFileWriter> writer;       // the fax being received
  std::unique_ptr<HeaderLineRenderer> renderer;  // draws the header line and text covers

  // Send session.
  std::string headerLine;    // header line with $ tags, at most 255 characters
  std::FILE* coverText = nullptr;  // the text cover while it is sent
  int maxSendCount = 50;     // blocks written at most per output event
  int bufferMinimum = 1000;  // bytes: page data waits while more than this wait for the modem
  int pageResends = 0;       // sends again of the current page so far
  int pageResendLimit = 2;   // sends again allowed per page
  bool pageRefused = false;  // Class 2.0: +FPS said the page was refused
  bool safeMode = true;      // stored for the owner; the machine does not consult it
  bool resendPage = false;   // Class 1: RTN, the refused page goes again
  bool endWithDcn = false;   // Class 1: the fax failed; DCN tells the far end before the hang-up
  std::vector<uint8_t> pendingOut;  // page bytes the output buffer had no room for
  std::unique_ptr<LinePacker> packer;  // packs the page's coded lines for the line

  // Receive session.
  bool oneFax = false;          // the run ends after the first call
  bool constantStatus = false;  // first and last status notifications frame the run, not each call
  bool firstStatusSent = false; // the first status of the run (or call) has gone out
  int previousData = 255;       // page data: 0x10 when the last byte was DLE, else 255
  PageDisposition pageDisposition = pdNewFile;  // what the next page start does
  int ringCount = 0;            // rings of the call now ringing
  bool morePages = false;       // Class 1: the last post-page message was MPS
  std::string receiveFileName;  // path of the receive file, at most 255 characters
  long trainingTotal = 0;       // Class 1: bytes of the training check so far
  long trainingNonZero = 0;     // of which not zero
  bool trainingDle = false;     // the last training byte was DLE
};

}  // namespace tv
