// Garbage frames from the far end, both ways: frames of no meaning (one of
// them longer than the modem's reply line, with DLE and 0xFF octets inside)
// before each of the far end's own are passed over and the fax goes
// through; the same frames with a broken check sequence make the modem
// answer ERROR, which ends the call, and receiving then takes the next call.
#include "line_faults_calls.h"

namespace tv::e2e {
namespace {

TEST_F(FaultCall, GarbageFramesArePassedOverOrEndTheCall) {
  const FaultCase passed = {"garbage frames", "--garbage-frames 2", "", 0, 2};
  const FaultCase broken = {"garbage frames with a broken check sequence",
                            "--garbage-frames 1 --garbage-fcs", "Bad response from modem", 0, 0};
  SendWithFault(passed);
  SendWithFault(broken);
  ExpectNextCallReceived(ReceiveWithFault(passed, 2), 2);
  ExpectNextCallReceived(ReceiveWithFault(broken, 2), 1);
}

}  // namespace
}  // namespace tv::e2e
