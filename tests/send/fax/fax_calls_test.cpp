// Calls through the fax components on virtual time: the engine runs against
// the emulated Class 1 modem and far end behind a serial port component, so
// every event, answer and history record comes from a real run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <filesystem>

#include "emulated_line_device.h"
#include "engine/session/fax_status.h"
#include "tests/support/virtual_loop.h"
#include "platform/core/error_codes.h"
#include "send/fax/fax_log.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/fax/send_fax.h"
#include "send_test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Each test runs a component against an emulated modem on virtual time and records its signals as
// strings in events, so a test can check their order and count; the constructor makes sure the
// shared test application exists, since posted Qt events are drained during every run.
struct FaxCalls : testing::Test {
  FaxCalls() { test::TestApp(); }

  TVirtualLoop loop;
  test::TestFolder dir;
  // The emulated modems outlive the ports on the form.
  std::vector<std::unique_ptr<test::ModemBridge>> modems;
  // Parent of the port, the history log and each component, so all of them are deleted with it; it
  // is declared after modems, so it is destroyed before them.
  QObject form;
  TTvQtComPort* port = nullptr;
  TTvFaxLog* log = nullptr;
  std::vector<std::string> events;
  bool finished = false;

  // The line is kept alive in modems and returned by reference; the reference stays valid as the
  // vector grows, because each unique_ptr keeps its object at a fixed address.
  template <class Line, class Setup>
  Line& Modem(Setup setup) {
    auto line = std::make_unique<Line>(std::move(setup));
    Line& made = *line;
    modems.push_back(std::move(line));
    return made;
  }

  fs::path History() const { return dir.path / "VELDFAX.HIS"; }

  // The port on the emulated modem and the history log, then the component.
  template <class Fax>
  Fax* Make(test::ModemBridge& modem) {
    // The port runs on the virtual loop, and its device opener hands it the emulated modem instead
    // of a real serial device, so every byte the engine writes reaches the test modem.
    port = new TTvQtComPort(loop, &form);
    port->SetDeviceOpener(test::EmulatedOpener(loop, modem));
    port->SetComNumber(1);
    port->SetOpen(true);
    log = new TTvFaxLog(&form);
    // All components made by the fixture write their history into this one file in the test
    // folder, which HistoryText reads back.
    log->SetFaxHistoryName(QString::fromStdString(History().string()));
    auto* fax = new Fax(&form);
    Record(fax);
    return fax;
  }

  // Status events record only the first and last flags, so the middle of a run does not make the
  // event list longer; logs, errors and finishes record their codes, as in "error -8074".
  void Record(TTvCustomAbstractFax* fax) {
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus,
                     [this](TTvCustomAbstractFax*, bool first, bool last) {
                       if (first) events.push_back("first status");
                       if (last) events.push_back("last status");
                     });
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxLog,
                     [this](TTvCustomAbstractFax*, TFaxLogCode code) {
                       events.push_back("log " + std::to_string(code));
                     });
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxError,
                     [this](TTvCustomAbstractFax*, int code) {
                       events.push_back("error " + std::to_string(code));
                     });
    QObject::connect(fax, &TTvCustomAbstractFax::OnFaxFinish,
                     [this](TTvCustomAbstractFax*, int code) {
                       events.push_back("finish " + std::to_string(code));
                       finished = true;
                     });
  }

  // Runs the loop until OnFaxFinish (posted Qt events are taken in between).
  bool RunToFinish(int64_t limitMs = 900000) {
    // The flag is reset first, so a finish left over from an earlier run cannot end this one at
    // once.
    finished = false;
    return loop.RunUntil(
        [this] {
          // The component raises its finish through the Qt event queue, so posted events must be
          // delivered on each turn or the run would reach the limit without finishing.
          QCoreApplication::sendPostedEvents();
          return finished;
        },
        loop.NowMs() + limitMs);
  }

  // The history file with each date and time replaced by WHEN.
  std::string HistoryText() const {
    QString text = QString::fromStdString(test::ReadText(History()));
    // Each " at " up to the first time of day, with an optional am or pm, becomes " at WHEN", so "
    // at 9:05:07 pm" gives " at WHEN"; the lazy match stops at the first time, so any text after
    // it, such as a trailing " 0", stays.
    text.replace(QRegularExpression(" at [^\\r]*?\\d{1,2}:\\d\\d:\\d\\d(\\s?[AaPp]\\.?[Mm]\\.?)?"),
                 " at WHEN");
    return text.toStdString();
  }
};

