// Sending into faults: the far end hangs up in the middle of a page or
// falls silent after DCS, or the modem goes away in the middle of a page.
// Each call ends with its message; the pages before the fault arrive.
#include "line_faults_calls.h"

namespace tv::e2e {
namespace {

TEST_F(FaultCall, SendingEndsWithTheFaultsMessage) {
  const FaultCase cases[] = {
      // The modem sends the page to its end and hears nothing after it.
      {"the far end hangs up in the middle of page 2", "--hangup-in-page 2", "Fatal time out", 0, 1},
      {"the far end falls silent after DCS", "--silent-after-dcs", "Fatal time out", 0, 0},
      // The port's own code; the program names the modem that went away.
      {"the modem goes away in the middle of page 2", "--vanish-in-page 2",
       "Failed to get entire block", 0, 1},
  };
  for (const FaultCase& c : cases) SendWithFault(c);
}

}  // namespace
}  // namespace tv::e2e
