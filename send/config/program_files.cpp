/*
 * Finds the running program's folder through the /proc/self/exe link and uses it to place shipped
 * resources and companion programs, trying the installed layout first and falling back to
 * build-tree paths.
 */
#include "send/config/program_files.h"

#include <unistd.h>

namespace tv {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path ShippedFilesOf(const fs::path& programFolder, const std::string& installedName,
                        const std::string& sourceName) {
  std::error_code ec;
  const fs::path installed = programFolder.parent_path() / "share" / "telvane" / installedName;
  // The empty check is needed because an empty folder's parent is empty too, so share/telvane/...
  // would otherwise be probed relative to the working directory.
  if (!programFolder.empty() && fs::is_directory(installed, ec)) return installed;
  return fs::path(TELVANE_SOURCE_RESOURCES) / sourceName;
}

fs::path ShippedFiles(const std::string& installedName, const std::string& sourceName) {
  return ShippedFilesOf(ProgramFolder(), installedName, sourceName);
}

fs::path CompanionProgram(const std::string& name) {
  const fs::path here = ProgramFolder();
  if (here.empty()) return {};
  // Beside the program comes first, then tools/<name>/<name> one level up; the first regular,
  // executable file is the one returned.
  for (const fs::path& candidate : {here / name, here.parent_path() / "tools" / name / name}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return fs::weakly_canonical(candidate, ec);
  }
  return {};
}

}  // namespace tv
