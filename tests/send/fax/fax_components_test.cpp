// The fax components without a call: their settings, companions, the port
// check and how they answer the engine's notifications.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <vector>

#include "engine/session/fax_session.h"
#include "engine/session/fax_status.h"
#include "tests/support/virtual_loop.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/support/scripted_modem.h"
#include "send/fax/fax_log.h"
#include "send/fax/fax_status_display.h"
#include "send/fax/handle_fax_port.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/fax/send_fax.h"
#include "send_test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// A status display that records what the fax component asks of it.
class RecordingDisplay : public TTvAbstractFaxStatus {
 public:
  explicit RecordingDisplay(QObject* parent = nullptr) : TTvAbstractFaxStatus(parent) {}
  // Each call is appended in order, so a test can compare the whole sequence of first/last pairs
  // and count how many updates came before a signal.
  void UpdateDisplay(bool first, bool last) override { calls.push_back({first, last}); }
  std::vector<std::pair<bool, bool>> calls;

 protected:
  // Creating, destroying and showing the window do nothing, so this display needs no widget and
  // can live under a plain QObject.
  void CreateDisplay() override {}
  void DestroyDisplay() override {}
  QWidget* DisplayWindow() const override { return nullptr; }
};

// Each test gets its own virtual loop and a plain QObject `form` that acts as owner: components
// created with `&form` as parent find each other as companions, and Qt deletes them with `form` at
// the end of the test.
struct FaxComponents : testing::Test {
  FaxComponents() { test::TestApp(); }
  TVirtualLoop loop;
  QObject form;

  // Opens the port on a scripted modem.
  void OpenOn(TTvQtComPort& port, TScriptedModem& modem) {
    // The opener must be set before `SetOpen(true)`, or opening would go to a real device instead
    // of the scripted modem.
    port.SetDeviceOpener(modem.Opener());
    port.SetComNumber(1);
    port.SetOpen(true);
  }
};

TEST_F(FaxComponents, ConstructorsGiveTheDesignedValues) {
  TTvSendFax send;
  EXPECT_EQ(fcUnknown, send.FaxClass());
  // Dial waits are read back in seconds here, although the session keeps them in ticks (see
  // DialWaitsAreKeptInTicks).
  EXPECT_EQ(60, send.DialWait());
  EXPECT_EQ(60, send.DialRetryWait());
  EXPECT_EQ(3, send.DialAttempts());
  EXPECT_TRUE(send.DetectBusy());
  EXPECT_TRUE(send.ToneDial());
  EXPECT_FALSE(send.BlindDial());
  EXPECT_EQ(50, send.MaxSendCount());
  EXPECT_EQ(1000, send.BufferMinimum());
  EXPECT_TRUE(send.SafeMode());
  EXPECT_EQ(9600, send.DesiredBPS());
  EXPECT_EQ(1, send.StatusInterval());
  EXPECT_EQ("APF", send.FaxFileExt());
  EXPECT_EQ(1, send.DialAttempt());
  TTvReceiveFax receive;
  EXPECT_EQ(fcDetect, receive.FaxClass());
  EXPECT_EQ(nmCounter, receive.NameMode());
  EXPECT_EQ(1, receive.AnswerOnRing());
  EXPECT_FALSE(receive.OneFax());
  EXPECT_EQ(0, receive.InitBaud());
  EXPECT_EQ(0, receive.NormalBaud());
}

TEST_F(FaxComponents, ModemInitIsUpperCasedAndBeginsWithA) {
  struct Case { const char* set; const char* stored; };
  // The last two cases check the 40-character cut after the prefix: "AT" plus 46 characters is cut
  // to 40, and a text that already begins with A is only upper-cased and cut to 40.
  const Case cases[] = {
      {"e1", "ATE1"},
      {"at&c1", "AT&C1"},
      {"Mat", "ATMAT"},
      {"", "ATMAT"},  // an empty text keeps the stored command
      {"x123456789012345678901234567890123456789012345",
       "ATX1234567890123456789012345678901234567"},
      {"a23456789012345678901234567890123456789012345", "A234567890123456789012345678901234567890"},
  };
  TTvSendFax fax;
  for (const Case& c : cases) {
    fax.SetModemInit(c.set);
    EXPECT_EQ(c.stored, fax.ModemInit()) << c.set;
    // The session's modem settings get the same string, so the engine sees what the getter
    // reports.
    EXPECT_EQ(c.stored, fax.Session().modem.modemInit) << c.set;
  }
}

