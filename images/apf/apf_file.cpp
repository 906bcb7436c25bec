/*
 * Reads and writes APF fax files whose headers are packed and unpacked field by field in
 * little-endian order. Readers open a file, check the signature at offset 0, reach a page by
 * skipping earlier pages by their data lengths, then read counted line records. ApfWriter writes
 * placeholder headers as it goes and seeks back to fill them in: each page header at EndPage, the
 * file header at Finish. Calls go Create, then BeginPage, Write and EndPage for each page, then
 * Finish; a failed Create or Finish, an Abandon, or destruction before Finish closes and deletes
 * the file.
 */
#include "images/apf/apf_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/byte_order.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// The negated file-layer code of the last failed call.
int IoError() {
  // errno is read at once because later calls may change it; a zero errno still yields the
  // end-of-file code, so a failure never comes back as 0.
  const int e = errno;
  return e ? -FileErrorFromErrno(e) : -ecReadBeyondEOF;
}

// Reads exactly n bytes; -100 when the file ends first.
int ReadExactly(std::FILE* f, void* buffer, size_t n) {
  if (n == 0) return 0;
  // Cleared so that IoError sees only an error set by this fread.
  errno = 0;
  const size_t got = std::fread(buffer, 1, n, f);
  if (got == n) return 0;
  // ferror tells a read error from a file that simply ended; a short file without an error gives
  // the end-of-file code.
  if (std::ferror(f)) return IoError();
  return -ecReadBeyondEOF;
}

}  // namespace

std::string ApfFileHeader::StationId() const {
  // The length byte comes from the file and may exceed 20; clamping keeps the copy inside the
  // array, so a length of 255 yields 20 characters.
  const size_t n = stationIdLength > kApfStationIdLength ? kApfStationIdLength : stationIdLength;
  return std::string(stationId, n);
}

bool ApfFileHeader::HasSignature() const {
  return std::memcmp(signature, kApfSignature, sizeof kApfSignature) == 0;
}

void PackApfFileHeader(const ApfFileHeader& h, uint8_t out[kApfFileHeaderSize]) {
  // Zeroing first leaves the unused bytes (31 and 38 to 63) as 0; the fields sit at 0, 6, 10, 11,
  // 32 and 34.
  std::memset(out, 0, kApfFileHeaderSize);
  std::memcpy(out, h.signature, 6);
  PutLe32(out + 6, h.fileTime);
  out[10] = h.stationIdLength;
  std::memcpy(out + 11, h.stationId, kApfStationIdLength);
  PutLe16(out + 32, h.pageCount);
  PutLe32(out + 34, h.firstPageOffset);
}

void UnpackApfFileHeader(const uint8_t in[kApfFileHeaderSize], ApfFileHeader& h) {
  std::memcpy(h.signature, in, 6);
  h.fileTime = Le32(in + 6);
  h.stationIdLength = in[10];
  std::memcpy(h.stationId, in + 11, kApfStationIdLength);
  h.pageCount = Le16(in + 32);
  h.firstPageOffset = Le32(in + 34);
}

void PackApfPageHeader(const ApfPageHeader& h, uint8_t out[kApfPageHeaderSize]) {
  // Bytes 6 to 15 of a page header stay 0.
  std::memset(out, 0, kApfPageHeaderSize);
  PutLe32(out, h.dataLength);
  PutLe16(out + 4, h.pageFlags);
}

void UnpackApfPageHeader(const uint8_t in[kApfPageHeaderSize], ApfPageHeader& h) {
  h.dataLength = Le32(in);
  h.pageFlags = Le16(in + 4);
}

ApfFileHeader NewApfFileHeader() {
  ApfFileHeader h;
  std::memcpy(h.signature, kApfSignature, 6);
  h.firstPageOffset = kApfFileHeaderSize;
  return h;
}

void SetApfStationId(ApfFileHeader& h, const std::string& id) {
  // An id of 25 characters keeps its first 20 with length 20; "ABC" gets length 3 and 17 trailing
  // blanks.
  const size_t n = id.size() > kApfStationIdLength ? kApfStationIdLength : id.size();
  h.stationIdLength = static_cast<uint8_t>(n);
  std::memset(h.stationId, ' ', kApfStationIdLength);
  std::memcpy(h.stationId, id.data(), n);
}

