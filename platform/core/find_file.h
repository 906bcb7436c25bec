// Stored file names are compared without regard to letter case: a table
// row, a hand-over file or a configuration entry may name FAX00001.APF
// while the file on disk is fax00001.apf. Every lookup of a stored name
// goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tv {

// The name with its ASCII letters in upper case: the form in which two
// stored names are compared.
std::string UpperCaseName(std::string_view name);

// True when name is a bare file name: not empty, not "." or "..", and
// without a "/" or a NUL. Only such a name, read from a table, a file or
// the far end, may be looked up in a folder without reaching outside it.
bool IsBareFileName(std::string_view name);

// The path of the file (or folder) in folder whose name equals name in any
// letter case, preferring the exact spelling; when there is none,
// folder / name as given.
std::filesystem::path FindFileNoCase(const std::filesystem::path& folder, std::string_view name);
// True when folder holds a file (or folder) of that name in any letter case.
bool FileExistsNoCase(const std::filesystem::path& folder, std::string_view name);

}  // namespace tv
