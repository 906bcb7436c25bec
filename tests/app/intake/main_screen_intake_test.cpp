// The main window takes in what the fax printer left, at its first and at
// every later activation, over the real tables of a data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <fstream>

#include "app/shell/fax_table_model.h"
#include "app/shell/main_screen.h"
#include "send/ui/messages.h"
#include "platform/ini/ini_file.h"
#include "send/config/configuration.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

QApplication* App() { return tv::test::TestApplication("main_screen_intake_test"); }

class MainScreenIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    fs::create_directories(home_ / "SEND");
    // The data folder and the configuration home both point into the temporary folder, so the fax
    // printer settings file lands in temp_/config/telvane, where the settings test reads it back.
    setenv("TELVANE_HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    // Resets the global configuration so that a port or path set by one test does not reach the
    // next.
    tv::Configuration() = tv::TConfiguration();
    tv::Configuration().ComPort = 0;
    tv::SaveConfiguration();  // a port is set: no preferences at the start
    // Keeps only each message's text, so tests can check that there were none or exactly one; the
    // kind and caption are dropped.
    tv::SetMessageHook([this](tv::TMessageKind, const QString&, const QString& text) {
      messages_ << text;
      return false;
    });
  }
  void TearDown() override {
    // The screen goes first, while the hook and the environment still point at this test's values.
    screen_.reset();
    tv::SetMessageHook({});
    unsetenv("TELVANE_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }
  // The hand-over file's lines are phone, recipient and subject; for example "555
  // 0100\r\nAnn\r\nFirst\r\n" becomes the row "PRT00000.APF|555 0100|Ann|First". The fax file
  // holds placeholder bytes.
  void Pair(const std::string& base, const std::string& handOver) {
    std::ofstream(home_ / "SEND" / (base + ".APF"), std::ios::binary) << "fax";
    std::ofstream(home_ / "SEND" / (base + ".JFD"), std::ios::binary) << handOver;
  }
  // Each test builds one new screen and activates it once; a later FormActivate call runs the
  // intake again over the same table.
  tv::TMainScreen& Start() {
    screen_ = std::make_unique<tv::TMainScreen>();
    screen_->FormActivate();
    return *screen_;
  }
  // The outgoing rows, FAXDOC|PHONE|RECIPIENT|SUBJECT, sorted.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    tv::TStoreTable& table = screen_->FaxTable();
    // Walking the rows moves the table's position, so it is put back afterwards; otherwise the
    // current-row check after Rows() would see the last row visited.
    const int current = table.RecordNumber();
    for (int p = 0; p < table.VisibleCount(); ++p) {
      table.GoToPosition(p);
      rows.push_back(table.AsString("FAXDOC") + "|" + table.AsString("PHONE") + "|" +
                     table.AsString("RECIPIENT") + "|" + table.AsString("SUBJECT"));
    }
    // An empty table has no record to return to.
    if (!rows.empty()) table.GoToRecord(current);
    // Sorting keeps the checks from depending on the order the table shows.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Declared before home_, so it exists when home_ is built from it; members start in the order of
  // declaration.
  tv::test::TempFolder temp_{"telvane-main-intake"};
  const fs::path home_ = temp_ / "home";
  std::unique_ptr<tv::TMainScreen> screen_;
  QStringList messages_;
};

TEST_F(MainScreenIntakeTest, PairsPresentAtStartBecomeRowsAndTheNewestIsCurrent) {
  // The row keeps only the first 35 of these 43 characters.
  const std::string longName = "Ann Example of the Department of Long Names";  // 43 characters
  Pair("PRT00000", "555 0100\r\n" + longName + "\r\nFirst\r\n");
  // 13 bytes, 21 dots, then a two-byte character across the 35th byte.
  Pair("PRT00001", "555 0101\r\nJ\xC3\xBCrgen Wei\xC3\x9F" + std::string(21, '.') + "\xC3\xA9\r\nSecond\r\n");
  tv::TMainScreen& s = Start();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  // The recipient is cut to its field's 35 bytes, never inside a character.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "PRT00000.APF|555 0100|" + longName.substr(0, 35) + "|First",
                        "PRT00001.APF|555 0101|J\xC3\xBCrgen Wei\xC3\x9F" + std::string(21, '.') + "|Second"}));
  EXPECT_EQ(s.FaxModel()->rowCount(), 2);
  // The pair with the higher number, PRT00001, is the current row after the start.
  EXPECT_EQ(s.FaxTable().AsString("FAXDOC"), "PRT00001.APF");
  // Each taken-in hand-over file is gone; its fax file stays as the row's document.
  EXPECT_FALSE(fs::exists(home_ / "SEND" / "PRT00000.JFD"));
  EXPECT_FALSE(fs::exists(home_ / "SEND" / "PRT00001.JFD"));
  EXPECT_TRUE(s.findChild<QWidget*>("SendButton")->isEnabled());
}

