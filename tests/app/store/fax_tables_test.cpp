// The store's tables over the real table engine: what a first start creates,
// that a second start keeps it, when tags are built, and the designed orders.
#include "app/store/fax_tables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/store/store_folders.h"
#include "platform/core/error_codes.h"
#include "send/config/app_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary home, and the store opens its tables there through the
// TELVANE_HOME variable.
class FaxTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TELVANE_HOME", home_.c_str(), 1);
    // ArchiveFilter() is a shared global that DesignedOrdersDeletedAndArchivedRows sets to "", so
    // each test puts the hiding filter back before any table is opened.
    tv::ArchiveFilter() = tv::kHideArchivedFilter;
    // Creating a one-field probe table tells whether the table engine works; ecNotSupported skips
    // the test, and the probe file is removed so that it never sits beside the store's tables.
    if (tv::CreateTableFile(home_ / "PROBE.DBF", "X", tv::kXbaseTableTypeFoxPro,
                            {{"A", 'C', 1, 0}}) == tv::ecNotSupported) {
      GTEST_SKIP() << "the table engine is not built yet";
    }
    fs::remove(home_ / "PROBE.DBF");
  }
  // Unsetting the variable keeps later tests from resolving paths into a folder that is deleted
  // with temp_.
  void TearDown() override { unsetenv("TELVANE_HOME"); }
  // Picks the setter by field type: 'L' is true only for the exact text "T", 'D' takes the text as
  // a date, 'N' goes through std::stoll, which throws on non-numeric text, and anything else is
  // stored as a string. Post() commits the appended row.
  static void Add(tv::XbaseTable& t, std::vector<std::pair<const char*, const char*>> values) {
    t.Append();
    for (auto [field, value] : values) {
      const int i = t.FieldIndex(field);
      if (t.Field(i).type == 'L') {
        t.SetBoolean(i, std::string(value) == "T");
      } else if (t.Field(i).type == 'D') {
        t.SetDate(i, value);
      } else if (t.Field(i).type == 'N') {
        t.SetInteger(i, std::stoll(value));
      } else {
        t.SetString(i, value);
      }
    }
    t.Post();
  }
  static std::vector<std::string> Column(tv::XbaseTable& t, const char* field) {
    std::vector<std::string> out;
    // The walk follows the table's current order and filter, so the result shows which rows are
    // visible and in what sequence.
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.AsString(field));
    return out;
  }
  // Fields are compared by position with decimals always 0. TagInfo is 1-based, so tag n is
  // checked against schema.tags[n - 1], and no tag may be unique.
  static void ExpectSchema(tv::XbaseTable& t, const tv::TTableSchema& schema) {
    ASSERT_EQ(t.FieldCount(), static_cast<int>(schema.fields.size()));
    for (int i = 0; i < t.FieldCount(); ++i) {
      const tv::XbaseField& want = schema.fields[static_cast<size_t>(i)];
      EXPECT_EQ(t.Field(i).name, want.name);
      EXPECT_EQ(t.Field(i).type, want.type) << want.name;
      EXPECT_EQ(t.Field(i).width, want.width) << want.name;
      EXPECT_EQ(t.Field(i).decimals, 0) << want.name;
    }
    ASSERT_EQ(t.TagCount(), static_cast<int>(schema.tags.size()));
    for (int n = 1; n <= t.TagCount(); ++n) {
      const tv::TTagSpec& want = schema.tags[static_cast<size_t>(n - 1)];
      const tv::XbaseTagInfo tag = t.TagInfo(n);
      EXPECT_EQ(tag.name, want.name);
      EXPECT_EQ(tag.keyExpression, want.keyExpression) << want.name;
      EXPECT_EQ(tag.forExpression, want.forCondition) << want.name;
      EXPECT_EQ(tag.descending, want.descending) << want.name;
      EXPECT_FALSE(tag.unique) << want.name;
    }
  }
  tv::test::TempFolder temp_{"telvane-tables"};
  // This member is initialised from temp_, so it must stay declared after temp_.
  const fs::path home_ = temp_.Path();
};

