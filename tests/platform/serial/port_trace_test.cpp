// The port trace keeps a whole call; a call beyond its size limit keeps its
// start and its latest traffic, and says what it left out between them.
#include "platform/serial/port_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

void Out(TPortTrace& trace, int64_t ms, const std::string& text) {
  trace.Record(ms, TTraceDir::Out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A call: the set-up commands, `pageBytes` of page data, then the hang-up.
void RecordCall(TPortTrace& trace, size_t pageBytes) {
  trace.SetState(tlOn, "");
  Out(trace, 0, "ATE0Q0V1X4S0=0S2=43\r");
  Out(trace, 100, "AT+FCLASS=1\r");
  std::string page(pageBytes, 'p');
  for (size_t i = 0; i < page.size(); i += 512)
    Out(trace, 1000 + static_cast<int64_t>(i), page.substr(i, 512));
  Out(trace, 900000, "ATH\r");
}

TEST(PortTrace, KeepsAWholeCallOfAHundredPages) {
  TPortTrace trace;
  RecordCall(trace, 100 * 40000);
  std::string text = trace.Text();
  EXPECT_NE(std::string::npos, text.find("ATE0Q0V1X4S0=0S2=43<CR>"));
  EXPECT_NE(std::string::npos, text.find("ATH<CR>"));
  EXPECT_EQ(std::string::npos, text.find("left out"));
}

TEST(PortTrace, ALongerCallKeepsItsStartAndItsEnd) {
  TPortTrace trace(20000);
  RecordCall(trace, 100000);
  std::string text = trace.Text();
  size_t setUp = text.find("AT+FCLASS=1<CR>");
  size_t gap = text.find("... 80036 bytes left out (trace size limit) ...");
  size_t end = text.find("ATH<CR>");
  ASSERT_NE(std::string::npos, setUp) << text.substr(0, 400);
  ASSERT_NE(std::string::npos, gap);
  ASSERT_NE(std::string::npos, end);
  EXPECT_LT(setUp, gap);
  EXPECT_LT(gap, end);
  // The limit holds: 20000 bytes of traffic, in 64-byte lines of text.
  size_t pageChars = 0;
  for (char c : text.substr(text.find('\n'))) pageChars += c == 'p';  // below the title
  EXPECT_EQ(20000u - 20 - 12 - 4, pageChars);
}

}  // namespace
}  // namespace tv
