/*
 * Emulates the far-end fax terminal of a call with spandsp, either sending a TIFF file as caller
 * or writing what it receives to one as answerer, and can misbehave on request: refuse one page,
 * hang up after or inside a page, fall silent after DCS, flag a vanish, or put garbage HDLC frames
 * before its frame sequences. The constructor hooks the T.30's callbacks. Frame sees every frame
 * both ways and drives RefusePage and NotePageStart. Transmit, called for each block of audio,
 * advances the sample clock, acts on faults that are due and produces the far end's audio, while
 * Receive feeds it the line. CheckFaxTiff vets a file before it is used.
 */
#include "tools/telvane-line/line_far_end.h"

#include <algorithm>
#include <cstdio>

namespace tv::line {

namespace {
// Flushes each log message so that it lands in order with the program's other stderr output.
void LogText(int, const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void EnableLog(logging_state_t* log, const char* tag) {
  span_log_set_message_handler(log, LogText);
  span_log_set_tag(log, tag);
  span_log_set_level(log, SPAN_LOG_SHOW_DATE | SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_FLOW);
}

// Pixels per metre to dots per inch, rounded: 8031 * 0.0254 = 203.99, plus 0.5 truncates to 204.
int Dpi(int pixelsPerMetre) { return static_cast<int>(pixelsPerMetre * 0.0254 + 0.5); }

// Installed for both warnings and errors, so a bad file yields only the error text set below.
void QuietTiffWarnings(const char*, const char*, va_list) {}
}  // namespace

// Returns the page count when every page is one bit per pixel, of a fax width and close to 204 dpi
// across with 90 to 400 dpi down; otherwise returns 0, and *error names the first bad page. *error
// must be empty on entry, because the loop and the result both test it.
int CheckFaxTiff(const std::string& path, std::string* error) {
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(QuietTiffWarnings);
  TIFFErrorHandler oldError = TIFFSetErrorHandler(QuietTiffWarnings);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  int pages = 0;
  if (tif == nullptr) {
    *error = "cannot read " + path + " as a TIFF file";
  } else {
    do {
      ++pages;
      uint32_t width = 0;
      // Defaults for pages that lack these tags; a missing resolution stays 0 and so fails the
      // resolution check.
      uint16_t bits = 1, samples = 1;
      float xres = 0, yres = 0;
      uint16_t unit = RESUNIT_INCH;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
      TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
      if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) yres = 0;
      // Centimetre resolutions become inches: 80 pixels/cm gives 203.2 dpi, inside 190..210.
      if (unit == RESUNIT_CENTIMETER) {
        xres *= 2.54f;
        yres *= 2.54f;
      }
      const std::string where = path + " page " + std::to_string(pages) + ": ";
      if (bits != 1 || samples != 1) {
        *error = where + "not a black-and-white image (one bit per pixel)";
      } else if (width != 1728 && width != 2048 && width != 2432) {
        *error = where + "width " + std::to_string(width) +
                 " is no fax page width (1728, 2048 or 2432 pixels)";
      } else if (xres < 190 || xres > 210 || !(yres > 90 && yres < 400)) {
        *error = where + "resolution is no fax resolution (204 x 98 or 204 x 196 dpi)";
      }
      // Stops at the first bad page; the libtiff handlers are restored on every path below.
      if (!error->empty()) break;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
  }
  TIFFSetWarningHandler(oldWarning);
  TIFFSetErrorHandler(oldError);
  return error->empty() ? pages : 0;
}

TTvFarEnd::TTvFarEnd(const TTvFarEndOptions& options) : options_(options) {
  fax_ = fax_init(nullptr, options_.calling ? 1 : 0);
  // Lets fax_tx produce audio while the T.30 is idle, so that the line carries a full block.
  fax_set_transmit_on_idle(fax_, 1);
  fax_set_tep_mode(fax_, 0);
  t30_state_t* t30 = fax_get_t30_state(fax_);
  t30_set_tx_ident(t30, options_.ident.c_str());
  t30_set_supported_modems(t30, options_.modems);
  t30_set_ecm_capability(t30, options_.ecm ? 1 : 0);
  t30_set_phase_e_handler(t30, &TTvFarEnd::PhaseE, this);
  t30_set_phase_d_handler(t30, &TTvFarEnd::PhaseD, this);
  t30_set_real_time_frame_handler(t30, &TTvFarEnd::Frame, this);
  // For garbage frames, the HDLC send handler and the transmitter's underflow handler are replaced
  // by this object's, and the originals are kept so that SendHdlc and HdlcUnderflow can pass
  // frames on to them.
  if (options_.garbageFrames > 0) {
    sendHdlc_ = t30->send_hdlc_handler;
    sendHdlcUser_ = t30->send_hdlc_user_data;
    t30->send_hdlc_handler = &TTvFarEnd::SendHdlc;
    t30->send_hdlc_user_data = this;
    hdlc_tx_state_t& tx = fax_->modems.hdlc_tx;
    underflow_ = tx.underflow_handler;
    underflowUser_ = tx.user_data;
    tx.underflow_handler = &TTvFarEnd::HdlcUnderflow;
    tx.user_data = this;
  }
  if (options_.calling) {
    // -1, -1 sends every page of the file.
    t30_set_tx_file(t30, options_.file.c_str(), -1, -1);
  } else {
    t30_set_rx_file(t30, options_.file.c_str(), -1);
  }
  if (options_.log) {
    EnableLog(fax_get_logging_state(fax_), "far-end");
    EnableLog(t30_get_logging_state(t30), "far-end T.30");
  } else {
    span_log_set_level(fax_get_logging_state(fax_), 0);
    span_log_set_level(t30_get_logging_state(t30), 0);
  }
}

TTvFarEnd::~TTvFarEnd() {
  if (fax_ != nullptr) fax_free(fax_);
}

void TTvFarEnd::PhaseE(t30_state_t* s, void* user, int code) {
  auto* self = static_cast<TTvFarEnd*>(user);
  // Only the first completion fills the result; later ones leave it unchanged.
  if (self->result_.finished) return;
  t30_stats_t stats{};
  t30_get_transfer_statistics(s, &stats);
  TTvFarEndResult& r = self->result_;
  r.finished = true;
  r.code = code;
  r.text = t30_completion_code_to_str(code);
  r.pages = self->options_.calling ? stats.pages_tx : stats.pages_rx;
  r.bitRate = stats.bit_rate;
  r.xDpi = Dpi(stats.x_resolution);
  r.yDpi = Dpi(stats.y_resolution);
  const char* ident = t30_get_rx_ident(s);
  r.remoteIdent = ident ? ident : "";
}

// The frames of the call as they pass, both ways: the page to refuse, where
// a page begins, and the DCS after which a silent far end stops.
void TTvFarEnd::Frame(t30_state_t* s, void* user, int incoming, const uint8_t* msg, int len) {
  auto* self = static_cast<TTvFarEnd*>(user);
  if (len < 3) return;
  // The low bit of the FCF depends on which side sent the frame, so it is masked before any
  // comparison.
  const uint8_t fcf = msg[2] & 0xFE;
  // Only an answering far end refuses, and only on frames that reach it.
  if (incoming && self->options_.refusePage > 0 && !self->options_.calling) self->RefusePage(s, msg);
  self->NotePageStart(incoming, fcf);
  if (fcf == (T30_DCS & 0xFE) && self->options_.silentAfterDcs) {
    self->silent_ = true;
    if (self->options_.log) std::fprintf(stderr, "telvane-line: far end: silent from the DCS on\n");
  }
}

// Refusing a page: when the post-page message of that page arrives, before
// the T.30 judges the page, its rows are counted as bad, so that it answers
// RTN and the sender has to send the page again.
void TTvFarEnd::RefusePage(t30_state_t* s, const uint8_t* msg) {
  // Refuses once per call, so the page passes when it is sent again.
  if (refused_) return;
  const int fcf = msg[2] & 0xFE;
  if (fcf != T30_MPS && fcf != T30_EOP && fcf != T30_EOM) return;
  t30_stats_t stats{};
  t30_get_transfer_statistics(s, &stats);
  // refusePage counts from 1: with refusePage 2 this acts when pages_rx is 1, on the second page's
  // post-page message.
  if (stats.pages_rx + 1 != options_.refusePage) return;
  refused_ = true;
  t4_t6_decode_state_t& decoder = s->t4.rx.t4_t6_rx;
  // At least 1000 bad rows, so that even a short page counts as bad.
  const int rows = std::max(s->t4.rx.row, 1000);
  decoder.bad_rows = rows;
  decoder.longest_bad_row_run = rows;
  if (options_.log) {
    std::fprintf(stderr, "telvane-line: far end: refusing page %d once\n", stats.pages_rx + 1);
  }
}

// A page's data follows the receiver's CFR, or its MCF to MPS. When that
// page is the one of a fault, the fault is due a few seconds later.
void TTvFarEnd::NotePageStart(int incoming, uint8_t fcf) {
  const bool receiving = !options_.calling;
  // Remembers the last post-page message from either side, so that a later MCF can be told apart:
  // answering MPS, a page follows; answering EOP, none does.
  if (fcf == T30_MPS || fcf == T30_EOP || fcf == T30_EOM) lastPostPage_ = fcf;
  // The receiver's answers: ours when receiving, the program's when sending.
  if ((incoming != 0) == receiving) return;
  // Confirmed pages so far; the page about to start is the next one.
  if (fcf == T30_MCF) ++pagesConfirmed_;
  const bool pageFollows = fcf == T30_CFR || (fcf == T30_MCF && lastPostPage_ == T30_MPS);
  if (!pageFollows) return;
  const int page = pagesConfirmed_ + 1;
  if (page == options_.hangupInPage || page == options_.vanishInPage) {
    faultPage_ = page;
    // The fault time is measured in samples at 8000 per second, counted from the signal that the
    // page follows.
    faultAt_ = samples_ + kPageFaultSeconds * 8000;
  }
}

bool TTvFarEnd::VanishDue() {
  // Reading the flag clears it, so each vanish is reported once.
  const bool due = vanishDue_;
  vanishDue_ = false;
  return due;
}

// Garbage frames: control octets that are no T.30 frame, information of
// random length (one frame of the call longer than a Class 1 modem's reply
// line) holding DLE and 0xFF octets. Non-final, so that the receiver goes on
// listening for the frames that follow.
void TTvFarEnd::SendGarbageFrame() {
  static const uint8_t kControls[] = {0x06, 0x0A, 0x14, 0x36, 0x58, 0x72, 0x96, 0xB4};
  auto next = [this] {
    // The linear congruential constants of the C standard's sample rand; the upper bits are used
    // because the low bits of such a generator repeat quickly.
    random_ = random_ * 1103515245u + 12345u;
    return random_ >> 16;
  };
  std::vector<uint8_t> frame = {0xFF, 0x03, kControls[next() % 8]};
  // The first garbage frame of the call has 140 information octets, and every later one has 0 to
  // 23.
  const size_t length = longGarbageSent_ ? next() % 24 : 140;
  longGarbageSent_ = true;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t r = next();
    // About one octet in seven is DLE, and some of the others are 0xFF.
    frame.push_back(r % 7 == 0 ? 0x10 : r % 11 == 0 ? 0xFF : static_cast<uint8_t>(r));
  }
  hdlc_tx_state_t& tx = fax_->modems.hdlc_tx;
  hdlc_tx_frame(&tx, frame.data(), frame.size());
  // Breaks the check sequence of the frame just queued.
  if (options_.garbageFcs) hdlc_tx_corrupt_frame(&tx);
  if (options_.log) {
    std::fprintf(stderr, "telvane-line: far end: a garbage frame of %zu octets%s\n", frame.size(),
                 options_.garbageFcs ? " with a broken check sequence" : "");
  }
}

// The first frame of each of the far end's frame sequences waits while the
// garbage frames go out in front of it.
void TTvFarEnd::SendHdlc(void* user, const uint8_t* msg, int len) {
  auto* self = static_cast<TTvFarEnd*>(user);
  // The first frame of a sequence is held back while the garbage goes first: one garbage frame now
  // and the rest from HdlcUnderflow. With garbageFrames 3 that is one here, two more on underflow,
  // and then the held frame.
  if (msg != nullptr && len > 0 && self->sequenceStart_ && !self->silent_) {
    self->sequenceStart_ = false;
    self->heldFrame_.assign(msg, msg + len);
    self->garbageLeft_ = self->options_.garbageFrames - 1;
    self->SendGarbageFrame();
    return;
  }
  // A null message, or a frame whose control octet has the final bit 0x10, ends the sequence, so
  // the next frame starts a new one.
  if (msg == nullptr || (len >= 2 && (msg[1] & 0x10) != 0)) self->sequenceStart_ = true;
  self->sendHdlc_(self->sendHdlcUser_, msg, len);
}

void TTvFarEnd::HdlcUnderflow(void* user) {
  auto* self = static_cast<TTvFarEnd*>(user);
  // Each underflow sends the next garbage frame, then the held frame, and only after that reaches
  // the T.30's own handler.
  if (self->garbageLeft_ > 0) {
    --self->garbageLeft_;
    self->SendGarbageFrame();
    return;
  }
  if (!self->heldFrame_.empty()) {
    std::vector<uint8_t> frame;
    frame.swap(self->heldFrame_);
    // Same sequence rule as in SendHdlc, applied to the held frame.
    if (frame.size() >= 2 && (frame[1] & 0x10) != 0) self->sequenceStart_ = true;
    self->sendHdlc_(self->sendHdlcUser_, frame.data(), static_cast<int>(frame.size()));
    return;
  }
  self->underflow_(self->underflowUser_);
}

int TTvFarEnd::PhaseD(t30_state_t* s, void* user, int) {
  auto* self = static_cast<TTvFarEnd*>(user);
  // hangupAfterPage counts from 1: with 2, the hang-up follows phase D of the second page.
  if (self->options_.hangupAfterPage > 0 && self->PagesSoFar() >= self->options_.hangupAfterPage) {
    self->hangUpNow_ = true;  // outside the T.30's own processing
  }
  if (self->options_.log) {
    t30_stats_t stats{};
    t30_get_transfer_statistics(s, &stats);
    std::fprintf(stderr, "telvane-line: far end: page %d %s at %d bit/s\n",
                 self->options_.calling ? stats.pages_tx : stats.pages_rx,
                 self->options_.calling ? "sent" : "received", stats.bit_rate);
  }
  return T30_ERR_OK;
}

int TTvFarEnd::PagesSoFar() {
  t30_stats_t stats{};
  t30_get_transfer_statistics(fax_get_t30_state(fax_), &stats);
  return options_.calling ? stats.pages_tx : stats.pages_rx;
}

void TTvFarEnd::Transmit(int16_t* amp, int n) {
  // samples_ is the far end's clock, at 8000 per second; fault deadlines are compared with it.
  samples_ += n;
  // The hang-up requested from PhaseD is carried out here.
  if (hangUpNow_) {
    hangUpNow_ = false;
    if (options_.log) std::fprintf(stderr, "telvane-line: far end: hangs up after page %d\n", PagesSoFar());
    LineDropped();
  }
  if (faultAt_ >= 0 && samples_ >= faultAt_) {
    faultAt_ = -1;
    const int page = faultPage_;
    if (page == options_.hangupInPage) {
      if (options_.log) std::fprintf(stderr, "telvane-line: far end: hangs up in page %d\n", page);
      LineDropped();
      silent_ = true;  // the line is dead from here on
    } else if (page == options_.vanishInPage) {
      vanishDue_ = true;
    }
  }
  // A silent far end sends nothing; the rest of the block, or all of it when fax_tx returns a
  // negative count, is zeroed so that the line carries silence.
  const int got = silent_ ? 0 : fax_tx(fax_, amp, n);
  for (int i = got < 0 ? 0 : got; i < n; ++i) amp[i] = 0;
}

void TTvFarEnd::Receive(int16_t* amp, int n) {
  // A silent far end stops listening too, so its T.30 stays where it stopped.
  if (!silent_) fax_rx(fax_, amp, n);
}

void TTvFarEnd::LineDropped() {
  // An unfinished call is terminated, which brings phase E and fills the result.
  if (!result_.finished) t30_terminate(fax_get_t30_state(fax_));
}

}  // namespace tv::line
