// The road of an outgoing fax through the program, in real time: a PDF of
// two pages printed with telvane-print becomes a row at the main window's
// next activation; Add Cover puts a cover sheet in front of it; Send goes
// through the virtual test line (a port slot set to "virtual"), whose far
// end stores three pages, the cover first, and the row is stamped "Sent"
// with the date and time; View shows the same three pages. The far end's
// pages are compared line by line with the working copy that was sent.
// Skipped while telvane-line, telvane-fax or telvane-print is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include "../../engine/e2e/class1_line_calls.h"
#include "app/covers/cover_editor.h"
#include "app/shell/main_screen.h"
#include "images/view/viewer_window.h"
#include "send/config/configuration.h"
#include "send/dialog/send_fax_form.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/images/document/document_fixture.h"
#include "tests/support/qt_application.h"

namespace tv::e2e {
namespace {

QApplication* App() { return tv::test::TestApplication("outgoing_fax_e2e_test"); }

std::string PrintProgram() {
  const char* program = std::getenv("TELVANE_PRINT");
  return program ? program : "";
}

struct OutgoingFax : LineCall {
  QApplication* app = App();
  QStringList messages;
  fs::path home = dir / "home";
  std::unique_ptr<TMainScreen> screen;

  OutgoingFax() {
    fs::create_directories(home);
    setenv("TELVANE_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    SetVirtualLineProgram(kLine);
    SetMessageHook([this](TMessageKind, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
      return false;
    });
    Configuration() = TConfiguration();
    TConfiguration& c = Configuration();
    c.PortDevices[0] = kVirtualDevice;
    c.ComPort = 0;
    c.FaxClass = 1;  // class 1
    c.MaximumBPS = 14400;
    c.UserName = "Tester";
    c.UserFax = "+49 30 1";
    SaveConfiguration();
  }
  ~OutgoingFax() override {
    screen.reset();
    SetDialogHook({});
    SetMessageHook({});
    SetVirtualLineProgram("");
    Configuration() = TConfiguration();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TELVANE_HOME");
  }

  static bool RunUntil(const std::function<bool()>& done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < seconds * 1000)
      tv::test::WaitForEvents(100);
    return done();
  }
  std::string Row(const char* field) { return screen->FaxTable().AsString(field); }
};

TEST_F(OutgoingFax, PrintedCoveredSentAndViewed) {
  if (!ToolsPresent() || !fs::exists(PrintProgram())) GTEST_SKIP() << "telvane-line, telvane-fax or telvane-print is not built";
  const std::string ps = (dir / "doc.ps").string(), pdf = (dir / "doc.pdf").string();
  tv::testing::WriteText(ps, tv::testing::PostScriptPages(2));
  ASSERT_TRUE(tv::testing::MakePdf(ps, pdf));

  // Printed: the row appears at the next activation.
  screen = std::make_unique<TMainScreen>();
  screen->FormActivate();  // writes the printer's settings
  int status = -1;
  const std::string printed = RunCommand(PrintProgram() + " " + pdf +
                                             " --to 5551234 --name 'Ann Example' --subject 'Quarterly figures' 2>&1",
                                         status);
  ASSERT_EQ(0, status) << printed;
  ASSERT_EQ(0, screen->FaxTable().VisibleCount());
  screen->FormActivate();
  ASSERT_EQ(1, screen->FaxTable().VisibleCount()) << messages.join("\n").toStdString();
  EXPECT_EQ("PRT00000.APF", Row("FAXDOC"));
  EXPECT_EQ("Ann Example", Row("RECIPIENT"));

  // Add Cover: the cover sheet editor, filled from the row, is saved.
  SetDialogHook([](QDialog& dialog) {
    auto* editor = qobject_cast<TCreateEditQuickFax*>(&dialog);
    EXPECT_NE(nullptr, editor) << dialog.objectName().toStdString();
    if (!editor) return int(QDialog::Rejected);
    editor->FaxMessage()->setPlainText("Two pages of figures follow.");
    return int(QDialog::Accepted);
  });
  screen->findChild<QToolButton*>("AddCoverButton")->click();
  ASSERT_EQ("COV00000.APF", Row("FAXCOVER"));
  EXPECT_EQ("PRT00000.APF", Row("FAXDOC"));

  // Send: the send dialog sends what it was given through the virtual line.
  const fs::path sent = dir / "sent.apf";
  SetDialogHook([&sent](QDialog& dialog) {
    auto* form = qobject_cast<TSendFaxForm*>(&dialog);
    EXPECT_NE(nullptr, form) << dialog.objectName().toStdString();
    if (!form) return int(QDialog::Rejected);
    EXPECT_EQ("Send Fax: [To: Ann Example ,   Subject: Quarterly figures]", form->windowTitle());
    fs::copy_file(form->FaxFileName.toStdString(), sent);
    form->show();
    QCoreApplication::processEvents();
    form->findChild<QPushButton*>("SendFaxButton")->click();
    RunUntil([form] { return form->SendResult != "Cancelled"; }, 400);
    form->close();
    return int(QDialog::Rejected);
  });
  const QTime before = QTime::currentTime();
  screen->findChild<QToolButton*>("SendButton")->click();
  EXPECT_EQ("Information: Fax sent successfully", messages.join("\n"));
  EXPECT_EQ("Sent", Row("LASTRESULT"));
  EXPECT_EQ(QDate::currentDate().toString("yyyyMMdd").toStdString(), Row("DATESENT"));
  const QTime stamped = QTime::fromString(QString::fromStdString(Row("TIMESENT")), "hh:mm");
  EXPECT_TRUE(stamped.isValid()) << Row("TIMESENT");
  EXPECT_LE(before.secsTo(stamped), 600);
  EXPECT_GE(before.secsTo(stamped), -60);
  EXPECT_EQ(0, RunningVirtualLines());

  // Three pages went, the cover first: the working copy's first page is the
  // cover as drawn, and the far end stored each page below the header line.
  const std::vector<RasterPage> pages = DecodeApf(sent.string());
  ASSERT_EQ(3u, pages.size());
  const std::vector<RasterPage> cover = DecodeApf((home / "SEND" / "COV00000.APF").string());
  ASSERT_EQ(1u, cover.size());
  ExpectSamePage(cover[0], pages[0], 1);
  std::vector<fs::path> stored;
  for (const auto& entry : fs::directory_iterator(VirtualFaxFolder()))
    if (entry.path().extension() == ".tif") stored.push_back(entry.path());
  ASSERT_EQ(1u, stored.size());
  const std::vector<RasterPage> got = ReadTiff(stored[0].string());
  ASSERT_EQ(3u, got.size());
  for (size_t p = 0; p < pages.size(); ++p) ExpectSentPage(pages[p], got[p], 16, static_cast<int>(p + 1));

  // View: the viewer shows the same three pages.
  std::vector<RasterPage> viewed;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* viewer = qobject_cast<TFaxViewer*>(window);
      if (viewer && viewer->isVisible() && !viewer->FirstActivation()) {
        watch.stop();
        EXPECT_EQ(3, viewer->FaxViewer->PageCount());
        viewed = DecodeApf(viewer->FaxFileName.toStdString());
        viewer->close();
      }
    }
  });
  watch.start(20);
  screen->findChild<QToolButton*>("ButtonviewPrint")->click();
  ASSERT_EQ(3u, viewed.size());
  for (size_t p = 0; p < pages.size(); ++p) ExpectSamePage(pages[p], viewed[p], static_cast<int>(p + 1));

  // The working copies are gone; the row's files stay.
  for (const auto& entry : fs::directory_iterator(home))
    EXPECT_NE(".APF", entry.path().extension().string()) << entry.path();
  EXPECT_TRUE(fs::exists(home / "SEND" / "PRT00000.APF"));
  EXPECT_TRUE(fs::exists(home / "SEND" / "COV00000.APF"));
}

}  // namespace
}  // namespace tv::e2e
