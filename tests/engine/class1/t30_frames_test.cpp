/*
 * Tests building outgoing T.30 frames and parsing received ones. EncodeFrame puts 0xFF and a
 * control octet before the frame code and data; the control octet is 0x13 when the frame is final
 * and 0x03 when it is not, 0x10 octets are doubled, and the frame ends with 0x10 0x03. Station ids
 * travel as 20 octets, reversed with blanks first. ParseReceivedFrame writes what it reads into
 * the FaxSession, such as remote id, status, bit rate, flags and errors, and returns an error
 * code. The fixture enables local speeds 1 to 6 and desires 14400 bps before each parse.
 */
#include "engine/class1/t30_frames.h"

#include <gtest/gtest.h>

#include "engine/session/fax_records.h"
#include "engine/session/fax_status.h"
#include "platform/core/error_codes.h"

namespace tv {
namespace {

std::string Frame(std::vector<uint8_t> octets) { return std::string(octets.begin(), octets.end()); }

TEST(T30Frames, EncodeFrameMarksFinalAndDoublesDle) {
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x13, 0xFB, 0x10, 0x03}), EncodeFrame(fcfDCN, true));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x03, 0x43, 0x10, 0x10, 0x41, 0x10, 0x03}),
            EncodeFrame(fcfTSI, false, {0x10, 0x41}));
}

TEST(T30Frames, StationIdGoesOutReversedAfterBlanks) {
  std::vector<uint8_t> field = StationIdField("12345");
  ASSERT_EQ(20u, field.size());
  // "12345" becomes 15 blanks and then "54321". A 24-character id is cut to 20 octets, and reading
  // the field back reverses it, so the digits come first.
  EXPECT_EQ(std::string(15, ' ') + "54321", std::string(field.begin(), field.end()));
  EXPECT_EQ(20u, StationIdField("123456789012345678901234").size());
  EXPECT_EQ("12345" + std::string(15, ' '), StationIdFromField(field.data(), field.size()));
}

struct ParseFixture : testing::Test {
  FaxSession session;
  ParseFixture() {
    for (int i = 1; i <= 6; ++i) session.modem.localSpeeds[i] = true;
    session.modem.desiredBps = 14400;
  }
};

TEST_F(ParseFixture, CsiGivesTheRemoteIdAndStatus) {
  std::vector<uint8_t> octets{0xFF, 0x03, 0x40};
  std::vector<uint8_t> id = StationIdField("+49 30 1234");
  octets.insert(octets.end(), id.begin(), id.end());
  octets.push_back(0xAB);  // FCS octets the modem passes on
  octets.push_back(0xCD);
  // At most 20 id octets are read after the three-octet header, so the two trailing octets do not
  // reach the remote id.
  EXPECT_EQ(ecOK, ParseReceivedFrame(session, Frame(octets)));
  EXPECT_EQ("+49 30 1234" + std::string(9, ' '), session.common.remoteId);
  EXPECT_FALSE(session.modem.finalFrame);
  EXPECT_EQ(fsGotStationId, session.common.status);
  EXPECT_TRUE(session.modem.statusDirty);
}

// Whatever octets the far end puts in its id, the id that reaches the
// received fax's header, the table, the logs and the windows is printable
// text of at most 20 characters.
TEST_F(ParseFixture, AHostileRemoteIdArrivesAsPrintableText) {
  struct Case {
    std::vector<uint8_t> id;  // as sent: last character first
    std::string remoteId;
  } cases[] = {
      {{'C', 'B', 'A'}, "ABC"},
      {{'\n', 'H', 'T', 'A', '\r', '1'}, "1 ATH "},
      {{'2', 0x00, '1'}, "1 2"},
      {{'m', '1', '3', '[', 0x1B, 'X'}, "X [31m"},
      {{0xFF, 0xFE, 0x80, 'Z'}, "Z   "},
      {std::vector<uint8_t>(40, '7'), std::string(20, '7')},
  };
  // Each case is sent without trailing octets. Control characters and octets 0x80 and above become
  // blanks, and 40 digits are cut to 20, as in the last case.
  for (const Case& c : cases) {
    std::vector<uint8_t> octets{0xFF, 0x03, 0x40};
    octets.insert(octets.end(), c.id.begin(), c.id.end());
    EXPECT_EQ(ecOK, ParseReceivedFrame(session, Frame(octets)));
    EXPECT_EQ(c.remoteId, session.common.remoteId);
  }
}

TEST_F(ParseFixture, DisSetsSpeedAndRefusesAFinePageToANormalOnlyRemote) {
  // With every local speed enabled and 14400 desired, this final frame yields 14400 bps and the
  // connection-parameters status.
  EXPECT_EQ(ecOK, ParseReceivedFrame(session, Frame({0xFF, 0x13, 0x80, 0x00, 0x6E, 0xF9, 0x00})));
  EXPECT_TRUE(session.modem.finalFrame);
  EXPECT_EQ(14400, session.modem.bitRate);
  EXPECT_EQ(fsConnectionParams, session.common.status);

  session.modem.pageResolution = '1';
  // This frame differs from the first only in its fifth octet. With pageResolution '1' the parse
  // fails with ecFaxBadMachine, and the same code is stored in common.error.
  EXPECT_EQ(ecFaxBadMachine,
            ParseReceivedFrame(session, Frame({0xFF, 0x13, 0x80, 0x00, 0x2E, 0xF9, 0x00})));
  EXPECT_EQ(ecFaxBadMachine, session.common.error);
}

TEST_F(ParseFixture, ControlFramesSetTheirFlags) {
  struct Case { uint8_t control; int result; bool cfr; bool retrain; };
  const Case cases[] = {{0x84, ecOK, true, false},   {0x85, ecOK, true, false},
                        {0x44, ecOK, false, true},   {0x4C, ecOK, false, true},
                        {0x8C, ecOK, false, false},  {0xFA, ecCancelRequested, false, false},
                        {0xFB, ecCancelRequested, false, false}};
  // lastControl records the control octet in every case, whether or not it sets cfrReceived or
  // retrain or cancels the call. The two flags are cleared before each case so that a value left
  // by the previous case cannot pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.control));
    session.modem.cfrReceived = session.modem.retrain = false;
    EXPECT_EQ(c.result, ParseReceivedFrame(session, Frame({0xFF, 0x13, c.control, 0x12, 0x34})));
    EXPECT_EQ(c.control, session.modem.lastControl);
    EXPECT_EQ(c.cfr, session.modem.cfrReceived);
    EXPECT_EQ(c.retrain, session.modem.retrain);
  }
}

TEST_F(ParseFixture, LeadingNoiseBeforeTheAddressIsDropped) {
  // The octets before the first 0xFF are skipped, so the frame still parses: 4800 bps with fine
  // resolution in use.
  EXPECT_EQ(ecOK, ParseReceivedFrame(session, Frame({0x0D, 0x0A, 0xFF, 0x13, 0x83, 0x00, 0x4A,
                                                     0x88, 0x00})));
  EXPECT_EQ(0x83, session.modem.lastControl);
  EXPECT_EQ(4800, session.modem.bitRate);
  EXPECT_TRUE(session.modem.fineInUse);
}

}  // namespace
}  // namespace tv
