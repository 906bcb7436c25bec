// How the windows fit the desktop: every command's picture comes from the
// icon theme by its freedesktop name, or the program's own picture of that
// name, and no two commands look alike; the palette follows the desktop's
// light or dark preference.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <fstream>
#include <map>
#include <set>

#include "app/shell/color_scheme.h"
#include "app/shell/command_icons.h"
#include "app/shell/main_screen.h"
#include "app/store/table_schemas.h"
#include "send/config/configuration.h"
#include "send/dialog/preferences_form.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/app/shell/fake_store_table.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_loop.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

// Returns the shared QApplication for these tests. Each fixture test calls it first, so an
// application object exists before any widget, pixmap or palette is touched.
QApplication* App() { return tv::test::TestApplication("desktop_look_test"); }

// Draws the icon at 24 by 24 and converts it to ARGB32, so two icons compare equal pixel by pixel
// whatever format their source had. A null icon gives a null image, which the caller checks with
// isNull.
QImage Picture(const QIcon& icon) { return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32); }

// An icon theme in a folder of its own with one picture: a red square.
void WriteTheme(const fs::path& root, const char* iconName) {
  // Writes an index.theme that declares one fixed 24-pixel Actions folder, so a lookup in the
  // theme named TestTheme finds iconName.png there by its name.
  const fs::path theme = root / "TestTheme";
  fs::create_directories(theme / "24x24" / "actions");
  std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=TestTheme\nDirectories=24x24/actions\n\n"
                                          "[24x24/actions]\nSize=24\nContext=Actions\nType=Fixed\n";
  QImage red(24, 24, QImage::Format_ARGB32);
  red.fill(Qt::red);
  red.save(QString::fromStdString((theme / "24x24" / "actions" / (std::string(iconName) + ".png")).string()));
}

class DesktopLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every fixture test needs the application before the icon and palette calls below.
    App();
    // No desktop theme: every command shows the program's own picture.
    QIcon::setThemeSearchPaths({QString::fromStdString(themes_.Path().string())});
    QIcon::setThemeName("NoSuchTheme");
    // Each test gets a fresh temporary folder as the program's home, and the configuration is
    // reset to its defaults on the next line, so settings don't carry over from one test to
    // another.
    setenv("TELVANE_HOME", home_.Path().c_str(), 1);
    tv::Configuration() = tv::TConfiguration();
    // The modem probe always reports false. Every message and dialog is answered by its hook at
    // once, dialogs as Rejected, so no test waits on a window.
    tv::SetModemProbe([](const std::string&) { return false; });
    tv::SetMessageHook([](tv::TMessageKind, const QString&, const QString&) { return false; });
    tv::SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
  }
  void TearDown() override {
    // The application palette belongs to the whole process, so it is put back to light here.
    // Otherwise a dark test would change the tests that run after it.
    tv::ApplyColorScheme(tv::TColorScheme::csLight);
    tv::SetModemProbe({});
    tv::SetDialogHook({});
    tv::SetMessageHook({});
    unsetenv("TELVANE_HOME");
    unsetenv("TELVANE_COLOR_SCHEME");
  }
  std::unique_ptr<tv::TMainScreen> MainScreen() {
    // Builds a screen over two empty in-memory tables, outgoing first, then received, driven by
    // the fixture's loop.
    return std::make_unique<tv::TMainScreen>(
        tv::TMainTables{std::make_unique<tv::TFakeStoreTable>(tv::OutgoingSchema()),
                        std::make_unique<tv::TFakeStoreTable>(tv::ReceivedSchema())},
        nullptr, &loop_);
  }

  // Holds the icon theme folder, the only search path set in SetUp. WriteTheme puts a theme here
  // when a test needs one.
  tv::test::TempFolder themes_{"tv-themes"};
  tv::test::TempFolder home_{"tv-look"};
  // Passed by pointer to every screen and preferences form the tests build, so it lives as long as
  // the fixture.
  tv::TVirtualLoop loop_;
};

