// Fax files for the preparation tests: pages drawn as bitmaps and coded by
// the converter, read back page by page.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "images/apf/apf_file.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/tv_fax_converter.h"
#include "images/unpack/tv_fax_unpacker.h"

namespace tv::test {

// A page of width x height with a black bar along the left half of its top
// line and a black pixel at the right-hand end of its first and of its last
// line, so that its used width and lines show after decoding.
inline MonoBitmap MarkedPage(int width, int height) {
  MonoBitmap page(width, height);
  for (int x = 0; x < width / 2; ++x) page.SetPixel(x, 0, true);
  page.SetPixel(width - 1, 0, true);
  page.SetPixel(width - 1, height - 1, true);
  return page;
}

// Codes a bitmap as a one-page APF file without a margin.
inline void WriteBitmapApf(const std::filesystem::path& path, const MonoBitmap& page, bool fine,
                           bool wide = false) {
  TTvFaxConverter converter;
  converter.SetOptions(coYield);
  converter.SetLeftMargin(0);
  converter.SetResolution(fine ? frHigh : frNormal);
  converter.SetWidth(wide ? fwWide : fwNormal);
  converter.SetOutFileName(path.string());
  converter.ConvertBitmapToFile(page);
}

inline ApfFileHeader FileHeader(const std::filesystem::path& path) {
  ApfFileHeader header;
  EXPECT_EQ(ReadApfFileHeader(path.string(), header), 0) << path;
  return header;
}

inline ApfPageHeader PageHeader(const std::filesystem::path& path, int pageNo) {
  ApfPageHeader page;
  int error = 0;
  std::FILE* f = OpenApfForReading(path.string(), error);
  if (!f) return page;
  ApfFileHeader header;
  if (ReadApfFileHeader(f, header) == 0) {
    EXPECT_EQ(SeekApfPage(f, header, pageNo, page), 0);
  }
  std::fclose(f);
  return page;
}

// A page as the unpacker shows it, without doubling normal lines.
inline MonoBitmap Decoded(const std::filesystem::path& path, int pageNo) {
  TTvFaxUnpacker unpacker;
  unpacker.SetAutoScaleMode(asNone);
  unpacker.SetInFileName(path.string());
  return unpacker.UnpackPageToBitmap(pageNo);
}

}  // namespace tv::test
