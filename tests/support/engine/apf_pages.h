// APF files for the engine tests: small faxes whose pages can be told apart
// where they reach the modem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"

namespace tv::test {

// A page of line records: an all-white line, a line holding a 0x10 byte
// (which must reach the modem doubled) and `mark`, and the end-of-page block.
inline std::vector<uint8_t> PageRecords(uint8_t mark) {
  return {6, 0, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00,
          4, 0, 0x00, 0x80, 0x10, mark,
          12, 0, 0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
}

// PageRecords(mark) as it reaches the modem from its second record on:
// that record is no coded line and goes as stored, then the seven EOLs of
// the page end go packed, 12 bits each. (The white line before it goes
// packed behind the engine's white lines.)
inline std::vector<uint8_t> CodedPage(uint8_t mark) {
  return {0x00, 0x80, 0x10, mark, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08};
}

struct TestPage {
  uint16_t flags;             // pfHighRes, pfWide, pfLineRecords
  std::vector<uint8_t> data;  // the page data as stored
};

// Writes an APF file of these pages; returns its path.
inline std::string WriteApfPages(const std::filesystem::path& path,
                                 const std::vector<TestPage>& pages) {
  ApfFileHeader header = NewApfFileHeader();
  SetApfStationId(header, "TELVANE");
  header.pageCount = static_cast<uint16_t>(pages.size());
  uint8_t raw[kApfFileHeaderSize];
  PackApfFileHeader(header, raw);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(raw), sizeof raw);
  for (const TestPage& page : pages) {
    uint8_t pageHeader[kApfPageHeaderSize];
    PackApfPageHeader({static_cast<uint32_t>(page.data.size()), page.flags}, pageHeader);
    out.write(reinterpret_cast<const char*>(pageHeader), sizeof pageHeader);
    out.write(reinterpret_cast<const char*>(page.data.data()),
              static_cast<std::streamsize>(page.data.size()));
  }
  return path.string();
}

// Pages of line records with the given flags (pfHighRes, pfWide), made of
// PageRecords(1), PageRecords(2), ...
inline std::string WriteApf(const std::filesystem::path& path,
                            const std::vector<uint16_t>& pageFlags) {
  std::vector<TestPage> pages;
  uint8_t mark = 1;
  for (uint16_t flags : pageFlags) {
    pages.push_back({static_cast<uint16_t>(flags | pfLineRecords), PageRecords(mark++)});
  }
  return WriteApfPages(path, pages);
}

}  // namespace tv::test
