/*
 * Works out a user's folders from the environment, and writes and reads the fax printer's output
 * folder and program path in the settings INI file.
 */
#include "app/intake/printer_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/error_codes.h"
#include "platform/ini/ini_file.h"

namespace tv {

namespace fs = std::filesystem;

namespace {
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to empty both give "", which the folder rules treat as unset.
  return value ? value : "";
}
}  // namespace

TUserFolders TUserFolders::OfProcess() {
  TUserFolders folders;
  std::string home = Variable("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  // With neither HOME nor a password entry, the paths are built under the current folder.
  folders.home = home.empty() ? fs::path(".") : fs::path(home);
  folders.telvaneHome = Variable("TELVANE_HOME");
  folders.xdgDataHome = Variable("XDG_DATA_HOME");
  folders.xdgConfigHome = Variable("XDG_CONFIG_HOME");
  return folders;
}

fs::path TUserFolders::DataFolder() const {
  if (!telvaneHome.empty()) return telvaneHome;
  if (!xdgDataHome.empty()) return fs::path(xdgDataHome) / "telvane";
  return home / ".local" / "share" / "telvane";
}

fs::path TUserFolders::ConfigFolder() const {
  if (!xdgConfigHome.empty()) return xdgConfigHome;
  return home / ".config";
}

fs::path TUserFolders::PrinterSettingsPath() const {
  return ConfigFolder() / "telvane" / "ZTPD.INI";
}

int WritePrinterSettings(const fs::path& iniPath, const fs::path& outFolder, const fs::path& executable) {
  std::error_code ec;
  fs::create_directories(iniPath.parent_path(), ec);
  if (ec) return FileErrorFromErrno(ec.value());
  TIniFile ini(iniPath);
  // A file that fails to load is returned as an error before anything is written.
  if (const int rc = ini.Load(); rc != ecOK) return rc;
  std::string out = outFolder.string();
  // For example "/srv/fax" is written as "/srv/fax/"; a path already ending in "/" is kept as it
  // is.
  if (out.empty() || out.back() != '/') out += '/';
  ini.WriteString(kPrinterSettingsSection, kPrinterOutPathKey, out);
  ini.WriteString(kPrinterSettingsSection, kPrinterExecutableKey, executable.string());
  return ini.Save();
}

std::optional<fs::path> ReadPrinterOutPath(const fs::path& iniPath) {
  TIniFile ini(iniPath);
  if (ini.Load() != ecOK) return std::nullopt;
  const auto value = ini.Find(kPrinterSettingsSection, kPrinterOutPathKey);
  // A key present with an empty value counts as missing.
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace tv
