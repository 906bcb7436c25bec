// The fax printer: $ tags, the fit and cell geometry, and whole jobs printed
// to PDF files and read back: the fax at its scale with header and footer,
// four and two pages a sheet, the log lines, the progress codes, the status
// window, abort and failures.
#include "images/view/fax_printer.h"

#include <QLabel>
#include <QSignalSpy>

#include "images/unpack/tv_fax_unpacker.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/images/view/view_fixture.h"

namespace tv {
namespace {

using namespace viewtest;

TEST(PrintTagsTest, Expansion) {
  const TPrintTagValues v{"12/11/2026", "/faxes/FAX00001.APF", "5", "2", "13:58"};
  struct Case {
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {"PAGE: $P of $N", "PAGE: 2 of 5"},
      {"FILE: $F", "FILE: /faxes/FAX00001.APF"},
      {"$f at $d $t", "/faxes/FAX00001.APF at 12/11/2026 13:58"},
      {"a $X b", "a  b"},       // an unknown tag disappears
      {"$Page$N", "2"},         // the tag runs to the next blank
      {"end $", "end "},
      {"no tags", "no tags"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPrintTags(c.caption, v).toStdString(), c.text) << c.caption;
  // A value that holds a tag is printed as it is: no endless rescan.
  TPrintTagValues odd = v;
  odd.fileName = "/faxes/a$F.apf";
  EXPECT_EQ(ExpandPrintTags("FILE: $F", odd), "FILE: /faxes/a$F.apf");
  odd.page = "$P";
  EXPECT_EQ(ExpandPrintTags("$P $P", odd), "$P $P");
}

TEST(PrintGeometryTest, FitToArea) {
  struct Case {
    QSize bitmap, area, fit;
  };
  const Case cases[] = {
      {{1728, 2200}, {4800, 6600}, {4800, 6111}},  // as wide as the area
      {{1728, 2200}, {6000, 6600}, {5184, 6600}},  // as high as the area
      {{864, 1100}, {864, 1100}, {864, 1100}},
      {{0, 0}, {4800, 6600}, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitToArea(c.bitmap, c.area), c.fit) << c.area.width();
}

TEST(PrintGeometryTest, Cells) {
  const QRect page(0, 0, 1000, 1400);
  struct Case {
    bool multi, landscape;
    int k;
    QRect cell;
  };
  const Case cases[] = {
      {false, false, 3, page},
      {true, false, 0, QRect(2, 2, 496, 696)},
      {true, false, 1, QRect(502, 2, 496, 696)},
      {true, false, 2, QRect(2, 702, 496, 696)},
      {true, false, 3, QRect(502, 702, 496, 696)},
      {true, true, 0, QRect(2, 2, 496, 1396)},
      {true, true, 1, QRect(502, 2, 496, 1396)},
      {true, true, 2, QRect(2, 2, 496, 1396)},
      {true, true, 3, QRect(502, 2, 496, 1396)},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintCell(page, c.multi, c.landscape, c.k), c.cell) << c.k;
}

class FaxPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    pdf_ = dir_ / "out.pdf";
    printer_.Printer().setOutputFormat(QPrinter::PdfFormat);
    printer_.Printer().setOutputFileName(QString::fromStdString(pdf_.string()));
    printer_.Printer().setPageSize(QPageSize(QPageSize::A4));
    printer_.Printer().setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer_.Unpacker().SetOptions(0);
  }
  QString Fax(const std::vector<FaxPage>& pages, const std::string& name = "fax.apf") {
    WriteFax(dir_ / name, pages);
    return QString::fromStdString((dir_ / name).string());
  }
  std::vector<std::string> LogLines() {
    std::ifstream in(log_.LogFileName().toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // What is left in the folder besides the fax files and the log.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.find(".apf") == std::string::npos && n != "FAXPRINT.LOG") names.push_back(n);
    }
    return names;
  }

  QApplication& app_ = App();  // before the printer
  tv::test::TempFolder temp_{"tv-view"};
  fs::path dir_ = temp_.Path(), pdf_;
  QObject owner_;
  TTvFaxPrinter printer_{&owner_};
  TTvFaxPrinterLog log_{&owner_};
};

TEST_F(FaxPrinterTest, APageIsFittedToTheSheetUnderItsHeaderAndOverItsFooter) {
  // Marks at the corners of the full page: 100-pixel squares.
  MonoBitmap page(1728, 2200);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      page.SetPixel(x, y, true);
      page.SetPixel(1627 + x, 2099 + y, true);
    }
  printer_.SetFileName(Fax({{page, true}, {page, true}}));
  printer_.FaxHeader().SetCaption("FILE: $F");
  printer_.FaxFooter().SetCaption("PAGE: $P of $N");
  printer_.PrintFax();
  ASSERT_EQ(PdfPageCount(pdf_), 2);
  const std::string text = PdfText(pdf_, 2);
  EXPECT_NE(text.find("FILE: " + (dir_ / "fax.apf").string()), std::string::npos) << text;
  EXPECT_NE(text.find("PAGE: 2 of 2"), std::string::npos) << text;

