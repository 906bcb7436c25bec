// The fax status window: its texts as the session reports, its counters on
// virtual time, and the window during calls through the emulated modem.
#include "send/status/fax_status.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "emulated_line_device.h"
#include "engine/session/fax_status.h"
#include "tests/support/virtual_loop.h"
#include "platform/core/error_codes.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/fax/send_fax.h"
#include "send_test_support.h"

namespace tv {
namespace {

// Members are destroyed in reverse order, so the bridged modems in `modems` outlive `form` and the
// port and status objects under it; an EmulatedLineDevice still calls SetNotify on its bridge when
// it is destroyed. Every fax made in the tests also takes `form` as parent.
struct FaxStatusWindow : testing::Test {
  QApplication* app = test::TestApp();
  TVirtualLoop loop;
  test::TestFolder dir;
  std::vector<std::unique_ptr<test::ModemBridge>> modems;
  QObject form;
  // The port and the status component are children of `form`, which deletes them; the first test
  // checks that a fax made later under the same parent reports this status component as its
  // display.
  TTvQtComPort* port = new TTvQtComPort(loop, &form);
  TTvFaxStatus* status = new TTvFaxStatus(&form);

  TStandardFaxDisplay& Window() { return *status->Display(); }
  // A missing label yields "(no name)" instead of a crash, so a failed comparison names the
  // control that was not found.
  QString Text(const char* name) {
    auto* label = Window().findChild<QLabel*>(name);
    return label ? label->text() : QString("(no %1)").arg(name);
  }
  // The tests read this as a percentage: 1000 of 3000 bytes gives 33.
  int Meter() { return Window().findChild<QProgressBar*>("fsMeter")->value(); }

