// A full disk for tests: a piece of a test runs in a child process on a
// file system of a few hundred kilobytes mounted over a folder.
//
//   test::TempFolder temp("tv-full");
//   auto r = test::RunOnSmallDisk(temp / "small", 256, [&] {
//     ... write into temp / "small" until it is full, check, copy out ...
//     return 0;  // the child's exit status
//   });
//
// The child gets a private mount namespace (as root, or through a user
// namespace) with a tmpfs of that size on the folder, which only it sees:
// the body copies out what the test must look at afterwards (the rest of the
// temporary folder stays shared). Where no such mount can be made, the child
// limits the size of each file it writes instead (RLIMIT_FSIZE, with SIGXFSZ
// ignored), so that writing past the limit fails with EFBIG, as writing to a
// full disk fails with ENOSPC; `mounted` says which of the two it was.
// TELVANE_SMALL_DISK_BY_LIMIT=1 in the environment takes the limit always.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace tv::test {

struct SmallDiskRun {
  int status = -1;       // the body's exit status; -1 when it did not exit normally
  bool mounted = false;  // a small file system (false: a limit on file sizes)
};

// The folder is created when missing. The body must not throw.
SmallDiskRun RunOnSmallDisk(const std::filesystem::path& folder, size_t kilobytes,
                            const std::function<int()>& body);

// In the body: gives the small disk another size (a file system of that
// size, or that limit on file sizes); a larger one is the room a user who
// freed some space would give again.
bool ResizeSmallDisk(const std::filesystem::path& folder, size_t kilobytes);

// Fills the file system of `folder` with one file of that name, leaving
// about `leaveKilobytes` free; returns false when it could not.
bool FillDisk(const std::filesystem::path& file, size_t leaveKilobytes);

}  // namespace tv::test