  // At 150 dpi an A4 sheet is 1240 x 1754; the printable area starts 10 mm
  // (59 pixels) in and is 1122 pixels wide. The page is as wide as the area.
  const MonoBitmap sheet = RasterisePdf(pdf_, 1, 150, 150);
  ASSERT_EQ(sheet.Width(), 1240);
  // The rules under the header and over the footer: rows black across.
  std::vector<int> rules;
  for (int y = 0; y < sheet.Height(); ++y) {
    int black = 0;
    for (int x = 0; x < sheet.Width(); ++x) black += sheet.Pixel(x, y);
    if (black > 1000) rules.push_back(y);
  }
  ASSERT_GE(rules.size(), 2u);
  const int headerRule = rules.front(), footerRule = rules.back();
  const QRect topLeft = BlackBox(sheet, QRect(0, headerRule + 2, 600, 600));
  const QRect bottomRight = BlackBox(sheet, QRect(640, footerRule - 600, 600, 598));
  ASSERT_FALSE(topLeft.isEmpty());
  ASSERT_FALSE(bottomRight.isEmpty());
  const double scale = 1122.0 / 1728;  // raster pixels per fax pixel
  EXPECT_NEAR(topLeft.left(), 59, 1);
  EXPECT_NEAR(topLeft.top(), headerRule + 1, 2);
  EXPECT_NEAR(topLeft.width(), 100 * scale, 2);
  EXPECT_NEAR(bottomRight.right(), 59 + 1122, 2);
  EXPECT_NEAR(bottomRight.bottom() - topLeft.top(), 2200 * scale, 3);
  // The header text stands above its rule within the printable area, the
  // footer text under its rule.
  const QRect header = BlackBox(sheet, QRect(0, 0, 1240, headerRule - 1));
  EXPECT_GE(header.top(), 58);
  EXPECT_GT(header.height(), 8);
  const QRect footer = BlackBox(sheet, QRect(0, footerRule + 2, 1240, 1754 - footerRule - 2));
  EXPECT_GT(footer.height(), 8);
  EXPECT_LE(footer.bottom(), 1754 - 59 + 1);
}

TEST_F(FaxPrinterTest, EveryPageAtTheScaleOfTheFullPageWidth) {
  // A page whose marks all lie in its left third is printed at the same
  // scale as a full page, not enlarged to fill the sheet.
  MonoBitmap narrow(1728, 2200);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) narrow.SetPixel(x + 400, y, true);
  printer_.SetFileName(Fax({{narrow, true}}));
  printer_.FaxHeader().SetEnabled(false);
  printer_.FaxFooter().SetEnabled(false);
  printer_.PrintFax();
  const QRect mark = BlackBox(RasterisePdf(pdf_, 1, 150, 150));
  const double scale = 1122.0 / 1728;
  EXPECT_NEAR(mark.left(), 59 + 400 * scale, 2);
  EXPECT_NEAR(mark.width(), 100 * scale, 2);
}

