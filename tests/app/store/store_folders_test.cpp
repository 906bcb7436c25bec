/*
 * Tests the helpers that name and place the fax files under the TELVANE_HOME folder. New names
 * take the lowest free number for a prefix, and a name taken in any letter case counts as taken.
 * Stored names resolve only to files inside their folder. When every number is taken, the call
 * raises EInOutError instead of returning a name. The receive counter falls back to a single spare
 * name, copying fails on the same file or any failed write, and folders are created on demand.
 */
#include "app/store/store_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FaxFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SEND is created before each test because the send-name generators look for taken names in
    // it.
    fs::create_directories(home_ / "SEND");
    setenv("TELVANE_HOME", home_.c_str(), 1);
  }
  void TearDown() override { unsetenv("TELVANE_HOME"); }
  static void Touch(const fs::path& p, const std::string& text = "x") {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& p) { return tv::test::ReadFileText(p); }
  tv::test::TempFolder temp_{"telvane-files"};
  const fs::path home_ = temp_.Path();
};

TEST_F(FaxFilesTest, GeneratorsTakeTheLowestFreeNumber) {
  // The numbers are five digits starting at 0. With 00000 and 00002 taken, 00001 is the lowest
  // free number.
  EXPECT_EQ(tv::SendFileName("FAX"), home_ / "SEND" / "FAX00000.APF");
  Touch(home_ / "SEND" / "FAX00000.APF");
  Touch(home_ / "SEND" / "FAX00002.APF");
  EXPECT_EQ(tv::SendFileName("FAX"), home_ / "SEND" / "FAX00001.APF");
  // A name taken in another letter case counts as taken.
  Touch(home_ / "SEND" / "fax00001.apf");
  EXPECT_EQ(tv::SendFileName("FAX"), home_ / "SEND" / "FAX00003.APF");
  // Prefixes and folders are independent.
  EXPECT_EQ(tv::SendFileName("FWD"), home_ / "SEND" / "FWD00000.APF");
  Touch(home_ / "SEND" / "COV00000.APF");
  EXPECT_EQ(tv::NewCoverFileName(), home_ / "SEND" / "COV00001.APF");
  EXPECT_EQ(tv::WorkFileName("FAX"), home_ / "FAX00000.APF");
  // A three-letter prefix, five digits and ".APF" give exactly 12 characters.
  EXPECT_LE(tv::SendFileName("COV").filename().string().size(), 12u);
}

// A name stored in a row is a bare name in its folder: found whatever its
// letter case, and nothing when it would lead out of the folder.
TEST_F(FaxFilesTest, StoredNamesStayInTheirFolder) {
  const fs::path send = home_ / "SEND";
  Touch(send / "fax00001.apf");
  Touch(home_ / "ZTOUT.DBF");
  struct Case {
    std::string name;
    fs::path found;
  };
  // The last case is 14 bytes long because of its embedded NUL, so it is not "FAX00001.APF"
  // followed by "x".
  const Case cases[] = {
      {"FAX00001.APF", send / "fax00001.apf"},
      {"FAX00002.APF", send / "FAX00002.APF"},  // not there: the name as given
      {"", {}},
      {".", {}},
      {"..", {}},
      {"../ZTOUT.DBF", {}},
      {"/etc/passwd", {}},
      {std::string("FAX00001.APF\0x", 14), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tv::StoredFilePath(send, c.name), c.found) << c.name;
  }
}

TEST_F(FaxFilesTest, FullPrefixRaisesInsteadOfReturningATakenName) {
  const fs::path folder = home_ / "full";
  fs::create_directories(folder);
  char name[32];
  // Every five-digit number 0 to 99999 is taken for the prefix FAX, which is 100000 empty files.
  for (int n = 0; n <= 99999; ++n) {
    std::snprintf(name, sizeof name, "FAX%05d.APF", n);
    std::ofstream(folder / name);
  }
  try {
    tv::FreeFaxFileName(folder, "FAX");
    FAIL() << "a taken name was returned";
  } catch (const tv::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), tv::ecNoMoreFiles);
    // The error message names the last number tried.
    EXPECT_NE(std::string(e.what()).find("FAX99999.APF"), std::string::npos) << e.what();
  }
  // Only the FAX prefix is exhausted, so COV still gets its first number.
  EXPECT_EQ(tv::FreeFaxFileName(folder, "COV"), folder / "COV00000.APF");
}

