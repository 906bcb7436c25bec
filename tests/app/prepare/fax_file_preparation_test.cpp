/*
 * Tests of fax preparation. RecodeFaxPages recodes a source APF into numbered TEMP page files in a
 * work folder. PrepareFaxFile recodes every page at fine resolution and joins the pages into a
 * target. JoinPageFiles joins page files, and AppendApfPages appends one file's pages to another.
 * Pages are drawn with MarkedPage, coded with WriteBitmapApf and read back with Decoded and
 * PageHeader, so widths, line counts and flags can be checked after decoding; AppendTest compares
 * raw bytes instead.
 */
#include "app/prepare/fax_file_preparation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/prepare/apf_append.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/app/prepare/prepare_fixture.h"
#include "tests/support/engine/apf_pages.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace tv;
using test::Decoded;
using test::FileHeader;
using test::MarkedPage;
using test::PageHeader;
using test::WriteBitmapApf;

namespace {

class PreparationTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return temp_ / name; }
  // The page files left in the work folder.
  std::vector<std::string> PageFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp_.Path())) {
      const std::string name = entry.path().filename().string();
      // rfind at position 0 matches only at the start, so this is a prefix test that catches the
      // TEMP1.apf style page files however many were written.
      if (name.rfind("TEMP", 0) == 0) left.push_back(name);
    }
    return left;
  }
  test::TempFolder temp_{"telvane-prepare"};
};

// Pixels set black in a row at or beyond x.
int BlackFrom(const MonoBitmap& page, int y, int x) {
  // Counts black pixels from x up to the right edge of row y; a result of 0 shows nothing was
  // drawn past a coded width.
  int black = 0;
  for (; x < page.Width(); ++x) black += page.Pixel(x, y) ? 1 : 0;
  return black;
}

// One source page size and the width its recoded page is expected to be coded with.
struct WideningCase {
  int width;   // used width of the source page
  int height;  // its lines
  int coded;   // the width it is coded with: its last pixel is marked
};

TEST_F(PreparationTest, PagesAreWidenedByTheirLengthAndMarkedInTheirRightCorners) {
  // For an 800-pixel-wide page, the coded width follows the line count: 2157, 2200 and 2291 lines
  // give 1600, while 2156, 2292 and 40 lines give 1644. Pages 1664 or 1728 wide keep their own
  // width.
  const WideningCase cases[] = {
      {800, 2156, 1644}, {800, 2157, 1600}, {800, 2200, 1600}, {800, 2291, 1600},
      {800, 2292, 1644}, {800, 40, 1644},   {1664, 2200, 1664}, {1728, 2200, 1728},
  };
  for (const WideningCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Each case rewrites in.apf and expects the single page back as TEMP1.apf, so the page file of
    // the previous case is overwritten.
    WriteBitmapApf(Path("in.apf"), MarkedPage(c.width, c.height), true);
    std::vector<fs::path> pages;
    ASSERT_TRUE(RecodeFaxPages(Path("in.apf"), temp_.Path(), pages));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], Path("TEMP1.apf"));
    EXPECT_EQ(PageHeader(pages[0], 1).pageFlags, pfLineRecords | pfHighRes);
    const MonoBitmap out = Decoded(pages[0], 1);
    ASSERT_EQ(out.Height(), c.height);
    // The recoded page has a black pixel in the last column of its coded width on both its first
    // and its last line; for 800 x 2200 that is column 1599.
    EXPECT_TRUE(out.Pixel(c.coded - 1, 0));
    EXPECT_TRUE(out.Pixel(c.coded - 1, c.height - 1));
    EXPECT_EQ(BlackFrom(out, 0, c.coded), 0);
    EXPECT_EQ(BlackFrom(out, c.height - 1, c.coded), 0);
    // The page itself is where it was: the bar along the top line.
    EXPECT_TRUE(out.Pixel(0, 0));
    // For width 800 the bar ends at pixel 399 and 400 is white, which shows the page was neither
    // moved nor scaled.
    EXPECT_TRUE(out.Pixel(c.width / 2 - 1, 0));
    EXPECT_FALSE(out.Pixel(c.width / 2, 0));
  }
}

