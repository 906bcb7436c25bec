/*
 * Tests the cover page renderer and the saving and loading of cover sheets. Each render test
 * passes a list of design objects to tv::DrawCoverPage and checks pixels of the 1728 by 2156 page
 * it returns, where a blank page has just one black pixel, in its bottom-right corner. The helpers
 * build objects, count black pixels, and box the pixels one render has that another lacks, which
 * isolates what a single object added. CoverSheetTest points TELVANE_HOME at a temporary folder
 * holding SEND and Covers with one template, then checks the APF cover and its FCD values file.
 */
#include "app/covers/cover_render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <fstream>

#include "app/covers/cover_sheet.h"
#include "images/apf/apf_file.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using tv::CoverDesignObject;

namespace {

// Makes the application on first use and keeps it for the whole process; argc and argv are static
// because Qt requires them to stay valid while the application lives.
QGuiApplication* App() {
  static int argc = 1;
  static char arg0[] = "cover_render_test";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app;
}

// Design coordinates are relative to the drawing area, so a page pixel is kOrigin plus the design
// coordinate in every check below.
constexpr int kOrigin = tv::kCoverAreaOrigin;

// Size defaults to zero; every field not set here keeps CoverDesignObject's default.
CoverDesignObject Object(int32_t kind, int x, int y, int w = 0, int h = 0) {
  CoverDesignObject o;
  o.Kind = kind;
  o.Left = x;
  o.Top = y;
  o.Width = w;
  o.Height = h;
  return o;
}

CoverDesignObject TextAt(int x, int y, const std::string& text) {
  CoverDesignObject o = Object(tv::okText, x, y);
  o.Text = text;
  return o;
}

// Only pure black counts, so grey edge pixels would not be found.
bool Black(const QImage& page, int x, int y) { return page.pixel(x, y) == qRgb(0, 0, 0); }

// Both bounds are inclusive, because QRect::right() and bottom() name the last pixel; the default
// area is the whole page.
int BlackCount(const QImage& page, QRect area = QRect(0, 0, tv::kCoverPageWidth, tv::kCoverPageHeight)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += Black(page, x, y) ? 1 : 0;
  }
  return n;
}

