/*
 * Renders a document into an APF fax in the out folder with its hand-over file, and copies a print
 * job from a descriptor into a temporary file. DeliverPrintedFax creates the folder, checks the
 * document, converts it into a ".part" temporary, syncs it, moves it to a free printed name and
 * then writes the hand-over file; the failure paths remove the temporary or the renamed fax.
 * StopOnTermination sets up a shared flag that SpoolToFolder's read loop and the conversion's page
 * callback both check. File errors come back negated, with the path and the strerror text in
 * detail.
 */
#include "tools/telvane-print/print_delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "app/intake/printed_fax_files.h"
#include "images/apf/apf_file.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void OnTermination(int) { terminationRequested = 1; }

int FileError(int err, const fs::path& path, std::string& detail) {
  detail = path.string() + ": " + std::strerror(err);
  // Negated so that callers get the negative error code the header promises.
  return -FileErrorFromErrno(err);
}

// A new owner-only file in the folder whose name ends with `suffix`.
fs::path NewTemporary(const fs::path& folder, const std::string& suffix) {
  std::string name = (folder / (".telvane-print-XXXXXX" + suffix)).string();
  // mkostemps fills in the six X's and keeps the last suffix.size() characters. For ".part" that
  // is 5 characters, so the name still ends in ".part". The file it creates is owner-only.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  // An empty path leaves mkostemps' errno in place, and callers report that errno.
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

}  // namespace

fs::path PrinterOutFolder(const TUserFolders& user) {
  // Telvane makes its send folder at every start: a ZTOutPath that names no
  // folder belongs to a data folder that is gone, where no Telvane would
  // ever see the fax.
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as "not a folder" instead of
  // throwing.
  if (const auto out = ReadPrinterOutPath(user.PrinterSettingsPath()); out && fs::is_directory(*out, ec)) {
    return *out;
  }
  return user.DataFolder() / "SEND";
}

void StopOnTermination() {
  // sa_flags stays zero, so there is no SA_RESTART and a blocked read returns EINTR when the
  // signal arrives.
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

bool TerminationRequested() { return terminationRequested != 0; }

fs::path SpoolToFolder(int fd, const fs::path& folder) {
  const fs::path path = NewTemporary(folder, ".doc");
  if (path.empty()) return {};
  const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int err = out < 0 ? errno : 0;
  std::vector<char> block(65536);
  while (err == 0) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // EINTR is retried unless termination was requested. In that case err becomes EINTR, the loop
    // ends and the partial file is unlinked.
    if (got < 0 && errno == EINTR && !TerminationRequested()) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; err == 0 && done < got;) {
      const ssize_t n = ::write(out, block.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 is treated as EIO, so the loop cannot spin forever.
      if (n <= 0) err = n < 0 ? errno : EIO;
      if (n > 0) done += n;
    }
  }
  // A close failure counts only when nothing failed earlier, so the first cause is the one kept.
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    // Set again because unlink may have changed errno.
    errno = err;
    return {};
  }
  return path;
}

int DeliverPrintedFax(const fs::path& document, const fs::path& outFolder, const THandOver& values,
                      TPrintedPair& pair, std::string& detail, const DocumentProgressFn& progress) {
  std::error_code ec;
  fs::create_directories(outFolder, ec);
  if (ec) return FileError(ec.value(), outFolder, detail);
  if (!IsDocumentFile(document.string())) {
    detail = document.string() + " is not a PDF or PostScript document";
    return ecBadGraphicsFormat;
  }

  // The fax is written under a temporary name (".part", which no intake
  // looks at) and takes its own name only once it is complete.
  const fs::path temp = NewTemporary(outFolder, ".part");
  if (temp.empty()) return FileError(errno, outFolder, detail);
  DocumentApfSettings settings;
  settings.fine = true;
  const DocumentProgressFn step = [&progress](int done, int pages, bool& abort) {
    if (progress) progress(done, pages, abort);
    if (TerminationRequested()) abort = true;
  };
  int rc = ConvertDocumentToApfFile(document.string(), temp.string(), settings, step, &detail);
  if (rc == 0) {
    // Flushed to disk before the rename, so the fax's final name never points at data that is not
    // yet on the disk.
    if (const int err = SyncFile(temp); err != 0) rc = FileError(err, temp, detail);
  }
  if (rc != 0) {
    fs::remove(temp, ec);
    return rc;
  }
  const fs::path apf = MoveToFreePrintedName(temp, outFolder);
  if (apf.empty()) {
    // Saved before remove, which could overwrite errno.
    const int err = errno;
    fs::remove(temp, ec);
    return FileError(err, outFolder, detail);
  }
  if (const int err = WriteHandOverFile(apf, values); err != 0) {
    fs::remove(apf, ec);
    return FileError(err, outFolder, detail);
  }
  ApfFileHeader header;
  pair.apf = apf;
  pair.handOver = fs::path(apf).replace_extension(kHandOverExtension);
  // If the header cannot be read, the page count is 0 but the delivery still succeeds.
  pair.pages = ReadApfFileHeader(apf.string(), header) == 0 ? header.pageCount : 0;
  return 0;
}

}  // namespace tv