TEST_F(FaxPrinterTest, NoScalingPrintsTheFaxAtItsOwnSize) {
  MonoBitmap page = PatternPage(1728, 1000, 4);
  printer_.SetFileName(Fax({{page, true}}));
  printer_.FaxHeader().SetEnabled(false);
  printer_.FaxFooter().SetEnabled(false);
  printer_.SetPrintScale(psNone);
  printer_.PrintFax();
  // Read back at the fax's own resolution: pixel for pixel, 59 in.
  const MonoBitmap sheet = RasterisePdf(pdf_, 1, 204, 196);
  const int left = static_cast<int>(10 / 25.4 * 204 + 0.5), top = static_cast<int>(10 / 25.4 * 196 + 0.5);
  int wrong = 0;
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1600; ++x) wrong += sheet.Pixel(left + x, top + y) != page.Pixel(x, y);
  EXPECT_LT(wrong, 1000 * 1600 / 500) << "more than 0.2% of the pixels differ";
}

TEST_F(FaxPrinterTest, SeveralPagesASheet) {
  // Page n carries the header "Pn", found again with its position.
  std::vector<FaxPage> pages;
  for (int n = 1; n <= 5; ++n) pages.push_back({PatternPage(1728, 2200, static_cast<unsigned>(n)), true});
  printer_.SetFileName(Fax(pages));
  printer_.FaxHeader().SetCaption("P$P");
  printer_.FaxHeader().SetFont(QFont("Arial", 16));
  printer_.FaxFooter().SetEnabled(false);
  printer_.SetMultiPage(true);
  struct Case {
    QPageLayout::Orientation orientation;
    int sheets;
    // sheet, column, row of each page
    std::vector<std::array<int, 3>> cells;
  };
  const Case cases[] = {
      {QPageLayout::Portrait, 2, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0}}},
      {QPageLayout::Landscape, 3, {{1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}}},
  };
  for (const Case& c : cases) {
    printer_.Printer().setPageOrientation(c.orientation);
    printer_.PrintFax();
    ASSERT_EQ(PdfPageCount(pdf_), c.sheets);
    const QSizeF sheet = printer_.Printer().pageLayout().fullRectPoints().size();
    for (int n = 1; n <= 5; ++n) {
      const auto [s, col, row] = c.cells[n - 1];
      const std::string bbox =
          RunCommand("pdftotext -bbox -f " + std::to_string(s) + " -l " + std::to_string(s) + " " + Quote(pdf_) + " - 2>/dev/null");
      const std::string word = ">P" + std::to_string(n) + "<";
      const size_t at = bbox.find(word);
      ASSERT_NE(at, std::string::npos) << "page " << n << " not on sheet " << s;
      const size_t line = bbox.rfind("<word", at);
      const double x = std::stod(bbox.substr(bbox.find("xMin=\"", line) + 6));
      const double y = std::stod(bbox.substr(bbox.find("yMin=\"", line) + 6));
      EXPECT_EQ(x > sheet.width() / 2, col == 1) << "page " << n;
      EXPECT_EQ(y > sheet.height() / 2, row == 1) << "page " << n;
    }
  }
}

