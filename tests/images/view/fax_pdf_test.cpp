// Faxes as PDF: pages at the fax's own size whose rasterised content is the
// fax's pixels, one-bit images embedded as they are, header and footer
// strips, pages fitted to A4 or letter, and the telvane-fax pdf command.
#include "images/view/fax_pdf.h"


#include <regex>

#include "images/unpack/tv_fax_unpacker.h"
#include "platform/core/error_codes.h"
#include "tests/images/view/view_fixture.h"

namespace tv {
namespace {

using namespace viewtest;

class FaxPdfTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
  }
  QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
  // "W x H" of every page, in points.
  std::vector<std::string> PageSizes(const fs::path& pdf) {
    const std::string info = RunCommand("pdfinfo -f 1 -l 99 " + Quote(pdf) + " 2>/dev/null");
    std::vector<std::string> sizes;
    const std::regex line(R"(Page +\d+ size: +([0-9.]+ x [0-9.]+) pts)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
      sizes.push_back((*it)[1]);
    return sizes;
  }
  int Tool(const std::string& args) {
    const std::string tool = std::string(TELVANE_BUILD_DIR) + "/tools/telvane-fax/telvane-fax";
    int status = -1;
    tv::test::RunCommand(tool + " " + args, status);
    return status;
  }

  tv::test::TempFolder temp_{"tv-view"};
  fs::path dir_ = temp_.Path();
};

TEST_F(FaxPdfTest, PagesAtTheirOwnSizeHoldTheFaxPixels) {
  const std::vector<FaxPage> pages = {
      {PatternPage(1728, 1100, 1), false},        // normal: 98 lines per inch
      {PatternPage(1728, 2200, 2), true},         // fine: 196
      {PatternPage(2048, 300, 3), true, true},    // wide
  };
  WriteFax(dir_ / "fax.apf", pages);
  QString error;
  ASSERT_EQ(WriteFaxPdf(Q(dir_ / "fax.apf"), Q(dir_ / "fax.pdf"), {}, error), 0) << error.toStdString();
  // 1728 pixels at 204 dpi are 609.9 points (215 mm); 1100 lines at 98 lpi
  // and 2200 at 196 are 808.2 points. Sizes are rounded up to whole points.
  EXPECT_EQ(PageSizes(dir_ / "fax.pdf"), (std::vector<std::string>{"610 x 809", "610 x 809", "723 x 111"}));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    const FaxPage& page = pages[n - 1];
    const MonoBitmap raster = RasterisePdf(dir_ / "fax.pdf", n, 204, page.fine ? 196 : 98);
    ASSERT_GE(raster.Width(), page.bitmap.Width());
    ASSERT_GE(raster.Height(), page.bitmap.Height());
    int wrong = 0;
    for (int y = 0; y < page.bitmap.Height(); ++y)
      for (int x = 0; x < page.bitmap.Width(); ++x) wrong += raster.Pixel(x, y) != page.bitmap.Pixel(x, y);
    EXPECT_EQ(wrong, 0);
  }
  // Each page is one image of one bit per pixel at the fax's resolution.
  const std::string images = RunCommand("pdfimages -list " + Quote(dir_ / "fax.pdf") + " 2>/dev/null");
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(1 +0 +image +1728 +1100 +gray +1 +1 .* 204 +98 )"))) << images;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(2 +1 +image +1728 +2200 +gray +1 +1 .* 204 +196 )"))) << images;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(3 +2 +image +2048 +300 +gray +1 +1 )"))) << images;
  // Smaller than the raw pixels by far.
  EXPECT_LT(fs::file_size(dir_ / "fax.pdf"), 1728u * 3300 / 8 / 4);
}

