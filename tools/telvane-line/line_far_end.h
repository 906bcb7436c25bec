// The remote fax machine at the far end of the line: a spandsp fax terminal
// that answers and stores what it receives, or calls and sends a document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/telvane-line/line_spandsp.h"

namespace tv::line {

struct TTvFarEndOptions {
  bool calling = false;      // true: sends `file`; false: receives into `file`
  std::string file;
  std::string ident;         // the far end's station id
  int modems = T30_SUPPORT_V17 | T30_SUPPORT_V29 | T30_SUPPORT_V27TER;
  bool ecm = false;
  bool log = false;
  int refusePage = 0;        // answers RTN to this page once (0: never)
  int hangupAfterPage = 0;   // drops the call after this page (0: never)
  // Faults. A page's middle is kPageFaultSeconds into its data (the page
  // begins with the CFR or MCF before it).
  int hangupInPage = 0;      // drops the call in the middle of this page
  int vanishInPage = 0;      // the modem goes away in the middle of this page (VanishDue)
  bool silentAfterDcs = false;  // hears and says nothing more once DCS has passed
  int garbageFrames = 0;     // frames of garbage before each of its own frame sequences
  bool garbageFcs = false;   // those frames go with a broken frame check sequence
};

constexpr int kPageFaultSeconds = 3;

struct TTvFarEndResult {
  bool finished = false;
  int code = -1;             // T30_ERR_...
  std::string text;          // T.30 completion text
  int pages = 0;
  int bitRate = 0;
  int xDpi = 0;
  int yDpi = 0;
  std::string remoteIdent;   // the station id the program sent
};

// Checks that a TIFF file holds fax pages the far end can send: one bit per
// pixel, a fax page width, fax resolutions. Returns the number of pages, or 0
// with a message.
int CheckFaxTiff(const std::string& path, std::string* error);

class TTvFarEnd {
 public:
  explicit TTvFarEnd(const TTvFarEndOptions& options);
  ~TTvFarEnd();
  TTvFarEnd(const TTvFarEnd&) = delete;
  TTvFarEnd& operator=(const TTvFarEnd&) = delete;

  void Transmit(int16_t* amp, int n);
  void Receive(int16_t* amp, int n);
  // The line was dropped: the far end ends its call now.
  void LineDropped();
  // The middle of the page of --vanish-in-page has come (true once).
  bool VanishDue();

  const TTvFarEndResult& Result() const { return result_; }
  // Pages so far, for progress messages.
  int PagesSoFar();

 private:
  static void PhaseE(t30_state_t* s, void* user, int code);
  static int PhaseD(t30_state_t* s, void* user, int result);
  static void Frame(t30_state_t* s, void* user, int incoming, const uint8_t* msg, int len);
  static void SendHdlc(void* user, const uint8_t* msg, int len);
  static void HdlcUnderflow(void* user);

  void RefusePage(t30_state_t* s, const uint8_t* msg);
  void NotePageStart(int incoming, uint8_t fcf);
  void SendGarbageFrame();

  TTvFarEndOptions options_;
  fax_state_t* fax_ = nullptr;
  TTvFarEndResult result_;
  bool refused_ = false;
  bool hangUpNow_ = false;

  // Faults.
  int64_t samples_ = 0;          // line time of the call, in samples
  int64_t faultAt_ = -1;         // when the fault of the page in progress is due
  int faultPage_ = 0;            // that page
  int pagesConfirmed_ = 0;       // MCFs of the call
  bool vanishDue_ = false;
  bool silent_ = false;          // deaf and dumb since DCS
  uint8_t lastPostPage_ = 0;     // the last MPS, EOP or EOM of the call
  // Garbage frames: T.30's frames and the HDLC transmitter's underflow pass
  // through the far end, which puts its garbage in front.
  t30_send_hdlc_handler_t* sendHdlc_ = nullptr;
  void* sendHdlcUser_ = nullptr;
  hdlc_underflow_handler_t underflow_ = nullptr;
  void* underflowUser_ = nullptr;
  bool sequenceStart_ = true;    // the next frame begins a frame sequence
  int garbageLeft_ = 0;          // garbage frames still to go before the held frame
  std::vector<uint8_t> heldFrame_;
  bool longGarbageSent_ = false;
  uint32_t random_ = 12345;
};

}  // namespace tv::line
