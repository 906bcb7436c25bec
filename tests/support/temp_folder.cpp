/*
 * Makes a uniquely named folder with mkdtemp under the system's folder for temporary files and
 * removes it, with its contents, when the object is destroyed. If the first removal fails, owner
 * permissions are restored on the folder and every folder below it before a second removal.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tv::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // When the temporary folder cannot be found, /tmp is used instead.
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make the temporary folder " + pattern + ": " +
                             std::strerror(errno));
  }
  path_ = name.data();
}

TempFolder::~TempFolder() {
  if (keep_) return;
  std::error_code ec;
  // remove_all reports failure by returning uintmax_t(-1) or by setting ec; only when neither
  // happens is the work done.
  if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // A folder without write permission keeps its entries: give it back.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Adds owner rights to each folder found, ignoring errors on single entries, so the second
  // remove_all can delete what the folders hold.
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ec);
}

}  // namespace tv::test
