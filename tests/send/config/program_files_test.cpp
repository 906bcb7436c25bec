// Where the program finds its shipped files: beside an installed program in
// <prefix>/share/telvane, else (the build tree) in the source tree.
#include "send/config/program_files.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramFiles, AnInstalledProgramTakesItsPrefixesFilesAndABuildTreeTheSourceTrees) {
  tv::test::TempFolder root{"tv-prefix"};
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/telvane/help");
  fs::create_directories(root / "build/app");
  const fs::path source = fs::path(TELVANE_TEST_DATA).parent_path().parent_path().parent_path().parent_path() /
                          "resources";
  struct TCase {
    fs::path programFolder;
    const char* installed;
    const char* sourceName;
    fs::path expected;
  };
  const TCase cases[] = {
      {root / "usr/bin", "help", "help", root / "usr/bin/../share/telvane/help"},
      // Installed, but without templates: nothing of the prefix is made up.
      {root / "usr/bin", "Covers", "covers", source / "covers"},
      {root / "build/app", "help", "help", source / "help"},
      {fs::path(), "help", "help", source / "help"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.programFolder.string() + " " + c.installed);
    EXPECT_EQ(fs::weakly_canonical(tv::ShippedFilesOf(c.programFolder, c.installed, c.sourceName)),
              fs::weakly_canonical(c.expected));
  }
  // This test program lies in the build tree: the source tree's help pages.
  EXPECT_TRUE(fs::exists(tv::ShippedFiles("help", "help") / "1009.html"));
}

}  // namespace
