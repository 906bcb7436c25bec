// The fax components through the virtual fax line, in real time, on the Qt
// event loop as in the program: TTvSendFax sends to spandsp's fax terminal
// with the status window open, TTvReceiveFax answers the terminal's call.
// The pages are compared line by line as the engine's end-to-end tests
// compare them. Skipped while telvane-line or telvane-fax is missing.
//
// With TELVANE_STATUS_SCREENSHOT=FILE.png in the environment the send saves
// a picture of the status window during its second page (run it under
// Xvfb with QT_QPA_PLATFORM=xcb for a real window).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>

#include "../../engine/e2e/class1_line_calls.h"
#include "engine/session/fax_status.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/fax/send_fax.h"
#include "send/status/fax_status.h"
#include "send_test_support.h"
#include "tests/support/qt_application.h"

namespace tv::e2e {
namespace {

struct ComponentCall : LineCall {
  QApplication* app = test::TestApp();
  QObject form;
  TTvQtComPort* port = new TTvQtComPort(&form);
  bool finished = false;
  int finishCode = 1;
  // The longest time the event loop was kept from running while page data
  // flowed, in milliseconds.
  qint64 longestPause = 0;
  int status = 0;

  void Watch(TTvCustomAbstractFax* fax) {
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxFinish,
                     [this](TTvCustomAbstractFax*, int code) {
                       finished = true;
                       finishCode = code;
                     });
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus,
                     [this, fax](TTvCustomAbstractFax*, bool, bool) { status = fax->StatusCode(); });
  }

  // Runs the Qt event loop until the finish, timing every pause of the loop.
  bool RunToFinish(int seconds, const std::function<void()>& tick = nullptr) {
    QElapsedTimer clock, since;
    clock.start();
    since.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      if (status == fsSendingPage) longestPause = std::max(longestPause, since.elapsed());
      since.restart();
      if (tick) tick();
    });
    beat.start(20);
    while (!finished && clock.elapsed() < seconds * 1000)
      tv::test::WaitForEvents(100);
    return finished;
  }
};

TEST_F(ComponentCall, TTvSendFaxSendsWithTheStatusWindowOpen) {
  if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
  const std::string apf = MakeTextFax("OUT", 3, false);
  const std::string link = NewLink();
  ASSERT_TRUE(StartLine("--answer " + (dir / "rx").string(), link)) << "telvane-line gave no modem";
  port->SetComNumber(1);
  port->SetDevicePath(link);
  port->SetOpen(true);
  auto* display = new TTvFaxStatus(&form);
  auto* fax = new TTvSendFax(&form);
  ASSERT_EQ(display, fax->StatusDisplay());
  Watch(fax);
  fax->SetFaxClass(fcClass1);
  fax->SetDesiredBPS(14400);
  fax->SetStationID("+49 30 1");
  fax->SetHeaderLine("$I page $P of $N");
  fax->SetPhoneNumber("5551234");
  fax->SetFaxFile(QString::fromStdString(apf));

  bool windowShown = false, pageTwoShown = false, shotTaken = false;
  const char* shot = std::getenv("TELVANE_STATUS_SCREENSHOT");
  fax->BeginTransmit();
  ASSERT_TRUE(RunToFinish(300, [&] {
    TStandardFaxDisplay* window = display->Display();
    windowShown = windowShown || window->isVisible();
    auto* bytes = window->findChild<QLabel*>("fsBytesTransferred");
    if (!pageTwoShown && fax->StatusCode() == fsSendingPage && fax->CurrentPage() == 2 &&
        fax->BytesTransferred() > fax->PageLength() / 3 && bytes->text().toLong() > 0) {
      pageTwoShown = true;
      EXPECT_EQ("2", window->findChild<QLabel*>("fsCurrentPage")->text());
      EXPECT_EQ("Sending page data", window->findChild<QLabel*>("fsStatusMsg")->text());
    }
    // The picture shows the second page on its way (the modem takes a page's
    // data faster than the line carries it, so the meter is soon full).
    if (shot && !shotTaken && fax->CurrentPage() == 2 && bytes->text().toLong() > 0 &&
        window->findChild<QLabel*>("fsCurrentPage")->text() == "2") {
      shotTaken = true;
      window->grab().save(shot);
    }
  })) << "the send did not finish";
  EXPECT_EQ(0, finishCode);
  EXPECT_TRUE(windowShown);
  EXPECT_TRUE(pageTwoShown);
  EXPECT_FALSE(display->Display()->isVisible());
  // The window answers while page data flows.
  std::printf("longest pause of the event loop while page data flowed: %lld ms\n",
              static_cast<long long>(longestPause));
  EXPECT_LT(longestPause, 1000) << "the event loop was held for " << longestPause << " ms";

  const std::string result = LineResult();
  const std::vector<RasterPage> sent = DecodeApf(apf);
  EXPECT_NE(std::string::npos, result.find("pages=3")) << result;
  EXPECT_NE(std::string::npos, result.find("bitrate=14400")) << result;
  const std::vector<RasterPage> got = ReadTiff(ResultFile(result));
  ASSERT_EQ(sent.size(), got.size()) << result;
  for (size_t p = 0; p < sent.size(); ++p) ExpectSentPage(sent[p], got[p], 8, static_cast<int>(p + 1));
}

TEST_F(ComponentCall, TTvReceiveFaxStoresTheCallersPages) {
  if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
  const std::vector<RasterPage> document = DecodeApf(MakeTextFax("DOC", 2, true));
  ASSERT_EQ(2u, document.size());
  const std::string tiff = (dir / "doc.tif").string();
  ASSERT_TRUE(WriteTiff(tiff, document));
  const std::string link = NewLink();
  ASSERT_TRUE(StartLine("--call " + tiff, link)) << "telvane-line gave no modem";
  port->SetComNumber(1);
  port->SetDevicePath(link);
  port->SetOpen(true);
  auto* fax = new TTvReceiveFax(&form);
  Watch(fax);
  const fs::path rx = dir / "in";
  fs::create_directories(rx);
  fax->SetDestinationDir(QString::fromStdString(rx.string()));
  fax->SetOneFax(true);
  fax->SetExitOnError(true);
  QString caller;
  fax->SetOnFaxAccept([&](TTvCustomReceiveFax* cp, bool& accept) {
    caller = cp->RemoteStation();
    accept = true;
  });
  fax->BeginReceive();
  ASSERT_TRUE(RunToFinish(300)) << "the receive did not finish";
  EXPECT_EQ(0, finishCode);
  EXPECT_FALSE(caller.isEmpty());
  const std::string result = LineResult();
  EXPECT_NE(std::string::npos, result.find("pages=2")) << result;
  const std::vector<RasterPage> sent = ReadTiff(tiff);
  const std::vector<RasterPage> got = DecodeApf((rx / "FAX0001.APF").string());
  ASSERT_EQ(sent.size(), got.size());
  for (size_t p = 0; p < sent.size(); ++p) ExpectSamePage(sent[p], got[p], static_cast<int>(p + 1));
}

}  // namespace
}  // namespace tv::e2e
