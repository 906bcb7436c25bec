// telvane-fax convert as a user runs it: documents, TIFFs, texts and
// pictures in one fax, page selection, the progress lines, and the errors
// that leave no file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "tests/support/child_process.h"
#include "tests/images/document/document_fixture.h"
#include "tests/images/graphics/graphics_fixture.h"
#include "tests/images/graphics/tiff_writer.h"

namespace tv::testing {
namespace {

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error
};

class ConvertCommandTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    const char* tool = std::getenv("TELVANE_FAX");
    if (tool == nullptr || !std::filesystem::exists(tool)) GTEST_SKIP() << "TELVANE_FAX does not name telvane-fax";
    tool_ = tool;
  }

  ToolRun Run(const std::string& args, const std::string& env = "") {
    ToolRun r;
    const std::string command = (env.empty() ? "" : "/usr/bin/env " + env) + " '" + tool_ + "' convert " + args + " 2>&1";
    r.output = tv::test::RunCommand(command, r.status);
    return r;
  }


  std::string tool_;
};

// A PDF, a fine fax TIFF and a text become one fax, pages in the given
// order: the PDF and the text at the normal resolution the command uses
// without --fine, the TIFF at its own.
TEST_F(ConvertCommandTest, SeveralInputsMakeOneFax) {
  WriteText(Path("doc.ps"), PostScriptPages(2));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("a.pdf")));
  std::vector<TiffPage> tiff;
  for (int p = 0; p < 3; ++p) {
    tiff.push_back(BilevelPage(Pattern(1728, 50, p).rows, 1728, COMPRESSION_CCITTFAX3));
    tiff.back().xDpi = 204;
    tiff.back().yDpi = 196;
  }
  ASSERT_TRUE(WriteTiff(Path("b.tif"), tiff));
  WriteText(Path("c.txt"), "Cover note\n");

  ToolRun r = Run(Path("a.pdf") + " " + Path("b.tif") + " " + Path("c.txt") + " -o " + Path("fax.apf") + " --progress");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("fax.apf: 6 page(s)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("a.pdf: page 2 of 2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("b.tif: page 3 of 3\n"), std::string::npos) << r.output;
  const uint16_t normal = pfLineRecords, fine = pfLineRecords | pfHighRes;
  EXPECT_EQ(ApfPageFlags(Path("fax.apf")), (std::vector<uint16_t>{normal, normal, fine, fine, fine, normal}));

  r = Run(Path("a.pdf") + " " + Path("b.tif") + " " + Path("c.txt") + " -o " + Path("two.apf") + " --pages 2-3 --fine");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ApfPageFlags(Path("two.apf")), std::vector<uint16_t>(2, fine));
  const auto all = DecodeApfPages(Path("fax.apf"));
  const auto picked = DecodeApfPages(Path("two.apf"));
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1], all[2]);  // the first TIFF page, unchanged by --fine
}

// PBM and PNG pictures keep working, JPEG is read too; a transparent
// picture lies on white.
TEST_F(ConvertCommandTest, Pictures) {
  WriteText(Path("doc.ps"), PostScriptPages(1, 300, 200));
  ASSERT_TRUE(RunGs("-sDEVICE=pbmraw -r100 -sOutputFile=" + Path("p.pbm") + " " + Path("doc.ps")));
  ASSERT_TRUE(RunGs("-sDEVICE=pngmono -r100 -sOutputFile=" + Path("p.png") + " " + Path("doc.ps")));
  ASSERT_TRUE(RunGs("-sDEVICE=jpeg -r100 -sOutputFile=" + Path("p.jpg") + " " + Path("doc.ps")));
  ASSERT_TRUE(RunGs("-sDEVICE=pngalpha -r100 -sOutputFile=" + Path("clear.png") + " " + Path("doc.ps")));
  const auto rendered = RenderWithGs(Path("doc.ps"), Path("gs.pbm"), 100, 100);
  ASSERT_EQ(rendered.size(), 1u);
  const RenderedPage& page = rendered[0];  // 417 x 278
  for (const char* picture : {"p.pbm", "p.png"}) {
    SCOPED_TRACE(picture);
    const ToolRun r = Run(Path(picture) + " -o " + Path("pic.apf") + " --fine --left-margin 0");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto pages = DecodeApfPages(Path("pic.apf"));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), page.height);
    for (uint32_t y = 0; y < page.height; ++y) {
      ASSERT_EQ(pages[0][y], Placed(page.rows[y], (1728 - page.width) / 16)) << y;
    }
  }
  for (const char* picture : {"p.jpg", "clear.png"}) {
    SCOPED_TRACE(picture);
    const ToolRun r = Run(Path(picture) + " -o " + Path("pic.apf") + " --fine --left-margin 0");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto pages = DecodeApfPages(Path("pic.apf"));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), page.height);
    size_t black = 0, rendered = 0;
    for (uint32_t y = 0; y < page.height; ++y) {
      black += CountBlack(pages[0][y]);
      rendered += CountBlack(page.rows[y]);
    }
    EXPECT_GT(black, rendered / 2);
    EXPECT_LT(black, rendered * 2);
  }
}

