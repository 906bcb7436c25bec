/*
 * Reads a fax file's page count from its header and cuts the file back to its first pages. It
 * finds where the first page to drop begins, writes the header back with the smaller count, then
 * shortens the file to that point. The reading handle is closed before the file is reopened for
 * writing.
 */
#include "app/store/received_fax_file.h"

#include <cstdio>
#include <memory>

#include "images/apf/apf_file.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace fs = std::filesystem;

int FaxFilePageCount(const fs::path& file) {
  ApfFileHeader header;
  const int rc = ReadApfFileHeader(file.string(), header);
  return rc < 0 ? rc : header.pageCount;
}

int KeepFirstFaxPages(const fs::path& file, int pages) {
  int rc = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenApfForReading(file.string(), rc),
                                                      &std::fclose);
  if (!in) return rc;
  ApfFileHeader header;
  if ((rc = ReadApfFileHeader(in.get(), header)) < 0) return rc;
  // For example, keeping 3 pages of a 3-page file returns ecOK without touching it; a negative
  // count also leaves the file as it is.
  if (pages < 0 || header.pageCount <= pages) return ecOK;
  // The file ends where the first page to go begins.
  long end = static_cast<long>(header.firstPageOffset);
  // With pages 0 the cut falls at the first page's offset, so only the header area remains.
  // Otherwise the cut falls right after the data of the page that SeekApfPage reaches for `pages`.
  if (pages > 0) {
    ApfPageHeader page;
    if ((rc = SeekApfPage(in.get(), header, pages, page)) < 0) return rc;
    end = std::ftell(in.get()) + static_cast<long>(page.dataLength);
  }
  in.reset();
  header.pageCount = static_cast<uint16_t>(pages);
  uint8_t bytes[kApfFileHeaderSize];
  PackApfFileHeader(header, bytes);
  // "r+b" opens at offset 0 without truncating, so the packed header overwrites only the header
  // bytes in place.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "r+b"), &std::fclose);
  if (!out) return -ecFileNotFound;
  if (std::fwrite(bytes, 1, sizeof bytes, out.get()) != sizeof bytes) return -ecDeviceWriteError;
  if (std::fflush(out.get()) != 0) return -ecDeviceWriteError;
  out.reset();
  std::error_code ec;
  // The length comes from the offsets measured while reading, before any write.
  fs::resize_file(file, static_cast<uintmax_t>(end), ec);
  return ec ? -ecDeviceWriteError : ecOK;
}

}  // namespace tv