TEST_F(FaxPrinterTest, LogLinesProgressAndTheStatusWindow) {
  TTvFaxPrinterStatus status(&owner_);
  ASSERT_EQ(printer_.StatusDisplay(), &status);  // linked when it came
  ASSERT_EQ(printer_.FaxPrinterLog(), &log_);
  log_.SetLogFileName(QString::fromStdString((dir_ / "FAXPRINT.LOG").string()));
  printer_.SetFileName(Fax({{PatternPage(1728, 500, 1), true}, {PatternPage(1728, 500, 2), true}}));
  QSignalSpy progress(&printer_, &TTvCustomFaxPrinter::FaxPrintStatus);
  QSignalSpy logged(&printer_, &TTvCustomFaxPrinter::FaxPrintLog);
  QStringList statusLines;
  QObject::connect(&printer_, &TTvCustomFaxPrinter::FaxPrintStatus, [&] {
    auto* d = static_cast<TStandardFaxPrinterStatusDisplay*>(status.Display());
    if (status.Visible()) statusLines << d->fpsStatus->text();
    EXPECT_EQ(d->fpsFileName->text(), "FAX.APF");
    EXPECT_EQ(d->fpsResolution->text(), "high");
    EXPECT_EQ(d->fpsWidth->text(), "1728");
  });
  printer_.PrintFax();
  std::vector<int> codes;
  for (const auto& p : progress) codes.push_back(p[0].toInt());
  EXPECT_EQ(codes, (std::vector<int>{0, 4, 1, 2, 3, 4, 1, 2, 3, 0}));
  EXPECT_TRUE(statusLines.contains("Converting 2 of 2")) << statusLines.join("|").toStdString();
  EXPECT_FALSE(status.Visible());
  EXPECT_EQ(printer_.CurrentPage(), 0);
  ASSERT_EQ(logged.count(), 2);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string name = (dir_ / "fax.apf").string();
  EXPECT_EQ(lines[0].rfind("Printing " + name + " started at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Printing " + name + " finished at ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "");
  // Without pages nothing is printed or logged.
  fs::remove(pdf_);
  TTvFaxPrinter empty(&owner_);
  empty.PrintFax();
  EXPECT_EQ(LogLines().size(), 3u);
  EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(FaxPrinterTest, AnAbortedJobLeavesNothingBehind) {
  log_.SetLogFileName(QString::fromStdString((dir_ / "FAXPRINT.LOG").string()));
  std::vector<FaxPage> pages(4, FaxPage{PatternPage(1728, 800, 7), true});
  printer_.SetFileName(Fax(pages));
  QSignalSpy logged(&printer_, &TTvCustomFaxPrinter::FaxPrintLog);
  int printed = 0, abortAt = 2;
  QObject::connect(&printer_, &TTvCustomFaxPrinter::NextPage, [&](int page, int total) {
    EXPECT_EQ(total, 4);
    printed = page;
    if (page == abortAt) printer_.PrintAbort();  // as the Abort button does
  });
  printer_.PrintFax();
  EXPECT_EQ(printed, 2);
  EXPECT_FALSE(printer_.Printing());
  EXPECT_FALSE(fs::exists(pdf_));
  EXPECT_TRUE(Leftovers().empty());
  ASSERT_EQ(logged.count(), 2);
  EXPECT_EQ(logged[1][0].toInt(), lcAborted);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" aborted at "), std::string::npos);
  // The next job runs in full.
  abortAt = 0;
  printer_.PrintFax();
  EXPECT_EQ(PdfPageCount(pdf_), 4);
}

TEST_F(FaxPrinterTest, APageThatCannotBeDecodedFailsTheJob) {
  log_.SetLogFileName(QString::fromStdString((dir_ / "FAXPRINT.LOG").string()));
  const QString fax = Fax({{PatternPage(1728, 600, 1), true}, {PatternPage(1728, 600, 2), true}});
  fs::resize_file(fax.toStdString(), fs::file_size(fax.toStdString()) - 400);
  printer_.SetFileName(fax);
  EXPECT_THROW(printer_.PrintFax(), ETvException);
  EXPECT_FALSE(printer_.Printing());
  EXPECT_FALSE(fs::exists(pdf_));
  EXPECT_TRUE(Leftovers().empty());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" failed at "), std::string::npos);
  // A log that cannot be written stops the job before it starts.
  log_.SetLogFileName(QString::fromStdString((dir_ / "no-such-folder" / "FAXPRINT.LOG").string()));
  printer_.SetFileName(Fax({{PatternPage(1728, 100, 1), true}}, "ok.apf"));
  EXPECT_THROW(printer_.PrintFax(), EInOutError);
  EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(FaxPrinterTest, TheFileGivesPagesResolutionAndWidth) {
  printer_.SetFileName(Fax({{MonoBitmap(2048, 50), false, true}, {MonoBitmap(1728, 50), true}}));
  EXPECT_EQ(printer_.TotalPages(), 2);
  EXPECT_EQ(printer_.FirstPageResolution(), frNormal);
  EXPECT_EQ(printer_.FirstPageWidth(), fwWide);
  EXPECT_EQ(printer_.FirstPageToPrint(), 1);
  EXPECT_EQ(printer_.LastPageToPrint(), 2);
  printer_.SetFileName(QString::fromStdString((dir_ / "missing.apf").string()));
  EXPECT_EQ(printer_.TotalPages(), 0);
  EXPECT_EQ(printer_.FirstPageToPrint(), 0);
}

}  // namespace
}  // namespace tv
