// The shipped cover templates are what the template writer makes of their
// descriptions, and the writer reads what it writes.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <fstream>

#include "app/covers/cover_design.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tools/telvane-cover-template/cover_description.h"

namespace fs = std::filesystem;

namespace {

// Goes four folders up from TELVANE_TEST_DATA and into resources/covers, where the shipped
// templates sit and their descriptions are kept in source/.
const fs::path kCovers = fs::path(TELVANE_TEST_DATA).parent_path().parent_path().parent_path().parent_path() /
                         "resources" / "covers";

// The template writer's command, taken from TELVANE_COVER_TEMPLATE.
std::string Tool() { return getenv("TELVANE_COVER_TEMPLATE"); }

// Sorted so the order is stable and zt0001.cover comes first.
std::vector<fs::path> Descriptions() {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(kCovers / "source")) {
    if (e.path().extension() == ".cover") found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(CoverTemplates, TheShippedTemplatesAreWhatTheirDescriptionsMake) {
  const std::vector<fs::path> descriptions = Descriptions();
  ASSERT_GE(descriptions.size(), 3u);
  EXPECT_EQ(descriptions[0].filename(), "zt0001.cover");
  tv::test::TempFolder temp("telvane-templates");
  std::string command = Tool();
  // All descriptions go to one run, each quoted for the shell; stderr is merged so a failure shows
  // the writer's output.
  for (const fs::path& d : descriptions) command += " '" + d.string() + "'";
  int status = -1;
  const std::string out = tv::test::RunCommand(command + " -o '" + temp.Path().string() + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  for (const fs::path& d : descriptions) {
    const std::string name = d.stem().string();
    SCOPED_TRACE(name);
    for (const char* ext : {".fct", ".des"}) {
      // Every made .fct and .des must match the shipped file byte for byte.
      EXPECT_EQ(tv::test::ReadFileText(temp / (name + ext)), tv::test::ReadFileText(kCovers / (name + ext)))
          << name << ext << " is not what its description makes: run telvane-cover-template "
          << "resources/covers/source/*.cover -o resources/covers";
    }
    // A preview picture a sixth of the page, in shades of grey.
    const QImage preview(QString::fromStdString((kCovers / (name + ".bmp")).string()));
    // 288 is 1728 / 6, and 359 is 2156 / 6 rounded down from 359.33.
    EXPECT_EQ(preview.size(), QSize(288, 359));
    bool complete = false;
    // The shipped design must read back whole, with more than five objects.
    EXPECT_GT(tv::ReadCoverDesignFile(kCovers / (name + ".fct"), &complete).size(), 5u);
    EXPECT_TRUE(complete);
  }
}

TEST(CoverTemplates, ADesignFileDescribedIsMadeAgainByteForByte) {
  for (const fs::path& d : Descriptions()) {
    const fs::path fct = kCovers / (d.stem().string() + ".fct");
    int status = -1;
    // --describe turns a design file into description text; parsing that text and encoding it
    // again must give the same bytes, and its description plus CRLF must equal the .des file.
    const std::string text = tv::test::RunCommand(Tool() + " --describe '" + fct.string() + "'", status);
    ASSERT_EQ(status, 0) << text;
    tv::TCoverDescription design;
    std::string error;
    ASSERT_TRUE(tv::ParseCoverDescription(text, design, error)) << error << "\n" << text;
    EXPECT_EQ(tv::CoverDesignBytes(design), tv::test::ReadFileText(fct)) << fct;
    EXPECT_EQ(design.description + "\r\n", tv::test::ReadFileText(kCovers / (d.stem().string() + ".des")));
  }
}

TEST(CoverTemplates, DescriptionsSayWhereTheyAreWrong) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"text x=1 \"open", "line 1: a quoted text is not closed"},
      {"\n\ncircle x=1", "line 3: unknown object \"circle\""},
      {"text x=one", "line 1: \"one\" is no value for x"},
      {"shape fill=purple", "line 1: \"purple\" is no value for fill"},
      {"field value=nobody", "line 1: \"nobody\" is no value for value"},
      {"text colour=red", "line 1: unknown key \"colour\""},
      {"text bolder", "line 1: \"bolder\" is neither a key=value, a style nor a quoted text"},
      {"object x=1", "line 1: an object line needs kind=N"},
      {"description plain", "line 1: description needs one quoted text"},
  };
  for (const Case& c : cases) {
    tv::TCoverDescription design;
    std::string error;
    EXPECT_FALSE(tv::ParseCoverDescription(c.text, design, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  tv::TCoverDescription design;
  std::string error;
  // Shows comments after #, escaped quotes, an object line keeping its raw kind,
  // value=sender-voice becoming field index 8, the bold style and a quoted font name.
  ASSERT_TRUE(tv::ParseCoverDescription(
      "# comment\ndescription \"A \\\"quoted\\\" one\"\n\nobject kind=7 x=-3 y=4 # note\n"
      "field x=1 y=2 value=sender-voice size=12 bold \"Gr\xC3\xBC\xC3\x9F\" font=\"Courier New\"\n",
      design, error)) << error;
  EXPECT_EQ(design.description, "A \"quoted\" one");
  ASSERT_EQ(design.objects.size(), 2u);
  EXPECT_EQ(design.objects[0].Kind, 7);
  EXPECT_EQ(design.objects[0].Left, -3);
  EXPECT_EQ(design.objects[1].FieldIndex, 8);
  EXPECT_EQ(design.objects[1].FontName, "Courier New");
  EXPECT_TRUE(design.objects[1].Bold);
  // Texts go into the design file in code page 1252 where they can.
  EXPECT_NE(tv::CoverDesignBytes(design).find("Gr\xFC\xDF"), std::string::npos);

  tv::test::TempFolder temp("telvane-templates");
  std::ofstream(temp / "bad.cover") << "text x=1\nline y=\n";
  int status = -1;
  // --check prefixes the error with the file's name and exits with status 1; "y=" has an empty
  // value.
  const std::string out = tv::test::RunCommand(Tool() + " --check '" + (temp / "bad.cover").string() + "' 2>&1", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("bad.cover: line 2: \"\" is no value for y"), std::string::npos) << out;
}

}  // namespace
