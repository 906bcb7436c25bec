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

// Pauses, in milliseconds.
constexpr int kCommandPauseMs = 100;       // before an ordinary AT command
constexpr int kFrameCommandPauseMs = 40;   // before AT+FTH=3, AT+FRH=3, AT+FTM, AT+FRM
constexpr int kFrameDataPauseMs = 20;      // after CONNECT, before a frame's first octet
constexpr int kDtrDropMs = 500;            // DTR low when the modem is reset by DTR
constexpr int kDtrSettleMs = 500;          // after DTR is raised again
constexpr int kEscapeGuardMs = 1000;       // silence around "+++" and after hanging up

// Class 1 turnarounds, in milliseconds.
constexpr int kAnswerTurnaroundMs = 200;   // a received frame's OK, then our next signal
constexpr int kListenAfterSendMs = 200;    // our training or post-page frame, then AT+FRH=3
constexpr int kListenAfterDisMs = 400;     // the receiver's DIS, then AT+FRH=3
constexpr int kPostPageRepeatMs = 500;     // before the post-page message (again)
constexpr int kCfrTurnaroundMs = 20;       // the training's end, then AT+FTH=3 for CFR

}  // namespace tv
