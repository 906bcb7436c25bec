// Commands outside the state machines, against the emulated modem.
#include "engine/modem/modem_commands.h"

#include <gtest/gtest.h>

#include "tests/support/engine/class1_line.h"
#include "engine/class1/class1_query.h"
#include "engine/session/fax_session.h"
#include "platform/core/error_codes.h"

namespace tv {
namespace {

using test::Class1Line;
using test::Class1Remote;

// Open replaces the line and the session from any earlier call, so each case in a loop starts with
// an empty command log.
struct ModemFixture : testing::Test {
  std::unique_ptr<Class1Line> line;
  std::unique_ptr<FaxSession> session;
  void Open(Class1Remote remote) {
    line = std::make_unique<Class1Line>(std::move(remote));
    ASSERT_EQ(ecOK, CreateSendSession(session, "ID", line.get(), nullptr));
  }
};

TEST_F(ModemFixture, SendCommandWaitSkipsTheEchoAndReadsTheReply) {
  // Run once with a modem that echoes commands and once with one that does not; the reply read
  // must be the same both times.
  for (bool echo : {false, true}) {
    Class1Remote remote;
    remote.echo = echo;
    remote.fclassReply = "+FCLASS: 0,1,2.0";
    Open(remote);
    std::string reply;
    EXPECT_TRUE(SendCommandWait(*session, "AT+FCLASS=?", &reply)) << echo;
    EXPECT_EQ("+FCLASS: 0,1,2.0", reply);
    EXPECT_TRUE(SendCommandWait(*session, "ATZ"));
  }
}

TEST_F(ModemFixture, SendCommandWaitGivesUpAtTheResponseTimeout) {
  Class1Remote remote;
  // The modem answers the first command and nothing after it.
  remote.silentAfter = 1;
  Open(remote);
  EXPECT_TRUE(SendCommandWait(*session, "AT"));
  int64_t before = line->NowMs();
  EXPECT_FALSE(SendCommandWait(*session, "AT"));
  int64_t waited = line->NowMs() - before;
  // The second command waits about ten seconds of virtual time, the response time-out, before it
  // fails.
  EXPECT_GE(waited, 9900);
  EXPECT_LE(waited, 11000);
}

TEST_F(ModemFixture, ClassDetectionPrefers20Then2Then1) {
  struct Case { const char* reply; int stored; bool class1, class2, class20; };
  // When both class 2 and class 2.0 are offered, 2.0 is stored, and 2 wins over 1. The 2 of 2.0
  // alone does not count as class 2, and a +FCLASS prefix or parentheses are stripped.
  const Case cases[] = {
      {"0,1,2", kFaxClass2, true, true, false},
      {"0,1,2.0", kFaxClass20, true, false, true},
      {"0,2,2.0", kFaxClass20, false, true, true},
      {"0,1", kFaxClass1, true, false, false},
      {"0", kFaxClassNone, false, false, false},
      {"(0,1,2,2.0)", kFaxClass20, true, true, true},
      {"+FCLASS: 0,1,2.0", kFaxClass20, true, false, true},
      {"+FCLASS=0,2", kFaxClass2, false, true, false},
  };
  // A modem that echoes every command: each echo line is skipped.
  for (bool echo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.reply) + (echo ? " echo" : ""));
      Class1Remote remote;
      remote.fclassReply = c.reply;
      remote.echo = echo;
      Open(remote);
      FaxClassSupport support;
      ASSERT_TRUE(QueryFaxClasses(*session, false, support));
      EXPECT_EQ(c.class1, support.class1);
      EXPECT_EQ(c.class2, support.class2);
      EXPECT_EQ(c.class20, support.class20);
      // A fresh session, so commands holds only what SetFaxClass sends.
      Open(remote);
      SetFaxClass(*session, kFaxClassDetect);
      EXPECT_EQ(c.stored, session->common.faxClass);
      // The engine's init string, then the query; a modem that answers is
      // not reset by DTR.
      EXPECT_EQ((std::vector<std::string>{"ATE0Q0V1X4S0=0S2=43", "AT+FCLASS=?"}), line->commands);
      EXPECT_EQ(0, line->dtrDrops);
    }
  }
}

