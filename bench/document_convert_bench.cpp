// Whole documents into APF files: a 20-page Group 3 fax TIFF (fine pages of
// dense text, fill order 2, as fax programs store them) and a 20-page text
// PDF. Prints pages per second, beside tiffcp re-coding the same TIFF in
// Group 3 and Ghostscript rendering the same PDF alone (both run as
// programs, as a user would run them).
//   build/release/bench/document_convert_bench [runs]
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/convert/fax_converter.h"
#include "images/document/document_input.h"
#include "images/graphics/graphics_input.h"
#include "tests/images/document/document_fixture.h"
#include "tests/images/graphics/tiff_writer.h"
#include "tests/images/t4/raster_pages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 20;

// Seconds of the fastest of `runs` runs of fn.
double Fastest(int runs, const std::function<bool()>& fn) {
  // Starts far above any real time, so the first run always replaces it. main clamps runs to at
  // least 1, so the result is always a measured time.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // A failed run ends the program with status 1, so a broken conversion never shows up as a fast
    // time.
    if (!fn()) {
      std::fprintf(stderr, "document_convert_bench: a run failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The command's output and errors are discarded. Success means the shell returned 0. Paths are put
// in single quotes by the callers.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

int PageCount(const std::string& apf) {
  tv::ApfFileHeader h;
  // Returns 0 when the header cannot be read, so the page check in the run fails.
  return tv::ReadApfFileHeader(apf, h) == 0 ? h.pageCount : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing, zero or non-numeric argument gives 3 or 1 runs. For example, "abc" makes atoi
  // return 0, which std::max raises to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A null handler silences libtiff's warnings during the benchmark.
  TIFFSetWarningHandler(nullptr);
  const std::string dir = (std::filesystem::temp_directory_path() / "telvane-document-bench").string();
  std::filesystem::create_directories(dir);
  const std::string tif = dir + "/fax.tif", pdf = dir + "/text.pdf", ps = dir + "/text.ps";

  std::vector<tv::testing::TiffPage> pages;
  for (int p = 0; p < kPages; ++p) {
    const tv::testpages::Raster r = tv::testpages::DenseText(1728, 2200, static_cast<unsigned>(p + 1));
    tv::testing::TiffPage page;
    page.width = 1728;
    page.height = 2200;
    page.compression = COMPRESSION_CCITTFAX3;
    page.fillOrder = FILLORDER_LSB2MSB;
    page.xDpi = 204;
    page.yDpi = 196;
    // The raster is captured by value, so each page keeps its own copy after the loop. 216 bytes
    // is one bilevel row: 1728 pixels / 8.
    page.row = [r](uint32_t y) { return std::vector<uint8_t>(r.Row(static_cast<int>(y)), r.Row(static_cast<int>(y)) + 216); };
    pages.push_back(page);
  }
  tv::testing::WriteText(ps, tv::testing::PostScriptPages(kPages));
  // Both documents must exist before any timing. Failing to write the TIFF or to make the PDF from
  // the PostScript ends the program with status 1.
  if (!tv::testing::WriteTiff(tif, pages) || !tv::testing::MakePdf(ps, pdf)) {
    std::fprintf(stderr, "document_convert_bench: cannot make the documents (libtiff, Ghostscript)\n");
    return 1;
  }

  const double tiffOurs = Fastest(runs, [&] {
    std::unique_ptr<tv::FaxConvertData> cvt;
    tv::CreateTiffConverter(cvt);
    cvt->resolutionFromInput = true;
    tv::SetConverterMargins(*cvt, 0, 0);
    // A run counts only if the conversion returns 0 and the APF holds all 20 pages. A short output
    // ends the benchmark through Fastest.
    return tv::ConvertToApfFile(*cvt, tif, dir + "/fax.apf") == 0 && PageCount(dir + "/fax.apf") == kPages;
  });
  const double tiffcp = Fastest(runs, [&] { return Run("tiffcp -c g3 '" + tif + "' '" + dir + "/copy.tif'"); });
  const double pdfOurs = Fastest(runs, [&] {
    tv::DocumentApfSettings settings;
    return tv::ConvertDocumentToApfFile(pdf, dir + "/text.apf", settings, nullptr) == 0 &&
           PageCount(dir + "/text.apf") == kPages;
  });
  const double gsAlone = Fastest(runs, [&] {
    return Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r204x196 -sOutputFile=/dev/null '" + pdf + "'");
  });

  std::printf("%-44s %9s %12s\n", "20 pages", "seconds", "pages/s");
  // The rate is pages over the best time. For example, 0.5 s for 20 pages prints 40.0 pages/s.
  auto line = [](const char* what, double s) { std::printf("%-44s %9.3f %12.1f\n", what, s, kPages / s); };
  line("G3 TIFF -> APF (telvane)", tiffOurs);
  line("G3 TIFF -> G3 TIFF (tiffcp -c g3)", tiffcp);
  line("text PDF -> APF, fine (telvane, Ghostscript)", pdfOurs);
  line("text PDF -> PBM, fine (Ghostscript alone)", gsAlone);
  std::filesystem::remove_all(dir);
  return 0;
}