TEST_F(DesktopLookTest, EveryCommandHasAPictureOfItsOwnOnTheButtonBarAndInTheMenus) {
  auto screen = MainScreen();
  // `names` catches two commands sharing one icon name. `pictures` keys each command by its button
  // name, or by its menu item name when it has no button.
  std::set<std::string> names;
  std::map<QString, QImage> pictures;  // command -> its picture on the window
  for (const tv::TCommandIcon& c : tv::CommandIcons()) {
    SCOPED_TRACE(c.iconName);
    EXPECT_TRUE(names.insert(c.iconName).second) << "two commands share the icon name";
    const QImage shipped = Picture(tv::ShippedIcon(c.iconName));
    ASSERT_FALSE(shipped.isNull()) << "no picture of its own";
    // An empty button or menu item name means the command has no such control.
    if (*c.button) {
      auto* button = screen->findChild<QAbstractButton*>(c.button);
      ASSERT_NE(button, nullptr) << c.button;
      EXPECT_EQ(Picture(button->icon()), shipped);
      pictures[c.button] = shipped;
    }
    if (*c.menuItem) {
      auto* item = screen->findChild<QAction*>(c.menuItem);
      ASSERT_NE(item, nullptr) << c.menuItem;
      EXPECT_EQ(Picture(item->icon()), shipped);
      // A command with both a button and a menu item is recorded only once, under its button name,
      // so the pairwise check below never compares a command with itself.
      if (!*c.button) pictures[c.menuItem] = shipped;
    }
  }
  // Every button of the bar has a picture, and no two commands look alike
  // (Sort and Receive once showed the same arrow).
  for (auto* button : screen->findChild<QWidget*>("ButtonBar")->findChildren<QAbstractButton*>())
    EXPECT_TRUE(pictures.count(button->objectName())) << button->objectName().toStdString();
  // Compares every pair exactly once. For example, 5 pictures give 10 comparisons.
  for (auto a = pictures.begin(); a != pictures.end(); ++a)
    for (auto b = std::next(a); b != pictures.end(); ++b)
      EXPECT_NE(a->second, b->second) << a->first.toStdString() << " looks like " << b->first.toStdString();
}

TEST_F(DesktopLookTest, TheDesktopThemesPictureComesFirst) {
  // Only mail-send exists in the written theme. So the Send button and its menu item turn red,
  // while Receive, asked for as call-start, falls back to the program's picture.
  WriteTheme(themes_.Path(), "mail-send");
  // The theme is chosen before the screen is built.
  QIcon::setThemeName("TestTheme");
  auto screen = MainScreen();
  QImage red(24, 24, QImage::Format_ARGB32);
  red.fill(Qt::red);
  EXPECT_EQ(Picture(screen->findChild<QAbstractButton*>("SendButton")->icon()), red);
  EXPECT_EQ(Picture(screen->findChild<QAction*>("mnuSend")->icon()), red);
  // A name the theme lacks keeps the program's own picture.
  EXPECT_EQ(Picture(screen->findChild<QAbstractButton*>("ReceiveButton")->icon()),
            Picture(tv::ShippedIcon("call-start")));
}

TEST(ColorScheme, ThePortalValueAndTheGtkThemeNameTellThePreference) {
  using tv::TColorScheme;
  // Portal values 0, 1 and 2 map to no preference, dark and light. Any other value, such as 7,
  // also gives no preference.
  const std::pair<unsigned, TColorScheme> portal[] = {
      {0, TColorScheme::csNoPreference}, {1, TColorScheme::csDark}, {2, TColorScheme::csLight}, {7, TColorScheme::csNoPreference}};
  for (auto [value, scheme] : portal) EXPECT_EQ(tv::ColorSchemeOfPortalValue(value), scheme) << value;
  // Only a ":dark" or "-Dark" ending, or a ":light" ending, states a preference. A plain name like
  // "Darkish" that merely contains "Dark" gives none.
  const std::pair<const char*, TColorScheme> gtk[] = {
      {"Adwaita:dark", TColorScheme::csDark},   {"Breeze-Dark", TColorScheme::csDark},
      {"Adwaita", TColorScheme::csNoPreference}, {"", TColorScheme::csNoPreference},
      {"Adwaita:light", TColorScheme::csLight}, {"Darkish", TColorScheme::csNoPreference}};
  for (auto [theme, scheme] : gtk) EXPECT_EQ(tv::ColorSchemeOfGtkTheme(theme), scheme) << theme;
}

