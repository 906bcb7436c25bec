/*
 * Checks how send and receive sessions are created and set up. The station id is cut to 20
 * characters, and each byte that could break out of the quoted Class 2 local id command becomes a
 * blank. The setters rewrite modem strings and waits, and GetFaxProgress reports the page
 * counters. Sessions are made with no line and no owner.
 */
#include "engine/session/fax_session.h"

#include <gtest/gtest.h>

#include "engine/class2/class2_reports.h"
#include "engine/modem/machine_helpers.h"
#include "engine/session/fax_status.h"
#include "platform/core/error_codes.h"

namespace tv {
namespace {

// The station id from the settings goes between quotes into the Class 2
// local id command and into the frames: it can neither end that command
// nor add one.
TEST(FaxSession, TheOwnStationIdKeepsToItsQuotes) {
  // Each case pairs an id with the expected command: the quote, CR, NUL, escape and LF each become
  // one blank, as does each of the two bytes of the UTF-8 letter, and 24 characters are cut to 20.
  struct Case {
    std::string id;
    std::string command;
  } cases[] = {
      {"+49 30 1234", "AT+FLID=\"+49 30 1234\""},
      {"12\"\rATH0", "AT+FLID=\"12  ATH0\""},
      {std::string("55\0 5", 5), "AT+FLID=\"55  5\""},
      {"\x1b[2J\n-x", "AT+FLID=\" [2J -x\""},
      {"M\xC3\xBCller", "AT+FLID=\"M  ller\""},
      {"123456789012345678901234", "AT+FLID=\"12345678901234567890\""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FaxSession> s;
    ASSERT_EQ(ecOK, CreateSendSession(s, c.id, nullptr, nullptr));
    s->modem.class2Commands[c2LocalId] = "AT+FLID";
    EXPECT_EQ(Class2SetUpText(*s, suLocalId), c.command) << c.id;
    // Setting another id first shows that SetStationId replaces the whole id and filters it just
    // as creation does.
    SetStationId(*s, "ok");
    SetStationId(*s, c.id);
    EXPECT_EQ(Class2SetUpText(*s, suLocalId), c.command) << c.id;
  }
}

TEST(FaxSession, DefaultsAndSetters) {
  std::unique_ptr<FaxSession> s;
  ASSERT_EQ(ecOK, CreateSendSession(s, "A STATION ID LONGER THAN TWENTY", nullptr, nullptr));
  EXPECT_EQ("A STATION ID LONGER ", s->common.stationId);
  EXPECT_EQ(1, s->common.dialAttempts);
  EXPECT_EQ(9600, s->modem.desiredBps);
  // The setters scale seconds by 18.2 (30 gives 546), so the default dial wait of 1092 is 60
  // seconds and the response time-out of 182 is 10.
  EXPECT_EQ(182, s->modem.responseTimeout);
  EXPECT_EQ(1092, s->modem.dialWait);
  EXPECT_EQ("ATE0Q0V1X4S0=0S2=43", s->modem.engineInit);
  EXPECT_EQ(50, s->maxSendCount);
  EXPECT_EQ(1000, s->bufferMinimum);
  EXPECT_EQ(2, s->pageResendLimit);
  EXPECT_TRUE(s->common.isSender);

  SetModemInit(*s, "&f");
  EXPECT_EQ("AT&F", s->modem.modemInit);
  // SetModemInit puts AT in front and upper-cases the rest, but an input already starting with at
  // gets no second prefix.
  SetModemInit(*s, "at&f1");
  EXPECT_EQ("AT&F1", s->modem.modemInit);
  SetDialWait(*s, 60);
  EXPECT_EQ(1092, s->modem.dialWait);
  SetDialRetryWait(*s, 30);
  EXPECT_EQ(546, s->common.dialRetryWait);
  SetDetectBusy(*s, false);
  SetBlindDial(*s, true);
  // With busy detection off and blind dialing on, the X4 in the engine init string becomes X1.
  EXPECT_EQ("ATE0Q0V1X1S0=0S2=43", s->modem.engineInit);

  std::unique_ptr<FaxSession> r;
  ASSERT_EQ(ecOK, CreateReceiveSession(r, "ID", nullptr, nullptr));
  EXPECT_FALSE(r->common.isSender);
  EXPECT_EQ(255, r->previousData);
  EXPECT_EQ(1, r->state);
}

TEST(FaxSession, ProgressCountsWhatLeftThePort) {
  std::unique_ptr<FaxSession> s;
  ASSERT_EQ(ecOK, CreateSendSession(s, "ID", nullptr, nullptr));
  s->common.totalPages = 3;
  s->common.currentPage = 2;
  s->common.pageLength = 5000;
  s->common.bytesTransferred = 1200;
  FaxProgress p = GetFaxProgress(*s);
  EXPECT_EQ(3, p.pageCount);
  EXPECT_EQ(2, p.pageNumber);
  EXPECT_EQ(5000, p.pageLength);
  EXPECT_EQ(1200, p.bytesTransferred);
  s->common.coverInProgress = true;
  // While the cover page goes out, the reported page number is 0 instead of currentPage.
  EXPECT_EQ(0, GetFaxProgress(*s).pageNumber);
}

}  // namespace
}  // namespace tv