TEST_F(FaxTablesTest, FirstOpenCreatesDesignedTablesAndASecondOpenKeepsThem) {
  {
    tv::XbaseTable out, rec;
    ASSERT_TRUE(tv::OpenOutgoingTable(out));
    ASSERT_TRUE(tv::OpenReceivedTable(rec));
    EXPECT_TRUE(out.IsExclusive());
    EXPECT_EQ(out.FilterExpression(), ".not. archived");
    EXPECT_EQ(rec.FilterExpression(), ".not. deleted()");
    Add(out, {{"SUBJECT", "kept"}, {"ARCHIVED", "F"}});
  }
  for (const char* name : {"ZTOUT.DBF", "ZTOUT.CDX", "ZTREC.DBF", "ZTREC.CDX"}) {
    EXPECT_TRUE(fs::exists(home_ / name)) << name;
  }
  // An unchanged write time of the index after the second open shows that an existing full index
  // is not rebuilt.
  const auto written = fs::last_write_time(home_ / "ZTOUT.CDX");
  tv::XbaseTable out, rec;
  ASSERT_TRUE(tv::OpenOutgoingTable(out));
  ASSERT_TRUE(tv::OpenReceivedTable(rec));
  ExpectSchema(out, tv::OutgoingSchema());
  ExpectSchema(rec, tv::ReceivedSchema());
  EXPECT_EQ(out.RecordCount(), 1);
  EXPECT_EQ(fs::last_write_time(home_ / "ZTOUT.CDX"), written);

  tv::XbaseTable book;
  // With false the phone book opens shared, as the next check shows, and in NAME order.
  ASSERT_TRUE(tv::OpenPhoneBookTable(book, false));
  ExpectSchema(book, tv::PhoneBookSchema());
  EXPECT_FALSE(book.IsExclusive());
  EXPECT_EQ(book.CurrentOrder(), book.OrderNumberOf("NAME"));
}

TEST_F(FaxTablesTest, MissingIndexIsRebuiltAndAnIncompleteOneIsLeftAlone) {
  {
    tv::XbaseTable out;
    ASSERT_TRUE(tv::OpenOutgoingTable(out));
    Add(out, {{"SUBJECT", "one"}, {"ARCHIVED", "F"}});
    Add(out, {{"SUBJECT", "two"}, {"ARCHIVED", "F"}});
  }
  fs::remove(home_ / "ZTOUT.CDX");
  {
    tv::XbaseTable out;
    ASSERT_TRUE(tv::OpenOutgoingTable(out));
    EXPECT_EQ(out.TagCount(), 5);
    EXPECT_EQ(out.CurrentOrder(), 1);  // the date order, not the last tag built
    // Both rows have ARCHIVED false, so both pass the ".not. archived" filter.
    EXPECT_EQ(out.FilterCount(), 2);
    EXPECT_TRUE(out.VerifyIndex().empty());
  }
  // An index file with only some of the tags is used as it is.
  fs::remove(home_ / "ZTOUT.CDX");
  {
    tv::XbaseTable out;
    // An index holding only the DATESENT tag is written directly, and the next open does not add
    // the other four tags.
    out.Open(home_, "ZTOUT.DBF", true);
    out.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", false, true, ".not. deleted()");
  }
  tv::XbaseTable out;
  ASSERT_TRUE(tv::OpenOutgoingTable(out));
  EXPECT_EQ(out.TagCount(), 1);
}

TEST_F(FaxTablesTest, UnreadableIndexIsSetAsideAndRebuilt) {
  {
    tv::XbaseTable rec;
    ASSERT_TRUE(tv::OpenReceivedTable(rec));
    Add(rec, {{"FROM", "ACME"}, {"PAGES", "3"}, {"ARCHIVED", "F"}});
  }
  // The received table's index is overwritten with plain text. Opening still succeeds with all
  // three tags and the one row visible.
  std::ofstream(home_ / "ZTREC.CDX", std::ios::binary | std::ios::trunc) << "not an index";
  tv::XbaseTable rec;
  ASSERT_TRUE(tv::OpenReceivedTable(rec));
  EXPECT_EQ(rec.TagCount(), 3);
  EXPECT_EQ(rec.FilterCount(), 1);
  EXPECT_TRUE(fs::exists(home_ / "ZTREC.CDX"));
}

