/*
 * Exercises the table layer over real files: reading and keeping up the reference table and
 * compound index from another engine, building the outgoing fax table and its tags, field limits,
 * damaged files, two programs sharing one table, and random damage. Each fixture copies or creates
 * its files in its own TempFolder during SetUp, so a test may change or break them freely. Walk
 * and WalkBack turn the current order into record numbers, and most checks compare those lists.
 * Index damage is expected to set the index aside, while table damage is expected to raise an
 * error that names the file.
 */
#include "platform/xbase/xbase_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/platform/xbase/xbase_test_files.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

using xbasetest::ReadFile;
using xbasetest::ReadFixture;
using test::TempFolder;
using xbasetest::WriteFile;

// Field widths add up to 323 bytes, plus the one-byte delete flag, for 324 bytes per row; the pack
// test relies on that width when it cuts whole rows off the file.
const std::vector<XbaseField> kOutgoingFields = {
    {"SUBJECT", 'C', 50, 0},   {"DATESENT", 'D', 8, 0},   {"TIMESENT", 'C', 5, 0},
    {"RECIPIENT", 'C', 35, 0}, {"PHONE", 'C', 25, 0},     {"LASTRESULT", 'C', 100, 0},
    {"FAXDOC", 'C', 12, 0},    {"FAXCOVER", 'C', 12, 0},  {"NOTES", 'C', 50, 0},
    {"CODES", 'C', 25, 0},     {"ARCHIVED", 'L', 1, 0}};

// Record numbers of the visible rows in view order, walked with Next.
std::vector<int> Walk(XbaseTable& t) {
  std::vector<int> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.RecordNumber());
  return out;
}

// Steps back with Prior from Last and stops on either end flag. Reversing the result gives forward
// order, so it can be compared directly with Walk's list.
std::vector<int> WalkBack(XbaseTable& t) {
  std::vector<int> out;
  for (t.Last(); !t.Eof() && !t.Bof(); t.Prior()) {
    out.push_back(t.RecordNumber());
  }
  std::reverse(out.begin(), out.end());
  return out;
}

using xbasetest::kArchivedOrder;
using xbasetest::kDatesentOrder;
using xbasetest::kSubjectOrder;
using xbasetest::Numbers;

// The parameter is the fixture folder. The "vfp" table has its own expected size, while both kinds
// share one index size. The copies go into the temp folder so that a test never changes the
// fixtures.
class FixtureTables : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    std::string dbf, cdx;
    ASSERT_TRUE(ReadFixture(kind + "/OUT.DBF",
                            kind == "vfp" ? xbasetest::kVfpDbfSize : xbasetest::kFoxProDbfSize, &dbf));
    ASSERT_TRUE(ReadFixture(kind + "/OUT.CDX", xbasetest::kCdxSize, &cdx));
    WriteFile(dir.Path() / "OUT.DBF", dbf);
    WriteFile(dir.Path() / "OUT.CDX", cdx);
  }
  TempFolder dir;
};

TEST_P(FixtureTables, ReadsTagsWrittenByAnotherEngine) {
  XbaseTable t;
  // The file was written as OUT.DBF but is opened as "out.dbf", so the table must match names
  // without regard to case; tag names do the same, as the lookup of "subject" shows.
  t.Open(dir.Path(), "out.dbf", true);
  EXPECT_EQ(t.IndexStatus(), XbaseIndexStatus::isAttached);
  EXPECT_EQ(t.RecordCount(), 30);
  ASSERT_EQ(t.TagCount(), 3);
  EXPECT_EQ(t.TagInfo(1).name, "DATESENT");
  EXPECT_EQ(t.TagInfo(1).keyExpression, "DTOS(DATESENT)+TIMESENT");
  EXPECT_EQ(t.TagInfo(1).forExpression, ".not. deleted()");
  EXPECT_TRUE(t.TagInfo(1).descending);
  // Orders are numbered from 1 in the tag directory's order. Order 0 is physical order, and an
  // unknown name gives 0.
  EXPECT_EQ(t.OrderNumberOf("subject"), 2);
  EXPECT_EQ(t.OrderNumberOf("nosuch"), 0);
  EXPECT_TRUE(t.VerifyIndex().empty());

  EXPECT_EQ(t.SetOrderByNumber(1), 0);
  EXPECT_EQ(Walk(t), Numbers(kDatesentOrder));
  // Walking back through the descending tag must yield the same sequence as walking forward.
  EXPECT_EQ(WalkBack(t), Numbers(kDatesentOrder));
  t.SetOrderByName("SUBJECT");
  EXPECT_EQ(t.CurrentOrder(), 2);
  EXPECT_EQ(Walk(t), Numbers(kSubjectOrder));
  t.SetOrderByNumber(3);
  EXPECT_EQ(Walk(t), Numbers(kArchivedOrder));
  t.SetOrderByNumber(0);
  // Physical order applies no FOR condition, yet deleted rows are still hidden: 30 rows minus
  // records 3 and 16 gives 28.
  EXPECT_EQ(Walk(t).size(), 28u);  // records 3 and 16 are deleted

  // Field values.
  t.GoToRecord(6);
  // A blank date reads as an empty string, and its parts report blank.
  EXPECT_EQ(t.AsDate("DATESENT"), "");
  EXPECT_TRUE(t.AsDateParts("DATESENT").IsBlank());
  t.GoToRecord(30);
  EXPECT_EQ(t.AsDate("datesent"), "20240815");
  EXPECT_EQ(t.AsString("TIMESENT"), "17:45");
  // A deleted row is refused just like one past the end, 31 of 30.
  EXPECT_THROW(t.GoToRecord(3), ERecordNotFound);
  EXPECT_THROW(t.GoToRecord(31), ERecordNotFound);
}

