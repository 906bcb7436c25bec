/*
 * Re-codes an APF fax page by page and joins the results into one target file. PrepareFaxFile
 * drives the work: RecodeFaxPages decodes each page through TTvFaxUnpacker, WorkBitmap widens it
 * and sets its right-hand corner pixels, and TTvFaxConverter writes it as its own page file in the
 * work folder. JoinPageFiles then copies the first page file to the target and appends the others
 * with AppendApfPages. The page files are removed whether the steps succeed or not. An all-white
 * page comes back from the unpacker as an empty bitmap, so its height is found by counting decoded
 * lines in PageLineCount.
 */
#include "app/prepare/fax_file_preparation.h"

#include <cstring>
#include <new>
#include <string>

#include "app/prepare/apf_append.h"
#include "app/store/store_folders.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/tv_fax_converter.h"
#include "images/unpack/fax_unpacker.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The lines the unpacker gives for a page (normal-resolution lines twice,
// as its default does), for a page without a black pixel, whose bitmap
// comes back empty.
int PageLineCount(const fs::path& source, int pageNo) {
  int lines = 0;
  std::unique_ptr<FaxUnpackData> u;
  // The callback counts ulData events, one per decoded line; every other event is ignored.
  CheckResult(CreateFaxUnpacker(u, nullptr, [&lines](FaxUnpackData&, unsigned what, const uint8_t*, int, int) {
    if (what == ulData) ++lines;
    return 0;
  }));
  CheckResult(DecodeFaxPage(*u, source.string(), pageNo));
  return lines;
}

// The page as it is coded again: widened, with its corner pixels set.
MonoBitmap WorkBitmap(const MonoBitmap& page, int lines) {
  // An empty bitmap carries no size, so the counted lines give the height, at least 1 so there is
  // a row to mark. For example, 0 counted lines gives one line of MinimumRecodeWidth(1), which is
  // 1644 pixels.
  const int height = page.Empty() ? std::max(lines, 1) : page.Height();
  const int width = std::max(page.Empty() ? 0 : page.Width(), MinimumRecodeWidth(height));
  MonoBitmap work(width, height);
  if (!page.Empty()) {
    // Only the narrower row width is copied, so neither the page row nor the work row is overrun;
    // the work bitmap is never narrower than the page, so this is the page's whole row.
    const size_t rowBytes = static_cast<size_t>(std::min(page.RowBytes(), work.RowBytes()));
    for (int y = 0; y < height; ++y) std::memcpy(work.Row(y), page.Row(y), rowBytes);
  }
  // Both marks are in the last column, so on a page narrower than the minimum they fall in the
  // widened part.
  work.SetPixel(width - 1, height - 1, true);
  work.SetPixel(width - 1, 0, true);
  return work;
}

void RemoveFiles(const std::vector<fs::path>& files) {
  std::error_code ec;
  // The error_code overload keeps a file that cannot be removed from throwing, so the remaining
  // files are still tried.
  for (const fs::path& file : files) fs::remove(file, ec);
}

}  // namespace

// For example, a page of 2200 lines gets 1600 pixels and one of 2300 lines gets 1644.
int MinimumRecodeWidth(int height) { return height >= 2157 && height <= 2291 ? 1600 : 1644; }

bool RecodeFaxPages(const fs::path& source, const fs::path& folder, std::vector<fs::path>& list,
                    const FaxYieldFn& yield) {
  TTvFaxUnpacker unpacker;
  unpacker.SetYieldHandler(yield);
  unpacker.SetInFileName(source.string());
  const int pages = unpacker.NumberOfPages();
  // A file without pages counts as a failure, and no converter is set up.
  if (pages == 0) return false;

  TTvFaxConverter converter;
  converter.SetOptions(coYield);
  converter.SetResolution(frHigh);
  converter.SetLeftMargin(0);
  converter.SetYieldHandler(yield);

  bool ok = true;
  for (int n = 1; n <= pages; ++n) {
    // Pages count from 1, so the files are TEMP1.apf, TEMP2.apf and so on.
    const fs::path pageFile = folder / ("TEMP" + std::to_string(n) + ".apf");
    try {
      const MonoBitmap page = unpacker.UnpackPageToBitmap(n);
      // The lines are only counted for an empty bitmap; for any other page 0 is passed and the
      // bitmap's own height is used.
      const MonoBitmap work = WorkBitmap(page, page.Empty() ? PageLineCount(source, n) : 0);
      converter.SetWidth(work.Width() > kLineWidthNormal ? fwWide : fwNormal);
      converter.SetOutFileName(pageFile.string());
      converter.ConvertBitmapToFile(work);
      // Only a page that converted without an exception is listed, so the list can be shorter than
      // the page count.
      list.push_back(pageFile);
    } catch (const ETvException&) {
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  return ok;
}

bool JoinPageFiles(const std::vector<fs::path>& list, const fs::path& target) {
  if (list.empty() || !CopyFaxFile(list.front(), target)) return false;
  std::error_code ec;
  try {
    for (size_t i = 1; i < list.size(); ++i) {
      // A listed file that no longer exists is skipped; a bad file makes AppendApfPages throw,
      // which ends the join.
      if (fs::exists(list[i], ec)) AppendApfPages(target, list[i]);
    }
  } catch (const ETvException&) {
    fs::remove(target, ec);
    return false;
  }
  return fs::exists(target, ec);
}

bool PrepareFaxFile(const fs::path& source, const fs::path& target, const fs::path& workFolder,
                    const FaxYieldFn& yield) {
  std::error_code ec;
  // A missing source counts as success, and nothing is written.
  if (!fs::exists(source, ec)) return true;
  std::vector<fs::path> pages;
  // Page files of a failed preparation are of no further use: they go too.
  if (!RecodeFaxPages(source, workFolder, pages, yield)) {
    RemoveFiles(pages);
    return false;
  }
  const bool joined = JoinPageFiles(pages, target);
  RemoveFiles(pages);
  return joined;
}

// The program's AppFolder serves as the work folder.
bool PrepareFaxFile(const fs::path& source, const fs::path& target) {
  return PrepareFaxFile(source, target, AppFolder());
}

}  // namespace tv
