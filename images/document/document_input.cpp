/*
 * Adapts GhostscriptRaster to the converter's input-kind callbacks. DocumentOpen checks the file's
 * first bytes, starts Ghostscript at the fax line density and the core's line spacing, and opens
 * the first page; DocumentReadLine pulls source rows through ImageFit and opens the next page when
 * one ends. All per-conversion state lives in a DocumentState shared with the core, and the
 * setters find it only on cores whose readLine is DocumentReadLine. ConvertDocumentToApfFile
 * builds such a core, sets it up for the fax printer and turns status calls into page-count
 * progress.
 */
#include "images/document/document_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>

#include "images/document/ghostscript_raster.h"
#include "images/graphics/image_fit.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Pixels per inch along a fax line, the same in both resolutions; only the line spacing differs
// (196 fine, 98 normal).
constexpr int kLinePixelsPerInch = 204;
constexpr int kFineLinesPerInch = 196;
constexpr int kNormalLinesPerInch = 98;
// A PDF may have other bytes before its header, within the first kilobyte.
constexpr size_t kHeaderWindow = 1024;

// Per-conversion state shared with the core; program and lastPage are changed by
// SetDocumentGhostscript and SetDocumentLastPage and only read by DocumentOpen, so they must be
// set before the input is opened.
struct DocumentState {
  GhostscriptRaster gs;
  ImageFit fit;
  std::string program = "gs";
  int lastPage = 0;
};

// Whether the first bytes are those of a PDF or PostScript file; an I/O
// error is returned in err.
bool LooksLikeDocument(const std::string& path, int& err) {
  err = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat info{};
  // A directory can be opened read-only, so it is caught after open and reported as EISDIR; when
  // fstat fails, info stays zeroed and errno is reported.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  // Reads up to kHeaderWindow bytes, looping because read may return fewer; a shorter file is
  // judged on what it has, and an empty one matches nothing.
  std::string head(kHeaderWindow, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  if (head.compare(0, 2, "%!") == 0) return true;
  if (head.size() >= 4 && static_cast<uint8_t>(head[0]) == 0xC5 && static_cast<uint8_t>(head[1]) == 0xD0 &&
      static_cast<uint8_t>(head[2]) == 0xD3 && static_cast<uint8_t>(head[3]) == 0xC6) {
    return true;  // an EPS file with a preview
  }
  // "%PDF-" may appear anywhere in the window, while "%!" must be at offset 0.
  return head.find("%PDF-") != std::string::npos;
}

// Opens the next rendered page and begins fitting it; with end set nothing is begun. inputPages is
// refreshed on every call because Ghostscript may announce the count only after its first pages.
int StartPage(FaxConvertData& cvt, DocumentState& st, bool& end) {
  uint32_t width = 0, height = 0;
  const int rc = st.gs.NextPage(width, height, end);
  cvt.inputPages = st.gs.PagesAnnounced();
  if (rc != 0) {
    cvt.errorDetail = st.gs.Detail();
    return rc;
  }
  if (end) return 0;
  ImageShape shape;
  shape.width = width;
  shape.height = height;
  shape.xDpi = kLinePixelsPerInch;
  shape.yDpi = cvt.highRes ? kFineLinesPerInch : kNormalLinesPerInch;
  // Pages come in order; the progress counts pages of rows.
  const int64_t pageBytes = static_cast<int64_t>(height) * ((width + 7) / 8);
  // The total assumes every known page has this page's size, and is never below what was read plus
  // this page: a fine letter page of 1734 x 2156 is 2156 x 217 = 467852 bytes, so with 3 pages
  // announced the total is 1403556.
  cvt.bytesTotal = std::max<int64_t>(cvt.bytesRead + pageBytes,
                                     static_cast<int64_t>(std::max(cvt.inputPages, st.gs.PagesDelivered())) * pageBytes);
  return st.fit.Begin(cvt, shape);
}

int DocumentOpen(FaxConvertData& cvt, const std::string& name) {
  auto* st = InputState<DocumentState>(cvt);
  int err = 0;
  if (!LooksLikeDocument(name, err)) {
    // An I/O error comes back as the negated file error code; a readable file of another kind gets
    // a detail text instead.
    if (err != 0) return -FileErrorFromErrno(err);
    cvt.errorDetail = "not a PDF or PostScript file";
    return ecBadGraphicsFormat;
  }
  GhostscriptJob job;
  job.program = st->program;
  std::error_code ec;
  // Ghostscript gets an absolute path when one can be formed, else the name as given, which Start
  // prefixes with "./" unless it begins with "/".
  job.input = std::filesystem::absolute(name, ec).string();
  if (ec) job.input = name;
  job.yDpi = cvt.highRes ? kFineLinesPerInch : kNormalLinesPerInch;
  job.xDpi = kLinePixelsPerInch;
  // Ghostscript stops rendering after this page; 0 renders all pages.
  job.lastPage = st->lastPage;
  int rc = st->gs.Start(job);
  if (rc != 0) {
    cvt.errorDetail = st->gs.Detail();
    return rc;
  }
  // Progress restarts on each open; StartPage then sets the first estimate from the first page.
  cvt.bytesRead = 0;
  cvt.bytesTotal = 0;
  bool end = false;
  rc = StartPage(cvt, *st, end);
  // Ghostscript that ends well without a page has said why (a password).
  return rc;
}

int DocumentReadLine(FaxConvertData& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* st = InputState<DocumentState>(cvt);
  morePages = true;
  // ImageFit calls back for each source row it needs; each callback adds a source row to bytesRead
  // even when the read failed, and copies a Ghostscript failure's detail to the core.
  int rc = st->fit.Next(cvt, data, len, endOfPage, [&cvt, st](uint8_t* row) {
    const int r = st->gs.ReadRow(row);
    if (r != 0) cvt.errorDetail = st->gs.Detail();
    cvt.bytesRead += st->fit.SourceRowBytes();
    return r;
  });
  // Only when a page has ended is the next one opened, so morePages stays true until StartPage
  // reports the end of the document.
  if (rc != 0 || !endOfPage) return rc;
  bool end = false;
  rc = StartPage(cvt, *st, end);
  morePages = !end;
  return rc;
}

void DocumentClose(FaxConvertData& cvt) { InputState<DocumentState>(cvt)->gs.Stop(); }

// Finds the DocumentState only on a core whose readLine holds DocumentReadLine as a plain function
// pointer, so the setters refuse cores of other kinds rather than misread their state.
DocumentState* DocumentStateOf(FaxConvertData& cvt) {
  using ReadFn = int (*)(FaxConvertData&, uint8_t*, int&, bool&, bool&);
  const ReadFn* fn = cvt.readLine.target<ReadFn>();
  if (cvt.inputData == nullptr || fn == nullptr || *fn != &DocumentReadLine) return nullptr;
  return InputState<DocumentState>(cvt);
}

}  // namespace

