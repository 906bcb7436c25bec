/*
 * Runs Ghostscript as a child whose pbmraw pictures arrive on one pipe and its messages on
 * another, and parses the concatenated PBM pictures through a 64 KB buffer. Calls go Start, then
 * for each page NextPage followed by up to height ReadRow calls; NextPage skips rows left unread.
 * When the picture stream ends between pages, Ended reaps the child and judges success from its
 * exit status and messages. Every failure goes through Fail, which keeps the reason and stops the
 * child, so the object is ready for another Start.
 */
#include "images/document/ghostscript_raster.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/core/error_codes.h"

extern char** environ;

namespace tv {

namespace {

// One read from the picture pipe fills at most this much; Fill refills only once the buffer is
// fully consumed, so no unread bytes are overwritten.
constexpr size_t kPictureBuffer = 65536;
// Requested pipe capacity of 1 MiB, about two fine pages.
constexpr int kPipeSize = 1 << 20;
// Messages kept for judging a failure: the first part and the latest.
constexpr size_t kMessageLimit = 65536;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The line of Ghostscript's messages that says what went wrong: the first
// that reports an "Error:", else the last that mentions an error; without
// its stars and spaces.
std::string ErrorLine(const std::string& messages) {
  // Given "Some error", "**** Error: y" and "another error", the result is "Error: y"; without an
  // "Error:" line the last error line wins.
  std::string first, last;
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(start, end - start);
    start = end + 1;
    // Matches both "Error" and "error".
    if (line.find("rror") == std::string::npos) continue;
    const size_t text = line.find_first_not_of(" *\t");
    if (text == std::string::npos) continue;
    last = line.substr(text);
    if (first.empty() && line.find("Error:") != std::string::npos) first = last;
  }
  return first.empty() ? last : first;
}

}  // namespace

GhostscriptRaster::~GhostscriptRaster() { Stop(); }

// Each failure path ends here, so a failed object holds no process or pipes and Detail() keeps the
// reason.
int GhostscriptRaster::Fail(const std::string& why) {
  detail_ = why;
  Stop();
  return ecBadGraphicsFormat;
}

int GhostscriptRaster::Start(const GhostscriptJob& job) {
  // Stops a previous run and resets all parsing state, so one object can render several documents
  // in turn.
  Stop();
  buffer_.reset(new (std::nothrow) uint8_t[kPictureBuffer]);
  if (buffer_ == nullptr) return -ecOutOfMemory;
  bufPos_ = bufLen_ = 0;
  messages_.clear();
  pages_ = announced_ = 0;
  rowsLeft_ = 0;
  finished_ = false;
  detail_.clear();

  // -dBATCH and -dNOPAUSE make Ghostscript render every page without waiting and then exit;
  // -dSAFER limits the file access of the document's program.
  std::vector<std::string> args = {
      job.program,
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-dNOPROMPT",
      "-sDEVICE=pbmraw",
      "-r" + std::to_string(job.xDpi) + "x" + std::to_string(job.yDpi),
      "-sOutputFile=%stdout",
      // What a PostScript program prints joins the messages, not the pictures.
      "-sstdout=%stderr",
  };
  // Only a positive limit is passed; 0 leaves Ghostscript to run to the end of the document.
  if (job.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(job.lastPage));
  args.push_back("-f");
  // A name that does not begin with "/" could be read as an option ("-")
  // or as one of Ghostscript's devices ("%pipe%"): it is made a path.
  args.push_back(job.input.empty() || job.input[0] == '/' ? job.input : "./" + job.input);
  // argv points into the strings of args, which must outlive posix_spawnp.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  // The child gets the parent's environment without GS_OPTIONS, so options from the environment
  // cannot change the run.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "GS_OPTIONS=", 11) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);

  int out[2], err[2];
  // Both pipes are close-on-exec in the parent; the dup2 actions give the child copies on
  // descriptors 1 and 2 without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return Fail(std::string("cannot start Ghostscript: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return Fail(std::string("cannot start Ghostscript: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so Ghostscript never waits for terminal input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Closes every other inherited descriptor in the child, including the original pipe ends.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // posix_spawnp returns its error instead of setting errno; ENOENT means the program was not
  // found.
  const int rc = ::posix_spawnp(&pid, job.program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // With the write ends closed in the parent, reads see end of file once Ghostscript exits; on
  // failure the read ends are closed as well.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    if (rc == ENOENT) {
      return Fail("Ghostscript (" + job.program + ") is not installed; it renders PDF and PostScript files");
    }
    return Fail("cannot start Ghostscript (" + job.program + "): " + std::strerror(rc));
  }
  pid_ = pid;
  // Room for a few pages in the pipe lets Ghostscript render ahead while
  // the pages before are coded (a fine page is about 480 KB).
  ::fcntl(out[0], F_SETPIPE_SZ, kPipeSize);
  // A failed pipe resize leaves the default size, which only limits how far Ghostscript renders
  // ahead.
  out_ = out[0];
  err_ = err[0];
  return 0;
}