TEST_F(FaxComponents, DialWaitsAreKeptInTicks) {
  struct Case { int seconds; long ticks; };
  // Ticks are seconds times 18.2 with the fraction dropped: 60 gives 1092, 61 gives 1110.2, which
  // becomes 1110, and 1 gives 18.
  for (const Case& c : {Case{60, 1092}, Case{61, 1110}, Case{1, 18}, Case{0, 0}}) {
    TTvSendFax fax;
    fax.SetDialWait(c.seconds);
    fax.SetDialRetryWait(c.seconds);
    EXPECT_EQ(c.ticks, fax.Session().modem.dialWait) << c.seconds;
    EXPECT_EQ(c.ticks, fax.Session().common.dialRetryWait) << c.seconds;
    // For these values the seconds read back unchanged, so the tick conversion round-trips.
    EXPECT_EQ(c.seconds, fax.DialWait());
    EXPECT_EQ(c.seconds, fax.DialRetryWait());
  }
}

TEST_F(FaxComponents, StationIdAndPhoneNumbersAreCut) {
  TTvSendFax fax;
  fax.SetStationID("+49 30 1234 5678 9012 345");
  // The station ID keeps its first 20 characters: "+49 30 1234 5678 901" is exactly 20 long.
  EXPECT_EQ("+49 30 1234 5678 901", fax.StationID());
  // The number reaches the engine as its first 40 characters.
  const QString number(45, '7');
  fax.SetPhoneNumber(number);
  fax.SetFaxFile("/tmp/FAX.APF");
  // With no OnFaxNext handler, the next-file message copies the component's number and file into
  // the session and answers 1.
  EXPECT_EQ(1, fax.Send(fax.Session(), FaxMsgNextFile, 0));
  EXPECT_EQ(std::string(40, '7'), fax.Session().common.phoneNumber);
  // Only the session's copy is cut; the component still holds all 45 digits.
  EXPECT_EQ(number, fax.PhoneNumber());
}

TEST_F(FaxComponents, InitBaudSwitchesThePortAndKeepsItsRateAsNormal) {
  TTvQtComPort port(loop);
  TTvReceiveFax fax;
  // Attaching the port sets it to the fax line's 19200, which is the rate SetInitBaud then records
  // as the normal one.
  fax.SetComPort(&port);  // 19200, the fax line's rate
  fax.SetInitBaud(2400);
  EXPECT_EQ(2400, port.Baud());
  EXPECT_EQ(19200, fax.NormalBaud());
  fax.SetNormalBaud(9600);
  fax.SetInitBaud(0);  // no init rate: the port stays as it is
  EXPECT_EQ(0, fax.InitBaud());
  // After NormalBaud changes to 9600, a zero init rate still leaves the port at the 2400 set
  // before.
  EXPECT_EQ(2400, port.Baud());
  EXPECT_EQ(9600, fax.NormalBaud());
}

TEST_F(FaxComponents, BytesTransferredLeavesOutWhatThePortStillHolds) {
  TScriptedModem modem(loop);
  modem.SetStrictEnd(false);
  // With the modem taking ten bytes and then one a second, about 291 of the 301 bytes stay queued
  // in the port, well over the asserted 100.
  modem.SetOutputModel(10, 1);  // the line takes ten bytes, then one a second
  TTvQtComPort port(loop);
  OpenOn(port, modem);
  TTvSendFax fax;
  fax.SetComPort(&port);
  fax.CheckPort();
  port.SendText(std::string(301, 'x'));
  const long queued = port.Port()->OutputQueued();
  ASSERT_GT(queued, 100);
  fax.Session().common.bytesTransferred = 1000;
  // The count is the session's byte total minus what still waits in the port's output queue.
  EXPECT_EQ(1000 - queued, fax.BytesTransferred());
  fax.Session().common.bytesTransferred = 100;
  // A session total below the queued amount gives 0, not a negative count.
  EXPECT_EQ(0, fax.BytesTransferred());
  // A port closed under the session holds nothing.
  port.SetOpen(false);
  // With the port closed the queue counts as zero, so the raw session total of 100 comes back.
  EXPECT_EQ(100, fax.BytesTransferred());
}