TEST_F(MainScreenIntakeTest, APairThatArrivesLaterComesInAtTheNextActivation) {
  tv::TMainScreen& s = Start();
  EXPECT_TRUE(Rows().empty());
  Pair("PRT00000", "555 0100\r\nAnn\r\nLater\r\n");
  s.FormActivate();
  EXPECT_EQ(Rows(), std::vector<std::string>{"PRT00000.APF|555 0100|Ann|Later"});
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
}

// A stop after the row was written and before the hand-over file was
// removed leaves the pair as it was: the next intake takes the hand-over
// file away without a second row naming the same fax, whether the first
// row is shown or archived.
TEST_F(MainScreenIntakeTest, APairWhoseRowIsWrittenAlreadyGetsNoSecondRow) {
  tv::TMainScreen& s = Start();
  Pair("PRT00000", "555 0100\r\nAnn\r\nFirst\r\n");
  Pair("PRT00001", "555 0101\r\nBen\r\nSecond\r\n");
  s.FormActivate();
  ASSERT_EQ(Rows().size(), 2u);
  tv::TStoreTable& table = s.FaxTable();
  for (int p = 0; p < table.VisibleCount(); ++p) {
    table.GoToPosition(p);
    if (table.AsString("FAXDOC") != "PRT00001.APF") continue;
    // Archives the PRT00001 row, so the second intake must also recognise a fax whose row is
    // archived.
    table.Edit();
    table.SetBoolean("ARCHIVED", true);
    table.Post();
  }
  std::ofstream(home_ / "SEND" / "PRT00000.JFD", std::ios::binary) << "555 0100\r\nAnn\r\nFirst\r\n";
  // Lower-case names: the hand-over file still matches PRT00001.APF, whatever the letter case.
  std::ofstream(home_ / "SEND" / "prt00001.jfd", std::ios::binary) << "555 0101\r\nBen\r\nSecond\r\n";
  s.FormActivate();
  // Clearing the filter lets Rows() see the archived row as well, so any duplicate would show.
  table.SetFilterExpression("");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PRT00000.APF|555 0100|Ann|First",
                                              "PRT00001.APF|555 0101|Ben|Second"}));
  EXPECT_FALSE(fs::exists(home_ / "SEND" / "PRT00000.JFD"));
  EXPECT_FALSE(fs::exists(home_ / "SEND" / "prt00001.jfd"));
  EXPECT_TRUE(fs::exists(home_ / "SEND" / "PRT00000.APF"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(MainScreenIntakeTest, TheUserLearnsOfAnIncompleteHandOverFile) {
  // With a single line, the row gets an empty recipient and subject, and the user gets one
  // message.
  Pair("PRT00000", "555 0100\r\n");
  Start();
  EXPECT_EQ(Rows(), std::vector<std::string>{"PRT00000.APF|555 0100||"});
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].contains("PRT00000.JFD had fewer than three lines")) << messages_[0].toStdString();
}

TEST_F(MainScreenIntakeTest, TheFirstActivationTellsTheFaxPrinterWhereToLeaveFaxes) {
  Start();
  tv::TIniFile ini(temp_ / "config" / "telvane" / "ZTPD.INI");
  ASSERT_EQ(ini.Load(), 0);
  // The folder is written absolute, with a trailing slash.
  EXPECT_EQ(ini.ReadString("Location", "ZTOutPath", ""), (home_ / "SEND").string() + "/");
  // /proc/self/exe names this running test binary, so the setting records the program that wrote
  // it.
  EXPECT_EQ(ini.ReadString("Location", "ZTExecutable", ""), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(MainScreenIntakeTest, ASettingsFileThatCannotBeWrittenIsToldAndTheStartGoesOn) {
  // A plain file where the configuration folder should be stops the settings file from being
  // written.
  std::ofstream(temp_ / "config") << "a file where the folder should be";
  tv::TMainScreen& s = Start();
  EXPECT_FALSE(s.FirstActivation());
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Unable to write the fax printer settings file")) << messages_[0].toStdString();
}

}  // namespace
