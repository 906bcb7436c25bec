// Where the program finds its own files. Installed, the program lies in
// <prefix>/bin and its shared files in <prefix>/share/telvane (help pages,
// cover templates, the fax printer's PPD); run from the build tree, whose
// programs lie in <build>/app and <build>/tools, it takes the source tree's
// resources/ folder instead. Companion programs (telvane-line) lie beside it
// when installed and in the build tree's tools/ folder otherwise.
#pragma once

#include <filesystem>
#include <string>

namespace tv {

// The folder of the running program (empty when it cannot be told).
std::filesystem::path ProgramFolder();

// The shipped files named `installedName` below <prefix>/share/telvane when
// the running program is installed, else `sourceName` in the source tree's
// resources/ folder (help: "help", "help"; templates: "Covers", "covers").
std::filesystem::path ShippedFiles(const std::string& installedName, const std::string& sourceName);

// The same for a program folder given (the rule behind ShippedFiles).
std::filesystem::path ShippedFilesOf(const std::filesystem::path& programFolder,
                                     const std::string& installedName, const std::string& sourceName);

// A companion program: beside the running program, else in the build tree's
// tools/<name>/ folder. Empty when neither exists and is executable.
std::filesystem::path CompanionProgram(const std::string& name);

}  // namespace tv
