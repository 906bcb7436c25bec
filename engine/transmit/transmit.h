// The transmit side of the engine: PrepareTransmit runs before the first
// event, TransmitStep is the step procedure of a send session. Its states
// (1..47) and what each sends and waits for are in the table at the top of
// transmit_machine.cpp.
#pragma once

namespace tv {

struct FaxSession;

void PrepareTransmit(FaxSession& s);
void TransmitStep(FaxSession& s, int event, int handle);

// Starts a send session on its port (StartFaxSession with the two above).
int StartTransmit(FaxSession& s);

}  // namespace tv
