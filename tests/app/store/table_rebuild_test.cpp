// Rebuilding one table, the procedure behind Rebuild Indexes and
// `telvane-fax table rebuild`: rows marked for deletion go, the plan's tags
// come back whole whatever the index file held, as compact as a fresh
// build, the order is kept or chosen, and a step that fails does not stop
// the next.
#include "app/store/table_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/error_codes.h"
#include "tests/platform/xbase/xbase_test_files.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

using xbasetest::ReadFile;
using xbasetest::TempFolder;
using xbasetest::WriteFile;

struct Shown {
  std::vector<std::string> status;
  std::vector<int> gauge;
  TRebuildDisplay Display() {
    return {[this](const std::string& text) { status.push_back(text); },
            [this](int percent) { gauge.push_back(percent); }};
  }
};

class TableRebuild : public ::testing::Test {
 protected:
  // A store table of `rows` rows in the temporary folder, every fifth
  // marked for deletion, with the index file `index` makes.
  void Make(const TTableSchema& schema, int rows, const std::function<void(XbaseTable&)>& index) {
    ASSERT_EQ(CreateTableFile(dir.path() / schema.fileName, kTableAlias, kXbaseTableTypeFoxPro, schema.fields), ecOK);
    XbaseTable t;
    t.Open(dir.path(), schema.fileName, true);
    for (int i = 0; i < rows; ++i) {
      t.Append();
      t.SetString(0, "row " + std::to_string((i * 37) % rows));
      t.Post();
    }
    index(t);
    t.SetOrderByNumber(0);
    for (int r = 5; r <= rows; r += 5) {
      t.GoToRecord(r);
      t.Delete();
    }
  }
  TempFolder dir;
};

TEST_F(TableRebuild, PacksAndBuildsThePlansTagsWhateverTheIndexHeld) {
  const TTableSchema& schema = OutgoingSchema();
  struct Case {
    const char* what;
    std::function<void(XbaseTable&)> index;
  };
  const Case cases[] = {
      {"every tag", [&](XbaseTable& t) { t.CreateIndexTags(TagsOf(schema)); }},
      {"two tags only", [&](XbaseTable& t) { t.CreateIndexTags({TagsOf(schema)[1], TagsOf(schema)[4]}); }},
      {"no index file", [](XbaseTable&) {}},
      {"an index file of garbage",
       [&](XbaseTable& t) {
         t.Close();
         WriteFile(dir.path() / "ZTOUT.CDX", std::string(4096, '\x5A'));
         t.Open(dir.path(), "ZTOUT.DBF", true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path(), ec);
    Make(schema, 400, c.index);
    XbaseTable t;
    t.Open(dir.path(), "ZTOUT.DBF", true);
    if (t.TagCount() >= 2) t.SetOrderByNumber(2);
    const int order = t.CurrentOrder();
    Shown shown;
    EXPECT_EQ(RebuildTable(t, RebuildPlanOf(schema), shown.Display()), std::vector<std::string>{});
    EXPECT_EQ(shown.status, (std::vector<std::string>{"Removing FAX file records marked for deletion",
                                                       "Rebuilding FAX file indexes"}));
    ASSERT_FALSE(shown.gauge.empty());
    EXPECT_EQ(shown.gauge.back(), 100);
    for (int percent : shown.gauge) EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
    EXPECT_EQ(t.RecordCount(), 320);
    ASSERT_EQ(t.TagCount(), 5);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(t.TagInfo(n).name, schema.tags[static_cast<size_t>(n - 1)].name);
    EXPECT_EQ(t.CurrentOrder(), order);
    EXPECT_TRUE(t.VerifyIndex().empty());
    EXPECT_EQ(ReadFile(dir.path() / "ZTOUT.DBF")[28] & 1, 1);
    t.Close();
    // As compact as tags built afresh over the packed rows.
    TempFolder fresh;
    fs::copy_file(dir.path() / "ZTOUT.DBF", fresh.path() / "ZTOUT.DBF");
    XbaseTable f;
    f.Open(fresh.path(), "ZTOUT.DBF", true);
    f.DeleteIndexFile();
    f.CreateIndexTags(TagsOf(schema));
    f.Close();
    EXPECT_EQ(ReadFile(fresh.path() / "ZTOUT.CDX"), ReadFile(dir.path() / "ZTOUT.CDX"));
  }
}

// The phone book ends in NAME order; a table open shared cannot be packed,
// which is reported, and its tags are built all the same.
TEST_F(TableRebuild, ChosenOrderAndAPackThatFails) {
  const TTableSchema& schema = PhoneBookSchema();
  Make(schema, 50, [](XbaseTable&) {});
  XbaseTable t;
  t.Open(dir.path(), "ZTPB.DBF", false);
  Shown shown;
  const std::vector<std::string> faults = RebuildTable(t, RebuildPlanOf(schema), shown.Display());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("exclusively"), std::string::npos) << faults[0];
  EXPECT_EQ(shown.status.back(), "Rebuilding PHONE file indexes");
  EXPECT_EQ(t.RecordCount(), 50);  // not packed
  EXPECT_EQ(t.TagCount(), 1);
  EXPECT_EQ(t.CurrentOrder(), t.OrderNumberOf("NAME"));
  EXPECT_TRUE(t.VerifyIndex().empty());
}

}  // namespace
}  // namespace tv