TEST_F(FaxComponents, CompanionsAreFoundAmongTheOwnersComponents) {
  // The display and port are made before the fax component; it finds both among the children of
  // `form` when it is constructed.
  auto* display = new RecordingDisplay(&form);
  auto* port = new TTvQtComPort(loop, &form);
  // 9600 is set only to show that attaching to the fax component overwrites it with 19200.
  port->SetBaud(9600);
  auto* fax = new TTvSendFax(&form);
  EXPECT_EQ(port, fax->ComPort());
  EXPECT_EQ(display, fax->StatusDisplay());
  EXPECT_EQ(fax, display->Fax());
  EXPECT_EQ(nullptr, fax->FaxLog());
  // The port gets the fax line settings.
  EXPECT_EQ(19200, port->Baud());
  EXPECT_EQ(8, port->DataBits());
  EXPECT_EQ(8192u, port->OutSize());
  // The fax line needs RTS/CTS hardware flow control and an 8192-byte output buffer; the buffer
  // test below fails at 4096.
  EXPECT_EQ(unsigned(hwfUseRTS | hwfRequireCTS), port->HWFlowOptions());

  // A log made later is attached; a second fax component shares the port
  // but not the display or the log, which belong to the first.
  auto* log = new TTvFaxLog(&form);
  EXPECT_EQ(log, fax->FaxLog());
  auto* second = new TTvReceiveFax(&form);
  EXPECT_EQ(port, second->ComPort());
  EXPECT_EQ(nullptr, second->StatusDisplay());
  EXPECT_EQ(nullptr, second->FaxLog());

  // Removing a companion clears the reference, and removing the fax
  // component clears theirs.
  delete log;
  EXPECT_EQ(nullptr, fax->FaxLog());
  delete fax;
  EXPECT_EQ(nullptr, display->Fax());
  delete port;
  EXPECT_EQ(nullptr, second->ComPort());
}

// The three checks run in order: no port, then a Winsock device layer, then an output buffer that
// is too small.
TEST_F(FaxComponents, CheckPortRaisesItsThreeExceptionsInOrder) {
  TTvSendFax fax;
  try {
    fax.CheckPort();
    ADD_FAILURE() << "no exception without a port";
  } catch (const EPortNotAssigned& e) {
    EXPECT_EQ(-1005, e.ErrorCode());
    EXPECT_STREQ("ComPort component not assigned", e.what());
  }

  TScriptedModem modem(loop);
  modem.SetStrictEnd(false);
  TTvQtComPort port(loop);
  fax.SetComPort(&port);
  OpenOn(port, modem);
  port.SetDeviceLayer(dlWinsock);
  EXPECT_THROW(fax.CheckPort(), ECannotUseWithWinSock);
  // A Winsock port is refused before anything is handed to the session.
  EXPECT_EQ(nullptr, fax.Session().common.port);

  port.SetDeviceLayer(dlSerial);
  // 4096 is below the 8192 the fax line needs, so the buffer check fails.
  port.SetOutSize(4096);
  try {
    fax.BeginTransmit();
    ADD_FAILURE() << "no exception for a small output buffer";
  } catch (const EOutputBufferTooSmall& e) {
    EXPECT_EQ(-3006, e.ErrorCode());
  }
  // The port's handle went to the session before the buffer was checked.
  auto* handed = dynamic_cast<THandleFaxPort*>(fax.Session().common.port);
  ASSERT_NE(nullptr, handed);
  EXPECT_EQ(port.Handle(), handed->Handle());
  // The failed check leaves no transmission running.
  EXPECT_FALSE(fax.InProgress());
}

TEST_F(FaxComponents, WithoutOnFaxNextEachRunHandsOverOneFax) {
  TTvSendFax fax;
  fax.SetPhoneNumber("5551234");
  fax.SetFaxFile("/data/SEND/FAX00001.APF");
  fax.SetCoverFile("/data/SEND/COV00001.APF");
  // Without a handler, the first next-file message hands over the set fax and the second answers
  // 0, so each run sends one fax.
  EXPECT_EQ(1, fax.Send(fax.Session(), FaxMsgNextFile, 0));
  EXPECT_EQ("5551234", fax.Session().common.phoneNumber);
  EXPECT_EQ("/data/SEND/FAX00001.APF", fax.Session().common.faxFile);
  EXPECT_EQ("/data/SEND/COV00001.APF", fax.Session().common.coverFile);
  EXPECT_EQ(0, fax.Send(fax.Session(), FaxMsgNextFile, 0));
}

