// Programs that tests run as child processes: telvane-fax, telvane-line,
// efax and others. RunCommand runs a command line to its end and returns
// its output; ChildProcess runs a program in the background while the test
// talks to it.
//
// A child still running when its ChildProcess goes is stopped (SIGTERM,
// then SIGKILL) and reaped, so that no test leaves processes behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tv::test {

// Runs a command line through /bin/sh and waits for it. Returns what it
// printed on standard output and standard error together, and sets status
// to its exit status (-1 when it did not exit normally).
std::string RunCommand(const std::string& commandLine, int& status);

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // Starts args[0] with the other arguments, without a shell. Standard
  // output goes to outFile, or with an empty outFile into a pipe that
  // ReadLines and ReadAll read; standard error goes to errFile, or with an
  // empty errFile (or outFile again) to the same place as standard output.
  // False when the program could not be started.
  bool Start(const std::vector<std::string>& args, const std::string& outFile = "",
             const std::string& errFile = "");
  // The same for a command line run by /bin/sh, which the program replaces
  // (exec), so that signals reach the program itself.
  bool StartShell(const std::string& commandLine, const std::string& outFile = "",
                  const std::string& errFile = "");

  bool Started() const { return pid_ > 0; }
  // Sends a signal (SIGTERM asks the program to stop in order).
  void Signal(int signal);
  // Waits up to `seconds` for the program to end. Returns its exit status,
  // or -1 when it ended by a signal or outlived the limit (it is then
  // stopped).
  int Wait(double seconds);

  // Reads the output pipe until `lines` lines have arrived, the output ends
  // or `seconds` pass; returns what arrived.
  std::string ReadLines(int lines, double seconds);
  // Reads the output pipe until the output ends.
  std::string ReadAll();

 private:
  void Stop();

  pid_t pid_ = -1;
  int out_ = -1;  // the read end of the output pipe, or -1
  int status_ = -1;
};

}  // namespace tv::test