// Whatever cannot be read ends the command with the file's name, the
// designed -8002 and the reason; no output file is left, and a fax that
// was there before is kept.
TEST_F(ConvertCommandTest, ErrorsNameTheFileAndLeaveNothing) {
  WriteText(Path("doc.ps"), PostScriptPages(2));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("locked.pdf"), "secret"));
  ASSERT_TRUE(MakePdf(Path("doc.ps"), Path("good.pdf")));
  Write("damaged.tif", std::vector<uint8_t>(300, 'I'));
  WriteText(Path("earlier.apf"), "a fax from before");
  const struct {
    const char* name;
    std::string args;
    std::string env;
    std::vector<std::string> says;
  } cases[] = {
      {"password", Path("good.pdf") + " " + Path("locked.pdf"), "", {"locked.pdf: ", "(-8002)", "password"}},
      {"damaged TIFF", Path("damaged.tif"), "", {"damaged.tif: ", "(-8002)"}},
      {"Ghostscript missing", Path("good.pdf"), "PATH=/nonexistent", {"good.pdf: ", "(-8002)", "not installed"}},
      {"no picked page", Path("good.pdf") + " --pages 3-4", "", {"--pages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = Run(c.args + " -o " + Path("earlier.apf"), c.env);
    EXPECT_EQ(r.status, 1) << r.output;
    for (const std::string& s : c.says) EXPECT_NE(r.output.find(s), std::string::npos) << r.output;
    const auto left = ReadBytes(Path("earlier.apf"));
    EXPECT_EQ(std::string(left.begin(), left.end()), "a fax from before");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 5) << "a file was left behind";
  }
  EXPECT_EQ(Run(Path("good.pdf") + " -o x.apf --pages 5-2").status, 1);
}

// A fax file's station id is written by whoever made the file (a far end,
// another program): `info` shows it as printable text, never as control
// sequences for the terminal.
TEST_F(ConvertCommandTest, InfoShowsAStoredStationIdAsPrintableText) {
  WriteText(Path("doc.ps"), PostScriptPages(1));
  ASSERT_EQ(Run(Path("doc.ps") + " -o " + Path("id.apf")).status, 0);
  ApfFileHeader header;
  ASSERT_EQ(ReadApfFileHeader(Path("id.apf"), header), 0);
  SetApfStationId(header, "A\x1b[2J\r\n\x07Z");
  std::vector<uint8_t> bytes = ReadBytes(Path("id.apf"));
  uint8_t packed[kApfFileHeaderSize];
  PackApfFileHeader(header, packed);
  std::copy(packed, packed + kApfFileHeaderSize, bytes.begin());
  Write("id.apf", bytes);
  int status = -1;
  const std::string out = tv::test::RunCommand("'" + tool_ + "' info " + Path("id.apf") + " 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Station id:  \"A [2J   Z"), std::string::npos) << out;
  EXPECT_EQ(out.find_first_of("\x1b\x07\r"), std::string::npos) << out;
}

}  // namespace
}  // namespace tv::testing
