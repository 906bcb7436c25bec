#include "engine/files/fax_file_io.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/error_codes.h"

namespace tv {

namespace {
// Received bytes are written out in blocks of this size.
constexpr size_t kBufferSize = 4096;

// The code of a write that failed: a full disk says so.
int WriteFailure() { return -(errno != 0 ? FileErrorFromErrno(errno) : ecDeviceWriteError); }
}  // namespace

FaxFileWriter::~FaxFileWriter() { Close(); }

int FaxFileWriter::Create(const std::string& path, const std::string& remoteId) {
  Close();
  name_ = path;
  // A new file only: an existing one (an earlier fax) is never written over.
  file_ = std::fopen(path.c_str(), "w+bx");
  if (!file_) return errno == EEXIST ? ecAccessDenied : FileErrorFromErrno(errno);
  pageCount_ = 0;
  pageOpen_ = false;
  lastPageOffset_ = -1;
  failure_ = ecOK;
  remoteId_ = remoteId;
  const int rc = WriteFileHeader();
  if (rc != ecOK) {
    Close();
    return rc;
  }
  return ecOK;
}

int FaxFileWriter::Close() {
  int rc = ecOK;
  if (file_) {
    if (pageOpen_) rc = FinishPage("");
    if (failure_ != ecOK) {
      rc = failure_;
      CutUnfinishedPage();
    } else if (std::fflush(file_) != 0) {
      rc = WriteFailure();
    }
    std::fclose(file_);
  }
  file_ = nullptr;
  return rc;
}

// After a failed write (a full disk) the page being written cannot be
// completed: what of it is still buffered is dropped and the file is cut
// back to its finished pages, which its header counts already, so that a
// half-written page is never taken for a whole one.
void FaxFileWriter::CutUnfinishedPage() {
  __fpurge(file_);
  if (pageOpen_) {
    [[maybe_unused]] const int cut = ftruncate(fileno(file_), pageHeaderOffset_);
    pageOpen_ = false;
  }
  buffer_.clear();
}

int FaxFileWriter::Failed(int code) {
  if (failure_ == ecOK) failure_ = code;
  return code;
}

int FaxFileWriter::WriteAt(long offset, const uint8_t* data, size_t size) {
  errno = 0;
  // Moving flushes what is buffered: a failure there is a failed write.
  if (std::fseek(file_, offset, SEEK_SET) != 0) return Failed(errno != 0 ? WriteFailure() : -ecSeekError);
  if (std::fwrite(data, 1, size, file_) != size) return Failed(WriteFailure());
  return ecOK;
}

// The file header as it stands now: the remote id as 20 characters (the
// length byte counts the blanks too), the pages finished so far, and the
// current time.
int FaxFileWriter::WriteFileHeader() {
  ApfFileHeader header = NewApfFileHeader();
  header.fileTime = ApfFileTimeNow();
  SetApfStationId(header, remoteId_);
  header.stationIdLength = kApfStationIdLength;
  header.pageCount = static_cast<uint16_t>(pageCount_);
  uint8_t raw[kApfFileHeaderSize];
  PackApfFileHeader(header, raw);
  return WriteAt(0, raw, sizeof raw);
}

int FaxFileWriter::WritePageHeader(uint32_t dataLength) {
  uint8_t raw[kApfPageHeaderSize];
  PackApfPageHeader({dataLength, pageFlags_}, raw);
  return WriteAt(pageHeaderOffset_, raw, sizeof raw);
}

int FaxFileWriter::StartPage(bool fine, bool wide) {
  if (!file_) return ecNotOpen;
  if (failure_ != ecOK) return failure_;
  if (pageOpen_) {
    int rc = FinishPage("");
    if (rc != ecOK) return rc;
  }
  errno = 0;
  if (std::fseek(file_, 0, SEEK_END) != 0) return Failed(errno != 0 ? WriteFailure() : -ecSeekError);
  pageHeaderOffset_ = std::ftell(file_);
  pageFlags_ = static_cast<uint16_t>((fine ? pfHighRes : 0) | (wide ? pfWide : 0));
  const int rc = WritePageHeader(0);
  if (rc != ecOK) return rc;
  pageOpen_ = true;
  pageBytes_ = 0;
  buffer_.clear();
  return ecOK;
}

int FaxFileWriter::StoreByte(uint8_t byte) {
  if (!pageOpen_) return ecNotOpen;
  if (failure_ != ecOK) return failure_;
  buffer_.push_back(byte);
  ++pageBytes_;
  if (buffer_.size() >= kBufferSize) {
    size_t size = buffer_.size();
    errno = 0;
    size_t written = std::fwrite(buffer_.data(), 1, size, file_);
    buffer_.clear();
    if (written != size) return Failed(WriteFailure());
  }
  return ecOK;
}

int FaxFileWriter::FinishPage(const std::string& remoteId) {
  if (!file_ || !pageOpen_) return ecOK;
  if (failure_ != ecOK) return failure_;
  // The page's data is on the disk before the headers count it.
  size_t size = buffer_.size();
  errno = 0;
  if (size && std::fwrite(buffer_.data(), 1, size, file_) != size) return Failed(WriteFailure());
  if (std::fflush(file_) != 0) return Failed(WriteFailure());
  buffer_.clear();
  pageOpen_ = false;
  ++pageCount_;
  if (!remoteId.empty()) remoteId_ = remoteId;
  int rc = WriteFileHeader();
  if (rc != ecOK) return rc;
  rc = WritePageHeader(static_cast<uint32_t>(pageBytes_));
  if (rc != ecOK) return rc;
  lastPageOffset_ = pageHeaderOffset_;
  if (std::fseek(file_, 0, SEEK_END) != 0) return Failed(errno != 0 ? WriteFailure() : -ecSeekError);
  if (std::fflush(file_) != 0) return Failed(WriteFailure());
  return ecOK;
}

int FaxFileWriter::DropPage() {
  if (!file_) return ecNotOpen;
  long cut;
  if (pageOpen_) {
    cut = pageHeaderOffset_;
    buffer_.clear();
    pageOpen_ = false;
    lastPageOffset_ = -1;  // the page before stays: it was not the one refused
  } else {
    if (lastPageOffset_ < 0 || pageCount_ == 0) return ecOK;
    cut = lastPageOffset_;
    --pageCount_;
    lastPageOffset_ = -1;
    int rc = WriteFileHeader();
    if (rc != ecOK) return rc;
  }
  std::fflush(file_);
  if (ftruncate(fileno(file_), cut) != 0) return -ecDeviceWriteError;
  if (std::fseek(file_, 0, SEEK_END) != 0) return -ecSeekError;
  return ecOK;
}

}  // namespace tv
