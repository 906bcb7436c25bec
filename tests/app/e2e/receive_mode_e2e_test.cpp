// Receive mode of the main window through the virtual fax line, in real
// time: telvane-line rings the window's modem and spandsp's fax terminal
// sends a document. Two calls in one period of receive mode become two rows;
// a call the far end breaks off after its second page of three keeps the
// two pages that arrived and says so in the row. The stored pages are
// compared line by line with the document sent. Skipped while telvane-line
// or telvane-fax is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QToolButton>
#include <functional>

#include "../../engine/e2e/class1_line_calls.h"
#include "app/shell/main_screen.h"
#include "app/store/received_fax_file.h"
#include "send/config/configuration.h"
#include "send/sound/wave_sound.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/support/qt_application.h"

namespace tv::e2e {
namespace {

QApplication* App() { return tv::test::TestApplication("receive_mode_e2e_test"); }

struct CountingSound : TWaveSound {
  void Play(const QString& file) override { played << file; }
  QStringList played;
};

struct ReceivedRow {
  std::string from, file, notes;
  int64_t pages = 0;
};

struct ReceiveModeCall : LineCall {
  QApplication* app = App();
  QStringList messages;
  fs::path home = dir / "home";
  CountingSound sound;
  std::unique_ptr<TMainScreen> screen;

  ReceiveModeCall() {
    fs::create_directories(home);
    setenv("TELVANE_HOME", home.c_str(), 1);
    Configuration() = TConfiguration();
    SetMessageHook([this](TMessageKind, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
      return false;
    });
    SetDialogHook([](QDialog&) { return QDialog::Rejected; });
    SetModemProbe([](const std::string&) { return false; });
    SetWaveSound(&sound);
  }
  ~ReceiveModeCall() override {
    screen.reset();
    SetWaveSound(nullptr);
    SetModemProbe({});
    SetDialogHook({});
    SetMessageHook({});
    Configuration() = TConfiguration();
    unsetenv("TELVANE_HOME");
  }

  // A document of text pages as the far end's TIFF file.
  std::string Document(int pages) {
    const std::vector<RasterPage> document = DecodeApf(MakeTextFax("DOC", pages, false));
    EXPECT_EQ(static_cast<size_t>(pages), document.size());
    const std::string tiff = (dir / "doc.tif").string();
    EXPECT_TRUE(WriteTiff(tiff, document));
    return tiff;
  }

  // The main window on the data folder, its port on the line's modem, in
  // receive mode.
  void StartReceiving(const std::string& link) {
    screen = std::make_unique<TMainScreen>();
    screen->FormActivate();
    TConfiguration& c = Configuration();
    c.PortDevices[0] = link;
    c.ComPort = 0;
    c.FaxClass = 1;
    c.ReceiveWav = (dir / "doc.tif").string();  // any existing file is a sound here
    screen->ReceiveButtonClick();
  }

  bool RunUntil(const std::function<bool()>& done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < seconds * 1000)
      tv::test::WaitForEvents(100);
    return done();
  }

  std::vector<ReceivedRow> Rows() {
    std::vector<ReceivedRow> rows;
    TStoreTable& t = screen->RecTable();
    for (int i = 0; i < t.VisibleCount(); ++i) {
      t.GoToPosition(i);
      rows.push_back({t.AsString("FROM"), t.AsString("FAXFILE"), t.AsString("NOTES"),
                      t.AsInteger(t.FieldIndex("PAGES"))});
    }
    return rows;
  }
};

TEST_F(ReceiveModeCall, TwoFaxesInARowBecomeTwoRows) {
  if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
  const std::string tiff = Document(2);
  const std::string link = NewLink();
  ASSERT_TRUE(StartLine("--call " + tiff + " --calls 2", link)) << "telvane-line gave no modem";
  StartReceiving(link);
  ASSERT_TRUE(screen->ReceiveModeActive()) << messages.join("\n").toStdString();
  EXPECT_EQ("STOP", screen->findChild<QToolButton*>("ReceiveButton")->text());
  ASSERT_TRUE(RunUntil([&] { return screen->RecTable().VisibleCount() == 2; }, 400))
      << messages.join("\n").toStdString();
  RunUntil([&] { return sound.played.size() == 2; }, 5);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_TRUE(screen->ReceiveModeActive());
  EXPECT_EQ(2, sound.played.size());

  std::vector<std::string> files;
  for (const ReceivedRow& row : Rows()) {
    EXPECT_EQ(2, row.pages);
    EXPECT_EQ("", row.notes);
    EXPECT_FALSE(row.from.empty());
    files.push_back(row.file);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"FAX0001.APF", "FAX0002.APF"}), files);
  const std::vector<RasterPage> sent = ReadTiff(tiff);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::vector<RasterPage> got = DecodeApf((home / "RECEIVE" / file).string());
    ASSERT_EQ(sent.size(), got.size());
    for (size_t p = 0; p < sent.size(); ++p) ExpectSamePage(sent[p], got[p], static_cast<int>(p + 1));
  }

  screen->ReceiveButtonClick();
  EXPECT_FALSE(screen->ReceiveModeActive());
  EXPECT_EQ("Receive", screen->findChild<QToolButton*>("ReceiveButton")->text());
  EXPECT_TRUE(fs::exists(home / "ZTRECV.TRC"));
}

TEST_F(ReceiveModeCall, ACallBrokenOffKeepsTheCompletePages) {
  if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
  const std::string tiff = Document(3);
  const std::string link = NewLink();
  ASSERT_TRUE(StartLine("--call " + tiff + " --hangup-after-page 2", link)) << "telvane-line gave no modem";
  StartReceiving(link);
  ASSERT_TRUE(screen->ReceiveModeActive()) << messages.join("\n").toStdString();
  ASSERT_TRUE(RunUntil([&] { return !messages.isEmpty(); }, 400)) << "the reception did not end";
  ASSERT_EQ(1, messages.size());
  EXPECT_TRUE(messages[0].startsWith("Information: Failed to receive incoming fax:\n\n"))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].endsWith("\n\nThe 2 pages that arrived complete are kept in the incoming list."))
      << messages[0].toStdString();
  EXPECT_TRUE(sound.played.isEmpty());

  const std::vector<ReceivedRow> rows = Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(2, rows[0].pages);
  EXPECT_EQ(0u, rows[0].notes.rfind("Incomplete fax: ", 0)) << rows[0].notes;
  EXPECT_GT(rows[0].notes.size(), std::string("Incomplete fax: ").size());
  const fs::path file = home / "RECEIVE" / rows[0].file;
  EXPECT_EQ(2, FaxFilePageCount(file));
  const std::vector<RasterPage> sent = ReadTiff(tiff);
  const std::vector<RasterPage> got = DecodeApf(file.string());
  ASSERT_EQ(2u, got.size());
  for (size_t p = 0; p < got.size(); ++p) ExpectSamePage(sent[p], got[p], static_cast<int>(p + 1));
  // Receive mode goes on waiting for the next call.
  EXPECT_TRUE(screen->ReceiveModeActive());
}

}  // namespace
}  // namespace tv::e2e
