// The failure paths of the virtual line's Class 2 and Class 2.0 modems with
// independent programs: the far end refusing a page once, which efax sends
// again, and the far end hanging up in the middle of a document sent by
// mgetty's sendfax.
#include "line_class2_support.h"

namespace line_e2e {
namespace {

// The far end answers RTN to the first page once: the modem reports the
// refusal (+FPTS:2), efax sends the page again, and both pages arrive.
TEST_F(LineClass2Test, RefusedPageIsSentAgain) {
  Need(TProgram::Efax);
  const auto files = PageFiles(TProgram::Efax, 2);
  const std::string pty =
      StartLine({"--answer", dir_ + "/in", "--class", "2", "--refuse-page", "1"});
  ASSERT_FALSE(pty.empty()) << Log("line.log");
  ChildProcess efax = Send(TProgram::Efax, "2", pty, files);
  EXPECT_EQ(efax.Wait(300), 0) << Log("program.log");
  std::string result;
  EXPECT_EQ(FinishLine(&result), 0) << result;
  const std::string lineLog = Log("line.log");
  EXPECT_NE(lineLog.find("refusing page 1 once"), std::string::npos);
  EXPECT_NE(lineLog.find("<- +FPTS:2"), std::string::npos) << "the refusal reaches efax";
  EXPECT_NE(lineLog.find("page 3 from the program"), std::string::npos) << "page 1 sent twice";
  ExpectPagesArrived(TProgram::Efax, ReceivedPages(), 2);
}

// The far end hangs up after the first of two pages: sendfax (Class 2.0)
// hears of it in the hang-up report and fails; the page sent is stored.
TEST_F(LineClass2Test, FarEndHangsUpInTheMiddle) {
  Need(TProgram::Sendfax);
  const auto files = PageFiles(TProgram::Sendfax, 2);
  const std::string pty =
      StartLine({"--answer", dir_ + "/in", "--class", "2.0", "--hangup-after-page", "1"});
  ASSERT_FALSE(pty.empty()) << Log("line.log");
  ChildProcess sendfax = Send(TProgram::Sendfax, "2.0", pty, files);
  const int status = sendfax.Wait(300);
  EXPECT_GE(status, 10) << "a failure after the far end picked up\n" << Log("program.log");
  std::string result;
  EXPECT_NE(FinishLine(&result), 0) << result;
  EXPECT_NE(result.find("pages=1 "), std::string::npos) << result;
  EXPECT_NE(Log("line.log").find("<- +FHS:"), std::string::npos);
  ExpectPagesArrived(TProgram::Sendfax, ReceivedPages(), 1);
}

}  // namespace
}  // namespace line_e2e