uint32_t PackDosDateTime(const std::tm& t) {
  const int year = t.tm_year + 1900;
  if (year < 1980 || year > 2099) return 0;
  // Seconds are halved to fit 5 bits, minutes take bits 5 to 10, hours 11 to 15; the date holds
  // day, month 1 to 12 from bit 5, and years since 1980 from bit 9. For 2024-02-10 12:30:46 the
  // time is 0x63D7, the date 0x584A, the result 0x584A63D7.
  const uint32_t time = static_cast<uint32_t>((t.tm_sec / 2) | (t.tm_min << 5) | (t.tm_hour << 11));
  const uint32_t date =
      static_cast<uint32_t>(t.tm_mday | ((t.tm_mon + 1) << 5) | ((year - 1980) << 9));
  return (date << 16) | (time & 0xFFFF);
}

uint32_t ApfFileTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return PackDosDateTime(local);
}

std::vector<uint8_t> EndOfPageBlock() {
  return {0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
}

std::FILE* OpenApfForReading(const std::string& path, int& error) {
  error = 0;
  if (path.empty()) {
    error = -ecFileNotFound;
    return nullptr;
  }
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = errno ? -FileErrorFromErrno(errno) : -ecFileNotFound;
    return nullptr;
  }
  // Refuse folders and other things that open but cannot be read as files.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::fclose(f);
    error = -ecAccessDenied;
    return nullptr;
  }
  return f;
}

bool IsApfFile(const std::string& path) {
  int error = 0;
  std::FILE* f = OpenApfForReading(path, error);
  if (!f) return false;
  char sig[6];
  // A file shorter than 6 bytes gives false.
  const bool ok = std::fread(sig, 1, 6, f) == 6 && std::memcmp(sig, kApfSignature, 6) == 0;
  std::fclose(f);
  return ok;
}

int ReadApfFileHeader(std::FILE* file, ApfFileHeader& header) {
  // Rewinds because the caller's file may stand anywhere.
  if (std::fseek(file, 0, SEEK_SET) != 0) return IoError();
  uint8_t raw[kApfFileHeaderSize];
  const int rc = ReadExactly(file, raw, sizeof raw);
  if (rc < 0) {
    // A file too short to hold a header is not an APF file when what it
    // has does not even start with the signature.
    return rc;
  }
  UnpackApfFileHeader(raw, header);
  // The signature is checked only after all 64 bytes were read, so a short file gives the
  // end-of-file code even when its start matches.
  if (!header.HasSignature()) return ecBadFaxFormat;
  return 0;
}

int ReadApfFileHeader(const std::string& path, ApfFileHeader& header) {
  int error = 0;
  std::FILE* f = OpenApfForReading(path, error);
  if (!f) return error;
  const int rc = ReadApfFileHeader(f, header);
  std::fclose(f);
  return rc;
}

int SeekApfPage(std::FILE* file, const ApfFileHeader& fileHeader, int pageNo,
                ApfPageHeader& pageHeader) {
  if (pageNo < 1 || pageNo > fileHeader.pageCount) return ecBadFaxFormat;
  if (std::fseek(file, static_cast<long>(fileHeader.firstPageOffset), SEEK_SET) != 0) {
    return IoError();
  }
  uint8_t raw[kApfPageHeaderSize];
  // Each pass reads one 16-byte page header and skips its data. For page 3 after pages of 100 and
  // 200 data bytes: headers are read at 64, 180 and 396, and the file is left at 412.
  for (int page = 1;; ++page) {
    const int rc = ReadExactly(file, raw, sizeof raw);
    if (rc < 0) return rc;
    UnpackApfPageHeader(raw, pageHeader);
    if (page == pageNo) return 0;
    if (std::fseek(file, static_cast<long>(pageHeader.dataLength), SEEK_CUR) != 0) {
      return IoError();
    }
  }
}

int ReadLineRecord(std::FILE* file, uint8_t* buffer) {
  uint8_t count[2];
  int rc = ReadExactly(file, count, 2);
  if (rc < 0) return rc;
  int n = Le16(count);
  // The clamp keeps the read inside the caller's 4096-byte buffer; a count of 5000 reads 4096
  // bytes and leaves 904 unread.
  if (n > kApfMaxRecordBytes) n = kApfMaxRecordBytes;
  rc = ReadExactly(file, buffer, static_cast<size_t>(n));
  if (rc < 0) return rc;
  return n;
}

// ---------------------------------------------------------------- writer

ApfWriter::~ApfWriter() {
  // An unfinished file is deleted on destruction.
  if (file_) Abandon();
}

int ApfWriter::Create(const std::string& path) {
  // Reusing a writer deletes the file it had not finished.
  if (file_) Abandon();
  if (path.empty()) return -ecFileNotFound;
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb+");
  if (!file_) return errno ? -FileErrorFromErrno(errno) : -ecAccessDenied;
  std::setvbuf(file_, nullptr, _IOFBF, 4096);
  path_ = path;
  header_ = NewApfFileHeader();
  pageOpen_ = false;
  uint8_t raw[kApfFileHeaderSize];
  PackApfFileHeader(header_, raw);
  // This header holds pageCount 0, time 0 and a zeroed station id until Finish rewrites it.
  const int rc = WriteRaw(raw, sizeof raw);
  if (rc < 0) Abandon();
  return rc;
}