TEST_F(FaxCalls, ASendRaisesItsEventsInOrderAndFinishesAfterTheStep) {
  auto& line = Modem<test::BridgedClass1Line>(test::Class1Remote{});
  auto* fax = Make<TTvSendFax>(line);
  fax->SetFaxClass(fcClass1);
  fax->SetPhoneNumber("5551234");
  const std::string file = test::WriteTestApf(dir.path / "FAX00001.APF", 2);
  fax->SetFaxFile(QString::fromStdString(file));
  fax->BeginTransmit();
  EXPECT_TRUE(fax->InProgress());

  // The engine ends the run inside a step; the finish waits for the Qt loop.
  ASSERT_TRUE(loop.RunUntil([&] { return fax->Session().common.step == nullptr; }, 900000));
  // The engine has already left its last step here, but the finish must not have been raised yet,
  // because it is only raised once the Qt loop runs.
  EXPECT_TRUE(std::find(events.begin(), events.end(), "finish 0") == events.end());
  ASSERT_TRUE(RunToFinish());
  EXPECT_FALSE(fax->InProgress());

  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ("first status", events.front());
  // The last four events of a good send are the two log codes, the last status and finish 0, in
  // that order.
  EXPECT_EQ((std::vector<std::string>{"log 1", "log 2", "last status", "finish 0"}),
            std::vector<std::string>(events.end() - 4, events.end()));
  EXPECT_EQ(2u, line.pages.size());
  EXPECT_EQ("Transmit " + file + " to 5551234 started at WHEN\r\n" +
                "Transmit to REMOTE 1 finished OK at WHEN 0\r\n\r\n",
            HistoryText());

  // Without OnFaxNext the component sends its one fax again on the next run.
  events.clear();
  fax->BeginTransmit();
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ("finish 0", events.back());
  // The second run sends the same two pages again, so the line now holds four.
  EXPECT_EQ(4u, line.pages.size());
}

TEST_F(FaxCalls, ABusyNumberFailsTheSendWithItsReason) {
  test::Class1Remote remote;
  remote.dialResults = {"BUSY"};
  auto& line = Modem<test::BridgedClass1Line>(remote);
  auto* fax = Make<TTvSendFax>(line);
  fax->SetFaxClass(fcClass1);
  // With a single dial attempt, the first BUSY result ends the send, and the test sees one error
  // event instead of several.
  fax->SetDialAttempts(1);
  fax->SetPhoneNumber("5551234");
  fax->SetFaxFile(QString::fromStdString(test::WriteTestApf(dir.path / "F.APF", 1)));
  fax->BeginTransmit();
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(1, std::count(events.begin(), events.end(), "error -8074"));
  EXPECT_EQ("finish -8074", events.back());
  EXPECT_EQ(-8074, fax->LastErrorCode());
  const std::string history = HistoryText();
  EXPECT_NE(std::string::npos,
            history.find("Transmit failed at WHEN\r\n  (Called fax number was busy) 0\r\n\r\n"))
      << history;
  // The history still begins with the transmit line written when the send started, before the
  // failure line.
  EXPECT_EQ(0u, history.find("Transmit " + fax->FaxFile().toStdString() + " to 5551234"));
}

TEST_F(FaxCalls, QueryModemClassesDuringASendGivesThePreviousAnswer) {
  auto& line = Modem<test::BridgedClass1Line>(test::Class1Remote{});
  auto* fax = Make<TTvSendFax>(line);
  fax->SetFaxClass(fcClass1);
  fax->SetPhoneNumber("5551234");
  fax->SetFaxFile(QString::fromStdString(test::WriteTestApf(dir.path / "F.APF", 1)));
  std::vector<unsigned> during;
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus,
                   [&](TTvCustomAbstractFax*, bool, bool) {
                     // Asked from inside each status event, while the run has not yet taken an
                     // answer from the modem.
                     during.push_back(fax->QueryModemClasses().Bits());
                   });
  fax->BeginTransmit();
  ASSERT_TRUE(RunToFinish());
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(std::vector<unsigned>(during.size(), 0u), during);  // none taken yet

  EXPECT_EQ(4u, fax->QueryModemClasses().Bits());  // the modem says 0,1
  during.clear();
  fax->BeginTransmit();
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(std::vector<unsigned>(during.size(), 4u), during);
  // The modem was asked for its classes only once across both runs, so the second run uses the
  // answer kept from the first.
  EXPECT_EQ(1, std::count(line.commands.begin(), line.commands.end(), "AT+FCLASS=?"));
}

