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
#include <string_view>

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

// Whether a folder named in the settings file may be used: an absolute path
// (a relative one would depend on the reader's working folder, and could
// not be told from an option), of printable characters (no NUL, no line
// break), without a ".." that climbs out of the folders it names, and short
// enough for the system.
bool IsPlainFolderSetting(std::string_view value);

// The output folder named in a settings file; nothing when the file or the
// key is missing or empty, or names no plain folder (IsPlainFolderSetting).
std::optional<std::filesystem::path> ReadPrinterOutPath(const std::filesystem::path& iniPath);

}  // namespace tv
