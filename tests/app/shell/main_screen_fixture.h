// The main window's test fixture: the window over in-memory tables (or
// the fax store's files) in a fresh data folder, with the message boxes and
// dialogs answered by the test, no modem found anywhere and the arrival
// sound recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/shell/main_screen.h"
#include "app/store/xbase_store_table.h"
#include "send/config/configuration.h"
#include "send/dialog/preferences_form.h"
#include "send/sound/wave_sound.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/app/shell/fake_store_table.h"
#include "tests/support/virtual_loop.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

QApplication* App() { return tv::test::TestApplication("main_screen"); }

using Values = std::vector<std::pair<std::string, std::string>>;

class MainScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    home_ = fs::temp_directory_path() /
            ("telvane_main_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("TELVANE_HOME", home_.c_str(), 1);
    tv::Configuration() = tv::TConfiguration();
    messages_.clear();
    answer_ = false;
    tv::SetMessageHook([this](tv::TMessageKind, const QString& caption, const QString& text) {
      messages_ << caption + ": " + text;
      return answer_;
    });
    // Dialogs are answered here: named, and rejected unless a test answers
    // them itself.
    dialogs_.clear();
    tv::SetDialogHook([this](QDialog& dialog) {
      dialogs_ << dialog.objectName();
      if (auto* preferences = qobject_cast<tv::TPreferences*>(&dialog))
        firstRun_ = preferences->FirstRun;
      return dialogAnswer_ ? dialogAnswer_(dialog) : int(QDialog::Rejected);
    });
    tv::SetModemProbe([](const std::string&) { return false; });
    tv::SetWaveSound(&sound_);
    NewTables();
  }
  void TearDown() override {
    screen_.reset();
    tv::SetWaveSound(nullptr);
    tv::SetModemProbe({});
    tv::SetDialogHook({});
    tv::SetMessageHook({});
    unsetenv("TELVANE_HOME");
    fs::remove_all(home_);
  }

  // Fresh in-memory tables for the next Start(); rows are added to out_
  // and rec_ before it.
  void NewTables() {
    outTable_ = std::make_unique<tv::TFakeStoreTable>(tv::OutgoingSchema());
    recTable_ = std::make_unique<tv::TFakeStoreTable>(tv::ReceivedSchema());
    out_ = outTable_.get();
    rec_ = recTable_.get();
  }
  // The window over the in-memory tables (fresh ones when the last window
  // took them).
  tv::TMainScreen& Start() {
    if (!outTable_) NewTables();
    screen_ = std::make_unique<tv::TMainScreen>(
        tv::TMainTables{std::move(outTable_), std::move(recTable_)}, nullptr, &loop_);
    screen_->FormActivate();
    return *screen_;
  }
  // The window over the fax store's tables in the data folder.
  tv::TMainScreen& StartOnFiles() {
    screen_ = std::make_unique<tv::TMainScreen>();
    screen_->FormActivate();
    return *screen_;
  }
  // The engine's table behind the window's table (files only).
  static tv::XbaseTable& Engine(tv::TStoreTable& table) {
    return dynamic_cast<tv::TXbaseStoreTable&>(table).Table();
  }
  // Rows written into a table file of the data folder before the window starts.
  void SeedFile(const tv::TTableSchema& schema, const std::vector<Values>& rows) {
    tv::TXbaseStoreTable table(schema);
    ASSERT_TRUE(table.Open());
    for (const Values& row : rows) {
      table.Table().Append();
      for (const auto& [field, value] : row) table.Table().SetString(field, value);
      table.Table().Post();
    }
  }
  QToolButton* Button(const char* name) const {
    auto* b = screen_->findChild<QToolButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  QAction* Item(const char* name) const {
    auto* a = screen_->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Enabled states of the buttons, as a word per button: "Edit" when enabled.
  std::string Enabled() const {
    std::string out;
    for (const char* name : {"Newbutton", "AddCoverButton", "EditButton", "CloneButton",
                             "ForwardButton", "DeleteButton", "Archivebutton", "OrderButton",
                             "SendButton", "ButtonviewPrint"}) {
      if (Button(name)->isEnabled()) out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
  }

  fs::path home_;
  tv::TVirtualLoop loop_;
  std::unique_ptr<tv::TFakeStoreTable> outTable_, recTable_;
  tv::TFakeStoreTable* out_ = nullptr;  // the window's tables once started
  tv::TFakeStoreTable* rec_ = nullptr;
  std::unique_ptr<tv::TMainScreen> screen_;
  QStringList messages_;
  bool answer_ = false;
  QStringList dialogs_;
  bool firstRun_ = false;
  std::function<int(QDialog&)> dialogAnswer_;
  struct Sound : tv::TWaveSound {
    void Play(const QString& file) override { played << file; }
    QStringList played;
  } sound_;
};

}  // namespace