TEST_F(ModemFixture, ClassQueryTriesTheInitTwiceTheSecondTimeAfterAResetByDtr) {
  // The init string goes to the modem as the port found it; refused, or
  // unanswered for a second (a modem left in a data mode takes it for
  // data), it goes again after a reset by DTR. Two failures end the query.
  struct Case { int initErrors; int deafInits; bool answered; size_t commands; int resets; };
  // commands counts the init attempts, plus the query once one is reached: a single failure gives
  // init, init, query, while two failures give two inits and no query. Every failed first init
  // brings one reset.
  const Case cases[] = {{0, 0, true, 2, 0}, {1, 0, true, 3, 1}, {0, 1, true, 3, 1},
                        {2, 0, false, 2, 1}, {0, 2, false, 2, 1}, {1, 1, false, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.initErrors) + " refused, " + std::to_string(c.deafInits) +
                 " unanswered");
    Class1Remote remote;
    remote.initErrors = c.initErrors;
    remote.deafInits = c.deafInits;
    Open(remote);
    FaxClassSupport support;
    EXPECT_EQ(c.answered, QueryFaxClasses(*session, true, support));
    EXPECT_EQ(c.answered, support.class1);
    EXPECT_EQ(c.commands, line->commands.size());
    EXPECT_EQ(c.resets, line->dtrDrops);
  }
  // Unanswered, the first attempt gives up after a second, not after the
  // response time-out.
  Class1Remote deaf;
  deaf.deafInits = 1;
  Open(deaf);
  FaxClassSupport support;
  EXPECT_TRUE(QueryFaxClasses(*session, true, support));
  // With one unanswered init, the whole query, reset included, ends before 3000 ms of virtual
  // time.
  EXPECT_LT(line->NowMs(), 3000);
}

TEST_F(ModemFixture, ModulationQuerySetsTheLocalSpeeds) {
  struct Case { const char* reply; bool sending; int desired; int rate; };
  // When sending, the rate is the highest the modem lists, 14400 even with 9600 desired; when
  // receiving, it is held to the desired speed.
  const Case cases[] = {{"24,48,72,73,74,96,97,98,121,122,145,146", true, 9600, 14400},
                        {"24,48,72,96", true, 14400, 9600},
                        {"24,48", true, 14400, 4800},
                        {"24,48,72,73,74,96,97,98,121,122,145,146", false, 9600, 9600},
                        {"24,48,72,73,74,96,97,98,121,122,145,146", false, 12000, 12000}};
  for (const Case& c : cases) {
    Class1Remote remote;
    remote.modulations = c.reply;
    Open(remote);
    SetDesiredBps(*session, c.desired);
    ASSERT_TRUE(QueryClass1Modulations(*session, c.sending));
    EXPECT_EQ(c.rate, session->modem.bitRate) << c.reply << " " << c.sending;
    EXPECT_TRUE(session->modem.localSpeeds[1]);
    EXPECT_TRUE(session->modem.localSpeeds[2]);
  }
}

TEST_F(ModemFixture, DialStringAndHangup) {
  Open(Class1Remote{});
  SetNextFax(*session, "5551234", "", "");
  SetDialPrefix(*session, "9,");
  SetToneDial(*session, false);
  SendDialString(*session);
  // A predicate that never holds makes RunUntil just advance virtual time: 100 ms after the dial
  // and 5000 ms after the hangup.
  line->RunUntil([] { return false; }, 100);
  TransmitHangup(*session);
  line->RunUntil([] { return false; }, 5000);
  // Tone dialing is off, so the command is ATDP, with the prefix before the number.
  EXPECT_EQ((std::vector<std::string>{"ATDP9,5551234", "ATH0"}), line->commands);
}

}  // namespace
}  // namespace tv
