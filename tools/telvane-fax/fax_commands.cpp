// telvane-fax send, receive and modem: the fax engine over a real (or
// virtual) modem port, run on the poll loop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/telvane-fax/commands.h"

// The commands need the serial port service and the poll loop; until both
// are part of the build the group registers nothing.
#if __has_include("platform/serial/CMakeLists.txt") && __has_include("platform/loop/CMakeLists.txt")

#include "engine/files/fax_file_io.h"
#include "engine/files/header_line.h"
#include "engine/files/receive_names.h"
#include "engine/modem/modem_commands.h"
#include "engine/receive/receive.h"
#include "engine/session/fax_session.h"
#include "engine/session/fax_status.h"
#include "engine/session/serial_fax_port.h"
#include "engine/transmit/transmit.h"
#include "platform/loop/poll_loop.h"
#include "platform/core/error_codes.h"
#include "platform/serial/line_device.h"
#include "platform/serial/serial_port.h"

namespace tv::tool {

namespace {

// Set only by the signal handler and read by RunSession between loop turns; a sig_atomic_t is all
// a handler may write.
volatile std::sig_atomic_t gInterrupted = 0;
void OnSignal(int) { gInterrupted = 1; }

// Defaults for a run where an option is not given; the sub-commands share it, so each one uses
// only the fields it needs.
struct Options {
  std::string port, to, faxClass = "auto", stationId, header, dialPrefix, trace, log;
  std::string file, cover, dir = ".";
  int bps = 14400, attempts = 1, retryWait = 60, dialWait = 60, rings = 1;
  bool pulse = false, blind = false, once = false;
};

// Reads --name VALUE pairs and flags; positional arguments go to `rest`.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::vector<std::string>& rest,
                  std::string& error) {
  // Options may repeat, the last one winning; --pulse, --blind and --once take no value, while
  // every other option consumes the next argument.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` past the value it takes, so the loop does not see that value as an argument of its
    // own.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](int& out, int low, int high) {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      // `end` must reach the end of the text: "9600" is taken, "9600x" and "" are refused, and so
      // is "300" for --bps, which must be from 2400 to 14400.
      if (text.empty() || *end || n < low || n > high) {
        error = a + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
      out = static_cast<int>(n);
      return true;
    };
    bool ok = true;
    if (a == "--port") ok = value(o.port);
    else if (a == "--to") ok = value(o.to);
    else if (a == "--class") ok = value(o.faxClass);
    else if (a == "--bps") ok = number(o.bps, 2400, 14400);
    else if (a == "--station-id") ok = value(o.stationId);
    else if (a == "--header") ok = value(o.header);
    else if (a == "--dial-prefix") ok = value(o.dialPrefix);
    else if (a == "--pulse") o.pulse = true;
    else if (a == "--blind") o.blind = true;
    else if (a == "--attempts") ok = number(o.attempts, 0, 99);
    else if (a == "--retry-wait") ok = number(o.retryWait, 0, 3600);
    else if (a == "--dial-wait") ok = number(o.dialWait, 1, 3600);
    else if (a == "--trace") ok = value(o.trace);
    else if (a == "--log") ok = value(o.log);
    else if (a == "--cover") ok = value(o.cover);
    else if (a == "--dir") ok = value(o.dir);
    else if (a == "--rings") ok = number(o.rings, 1, 20);
    else if (a == "--once") o.once = true;
    else if (a.rfind("--", 0) == 0) {
      // A word starting with a single dash, such as "-x", is not refused here; it becomes a
      // positional argument.
      error = "unknown option " + a;
      return false;
    } else {
      rest.push_back(a);
    }
    if (!ok) return false;
  }
  return true;
}

// -1 for any other name, which each caller turns into a usage error.
int FaxClassOf(const std::string& name) {
  if (name == "auto") return kFaxClassDetect;
  if (name == "1") return kFaxClass1;
  if (name == "2") return kFaxClass2;
  if (name == "2.0") return kFaxClass20;
  return -1;
}

// An open modem port with its engine adapter, trace and log.
struct OpenPort {
  // Declared before the ports, so it is destroyed after them; the serial port is built on it.
  TPollLoop loop;
  std::unique_ptr<TSerialPort> serial;
  std::unique_ptr<SerialFaxPort> port;
  std::string trace, log;