TEST_F(FaxCalls, AnotherComponentOnThePortLeavesTheRunAlone) {
  auto& line = Modem<test::BridgedClass1Line>(test::Class1Remote{});
  auto* fax = Make<TTvSendFax>(line);
  fax->SetFaxClass(fcClass1);
  fax->SetPhoneNumber("5551234");
  fax->SetFaxFile(QString::fromStdString(test::WriteTestApf(dir.path / "F.APF", 2)));
  // A second component asked the same modem for its classes before.
  auto* other = new TTvSendFax(&form);
  // The second component gets an answer from the same modem before the first run starts.
  EXPECT_EQ(4u, other->QueryModemClasses().Bits());
  fax->BeginTransmit();
  // Set by hand because this loop is run directly rather than through RunToFinish.
  finished = false;
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        QCoreApplication::sendPostedEvents();
        // The other component is deleted while page data is being sent, to show that the running
        // send still finishes with both pages.
        if (other && fax->StatusCode() == fsSendingPage) {
          delete other;
          other = nullptr;
        }
        return finished;
      },
      900000));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ("finish 0", events.back());
  EXPECT_EQ(2u, line.pages.size());
}

TEST_F(FaxCalls, AReceiveAsksToAcceptNamesTheFileAndLogsIt) {
  test::Class1Sender sender;
  auto& line = Modem<test::BridgedClass1Caller>(sender);
  auto* fax = Make<TTvReceiveFax>(line);
  fax->SetFaxClass(fcClass1);
  fax->SetDestinationDir(QString::fromStdString(dir.path.string()));
  fax->SetOneFax(true);
  std::vector<QString> callers;
  fax->SetOnFaxAccept([&](TTvCustomReceiveFax* cp, bool& accept) {
    callers.push_back(cp->RemoteStation());
    accept = true;
  });
  QString received;
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxLog,
                   [&](TTvCustomAbstractFax* cp, TFaxLogCode code) {
                     if (code == lcReceiveOK) received = cp->FaxFile();
                   });
  fax->BeginReceive();
  // The emulated caller rings the line and signals the port, after BeginReceive, so the component
  // is already waiting when the call arrives.
  line.Ring();
  line.Notify();
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ("finish 0", events.back());
  EXPECT_EQ(std::vector<QString>{"CALLER 9"}, callers);
  const std::string file = (dir.path / "FAX0001.APF").string();
  EXPECT_EQ(QString::fromStdString(file), received);
  // The file name can be read during the receive-OK log event but is empty again after the finish.
  EXPECT_TRUE(fax->FaxFile().isEmpty());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ("Receive " + file + " from CALLER 9 started at WHEN\r\n" +
                "Receive finished OK at WHEN\r\n\r\n",
            HistoryText());
}

TEST_F(FaxCalls, ARefusedAndABrokenReceiveAreLogged) {
  // stopInPage -1 leaves the sender whole, so refusing the call in OnFaxAccept gives the skipped
  // entry; 0 makes the sender stop during its first page, so the receive times out.
  struct Case { bool accept; int stopInPage; const char* history; int error; };
  const Case cases[] = {
      {false, -1, "Receive skipped at WHEN\r\n\r\n", ecFileRejected},
      {true, 0, "Receive failed at WHEN\r\n  (Fatal time out)\r\n\r\n", ecTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history);
    events.clear();
    // Each case starts with an empty history, so only its own entries are checked at the end.
    fs::remove(History());
    test::Class1Sender sender;
    sender.stopInPage = c.stopInPage;
    auto& line = Modem<test::BridgedClass1Caller>(sender);
    auto* fax = Make<TTvReceiveFax>(line);
    fax->SetFaxClass(fcClass1);
    fax->SetDestinationDir(QString::fromStdString(dir.path.string()));
    fax->SetOneFax(true);
    fax->SetExitOnError(true);
    fax->SetOnFaxAccept([&](TTvCustomReceiveFax*, bool& accept) { accept = c.accept; });
    fax->BeginReceive();
    line.Ring();
    line.Notify();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ("finish " + std::to_string(c.error), events.back());
    const std::string history = HistoryText();
    // The history must end with the expected text: rfind finds it exactly at size minus its
    // length.
    EXPECT_EQ(history.size() - std::strlen(c.history), history.rfind(c.history)) << history;
    // The component, log and port of this case are deleted, so the next case starts with none of
    // them left on the form; the modems stay in the fixture until it ends.
    delete fax;
    delete log;
    delete port;
  }
}

}  // namespace
}  // namespace tv
