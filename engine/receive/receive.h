// The receive side of the engine: PrepareReceive runs before the first
// event, ReceiveStep is the step procedure of a receive session. Its states
// (1..37) and what each sends and waits for are in the table at the top of
// receive_machine.cpp.
#pragma once

namespace tv {

struct FaxSession;

void PrepareReceive(FaxSession& s);
void ReceiveStep(FaxSession& s, int event, int handle);

// Starts a receive session on its port.
int StartReceive(FaxSession& s);

}  // namespace tv