TEST_P(FixtureTables, MaintainsTagsWrittenByAnotherEngine) {
  {
    XbaseTable t;
    t.Open(dir.Path(), "OUT.DBF", true);
    // Append, edit, delete; every tag stays right.
    t.Append();
    t.SetString("SUBJECT", "aardvark");
    t.SetDate("DATESENT", "20991231");
    t.SetString("TIMESENT", "23:59");
    t.SetBoolean("ARCHIVED", true);
    t.Post();
    // The appended row takes the next number after the 30 existing rows.
    EXPECT_EQ(t.RecordNumber(), 31);
    t.GoToRecord(10);
    t.Edit();
    t.SetString("SUBJECT", "zzz last");
    t.Post();
    t.GoToRecord(26);
    t.Delete();
    EXPECT_TRUE(t.VerifyIndex().empty());
    t.SetOrderByNumber(1);
    std::vector<int> d = Walk(t);
    // DATESENT is descending, so the 2099 row leads. Record 26 is gone from the walk because every
    // tag's FOR condition is ".not. deleted()".
    EXPECT_EQ(d.front(), 31);
    EXPECT_EQ(std::count(d.begin(), d.end(), 26), 0);
    t.SetOrderByNumber(2);
    std::vector<int> s = Walk(t);
    // SUBJECT keys are upper-cased, so "AARDVARK" sorts first and "ZZZ LAST" sorts last.
    EXPECT_EQ(s.front(), 31);
    EXPECT_EQ(s.back(), 10);
  }
  {
    // Pack renumbers and rebuilds; orders follow the moved rows.
    XbaseTable t;
    t.Open(dir.Path(), "OUT.DBF", true);
    std::vector<int> progress;
    // Progress values must never go down and must end at 100.
    t.SetProgressHandler([&](int p) { progress.push_back(p); });
    t.PackTable();
    // 31 rows minus the deleted records 3, 16 and 26 leaves 28.
    EXPECT_EQ(t.RecordCount(), 28);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(t.VerifyIndex().empty());
    EXPECT_EQ(t.TagCount(), 3);
    t.SetOrderByNumber(3);
    EXPECT_EQ(Walk(t).size(), 28u);
  }
  // The file is still one that a FoxPro reader accepts: size rule and flag.
  std::string dbf = ReadFile(dir.Path() / "OUT.DBF");
  // The header length sits little-endian in bytes 8 and 9. The file must be exactly that header,
  // 28 rows of 125 bytes and the 0x1A end byte, and bit 0 of byte 28 is the structural-index flag.
  uint32_t hl = static_cast<uint8_t>(dbf[8]) | (static_cast<uint8_t>(dbf[9]) << 8);
  EXPECT_EQ(dbf.size(), hl + 28u * 125 + 1);
  EXPECT_EQ(dbf.back(), '\x1A');
  EXPECT_EQ(dbf[28] & 1, 1);
  // The index file stays a whole number of 512-byte pages.
  EXPECT_EQ(ReadFile(dir.Path() / "OUT.CDX").size() % 512, 0u);
}

// Runs every FixtureTables test once per fixture folder.
INSTANTIATE_TEST_SUITE_P(BothKinds, FixtureTables, ::testing::Values("foxpro", "vfp"));

// The outgoing table as the fax store makes it.
class OutgoingTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateTableFile(dir.Path() / "ZTOUT.DBF", "XXXXXXXXXX", kXbaseTableTypeFoxPro, kOutgoingFields),
              ecOK);
    table.Open(dir.Path(), "ZTOUT.DBF", true);
  }
  // Five tags with DATESENT descending; the tag created last becomes the current order, 5.
  void MakeTags() {
    table.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", false, true, ".not. deleted()");
    table.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, false, ".not. deleted()");
    table.CreateIndexTag("RECIPIENT", "UPPER(RECIPIENT)", false, false, ".not. deleted()");
    table.CreateIndexTag("CODES", "UPPER(CODES)", false, false, ".not. deleted()");
    table.CreateIndexTag("ARCHIVED", "ARCHIVED", false, false, ".not. deleted()");
  }
  // Each Append/Post pair adds one row, and Post updates every tag.
  void Add(const std::string& subject, const std::string& date, const std::string& time, bool archived = false) {
    table.Append();
    table.SetString("SUBJECT", subject);
    table.SetDate("DATESENT", date);
    table.SetString("TIMESENT", time);
    table.SetBoolean("ARCHIVED", archived);
    table.Post();
  }
  TempFolder dir;
  XbaseTable table;
};