int ApfWriter::WriteRaw(const uint8_t* data, size_t length) {
  if (!file_) return -ecNotOpenOutput;
  errno = 0;
  if (length && std::fwrite(data, 1, length, file_) != length) {
    // A short write with no errno is reported as a full disk.
    return errno ? -FileErrorFromErrno(errno) : -ecDiskFull;
  }
  return 0;
}

int ApfWriter::BeginPage(uint16_t pageFlags) {
  if (!file_) return -ecNotOpenOutput;
  // Nothing is written here; the header waits for the page's first data.
  pageOpen_ = true;
  pageHeaderWritten_ = false;
  pageFlags_ = pageFlags;
  dataLength_ = 0;
  return 0;
}

int ApfWriter::Write(const uint8_t* data, size_t length) {
  if (!file_ || !pageOpen_) return -ecNotOpenOutput;
  if (!pageHeaderWritten_) {
    // The header's offset is kept so EndPage can seek back to it.
    pageHeaderOffset_ = std::ftell(file_);
    if (pageHeaderOffset_ < 0) return -FileErrorFromErrno(errno);
    uint8_t raw[kApfPageHeaderSize];
    PackApfPageHeader({0, pageFlags_}, raw);
    const int rc = WriteRaw(raw, sizeof raw);
    if (rc < 0) return rc;
    pageHeaderWritten_ = true;
  }
  const int rc = WriteRaw(data, length);
  if (rc < 0) return rc;
  // Only bytes after the page header count; for line records that includes each 2-byte count.
  dataLength_ += static_cast<uint32_t>(length);
  return 0;
}

int ApfWriter::WriteLineRecord(const uint8_t* data, size_t length) {
  // The count field is 16 bits, so longer records are refused before anything is written.
  if (length > 0xFFFF) return ecBadArgument;
  uint8_t count[2];
  PutLe16(count, static_cast<uint16_t>(length));
  int rc = Write(count, 2);
  if (rc < 0) return rc;
  return Write(data, length);
}

int ApfWriter::EndPage() {
  if (!file_ || !pageOpen_) return -ecNotOpenOutput;
  pageOpen_ = false;
  // A page that got no data adds nothing to the file and is not counted.
  if (!pageHeaderWritten_) return 0;  // a page without data is not a page
  // The end is remembered so that after the header rewrite later pages append there.
  const long end = std::ftell(file_);
  if (end < 0) return -FileErrorFromErrno(errno);
  uint8_t raw[kApfPageHeaderSize];
  PackApfPageHeader({dataLength_, pageFlags_}, raw);
  if (std::fseek(file_, pageHeaderOffset_, SEEK_SET) != 0) return -FileErrorFromErrno(errno);
  int rc = WriteRaw(raw, sizeof raw);
  if (rc < 0) return rc;
  if (std::fseek(file_, end, SEEK_SET) != 0) return -FileErrorFromErrno(errno);
  header_.pageCount = static_cast<uint16_t>(header_.pageCount + 1);
  return 0;
}

int ApfWriter::Finish(const std::string& stationId, uint32_t fileTime) {
  if (!file_) return -ecNotOpenOutput;
  int rc = 0;
  // An open page is closed first so its length and the page count reach the file header.
  if (pageOpen_) rc = EndPage();
  if (rc == 0) {
    SetApfStationId(header_, stationId);
    header_.fileTime = fileTime;
    uint8_t raw[kApfFileHeaderSize];
    PackApfFileHeader(header_, raw);
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
      rc = -FileErrorFromErrno(errno);
    } else {
      rc = WriteRaw(raw, sizeof raw);
      if (rc == 0 && std::fseek(file_, end, SEEK_SET) != 0) rc = -FileErrorFromErrno(errno);
    }
  }
  if (rc == 0) {
    errno = 0;
    // fclose flushes the buffered data, so a failure here deletes the file as well.
    if (std::fclose(file_) != 0) rc = errno ? -FileErrorFromErrno(errno) : -ecDiskFull;
    file_ = nullptr;
    if (rc < 0) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
    return rc;
  }
  // Any earlier failure closes and deletes the file.
  Abandon();
  return rc;
}

void ApfWriter::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  // Reset even when no file is open.
  pageOpen_ = false;
}

}  // namespace tv