TEST_F(FaxComponents, OnFaxNextFillsTheQueueUntilItGivesNoNumber) {
  TTvSendFax fax;
  std::vector<std::array<QString, 3>> queue = {
      {"111", "/a/ONE.APF", ""}, {"", "/a/TWO.APF", "/a/COVER.APF"}};
  // The handler gets empty strings on each call and takes one entry off the front of the queue.
  fax.SetOnFaxNext([&](TTvCustomSendFax* cp, QString& phone, QString& file, QString& cover) {
    EXPECT_EQ(&fax, cp);
    EXPECT_TRUE(phone.isEmpty() && file.isEmpty() && cover.isEmpty());
    phone = queue.front()[0];
    file = queue.front()[1];
    cover = queue.front()[2];
    queue.erase(queue.begin());
  });
  EXPECT_EQ(1, fax.Send(fax.Session(), FaxMsgNextFile, 0));
  EXPECT_EQ("111", fax.Session().common.phoneNumber);
  // No number ends the queue although a file came with it.
  EXPECT_EQ(0, fax.Send(fax.Session(), FaxMsgNextFile, 0));
  EXPECT_EQ("/a/TWO.APF", fax.FaxFile());
  EXPECT_EQ("/a/COVER.APF", fax.CoverFile());
  EXPECT_EQ("", fax.PhoneNumber());
}

TEST_F(FaxComponents, AcceptWithAndWithoutAHandler) {
  TTvReceiveFax fax;
  // With no handler every incoming fax is accepted (1); with a handler its answer decides.
  EXPECT_EQ(1, fax.Send(fax.Session(), FaxMsgAccept, 0));
  for (bool answer : {false, true}) {
    fax.SetOnFaxAccept([answer](TTvCustomReceiveFax*, bool& accept) { accept = answer; });
    EXPECT_EQ(answer ? 1 : 0, fax.Send(fax.Session(), FaxMsgAccept, 0));
  }
}

TEST_F(FaxComponents, AnAnswerLaterThanOneSecondCountsAsNo) {
  TTvQtComPort port(loop);
  TTvSendFax send;
  TTvReceiveFax receive;
  send.SetComPort(&port);
  receive.SetComPort(&port);
  // The virtual loop advances time without real waiting: a handler taking 1000 ms still counts,
  // while 1001 ms turns the answer into 0 for both directions.
  for (int64_t takes : {1000, 1001}) {
    SCOPED_TRACE(takes);
    const int expected = takes <= 1000 ? 1 : 0;
    send.SetOnFaxNext([&](TTvCustomSendFax*, QString& phone, QString& file, QString&) {
      loop.Sleep(takes);
      phone = "123";
      file = "/a/B.APF";
    });
    receive.SetOnFaxAccept([&](TTvCustomReceiveFax*, bool& accept) {
      loop.Sleep(takes);
      accept = true;
    });
    EXPECT_EQ(expected, send.Send(send.Session(), FaxMsgNextFile, 0));
    EXPECT_EQ(expected, receive.Send(receive.Session(), FaxMsgAccept, 0));
  }
}

TEST_F(FaxComponents, StatusMarksFirstAndLastByTheirWholeValue) {
  auto* display = new RecordingDisplay(&form);
  auto* fax = new TTvReceiveFax(&form);
  std::vector<std::pair<bool, bool>> events;
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxStatus,
                   [&](TTvCustomAbstractFax*, bool first, bool last) {
                     // The display was updated before the event.
                     EXPECT_EQ(events.size() + 1, display->calls.size());
                     events.push_back({first, last});
                   });
  // wParam is compared as a whole: 1 means first, 2 means last, and 3 is neither, not both.
  for (int wParam : {0, 1, 2, 3}) fax->Send(fax->Session(), FaxMsgStatus, wParam);
  const std::vector<std::pair<bool, bool>> expected = {
      {false, false}, {true, false}, {false, true}, {false, false}};
  EXPECT_EQ(expected, events);
  EXPECT_EQ(expected, display->calls);
}