int CreateDocumentConverter(std::unique_ptr<FaxConvertData>& out) {
  // The state is shared with the core, which hands it back through InputState.
  std::shared_ptr<DocumentState> st(new (std::nothrow) DocumentState);
  if (st == nullptr) return -ecOutOfMemory;
  return CreateFaxConverter(out, st, FaxInputKind{DocumentOpen, DocumentReadLine, DocumentClose}, "PDF");
}

int SetDocumentGhostscript(FaxConvertData& cvt, const std::string& program) {
  DocumentState* st = DocumentStateOf(cvt);
  if (st == nullptr || program.empty()) return ecBadArgument;
  st->program = program;
  return 0;
}

int SetDocumentLastPage(FaxConvertData& cvt, int lastPage) {
  DocumentState* st = DocumentStateOf(cvt);
  if (st == nullptr || lastPage < 0) return ecBadArgument;
  st->lastPage = lastPage;
  return 0;
}

bool IsDocumentFile(const std::string& path) {
  int err = 0;
  return LooksLikeDocument(path, err);
}

int ConvertDocumentToApfFile(const std::string& input, const std::string& output,
                             const DocumentApfSettings& settings, const DocumentProgressFn& progress,
                             std::string* detail) {
  std::unique_ptr<FaxConvertData> cvt;
  int rc = CreateDocumentConverter(cvt);
  if (rc != 0) return rc;
  // Clears every option bit and sets only coCenterImage.
  ClearConverterOptions(*cvt, 0xFFFF);
  SetConverterOptions(*cvt, coCenterImage);
  SetConverterMargins(*cvt, settings.leftMargin, 0);
  SetConverterResolution(*cvt, settings.fine);
  SetConverterStationId(*cvt, settings.stationId);
  rc = SetDocumentGhostscript(*cvt, settings.ghostscript);
  if (rc != 0) return rc;
  int reported = 0;
  // done is reported only when it grows, so several status calls on one page give one progress
  // call; while page 3 starts, done is 2.
  SetConverterStatus(*cvt, [&](FaxConvertData& c, bool starting, bool ending, bool& abort) {
    if (!progress || starting) return;
    // A page is done when the next one starts, and the last at the end.
    const int done = ending ? c.currentPage : c.currentPage - 1;
    if (done > reported) {
      reported = done;
      progress(done, c.inputPages, abort);
    }
  });
  rc = ConvertToApfFile(*cvt, input, output);
  // detail is written only on failure and only when a pointer is given.
  if (rc != 0 && detail != nullptr) *detail = cvt->errorDetail;
  return rc;
}

}  // namespace tv
