/*
 * Checks TIniFile, which loads an INI file into sections and keys matched without regard to case.
 * It reads strings, integers and bools with defaults, and changes values by editing the loaded
 * lines in place. Save writes CRLF line ends through a temporary file, and the old file is left
 * whole when that write fails. WriteIniString and ReadIniString do a load, change and save, or a
 * load and read, in one call.
 */
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/error_codes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void Put(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string Get() const { return tv::test::ReadFileText(path_); }
  tv::test::TempFolder temp_{"telvane-ini"};
  const fs::path dir_ = temp_.Path();
  const fs::path path_ = dir_ / "ZT.INI";
};

TEST_F(IniFileTest, ReadsBothLineEndsWithoutRegardToCase) {
  // Both texts differ only in LF against CRLF line ends. Values lose their surrounding spaces:
  // "Name = Ann Smith " reads as "Ann Smith".
  for (const char* text : {"; settings\n[User]\nName = Ann Smith \nFax=555\n[Modem]\nComPort=2\n",
                           "; settings\r\n[User]\r\nName = Ann Smith \r\nFax=555\r\n[Modem]\r\nComPort=2\r\n"}) {
    Put(text);
    tv::TIniFile ini(path_);
    ASSERT_EQ(ini.Load(), tv::ecOK);
    EXPECT_EQ(ini.ReadString("user", "NAME", "?"), "Ann Smith");
    EXPECT_EQ(ini.ReadString("USER", "fax", "?"), "555");
    EXPECT_EQ(ini.ReadInteger("modem", "comport", -1), 2);
    EXPECT_EQ(ini.ReadString("Modem", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Nowhere", "Name", "dflt"), "dflt");
    // A key of another section is not seen.
    EXPECT_EQ(ini.ReadString("Modem", "Name", "dflt"), "dflt");
  }
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
  tv::TIniFile ini(path_);
  // A missing file still loads with ecOK and no sections, so every read returns its default.
  EXPECT_EQ(ini.Load(), tv::ecOK);
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_EQ(ini.ReadInteger("Dialing", "RetryWait", 60), 60);
}

TEST_F(IniFileTest, IntegerRules) {
  struct Case { const char* text; int expected; };
  const Case cases[] = {
      {"31", 31},         {"-1", -1},       {"+7", 7},        {"0x1F", 31},
      {"0X1f", 31},       {"0x", 99},       {"0xZZ", 99},     {"abc", 99},
      {"12abc", 99},      {"", 99},         {"  42 ", 42},    {"0xFFFFFFFF", -1},
      {"2147483647", 2147483647},           {"2147483648", 99}, {"-2147483648", INT_MIN},
      {"1.5", 99},        {"0", 0},
  };
  for (const Case& c : cases) {
    // Decimal numbers with a sign, hex after 0x or 0X, and surrounding spaces are accepted;
    // anything else returns the default. "0xFFFFFFFF" wraps to -1, while decimal 2147483648 is out
    // of range and gives 99.
    EXPECT_EQ(tv::IniStringToInt(c.text, 99), c.expected) << '"' << c.text << '"';
  }
  Put("[Hints]\r\nOn=0\r\n[X]\r\nB=junk\r\n");
  tv::TIniFile ini(path_);
  ini.Load();
  // "0" reads as false, and a value that is no number gives the default, whichever it is.
  EXPECT_FALSE(ini.ReadBool("Hints", "On", true));
  EXPECT_TRUE(ini.ReadBool("X", "B", true));   // does not convert: default
  EXPECT_FALSE(ini.ReadBool("X", "B", false));
}

TEST_F(IniFileTest, UpdatesInPlaceAndKeepsEverythingElse) {
  Put("; kept comment\n[User]\nNAME=old\nColour=blue\n\n[Modem]\nComPort=1\n; tail\n");
  tv::TIniFile ini(path_);
  ASSERT_EQ(ini.Load(), tv::ecOK);
  ini.WriteString("user", "Name", "new value");  // in place, spelling of the file kept
  ini.WriteString("User", "Fax", "555");         // end of its section, before the blank
  ini.WriteInteger("Modem", "FaxClass", 2);      // after the last key line of the section
  ini.WriteBool("Hints", "On", true);            // new section at the end
  ASSERT_EQ(ini.Save(), tv::ecOK);
  // Every line is saved with CRLF, even though the file was read with LF.
  EXPECT_EQ(Get(),
            "; kept comment\r\n[User]\r\nNAME=new value\r\nColour=blue\r\nFax=555\r\n\r\n"
            "[Modem]\r\nComPort=1\r\n; tail\r\nFaxClass=2\r\n[Hints]\r\nOn=1\r\n");
  tv::TIniFile again(path_);
  again.Load();
  // Keys and Sections keep the file's spelling and order: "NAME" stays as it was, and the keys
  // that were added follow.
  EXPECT_EQ(again.Keys("USER"), (std::vector<std::string>{"NAME", "Colour", "Fax"}));
  EXPECT_EQ(again.Sections(), (std::vector<std::string>{"User", "Modem", "Hints"}));
}

TEST_F(IniFileTest, ALineBreakInAValueAddsNoKeyOrSection) {
  // A value that reaches the file with line breaks (a name pasted from
  // elsewhere) must not write keys or sections of its own.
  struct Case { const char* value; const char* reads; };
  // Each CR or LF in a value becomes a space, so "\r\n" leaves two spaces, and the trailing space
  // from "Ann\r" is trimmed when the value is read back.
  const Case cases[] = {{"Ann\r\n[Modem]\r\nComPort=5", "Ann  [Modem]  ComPort=5"},
                        {"Ann\nComPort=5", "Ann ComPort=5"},
                        {"Ann\r", "Ann"}};
  for (const Case& c : cases) {
    const char* value = c.value;
    SCOPED_TRACE(value);
    Put("[User]\r\nName=old\r\n[Modem]\r\nComPort=1\r\n");
    tv::TIniFile ini(path_);
    ASSERT_EQ(ini.Load(), tv::ecOK);
    ini.WriteString("User", "Name", value);
    ini.WriteString("New", "Name", value);
    ASSERT_EQ(ini.Save(), tv::ecOK);
    tv::TIniFile again(path_);
    ASSERT_EQ(again.Load(), tv::ecOK);
    EXPECT_EQ(again.Sections(), (std::vector<std::string>{"User", "Modem", "New"}));
    EXPECT_EQ(again.Keys("User"), std::vector<std::string>{"Name"});
    EXPECT_EQ(again.Keys("New"), std::vector<std::string>{"Name"});
    EXPECT_EQ(again.ReadInteger("Modem", "ComPort", -1), 1);
    EXPECT_EQ(again.ReadString("User", "Name", "?"), c.reads);
    EXPECT_EQ(again.ReadString("New", "Name", "?"), c.reads);
  }
}

TEST_F(IniFileTest, OneCallHelpers) {
  ASSERT_EQ(tv::WriteIniString(path_, "Ports", "Com1", "/dev/ttyACM0"), tv::ecOK);
  // A second write spelled differently updates the same key, and the file keeps the first spelling
  // "Com1".
  ASSERT_EQ(tv::WriteIniString(path_, "ports", "COM1", "/dev/ttyUSB3"), tv::ecOK);
  EXPECT_EQ(tv::ReadIniString(path_, "PORTS", "com1", ""), "/dev/ttyUSB3");
  EXPECT_EQ(Get(), "[Ports]\r\nCom1=/dev/ttyUSB3\r\n");
}

TEST_F(IniFileTest, FailedWriteReportsAndLeavesOldFileWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Put("[User]\r\nName=old\r\n");
  tv::TIniFile ini(path_);
  ini.Load();
  ini.WriteString("User", "Name", "new");
  // A read-only folder stops Save from making its temporary file, and Save reports ecAccessDenied.
  chmod(dir_.c_str(), 0555);
  EXPECT_EQ(ini.Save(), tv::ecAccessDenied);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(Get(), "[User]\r\nName=old\r\n");
  // Only ZT.INI remains, so the failed save left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, FullDiskReportsAndLeavesOldFileWhole) {
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  // The temporary file is made a link to /dev/full, so writing it fails with
  // a full disk (this works for root too).
  Put("[User]\r\nName=old\r\n");
  fs::path temp = path_;
  // The link uses Save's temporary name, the file path followed by ".tmp" and the process id.
  temp += ".tmp" + std::to_string(::getpid());
  fs::create_symlink("/dev/full", temp);
  tv::TIniFile ini(path_);
  ini.Load();
  ini.WriteString("User", "Name", std::string(100000, 'x'));
  EXPECT_NE(ini.Save(), tv::ecOK);
  EXPECT_EQ(Get(), "[User]\r\nName=old\r\n");
}

}  // namespace
