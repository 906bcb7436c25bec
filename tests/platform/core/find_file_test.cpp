/*
 * Checks a lookup of a name in one folder that ignores case. FindFileNoCase returns the stored
 * entry, whether file or folder, preferring the exact spelling. When nothing matches, or the
 * folder is missing, it returns the folder joined with the name as given, and FileExistsNoCase
 * reports whether any match exists.
 */
#include "platform/core/find_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(FindFileNoCase, FindsStoredNamesWhateverTheirCase) {
  const test::TempFolder folder("telvane-find");
  std::ofstream(folder / "body.apf") << "lower";
  EXPECT_EQ(FindFileNoCase(folder.Path(), "BODY.APF"), folder / "body.apf");
  EXPECT_TRUE(FileExistsNoCase(folder.Path(), "Body.Apf"));
  EXPECT_FALSE(FileExistsNoCase(folder.Path(), "OTHER.APF"));
  EXPECT_EQ(FindFileNoCase(folder.Path(), "OTHER.APF"), folder / "OTHER.APF");
  EXPECT_EQ(FindFileNoCase(folder / "missing", "X.APF"), folder / "missing" / "X.APF");
  // A folder is found like a file.
  fs::create_directory(folder / "Send");
  EXPECT_EQ(FindFileNoCase(folder.Path(), "SEND"), folder / "Send");
  // The exact spelling wins when both exist.
  std::ofstream(folder / "BODY.APF") << "upper";
  EXPECT_EQ(FindFileNoCase(folder.Path(), "BODY.APF"), folder / "BODY.APF");
}

}  // namespace
}  // namespace tv