// The box around the pixels black in `a` but not in `b`.
QRect Difference(const QImage& a, const QImage& b) {
  // A null QRect grows by union with each pixel found and stays empty when `a` adds nothing, which
  // callers test with isEmpty().
  QRect box;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (Black(a, x, y) && !Black(b, x, y)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

class CoverRenderTest : public ::testing::Test {
 protected:
  // Makes sure the application exists before any font or image is made.
  void SetUp() override { App(); }
  QImage Draw(const std::vector<CoverDesignObject>& design, const std::string& message = "") {
    return tv::DrawCoverPage(design, values_, message);
  }
  // The cover values each Draw uses; tests set them before drawing.
  tv::TCoverValues values_;
};

// Point sizes become pixels at 96/72: 12 points give 16 pixels, and the default 20 points give
// 26.67, which rounds to 27.
TEST_F(CoverRenderTest, ArialIsLiberationSansAtTheScreensPixelsPerPoint) {
  CoverDesignObject o;
  const QFont font = tv::CoverObjectFont(o);
  EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
  EXPECT_EQ(font.pixelSize(), 27);  // 20 points at 96 pixels per inch
  o.FontSize = 12;
  EXPECT_EQ(tv::CoverObjectFont(o).pixelSize(), 16);
  // Glyphs are drawn in black and white only.
  const QImage page = Draw({TextAt(0, 0, "Telvane")});
  // Scans a 120 by 40 window at the text's origin for any grey pixel.
  for (int y = kOrigin; y < kOrigin + 40; ++y) {
    for (int x = kOrigin; x < kOrigin + 120; ++x) {
      const QRgb p = page.pixel(x, y);
      EXPECT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
    }
  }
}

// Kind 7 is not drawn, so both the empty design and three unknown objects give one black pixel, at
// (1727, 2155).
TEST_F(CoverRenderTest, ABlankDesignLeavesOnlyTheCornerPixel) {
  std::vector<CoverDesignObject> unknown(3, TextAt(10, 10, "never drawn"));
  for (CoverDesignObject& o : unknown) o.Kind = 7;
  for (const auto& design : {std::vector<CoverDesignObject>{}, unknown}) {
    const QImage page = Draw(design);
    EXPECT_EQ(page.size(), QSize(1728, 2156));
    EXPECT_EQ(BlackCount(page), 1);
    EXPECT_TRUE(Black(page, 1727, 2155));
  }
}

TEST_F(CoverRenderTest, TextsStartAtTheDrawingAreasOrigin) {
  const QImage page = Draw({TextAt(100, 200, "H")});
  // Comparing against an empty design leaves only the letter's ink in the box.
  const QRect box = Difference(page, Draw({}));
  const QFontMetrics metrics(tv::CoverObjectFont(CoverDesignObject()));
  // The cell's top-left corner is at (x, y): the letter's top lies on the
  // font's ascent line, its left edge at its bearing.
  EXPECT_NEAR(box.left(), kOrigin + 100, 4);
  // "H" stands on the baseline, which lies ascent rows below the cell's top, so its last inked row
  // is kOrigin + 200 + ascent - 1.
  EXPECT_EQ(box.bottom(), kOrigin + 200 + metrics.ascent() - 1);
}

TEST_F(CoverRenderTest, FieldsShowTheirCoverValueOrTheirOwnText) {
  // Index 3 shows Recipient and 8 SenderVoice; indexes 9 and -1 are expected to show the object's
  // own text instead.
  values_.Recipient = "Ann Example";
  values_.SenderVoice = "555 0198";
  struct Case {
    int index;
    std::string shows;
  } cases[] = {{3, "Ann Example"}, {8, "555 0198"}, {9, "own text"}, {-1, "own text"}};
  for (const Case& c : cases) {
    CoverDesignObject field = TextAt(50, 60, "own text");
    field.Kind = tv::okField;
    field.FieldIndex = c.index;
    EXPECT_EQ(Draw({field}), Draw({TextAt(50, 60, c.shows)})) << c.index;
  }
}

TEST_F(CoverRenderTest, EachFlagsXFallsJustAfterItsOpeningBracket) {
  const CoverDesignObject line = Object(tv::okFlagLine, 20, 300);
  // With no flag set, the flag line draws nothing but the corner pixel.
  EXPECT_EQ(BlackCount(Draw({line})), 1) << "a flag line without a set flag is drawn";
  // The flag line's text drawn as plain text has no X, so its difference from a flagged render is
  // just the X.
  const QImage plain = Draw({TextAt(20, 300, tv::kCoverFlagLine)});
  const QFontMetrics metrics(tv::CoverObjectFont(line));
  const int xWidth = metrics.horizontalAdvance("X");
  for (int flag = 0; flag < tv::kCoverFlagCount; ++flag) {
    SCOPED_TRACE(tv::kCoverFlagNames[flag]);
    values_ = tv::TCoverValues();
    values_.Flags[flag] = true;
    const QRect x = Difference(Draw({line}), plain);
    ASSERT_FALSE(x.isEmpty());
    // The bracket ends at the origin plus x plus the advance of the prefix, which is all the flag
    // line's text up to and including this flag's opening bracket; the X must start no more than
    // one pixel before it and end within one X width after it.
    const int bracket = kOrigin + 20 + metrics.horizontalAdvance(QString::fromStdString(tv::CoverFlagPrefix(flag)));
    EXPECT_GE(x.left(), bracket - 1);
    EXPECT_LE(x.right(), bracket + xWidth);
  }
  EXPECT_EQ(tv::CoverFlagPrefix(0), "[");
  // Flag 4's prefix covers the four earlier "[  ]" entries and their names, then the fifth opening
  // bracket.
  EXPECT_EQ(tv::CoverFlagPrefix(4), "[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [");
}

TEST_F(CoverRenderTest, ShapesAndLinesLieWhereTheirRecordsSay) {
  // A 200 by 100 shape at (100, 100) with the given shape kind, fill and pen width.
  auto shape = [](int kind, int fill, int pen) {
    CoverDesignObject o = Object(tv::okShape, 100, 100, 200, 100);
    o.ShapeKind = kind;
    o.Fill = fill;
    o.PenWidth = pen;
    return o;
  };
  const int x = kOrigin + 100, y = kOrigin + 100;
  QImage page = Draw({shape(0, 0, 3)});
  EXPECT_TRUE(Black(page, x, y + 50));        // left edge
  EXPECT_TRUE(Black(page, x + 100, y));       // top edge
  // The pen stays inside the rectangle, so the right edge is inked at x + 199 and nothing at x +
  // 201.
  EXPECT_TRUE(Black(page, x + 199, y + 50));  // right edge, inside (r, b)
  EXPECT_FALSE(Black(page, x + 201, y + 50));
  EXPECT_FALSE(Black(page, x + 100, y + 50));  // transparent inside
  // Fill 0 leaves the inside transparent, 1 paints white, 2 paints black.
  page = Draw({shape(1, 2, 1)});
  EXPECT_TRUE(Black(page, x + 100, y + 50));  // filled black
  // A fill of 3 keeps what the object before left: black after a black
  // fill (drawn elsewhere), transparent after a text.
  CoverDesignObject elsewhere = shape(0, 2, 1);
  // Moved to x 600 so its own black fill does not reach the tested point; only the fill it leaves
  // carries over.
  elsewhere.Left = 600;
  EXPECT_TRUE(Black(Draw({elsewhere, shape(0, 3, 1)}), x + 100, y + 50));
  // A text object between the two resets the kept fill to transparent.
  EXPECT_FALSE(Black(Draw({elsewhere, TextAt(0, 0, "."), shape(0, 3, 1)}), x + 100, y + 50));
  // A new page's fill is white.
  EXPECT_FALSE(Black(Draw({shape(0, 3, 1)}), x + 100, y + 50));
  // A white fill covers what was drawn before.
  EXPECT_FALSE(Black(Draw({shape(0, 2, 1), shape(0, 1, 1)}), x + 100, y + 50));
  // Ellipses and rounded rectangles leave their corners white.
  EXPECT_FALSE(Black(Draw({shape(4, 2, 1)}), x + 2, y + 2));
  CoverDesignObject rounded = shape(2, 2, 1);
  rounded.CornerPercent = 20;  // corners 40 pixels wide and high
  EXPECT_FALSE(Black(Draw({rounded}), x + 3, y + 3));
  // A point 20 pixels in from the corner lies inside the 40 pixel corner's curve, so it is filled.
  EXPECT_TRUE(Black(Draw({rounded}), x + 20, y + 20));
  // Shape kind 6 is not drawn.
  EXPECT_EQ(BlackCount(Draw({shape(6, 2, 1)})), 1);  // no such shape

  // Directions 0 to 3 run along the top edge, down the left edge, from bottom-left to top-right
  // and from top-left to bottom-right; each line must ink two points near its ends and more than
  // 150 pixels.
  struct LineCase {
    int direction;
    QPoint on1, on2;
  } lines[] = {{0, {x + 10, y}, {x + 190, y}},       {1, {x, y + 10}, {x, y + 90}},
               {2, {x + 2, y + 99}, {x + 198, y + 1}}, {3, {x + 2, y + 1}, {x + 198, y + 99}}};
  for (const LineCase& l : lines) {
    CoverDesignObject o = Object(tv::okLine, 100, 100, 200, 100);
    o.LineDirection = l.direction;
    o.PenWidth = 3;
    page = Draw({o});
    EXPECT_TRUE(Black(page, l.on1.x(), l.on1.y())) << l.direction;
    EXPECT_TRUE(Black(page, l.on2.x(), l.on2.y())) << l.direction;
    EXPECT_GT(BlackCount(page), 150) << l.direction;
  }
  CoverDesignObject none = Object(tv::okLine, 100, 100, 200, 100);
  none.LineDirection = 4;
  // Direction 4 draws nothing.
  EXPECT_EQ(BlackCount(Draw({none})), 1);
}

TEST_F(CoverRenderTest, TheMessageIsWrappedInsideItsRectangle) {
  const CoverDesignObject box = Object(tv::okMessage, 100, 400, 300, 120);
  const std::string message =
      "A message much longer than its box is wide, so that it has to be wrapped\r\n"
      "onto several lines and cut off where the box ends at the bottom, however many lines it has.";
  // The message is given to the draw call, not stored in the object; the CRLF inside it breaks the
  // line.
  const QImage page = Draw({box}, message);
  const QRect inside(kOrigin + 100, kOrigin + 400, 300, 120);
  EXPECT_GT(BlackCount(page, inside), 500);
  // All ink but the corner pixel lies inside the box, so nothing is drawn past its edges.
  EXPECT_EQ(BlackCount(page) - 1, BlackCount(page, inside));
  // Several lines: ink near the top and near the bottom of the box.
  EXPECT_GT(BlackCount(page, QRect(inside.left(), inside.top(), 300, 30)), 0);
  EXPECT_GT(BlackCount(page, QRect(inside.left(), inside.bottom() - 40, 300, 40)), 0);
}

// Each of kinds 0 and 2 to 6 gets every number field at INT32_MIN, -1, 0 and INT32_MAX; the test
// only asks that drawing returns a full-size page.
TEST_F(CoverRenderTest, OutlandishNumbersAreDrawnWithoutHarm) {
  std::vector<CoverDesignObject> design;
  for (int32_t v : {INT32_MIN, -1, 0, INT32_MAX}) {
    for (int32_t kind : {0, 2, 3, 4, 5, 6}) {
      CoverDesignObject o = Object(kind, v, v, v, v);
      o.FontSize = v;
      o.PenWidth = v;
      o.CornerPercent = v;
      o.ShapeKind = 2;
      o.LineDirection = 2;
      o.FieldIndex = v;
      o.Text = "x";
      design.push_back(o);
    }
  }
  values_.Flags[2] = true;
  const QImage page = Draw(design, "message");
  EXPECT_EQ(page.size(), QSize(1728, 2156));
}

class CoverSheetTest : public CoverRenderTest {
 protected:
  // The base SetUp runs first so fonts work when the template is encoded; Plain.FCT holds a text
  // and a flag line.
  void SetUp() override {
    CoverRenderTest::SetUp();
    fs::create_directories(temp_ / "SEND");
    fs::create_directories(temp_ / "Covers");
    setenv("TELVANE_HOME", temp_.Path().c_str(), 1);
    std::ofstream(temp_ / "Covers" / "Plain.FCT", std::ios::binary)
        << tv::EncodeCoverDesign({TextAt(0, 0, "FAX"), Object(tv::okFlagLine, 0, 100)});
  }
  // Unset so later tests do not see the removed temporary home.
  void TearDown() override { unsetenv("TELVANE_HOME"); }
  tv::test::TempFolder temp_{"telvane-cover-sheet"};
};

TEST_F(CoverSheetTest, ACoverIsAOnePageFineFaxWithItsValuesBeside) {
  values_.Flags[0] = values_.Flags[3] = true;
  // An empty path asks for a new cover, which takes the first number, COV00000.
  const fs::path cover = tv::SaveCoverSheet({}, "plain.fct", values_, {"Dear Ann,", "", "the figures."});
  EXPECT_EQ(cover, temp_ / "SEND" / "COV00000.APF");
  tv::ApfFileHeader header;
  ASSERT_EQ(tv::ReadApfFileHeader(cover.string(), header), 0);
  EXPECT_EQ(header.pageCount, 1);
  // The FCD lists the template name, then one character per flag, X if set and space if not (flags
  // 0 and 3 of five give "X  X "), then each message line, every line ending in CRLF.
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "COV00000.FCD"),
            "plain.fct\r\nX  X \r\nDear Ann,\r\n\r\nthe figures.\r\n");
  // Editing it again draws into the same file and rewrites its values.
  values_.Flags[3] = false;
  EXPECT_EQ(tv::SaveCoverSheet(cover, "plain.fct", values_, {}), cover);
  // With no message only the name and flag lines remain.
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "COV00000.FCD"), "plain.fct\r\nX    \r\n");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(temp_ / "SEND")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // Saving the second time reuses COV00000 and adds no new files.
  EXPECT_EQ(files, (std::vector<std::string>{"COV00000.APF", "COV00000.FCD"}));
}