// Kills Ghostscript and reaps it so no zombie remains; a child already reaped by Ended has pid_ -1
// and is left alone.
void GhostscriptRaster::Stop() {
  CloseFd(out_);
  CloseFd(err_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

bool GhostscriptRaster::ReadMessages() {
  char chunk[4096];
  const ssize_t n = ::read(err_, chunk, sizeof chunk);
  // An interrupted or empty read keeps the stream open; end of file or another error closes it,
  // and Fill then polls only the pictures.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    CloseFd(err_);
    return false;
  }
  // Trims to kMessageLimit by cutting from the middle: with 70000 bytes held, 4464 bytes at offset
  // 32768 go, keeping the first 32768 and the newest 32768.
  if (messages_.size() > kMessageLimit) {
    // Keep the beginning (the page count) and the latest messages.
    messages_.erase(kMessageLimit / 2, messages_.size() - kMessageLimit);
  }
  messages_.append(chunk, static_cast<size_t>(n));
  // Parsed only until found; atoi reads the number 9 characters after the start of " through ", so
  // "Processing pages 1 through 12." gives 12.
  if (announced_ == 0) {
    // "Processing pages 1 through N."
    const size_t at = messages_.find("Processing pages ");
    const size_t through = at == std::string::npos ? at : messages_.find(" through ", at);
    if (through != std::string::npos) announced_ = std::atoi(messages_.c_str() + through + 9);
  }
  return true;
}

// Reads more pictures into the buffer; 1 at their end.
int GhostscriptRaster::Fill() {
  // Blocks in poll with no timeout until the picture pipe has data or ends; messages arriving
  // meanwhile are taken in, so Ghostscript cannot stall on a full message pipe while the parser
  // waits for pictures.
  while (out_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = ::poll(fds, err_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(std::string("reading from Ghostscript: ") + std::strerror(errno));
    if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadMessages();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Overwrites the buffer from its start; callers reach Fill only when bufPos_ has caught up
      // with bufLen_.
      const ssize_t n = ::read(out_, buffer_.get(), kPictureBuffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(std::string("reading from Ghostscript: ") + std::strerror(errno));
      // End of the pictures returns 1, which ReadByte passes up and NextPage treats as the
      // document's end when it falls between pages.
      if (n == 0) {
        CloseFd(out_);
        return 1;
      }
      bufPos_ = 0;
      bufLen_ = static_cast<size_t>(n);
      return 0;
    }
  }
  // The picture pipe was already closed by an earlier end.
  return 1;
}

int GhostscriptRaster::ReadByte(uint8_t& b) {
  if (bufPos_ >= bufLen_) {
    const int rc = Fill();
    if (rc != 0) return rc;
  }
  b = buffer_[bufPos_++];
  return 0;
}

// A decimal number of a PBM header, after white space and comments.
int GhostscriptRaster::ReadNumber(uint32_t& value) {
  // Skips white space and '#' comments up to their line's end, then reads digits, capping each
  // number at 16777216.
  uint8_t b = 0;
  int rc;
  for (;;) {
    if ((rc = ReadByte(b)) != 0) return rc;
    if (b == '#') {
      while ((rc = ReadByte(b)) == 0 && b != '\n') {
      }
      if (rc != 0) return rc;
    } else if (b != ' ' && b != '\t' && b != '\r' && b != '\n') {
      break;
    }
  }
  if (b < '0' || b > '9') return Fail("Ghostscript's output is not a PBM picture");
  uint64_t v = 0;
  while (b >= '0' && b <= '9') {
    v = v * 10 + (b - '0');
    if (v > (1u << 24)) return Fail("Ghostscript's page is too large");
    // End of stream inside a number means the header was cut short.
    if ((rc = ReadByte(b)) != 0) return rc < 0 ? rc : Fail("Ghostscript's output ended within a page");
  }
  // The one white-space byte after the number has been read.
  value = static_cast<uint32_t>(v);
  return 0;
}

int GhostscriptRaster::Ended(bool& end) {
  // Drains the remaining messages so ErrorLine and the password test see them all, then reaps the
  // child; a non-zero or abnormal exit, or a run that gave no page, fails.
  CloseFd(out_);
  while (err_ >= 0 && ReadMessages()) {
  }
  int status = 0;
  while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  const std::string error = ErrorLine(messages_);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("Ghostscript cannot read it" + (error.empty() ? std::string() : ": " + error));
  }
  if (pages_ == 0) {
    if (messages_.find("password") != std::string::npos || messages_.find("Password") != std::string::npos) {
      return Fail("the PDF is protected by a password");
    }
    return Fail("Ghostscript found no page in it" + (error.empty() ? std::string() : ": " + error));
  }
  // finished_ makes later NextPage calls report the end again without touching the closed pipes.
  finished_ = true;
  end = true;
  return 0;
}

int GhostscriptRaster::NextPage(uint32_t& width, uint32_t& height, bool& end) {
  end = false;
  width = height = 0;
  if (finished_) {
    end = true;
    return 0;
  }
  // Unread rows are skipped within the buffer, refilling as needed, so the next header is read at
  // the right place.
  while (rowsLeft_ > 0) {
    // Pass over the rest of the current page.
    uint32_t left = rowBytes_;
    while (left > 0) {
      if (bufPos_ >= bufLen_) {
        const int rc = Fill();
        if (rc != 0) return rc < 0 ? rc : Fail("Ghostscript's output ended within a page");
      }
      const size_t take = std::min<size_t>(left, bufLen_ - bufPos_);
      bufPos_ += take;
      left -= static_cast<uint32_t>(take);
    }
    --rowsLeft_;
  }
  uint8_t p = 0, kind = 0;
  int rc = ReadByte(p);
  // A clean end between pages is the normal end; Ended judges whether Ghostscript succeeded.
  if (rc == 1) return Ended(end);
  if (rc != 0) return rc;
  // Each page must start with the raw PBM magic "P4".
  if ((rc = ReadByte(kind)) != 0 || p != 'P' || kind != '4') {
    return rc < 0 ? rc : Fail("Ghostscript's output is not a PBM picture");
  }
  if ((rc = ReadNumber(width)) != 0 || (rc = ReadNumber(height)) != 0) {
    return rc < 0 ? rc : Fail("Ghostscript's output ended within a page");
  }
  if (width == 0 || height == 0) return Fail("Ghostscript gave an empty page");
  // Rows pack 8 pixels per byte with the last byte padded: a width of 1734 gives 217 bytes.
  rowBytes_ = (width + 7) / 8;
  rowsLeft_ = height;
  ++pages_;
  return 0;
}

int GhostscriptRaster::ReadRow(uint8_t* row) {
  // Reading past the page's height is refused rather than taking bytes of the next header.
  if (rowsLeft_ == 0) return Fail("Ghostscript's page has no more rows");
  size_t done = 0;
  // A row may straddle the buffer's end, so it is copied in pieces with refills between.
  while (done < rowBytes_) {
    if (bufPos_ >= bufLen_) {
      const int rc = Fill();
      if (rc != 0) return rc < 0 ? rc : Fail("Ghostscript's output ended within a page");
    }
    const size_t take = std::min<size_t>(rowBytes_ - done, bufLen_ - bufPos_);
    std::memcpy(row + done, buffer_.get() + bufPos_, take);
    bufPos_ += take;
    done += take;
  }
  --rowsLeft_;
  return 0;
}

}  // namespace tv