TEST_F(PreparationTest, PrepareRecodesEveryPageAtFineResolution) {
  // A normal page, a fine full-width page and a narrow one, joined.
  WriteBitmapApf(Path("body.apf"), MarkedPage(1728, 120), false);
  WriteBitmapApf(Path("p2.apf"), MarkedPage(1728, 300), true);
  WriteBitmapApf(Path("p3.apf"), MarkedPage(640, 50), true);
  // Joins three pages into body.apf: one at normal resolution with 120 lines, then two fine ones.
  AppendApfPages(Path("body.apf"), Path("p2.apf"));
  AppendApfPages(Path("body.apf"), Path("p3.apf"));

  ASSERT_TRUE(PrepareFaxFile(Path("body.apf"), Path("FAX00000.APF"), temp_.Path()));
  ASSERT_EQ(FileHeader(Path("FAX00000.APF")).pageCount, 3);
  const int lines[] = {240, 300, 50};  // the normal page comes out with twice its lines
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(PageHeader(Path("FAX00000.APF"), n).pageFlags, pfLineRecords | pfHighRes);
    const MonoBitmap page = Decoded(Path("FAX00000.APF"), n);
    EXPECT_EQ(page.Height(), lines[n - 1]);
  }
  // A full-width fine page keeps its size.
  EXPECT_EQ(Decoded(Path("FAX00000.APF"), 2), Decoded(Path("p2.apf"), 1));
  // After a successful preparation the TEMP page files are gone from the work folder.
  EXPECT_TRUE(PageFilesLeft().empty());
}

TEST_F(PreparationTest, AnAllWhitePageKeepsItsLines) {
  WriteBitmapApf(Path("blank.apf"), MonoBitmap(1728, 300), true);
  ASSERT_TRUE(PrepareFaxFile(Path("blank.apf"), Path("out.apf"), temp_.Path()));
  const MonoBitmap page = Decoded(Path("out.apf"), 1);
  ASSERT_EQ(page.Height(), 300);
  EXPECT_TRUE(page.Pixel(1643, 0));
  EXPECT_TRUE(page.Pixel(1643, 299));
}

TEST_F(PreparationTest, AWidePageIsCodedWideSoThatNothingIsCut) {
  MonoBitmap wide = MarkedPage(2048, 80);
  // A pixel far beyond 1728 columns, which survives only if the page stays wide.
  wide.SetPixel(2000, 40, true);
  WriteBitmapApf(Path("wide.apf"), wide, true, true);
  ASSERT_TRUE(PrepareFaxFile(Path("wide.apf"), Path("out.apf"), temp_.Path()));
  EXPECT_EQ(PageHeader(Path("out.apf"), 1).pageFlags, pfLineRecords | pfHighRes | pfWide);
  const MonoBitmap page = Decoded(Path("out.apf"), 1);
  EXPECT_TRUE(page.Pixel(2000, 40));
  EXPECT_TRUE(page.Pixel(2047, 79));
}

TEST_F(PreparationTest, AMissingSourceIsNoFailureAndWritesNothing) {
  // A source that does not exist returns true and creates no target.
  EXPECT_TRUE(PrepareFaxFile(Path("none.apf"), Path("out.apf"), temp_.Path()));
  EXPECT_FALSE(fs::exists(Path("out.apf")));
}

