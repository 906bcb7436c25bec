// The send dialog through the virtual fax line, in real time: a port slot
// set to "virtual" starts telvane-line by itself, "&Send Fax Now" sends a
// prepared fax, and the far end stores it in VirtualFax/ under the data
// folder. The stored pages are compared line by line with the fax sent.
// Skipped while telvane-line or telvane-fax is missing.
//
// With TELVANE_SCREENSHOTS=FOLDER in the environment the test saves
// send-dialog.png before the send and send-status.png (the status window
// during the second page); run it under Xvfb with QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <functional>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "../../engine/e2e/class1_line_calls.h"
#include "send/config/configuration.h"
#include "send/dialog/send_fax_form.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/send_fax.h"
#include "send/status/fax_status.h"
#include "send/ui/messages.h"
#include "send/virtual/virtual_fax_line.h"
#include "send_test_support.h"
#include "tests/support/qt_application.h"

namespace tv::e2e {
namespace {

struct SendDialogCall : LineCall {
  QApplication* app = test::TestApp();
  QStringList messages;
  fs::path home = dir / "home";

  SendDialogCall() {
    fs::create_directories(home);
    setenv("TELVANE_HOME", home.c_str(), 1);
    Configuration() = TConfiguration();
    SetVirtualLineProgram(kLine);
    SetMessageHook([this](TMessageKind, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
      return false;
    });
  }
  ~SendDialogCall() override {
    SetMessageHook({});
    SetVirtualLineProgram("");
    Configuration() = TConfiguration();
    unsetenv("TELVANE_HOME");
  }

  // Runs the Qt event loop until the send has finished (at most `seconds`),
  // calling tick in between.
  static bool RunUntilFinished(TSendFaxForm& form, int seconds,
                               const std::function<void()>& tick = nullptr) {
    QElapsedTimer clock;
    clock.start();
    while (form.SendResult == "Cancelled" && clock.elapsed() < seconds * 1000) {
      tv::test::WaitForEvents(100);
      if (tick) tick();
    }
    return form.SendResult != "Cancelled";
  }
};

TEST_F(SendDialogCall, SendFaxNowSendsThroughTheVirtualLine) {
  if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
  const std::string apf = MakeTextFax("OUT", 2, false);
  TConfiguration& c = Configuration();
  c.PortDevices[0] = kVirtualDevice;
  c.ComPort = 0;
  c.FaxClass = 1;  // class 1
  c.MaximumBPS = 14400;
  c.UserName = "Tester";
  c.UserFax = "+49 30 1";

  TSendFaxForm form;
  FillSendFaxForm(form);
  form.FaxFileName = QString::fromStdString(apf);
  form.RecipientPhone = "5551234";
  form.show();
  QCoreApplication::processEvents();
  EXPECT_EQ("5551234", form.PhoneNumber().text());
  const char* shots = std::getenv("TELVANE_SCREENSHOTS");
  if (shots) form.grab().save(QString(shots) + "/send-dialog.png");
  form.findChild<QPushButton*>("SendFaxButton")->click();
  EXPECT_TRUE(form.Sending());
  EXPECT_EQ(1, RunningVirtualLines());
  bool shotTaken = false;
  ASSERT_TRUE(RunUntilFinished(form, 300, [&] {
    TStandardFaxDisplay* window = form.TvFaxStatus1().Display();
    auto* bytes = window->findChild<QLabel*>("fsBytesTransferred");
    if (shots && !shotTaken && window->isVisible() &&
        window->findChild<QLabel*>("fsCurrentPage")->text() == "2" &&
        window->findChild<QLabel*>("fsStatusMsg")->text() == "Sending page data" &&
        bytes->text().toLong() > 0) {
      shotTaken = true;
      window->grab().save(QString(shots) + "/send-status.png");
    }
  })) << messages.join("\n").toStdString();
  EXPECT_EQ("Sent", form.SendResult);
  EXPECT_EQ("Information: Fax sent successfully", messages.join("\n"));
  EXPECT_FALSE(form.Sending());
  // The port closed with the send, and the line with it.
  EXPECT_FALSE(form.TvComPort1().Open());
  EXPECT_EQ(0, RunningVirtualLines());
  EXPECT_TRUE(fs::exists(home / "ZTSEND.TRC"));

  std::vector<fs::path> stored;
  for (const auto& entry : fs::directory_iterator(VirtualFaxFolder()))
    if (entry.path().extension() == ".tif") stored.push_back(entry.path());
  ASSERT_EQ(1u, stored.size());
  const std::vector<RasterPage> sent = DecodeApf(apf);
  const std::vector<RasterPage> got = ReadTiff(stored[0].string());
  ASSERT_EQ(sent.size(), got.size());
  for (size_t p = 0; p < sent.size(); ++p) ExpectSentPage(sent[p], got[p], 8, static_cast<int>(p + 1));
}

}  // namespace
}  // namespace tv::e2e
