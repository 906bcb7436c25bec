/*
 * Tests the string helpers that build modem commands and read modem replies, with no modem
 * involved.
 */
#include "engine/modem/modem_strings.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

TEST(ModemStrings, EngineInitStringByBusyDetectionAndBlindDial) {
  // The X digit follows busy detection and blind dialing: 1 and 2 without busy detection, 3 and 4
  // with it, and the lower of each pair with blind dialing.
  EXPECT_EQ("ATE0Q0V1X1S0=0S2=43", EngineInitString(false, true));
  EXPECT_EQ("ATE0Q0V1X2S0=0S2=43", EngineInitString(false, false));
  EXPECT_EQ("ATE0Q0V1X3S0=0S2=43", EngineInitString(true, true));
  EXPECT_EQ("ATE0Q0V1X4S0=0S2=43", EngineInitString(true, false));
}

TEST(ModemStrings, DialString) {
  EXPECT_EQ("ATDT9,0301234", DialString(true, "9,", "0301234"));
  EXPECT_EQ("ATDP0301234", DialString(false, "", "0301234"));
  // A number from a hand-over file or the phone book never ends the dial
  // command: its control characters are left out.
  const struct {
    std::string prefix, number, dial;
  } hostile[] = {
      {"", "555\rATH0\r", "ATDT555ATH0"},
      {"9,\n", "555-0100", "ATDT9,555-0100"},
      {"", std::string("55\0" "5", 4), "ATDT555"},
      {"", "\x1b" "555\x7f", "ATDT555"},
      {"", "555;ATZ", "ATDT555;ATZ"},  // ';' is a dial modifier, no line end
  };
  // Control characters, NUL and DEL are left out of both prefix and number; every other character
  // stays, ';' included.
  for (const auto& c : hostile) EXPECT_EQ(c.dial, DialString(true, c.prefix, c.number)) << c.number;
}

TEST(ModemStrings, PrintableStationIds) {
  EXPECT_EQ("+49 30 1234", PrintableStationId("+49 30 1234"));
  // In a station id each control character, NUL, DEL or byte above 127 becomes one blank, so the
  // length is kept and the two UTF-8 bytes of ü give two blanks.
  EXPECT_EQ(" [31mA B C", PrintableStationId(std::string("\x1b[31mA\0B\x7F" "C", 10)));
  EXPECT_EQ("AB  ", PrintableStationId("AB\r\n"));
  EXPECT_EQ("M  ller", PrintableStationId("M\xC3\xBCller"));
  EXPECT_EQ("../etc/passwd", PrintableStationId("../etc/passwd"));  // only text: never a file name
}

TEST(ModemStrings, FaxClassReplies) {
  struct Case { const char* reply; bool c1, c2, c20; };
  const Case cases[] = {
      {"0,1,2", true, true, false},         {"0,1,2.0", true, false, true},
      {"0,2,2.0", false, true, true},       {"+FCLASS: 0,1,2,2.0", true, true, true},
      {"(0,1)", true, false, false},        {"0", false, false, false},
      {"+FCLASS=0,2.0", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FaxClassSupport s = ParseFaxClassReply(c.reply);
    EXPECT_EQ(c.c1, s.class1);
    EXPECT_EQ(c.c2, s.class2);
    EXPECT_EQ(c.c20, s.class20);
  }
}

TEST(ModemStrings, ReplyValue) {
  // ReplyValue drops everything up to ': ' or '=' and trims blanks and CR.
  EXPECT_EQ("1,5,0,2,0,0,0,0", ReplyValue("+FDCS: 1,5,0,2,0,0,0,0"));
  EXPECT_EQ("0,1", ReplyValue("+FCLASS=0,1"));
  EXPECT_EQ("OK", ReplyValue("  OK\r"));
}

}  // namespace
}  // namespace tv