TEST_F(FaxComponents, ErrorAndFinishCodesAreSignedSixteenBitValues) {
  TTvSendFax fax;
  std::vector<int> errors, finishes;
  QObject::connect(&fax, &TTvCustomAbstractFax::OnFaxError,
                   [&](TTvCustomAbstractFax*, int code) { errors.push_back(code); });
  QObject::connect(&fax, &TTvCustomAbstractFax::OnFaxFinish,
                   [&](TTvCustomAbstractFax*, int code) { finishes.push_back(code); });
  // Only the low 16 bits count, read as signed: 0xE079 is 57465, and 57465 − 65536 = −8071; 160
  // stays positive.
  fax.Send(fax.Session(), FaxMsgError, 0x7FFF0000 | 0xE079);
  fax.Send(fax.Session(), FaxMsgError, 160);
  EXPECT_EQ((std::vector<int>{-8071, 160}), errors);
  // Finish is queued: it arrives when the event loop runs.
  fax.Post(fax.Session(), FaxMsgFinish, 0x0001E08C);
  EXPECT_TRUE(finishes.empty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(std::vector<int>{-8052}, finishes);
}

TEST_F(FaxComponents, TheEndOfAReceiveClearsFaxFile) {
  struct Case { TFaxLogCode code; bool cleared; };
  // A receive start keeps the file; an OK, skipped or failed receive clears it after the log
  // signal has run.
  for (const Case c : {Case{lcReceiveStart, false}, Case{lcReceiveOK, true},
                       Case{lcReceiveSkip, true}, Case{lcReceiveFail, true}}) {
    TTvReceiveFax fax;
    fax.SetFaxFile("/in/FAX0001.APF");
    std::vector<QString> seen;
    QObject::connect(&fax, &TTvCustomAbstractFax::OnFaxLog,
                     [&](TTvCustomAbstractFax* cp, TFaxLogCode) { seen.push_back(cp->FaxFile()); });
    fax.Send(fax.Session(), FaxMsgLog, c.code);
    // The event still sees the file; afterwards it is gone.
    EXPECT_EQ(std::vector<QString>{"/in/FAX0001.APF"}, seen);
    EXPECT_EQ(c.cleared, fax.FaxFile().isEmpty()) << int(c.code);
  }
}

TEST_F(FaxComponents, ReceivedFilesAreNamedByTheHandlerOrTheNameMode) {
  test::TestFolder dir;
  // FAX0001.APF already exists, so counter naming moves on to FAX0002.APF in the destination
  // folder.
  test::WriteTestApf(dir.path / "FAX0001.APF", 1);
  TTvReceiveFax fax;
  fax.SetDestinationDir(QString::fromStdString(dir.path.string()));
  const auto name = [&] {
    fax.Send(fax.Session(), FaxMsgReceiveName, 0);
    EXPECT_EQ(fax.FaxFile().toStdString(), fax.Session().receiveFileName);
    return fax.FaxFile();
  };
  EXPECT_EQ(QString::fromStdString((dir.path / "FAX0002.APF").string()), name());
  fax.SetNameMode(nmDate);
  // Date naming gives a 12-character name ending "0001.APF", joined to the folder with one
  // separator, which the length check counts as 12 + 1 + folder length.
  EXPECT_TRUE(name().endsWith("0001.APF"));
  EXPECT_EQ(12 + 1 + dir.path.string().size(), size_t(name().size()));
  fax.SetNameMode(nmPlain);
  // Plain naming gives "noname.apf" without the destination folder.
  EXPECT_EQ("noname.apf", name());
  fax.SetOnFaxName([](TTvCustomReceiveFax*, QString& file) {
    EXPECT_EQ("noname.apf", file);  // the current FaxFile
    // The handler gets the current FaxFile and returns a 304-character path, which is cut to 255
    // characters.
    file = "/in/" + QString(300, 'x');
  });
  EXPECT_EQ(255, name().size());
}

TEST_F(FaxComponents, AFailingHandlerNeverReachesTheEngine) {
  test::TestFolder dir;
  auto* log = new TTvFaxLog(&form);
  log->SetFaxHistoryName(QString::fromStdString((dir.path / "missing" / "H.HIS").string()));
  auto* fax = new TTvSendFax(&form);
  std::vector<QString> failures;
  int logEvents = 0;
  QObject::connect(fax, &TTvCustomAbstractFax::OnEventFailure,
                   [&](TTvCustomAbstractFax*, const QString& text) { failures.push_back(text); });
  QObject::connect(fax, &TTvCustomAbstractFax::OnFaxLog,
                   [&](TTvCustomAbstractFax*, TFaxLogCode) { ++logEvents; });
  fax->SetOnFaxNext([](TTvCustomSendFax*, QString&, QString&, QString&) {
    // The exception does not reach Send's caller: Send answers 0 and the exception text goes to
    // OnEventFailure.
    throw EFaxBadFormat(ecBadFaxFormat, "File is not an APF file");
  });
  EXPECT_EQ(0, fax->Send(fax->Session(), FaxMsgNextFile, 0));
  // The history file cannot be written; the log event still comes.
  EXPECT_EQ(0, fax->Send(fax->Session(), FaxMsgLog, lcTransmitFail));
  EXPECT_EQ(1, logEvents);
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ("File is not an APF file", failures[0]);
  EXPECT_TRUE(failures[1].startsWith("File not found")) << failures[1].toStdString();
}

TEST_F(FaxComponents, TheHistoryLogWritesOnlyWhereItCan) {
  test::TestFolder dir;
  auto* log = new TTvFaxLog(&form);
  auto* fax = new TTvReceiveFax(&form);
  // The log found the receive component among the children of `form`.
  ASSERT_EQ(fax, log->Fax());
  // No name: no history. A code of the other direction: no record.
  log->SetFaxHistoryName("");
  EXPECT_NO_THROW(log->WriteLogEntry(lcReceiveOK));
  const fs::path file = dir.path / "VELDFAX.HIS";
  log->SetFaxHistoryName(QString::fromStdString(file.string()));
  // A transmit code written by a receive component's log adds no record, so no file is created.
  log->WriteLogEntry(lcTransmitOK);
  EXPECT_FALSE(fs::exists(file));
  // A missing file is made at the first record.
  log->WriteLogEntry(lcReceiveSkip);
  // The record text starts at the very beginning of the newly created file.
  EXPECT_EQ(0u, test::ReadText(file).find("Receive skipped at "));
  // Any other file error reaches the caller.
  log->SetFaxHistoryName(QString::fromStdString((dir.path / "none" / "H.HIS").string()));
  EXPECT_THROW(log->WriteLogEntry(lcReceiveSkip), EInOutError);
  // A folder used as the history file name also fails with EInOutError.
  log->SetFaxHistoryName(QString::fromStdString(dir.path.string()));
  EXPECT_THROW(log->WriteLogEntry(lcReceiveSkip), EInOutError);
}

TEST_F(FaxComponents, QueryModemClassesAsksTheModemWithoutResettingIt) {
  struct Case { const char* reply; unsigned bits; };
  // In these replies class 1 adds 4, class 2 adds 8, class 2.0 adds 16 and class 0 adds nothing;
  // ERROR or silence gives 0.
  const Case cases[] = {{"\r\n0,1,2.0\r\n\r\nOK\r\n", 4 | 16},
                        {"\r\n0,2\r\n\r\nOK\r\n", 8},
                        {"\r\nERROR\r\n", 0},
                        {"", 0}};  // no answer at all
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TScriptedModem modem(loop);
    // Only the class query is scripted, so a reset command sent first would leave the script
    // unfinished and fail `Finished()`.
    modem.Expect("AT+FCLASS=?\r");
    if (*c.reply) modem.Reply(c.reply, 2);
    TTvQtComPort port(loop);
    OpenOn(port, modem);
    TTvSendFax fax;
    fax.SetComPort(&port);
    EXPECT_EQ(c.bits, fax.QueryModemClasses().Bits());
    EXPECT_TRUE(modem.Finished()) << modem.Report();
  }
}

TEST_F(FaxComponents, AStartWithoutAnOpenPortEndsLikeAnyFailedRun) {
  TTvQtComPort port(loop);
  TTvSendFax fax;
  fax.SetComPort(&port);
  // Aborting when nothing runs raises no signals, so the vectors below stay clean.
  fax.AbortFax();  // nothing runs: nothing happens
  std::vector<int> errors, finishes;
  QObject::connect(&fax, &TTvCustomAbstractFax::OnFaxError,
                   [&](TTvCustomAbstractFax*, int code) { errors.push_back(code); });
  QObject::connect(&fax, &TTvCustomAbstractFax::OnFaxFinish,
                   [&](TTvCustomAbstractFax*, int code) { finishes.push_back(code); });
  fax.BeginTransmit();
  // The start is reported as in progress until the posted error and finish are delivered.
  EXPECT_TRUE(fax.InProgress());
  QCoreApplication::sendPostedEvents();
  // The unopened port surfaces as ecBadHandle, both as the error and as the finish code.
  EXPECT_EQ(std::vector<int>{ecBadHandle}, errors);
  EXPECT_EQ(std::vector<int>{ecBadHandle}, finishes);
  EXPECT_FALSE(fax.InProgress());
}

}  // namespace
}  // namespace tv
