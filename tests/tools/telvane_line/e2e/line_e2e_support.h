// Helpers of the end-to-end tests of the virtual fax line: test pages, TIFF
// files and logs. Child processes and temporary folders come from the test
// kit (tests/support).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace line_e2e {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<uint8_t>>;
using tv::test::ChildProcess;
using tv::test::TempFolder;

constexpr int kWidth = 1728;
constexpr int kRows = 500;
// A whole page at fine resolution (about 11 inches at 196 rows an inch).
constexpr int kFullFinePage = 2200;

// A page whose rows are all different: each carries its row number as a bar
// code, plus a slanted line, so that a shifted or damaged row shows. The
// variant moves the slanted line, so that the pages of a document differ.
inline Rows TestPage(int variant = 0, int length = kRows) {
  Rows rows(length, std::vector<uint8_t>(kWidth / 8, 0));
  for (int r = 0; r < length; ++r) {
    auto set = [&](int x) { rows[r][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
    for (int bit = 0; bit < 12; ++bit) {
      if ((r >> bit) & 1) {
        for (int x = 100 + bit * 48; x < 100 + bit * 48 + 40; ++x) set(x);
      }
    }
    const int slant = 700 + (r * 2 + variant * 97) % 900;
    for (int x = slant; x < slant + 24; ++x) set(x);
  }
  return rows;
}

// Several pages in one TIFF file, as the far end sends a document.
inline void WriteTiffDocument(const std::string& path, const std::vector<Rows>& pages,
                              bool fine = false) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (size_t p = 0; p < pages.size(); ++p) {
    const Rows& rows = pages[p];
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<uint8_t> row = rows[r];
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(r), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

inline void WriteTiff(const std::string& path, const Rows& rows) { WriteTiffDocument(path, {rows}); }

// A page as a PBM file (efax sends these at fine resolution and codes them
// itself, RTC included).
inline void WritePbm(const std::string& path, const Rows& rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P4\n%d %zu\n", kWidth, rows.size());
  for (const auto& row : rows) std::fwrite(row.data(), 1, row.size(), f);
  std::fclose(f);
}

// The lines a program wrote to its log that hold a warning or an error.
inline std::string Complaints(const std::string& log) {
  std::string found;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos) {
      found += line + "\n";
    }
    start = end + 1;
  }
  return found;
}

// The pages of a TIFF file as rows, or an empty list.
inline std::vector<Rows> ReadTiff(const std::string& path) {
  std::vector<Rows> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    Rows rows(length, std::vector<uint8_t>((width + 7) / 8));
    for (uint32_t r = 0; r < length; ++r) {
      if (TIFFReadScanline(tif, rows[r].data(), r, 0) < 0) break;
    }
    pages.push_back(std::move(rows));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// How many rows of `sent` from `firstRow` on appear in `got`, in order, at one
// common offset (a sender may put a header above the page).
inline int MatchingRows(const Rows& sent, const Rows& got, int firstRow) {
  int best = 0;
  for (int shift = -40; shift <= 40; ++shift) {
    int same = 0;
    for (int r = firstRow; r < static_cast<int>(sent.size()); ++r) {
      const int g = r + shift;
      if (g >= 0 && g < static_cast<int>(got.size()) && got[g] == sent[r]) ++same;
    }
    best = std::max(best, same);
  }
  return best;
}

// Starts a program with its standard output and error in logFile.
inline ChildProcess StartLogged(const std::vector<std::string>& args, const std::string& logFile) {
  ChildProcess child;
  EXPECT_TRUE(child.Start(args, logFile)) << args[0];
  return child;
}

inline std::string FileText(const std::string& path) { return tv::test::ReadFileText(path); }

}  // namespace line_e2e
