// The file of a fax whose call failed: cut to the pages that arrived whole.
#include "app/store/received_fax_file.h"

#include <gtest/gtest.h>

#include "tests/support/engine/apf_pages.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace tv {
namespace {

using namespace test;

TEST(ReceivedFaxFile, KeepsTheFirstPagesWhole) {
  test::TempFolder temp("tv-received");
  const std::vector<TestPage> pages = {{pfLineRecords, PageRecords(1)},
                                       {pfLineRecords | pfHighRes, PageRecords(2)},
                                       {pfLineRecords, PageRecords(3)}};
  struct Case { int keep; int left; };
  for (const Case c : {Case{2, 2}, Case{3, 3}, Case{5, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.keep);
    const auto whole = temp / "WHOLE.APF";
    const auto cut = temp / "CUT.APF";
    WriteApfPages(whole, pages);
    WriteApfPages(cut, std::vector<TestPage>(pages.begin(), pages.begin() + c.left));
    const auto file = temp / "FAX0001.APF";
    WriteApfPages(file, pages);
    EXPECT_EQ(0, KeepFirstFaxPages(file, c.keep));
    EXPECT_EQ(c.left, FaxFilePageCount(file));
    // Byte for byte the file of the kept pages alone.
    EXPECT_EQ(test::ReadFileText(cut), test::ReadFileText(file));
  }
  EXPECT_LT(KeepFirstFaxPages(temp / "MISSING.APF", 1), 0);
  EXPECT_LT(FaxFilePageCount(temp / "MISSING.APF"), 0);
}

}  // namespace
}  // namespace tv
