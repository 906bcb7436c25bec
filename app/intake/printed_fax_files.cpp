/*
 * Leaves a printed fax pair in a folder: the fax is renamed to the lowest free "PRT" number, and
 * the hand-over file is written beside it; both renames go through RenameNoReplace.
 */
#include "app/intake/printed_fax_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/find_file.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// Renames without ever replacing an existing file: EEXIST when `to`
// exists. File systems without such a rename get a hard link and an unlink.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the no-replace rename is unavailable; link fails with EEXIST on an
  // existing target, so the fallback replaces nothing either.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

fs::path MoveToFreePrintedName(const fs::path& file, const fs::path& folder) {
  for (int n = 0; n <= 99999; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "%s%05d", kPrintedFaxPrefix, n);
    const std::string apf = std::string(base) + ".APF";
    // A number is skipped when its fax or hand-over file exists in any case: with PRT00000.APF
    // present the fax becomes PRT00001.APF.
    if (FileExistsNoCase(folder, apf) || FileExistsNoCase(folder, std::string(base) + kHandOverExtension)) {
      continue;
    }
    const int rc = RenameNoReplace(file, folder / apf);
    if (rc == 0) return folder / apf;
    // EEXIST means the name was taken after the check, so the next number is tried.
    if (rc != EEXIST) {
      errno = rc;
      return {};
    }
  }
  errno = EEXIST;
  return {};
}

int SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int WriteHandOverFile(const fs::path& apf, const THandOver& values) {
  fs::path target = apf;
  target.replace_extension(kHandOverExtension);
  std::string temp = (apf.parent_path() / ".telvane-handover-XXXXXX").string();
  // The temporary file lies in the fax's own folder, so the final rename stays in one file system.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  const std::string text = HandOverText(values);
  int rc = 0;
  for (size_t done = 0; rc == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it ends the write as EIO.
    if (n <= 0) {
      rc = n < 0 ? errno : EIO;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (rc == 0 && ::fsync(fd) != 0) rc = errno;
  if (::close(fd) != 0 && rc == 0) rc = errno;
  // An existing ".JFD" makes this fail with EEXIST, and the temporary file is then removed.
  if (rc == 0) rc = RenameNoReplace(temp, target);
  if (rc != 0) ::unlink(temp.c_str());
  return rc;
}

}  // namespace tv