TEST_F(OutgoingTable, CreatesTheDesignedFileAndTags) {
  EXPECT_EQ(table.FieldCount(), 11);
  EXPECT_EQ(table.Field(5).name, "LASTRESULT");
  EXPECT_EQ(table.Field(5).width, 100);
  EXPECT_EQ(table.RecordCount(), 0);
  // On an empty table the row number is one past the count, the same as after deleting the last
  // row further down.
  EXPECT_EQ(table.RecordNumber(), 1);  // no current row
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.IndexStatus(), XbaseIndexStatus::isNone);
  MakeTags();
  EXPECT_EQ(table.CurrentOrder(), 5);
  EXPECT_TRUE(fs::exists(dir.Path() / "ZTOUT.CDX"));
  // Tag names clash regardless of case, so "subject" collides with SUBJECT.
  EXPECT_THROW(table.CreateIndexTag("subject", "SUBJECT", false, false, ""), EBadArgument);
  Add("Beta", "20240101", "10:00");
  Add("alpha", "20240301", "09:00");
  Add("Never sent", "", "");
  Add("gamma", "20240301", "09:00", true);
  table.SetOrderByNumber(1);
  // Rows 4 and 2 have equal keys. The descending view reverses the stored order, in which equal
  // keys run by record ascending, so 4 comes before 2. Then comes 1, and the blank date of row 3
  // comes last.
  EXPECT_EQ(Walk(table), (std::vector<int>{4, 2, 1, 3}));
  table.SetOrderByName("SUBJECT");
  // Upper-cased: ALPHA(2), BETA(1), GAMMA(4), NEVER SENT(3).
  EXPECT_EQ(Walk(table), (std::vector<int>{2, 1, 4, 3}));
  table.SetFilterExpression(".not. archived");
  EXPECT_EQ(Walk(table), (std::vector<int>{2, 1, 3}));
  // FilterCount counts the rows the filter lets through; RecordCount still counts all 4.
  EXPECT_EQ(table.FilterCount(), 3);
  EXPECT_EQ(table.RecordCount(), 4);
  // A row hidden by the filter is refused like a missing one.
  EXPECT_THROW(table.GoToRecord(4), ERecordNotFound);
  // A refused filter leaves the previous one in place. "SUBJECT" parses but is not logical, so it
  // is refused as well.
  EXPECT_THROW(table.SetFilterExpression("archived +"), EBadArgument);
  EXPECT_EQ(table.FilterExpression(), ".not. archived");
  EXPECT_THROW(table.SetFilterExpression("SUBJECT"), EBadArgument);
  table.Close();

  // Reopen: the tags are there in creation order; the filter comes back.
  table.Open(dir.Path(), "ztout.dbf", true);
  EXPECT_EQ(table.IndexStatus(), XbaseIndexStatus::isAttached);
  ASSERT_EQ(table.TagCount(), 5);
  const char* names[] = {"DATESENT", "SUBJECT", "RECIPIENT", "CODES", "ARCHIVED"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table.TagInfo(i + 1).name, names[i]);
  EXPECT_EQ(table.FilterCount(), 3);
  EXPECT_TRUE(table.VerifyIndex().empty());
}

TEST_F(OutgoingTable, DeletedRowsAreHiddenAndPackRemovesThem) {
  MakeTags();
  // Dates run from 20240101 to 20240109, since i % 9 + 1 covers 1 to 9.
  for (int i = 0; i < 10; ++i) Add("row " + std::to_string(i), "2024010" + std::to_string(i % 9 + 1), "12:00");
  table.SetOrderByNumber(0);
  table.GoToRecord(4);
  table.Delete();
  // After a delete the next visible row becomes current. Deleting record 10, the last row, leaves
  // Eof with the row number at 11.
  EXPECT_EQ(table.RecordNumber(), 5);  // the next row becomes current
  table.GoToRecord(10);
  table.Delete();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordNumber(), 11);
  EXPECT_EQ(table.FilterCount(), 8);
  EXPECT_EQ(table.RecordCount(), 10);
  for (int order = 1; order <= 5; ++order) {
    table.SetOrderByNumber(order);
    std::vector<int> rows = Walk(table);
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 4), 0);
  }
  // Pack keeps the current order. Records 4 and 10 are removed, so the old record 5, "row 4",
  // becomes record 4.
  table.PackTable();
  EXPECT_EQ(table.RecordCount(), 8);
  EXPECT_EQ(table.CurrentOrder(), 5);
  table.SetOrderByNumber(0);
  table.GoToRecord(4);
  EXPECT_EQ(table.AsString("SUBJECT"), "row 4");
  EXPECT_TRUE(table.VerifyIndex().empty());
}

