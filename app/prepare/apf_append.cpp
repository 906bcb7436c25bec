#include "app/prepare/apf_append.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlockSize = 4096;
// Where pageCount lies in the file header (little-endian, 16 bits).
constexpr off_t kPageCountOffset = 32;

[[noreturn]] void RaiseFileError(int fileCode, const fs::path& path) {
  throw EInOutError(fileCode, ErrorText(fileCode) + ": " + path.string());
}

[[noreturn]] void RaiseDamaged(const fs::path& path, const std::string& why) {
  throw EFaxBadFormat(ecBadFaxFormat, ErrorText(ecBadFaxFormat) + ": " + path.string() + " (" + why + ")");
}

// A file closed when the scope ends.
struct TFile {
  std::FILE* f = nullptr;
  ~TFile() {
    if (f) std::fclose(f);
  }
};

// Where the pages of an open APF file lie.
struct TApfExtent {
  ApfFileHeader header;
  uint64_t firstPage = 0;  // offset of the first page header
  uint64_t pagesEnd = 0;   // offset just after the last page's data
  uint64_t size = 0;       // the file's size
};

// Reads the file header and walks the page headers, checking that every
// page lies inside the file, so that nothing is written past a damaged one.
TApfExtent WalkPages(std::FILE* f, const fs::path& path) {
  TApfExtent e;
  const int rc = ReadApfFileHeader(f, e.header);
  if (rc == ecBadFaxFormat || rc == -ecReadBeyondEOF) RaiseDamaged(path, "no APF file header");
  if (rc < 0) RaiseFileError(-rc, path);
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) RaiseFileError(FileErrorFromErrno(errno), path);
  e.size = static_cast<uint64_t>(st.st_size);
  e.firstPage = e.header.firstPageOffset;
  uint64_t pos = e.firstPage;
  for (int page = 1; page <= e.header.pageCount; ++page) {
    uint8_t raw[kApfPageHeaderSize];
    if (pos + kApfPageHeaderSize > e.size || ::fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, f) != sizeof raw) {
      RaiseDamaged(path, "page " + std::to_string(page) + " is missing");
    }
    ApfPageHeader ph;
    UnpackApfPageHeader(raw, ph);
    pos += kApfPageHeaderSize + static_cast<uint64_t>(ph.dataLength);
    if (pos > e.size) RaiseDamaged(path, "page " + std::to_string(page) + " runs beyond the end");
  }
  e.pagesEnd = pos;
  return e;
}

std::FILE* OpenOrRaise(const fs::path& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) RaiseFileError(FileErrorFromErrno(errno), path);
  return f;
}

}  // namespace

void AppendApfPages(const fs::path& target, const fs::path& source) {
  // Both files are opened and checked before anything is written.
  TFile out{OpenOrRaise(target, "r+b")};
  TFile in{OpenOrRaise(source, "rb")};
  TApfExtent to = WalkPages(out.f, target);
  const TApfExtent from = WalkPages(in.f, source);
  const unsigned pages = unsigned{to.header.pageCount} + from.header.pageCount;
  if (pages > 0xFFFF) RaiseDamaged(target, "more than 65535 pages together with " + source.string());

  // The source's bytes as they are now: for a file appended to itself,
  // what is written must not be read again.
  const uint64_t length = from.size > from.firstPage ? from.size - from.firstPage : 0;
  std::error_code ec;
  std::vector<uint8_t> whole;
  if (fs::equivalent(target, source, ec)) {
    whole.resize(length);
    if (::fseeko(in.f, static_cast<off_t>(from.firstPage), SEEK_SET) != 0 ||
        std::fread(whole.data(), 1, whole.size(), in.f) != whole.size()) {
      RaiseFileError(ecReadBeyondEOF, source);
    }
  }

  if (::fseeko(out.f, static_cast<off_t>(to.pagesEnd), SEEK_SET) != 0) {
    RaiseFileError(FileErrorFromErrno(errno), target);
  }
  if (!whole.empty()) {
    if (std::fwrite(whole.data(), 1, whole.size(), out.f) != whole.size()) {
      RaiseFileError(FileErrorFromErrno(errno), target);
    }
  } else {
    if (::fseeko(in.f, static_cast<off_t>(from.firstPage), SEEK_SET) != 0) {
      RaiseFileError(FileErrorFromErrno(errno), source);
    }
    std::vector<uint8_t> block(kBlockSize);
    for (uint64_t left = length; left > 0;) {
      const size_t want = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
      const size_t got = std::fread(block.data(), 1, want, in.f);
      if (got != want) RaiseFileError(std::ferror(in.f) ? FileErrorFromErrno(errno) : ecReadBeyondEOF, source);
      if (std::fwrite(block.data(), 1, got, out.f) != got) RaiseFileError(FileErrorFromErrno(errno), target);
      left -= got;
    }
  }
  // Whatever followed the target's last page is no page: the file ends
  // with the appended ones.
  const uint64_t end = to.pagesEnd + length;
  if (std::fflush(out.f) != 0 || ::ftruncate(::fileno(out.f), static_cast<off_t>(end)) != 0) {
    RaiseFileError(FileErrorFromErrno(errno), target);
  }

  // Only the page count changes in the header: every other byte of it
  // stays as the target had it.
  const uint8_t count[2] = {static_cast<uint8_t>(pages & 0xFF), static_cast<uint8_t>(pages >> 8)};
  if (::fseeko(out.f, kPageCountOffset, SEEK_SET) != 0 ||
      std::fwrite(count, 1, sizeof count, out.f) != sizeof count || std::fflush(out.f) != 0) {
    RaiseFileError(FileErrorFromErrno(errno), target);
  }
  const int closed = std::fclose(out.f);
  out.f = nullptr;
  if (closed != 0) RaiseFileError(FileErrorFromErrno(errno), target);
}

}  // namespace tv
