/*
 * Looks up stored file names in a folder without regard to ASCII letter case, trying the exact
 * spelling before scanning the folder.
 */
#include "platform/core/find_file.h"

#include <string>

namespace tv {

namespace fs = std::filesystem;

std::string UpperCaseName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsBareFileName(std::string_view name) {
  // The two-character string_view puts the NUL into the searched set; a plain "/\0" literal would
  // end at the NUL and test only '/'.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

fs::path FindFileNoCase(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  const fs::path exact = folder / std::string(name);
  if (fs::exists(exact, ec)) return exact;
  const std::string wanted = UpperCaseName(name);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (UpperCaseName(it->path().filename().string()) == wanted) return it->path();
  }
  return exact;
}

bool FileExistsNoCase(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  return fs::exists(FindFileNoCase(folder, name), ec);
}

}  // namespace tv
