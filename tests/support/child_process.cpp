/*
 * Runs test programs with fork and execv, sends their output to a pipe or to files, and reaps
 * them. Start sets pid_ and out_. Wait polls waitpid every 20 ms until the program ends or the
 * limit passes, and keeps the exit status. Stop is called by the destructor and by move
 * assignment; it sends SIGTERM, then SIGKILL after 5 seconds, and reaps the child. RunCommand
 * chains StartShell, ReadAll and Wait.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace tv::test {

namespace {

using Clock = std::chrono::steady_clock;

int OpenForWriting(const std::string& path) {
  // O_CLOEXEC closes this descriptor in the child at exec; the dup2 copies on 1 and 2 do not carry
  // the flag, so the program still writes to the file.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

std::string RunCommand(const std::string& commandLine, int& status) {
  ChildProcess child;
  // -1 stays when the command could not be started.
  status = -1;
  if (!child.StartShell(commandLine)) return "";
  std::string out = child.ReadAll();
  // The output ends when the command does; a command that closes its
  // output early is waited for without a limit of its own (the test's time
  // limit still holds).
  status = child.Wait(24 * 3600);
  return out;
}

ChildProcess::~ChildProcess() {
  Stop();
  if (out_ >= 0) ::close(out_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Stop();
    if (out_ >= 0) ::close(out_);
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
    status_ = other.status_;
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string& outFile,
                         const std::string& errFile) {
  if (pid_ > 0 || args.empty()) return false;
  int pipeFds[2] = {-1, -1};
  int outFd = -1, errFd = -1;
  if (outFile.empty()) {
    // Both pipe ends close on exec, so the child keeps only its copies on 1 and 2, and the read
    // end sees the output end when the program exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    outFd = pipeFds[1];
  } else {
    outFd = OpenForWriting(outFile);
  }
  const bool ownErrFile = !errFile.empty() && errFile != outFile;
  // Standard error shares the output descriptor unless it has a file of its own.
  errFd = ownErrFile ? OpenForWriting(errFile) : outFd;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // No fork when either file could not be opened; pid -1 leads into the failure path below.
  const pid_t pid = (outFd >= 0 && errFd >= 0) ? ::fork() : -1;
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent drops its write end, otherwise ReadAll would never see the end of the output.
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  else if (outFd >= 0) ::close(outFd);
  if (ownErrFile && errFd >= 0) ::close(errFd);
  if (pid < 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    return false;
  }
  pid_ = pid;
  out_ = pipeFds[0];
  status_ = -1;
  return true;
}

bool ChildProcess::StartShell(const std::string& commandLine, const std::string& outFile,
                              const std::string& errFile) {
  return Start({"/bin/sh", "-c", "exec " + commandLine}, outFile, errFile);
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait(double seconds) {
  if (pid_ <= 0) return status_;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    Stop();
    return -1;
  }
  pid_ = -1;
  // A child ended by a signal, or a waitpid error, is reported as -1.
  status_ = (done > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return status_;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  status_ = -1;
}

std::string ChildProcess::ReadLines(int lines, double seconds) {
  std::string text;
  if (out_ < 0) return text;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // Newlines are counted over all the text read so far, so one read can return more than `lines`
  // lines.
  while (std::count(text.begin(), text.end(), '\n') < lines) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    // Each poll waits only for the time left; a timeout or an error ends the reading.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::string ChildProcess::ReadAll() {
  std::string text;
  if (out_ < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    // A read interrupted by a signal is retried instead of being taken as the end of the output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace tv::test
