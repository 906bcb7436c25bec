// A table that fills its disk: the append that finds no room fails with the
// disk's message, every row posted before it stays, and the table opens and
// checks sound on the full disk; once there is room again it takes rows as
// before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_table.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// The outgoing list's fields and tags, as the fax store makes them.
void MakeTable(const fs::path& dir) {
  std::vector<XbaseField> fields = {{"SUBJECT", 'C', 50, 0},  {"DATESENT", 'D', 8, 0},
                                    {"TIMESENT", 'C', 5, 0},  {"RECIPIENT", 'C', 35, 0},
                                    {"CODES", 'C', 25, 0},    {"ARCHIVED", 'L', 1, 0}};
  if (CreateTableFile(dir / "ZTOUT.DBF", "ZTOUT", kXbaseTableTypeFoxPro, fields) != ecOK)
    throw std::runtime_error("cannot create the table");
  XbaseTable t;
  t.Open(dir, "ZTOUT.DBF", true);
  t.CreateIndexTags({{"DATESENT", "DTOS(DATESENT)+TIMESENT", ".not. deleted()", true, false},
                     {"SUBJECT", "UPPER(SUBJECT)", ".not. deleted()", false, false},
                     {"RECIPIENT", "UPPER(RECIPIENT)", ".not. deleted()", false, false},
                     {"CODES", "UPPER(CODES)", ".not. deleted()", false, false},
                     {"ARCHIVED", "ARCHIVED", ".not. deleted()", false, false}});
}

// What a table holds, in a few words for the report: its rows, whether its
// index is attached, and the faults its tags show.
std::string Describe(const fs::path& dir) {
  XbaseTable t;
  t.Open(dir, "ZTOUT.DBF", true);
  std::ostringstream out;
  out << "rows " << t.RecordCount() << " attached "
      << (t.IndexStatus() == XbaseIndexStatus::isAttached) << " tags " << t.TagCount()
      << " faults " << t.VerifyIndex().size();
  t.SetOrderByName("SUBJECT");
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) ++n;
  out << " in-order " << n;
  return out.str();
}

std::map<std::string, std::string> ReadReport(const fs::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

TEST(XbaseDiskFull, AnAppendThatFindsNoRoomLosesNothingPosted) {
  test::TempFolder temp("tv-xbase-full");
  const fs::path small = temp / "small";
  const fs::path after = temp / "after";
  const fs::path report = temp / "report.txt";
  const test::SmallDiskRun run = test::RunOnSmallDisk(small, 160, [&] {
    std::ofstream out(report);
    try {
      MakeTable(small);
      XbaseTable t;
      t.Open(small, "ZTOUT.DBF", true);
      int posted = 0;
      auto post = [&] {
        t.Append();
        t.SetString("SUBJECT", "Fax number " + std::to_string(posted));
        t.SetString("RECIPIENT", "Recipient " + std::to_string(posted * 7919 % 1000));
        t.SetDate("DATESENT", "2024031" + std::to_string(posted % 10));
        t.SetString("TIMESENT", "10:" + std::to_string(10 + posted % 50));
        t.Post();
        ++posted;
      };
      try {
        while (posted < 100000) post();
      } catch (const ETvException& e) {
        t.Cancel();
        out << "code " << e.ErrorCode() << "\n" << "message " << e.what() << "\n";
      }
      out << "posted " << posted << "\n";
      // Refused again while the disk stays full, without harm.
      try {
        post();
        out << "again posted\n";
      } catch (const ETvException& e) {
        t.Cancel();
        out << "again " << e.ErrorCode() << "\n";
      }
      t.Close();
      // Opened again on the full disk, as the program would at its next start.
      out << "full " << Describe(small) << "\n";
      // Room again: the same table takes rows as before.
      if (!test::ResizeSmallDisk(small, 1024)) throw std::runtime_error("the disk cannot grow");
      t.Open(small, "ZTOUT.DBF", true);
      for (int i = 0; i < 20; ++i) post();
      t.Close();
      out << "total " << posted << "\n";
      out << "room " << Describe(small) << "\n";
      fs::create_directories(after);
      for (const auto& entry : fs::directory_iterator(small))
        fs::copy_file(entry.path(), after / entry.path().filename());
    } catch (const std::exception& e) {
      out << "broken " << e.what() << "\n";
      return 1;
    }
    return 0;
  });
  ASSERT_EQ(0, run.status) << "the table could not be made or read:\n"
                           << ReadReport(report)["broken"];
  std::map<std::string, std::string> r = ReadReport(report);
  SCOPED_TRACE(run.mounted ? "a small file system" : "a limit on file sizes");
  // The append that found no room says so, naming the file.
  EXPECT_EQ(std::to_string(ecDiskFull), r["code"]) << r["message"];
  EXPECT_NE(std::string::npos, r["message"].find("ZTOUT")) << r["message"];
  const int posted = std::stoi(r["posted"]);
  EXPECT_GT(posted, 100) << "the disk filled too early to show anything";
  const std::string sound = "rows " + std::to_string(posted) + " attached 1 tags 5 faults 0 in-order " +
                            std::to_string(posted);
  EXPECT_EQ(std::to_string(ecDiskFull), r["again"]);
  EXPECT_EQ(sound, r["full"]) << "opened again on the full disk";
  const int total = std::stoi(r["total"]);
  EXPECT_EQ(posted + 20, total);
  const std::string grown = "rows " + std::to_string(total) + " attached 1 tags 5 faults 0 in-order " +
                            std::to_string(total);
  EXPECT_EQ(grown, r["room"]) << "once the disk has room again";
  EXPECT_EQ(grown, Describe(after)) << "copied to a disk with room";
}

}  // namespace
}  // namespace tv
