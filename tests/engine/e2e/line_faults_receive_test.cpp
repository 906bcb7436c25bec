// Receiving through faults, in one receive session per fault without
// --once: the far end hangs up in the middle of page 2 or falls silent after
// DCS, and calls again; or the modem goes away in the middle of page 2.
// Each failed call shows its message and keeps the pages that arrived as an
// incomplete fax; the next call arrives whole.
#include "line_faults_calls.h"

namespace tv::e2e {
namespace {

TEST_F(FaultCall, ReceivingKeepsThePagesAndTakesTheNextCall) {
  const FaultCase cases[] = {
      {"the far end hangs up in the middle of page 2", "--hangup-in-page 2", "Fatal time out", 2, 0},
      {"the far end falls silent after DCS", "--silent-after-dcs", "Fatal time out", 0, 0},
  };
  for (const FaultCase& c : cases) {
    const std::string output = ReceiveWithFault(c, 2);
    ExpectNextCallReceived(output, 1);
  }
}

TEST_F(FaultCall, AModemThatGoesAwayEndsTheSessionAndKeepsThePages) {
  const FaultCase c = {"the modem goes away in the middle of page 2", "--vanish-in-page 2",
                       "Failed to get entire block", 2, 0};
  const std::string output = ReceiveWithFault(c, 1);
  EXPECT_TRUE(Received(output).empty()) << output;
}

}  // namespace
}  // namespace tv::e2e