TEST_F(FaxTablesTest, DesignedOrdersDeletedAndArchivedRows) {
  tv::XbaseTable out, rec;
  ASSERT_TRUE(tv::OpenOutgoingTable(out));
  ASSERT_TRUE(tv::OpenReceivedTable(rec));
  Add(out, {{"SUBJECT", "never sent"}, {"ARCHIVED", "F"}});
  Add(out, {{"SUBJECT", "march"}, {"DATESENT", "20260301"}, {"TIMESENT", "09:00"}, {"ARCHIVED", "F"}});
  Add(out, {{"SUBJECT", "march late"}, {"DATESENT", "20260301"}, {"TIMESENT", "17:30"}, {"ARCHIVED", "F"}});
  Add(out, {{"SUBJECT", "january"}, {"DATESENT", "20260105"}, {"TIMESENT", "12:00"}, {"ARCHIVED", "F"}});
  Add(out, {{"SUBJECT", "archived"}, {"DATESENT", "20260401"}, {"TIMESENT", "08:00"}, {"ARCHIVED", "T"}});
  out.SetOrderByName("DATESENT");
  // DATESENT order runs latest first, and the row with no date comes last. The archived row is
  // hidden by the filter.
  EXPECT_EQ(Column(out, "SUBJECT"),
            (std::vector<std::string>{"march late", "march", "january", "never sent"}));
  // A deleted row is neither visible nor counted.
  out.First();
  // The first row in this order is "march late". After deletion it still counts in RecordCount but
  // no longer in FilterCount.
  out.Delete();
  EXPECT_EQ(out.FilterCount(), 3);
  EXPECT_EQ(out.RecordCount(), 5);
  tv::ArchiveFilter() = "";
  out.SetFilterExpression(tv::ArchiveFilter());
  // Even with an empty filter the deleted row stays hidden, while the archived row now shows
  // first.
  EXPECT_EQ(Column(out, "SUBJECT"),
            (std::vector<std::string>{"archived", "march", "january", "never sent"}));

  Add(rec, {{"FROM", "ACME"}, {"ARCHIVED", "F"}});
  Add(rec, {{"FROM", "zeta"}, {"ARCHIVED", "F"}});
  Add(rec, {{"FROM", "Mike"}, {"ARCHIVED", "F"}});
  rec.SetOrderByName("FROM");
  // FROM order is descending: "zeta", "Mike", "ACME".
  EXPECT_EQ(Column(rec, "FROM"), (std::vector<std::string>{"zeta", "Mike", "ACME"}));
}

TEST_F(FaxTablesTest, CreationReplacesALeftoverIndexOfAMissingTable) {
  // An index file without its table must not block creation: the open replaces it with a full,
  // valid index.
  std::ofstream(home_ / "ZTOUT.CDX") << "left over from another table";
  tv::XbaseTable out;
  ASSERT_TRUE(tv::OpenOutgoingTable(out));
  EXPECT_EQ(out.TagCount(), 5);
  EXPECT_TRUE(out.VerifyIndex().empty());
}

TEST_F(FaxTablesTest, TableThatCannotBeCreatedReportsFalse) {
  // A folder at the table's path makes creation fail, and the table is left closed.
  fs::create_directories(home_ / "ZTOUT.DBF");  // a folder in the table's place
  tv::XbaseTable out;
  EXPECT_FALSE(tv::OpenOutgoingTable(out));
  EXPECT_FALSE(out.IsOpen());
  // A home folder that does not exist makes table creation report false.
  setenv("TELVANE_HOME", (home_ / "missing" / "folder").c_str(), 1);
  EXPECT_FALSE(tv::CreateReceivedTable());
}

}  // namespace