TEST_F(FaxFilesTest, ReceiveCounterNames) {
  const fs::path folder = home_ / "RECEIVE";
  fs::create_directories(folder);
  // Receive names have four digits and start at 1, not 0.
  EXPECT_EQ(tv::ReceiveCounterFileName(folder), folder / "FAX0001.APF");
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "FAX%04d.APF", n);
    std::ofstream(folder / name);
  }
  // With FAX0001 to FAX9999 all taken, the counter falls back to NONAME.APF. Once that name is
  // taken too, in any letter case, it throws.
  EXPECT_EQ(tv::ReceiveCounterFileName(folder), folder / "NONAME.APF");
  Touch(folder / "noname.apf");
  EXPECT_THROW(tv::ReceiveCounterFileName(folder), tv::EInOutError);
}

TEST_F(FaxFilesTest, CopyFaxFile) {
  // 2048 * 3 + 17 = 6161 bytes, past three whole 2048-byte blocks. The byte values i * 7 wrap
  // around and include NULs.
  std::string big(2048 * 3 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const fs::path a = home_ / "a.apf", b = home_ / "b.apf";
  Touch(a, big);
  // The longer old content of b must not survive the copy of shorter data.
  Touch(b, "old content that is longer than nothing");
  EXPECT_TRUE(tv::CopyFaxFile(a, b));
  EXPECT_EQ(Read(b), big);
  Touch(home_ / "empty.apf", "");
  EXPECT_TRUE(tv::CopyFaxFile(home_ / "empty.apf", b));
  EXPECT_EQ(Read(b), "");
  // Copying a file onto itself is refused, even when spelled differently, and the source stays
  // intact.
  EXPECT_FALSE(tv::CopyFaxFile(a, a));
  EXPECT_FALSE(tv::CopyFaxFile(a, home_ / "." / "a.apf"));  // same file, other spelling
  EXPECT_EQ(Read(a), big);
  EXPECT_FALSE(tv::CopyFaxFile(home_ / "missing.apf", b));
  EXPECT_FALSE(tv::CopyFaxFile(a, home_ / "no" / "such" / "folder.apf"));
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", home_ / "full.apf");
    // Linux /dev/full fails every write with a no-space error, so the copy must report false.
    EXPECT_FALSE(tv::CopyFaxFile(a, home_ / "full.apf"));  // a failed write is no success
  }
}

TEST_F(FaxFilesTest, ForceFolder) {
  EXPECT_TRUE(tv::ForceFolder(home_ / "x" / "y" / "z"));
  EXPECT_TRUE(fs::is_directory(home_ / "x" / "y" / "z"));
  // A trailing slash is accepted, and a folder that already exists counts as success.
  EXPECT_TRUE(tv::ForceFolder((home_ / "t").string() + "/"));
  EXPECT_TRUE(fs::is_directory(home_ / "t"));
  EXPECT_TRUE(tv::ForceFolder(home_ / "t"));  // already there
  // A relative path is refused and nothing is created.
  EXPECT_FALSE(tv::ForceFolder("ab"));
  EXPECT_FALSE(fs::exists("ab"));
  Touch(home_ / "file");
  // The folder cannot be made when a parent in its path is a file.
  EXPECT_FALSE(tv::ForceFolder(home_ / "file" / "sub"));
}

TEST_F(FaxFilesTest, FoldersAndArchiveFilter) {
  EXPECT_EQ(tv::SendFolder(), home_ / "SEND");
  EXPECT_EQ(tv::ReceiveFolder(), home_ / "RECEIVE");
  fs::create_directories(home_ / "receive");
  // A lower-case "receive" folder that already exists is used in place of the default spelling.
  EXPECT_EQ(tv::ReceiveFolder(), home_ / "receive");
  EXPECT_EQ(tv::ArchiveFilter(), ".not. archived");
  fs::create_directories(home_ / "covers");
  EXPECT_EQ(tv::CoversFolder(), home_ / "covers");
  EXPECT_TRUE(fs::exists(tv::HelpFolder() / "1009.html")) << tv::HelpFolder();
}

}  // namespace
