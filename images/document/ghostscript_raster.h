// Ghostscript run as a child process that renders a PDF or PostScript file
// at fax resolution, one bit per pixel, and hands its pages over one by
// one: each page a binary PBM picture (1 = black) on a pipe.
//
// Ghostscript is started with an argument vector of its own, never through
// a shell, in its safe mode, with the file's absolute path after -f, so no
// file name can become an option or a command; GS_OPTIONS is taken out of
// its environment. Its messages are read while it renders: they give the
// page count of a PDF and the reasons of a failure (a password, a damaged
// file). A missing Ghostscript, a failure and a document without pages are
// ecBadGraphicsFormat with the reason in Detail().
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tv {

struct GhostscriptJob {
  std::string program = "gs";  // looked up on PATH unless it holds a slash
  std::string input;           // the PDF or PostScript file
  int xDpi = 204;
  int yDpi = 196;
  int lastPage = 0;            // 0: to the end of the document
};

class GhostscriptRaster {
 public:
  GhostscriptRaster() = default;
  ~GhostscriptRaster();  // stops a Ghostscript that still runs
  GhostscriptRaster(const GhostscriptRaster&) = delete;
  GhostscriptRaster& operator=(const GhostscriptRaster&) = delete;

  // Starts Ghostscript. 0, or ecBadGraphicsFormat when it cannot be
  // started (Detail() tells whether it is missing), or -ecOutOfMemory.
  int Start(const GhostscriptJob& job);

  // Moves to the next page (rows of the current one that were not read are
  // passed over). Returns 0 with the page's size, or 0 with `end` set once
  // Ghostscript has ended well after its last page; a failure gives
  // ecBadGraphicsFormat with Detail().
  int NextPage(uint32_t& width, uint32_t& height, bool& end);

  // Reads the next row of the current page: (width + 7) / 8 bytes.
  int ReadRow(uint8_t* row);

  // Ends Ghostscript at once, if it still runs.
  void Stop();

  int PagesDelivered() const { return pages_; }
  // The document's pages as Ghostscript announced them for a PDF (0 for
  // PostScript, and until it has).
  int PagesAnnounced() const { return announced_; }
  const std::string& Detail() const { return detail_; }

 private:
  int Fill();                // more of the pictures, taking in messages meanwhile
  bool ReadMessages();       // false at the end of the message stream
  int ReadByte(uint8_t& b);  // 0, 1 at the end of the pictures, or an error
  int ReadNumber(uint32_t& value);
  int Ended(bool& end);      // judges how Ghostscript ended
  int Fail(const std::string& why);

  pid_t pid_ = -1;
  int out_ = -1;  // the pictures
  int err_ = -1;  // the messages
  std::unique_ptr<uint8_t[]> buffer_;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
  std::string messages_;
  int pages_ = 0;
  int announced_ = 0;
  uint32_t rowBytes_ = 0;
  uint32_t rowsLeft_ = 0;
  bool finished_ = false;  // Ghostscript ended well after its last page
  std::string detail_;
};

}  // namespace tv
