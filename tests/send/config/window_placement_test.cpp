/*
 * Tests how a window's place is kept in the INI file. The cases cover the section name per screen
 * resolution, fitting a saved rectangle onto the screen, a save and load round trip, and centring
 * when the rectangle is incomplete. Two QWidget subclasses supply the class names the sections are
 * named after. The fixture makes one QApplication for the whole suite and a fresh ZT.INI for each
 * test.
 */
#include "send/config/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <fstream>

#include "platform/ini/ini_file.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace tv {
// A window class of its own, named like the main window.
class TMainScreen : public QWidget {
  Q_OBJECT
};
class TViewer : public QWidget {
  Q_OBJECT
};
}  // namespace tv

namespace {

class WindowPlacementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // argc and argv are static because QApplication keeps referring to them for its whole life.
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }
  static inline QApplication* app_ = nullptr;
  tv::test::TempFolder temp_{"telvane-place"};
  const fs::path path_ = temp_ / "ZT.INI";
};

TEST(PlacementRules, SectionNameCarriesResolutionAbove96) {
  EXPECT_EQ(tv::PlacementSection("TMainScreen", 96), "TMainScreen_Placement");
  EXPECT_EQ(tv::PlacementSection("TMainScreen", 72), "TMainScreen_Placement");
  EXPECT_EQ(tv::PlacementSection("TMainScreen", 120), "TMainScreen_Placement120");
}

TEST(PlacementRules, FitsRectangleOnTheScreen) {
  struct Case { tv::TPlacementRect in; tv::TPlacementRect out; };
  // Rectangles are left, top, right, bottom. A right of 1280 on a 1024-wide screen moves the
  // window 256 left, so 300 becomes 44. A bottom of 900 on a 768-high screen moves it 132 up, so
  // 200 becomes 68. Sizes stay the same.
  const Case cases[] = {
      {{300, 100, 1280, 700}, {44, 100, 1024, 700}},   // 256 pixels too far right
      {{0, 200, 800, 900}, {0, 68, 800, 768}},         // too low
      {{10, 10, 500, 400}, {10, 10, 500, 400}},        // fits: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(tv::FitPlacement(c.in, 1024, 768), c.out);
}

TEST_F(WindowPlacementTest, SaveAndLoadRoundTrip) {
  tv::TViewer form;
  form.setGeometry(40, 50, 300, 200);
  ASSERT_EQ(tv::SaveWindowPlacement(&form, path_), 0);
  tv::TIniFile ini(path_);
  ini.Load();
  const int dpi = static_cast<int>(std::lround(form.screen()->logicalDotsPerInch()));
  const std::string section = tv::PlacementSection("TViewer", dpi);
  EXPECT_EQ(ini.ReadInteger(section, "Left", -1), 40);
  EXPECT_EQ(ini.ReadInteger(section, "Top", -1), 50);
  // Right and Bottom are left plus width and top plus height: 40+300 = 340 and 50+200 = 250.
  EXPECT_EQ(ini.ReadInteger(section, "Right", -1), 340);
  EXPECT_EQ(ini.ReadInteger(section, "Bottom", -1), 250);
  EXPECT_FALSE(ini.ReadBool(section, "Maximized", true));

  tv::TViewer other;
  other.resize(10, 10);
  tv::LoadWindowPlacement(&other, path_);
  EXPECT_EQ(other.geometry(), QRect(40, 50, 300, 200));
}

TEST_F(WindowPlacementTest, WithoutBottomTheWindowIsCentred) {
  std::ofstream(path_) << "[TMainScreen_Placement]\r\nLeft=5\r\nTop=5\r\nRight=200\r\n";
  tv::TMainScreen form;
  form.resize(200, 100);
  tv::LoadWindowPlacement(&form, path_);
  const QRect screen = form.screen()->geometry();
  const QSize frame = form.frameGeometry().size();
  // Centring uses the frame size, so borders and the title bar are counted in the offset.
  EXPECT_EQ(form.pos(), QPoint((screen.width() - frame.width()) / 2,
                               (screen.height() - frame.height()) / 2));
}

}  // namespace

#include "window_placement_test.moc"
