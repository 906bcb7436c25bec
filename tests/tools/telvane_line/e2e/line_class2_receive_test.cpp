// efax receiving through the virtual line's Class 2 and Class 2.0 modems: the
// line rings, efax answers, and the line's fax machine sends three full fine
// pages. efax stores each exactly as sent, in either bit order of the
// modem's data, and has no complaint about the pages or the modem.
#include "line_class2_support.h"

namespace line_e2e {
namespace {

class LineClass2ReceiveTest : public LineClass2Test,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(LineClass2ReceiveTest, EfaxReceivesDocumentFromCallingFarEnd) {
  const std::string lineClass = GetParam();
  Need(TProgram::Efax);
  pages_ = {TestPage(0, kFullFinePage), TestPage(1, kFullFinePage), TestPage(2, kFullFinePage)};
  WriteTiffDocument(dir_ + "/document.tif", pages_, true);
  const std::string pty = StartLine({"--call", dir_ + "/document.tif", "--class", lineClass,
                                     "--ident", "+1 555 0100"});
  ASSERT_FALSE(pty.empty()) << Log("line.log");
  fs::create_directory(dir_ + "/got");
  ChildProcess efax = StartLogged({"/usr/bin/efax", "-d", pty, lineClass == "2" ? "-o2" : "-o0", "-v", "ewinchr",
                      "-r", dir_ + "/got/fax"}, dir_ + "/program.log");
  EXPECT_EQ(efax.Wait(400), 0) << Log("program.log");
  std::string result;
  EXPECT_EQ(FinishLine(&result), 0) << result;
  EXPECT_NE(result.find("code=0 pages=3 bitrate=14400 resolution=204x196"), std::string::npos)
      << result;
  const std::string log = Log("program.log");
  EXPECT_NE(log.find("+1 555 0100"), std::string::npos) << "far end's station id";
  EXPECT_EQ(Complaints(log), "");
  for (int i = 0; i < 3; ++i) {
    const auto got = ReadTiff(dir_ + "/got/fax.00" + std::to_string(i + 1));
    ASSERT_EQ(got.size(), 1u) << "page " << i + 1;
    EXPECT_EQ(got[0], pages_[static_cast<size_t>(i)]) << "page " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, LineClass2ReceiveTest, ::testing::Values("2", "2.0"),
                         [](const auto& info) {
                           return std::string(info.param) == "2" ? "Class2" : "Class20";
                         });

}  // namespace
}  // namespace line_e2e
