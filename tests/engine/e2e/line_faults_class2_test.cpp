// The far end hangs up in the middle of page 2 with Class 2 and Class 2.0
// modems, which run the fax procedure themselves: sending, the modem's
// hang-up report ends the fax; receiving, the page data ends where the
// line dropped, the hang-up report follows, the pages that arrived are kept
// as an incomplete fax, and the next call arrives whole.
#include "line_faults_calls.h"

namespace tv::e2e {
namespace {

TEST_F(FaultCall, Class2ModemsReportTheHangUpInAPage) {
  SendWithFault({"the far end hangs up in page 2 (Class 2)", "--class 2 --hangup-in-page 2",
                 "Bad response from modem", 0, 1},
                "--class 2");
  const FaultCase receive = {"the far end hangs up in page 2 (Class 2.0)",
                             "--class 2.0 --hangup-in-page 2", "Fax failed in mid-session", 2, 0};
  ExpectNextCallReceived(ReceiveWithFault(receive, 2, "--class 2.0"), 1);
}

}  // namespace
}  // namespace tv::e2e
