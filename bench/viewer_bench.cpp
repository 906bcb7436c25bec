// The fax viewer's speed and memory, run offscreen:
//  - open a dense fine page (1728 x 2200) and show it: decode, first paint
//    of a 1000 x 700 window, at each zoom of the viewer window (target
//    under 30 ms);
//  - scroll that page from top to bottom, 16 pixels a frame, each frame
//    painted (target: well under a frame of a 60 Hz display, 16.7 ms);
//  - 100 such pages kept decoded with load whole fax (target under 60 MB).
#include <malloc.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/convert/fax_converter.h"
#include "images/view/fax_viewer.h"
#include "tests/images/t4/raster_pages.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Converts a steady-clock duration to fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Writes `pages` copies of a raster as fine pages of an APF file.
void WriteFax(const std::string& path, const tv::testpages::Raster& page, int pages) {
  // Sets up a converter only to encode rows: no margins, with the resolution switch on, so each
  // row of the raster becomes one coded fax line.
  std::unique_ptr<tv::FaxConvertData> cvt;
  tv::CreateFaxConverter(cvt, nullptr, tv::FaxInputKind{}, "");
  tv::SetConverterMargins(*cvt, 0, 0);
  tv::SetConverterResolution(*cvt, true);
  tv::ApfWriter writer;
  writer.Create(path);
  for (int p = 0; p < pages; ++p) {
    // Each page is written as line records flagged high-res, one record per raster row followed by
    // an end-of-page record.
    writer.BeginPage(tv::pfLineRecords | tv::pfHighRes);
    for (int y = 0; y < page.height; ++y) {
      // Returns the coded length in bytes. The code itself is left in cvt->codeBuffer, which the
      // next call reuses, so it is written out at once.
      const int n = tv::EncodeFaxLine(*cvt, page.Row(y));
      writer.WriteLineRecord(cvt->codeBuffer.get(), static_cast<size_t>(n));
    }
    uint8_t end[16];
    // The end-of-page code goes into a local 16-byte buffer. Its returned length is how much of
    // that buffer is written.
    writer.WriteLineRecord(end, static_cast<size_t>(tv::EncodeEndOfPage(*cvt, end)));
    writer.EndPage();
  }
  writer.Finish("BENCH");
}

// Bytes malloc currently has allocated, read from mallinfo2.
size_t HeapInUse() { return mallinfo2().uordblks; }

// VmRSS from /proc/self/status, in kB. Returns 0 when the line is not found.
long RssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Takes a copy, so the caller's order is kept. For an even count it takes the upper middle. With
// 15 times it takes index 7, the 8th smallest. The vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// repaint paints at once rather than queueing an update, so the time taken includes the paint.
void Paint(tv::TTvFaxViewer& viewer) {
  viewer.viewport()->repaint();
}

}  // namespace

int main(int argc, char** argv) {
  // Runs without a display unless the caller chose a platform.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const fs::path dir = fs::temp_directory_path() / ("telvane-viewer-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto dense = tv::testpages::DenseText(1728, 2200);
  const std::string one = (dir / "dense.apf").string();
  const std::string hundred = (dir / "hundred.apf").string();
  WriteFax(one, dense, 1);
  WriteFax(hundred, dense, 100);

  tv::TTvFaxViewer viewer;
  viewer.resize(1000, 700);
  viewer.show();
  // Lets the window's show and first layout finish before any timing starts.
  QApplication::processEvents();

  std::printf("Fax viewer, dense fine page 1728 x 2200, window 1000 x 700 (offscreen)\n\n");
  std::printf("%-28s %10s %10s\n", "open and show", "median ms", "worst ms");
  struct Zoom {
    const char* name;
    int mult;
  };
  // The divisor is always 100, so mult 50 draws the page at half its pixel size, which is labelled
  // 100%. Scaling is switched off only at mult 100.
  const Zoom zooms[] = {{"200% (1:1)", 100}, {"150%", 75}, {"100%", 50}, {"50%", 25}};
  for (const Zoom& z : zooms) {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
      // Clearing the file name first makes each of the 15 runs open and decode the page again.
      viewer.SetFileName(QString());
      const auto t0 = Clock::now();
      // The timer covers the settings made between BeginUpdate and EndUpdate, with the file set
      // among them, plus the paint.
      viewer.BeginUpdate();
      viewer.SetScaling(z.mult != 100);
      viewer.SetFileName(QString::fromStdString(one));
      viewer.SetHorizMult(z.mult);
      viewer.SetVertMult(z.mult);
      viewer.SetHorizDiv(100);
      viewer.SetVertDiv(100);
      viewer.EndUpdate();
      Paint(viewer);
      times.push_back(Ms(Clock::now() - t0));
    }
    std::printf("%-28s %10.1f %10.1f\n", z.name, Median(times), *std::max_element(times.begin(), times.end()));
  }

  std::printf("\n%-28s %10s %10s %10s\n", "scroll top to bottom", "frames", "mean ms", "worst ms");
  for (const Zoom& z : zooms) {
    viewer.BeginUpdate();
    viewer.SetScaling(z.mult != 100);
    viewer.SetHorizMult(z.mult);
    viewer.SetVertMult(z.mult);
    viewer.SetHorizDiv(100);
    viewer.SetVertDiv(100);
    viewer.EndUpdate();
    Paint(viewer);
    QApplication::processEvents();
    // Sets the scroll step the benchmark uses: 16 pixels a frame.
    viewer.SetVertScroll(16);
    QScrollBar* bar = viewer.verticalScrollBar();
    // A zero maximum means the whole page fits at this zoom, so there is nothing to scroll.
    if (bar->maximum() == 0) {
      std::printf("%-28s %10s\n", z.name, "(fits the window)");
      continue;
    }
    std::vector<double> frames;
    // Each pass is one frame: one step down, then the posted updates and events are handled. The
    // loop ends at the scroll bar's maximum.
    while (bar->value() < bar->maximum()) {
      const auto t0 = Clock::now();
      viewer.vScrollDown(1);
      // The moved contents and the uncovered strip reach the screen.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
      QApplication::processEvents();
      frames.push_back(Ms(Clock::now() - t0));
    }
    double sum = 0;
    for (double f : frames) sum += f;
    std::printf("%-28s %10zu %10.2f %10.2f\n", z.name, frames.size(), sum / frames.size(),
                *std::max_element(frames.begin(), frames.end()));
  }

  viewer.SetFileName(QString());
  // Returns freed heap to the system before the baseline is taken, so the growth measured is the
  // whole-fax load.
  malloc_trim(0);
  const size_t heapBefore = HeapInUse();
  const long rssBefore = RssKb();
  const auto t0 = Clock::now();
  viewer.SetLoadWholeFax(true);
  viewer.SetFileName(QString::fromStdString(hundred));
  const double loadMs = Ms(Clock::now() - t0);
  // Heap and resident-set growth in MB, measured against the baseline taken just before loading.
  const double heapMb = (HeapInUse() - heapBefore) / 1048576.0;
  const double rssMb = (RssKb() - rssBefore) / 1024.0;
  std::printf("\n100 pages with load whole fax: %d pages decoded in %.0f ms, heap %.1f MB, "
              "resident set grew %.1f MB (target under 60 MB)\n",
              viewer.PageCount(), loadMs, heapMb, rssMb);
  // Closes the fax before its directory is removed.
  viewer.SetFileName(QString());
  fs::remove_all(dir);
  return 0;
}
