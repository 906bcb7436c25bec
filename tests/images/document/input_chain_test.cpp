/*
 * Tests that parse page lists and that join several converter inputs into one fax. ChainTest
 * writes two one-bit TIFFs of 3 and 2 pages and a text file. Convert gives each input its own
 * core, chains the cores with CreateInputChain under a PageSelection, and converts the chain to
 * one file. The tests compare chained pages with the pages of each input converted alone, and
 * check the error code and the failing input.
 */
#include <gtest/gtest.h>

#include "images/convert/tv_fax_converter.h"
#include "images/document/input_chain.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/images/document/document_fixture.h"
#include "tests/images/graphics/graphics_fixture.h"
#include "tests/images/graphics/tiff_writer.h"

namespace tv::testing {
namespace {

TEST(PageSelection, ReadsListsOfPagesAndRanges) {
  const struct {
    const char* text;
    std::vector<int> in, out;
    int last;
  } good[] = {
      {"2-5", {2, 3, 5}, {1, 6}, 5},
      {"1,3,7-", {1, 3, 7, 500}, {2, 4, 6}, 0},
      {" 4 , 2 ", {2, 4}, {1, 3, 5}, 4},
      {"3-3", {3}, {2, 4}, 3},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    PageSelection s;
    ASSERT_EQ(PageSelection::Parse(c.text, s), 0);
    for (int p : c.in) EXPECT_TRUE(s.Contains(p)) << p;
    for (int p : c.out) EXPECT_FALSE(s.Contains(p)) << p;
    // "7-" has no upper end, so Last gives 0 while a page like 500 is still contained.
    EXPECT_EQ(s.Last(), c.last);
  }
  // Every one of these strings must be refused with ecBadArgument.
  for (const char* bad : {"", "0", "5-2", "a", "1,,2", "2-5,", "-3", "1-2-3", "1234567"}) {
    PageSelection s;
    EXPECT_EQ(PageSelection::Parse(bad, s), ecBadArgument) << bad;
  }
}

class ChainTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // Two TIFFs of 3 and 2 pages, each page its own pattern, and a text.
    std::vector<TiffPage> first, second;
    // The heights and seeds differ per page, so every page's pattern is distinct and a wrong order
    // shows up.
    for (int p = 0; p < 3; ++p) first.push_back(BilevelPage(Pattern(1000, 20 + p, p).rows, 1000, COMPRESSION_CCITTFAX4));
    for (int p = 0; p < 2; ++p) second.push_back(BilevelPage(Pattern(500, 30 + p, 7 + p).rows, 500, COMPRESSION_LZW));
    ASSERT_TRUE(WriteTiff(Path("first.tif"), first));
    ASSERT_TRUE(WriteTiff(Path("second.tif"), second));
    WriteText(Path("note.txt"), "A note between the documents.\n");
  }

  // Converts the inputs in one fax of the picked pages; returns the error
  // code (0) and the input that failed.
  int Convert(const std::vector<std::pair<TFaxInputDocumentType, std::string>>& inputs, const std::string& pages,
              const std::string& out, int* failed = nullptr) {
    TTvFaxConverter c;
    c.SetOutFileName(out);
    PageSelection selection;
    // An empty string keeps the default selection, which the first case below expects to hold
    // every page.
    if (!pages.empty()) EXPECT_EQ(PageSelection::Parse(pages, selection), 0);
    std::unique_ptr<FaxConvertData> chain;
    try {
      std::vector<ChainedInput> chained;
      // Cores are made in input order, and the chain takes ownership of them by move.
      for (const auto& [type, name] : inputs) chained.push_back({name, c.PrepareInputCore(type)});
      chain = c.PrepareInputCore([&](std::unique_ptr<FaxConvertData>& o) {
        return CreateInputChain(o, std::move(chained), selection);
      });
      c.ConvertCoreToFile(*chain, inputs[0].second);
    } catch (const ETvException& e) {
      // ChainFailedInput gives the input's index from 0, so the second input reads as 1.
      if (failed != nullptr) *failed = ChainFailedInput(*chain);
      return e.ErrorCode();
    }
    return 0;
  }
};

// The pages of several inputs in the given order, of which --pages keeps
// some, counted over the whole fax.
TEST_F(ChainTest, PagesOfSeveralInputsInOrder) {
  const std::vector<std::pair<TFaxInputDocumentType, std::string>> inputs = {
      {idTiff, Path("first.tif")}, {idText, Path("note.txt")}, {idTiff, Path("second.tif")}};
  // Gathers each input's pages converted on its own and in order. Six in all means 3 from
  // first.tif, 1 from note.txt and 2 from second.tif.
  std::vector<std::vector<std::vector<uint8_t>>> alone;
  for (const auto& in : inputs) {
    ASSERT_EQ(Convert({in}, "", Path("alone.apf")), 0);
    for (auto& page : DecodeApfPages(Path("alone.apf"))) alone.push_back(page);
  }
  ASSERT_EQ(alone.size(), 6u);

  // Pages are counted over the whole fax from 1. For example, "2,4-5" maps to indices 1, 3 and 4:
  // first.tif's second page, the note, and second.tif's first page.
  const struct {
    const char* pages;
    std::vector<size_t> expected;  // pages of `alone`, from 0
  } cases[] = {
      {"", {0, 1, 2, 3, 4, 5}},
      {"2,4-5", {1, 3, 4}},
      {"6", {5}},
      {"3-", {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    ASSERT_EQ(Convert(inputs, c.pages, Path("fax.apf")), 0);
    const auto pages = DecodeApfPages(Path("fax.apf"));
    ASSERT_EQ(pages.size(), c.expected.size());
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], alone[c.expected[i]]) << "page " << i + 1;
  }
}

// A selection that picks no page, or an input that cannot be read, leaves
// no file; inputs after the last picked page are not opened at all.
TEST_F(ChainTest, FailuresLeaveNoFile) {
  // 64 bytes of 'x' are no TIFF, so reading this file fails.
  Write("bad.tif", std::vector<uint8_t>(64, 'x'));
  int failed = -1;
  // The two inputs hold only 5 pages, so "6-9" picks none.
  EXPECT_EQ(Convert({{idTiff, Path("first.tif")}, {idTiff, Path("second.tif")}}, "6-9", Path("fax.apf")),
            ecBadArgument);
  EXPECT_FALSE(std::filesystem::exists(Path("fax.apf")));
  EXPECT_EQ(Convert({{idTiff, Path("first.tif")}, {idTiff, Path("bad.tif")}}, "", Path("fax.apf"), &failed),
            ecBadGraphicsFormat);
  EXPECT_EQ(failed, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("fax.apf")));
  // All of "1-3" comes from first.tif, so bad.tif is never read and the conversion succeeds.
  EXPECT_EQ(Convert({{idTiff, Path("first.tif")}, {idTiff, Path("bad.tif")}}, "1-3", Path("fax.apf")), 0);
  EXPECT_EQ(DecodeApfPages(Path("fax.apf")).size(), 3u);
}

}  // namespace
}  // namespace tv::testing