  // Opens the device at 19200 bit/s and wraps it in the serial port and the engine adapter.
  // `reason` may carry the system's own text for a failure.
  int Open(const std::string& path, std::string& reason) {
    std::unique_ptr<TLineDevice> device;
    TLineSettings settings;
    settings.bitRate = 19200;
    int rc = OpenTermiosDevice(path, settings, device, reason);
    if (rc != ecOK) return rc;
    // The fax line's settings: RTS/CTS flow control, which the kernel
    // carries out on a modem port (XON/XOFF where the port has no CTS).
    TPortOptions options;
    options.line = settings;
    options.hwFlow = hwfUseRTS | hwfRequireCTS;
    serial = std::make_unique<TSerialPort>(loop, std::move(device), options);
    port = std::make_unique<SerialFaxPort>(*serial);
    const std::string flow = "output flow control " + serial->OutputFlowText();
    serial->Trace().SetTitle(path + ", " + flow);
    serial->Log().SetTitle(path);
    // Trace and log are switched on only when a file was named for them.
    if (!trace.empty()) serial->Trace().SetState(tlOn, trace);
    if (!log.empty()) serial->Log().SetState(tlOn, log);
    serial->Log().Add(loop.NowMs(), "open " + path + ", " + flow);
    return ecOK;
  }
  // Writes out the trace and log before anything is freed, then frees the engine adapter before
  // the serial port it was built on.
  ~OpenPort() {
    if (serial && !trace.empty()) serial->Trace().SetState(tlDump, trace);
    if (serial && !log.empty()) serial->Log().SetState(tlDump, log);
    port.reset();
    serial.reset();
  }
};

// The owner of a session on the command line: prints the status as it
// changes and queues the finish notification on the loop.
struct ToolOwner : FaxOwner {
  TEventLoop& loop;
  std::string number, file, cover;
  bool handedOut = false;
  bool finished = false;
  int finishCode = 0;
  int lastStatus = -1;
  bool sent = false;
  int received = 0;
  bool receiving = false;  // receive mode: each failed call is shown as it ends
  std::string dir, ext = "APF";

  explicit ToolOwner(TEventLoop& l) : loop(l) {}

  // Answers the session's questions: the value returned is what the session gets back from each
  // message.
  int Send(FaxSession& s, int message, int wParam) override {
    switch (message) {
      case FaxMsgNextFile:
        // Only one fax is handed out; the next request gets 0, so the session has no second fax to
        // send.
        if (handedOut) return 0;
        handedOut = true;
        SetNextFax(s, number, file, cover);
        return 1;
      case FaxMsgStatus:
        // Prints a status only when it changes and has a text, so repeated status messages print
        // nothing new.
        if (s.common.status != lastStatus && !FaxStatusText(s.common.status).empty()) {
          lastStatus = s.common.status;
          std::printf("%s\n", FaxStatusText(s.common.status).c_str());
          std::fflush(stdout);
        }
        break;
      case FaxMsgError:
        // Mixed resolution is only a warning; other errors are printed here only while receiving,
        // as a send prints its outcome at the end.
        if (wParam == ecFaxMixedResolution) {
          std::printf("warning: %s\n", ErrorText(wParam).c_str());
        } else if (receiving) {
          std::printf("call failed: %s (%d)\n", ErrorText(wParam).c_str(), wParam);
          std::fflush(stdout);
        }
        break;
      case FaxMsgReceiveName:
        SetReceiveFileName(s, CounterFileName(dir, ext));
        break;
      // Every incoming call is accepted.
      case FaxMsgAccept:
        return 1;
      case FaxMsgLog:
        // `sent` decides the outcome of a send, not the finish code alone.
        if (wParam == flTransmitOk) sent = true;
        if ((wParam == flReceiveOk || wParam == flReceiveFail) && s.writer) {
          // A fax of a failed call keeps what arrived, but is never shown
          // as received: its last page may be cut short.
          std::string caller = s.common.remoteId;
          while (!caller.empty() && caller.back() == ' ') caller.pop_back();
          while (!caller.empty() && caller.front() == ' ') caller.erase(0, 1);
          // Only a fully received fax counts towards the exit status of receive.
          if (wParam == flReceiveOk) ++received;
          std::printf("%s %s pages %d from %s\n", wParam == flReceiveOk ? "received" : "incomplete",
                      s.writer->Name().c_str(), s.writer->PageCount(),
                      caller.empty() ? "(no id)" : caller.c_str());
          std::fflush(stdout);
        }
        break;
      default:
        break;
    }
    return 0;
  }
  // The finish is recorded through a zero-delay timer, so `finished` and `finishCode` change on a
  // later turn of the loop and not inside this call.
  void Post(FaxSession&, int message, int wParam) override {
    if (message != FaxMsgFinish) return;
    loop.StartTimer(0, [this, wParam] {
      finished = true;
      finishCode = wParam;
    });
  }
};

