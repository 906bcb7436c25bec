/*
 * Reads the pages of an APF fax file block by block for sending. Open adds a default extension and
 * reads the file header. SeekPage positions the file at a page's data and records where that data
 * starts, its length and flags. RewindPage returns to that start. ReadBlock then hands out line
 * records or fixed-size raw blocks until the page's length is used up, so SeekPage must come
 * before reading.
 */
#include "engine/files/fax_file_io.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/core/error_codes.h"

namespace tv {

namespace {
// Pages without line records are read in blocks of this size.
constexpr uint32_t kBlockSize = 4096;
}

FaxFileReader::~FaxFileReader() { Close(); }

void FaxFileReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

int FaxFileReader::Open(const std::string& name, const std::string& ext) {
  Close();
  name_ = name;
  if (!std::filesystem::path(name_).has_extension()) name_ += "." + ext;
  int error = 0;
  file_ = OpenApfForReading(name_, error);
  // OpenApfForReading reports its error as a positive number, which is negated here.
  if (!file_) return -error;
  const int rc = ReadApfFileHeader(file_, header_);
  if (rc != 0) {
    Close();
    // The engine reports file-layer failures with positive codes.
    return rc == ecBadFaxFormat ? rc : -rc;
  }
  return ecOK;
}

int FaxFileReader::SeekPage(int n) {
  if (!file_) return ecNotOpen;
  if (n <= 0 || n > header_.pageCount) return -ecReadBeyondEOF;
  ApfPageHeader page;
  const int rc = SeekApfPage(file_, header_, n, page);
  if (rc != 0) return rc;
  pageLength_ = page.dataLength;
  pageFlags_ = page.pageFlags;
  // The data start is kept so RewindPage can send the page again without reading its header.
  pageStart_ = std::ftell(file_);
  if (pageStart_ < 0) return -ecSeekError;
  consumed_ = 0;
  return ecOK;
}

int FaxFileReader::RewindPage() {
  if (!file_) return ecNotOpen;
  if (std::fseek(file_, pageStart_, SEEK_SET) != 0) return -ecSeekError;
  consumed_ = 0;
  return ecOK;
}

int FaxFileReader::ReadBlock(std::vector<uint8_t>& block, int minimumBytes, long& counted) {
  block.clear();
  counted = 0;
  if (!file_) return ecNotOpen;
  // At the page's end the block is left empty and ecOK is returned, so an empty block marks the
  // end.
  if (consumed_ >= pageLength_) return ecOK;
  if (LineRecords()) {
    block.resize(kApfMaxRecordBytes);
    const int length = ReadLineRecord(file_, block.data());
    if (length < 0) return length;
    block.resize(static_cast<size_t>(length));
    consumed_ += static_cast<uint32_t>(length) + 2;
    counted = length + 2;
    // Example: a 10-byte record with minimumBytes 32 becomes 32 bytes, 22 of them zero. Yet
    // counted and consumed_ grow by 12, so the padding is never counted.
    if (static_cast<int>(block.size()) < minimumBytes) block.resize(minimumBytes, 0);
    return ecOK;
  }
  // Example: a 5000-byte page is read as 4096 bytes, then 904.
  uint32_t length = std::min(kBlockSize, pageLength_ - consumed_);
  block.resize(length);
  if (std::fread(block.data(), 1, length, file_) != length) return -ecReadBeyondEOF;
  consumed_ += length;
  counted = length;
  return ecOK;
}

}  // namespace tv