// A table cut short behind the engine's back: packing stops with an error
// naming the file and leaves neither a half-written new table nor a change
// to the old one.
TEST_F(OutgoingTable, PackThatCannotReadTheRowsLeavesNothingBehind) {
  // Record 3 is deleted so that pack has a row to drop.
  for (int i = 0; i < 40; ++i) Add("row " + std::to_string(i), "20240101", "12:00");
  table.SetOrderByNumber(0);
  table.GoToRecord(3);
  table.Delete();
  const fs::path dbf = dir.Path() / "ZTOUT.DBF";
  // Cuts 20 rows of 324 bytes, so the header still counts 40 rows but the file holds only 20. The
  // open table is not told.
  fs::resize_file(dbf, fs::file_size(dbf) - 20 * 324);
  const std::string before = ReadFile(dbf);
  try {
    table.PackTable();
    ADD_FAILURE() << "packed a table whose rows cannot be read";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("ZTOUT.DBF"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "ZTOUT.DBF.new"));
  EXPECT_EQ(ReadFile(dbf), before);
}

TEST_F(OutgoingTable, PositionalAccessForGrids) {
  MakeTags();
  std::vector<XbaseChange> changes;
  table.SetChangeHandler([&](XbaseChange c) { changes.push_back(c); });
  // Every fifth row, i = 0, 5 … 45, is archived: 10 rows, leaving 40 visible. Record 1 is one of
  // them.
  for (int i = 0; i < 50; ++i) Add("s" + std::to_string(100 + i), "20240101", "10:" + std::to_string(10 + i), i % 5 == 0);
  EXPECT_FALSE(changes.empty());
  table.SetFilterExpression(".not. archived");
  table.SetOrderByNumber(1);
  ASSERT_EQ(table.VisibleCount(), 40);
  std::vector<int> walked = Walk(table);
  for (int pos = 0; pos < 40; ++pos) {
    // Positions count from 0 in the current order and filter, so position 40 is past the end.
    table.GoToPosition(pos);
    EXPECT_EQ(table.RecordNumber(), walked[pos]);
    EXPECT_EQ(table.PositionOf(walked[pos]), pos);
  }
  EXPECT_EQ(table.PositionOf(1), -1);  // archived
  EXPECT_THROW(table.GoToPosition(40), ERecordNotFound);
  // Counts follow changes.
  table.GoToPosition(0);
  table.Delete();
  EXPECT_EQ(table.VisibleCount(), 39);
  changes.clear();
  // While notifications are off, moves raise nothing. Turning them back on sends a single
  // xcReopened instead of replaying the moves.
  table.DisableNotifications();
  table.First();
  table.Next();
  EXPECT_TRUE(changes.empty());
  table.EnableNotifications();
  EXPECT_EQ(changes, (std::vector<XbaseChange>{XbaseChange::xcReopened}));
}