// Runs the loop until the session finishes; Ctrl-C aborts the fax.
void RunSession(OpenPort& open, FaxSession& session, ToolOwner& owner) {
  // Cleared first, so a signal left over from an earlier session does not abort this one.
  gInterrupted = 0;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  bool aborted = false;
  while (!owner.finished) {
    // Waits at most 100 ms, so a Ctrl-C is acted on soon after it arrives.
    open.loop.RunOnce(100);
    // The abort goes to the session once, and only while it has a step to take it; later signals
    // are ignored.
    if (gInterrupted && !aborted && session.common.step) {
      aborted = true;
      session.common.step(session, FaxMsgUserAbort, 0);
    }
    // With no step left the session is done, and an extra turn without waiting lets the queued
    // finish timer run.
    if (!session.common.step && !owner.finished) open.loop.RunOnce(0);
  }
  // Ctrl-C and SIGTERM end the program again once the session is over.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

// A modem that went away (unplugged, its port gone) ended the run: say so,
// with the system's reason.
void ReportModemGone(OpenPort& open) {
  if (!open.serial || open.serial->LineError() == ecOK) return;
  std::fprintf(stderr, "telvane-fax: the modem went away: %s\n",
               open.serial->LineErrorText().c_str());
}

// Exit status 2 for wrong arguments and setup faults; faults of the port or the call give 1.
int Fail(const std::string& text) {
  std::fprintf(stderr, "telvane-fax: %s\n", text.c_str());
  return 2;
}

int RunSend(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> rest;
  std::string error;
  if (!ParseOptions(args, o, rest, error)) return Fail(error);
  if (o.port.empty()) return Fail("send needs --port DEVICE");
  if (o.to.empty()) return Fail("send needs --to NUMBER");
  if (rest.size() != 1) return Fail("send needs one fax file (FILE.apf)");
  int faxClass = FaxClassOf(o.faxClass);
  if (faxClass < 0) return Fail("--class takes auto, 1, 2 or 2.0");
  // Opening the file as APF before the port is opened means a bad file is reported without
  // touching the modem.
  FaxFileReader check;
  int rc = check.Open(rest[0], "APF");
  if (rc != ecOK) return Fail(rest[0] + ": " + ErrorText(rc));
  check.Close();

  OpenPort open;
  open.trace = o.trace;
  open.log = o.log;
  std::string reason;
  rc = open.Open(o.port, reason);
  if (rc != ecOK) {
    std::fprintf(stderr, "telvane-fax: %s\n", reason.empty() ? ErrorText(rc).c_str() : reason.c_str());
    return 1;
  }
  ToolOwner owner(open.loop);
  owner.number = o.to;
  owner.file = rest[0];
  owner.cover = o.cover;
  std::unique_ptr<FaxSession> session;
  rc = CreateSendSession(session, o.stationId, open.port.get(), &owner);
  if (rc != ecOK) return Fail(ErrorText(rc));
  session->common.faxClass = faxClass;
  SetDesiredBps(*session, o.bps);
  SetHeaderLine(*session, o.header);
  if (!o.header.empty() && !session->renderer)
    std::fprintf(stderr, "telvane-fax: this build has no fax font; pages go without the header line\n");
  SetDialPrefix(*session, o.dialPrefix);
  SetToneDial(*session, !o.pulse);
  SetBlindDial(*session, o.blind);
  SetDialAttempts(*session, o.attempts);
  SetDialRetryWait(*session, o.retryWait);
  SetDialWait(*session, o.dialWait);
  // A send ends at its first error.
  SetSessionFlags(*session, ffExitOnError | ffSoftwareFlow);
  StartTransmit(*session);
  RunSession(open, *session, owner);
  ReportModemGone(open);
  int code = owner.finishCode;
  if (owner.sent && code == ecFaxMixedResolution) code = ecOK;
  std::printf("%s\n", owner.sent ? "Fax sent" : ErrorText(code).c_str());
  // 0 only when the fax was reported sent; otherwise the text of the finish code is printed and
  // the status is 1.
  return owner.sent ? 0 : 1;
}

int RunReceive(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> rest;
  std::string error;
  if (!ParseOptions(args, o, rest, error)) return Fail(error);
  if (o.port.empty()) return Fail("receive needs --port DEVICE");
  if (!rest.empty()) return Fail("receive takes no file arguments");
  int faxClass = FaxClassOf(o.faxClass);
  if (faxClass < 0) return Fail("--class takes auto, 1, 2 or 2.0");

  OpenPort open;
  open.trace = o.trace;
  std::string reason;
  int rc = open.Open(o.port, reason);
  if (rc != ecOK) {
    std::fprintf(stderr, "telvane-fax: %s\n", reason.empty() ? ErrorText(rc).c_str() : reason.c_str());
    return 1;
  }
  ToolOwner owner(open.loop);
  owner.dir = o.dir;
  std::unique_ptr<FaxSession> session;
  rc = CreateReceiveSession(session, o.stationId, open.port.get(), &owner);
  if (rc != ecOK) return Fail(ErrorText(rc));
  session->common.faxClass = faxClass;
  SetDestinationDir(*session, o.dir);
  SetAnswerOnRing(*session, o.rings);
  SetDesiredBps(*session, o.bps);
  SetOneFax(*session, o.once);
  // ffExitOnError is set only with --once, so without it the session is not told to end on an
  // error.
  SetSessionFlags(*session, (o.once ? ffExitOnError : 0) | ffSoftwareFlow);
  // From here on each failed call is printed as it ends.
  owner.receiving = true;
  StartReceive(*session);
  RunSession(open, *session, owner);
  ReportModemGone(open);
  if (owner.finishCode != ecOK) std::printf("%s\n", ErrorText(owner.finishCode).c_str());
  // 0 only when at least one fax arrived whole and the session finished with ecOK.
  return owner.received > 0 && owner.finishCode == ecOK ? 0 : 1;
}

int RunModem(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> rest;
  std::string error;
  if (!ParseOptions(args, o, rest, error)) return Fail(error);
  if (o.port.empty()) return Fail("modem needs --port DEVICE");
  OpenPort open;
  std::string reason;
  int rc = open.Open(o.port, reason);
  if (rc != ecOK) {
    std::fprintf(stderr, "telvane-fax: %s\n", reason.empty() ? ErrorText(rc).c_str() : reason.c_str());
    return 1;
  }
  ToolOwner owner(open.loop);
  std::unique_ptr<FaxSession> session;
  CreateSendSession(session, "", open.port.get(), &owner);
  FaxClassSupport support;
  // The classes are printed even when the modem does not answer; with none found the line reads
  // "classes: none".
  bool answered = QueryFaxClasses(*session, true, support);
  std::string classes;
  if (support.class1) classes += " 1";
  if (support.class2) classes += " 2";
  if (support.class20) classes += " 2.0";
  std::printf("classes:%s\n", classes.empty() ? " none" : classes.c_str());
  if (!answered) {
    std::fprintf(stderr, "telvane-fax: the modem on %s does not answer\n", o.port.c_str());
    return 1;
  }
  return 0;
}

// Each registrar adds its command under a name, with the usage text and the function that runs it.
const CommandRegistrar kSend({"send",
                              "telvane-fax send --port DEVICE --to NUMBER [--class auto|1|2|2.0] "
                              "[--bps 2400..14400] [--station-id ID] [--header TEXT] "
                              "[--dial-prefix P] [--pulse] [--blind] [--attempts N] "
                              "[--retry-wait S] [--dial-wait S] [--trace FILE] [--log FILE] "
                              "FILE.apf [--cover FILE]",
                              RunSend});
const CommandRegistrar kReceive({"receive",
                                 "telvane-fax receive --port DEVICE [--class auto|1|2|2.0] "
                                 "[--dir DIR] [--rings N] [--station-id ID] [--once] "
                                 "[--trace FILE]",
                                 RunReceive});
const CommandRegistrar kModem({"modem", "telvane-fax modem --port DEVICE", RunModem});

}  // namespace

}  // namespace tv::tool

#endif
