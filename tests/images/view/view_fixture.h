// Shared by the viewer, printer and PDF tests: the Qt application (run
// offscreen), a folder per test, APF files made from page bitmaps, and PDF
// pages read back through poppler's pdftoppm, pdfinfo and pdftotext.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/fax_converter.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

namespace tv::viewtest {

namespace fs = std::filesystem;

inline QApplication& App() { return *tv::test::TestApplication("images_view_test"); }

struct FaxPage {
  MonoBitmap bitmap;  // rows of 1728 (or 2048 when wide) pixels, 1 = black
  bool fine = true;
  bool wide = false;
};

// Writes the pages as an APF file, each row one coded line.
inline void WriteFax(const fs::path& path, const std::vector<FaxPage>& pages) {
  std::unique_ptr<FaxConvertData> cvt;
  ASSERT_EQ(CreateFaxConverter(cvt, nullptr, FaxInputKind{}, ""), 0);
  SetConverterMargins(*cvt, 0, 0);  // rows are coded as they stand
  ApfWriter writer;
  ASSERT_EQ(writer.Create(path.string()), 0);
  for (const FaxPage& page : pages) {
    SetConverterResolution(*cvt, page.fine);
    SetConverterWidth(*cvt, page.wide ? 2 : 1);
    const uint16_t flags = static_cast<uint16_t>(pfLineRecords | (page.fine ? pfHighRes : 0) |
                                                 (page.wide ? pfWide : 0));
    ASSERT_EQ(writer.BeginPage(flags), 0);
    std::vector<uint8_t> row(512, 0);
    for (int y = 0; y < page.bitmap.Height(); ++y) {
      std::fill(row.begin(), row.end(), 0);
      std::copy(page.bitmap.Row(y), page.bitmap.Row(y) + (page.bitmap.Width() + 7) / 8, row.begin());
      const int n = EncodeFaxLine(*cvt, row.data());
      ASSERT_EQ(writer.WriteLineRecord(cvt->codeBuffer.get(), static_cast<size_t>(n)), 0);
    }
    uint8_t end[16];
    const int n = EncodeEndOfPage(*cvt, end);
    ASSERT_EQ(writer.WriteLineRecord(end, static_cast<size_t>(n)), 0);
    ASSERT_EQ(writer.EndPage(), 0);
  }
  ASSERT_EQ(writer.Finish("TEST"), 0);
}

// A page of random blocks, different for every seed, with a black pixel in
// its last column so that its bitmap is not trimmed.
inline MonoBitmap PatternPage(int width, int height, unsigned seed) {
  MonoBitmap b(width, height);
  std::mt19937 rng(seed);
  for (int n = 0; n < 40; ++n) {
    const int x = static_cast<int>(rng() % static_cast<unsigned>(width - 40));
    const int y = static_cast<int>(rng() % static_cast<unsigned>(height - 20));
    const int w = 3 + static_cast<int>(rng() % 37), h = 2 + static_cast<int>(rng() % 18);
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) b.SetPixel(xx, yy, true);
  }
  for (int y = 0; y < height; y += 7) b.SetPixel(width - 1, y, true);
  return b;
}

// Runs a command, returning what it printed.
inline std::string RunCommand(const std::string& command) {
  int status = 0;
  return tv::test::RunCommand(command, status);
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Reads a binary PBM (P4) picture; 1 = black.
inline MonoBitmap ReadPbm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();
  MonoBitmap b(w, h);
  if (magic != "P4") return MonoBitmap();
  for (int y = 0; y < h; ++y) in.read(reinterpret_cast<char*>(b.Row(y)), (w + 7) / 8);
  return b;
}

// A PDF page rasterised in black and white at the given resolution.
inline MonoBitmap RasterisePdf(const fs::path& pdf, int page, double dpiX, double dpiY) {
  const fs::path stem = pdf.parent_path() / ("raster-" + std::to_string(page));
  RunCommand("pdftoppm -mono -f " + std::to_string(page) + " -l " + std::to_string(page) +
      " -rx " + std::to_string(dpiX) + " -ry " + std::to_string(dpiY) + " -singlefile " +
      Quote(pdf) + " " + Quote(stem));
  return ReadPbm(stem.string() + ".pbm");
}

inline int PdfPageCount(const fs::path& pdf) {
  const std::string info = RunCommand("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

inline std::string PdfText(const fs::path& pdf, int page = 0) {
  std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return RunCommand("pdftotext -layout" + range + " " + Quote(pdf) + " - 2>/dev/null");
}

// The bounding box of the black pixels of a bitmap (empty when none).
inline QRect BlackBox(const MonoBitmap& b, const QRect& within = QRect()) {
  const QRect r = within.isNull() ? QRect(0, 0, b.Width(), b.Height()) : within;
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (b.Pixel(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace tv::viewtest