TEST_F(DesktopLookTest, ADarkDesktopGivesDarkWindowsWithReadableTextAndBackAgain) {
  // The environment variable overrides what the desktop reports, as the next assertion checks.
  setenv("TELVANE_COLOR_SCHEME", "dark", 1);
  ASSERT_EQ(tv::DesktopColorScheme(), tv::TColorScheme::csDark);
  const QPalette light = QApplication::palette();
  // The palette must start light. Otherwise the switch to dark below would prove nothing.
  ASSERT_FALSE(tv::IsDarkPalette(light));
  tv::ApplyColorScheme(tv::DesktopColorScheme());
  ASSERT_TRUE(tv::IsDarkPalette(QApplication::palette()));

  // The preferences' note on the virtual line stays readable on the dark window.
  tv::TPreferences preferences(nullptr, &loop_);
  preferences.show();
  auto* note = preferences.findChild<QLabel*>("VirtualLineNote");
  ASSERT_NE(note, nullptr);
  const QColor ink = note->palette().color(note->foregroundRole());
  const QColor paper = note->palette().color(note->backgroundRole());
  // Lightness runs from 0 to 255. For example, text at 230 on a background at 50 differs by 180
  // and passes, while grey at 120 on 60 differs by 60 and fails.
  EXPECT_GT(std::abs(ink.lightness() - paper.lightness()), 80) << ink.name().toStdString() << " on "
                                                                << paper.name().toStdString();
  // No preference leaves the palette alone; light brings the light one back.
  tv::ApplyColorScheme(tv::TColorScheme::csNoPreference);
  // After no preference, the dark palette applied above is still in place.
  EXPECT_TRUE(tv::IsDarkPalette(QApplication::palette()));
  tv::ApplyColorScheme(tv::TColorScheme::csLight);
  EXPECT_FALSE(tv::IsDarkPalette(QApplication::palette()));
}

}  // namespace

namespace {

// With TELVANE_SCREENSHOTS=FOLDER (under Xvfb: QT_QPA_PLATFORM=xcb):
// main-window.png and main-window-dark.png, the main window with a few
// outgoing faxes in the light and the dark palette.
TEST_F(DesktopLookTest, Screenshot) {
  const char* shots = std::getenv("TELVANE_SCREENSHOTS");
  // Skipped unless a folder is given, so normal runs write no files.
  if (!shots) GTEST_SKIP() << "TELVANE_SCREENSHOTS is not set";
  for (const char* scheme : {"light", "dark"}) {
    // The palette is applied before the screen is built, so the window is made in that scheme.
    tv::ApplyColorScheme(std::string(scheme) == "dark" ? tv::TColorScheme::csDark : tv::TColorScheme::csLight);
    // A new table for each scheme, because the screen takes ownership of it through the move
    // below.
    auto out = std::make_unique<tv::TFakeStoreTable>(tv::OutgoingSchema());
    out->AddRow({{"DATESENT", "20261211"}, {"TIMESENT", "09:42"}, {"PHONE", "+44 20 7946 0958"},
                 {"RECIPIENT", "Miller & Sons Ltd"}, {"SUBJECT", "Invoice 2026-1147"}, {"LASTRESULT", "Sent"},
                 {"FAXDOC", "FAX00000.APF"}, {"ARCHIVED", "F"}});
    out->AddRow({{"PHONE", "030 4711 2200"}, {"RECIPIENT", "City Hospital, Records"},
                 {"SUBJECT", "Referral letter"}, {"LASTRESULT", "Called fax number was busy"},
                 {"NOTES", "call first"}, {"FAXCOVER", "COV00000.APF"}, {"ARCHIVED", "F"}});
    out->AddRow({{"PHONE", "+46 8 123 456"}, {"RECIPIENT", "Anna Berg"}, {"SUBJECT", "Quarterly figures"},
                 {"FAXCOVER", "COV00001.APF"}, {"FAXDOC", "PRT00000.APF"}, {"ARCHIVED", "F"}});
    tv::TMainScreen screen(tv::TMainTables{std::move(out), std::make_unique<tv::TFakeStoreTable>(
                                                                tv::ReceivedSchema())},
                           nullptr, &loop_);
    // FormActivate and processEvents run before grab, so the rows are loaded and the window is
    // laid out and painted when it is captured.
    screen.FormActivate();
    screen.resize(900, 300);
    screen.show();
    QApplication::processEvents();
    const QString name = std::string(scheme) == "dark" ? "/main-window-dark.png" : "/main-window.png";
    // grab renders the widget into a pixmap, and save returns false if the file cannot be written.
    EXPECT_TRUE(screen.grab().save(QString(shots) + name));
  }
}

}  // namespace
