// Programs sending through the virtual line's Class 2 and Class 2.0 modems:
// efax (-o2, -o0) sends three full fine pages and mgetty's sendfax two pages
// to the line's answering fax machine; each page that arrives is compared
// row by row with the page sent. The modem takes page data only as fast as
// the line carries it, holding the program back with XOFF, so efax measures
// the line's rate and reports nothing amiss.
#include <cstdlib>

#include "line_class2_support.h"

namespace line_e2e {
namespace {

// The bit rates efax reports for the pages it sent ("sent 20+2200 lines,
// 58700+0 bytes, 33 s  14230 bps").
std::vector<long> SentRates(const std::string& log) {
  std::vector<long> rates;
  for (size_t at = log.find(" bps"); at != std::string::npos; at = log.find(" bps", at + 1)) {
    size_t start = at;
    while (start > 0 && log[start - 1] >= '0' && log[start - 1] <= '9') --start;
    if (start < at) rates.push_back(std::strtol(log.c_str() + start, nullptr, 10));
  }
  return rates;
}

struct SendCase {
  const char* name;
  TProgram program;
  const char* lineClass;
  int pages;
  int length;  // rows a page
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class LineClass2SendTest : public LineClass2Test, public ::testing::WithParamInterface<SendCase> {};

// The program dials and sends a document; the line's fax machine answers and
// stores every page, and the program has no complaint.
TEST_P(LineClass2SendTest, ProgramSendsDocumentToAnsweringFarEnd) {
  const SendCase& c = GetParam();
  Need(c.program);
  const auto files = PageFiles(c.program, c.pages, c.length);
  const std::string pty = StartLine({"--answer", dir_ + "/in", "--class", c.lineClass});
  ASSERT_FALSE(pty.empty()) << Log("line.log");
  ChildProcess program = Send(c.program, c.lineClass, pty, files);
  EXPECT_EQ(program.Wait(400), 0) << Log("program.log");
  std::string result;
  EXPECT_EQ(FinishLine(&result), 0) << result;
  EXPECT_NE(result.find("code=0 pages=" + std::to_string(c.pages) + " bitrate=14400"),
            std::string::npos)
      << result;
  ExpectPagesArrived(c.program, ReceivedPages(), static_cast<size_t>(c.pages));
  if (c.program == TProgram::Efax) {
    const std::string log = Log("program.log");
    EXPECT_EQ(Complaints(log), "");
    const std::vector<long> rates = SentRates(log);
    EXPECT_EQ(rates.size(), static_cast<size_t>(c.pages)) << log;
    for (long rate : rates) EXPECT_LE(rate, 14400 * 11 / 10) << "page data faster than the line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LineClass2SendTest,
    ::testing::Values(SendCase{"EfaxClass2", TProgram::Efax, "2", 3, kFullFinePage},
                      SendCase{"EfaxClass20", TProgram::Efax, "2.0", 3, kFullFinePage},
                      SendCase{"SendfaxClass2", TProgram::Sendfax, "2", 2, kRows},
                      SendCase{"SendfaxClass20", TProgram::Sendfax, "2.0", 2, kRows}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace line_e2e
