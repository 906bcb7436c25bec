#include "platform/text/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, UnknownTextIsReadAsCodePage1252) {
  struct Case {
    std::string raw, utf8;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},  // UTF-8 stays
      {"M\xFCller \x80", "M\xC3\xBCller \xE2\x82\xAC"},              // 1252: u umlaut, euro
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\xC3", "\xC3\x83"},          // a UTF-8 lead byte alone is no UTF-8
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},  // nor is an overlong form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tv::TextToUtf8(c.raw), c.utf8) << c.raw;
    EXPECT_TRUE(tv::IsUtf8(tv::TextToUtf8(c.raw)));
  }
}

TEST(TextEncoding, Utf8BackToCodePage1252WhereItHasTheCharacters) {
  EXPECT_EQ(tv::Utf8ToCp1252("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
  EXPECT_EQ(tv::Utf8ToCp1252("\xE2\x80\x9C\xE2\x80\x9D"), "\x93\x94");
  EXPECT_EQ(tv::Utf8ToCp1252("\xE6\x97\xA5"), std::nullopt);  // a CJK character
  EXPECT_EQ(tv::Utf8ToCp1252("\xFF"), std::nullopt);          // no UTF-8
}

TEST(TextEncoding, CuttingNeverSplitsACharacter) {
  const std::string text = "ab\xC3\xBC\xE2\x82\xAC";  // a b u-umlaut euro: 2 + 2 + 3 bytes
  const size_t widths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const char* cut[] = {"", "a", "ab", "ab", "ab\xC3\xBC", "ab\xC3\xBC", "ab\xC3\xBC", text.c_str(), text.c_str()};
  for (size_t i = 0; i < std::size(widths); ++i) EXPECT_EQ(tv::CutUtf8(text, widths[i]), cut[i]) << widths[i];
}

}  // namespace