  // A status notification as the engine sends it, after the session
  // reached the given state.
  void Notify(TTvCustomAbstractFax* fax, int code, int wParam = fsmOrdinary) {
    // The status code goes into the session before the message, so the display reads the new state
    // while it handles FaxMsgStatus; wParam carries fsmFirst, fsmOrdinary or fsmLast.
    fax->Session().common.status = code;
    fax->Send(fax->Session(), FaxMsgStatus, wParam);
  }
};

TEST_F(FaxStatusWindow, ShowsTheSendersValuesBetweenTheFirstAndTheLastStatus) {
  auto* fax = new TTvSendFax(&form);
  ASSERT_EQ(status, fax->StatusDisplay());
  fax->SetPhoneNumber("555-0199");
  // Only the base name is shown; the expected text keeps the first 20 of its 22 characters and
  // adds "...".
  fax->SetFaxFile("/data/SEND/A_NAME_OF_23_CHARS.APF");
  FaxCommonData& c = fax->Session().common;
  c.totalPages = 3;
  // The spaces around the remote id are trimmed in the window.
  c.remoteId = "  +49 30 1234      ";
  fax->Session().modem.bitRate = 14400;
  fax->Session().modem.fineInUse = true;
  // The first status (fsmFirst) is what shows the window.
  Notify(fax, fsInitializing, fsmFirst);
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ("Fax Status", Window().windowTitle());

  c.currentPage = 2;
  c.pageLength = 3000;
  c.bytesTransferred = 1000;
  Notify(fax, fsSendingPage);
  EXPECT_EQ("555-0199", Text("fsPhoneNumber"));
  EXPECT_EQ("A_NAME_OF_23_CHARS.A...", Text("fsFaxFileName"));
  EXPECT_EQ("3", Text("fsTotalPages"));
  // The dial attempt, width and error control are expected as "1", "1728" and "off" although this
  // test sets none of them.
  EXPECT_EQ("1", Text("fsDialAttempt"));
  EXPECT_EQ("+49 30 1234", Text("fsRemoteID"));
  EXPECT_EQ("14400", Text("fsConnectBPS"));
  EXPECT_EQ("high", Text("fsResolution"));
  EXPECT_EQ("1728", Text("fsWidth"));
  EXPECT_EQ("off", Text("fsErrorControl"));
  EXPECT_EQ("2", Text("fsCurrentPage"));
  EXPECT_EQ("3000", Text("fsPageLength"));
  EXPECT_EQ("1000", Text("fsBytesTransferred"));
  EXPECT_EQ("Sending page data", Text("fsStatusMsg"));
  // 1000 transferred of a 3000-byte page: 1000 * 100 / 3000 = 33.
  EXPECT_EQ(33, Meter());

  // The cover page, and a page whose length is not known yet.
  c.coverInProgress = true;
  // With a page length of 0 the meter is expected to read 0.
  c.pageLength = 0;
  Notify(fax, fsSendingPage);
  EXPECT_EQ("<cover page>", Text("fsCurrentPage"));
  EXPECT_EQ(0, Meter());

  Notify(fax, fsFaxSent, fsmLast);
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(FaxStatusWindow, ElapsedTimeRunsFromTheConnectionToTheEnd) {
  auto* fax = new TTvSendFax(&form);
  // Before the connection parameters arrive the counter stays at "00:00".
  Notify(fax, fsDialing, fsmFirst);
  EXPECT_EQ("00:00", Text("fsElapsedTime"));
  Notify(fax, fsConnectionParams);
  loop.Advance(75000);
  Notify(fax, fsSendingPage);
  // 75000 ms is 1 minute 15 seconds, shown right-aligned in six characters as "  1:15".
  EXPECT_EQ("  1:15", Text("fsElapsedTime"));
  // Another 600000 ms brings the total to 11:15, so only the form " 1m:ss" is checked.
  loop.Advance(600000);
  Notify(fax, fsSendingEop);
  EXPECT_TRUE(QRegularExpression("^ 1\\d:\\d\\d$").match(Text("fsElapsedTime")).hasMatch())
      << Text("fsElapsedTime").toStdString();
  // The counter stops before the values are written.
  Notify(fax, fsFaxSent);
  EXPECT_EQ("00:00", Text("fsElapsedTime"));
  EXPECT_EQ("", Text("fsStatusMsg"));
}

TEST_F(FaxStatusWindow, TheBusyWaitCountsDownToZero) {
  auto* fax = new TTvSendFax(&form);
  // A 60-second redial wait, so the countdown starts at 1:00.
  fax->SetDialRetryWait(60);
  Notify(fax, fsDialing, fsmFirst);
  Notify(fax, fsBusyWaiting);
  EXPECT_EQ("Busy, waiting until redial...  1:00", Text("fsStatusMsg"));
  loop.Advance(30000);
  Notify(fax, fsBusyWaiting);
  EXPECT_EQ("Busy, waiting until redial...  0:30", Text("fsStatusMsg"));
  // 30 + 40 = 70 seconds is past the 60-second wait; the countdown stops at 0:00 instead of going
  // negative.
  loop.Advance(40000);
  Notify(fax, fsBusyWaiting);
  EXPECT_EQ("Busy, waiting until redial...  0:00", Text("fsStatusMsg"));
  // The next wait starts afresh.
  Notify(fax, fsDialing);
  EXPECT_EQ("Dialing", Text("fsStatusMsg"));
  Notify(fax, fsBusyWaiting);
  EXPECT_EQ("Busy, waiting until redial...  1:00", Text("fsStatusMsg"));
}

// A receive has no phone number and no page length, so the meter is hidden and its label says N/A.
TEST_F(FaxStatusWindow, AReceiveShowsNoPageProgress) {
  auto* fax = new TTvReceiveFax(&form);
  fax->SetFaxFile("/data/RECEIVE/FAX0001.APF");
  Notify(fax, fsWaitingForCall, fsmFirst);
  Notify(fax, fsGettingPage);
  EXPECT_EQ("", Text("fsPhoneNumber"));
  EXPECT_EQ("FAX0001.APF", Text("fsFaxFileName"));
  EXPECT_EQ("1", Text("fsDialAttempt"));
  EXPECT_EQ("Page progress: N/A", Text("fsLabel19"));
  EXPECT_TRUE(Window().findChild<QProgressBar*>("fsMeter")->isHidden());
  EXPECT_EQ("Getting page data", Text("fsStatusMsg"));
}

TEST_F(FaxStatusWindow, EveryControlHasAnAccessibleName) {
  for (QLabel* label : Window().findChildren<QLabel*>(QRegularExpression("^fs"))) {
    // fsLabel19 is the only label allowed to have no accessible name.
    EXPECT_FALSE(label->accessibleName().isEmpty() && label->objectName() != "fsLabel19")
        << label->objectName().toStdString();
  }
  EXPECT_EQ("Phone number", Window().findChild<QLabel*>("fsPhoneNumber")->accessibleName());
  EXPECT_EQ("Cancel", Window().findChild<QPushButton*>("fsCancel")->accessibleName());
  EXPECT_EQ("Page progress", Window().findChild<QProgressBar*>("fsMeter")->accessibleName());
}

// --- During calls ------------------------------------------------------------

struct FaxStatusCalls : FaxStatusWindow {
  TTvSendFax* fax = nullptr;
  // Starting at 1 means that a send which never reports its end cannot pass an expectation of 0.
  int finishCode = 1;
  bool finished = false;

  // The line moves into `modems` after the opener has taken a reference to it; moving the
  // unique_ptr does not move the object, so that reference stays valid for the whole test.
  void Start(test::Class1Remote remote, int pages, const std::string& cover = "") {
    auto line = std::make_unique<test::BridgedClass1Line>(std::move(remote));
    port->SetDeviceOpener(test::EmulatedOpener(loop, *line));
    modems.push_back(std::move(line));
    port->SetComNumber(1);
    // Opening the port goes through the opener set above, which connects an EmulatedLineDevice to
    // this line.
    port->SetOpen(true);
    fax = new TTvSendFax(&form);
    fax->SetFaxClass(fcClass1);
    fax->SetPhoneNumber("5551234");
    fax->SetFaxFile(QString::fromStdString(test::WriteTestApf(dir.path / "FAX.APF", pages)));
    fax->SetCoverFile(QString::fromStdString(cover));
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxFinish,
                     [this](TTvCustomAbstractFax*, int code) {
                       finished = true;
                       finishCode = code;
                     });
    fax->BeginTransmit();
  }
  bool RunToFinish(const std::function<void()>& between = nullptr) {
    return loop.RunUntil(
        [&] {
          // Posted Qt events are delivered on every step of the virtual loop, and `between` runs
          // only while the send has not finished.
          QCoreApplication::sendPostedEvents();
          if (between && !finished) between();
          return finished;
        },
        loop.NowMs() + 900000);
  }
};

TEST_F(FaxStatusCalls, TheCoverPageAndTheEndOfASend) {
  Start(test::Class1Remote{}, 1, test::WriteTestApf(dir.path / "COVER.APF", 1));
  std::vector<std::string> pages;
  std::string elapsed;
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus, [&](TTvCustomAbstractFax*, bool, bool last) {
    // The last status resets the window, so its values are not recorded.
    if (last) return;
    const std::string page = Text("fsCurrentPage").toStdString();
    // Only changes of the page text are recorded, so each page appears once in order.
    if (pages.empty() || pages.back() != page) pages.push_back(page);
    if (fax->StatusCode() == fsSendingPage) elapsed = Text("fsElapsedTime").toStdString();
  });
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(0, finishCode);
  // Everything from the first "<cover page>" on must be the cover followed by page 1.
  EXPECT_EQ((std::vector<std::string>{"<cover page>", "1"}),
            std::vector<std::string>(std::find(pages.begin(), pages.end(), "<cover page>"),
                                     pages.end()));
  // The elapsed time runs once the far end's capabilities are in.
  EXPECT_NE("00:00", elapsed);
  // Six characters, the width of a value such as "  1:15".
  EXPECT_EQ(6u, elapsed.size());
  // The last status hides the window.
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(FaxStatusCalls, TheBusyCountdownOfARealRedial) {
  test::Class1Remote remote;
  // Only the first dial is answered BUSY; the second one gets through to the far end.
  remote.dialResults = {"BUSY"};
  Start(remote, 1);
  fax->SetDialRetryWait(5);
  std::vector<std::string> countdown;
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus, [&](TTvCustomAbstractFax*, bool, bool) {
    if (fax->StatusCode() == fsBusyWaiting) countdown.push_back(Text("fsStatusMsg").toStdString());
  });
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(0, finishCode);
  ASSERT_GE(countdown.size(), 2u);
  // The count starts when the window first sees the wait, at most one
  // status interval after the engine began it.
  EXPECT_EQ("Busy, waiting until redial...  0:05", countdown.front());
  // Both strings share the same prefix, so this compares the single-digit seconds at the end.
  EXPECT_LE(countdown.back(), "Busy, waiting until redial...  0:01");
  // Sorted ascending from back to front means that the countdown never goes up.
  EXPECT_TRUE(std::is_sorted(countdown.rbegin(), countdown.rend()));
}

TEST_F(FaxStatusCalls, CancelEndsTheCall) {
  Start(test::Class1Remote{}, 3);
  bool clicked = false;
  ASSERT_TRUE(RunToFinish([&] {
    // `clicked` ensures a single click, during the data of page 2 of 3.
    if (!clicked && fax->StatusCode() == fsSendingPage && fax->CurrentPage() == 2) {
      clicked = true;
      QTest::mouseClick(Window().findChild<QPushButton*>("fsCancel"), Qt::LeftButton);
    }
  }));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(ecCancelRequested, finishCode);
  EXPECT_EQ(fsUserAbort, fax->StatusCode());
  EXPECT_FALSE(Window().isVisible());
}

}  // namespace
}  // namespace tv