TEST_F(FaxPdfTest, HeaderAndFooterGetStripsOfTheirOwn) {
  MonoBitmap white(1728, 400);  // an all-white page keeps its length
  WriteFax(dir_ / "fax.apf", {{PatternPage(1728, 400, 5), true}, {white, true}});
  TFaxPdfOptions options;
  options.header = "From the office, page $P of $N";
  options.footer = "$F";
  QString error;
  ASSERT_EQ(WriteFaxPdf(Q(dir_ / "fax.apf"), Q(dir_ / "fax.pdf"), options, error), 0);
  const std::string text = PdfText(dir_ / "fax.pdf");
  EXPECT_NE(text.find("From the office, page 2 of 2"), std::string::npos) << text;
  EXPECT_NE(text.find((dir_ / "fax.apf").string()), std::string::npos) << text;
  const std::vector<std::string> sizes = PageSizes(dir_ / "fax.pdf");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], sizes[1]);
  const int height = std::stoi(sizes[0].substr(sizes[0].find("x ") + 2));
  EXPECT_GT(height, 400 * 72 / 196 + 15);  // the fax and two text lines
  // The fax itself is neither covered nor moved sideways: its lines
  // follow the header strip. (Below a strip the rasteriser may place a
  // line boundary half a row off, so a few edge pixels may differ.)
  const MonoBitmap raster = RasterisePdf(dir_ / "fax.pdf", 1, 204, 196);
  const MonoBitmap page = PatternPage(1728, 400, 5);
  int best = INT32_MAX;
  for (int shift = 10; shift < 80; ++shift) {
    int wrong = 0;
    for (int y = 0; y < 400 && wrong < best; ++y)
      for (int x = 0; x < 1728; ++x) wrong += raster.Pixel(x, y + shift) != page.Pixel(x, y);
    best = std::min(best, wrong);
  }
  EXPECT_LT(best, 1728 * 400 / 200);
}

TEST_F(FaxPdfTest, PaperSizesFitThePagesThroughThePrinter) {
  WriteFax(dir_ / "fax.apf", {{PatternPage(1728, 2200, 1), true}, {PatternPage(1728, 1100, 2), false}});
  struct Case {
    TFaxPdfPaper paper;
    const char* size;
  };
  for (const Case& c : {Case{fpA4, "595 x 842"}, Case{fpLetter, "612 x 792"}}) {
    TFaxPdfOptions options;
    options.paper = c.paper;
    options.footer = "PAGE: $P of $N";
    QString error;
    ASSERT_EQ(WriteFaxPdf(Q(dir_ / "fax.apf"), Q(dir_ / "fax.pdf"), options, error), 0);
    EXPECT_EQ(PageSizes(dir_ / "fax.pdf"), (std::vector<std::string>{c.size, c.size}));
    EXPECT_NE(PdfText(dir_ / "fax.pdf", 2).find("PAGE: 2 of 2"), std::string::npos);
  }
}

TEST_F(FaxPdfTest, TheCommand) {
  WriteFax(dir_ / "fax.apf", {{PatternPage(1728, 300, 1), true}});
  { std::ofstream(dir_ / "notes.txt") << "text"; }
  struct Case {
    std::string args;
    int status;
    bool written;
  };
  const std::string in = Quote(dir_ / "fax.apf"), out = Quote(dir_ / "out.pdf");
  const Case cases[] = {
      {"pdf " + in + " -o " + out, 0, true},
      {"pdf " + in + " -o " + out + " --paper letter --header 'FILE: $F'", 0, true},
      {"pdf " + in + " -o " + out + " --paper legal", 1, false},
      {"pdf " + in, 1, false},
      {"pdf " + Quote(dir_ / "notes.txt") + " -o " + out, 1, false},
      {"pdf " + Quote(dir_ / "missing.apf") + " -o " + out, 1, false},
      {"pdf " + in + " -o " + Quote(dir_ / "no-such-folder" / "out.pdf"), 1, false},
      {"view", 1, false},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "out.pdf");
    EXPECT_EQ(Tool(c.args), c.status) << c.args;
    EXPECT_EQ(fs::exists(dir_ / "out.pdf"), c.written) << c.args;
  }
  // Nothing but the files themselves is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace tv
