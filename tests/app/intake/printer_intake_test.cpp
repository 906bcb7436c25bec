#include "app/intake/printer_intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/intake/printed_fax_files.h"
#include "app/intake/printer_settings.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace tv;

namespace {

class IntakeTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(send_ / name, std::ios::binary) << text;
  }
  bool Exists(const std::string& name) const { return fs::exists(send_ / name); }
  TIntakeReport TakeIn() { return ProcessExtraPDFaxFiles(send_, append_); }
  // One row per line: FAXDOC|PHONE|RECIPIENT|SUBJECT.
  std::vector<std::string> rows_;
  bool failAppend_ = false;
  TAppendPrintedFax append_ = [this](const TPrintedFax& fax) {
    if (failAppend_) throw EInOutError(ecDiskFull, "disk full");
    rows_.push_back(fax.faxDoc + "|" + fax.values.phone + "|" + fax.values.recipient + "|" +
                    fax.values.subject);
  };
  test::TempFolder temp_{"telvane-intake"};
  const fs::path send_ = temp_.Path();
};

TEST_F(IntakeTest, EveryCompletePairBecomesARowAndItsHandOverFileGoes) {
  Write("B.APF", "fax b");
  Write("B.JFD", "555 0101\r\nBob\r\nSecond\r\nignored\r\n");
  Write("a.apf", "fax a");
  Write("a.jfd", "555 0100\nAnn\nFirst");  // lower case, LF, no last line end
  const TIntakeReport report = TakeIn();
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.imported, 2);
  EXPECT_TRUE(report.incomplete.empty());
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(rows_, (std::vector<std::string>{"B.APF|555 0101|Bob|Second", "a.apf|555 0100|Ann|First"}));
  EXPECT_FALSE(Exists("a.jfd"));
  EXPECT_FALSE(Exists("B.JFD"));
  EXPECT_TRUE(Exists("a.apf"));  // the fax belongs to its row from now on
  rows_.clear();
  EXPECT_FALSE(TakeIn().found);
  EXPECT_TRUE(rows_.empty());
}

TEST_F(IntakeTest, AHandOverFileWaitsForItsFax) {
  Write("PRT00000.JFD", "1\r\n2\r\n3\r\n");
  TIntakeReport report = TakeIn();
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.imported, 0);
  EXPECT_TRUE(report.problems.empty());  // no message for a fax on its way
  EXPECT_TRUE(Exists("PRT00000.JFD"));
  Write("prt00000.apf", "fax");  // its fax, in another letter case
  report = TakeIn();
  EXPECT_EQ(report.imported, 1);
  EXPECT_EQ(rows_, std::vector<std::string>{"prt00000.apf|1|2|3"});
  EXPECT_FALSE(Exists("PRT00000.JFD"));
}

TEST_F(IntakeTest, AShortHandOverFileStillBringsItsFaxInAndIsReported) {
  Write("ONE.APF", "fax");
  Write("ONE.JFD", "555 0100\r\nAnn\r\n");
  Write("NONE.APF", "fax");
  Write("NONE.JFD", "");
  const TIntakeReport report = TakeIn();
  EXPECT_EQ(report.imported, 2);
  EXPECT_EQ(report.incomplete, (std::vector<std::string>{"NONE.JFD", "ONE.JFD"}));
  EXPECT_EQ(rows_, (std::vector<std::string>{"NONE.APF|||", "ONE.APF|555 0100|Ann|"}));
  EXPECT_FALSE(Exists("ONE.JFD"));
}

TEST_F(IntakeTest, APairStaysWhenItsRowCannotBeWritten) {
  Write("X.APF", "fax");
  Write("X.JFD", "1\r\n2\r\n3\r\n");
  failAppend_ = true;
  const TIntakeReport report = TakeIn();
  EXPECT_EQ(report.imported, 0);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("X.JFD"), std::string::npos);
  EXPECT_TRUE(Exists("X.JFD"));
  failAppend_ = false;
  EXPECT_EQ(TakeIn().imported, 1);  // taken in once it can be
}

// A name the table cannot keep, or could not show on one line, is replaced
// by a free "PRTnnnnn.APF" before the row is written.
TEST_F(IntakeTest, AFaxNameTooLongForTheTableIsRenamedFirst) {
  for (const std::string base : {"quarterly-report", "a\nb", "\x1b[2J", "x\ty"}) {
    rows_.clear();
    Write(base + ".APF", "fax");
    Write(base + ".JFD", "1\r\n2\r\n3\r\n");
    Write("PRT00000.APF", "another fax");
    EXPECT_EQ(TakeIn().imported, 1) << base;
    EXPECT_EQ(rows_, std::vector<std::string>{"PRT00001.APF|1|2|3"}) << base;
    EXPECT_EQ(test::ReadFileText(send_ / "PRT00001.APF"), "fax") << base;
    EXPECT_FALSE(Exists(base + ".APF")) << base;
    EXPECT_FALSE(Exists(base + ".JFD")) << base;
    fs::remove(send_ / "PRT00001.APF");
  }
}

TEST_F(IntakeTest, HandOverFilesThatCannotBeReadOrRemovedBringNothingIn) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  Write("R.APF", "fax");
  Write("R.JFD", "1\r\n2\r\n3\r\n");
  ::chmod((send_ / "R.JFD").c_str(), 0);
  TIntakeReport report = TakeIn();
  EXPECT_EQ(report.imported, 0);
  ASSERT_EQ(report.problems.size(), 1u);
  ::chmod((send_ / "R.JFD").c_str(), 0644);
  // A folder that does not let the file go would bring the fax in again and
  // again.
  ::chmod(send_.c_str(), 0555);
  report = TakeIn();
  ::chmod(send_.c_str(), 0755);
  EXPECT_EQ(report.imported, 0);
  EXPECT_TRUE(rows_.empty());
}

