#include <gtest/gtest.h>

#include <cmath>

#include "images/apf/apf_file.h"
#include "images/document/document_input.h"
#include "platform/core/error_codes.h"
#include "tests/images/document/document_fixture.h"
#include "tests/images/graphics/graphics_fixture.h"

namespace tv::testing {
namespace {

class DocumentTest : public GraphicsTest {
 protected:
  // The decoded pages equal Ghostscript's rendering, each row placed at
  // byte `at`.
  static void ExpectRendering(const std::vector<std::vector<std::vector<uint8_t>>>& decoded,
                              const std::vector<RenderedPage>& rendered, size_t at) {
    ASSERT_EQ(decoded.size(), rendered.size());
    for (size_t p = 0; p < rendered.size(); ++p) {
      ASSERT_EQ(decoded[p].size(), rendered[p].height) << "page " << p + 1;
      for (uint32_t y = 0; y < rendered[p].height; ++y) {
        ASSERT_EQ(decoded[p][y], Placed(rendered[p].rows[y], at)) << "page " << p + 1 << " row " << y;
      }
    }
  }
};

// A two-page PDF becomes two fine pages that are Ghostscript's own
// rendering at 204 x 196, centred on the line; the progress tells each page.
TEST_F(DocumentTest, PdfBecomesFinePagesAsGhostscriptRendersThem) {
  WriteText(Path("doc.ps"), PostScriptPages(2));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("doc.pdf")));
  const auto rendered = RenderWithGs(Path("doc.pdf"), Path("gs.pbm"), 204, 196);
  ASSERT_EQ(rendered.size(), 2u);
  ASSERT_EQ(rendered[0].width, 1686u);  // A4

  std::vector<std::pair<int, int>> progress;
  DocumentApfSettings settings;
  std::string detail;
  ASSERT_EQ(ConvertDocumentToApfFile(Path("doc.pdf"), Path("doc.apf"), settings,
                                     [&](int done, int pages, bool&) { progress.emplace_back(done, pages); },
                                     &detail),
            0)
      << detail;
  EXPECT_EQ(ApfPageFlags(Path("doc.apf")), std::vector<uint16_t>(2, pfLineRecords | pfHighRes));
  ExpectRendering(DecodeApfPages(Path("doc.apf")), rendered, (1728 - 1686) / 16);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

// PostScript renders the same way; a normal page has 98 lines an inch, and
// a page wider than the line (US letter, 1734 pixels) is scaled down to it.
TEST_F(DocumentTest, PostScriptPagesAtNormalResolution) {
  WriteText(Path("a4.ps"), PostScriptPages(1));
  const auto rendered = RenderWithGs(Path("a4.ps"), Path("gs.pbm"), 204, 98);
  auto cvt = [] {
    std::unique_ptr<FaxConvertData> c;
    EXPECT_EQ(CreateDocumentConverter(c), 0);
    SetConverterMargins(*c, 0, 0);
    return c;
  };
  auto a4 = cvt();
  ASSERT_EQ(ConvertToApfFile(*a4, Path("a4.ps"), Path("a4.apf")), 0) << a4->errorDetail;
  EXPECT_EQ(ApfPageFlags(Path("a4.apf")), std::vector<uint16_t>{pfLineRecords});
  ExpectRendering(DecodeApfPages(Path("a4.apf")), rendered, (1728 - 1686) / 16);

  WriteText(Path("letter.ps"), PostScriptPages(1, 612, 792));
  auto letter = cvt();
  ASSERT_EQ(ConvertToApfFile(*letter, Path("letter.ps"), Path("letter.apf")), 0) << letter->errorDetail;
  const auto pages = DecodeApfPages(Path("letter.apf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), static_cast<size_t>(std::llround(1078 * 1728.0 / 1734)));  // 11 in at 98
}

// A document told its last page renders no page after it.
TEST_F(DocumentTest, LastPageEndsTheDocument) {
  WriteText(Path("doc.ps"), PostScriptPages(3));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("doc.pdf")));
  for (int last : {0, 2}) {
    std::unique_ptr<FaxConvertData> cvt;
    ASSERT_EQ(CreateDocumentConverter(cvt), 0);
    ASSERT_EQ(SetDocumentLastPage(*cvt, last), 0);
    ASSERT_EQ(ConvertToApfFile(*cvt, Path("doc.pdf"), Path("doc.apf")), 0) << cvt->errorDetail;
    EXPECT_EQ(DecodeApfPages(Path("doc.apf")).size(), last == 0 ? 3u : 2u);
  }
}

// What cannot be rendered is refused with its reason, and no output file
// is left: not even the pages rendered before a PostScript error.
TEST_F(DocumentTest, UnreadableDocumentsAreRefusedWithNothingLeft) {
  WriteText(Path("doc.ps"), PostScriptPages(2));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("locked.pdf"), "secret"));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("doc.pdf")));
  const std::vector<uint8_t> pdf = ReadBytes(Path("doc.pdf"));
  Write("cut.pdf", std::vector<uint8_t>(pdf.begin(), pdf.begin() + 300));
  WriteText(Path("error.ps"), "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show showpage\n"
                              "/nosuchthing load\n");
  Write("random.pdf", std::vector<uint8_t>(2000, 0x9C));
  const struct {
    const char* name;
    std::string file;
    std::string ghostscript;
    const char* reason;
  } cases[] = {
      {"password", Path("locked.pdf"), "gs", "password"},
      {"damaged PDF", Path("cut.pdf"), "gs", "no page"},
      {"PostScript error after a page", Path("error.ps"), "gs", "undefined"},
      {"not a document", Path("random.pdf"), "gs", "not a PDF"},
      {"Ghostscript missing", Path("doc.pdf"), Path("no-such-dir/gs"), "not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentApfSettings settings;
    settings.ghostscript = c.ghostscript;
    std::string detail;
    EXPECT_EQ(ConvertDocumentToApfFile(c.file, Path("out.apf"), settings, nullptr, &detail), ecBadGraphicsFormat);
    EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
    EXPECT_FALSE(std::filesystem::exists(Path("out.apf")));
  }
  DocumentApfSettings settings;
  EXPECT_EQ(ConvertDocumentToApfFile(Path("missing.pdf"), Path("out.apf"), settings, nullptr), -ecFileNotFound);
}

