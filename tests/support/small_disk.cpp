/*
 * Runs a test body in a forked child, either on a tmpfs mounted over a folder inside a private
 * mount namespace, or under a soft limit on file sizes when no mount can be made. The child tells
 * the parent through a pipe which way it took, then runs the body and exits with its status, which
 * the parent waits for and returns. ResizeSmallDisk works from inside the body through the same
 * choice, kept in childMounted, and FillDisk writes one file until the folder's file system is
 * nearly full.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tv::test {

namespace {

// Writes the text in a single write; false when the file cannot be opened or not every byte was
// written.
bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of this process's own, where mounts stay private.
bool PrivateMounts() {
  // Plain unshare needs the right to mount. Without it, a user namespace is made in which this
  // user maps to root, for example uid 1000 as "0 1000 1".
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount: as root of a user namespace of our own.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // setgroups must be denied before an unprivileged process may write gid_map; the result of
    // this write is not checked.
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Marks every mount private, so the tmpfs mounted later does not propagate out of this
  // namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Which of the two the child runs on.
bool childMounted = false;

bool LimitFileSizes(size_t kilobytes) {
  rlimit r{};
  if (::getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
  // Only the soft limit, so that the body can raise it again.
  r.rlim_cur = static_cast<rlim_t>(kilobytes) * 1024;
  return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

}  // namespace

SmallDiskRun RunOnSmallDisk(const std::filesystem::path& folder, size_t kilobytes,
                            const std::function<int()>& body) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Flushes stdio buffers before fork, so the child does not write the parent's buffered output a
  // second time.
  std::fflush(nullptr);
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(pipeFd[0]);
    const std::string size = "size=" + std::to_string(kilobytes) + "k";
    // TELVANE_SMALL_DISK_BY_LIMIT=1 tries the second way where a mount works.
    const char* byLimit = std::getenv("TELVANE_SMALL_DISK_BY_LIMIT");
    // The mount is tried only when the environment does not ask for the limit; a failure at any
    // step falls back to the limit.
    bool mounted = !(byLimit && *byLimit == '1') && PrivateMounts() &&
                   ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
    if (!mounted) {
      std::signal(SIGXFSZ, SIG_IGN);
      LimitFileSizes(kilobytes);
    }
    childMounted = mounted;
    const char flag = mounted ? 'm' : 'l';
    // The parent learns through the pipe which way was taken; the child exits with status 126 if
    // it cannot tell.
    if (::write(pipeFd[1], &flag, 1) != 1) ::_exit(126);
    ::close(pipeFd[1]);
    const int status = body();
    // _exit skips stdio flushing and exit handlers, so output is flushed here first.
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(pipeFd[1]);
  char flag = 0;
  // If the child dies before writing, told is false and the run counts as not mounted.
  const bool told = ::read(pipeFd[0], &flag, 1) == 1;
  ::close(pipeFd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SmallDiskRun run;
  run.mounted = told && flag == 'm';
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool ResizeSmallDisk(const std::filesystem::path& folder, size_t kilobytes) {
  // childMounted is set only in the child, so this works only within the body.
  if (!childMounted) return LimitFileSizes(kilobytes);
  const std::string size = "size=" + std::to_string(kilobytes) + "k";
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, size.c_str()) == 0;
}

bool FillDisk(const std::filesystem::path& file, size_t leaveKilobytes) {
  struct statvfs fs {};
  if (::statvfs(file.parent_path().c_str(), &fs) != 0) return false;
  // Free space available to unprivileged users: f_bavail blocks of f_frsize bytes each.
  const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  const unsigned long long leave = static_cast<unsigned long long>(leaveKilobytes) * 1024;
  // When the space is already that full, nothing is written and the call succeeds.
  if (freeBytes <= leave) return true;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  std::vector<char> block(4096, 'x');
  // For example, 300 KiB free with 16 to leave writes 290816 bytes, 71 blocks of 4096.
  unsigned long long left = freeBytes - leave;
  while (left > 0) {
    const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    // A short write, from a full disk or the file size limit, ends the loop early.
    if (std::fwrite(block.data(), 1, n, f) != n) break;
    left -= n;
  }
  // Succeeds if closing worked, or if every byte was written even though closing failed.
  return std::fclose(f) == 0 || left == 0;
}

}  // namespace tv::test