TEST(HandOverFile, ValuesStayOnTheirLines) {
  test::TempFolder temp("telvane-handover");
  THandOver values{"555\n0100", "Ann\r\nExample", "Re:\tthe\x01 plan "};
  ASSERT_EQ(WriteHandOverFile(temp / "PRT00000.APF", values), 0);
  EXPECT_EQ(test::ReadFileText(temp / "PRT00000.JFD"), "555 0100\r\nAnn  Example\r\nRe: the  plan\r\n");
  EXPECT_EQ(fs::status(temp / "PRT00000.JFD").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Written beside a pair that is there already, it refuses to replace it.
  EXPECT_EQ(WriteHandOverFile(temp / "PRT00000.APF", values), EEXIST);
  THandOver read;
  EXPECT_EQ(ReadHandOverFile(temp / "PRT00000.JFD", read), 3);
  EXPECT_EQ(read.recipient, "Ann  Example");
  // A value that opens with a byte order mark loses it: on the first line
  // the reader would take it for the file's own.
  ASSERT_EQ(WriteHandOverFile(temp / "PRT00001.APF", {" \xEF\xBB\xBF" "0301", "B", "C"}), 0);
  EXPECT_EQ(ReadHandOverFile(temp / "PRT00001.JFD", read), 3);
  EXPECT_EQ(read.phone, "0301");
  // Older files in code page 1252, with a byte order mark or not.
  std::ofstream(temp / "old.jfd", std::ios::binary) << "\xEF\xBB\xBF" "1\r\nM\xFCller\r\n\x80 5\r\n";
  EXPECT_EQ(ReadHandOverFile(temp / "old.jfd", read), 3);
  EXPECT_EQ(read.phone, "1");
  EXPECT_EQ(read.recipient, "M\xC3\xBCller");
  EXPECT_EQ(read.subject, "\xE2\x82\xAC 5");
  EXPECT_EQ(ReadHandOverFile(temp / "missing.jfd", read), -1);
  // Only the hidden temporary names it used are gone.
  for (const auto& entry : fs::directory_iterator(temp.Path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// A hand-over file written by any program, with values that would move
// lines of the table or a log, reach the modem as a second command, or look
// like paths and options: each becomes one line of plain text in its row,
// and the fax keeps the name the folder gave it.
TEST_F(IntakeTest, HostileHandOverValuesBecomePlainTextInTheRow) {
  const struct {
    std::string line;
    std::string value;
  } cases[] = {
      {"555\rATH0", "555 ATH0"},
      {std::string("555\0" "0100", 8), "555 0100"},
      {"\x1b[2J\x07" "Ann", "[2J Ann"},
      {"\t../../etc/passwd\v", "../../etc/passwd"},
      {"-x; rm -rf ~ $(id)", "-x; rm -rf ~ $(id)"},
      {std::string(5000, 'L'), std::string(5000, 'L')},
  };
  for (const auto& c : cases) {
    rows_.clear();
    Write("PRT00000.APF", "fax");
    Write("PRT00000.JFD", c.line + "\r\n" + c.line + "\n" + c.line + "\r\n");
    const TIntakeReport report = TakeIn();
    EXPECT_EQ(report.imported, 1);
    EXPECT_EQ(rows_, std::vector<std::string>{"PRT00000.APF|" + c.value + "|" + c.value + "|" + c.value})
        << c.value.substr(0, 40);
    EXPECT_FALSE(Exists("PRT00000.JFD"));
  }
}

// ZTOutPath is used only when it names a folder the way Telvane writes it:
// an absolute path of printable characters that does not climb with "..".
TEST(PrinterSettings, OnlyAPlainAbsoluteFolderIsTakenFromTheSettingsFile) {
  test::TempFolder temp("telvane-ztpd");
  const struct {
    std::string value;
    bool taken;
  } cases[] = {
      {"/home/ann/.local/share/telvane/SEND/", true},
      {"/srv/fax/Send Folder/", true},
      {"", false},
      {"SEND/", false},
      {"../x", false},
      {"-x", false},
      {"~/SEND", false},
      {"/home/ann/../../etc/", false},
      {"/tmp/a\x1b" "b/", false},
      {std::string("/tmp/a\0" "b/", 8), false},
      {"/" + std::string(5000, 'd') + "/", false},
  };
  for (const auto& c : cases) {
    std::ofstream(temp / "ZTPD.INI", std::ios::binary) << "[Location]\r\nZTOutPath=" << c.value << "\r\n";
    EXPECT_EQ(ReadPrinterOutPath(temp / "ZTPD.INI").has_value(), c.taken) << c.value.substr(0, 40);
    EXPECT_EQ(IsPlainFolderSetting(c.value), c.taken) << c.value.substr(0, 40);
  }
  // Telvane itself writes the folder absolute, whatever its working folder.
  const fs::path before = fs::current_path();
  fs::current_path(temp.Path());
  EXPECT_EQ(WritePrinterSettings(temp / "ZTPD.INI", "data/SEND", "/usr/bin/telvane"), 0);
  fs::current_path(before);
  EXPECT_EQ(ReadPrinterOutPath(temp / "ZTPD.INI"), temp.Path() / "data/SEND/");
}

}  // namespace
