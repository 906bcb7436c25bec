// The engine's waits: timers in ticks of 55 ms (armed on the session's
// time-out timer or as a wait deadline), with their length in seconds
// beside them, and pauses in milliseconds (busy waits on the port).
#pragma once

namespace tv {

// Timers, in ticks.
constexpr int kResponseTimeoutTicks = 182;  // 10 s: a modem reply (default response time-out)
constexpr int kDataTimeoutTicks = 1092;     // 60 s: page data moving (default data time-out)
constexpr int kDialWaitTicks = 1092;        // 60 s: the dial's outcome (default DialWait)
// T.30's T4: a station that has sent a command waits this long for the
// answer before it sends the command again (3.0 s).
constexpr int kT4Ticks = 54;                 // 3.0 s
constexpr int kXonWaitTicks = 18;            // 1.0 s: XON before page data (Class 2)
constexpr int kHangupReplyTicks = 26;        // 1.4 s: the OK to the last ATH
constexpr int kClass2PageCommandTicks = 546; // 30 s: the modem's answer to AT+FDT
constexpr int kModulationLineTicks = 36;     // 2.0 s: the next line of AT+FTM=? / AT+FRM=?
constexpr int kBitRateSwitchTicks = 9;       // 0.5 s: before the port changes bit rate
constexpr int kInitProbeTicks = 18;          // 1.0 s: the init string's reply before a DTR reset

// Pauses, in milliseconds.
// Before an ordinary AT command: a modem that has just sent its result code
// takes the next command line a moment later.
constexpr int kCommandPauseMs = 20;
// Before AT+FRH=3 and AT+FRM=, which listen, and before a repeated AT+FTH=3.
constexpr int kFrameCommandPauseMs = 40;
// After CONNECT to AT+FTH=3, before a frame's first octet: the modem
// starts its flags first.
constexpr int kFrameDataPauseMs = 20;
constexpr int kDtrDropMs = 500;            // DTR low when the modem is reset by DTR
constexpr int kDtrSettleMs = 500;          // after DTR is raised again, for modems that reset
// Silence around "+++" (the modems' escape guard time) and after ATH.
constexpr int kEscapeGuardMs = 1000;

// Class 1 turnarounds, in milliseconds.
// T.30 puts 75 +- 20 ms of silence between the end of one signal and the
// start of the next. Before AT+FTH=3 or AT+FTM= that start a signal of ours
// right after a received frame, our training's verdict, our page or our
// DCS, the engine waits this long and no longer.
constexpr int kT30SilenceMs = 75;
// Before AT+FRH=3 after our own signal. These cost no time on the line:
// the far end answers after its own silence, and its frames come behind a
// preamble of 1 s in which the modem finds the flags.
constexpr int kListenAfterSendMs = 200;    // our training or post-page frame, then AT+FRH=3
constexpr int kListenAfterDisMs = 400;     // the receiver's DIS, then AT+FRH=3
// Before the post-page message is sent again, after ERROR or T4.
constexpr int kPostPageRepeatMs = 500;

}  // namespace tv