// Several tags at once: every one is checked before anything is written,
// the file is the one that tags built one at a time give, and the table's
// structural-index flag follows the index file.
TEST_F(OutgoingTable, TagsCreatedTogetherAndTheIndexFileDeleted) {
  // 7919 shares no factor with 300, so i*7919%300 visits each of 0 to 299 once and every subject
  // is distinct. Dates alternate between November and January, and every third row is archived.
  for (int i = 0; i < 300; ++i)
    Add("row " + std::to_string(i * 7919 % 300), "2024" + std::string(i % 2 ? "01" : "11") + "15", "10:00", i % 3 == 0);
  table.SetOrderByNumber(0);
  table.GoToRecord(17);
  table.Delete();
  const std::vector<XbaseTagInfo> five = {
      {"DATESENT", "DTOS(DATESENT)+TIMESENT", ".not. deleted()", true, false},
      {"SUBJECT", "UPPER(SUBJECT)", ".not. deleted()", false, false},
      {"RECIPIENT", "UPPER(RECIPIENT)", ".not. deleted()", false, false},
      {"CODES", "UPPER(CODES)", ".not. deleted()", false, false},
      {"ARCHIVED", "ARCHIVED", ".not. deleted()", false, false}};
  const fs::path cdx = dir.Path() / "ZTOUT.CDX";
  struct Refused {
    const char* what;
    XbaseTagInfo second;
  };
  // Each pair starts with a valid tag, so the whole call must be refused: no file is created and
  // no tag is added.
  const Refused refused[] = {
      {"a name given twice", {"DATESENT", "SUBJECT", "", false, false}},
      {"a key that does not parse", {"BAD", "UPPER(NOSUCH)", "", false, false}},
      {"a FOR condition that is not logical", {"BAD", "SUBJECT", "SUBJECT", false, false}},
      {"a name that is no name", {"9LIVES", "SUBJECT", "", false, false}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_THROW(table.CreateIndexTags({five[0], r.second}), EBadArgument);
    EXPECT_FALSE(fs::exists(cdx));
    EXPECT_EQ(table.TagCount(), 0);
  }
  table.CreateIndexTags(five);
  EXPECT_EQ(table.TagCount(), 5);
  EXPECT_EQ(table.CurrentOrder(), 5);
  EXPECT_TRUE(table.VerifyIndex().empty());
  EXPECT_EQ(ReadFile(dir.Path() / "ZTOUT.DBF")[28] & 1, 1);
  {
    // The same five tags built one at a time over a copy of the table must give a byte-identical
    // index file.
    TempFolder other;
    fs::copy_file(dir.Path() / "ZTOUT.DBF", other.Path() / "ZTOUT.DBF");
    XbaseTable t;
    t.Open(other.Path(), "ZTOUT.DBF", true);
    for (const XbaseTagInfo& tag : five)
      t.CreateIndexTag(tag.name, tag.keyExpression, tag.unique, tag.descending, tag.forExpression);
    t.Close();
    EXPECT_EQ(ReadFile(other.Path() / "ZTOUT.CDX"), ReadFile(cdx));
  }
  // Added to an index that exists: a tag already there is refused.
  EXPECT_THROW(table.CreateIndexTags({{"PHONE", "PHONE", "", false, false}, five[1]}), EBadArgument);
  // PHONE alone brings the count to 6, which shows that the refused batch just above added
  // nothing.
  table.CreateIndexTags({{"PHONE", "PHONE", "", false, false}});
  EXPECT_EQ(table.TagCount(), 6);
  EXPECT_TRUE(table.VerifyIndex().empty());

  // Dropping the index file clears the flag bit and returns to physical order. That shows 299
  // rows: 300 minus the deleted record 17.
  table.DeleteIndexFile();
  EXPECT_FALSE(fs::exists(cdx));
  EXPECT_EQ(ReadFile(dir.Path() / "ZTOUT.DBF")[28] & 1, 0);
  EXPECT_EQ(table.TagCount(), 0);
  EXPECT_EQ(table.CurrentOrder(), 0);
  EXPECT_EQ(Walk(table).size(), 299u);
  table.Close();
  table.Open(dir.Path(), "ZTOUT.DBF", true);
  EXPECT_EQ(table.IndexStatus(), XbaseIndexStatus::isNone);
}

TEST_F(OutgoingTable, FieldValuesAndTheirLimits) {
  std::vector<XbaseField> f = {{"NAME", 'C', 5, 0}, {"PAGES", 'N', 2, 0}, {"AMOUNT", 'N', 8, 2},
                               {"WHEN", 'D', 8, 0}, {"FLAG", 'L', 1, 0}};
  ASSERT_EQ(CreateTableFile(dir.Path() / "V.DBF", "XXXXXXXXXX", kXbaseTableTypeFoxPro, f), ecOK);
  XbaseTable t;
  t.Open(dir.Path(), "V.DBF", true);
  // Setting a field outside Append or Edit is refused.
  EXPECT_THROW(t.SetString("NAME", "x"), EBadArgument);  // no Append/Edit
  t.Append();
  t.SetString("NAME", "longer than five");
  t.SetInteger("PAGES", 42);
  t.SetString("AMOUNT", "-1.5");
  t.SetDate("WHEN", XbaseDate{2024, 2, 29});
  t.SetBoolean("FLAG", true);
  // 100 needs three digits but PAGES is two wide. 2023 is not a leap year.
  EXPECT_THROW(t.SetInteger("PAGES", 100), EBadArgument);
  EXPECT_THROW(t.SetString("AMOUNT", "abc"), EBadArgument);
  EXPECT_THROW(t.SetDate("WHEN", "20230229"), EBadArgument);
  EXPECT_THROW(t.SetString("NOSUCH", "x"), EBadArgument);
  t.Post();
  // The string is cut to the 5-byte width.
  EXPECT_EQ(t.AsString("NAME"), "longe");
  EXPECT_EQ(t.AsInteger("PAGES"), 42);
  EXPECT_EQ(t.AsString("AMOUNT"), "-1.50");
  EXPECT_EQ(t.AsDate("WHEN"), "20240229");
  EXPECT_EQ(t.AsDateParts("WHEN").month, 2);
  EXPECT_TRUE(t.AsBoolean("FLAG"));
  t.Close();
  std::string data = ReadFile(dir.Path() / "V.DBF");
  // The stored row: the delete-flag space, "longe", "42", "   -1.50" right-aligned in 8, the date,
  // "T", then the end byte.
  EXPECT_NE(data.find(" longe42   -1.5020240229T\x1A"), std::string::npos);

  // Numbers wider than 64 bits, as a file from elsewhere may hold them,
  // read as the nearest integer.
  ASSERT_EQ(CreateTableFile(dir.Path() / "W.DBF", "W", kXbaseTableTypeFoxPro, {{"BIG", 'N', 20, 0}}), ecOK);
  XbaseTable w;
  w.Open(dir.Path(), "W.DBF", true);
  for (int i = 0; i < 2; ++i) {
    w.Append();
    w.SetInteger("BIG", 7);
    w.Post();
  }
  w.Close();
  std::string wide = ReadFile(dir.Path() / "W.DBF");
  // The 7 is right-aligned in 20 bytes. Each find replaces the next row's value, the first row
  // then the second.
  const std::string seven = std::string(19, ' ') + "7";
  wide.replace(wide.find(seven), 20, "99999999999999999999");
  wide.replace(wide.find(seven), 20, "-9999999999999999999");
  std::ofstream(dir.Path() / "W.DBF", std::ios::binary) << wide;
  w.Open(dir.Path(), "W.DBF", true);
  w.First();
  // Values beyond int64 come back clamped to its largest and smallest values.
  EXPECT_EQ(w.AsInteger("BIG"), std::numeric_limits<int64_t>::max());
  w.Next();
  EXPECT_EQ(w.AsInteger("BIG"), std::numeric_limits<int64_t>::min());
  w.Close();

  struct BadCreate {
    std::vector<XbaseField> fields;
    int type;
  };
  // Refused cases, in order: no fields, type 1, zero width, a date that is not 8 wide, unknown
  // type 'Q', a name repeated in another case, an 11-character name, and a name starting with a
  // digit.
  const BadCreate bad[] = {
      {{}, kXbaseTableTypeFoxPro},
      {{{"A", 'C', 5, 0}}, 1},
      {{{"A", 'C', 0, 0}}, kXbaseTableTypeFoxPro},
      {{{"A", 'D', 6, 0}}, kXbaseTableTypeFoxPro},
      {{{"A", 'Q', 5, 0}}, kXbaseTableTypeFoxPro},
      {{{"A", 'C', 5, 0}, {"a", 'C', 5, 0}}, kXbaseTableTypeFoxPro},
      {{{"TOOLONGNAME", 'C', 5, 0}}, kXbaseTableTypeFoxPro},
      {{{"1A", 'C', 5, 0}}, kXbaseTableTypeFoxPro},
  };
  for (const auto& b : bad) EXPECT_EQ(CreateTableFile(dir.Path() / "B.DBF", "X", b.type, b.fields), ecBadArgument);
  // No refused create leaves a file behind.
  EXPECT_FALSE(fs::exists(dir.Path() / "B.DBF"));
}

// ---- Damaged files -----------------------------------------------------------------

class DamagedFiles : public ::testing::Test {
 protected:
  // The cases below patch bytes at fixed offsets of these files; a missing
  // or different reference file stops the test here.
  void SetUp() override {
    ASSERT_TRUE(ReadFixture("foxpro/OUT.DBF", xbasetest::kFoxProDbfSize, &dbf));
    ASSERT_TRUE(ReadFixture("foxpro/OUT.CDX", xbasetest::kCdxSize, &cdx));
  }
  // Opens the pair as given; returns the error text or "" when it opened.
  std::string TryOpen(const std::string& d, const std::string& c, XbaseIndexStatus* status = nullptr) {
    // Each call starts clean: it removes any index and set-aside copy left by an earlier case, and
    // an empty c means no index file at all.
    WriteFile(dir.Path() / "OUT.DBF", d);
    std::error_code ec;
    fs::remove(dir.Path() / "OUT.CDX", ec);
    fs::remove(dir.Path() / "OUT.CDX.damaged", ec);
    if (!c.empty()) WriteFile(dir.Path() / "OUT.CDX", c);
    XbaseTable t;
    try {
      t.Open(dir.Path(), "OUT.DBF", true);
      if (status) *status = t.IndexStatus();
      // Takes order 1 when there are tags and 0 otherwise. Walking it makes damage deep in the
      // tree show up.
      t.SetOrderByNumber(std::min(1, t.TagCount()));
      Walk(t);
      return "";
    } catch (const ETvException& e) {
      return e.what();
    }
  }
  TempFolder dir;
  std::string dbf, cdx;
};

TEST_F(DamagedFiles, BadTablesGiveAnErrorNamingTheFile) {
  struct Case {
    const char* what;
    std::string data;
    const char* says;
  };
  std::string badCount = dbf;
  // Byte 4 is the low byte of the record count, and byte 10 that of the record length.
  badCount[4] = 40;
  std::string badLength = dbf;
  badLength[10] = 100;
  std::string badDescriptor = dbf;
  badDescriptor[32 + 32 + 16] = 0;  // DATESENT width 0
  std::string noEnd = dbf;
  // Rows start at 226 in this file. Overwriting every 0x0D before that removes the end mark of the
  // field list.
  for (size_t i = 32; i < 226; ++i)
    if (noEnd[i] == '\x0D') noEnd[i] = 'A';
  std::string badHeaderLength = dbf;
  // Sets the header length to 0x7FFF, far beyond the file.
  badHeaderLength[8] = '\xFF';
  badHeaderLength[9] = '\x7F';
  std::string badName = dbf;
  badName[32] = '\x01';
  const Case cases[] = {
      {"truncated to 10 bytes", dbf.substr(0, 10), "too short"},
      {"truncated inside the rows", dbf.substr(0, 226 + 125 * 10), "counts 30 records but the file holds 10"},
      {"record count too high", badCount, "counts 40 records"},
      {"record length wrong", badLength, "record length"},
      {"field width zero", badDescriptor, "bad type or width"},
      {"no end of field list", noEnd, "field"},
      {"header length beyond the file", badHeaderLength, "header length"},
      {"field name not a name", badName, "bad name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err = TryOpen(c.data, cdx);
    // Every error must name the table file and give the reason.
    EXPECT_NE(err.find("OUT.DBF"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  // A table cut in the last record (a stop during an append) still opens.
  std::string partial = dbf.substr(0, 226 + 125 * 30) + dbf.substr(226, 60);
  EXPECT_EQ(TryOpen(partial, cdx), "");
  // No end-of-file byte: opens too.
  EXPECT_EQ(TryOpen(dbf.substr(0, dbf.size() - 1), cdx), "");
  // No index file at all: the rows open in physical order.
  EXPECT_EQ(TryOpen(dbf, ""), "");
}

TEST_F(DamagedFiles, UnreadableIndexIsSetAsideWithNoRowLost) {
  // Writes v little-endian at offset at.
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::string data;
  };
  std::string rootOutside = cdx;
  put32(rootOutside, 0x0600, 0x100000);  // DATESENT root beyond the end
  std::string dirOutside = cdx;
  put32(dirOutside, 0, 0x7FFFFE00);
  std::string badExpr = cdx;
  // The key expression now names a field that the table lacks.
  std::memcpy(&badExpr[0x0800], "DTOS(NOSUCH)", 12);
  std::string badLeaf = cdx;
  badLeaf[0x0A00 + 23] = 9;  // entry width 9 bytes
  std::string badKeyLength = cdx;
  badKeyLength[0x0600 + 12] = 0;
  std::string siblingOutside = cdx;
  put32(siblingOutside, 0x0A00 + 8, 0x200000);
  const Case cases[] = {
      {"truncated", cdx.substr(0, 700)},
      {"tag root outside the file", rootOutside},
      {"directory root outside the file", dirOutside},
      {"key expression that does not parse", badExpr},
      {"leaf with a bad layout", badLeaf},
      {"key length zero", badKeyLength},
      {"sibling outside the file", siblingOutside},
      {"garbage", std::string(6144, '\xAB')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.Path() / "OUT.DBF", dbf);
    std::error_code ec;
    fs::remove(dir.Path() / "OUT.CDX.damaged", ec);
    WriteFile(dir.Path() / "OUT.CDX", c.data);
    XbaseTable t;
    std::string err;
    // Damage may surface at Open or only while a tag is walked. Either way the table must stay
    // open with the index set aside, which the checks below confirm.
    try {
      t.Open(dir.Path(), "OUT.DBF", true);
      // Damage deeper in a tree shows when the tag is read.
      for (int o = 1; o <= t.TagCount(); ++o) {
        t.SetOrderByNumber(o);
        Walk(t);
      }
    } catch (const EInOutError& e) {
      err = e.what();
    }
    ASSERT_TRUE(t.IsOpen());
    EXPECT_EQ(t.IndexStatus(), XbaseIndexStatus::isSetAside);
    EXPECT_NE(t.IndexStatusText().find("OUT.CDX"), std::string::npos) << t.IndexStatusText();
    EXPECT_NE(t.IndexStatusText().find("OUT.CDX.damaged"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Path() / "OUT.CDX"));
    // The set-aside copy keeps the damaged bytes exactly. With no tags, the walk shows the 28
    // undeleted rows in physical order.
    EXPECT_EQ(ReadFile(dir.Path() / "OUT.CDX.damaged"), c.data);
    EXPECT_EQ(t.TagCount(), 0);
    EXPECT_EQ(t.CurrentOrder(), 0);
    EXPECT_EQ(Walk(t).size(), 28u);
  }
}

// ---- Two programs at once -------------------------------------------------------

TEST(XbaseSharing, ExclusiveAndSharedOpening) {
  TempFolder dir;
  ASSERT_EQ(CreateTableFile(dir.Path() / "PB.DBF", "X", kXbaseTableTypeFoxPro,
                            {{"NAME", 'C', 35, 0}, {"PHONE", 'C', 25, 0}}),
            ecOK);
  {
    XbaseTable a;
    // An exclusive holder blocks a shared open with ecAccessDenied, and the error names the table
    // file.
    a.Open(dir.Path(), "PB.DBF", true);
    XbaseTable b;
    try {
      b.Open(dir.Path(), "PB.DBF", false);
      ADD_FAILURE() << "opened a table held exclusively";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), ecAccessDenied);
      EXPECT_NE(std::string(e.what()).find("PB.DBF"), std::string::npos);
    }
  }
  {
    XbaseTable a;
    // A shared holder may add a tag. While it holds the table, another open cannot be exclusive,
    // and pack is refused in shared mode.
    a.Open(dir.Path(), "PB.DBF", false);
    a.CreateIndexTag("NAME", "NAME", false, false, ".not. deleted()");
    XbaseTable b;
    EXPECT_THROW(b.Open(dir.Path(), "PB.DBF", true), EInOutError);
    b.Open(dir.Path(), "PB.DBF", false);
    EXPECT_EQ(b.TagCount(), 1);
    EXPECT_THROW(b.PackTable(), EBadArgument);
  }
  // Two processes appending at once in shared mode: no row is lost or
  // overwritten and the tag holds every row.
  const int kEach = 150;
  // Each child appends 150 rows in shared mode and leaves through _exit, which skips the exit
  // handlers and static destructors it would otherwise share with the test process. Any exception
  // makes the exit code 1.
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    if (kids[k] == 0) {
      int rc = 0;
      try {
        XbaseTable t;
        t.Open(dir.Path(), "PB.DBF", false);
        for (int i = 0; i < kEach; ++i) {
          t.Append();
          t.SetString("NAME", "kid" + std::to_string(k) + " " + std::to_string(i));
          t.Post();
        }
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ::waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  XbaseTable t;
  // After both children exit, all 300 rows are present, the tag checks clean and no name repeats,
  // so no row overwrote another.
  t.Open(dir.Path(), "PB.DBF", true);
  EXPECT_EQ(t.RecordCount(), 2 * kEach);
  EXPECT_TRUE(t.VerifyIndex().empty());
  t.SetOrderByNumber(1);
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.AsString("NAME"));
  EXPECT_EQ(names.size(), static_cast<size_t>(2 * kEach));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// What "telvane-fax table check" relies on: a read-only look finds keys that
// disagree with the rows and never renames or repairs anything.
TEST_F(DamagedFiles, LookingOnlyFindsFaultsAndChangesNothing) {
  std::string wrongKey = cdx;
  std::memcpy(&wrongKey[0x0A00 + 0x1FB], "99:99", 5);  // a DATESENT key no row has
  WriteFile(dir.Path() / "OUT.DBF", dbf);
  WriteFile(dir.Path() / "OUT.CDX", wrongKey);
  {
    XbaseTable t;
    // The read-only open reports the bad key under the tag's name and refuses both Edit and Post.
    t.OpenReadOnly(dir.Path(), "OUT.DBF");
    std::vector<std::string> faults = t.VerifyIndex();
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().find("DATESENT"), std::string::npos) << faults.front();
    t.GoToRecord(1);
    EXPECT_THROW(t.Edit(), EBadArgument);
    t.Append();
    EXPECT_THROW(t.Post(), EBadArgument);
  }
  std::string truncated = cdx.substr(0, 1000);
  WriteFile(dir.Path() / "OUT.CDX", truncated);
  XbaseTable t;
  try {
    // Read-only, a damaged index is an error rather than being set aside, and neither file is
    // touched.
    t.OpenReadOnly(dir.Path(), "OUT.DBF");
    ADD_FAILURE() << "opened";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("OUT.CDX"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dir.Path() / "OUT.CDX"), truncated);
  EXPECT_EQ(ReadFile(dir.Path() / "OUT.DBF"), dbf);
}

// Random damage anywhere in either file: an error or a set-aside index,
// never a crash or a hang.
TEST_F(DamagedFiles, RandomDamageNeverCrashes) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::string d = dbf, c = cdx;
    // Every fourth round changes bytes in the first 300 of the table; the other rounds change the
    // index anywhere. Between 1 and 8 bytes are changed each time.
    bool hitTable = round % 4 == 0;
    std::string& victim = hitTable ? d : c;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n; ++k) {
      size_t at = hitTable ? rng() % 300 : rng() % victim.size();
      victim[at] = static_cast<char>(rng());
    }
    WriteFile(dir.Path() / "OUT.DBF", d);
    WriteFile(dir.Path() / "OUT.CDX", c);
    std::error_code ec;
    fs::remove(dir.Path() / "OUT.CDX.damaged", ec);
    XbaseTable t;
    try {
      t.Open(dir.Path(), "OUT.DBF", true);
      for (int o = 0; o <= t.TagCount(); ++o) {
        t.SetOrderByNumber(o);
        Walk(t);
        WalkBack(t);
        t.VisibleCount();
      }
      t.VerifyIndex();
      if (t.RecordCount() > 0) {
        t.First();
        if (!t.Eof()) {
          t.Edit();
          t.SetString(0, "changed");
          t.Post();
        }
      }
    } catch (const ETvException&) {
    }
  }
}

}  // namespace
}  // namespace tv