TEST_F(CoverSheetTest, ARowsCoverIsEditedFromItsValuesFile) {
  // No cover yet, or a cover without its values file: the defaults.
  for (const std::string cover : {"", "COV00007.APF"}) {
    const tv::TCoverDraft draft = tv::LoadCoverDraft(cover);
    EXPECT_EQ(draft.file.templateName, "zt0001.fct");
    EXPECT_EQ(draft.file.flagText, "");
    EXPECT_TRUE(draft.file.message.empty());
  }
  // A values file in another letter case, in code page 1252.
  std::ofstream(temp_ / "SEND" / "cov00001.fcd", std::ios::binary) << "Plain.FCT\r\n X X\r\nGr\xFC\xDF" "e\r\nline 2";
  std::ofstream(temp_ / "SEND" / "cov00001.apf") << "cover";
  const tv::TCoverDraft draft = tv::LoadCoverDraft("COV00001.APF");
  EXPECT_EQ(draft.cover, temp_ / "SEND" / "cov00001.apf");
  EXPECT_EQ(draft.file.templateName, "Plain.FCT");
  EXPECT_EQ(draft.file.flagText, " X X");
  EXPECT_EQ(draft.file.message, (std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F" "e", "line 2"}));
  // Saving keeps the spelling of both files.
  tv::SaveCoverSheet(draft.cover, draft.file.templateName, values_, draft.file.message);
  // Passes when no upper-case FCD was made beside the lower-case one, or when both names lead to
  // the same file on a case-insensitive file system.
  EXPECT_FALSE(fs::exists(temp_ / "SEND" / "cov00001.FCD") && !fs::equivalent(temp_ / "SEND" / "cov00001.FCD", temp_ / "SEND" / "cov00001.fcd"));
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "cov00001.fcd").substr(0, 11), "Plain.FCT\r\n");
}

}  // namespace