TEST_F(PreparationTest, FailuresLeaveNeitherTargetNorPageFiles) {
  // No pages at all.
  test::WriteApfPages(Path("empty.apf"), {});
  // Not a fax file.
  std::ofstream(Path("text.apf")) << "not a fax";
  // Two pages, the second running beyond the end of the file.
  WriteBitmapApf(Path("cut.apf"), MarkedPage(1728, 60), true);
  WriteBitmapApf(Path("p2.apf"), MarkedPage(1728, 60), true);
  AppendApfPages(Path("cut.apf"), Path("p2.apf"));
  // Cutting 200 bytes leaves the second page's data running past the end of the file, while the
  // headers still read.
  fs::resize_file(Path("cut.apf"), fs::file_size(Path("cut.apf")) - 200);

  for (const char* source : {"empty.apf", "text.apf", "cut.apf"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(PrepareFaxFile(Path(source), Path("out.apf"), temp_.Path()));
    EXPECT_FALSE(fs::exists(Path("out.apf")));
    EXPECT_EQ(PageFilesLeft(), std::vector<std::string>{}) << "page files of a failed preparation stay";
  }
}

TEST_F(PreparationTest, JoiningNeedsAFirstFile) {
  // An empty list fails, and so does a list whose first file does not exist.
  EXPECT_FALSE(JoinPageFiles({}, Path("out.apf")));
  EXPECT_FALSE(JoinPageFiles({Path("TEMP1.apf")}, Path("out.apf")));
  EXPECT_FALSE(fs::exists(Path("out.apf")));
  // Further files that do not exist are passed over.
  WriteBitmapApf(Path("TEMP1.apf"), MarkedPage(1728, 10), true);
  EXPECT_TRUE(JoinPageFiles({Path("TEMP1.apf"), Path("TEMP2.apf")}, Path("out.apf")));
  EXPECT_EQ(FileHeader(Path("out.apf")).pageCount, 1);
}

// ---- Appending pages -----------------------------------------------------------

class AppendTest : public PreparationTest {
 protected:
  // The whole file as a string, for byte-by-byte comparison.
  std::string Bytes(const std::string& name) const { return test::ReadFileText(Path(name)); }
};

TEST_F(AppendTest, ThreePagesAfterAOnePageCoverMakeFourWithTheCoversHeader) {
  test::WriteApfPages(Path("cover.apf"), {{pfLineRecords | pfHighRes, test::PageRecords(9)}});
  // The cover's header carries its own station id and time.
  std::string cover = Bytes("cover.apf");
  // Bytes 6 to 9 of the cover's header get a value the body's header does not have, so a header
  // taken from the body would show.
  cover.replace(6, 4, "\x11\x22\x33\x44", 4);
  std::ofstream(Path("cover.apf"), std::ios::binary) << cover;
  test::WriteApf(Path("body.apf"), {0, pfHighRes, pfWide});

  AppendApfPages(Path("cover.apf"), Path("body.apf"));

  const std::string joined = Bytes("cover.apf");
  const std::string body = Bytes("body.apf");
  std::string header = cover.substr(0, kApfFileHeaderSize);
  header[32] = 4;  // pageCount, all else the cover's
  EXPECT_EQ(joined.substr(0, kApfFileHeaderSize), header);
  // The joined file is the cover's header with the new count, the cover's page, then the body's
  // pages without the body's file header.
  EXPECT_EQ(joined, header + cover.substr(kApfFileHeaderSize) + body.substr(kApfFileHeaderSize));
  // The body's pages were written with flags 0, pfHighRes and pfWide and come back with
  // pfLineRecords added.
  const uint16_t flags[] = {pfLineRecords | pfHighRes, pfLineRecords, pfLineRecords | pfHighRes,
                            pfLineRecords | pfWide};
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(PageHeader(Path("cover.apf"), n).pageFlags, flags[n - 1]);
}

TEST_F(AppendTest, WhateverFollowsTheLastPageIsReplaced) {
  test::WriteApf(Path("a.apf"), {0});
  const std::string before = Bytes("a.apf");
  std::ofstream(Path("a.apf"), std::ios::app | std::ios::binary) << std::string(500, 'x');
  test::WriteApf(Path("b.apf"), {pfHighRes});
  AppendApfPages(Path("a.apf"), Path("b.apf"));
  // The 500 stray bytes are dropped: the size is the first file plus the second file's pages,
  // without its file header.
  EXPECT_EQ(Bytes("a.apf").size(), before.size() + Bytes("b.apf").size() - kApfFileHeaderSize);
}

TEST_F(AppendTest, AFileAppendedToItselfHasItsPagesTwice) {
  test::WriteApf(Path("a.apf"), {0, pfHighRes});
  const std::string before = Bytes("a.apf");
  AppendApfPages(Path("a.apf"), Path("a.apf"));
  EXPECT_EQ(FileHeader(Path("a.apf")).pageCount, 4);
  // The two pages appended are byte for byte the two the file had, so reading and writing the same
  // file did not mix them.
  EXPECT_EQ(Bytes("a.apf").substr(before.size()), before.substr(kApfFileHeaderSize));
}

TEST_F(AppendTest, MissingOrDamagedFilesRaiseAndChangeNothing) {
  test::WriteApf(Path("good.apf"), {0});
  test::WriteApf(Path("cut.apf"), {0, 0});
  fs::resize_file(Path("cut.apf"), fs::file_size(Path("cut.apf")) - 5);
  std::ofstream(Path("text.apf")) << "no fax here";
  ApfFileHeader many = NewApfFileHeader();
  many.pageCount = 65535;  // counts more pages than the file holds
  uint8_t raw[kApfFileHeaderSize];
  PackApfFileHeader(many, raw);
  std::ofstream(Path("many.apf"), std::ios::binary).write(reinterpret_cast<char*>(raw), sizeof raw);

  // Which file is the target, which the source, and the error code the append must raise.
  struct Case {
    const char* target;
    const char* source;
    int code;
  } cases[] = {
      {"none.apf", "good.apf", ecFileNotFound}, {"good.apf", "none.apf", ecFileNotFound},
      {"text.apf", "good.apf", ecBadFaxFormat}, {"good.apf", "text.apf", ecBadFaxFormat},
      {"cut.apf", "good.apf", ecBadFaxFormat},  {"good.apf", "cut.apf", ecBadFaxFormat},
      {"good.apf", "many.apf", ecBadFaxFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + c.source);
    // Both files are read before the call so the test can show that a failed append changed
    // neither.
    const std::string target = Bytes(c.target), source = Bytes(c.source);
    try {
      AppendApfPages(Path(c.target), Path(c.source));
      ADD_FAILURE() << "no error raised";
    } catch (const ETvException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
      // A missing file raises an EInOutError; the format faults are only checked by their code.
      if (c.code == ecFileNotFound) {
        EXPECT_NE(dynamic_cast<const EInOutError*>(&e), nullptr);
      }
    }
    EXPECT_EQ(Bytes(c.target), target);
    EXPECT_EQ(Bytes(c.source), source);
  }
  // A missing target raises and is not created by the append.
  EXPECT_FALSE(fs::exists(Path("none.apf")));
}

}  // namespace