// A document's name is only ever a file name to Ghostscript: names that look
// like its options or devices, or hold shell characters, are rendered as
// the files they name, and nothing they spell is done.
TEST_F(DocumentTest, HostileDocumentNamesAreOnlyFileNames) {
  WriteText(Path("doc.ps"), PostScriptPages(1));
  const struct {
    std::string name;
    int rc;  // Ghostscript itself declines to open a file whose name begins with "%pipe%"
  } cases[] = {
      {"-dNOSAFER.ps", 0}, {"-sOutputFile=stolen.ps", 0}, {"-.ps", 0}, {"%stdin.ps", 0}, {"$(touch pwned).ps", 0},
      {"a;touch pwned;.ps", 0}, {"`touch pwned`.ps", 0}, {"line\nbreak.ps", 0}, {"'quoted\" name.ps", 0},
      {std::string(200, 'n') + ".ps", 0}, {"%pipe%touch pwned.ps", ecBadGraphicsFormat},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(Path(""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file("doc.ps", c.name, std::filesystem::copy_options::overwrite_existing);
    DocumentApfSettings settings;
    std::string detail;
    EXPECT_EQ(ConvertDocumentToApfFile(c.name, "out.apf", settings, nullptr, &detail), c.rc) << detail;
    EXPECT_EQ(ApfPageFlags("out.apf").size(), c.rc == 0 ? 1u : 0u);
    std::filesystem::remove("out.apf");
    std::filesystem::remove(c.name);
  }
  std::filesystem::current_path(before);
  EXPECT_FALSE(std::filesystem::exists(Path("pwned")));
  EXPECT_FALSE(std::filesystem::exists(Path("stolen")));
}

// Aborting from the progress ends the conversion and removes the file.
TEST_F(DocumentTest, AbortFromProgressLeavesNothing) {
  WriteText(Path("doc.ps"), PostScriptPages(3));
  DocumentApfSettings settings;
  int calls = 0;
  EXPECT_EQ(ConvertDocumentToApfFile(Path("doc.ps"), Path("out.apf"), settings,
                                     [&](int, int, bool& abort) { abort = ++calls == 1; }),
            ecConvertAbort);
  EXPECT_FALSE(std::filesystem::exists(Path("out.apf")));
}

}  // namespace
}  // namespace tv::testing
