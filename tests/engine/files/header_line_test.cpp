/*
 * Tests header-line text and the naming of received files. ExpandHeaderTags puts values from
 * HeaderValues in place of $-tags, and HeaderValuesFor fills those values from a session.
 * CounterFileName and DateFileName pick a free name in a folder. A renderer turns header text into
 * coded rows, and the test checks these by decoding them with the T.4 decoder.
 */
#include "engine/files/header_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/files/receive_names.h"
#include "engine/session/fax_records.h"
#include "images/t4/t4_decoder.h"
#include "tests/support/line_widths.h"
#include "tests/support/temp_folder.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(HeaderLine, TagsAreReplacedCaseBlind) {
  HeaderValues v;
  v.date = "12/11/2026";
  v.time = "14:05";
  v.stationId = "+49 30 1234";
  v.sender = "Acme";
  v.recipient = "Bob";
  v.title = "Offer";
  v.pages = "3";
  v.page = "2";
  struct Case { const char* line; const char* expanded; };
  // A tag is one letter after $, matched in either case ($i, $s), and the rest of its word up to a
  // blank is dropped: $Pages gives only the page, an unknown tag leaves an empty word, and a lone
  // $ at the end goes.
  const Case cases[] = {
      {"$D $T From $F to $R Page $P of $N", "12/11/2026 14:05 From Acme to Bob Page 2 of 3"},
      {"$i $s", "+49 30 1234 Offer"},
      {"x $Xyz y", "x  y"},          // an unknown tag loses its word
      {"$Pages", "2"},               // the tag runs to the next blank
      {"Cost 5$", "Cost 5"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, ExpandHeaderTags(c.line, v)) << c.line;
  v.sender = "$R $$";
  // Values are put in as they are and not expanded again, so tags inside the sender stay.
  EXPECT_EQ("From $R $$ to Bob", ExpandHeaderTags("From $F to $R", v));
}

TEST(HeaderLine, PageNumbersWithAndWithoutCover) {
  FaxSession s;
  s.common.stationId = "ID";
  s.common.totalPages = 2;
  s.common.currentPage = 1;
  EXPECT_EQ("1", HeaderValuesFor(s).page);
  EXPECT_EQ("2", HeaderValuesFor(s).pages);
  // A cover sheet adds to the total, so 2 pages plus 1 cover give 3; while the cover is sent it is
  // page 1, and after it page 1 becomes 2.
  s.common.coverCount = 1;
  s.common.coverInProgress = true;
  EXPECT_EQ("1", HeaderValuesFor(s).page);
  EXPECT_EQ("3", HeaderValuesFor(s).pages);
  s.common.coverInProgress = false;
  EXPECT_EQ("2", HeaderValuesFor(s).page);
}

TEST(ReceiveNames, CounterAndDateRules) {
  test::TempFolder temp("tv-engine-names");
  const fs::path dir = temp.Path();
  EXPECT_EQ((dir / "FAX0001.APF").string(), CounterFileName(dir.string(), "APF"));
  std::ofstream(dir / "FAX0001.APF");
  std::ofstream(dir / "FAX0002.APF");
  EXPECT_EQ((dir / "FAX0003.APF").string(), CounterFileName(dir.string(), "APF"));
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 12;
  // tm_year 126 is 2026 and tm_mon 2 is March, so the name is month and day 0307 followed by the
  // counter 0001.
  EXPECT_EQ((dir / "03070001.APF").string(), DateFileName(dir.string(), "APF", std::mktime(&tm)));
  for (int n = 3; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FAX%04d.APF", n);
    std::ofstream(dir / name);
  }
  EXPECT_EQ((dir / "NONAME.APF").string(), CounterFileName(dir.string(), "APF"));
  // Once NONAME.APF exists too there is no free name, rather than one that
  // would write over a fax.
  std::ofstream(dir / "NONAME.APF");
  EXPECT_EQ("", CounterFileName(dir.string(), "APF"));
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

TEST(HeaderLine, RendersOneCodedLinePerGlyphRowAsWideAsThePage) {
  auto renderer = CreateHeaderLineRenderer();
  ASSERT_TRUE(renderer);
  struct Case { int height; bool fine; bool wide; size_t rows; };
  // Normal resolution halves the glyph rows: height 16 gives 8 rows, or 16 when fine; height 48
  // gives 16, or 32 when fine.
  const Case cases[] = {{16, false, false, 8}, {16, true, false, 16}, {48, false, false, 16},
                        {48, true, false, 32},  {16, false, true, 8},  {16, true, true, 16},
                        {16, false, false, 8}};  // normal again after a wide page
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " fine " << c.fine << " wide " << c.wide);
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_EQ(0, renderer->Render("Page 1 of 2", c.height, c.fine, c.wide, rows));
    ASSERT_EQ(c.rows, rows.size());
    bool anyBlack = false;
    std::vector<uint8_t> coded;
    for (const auto& row : rows) {
      ASSERT_GE(row.size(), 4u);
      EXPECT_EQ(0x00, row[0]);  // each line starts with a byte-aligned EOL
      EXPECT_EQ(0x80, row[1]);
      if (row.size() > 6) anyBlack = true;  // more than the all-white code
      coded.insert(coded.end(), row.begin(), row.end());
    }
    EXPECT_TRUE(anyBlack);
    // Every row decodes to a whole line of the page's width.
    coded.insert(coded.end(), {0x00, 0x80});
    t4::T4Decoder decoder;
    test::LineWidths sink;
    decoder.StartPage();
    decoder.Feed(coded.data(), coded.size(), sink);
    decoder.Finish(sink);
    EXPECT_EQ(0, decoder.BadCodes());
    // Each row decodes to 216 bytes, or to 256 on a wide page.
    EXPECT_EQ(std::vector<int>(c.rows, c.wide ? 256 : 216), sink.bytes);
  }
}

}  // namespace
}  // namespace tv
