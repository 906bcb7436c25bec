// The fax printer's settings file ZTPD.INI, through which Telvane tells the
// fax printer (telvane-print and the CUPS backend) where to leave what it
// prints: section "Location", key "ZTOutPath" the send folder (ending with
// a slash), key "ZTExecutable" the running telvane program. It lies in the
// user's configuration folder: $XDG_CONFIG_HOME/telvane/ZTPD.INI, by
// default ~/.config/telvane/ZTPD.INI.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tv {

inline constexpr const char* kPrinterSettingsSection = "Location";
inline constexpr const char* kPrinterOutPathKey = "ZTOutPath";
inline constexpr const char* kPrinterExecutableKey = "ZTExecutable";

// The variables that place a user's folders. Empty values are unset.
struct TUserFolders {
  std::filesystem::path home;   // the home folder
  std::string telvaneHome;      // TELVANE_HOME
  std::string xdgDataHome;      // XDG_DATA_HOME
  std::string xdgConfigHome;    // XDG_CONFIG_HOME

  // Of the running process: its environment, with the home folder from
  // HOME or else from the password database.
  static TUserFolders OfProcess();

  // Telvane's data folder by the program's rule: TELVANE_HOME, else
  // XDG_DATA_HOME/telvane, else home/.local/share/telvane.
  std::filesystem::path DataFolder() const;
  // XDG_CONFIG_HOME, else home/.config.
  std::filesystem::path ConfigFolder() const;
  // ConfigFolder()/telvane/ZTPD.INI.
  std::filesystem::path PrinterSettingsPath() const;
};

// Writes both keys, creating the configuration folder when it is missing.
// The output folder is written with a trailing slash. Returns 0 or a file
// error code (positive); the old file then stays whole.
int WritePrinterSettings(const std::filesystem::path& iniPath, const std::filesystem::path& outFolder,
                         const std::filesystem::path& executable);

// The output folder named in a settings file; nothing when the file or the
// key is missing or empty.
std::optional<std::filesystem::path> ReadPrinterOutPath(const std::filesystem::path& iniPath);

}  // namespace tv
