/*
 * Tests the cover design record format. Designs written by EncodeCoverDesign must read back equal.
 * A malformed record must stop the reading, keep the records before it and report the design as
 * incomplete. Random damage must never yield more records than were written. TRecordBytes builds
 * records value by value from tag bytes, so a test can cut or alter a record at any point.
 */
#include "app/covers/cover_design.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using tv::CoverDesignObject;

// A record written value by value, so that a test can damage it anywhere.
struct TRecordBytes {
  std::string bytes;
  // Appends one raw byte; it returns *this so that calls can be chained.
  TRecordBytes& Tag(uint8_t t) { bytes.push_back(static_cast<char>(t)); return *this; }
  // An 8-bit integer is written as tag 2 followed by its byte.
  TRecordBytes& Int8(int8_t v) { return Tag(2).Tag(static_cast<uint8_t>(v)); }
  // A string is written as tag 6, a one-byte length and then its bytes, so only strings of up to
  // 255 bytes are encoded correctly here.
  TRecordBytes& Str(const std::string& s) { Tag(6).Tag(static_cast<uint8_t>(s.size())); bytes += s; return *this; }
  // The 17 values of a text record at (x, 5), cut after `values` of them.
  static std::string Text(int8_t x, const std::string& text, int values = 17, bool end = true) {
    TRecordBytes r;
    r.Tag(1);
    const int8_t head[] = {0, x, 5, 0, 0};
    // n counts the values offered so far, and each value is written only while n is below values.
    // For example, values = 10 keeps the five integers, the text, the font name, the size and two
    // of the three tag-8 bytes.
    int n = 0;
    for (int8_t v : head) if (n++ < values) r.Int8(v);
    if (n++ < values) r.Str(text);
    if (n++ < values) r.Str("Arial");
    if (n++ < values) r.Int8(20);
    for (int i = 0; i < 3; ++i) if (n++ < values) r.Tag(8);
    for (int i = 0; i < 6; ++i) if (n++ < values) r.Int8(0);
    // With end false the closing tag 0 is left off, which the malformed cases below rely on.
    if (end) r.Tag(0);
    return r.bytes;
  }
};

TEST(CoverDesign, RecordsComeBackAsTheyWereWritten) {
  std::vector<CoverDesignObject> objects(3);
  objects[0].Text = "FAX";
  objects[0].Bold = objects[0].Underline = true;
  // Values just outside the 8-bit and 16-bit ranges, together with a 300-byte text, exercise the
  // wider integer and string forms.
  objects[1] = {tv::okShape, -129, 32768, 127, -32769, std::string(300, 'x'), "Courier New", 12,
                false, true, false, 2, 1, 3, 0, 15, 0};
  objects[2].Kind = tv::okField;
  objects[2].FieldIndex = 9;
  objects[2].Left = INT32_MIN;
  objects[2].Top = INT32_MAX;
  const std::string bytes = tv::EncodeCoverDesign(objects);
  bool complete = false;
  EXPECT_EQ(tv::ReadCoverDesign(bytes, &complete), objects);
  EXPECT_TRUE(complete);
  // Integers take the smallest tag, strings over 255 bytes tag 12.
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x01\x02\x00\x02\x00", 5));
  EXPECT_NE(bytes.find(std::string("\x0C\x2C\x01\x00\x00", 5)), std::string::npos);
}

TEST(CoverDesign, AMalformedRecordEndsTheDesignAndKeepsTheRecordsBeforeIt) {
  const std::string good = TRecordBytes::Text(1, "one") + TRecordBytes::Text(2, "two");
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"a record cut after 10 values", TRecordBytes::Text(3, "cut", 10, false)},
      {"a record without its end", TRecordBytes::Text(3, "open", 17, false)},
      {"an 18th value", TRecordBytes::Text(3, "long", 17, false) + "\x02\x01" + std::string(1, '\0')},
      {"a string where an integer belongs", std::string("\x01\x06\x01x", 4)},
      {"an integer tag without its bytes", std::string("\x01\x04\x01", 3)},
      {"a string longer than the file", std::string("\x01\x02\x00\x02\x00\x02\x00\x02\x00\x02\x00\x0C\xFF\xFF\xFF\x7F", 16)},
      {"no list", std::string("\x02\x00", 2)},
      {"a stray byte", std::string(1, '\x07')},
  };
  for (const Case& c : cases) {
    bool complete = true;
    const auto objects = tv::ReadCoverDesign(good + c.tail, &complete);
    EXPECT_FALSE(complete) << c.what;
    ASSERT_EQ(objects.size(), 2u) << c.what;
    EXPECT_EQ(objects[1].Text, "two") << c.what;
  }
  bool complete = false;
  // Empty input counts as a complete design with no records, unlike the damaged tails above.
  EXPECT_TRUE(tv::ReadCoverDesign("", &complete).empty());
  EXPECT_TRUE(complete);
  // A file that does not exist reads as no records instead of failing.
  EXPECT_TRUE(tv::ReadCoverDesignFile("/nonexistent/design.fct").empty());
}

TEST(CoverDesign, AnyTagButTrueReadsAsFalseAndTakesOnlyItsOwnByte) {
  std::string record = TRecordBytes::Text(1, "x");
  // Bold, Italic, Underline are the three bytes after the font size.
  const size_t bold = record.find("Arial") + 5 + 2;
  record[bold] = 9;         // True
  record[bold + 1] = 4;     // an integer's tag: False, no value follows
  record[bold + 2] = 0x30;  // anything: False
  const auto objects = tv::ReadCoverDesign(record);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_TRUE(objects[0].Bold);
  EXPECT_FALSE(objects[0].Italic);
  EXPECT_FALSE(objects[0].Underline);
}

TEST(CoverDesign, RandomBytesNeverBreakTheReader) {
  // The fixed seed makes the 3000 damaged inputs the same on every run.
  std::mt19937 random(14);
  const std::string valid = TRecordBytes::Text(1, "valid") + TRecordBytes::Text(9, "again");
  for (int run = 0; run < 3000; ++run) {
    std::string bytes = valid;
    // Damage a few bytes, or cut the data short.
    for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
    // The cut length ranges from 0 to the full size, so an empty input is covered too.
    bytes.resize(random() % (bytes.size() + 1));
    const auto objects = tv::ReadCoverDesign(bytes);
    // Damage may lose records but must never invent a third one.
    EXPECT_LE(objects.size(), 2u);
  }
}

}  // namespace
