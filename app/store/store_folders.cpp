/*
 * Finds the store's folders and stored files whatever their letter case, invents unused fax file
 * names, copies fax files with plain POSIX calls and creates folders. Name generation takes one
 * snapshot of a folder's upper-cased names and counts upward until a number is not in it. Files
 * created after that snapshot are not taken into account. ArchiveFilter hands out one program-wide
 * string that starts as kHideArchivedFilter and that callers change through the reference.
 */
#include "app/store/store_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "send/config/program_files.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The names in a folder, in upper case (empty when the folder is missing).
std::unordered_set<std::string> UpperNames(const fs::path& folder) {
  std::unordered_set<std::string> names;
  std::error_code ec;
  // An error opening the folder leaves the set empty; an error while advancing stops the loop with
  // the names gathered so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(UpperCaseName(it->path().filename().string()));
  }
  return names;
}

std::string Numbered(std::string_view prefix, int n, int digits, std::string_view ext) {
  char number[16];
  // "%0*d" pads with zeros to `digits`: Numbered("FAX", 7, 5, ".APF") gives "FAX00007.APF".
  std::snprintf(number, sizeof number, "%0*d", digits, n);
  return std::string(prefix) + number + std::string(ext);
}

}  // namespace

// An existing folder of the name in another letter case is the same folder.
fs::path SendFolder() { return FindFileNoCase(AppFolder(), "SEND"); }
fs::path ReceiveFolder() { return FindFileNoCase(AppFolder(), "RECEIVE"); }

fs::path CoversFolder() {
  std::error_code ec;
  const fs::path own = FindFileNoCase(AppFolder(), "Covers");
  // A missing own Covers entry, or one that is not a folder, falls back to the shipped templates.
  if (fs::is_directory(own, ec)) return own;
  return ShippedFiles("Covers", "covers");
}

fs::path HelpFolder() { return ShippedFiles("help", "help"); }

fs::path StoredFilePath(const fs::path& folder, std::string_view name) {
  // The string_view has an explicit length of 2 so that NUL is part of the searched set; a plain
  // "/\0" would end at the NUL.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return {};
  }
  return FindFileNoCase(folder, name);
}

std::string& ArchiveFilter() {
  // A function-local static is initialised on the first call and then shared by every caller.
  static std::string filter = kHideArchivedFilter;
  return filter;
}

fs::path FreeFaxFileName(const fs::path& folder, std::string_view prefix) {
  const auto taken = UpperNames(folder);
  for (int n = 0; n <= 99999; ++n) {
    std::string name = Numbered(prefix, n, 5, ".APF");
    // Both sides are upper-cased, so an existing "fax00000.apf" also blocks "FAX00000.APF".
    if (!taken.count(UpperCaseName(name))) return folder / name;
  }
  throw EInOutError(ecNoMoreFiles,
                    "No free fax file name: " + Numbered(prefix, 0, 5, ".APF") + " to " +
                        Numbered(prefix, 99999, 5, ".APF") + " all exist in " + folder.string());
}

fs::path SendFileName(std::string_view prefix) { return FreeFaxFileName(SendFolder(), prefix); }
fs::path NewCoverFileName() { return FreeFaxFileName(SendFolder(), "COV"); }
fs::path WorkFileName(std::string_view prefix) { return FreeFaxFileName(AppFolder(), prefix); }

fs::path ReceiveCounterFileName(const fs::path& folder) {
  const auto taken = UpperNames(folder);
  // Counting starts at 1 and the lowest gap wins: with FAX0001 and FAX0003 present, FAX0002.APF is
  // returned.
  for (int n = 1; n <= 9999; ++n) {
    std::string name = Numbered("FAX", n, 4, ".APF");
    if (!taken.count(UpperCaseName(name))) return folder / name;
  }
  if (!taken.count("NONAME.APF")) return folder / "NONAME.APF";
  throw EInOutError(ecNoMoreFiles, "No free name for a received fax: FAX0001.APF to FAX9999.APF "
                                   "and NONAME.APF all exist in " + folder.string());
}

bool CopyFaxFile(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // When equivalent fails, for example because the target does not exist yet, it sets ec and
  // yields false, so the copy goes ahead.
  if (source == target || fs::equivalent(source, target, ec)) return false;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char block[2048];
  // Exactly the size fstat reported at opening is copied; bytes appended to the source later are
  // not.
  off_t left = st.st_size;
  bool ok = true;
  while (ok && left > 0) {
    const size_t want = left < static_cast<off_t>(sizeof block) ? static_cast<size_t>(left)
                                                                : sizeof block;
    ssize_t got = ::read(in, block, want);
    // An interrupted read is retried. A read of 0 before `left` reaches zero means the source
    // ended early.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = false;  // the file shrank or could not be read
      break;
    }
    // write may take fewer bytes than offered, so the rest of the block is written in further
    // calls.
    for (ssize_t done = 0; done < got;) {
      ssize_t n = ::write(out, block + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += n;
    }
    left -= got;
  }
  ::close(in);
  // A failing close of the target can report a delayed write error, so it also fails the copy.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(target.c_str());
  return ok;
}

bool ForceFolder(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Once trailing slashes are gone, "/" stays one character and is refused, as are "a/" and "ab".
  if (text.size() <= 2) return false;
  std::error_code ec;
  fs::create_directories(text, ec);
  return fs::is_directory(text, ec);
}

}  // namespace tv
