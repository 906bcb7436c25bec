// How the fax printer leaves a pair in the send folder without ever
// showing Telvane half of it: the fax goes in under a name nobody uses
// ("PRT" + five digits + ".APF", neither it nor its ".JFD" present in any
// letter case), taken by a rename that never replaces a file; the
// hand-over file is written under a temporary name, flushed to the disk
// and renamed into place last.
#pragma once

#include <filesystem>
#include <string>

#include "app/intake/hand_over_file.h"

namespace tv {

inline constexpr const char* kPrintedFaxPrefix = "PRT";

// Moves `file` (in the same file system) to folder / "PRTnnnnn.APF" with
// the lowest free number. Returns the new path, or an empty path with
// errno set when every name is taken or the rename failed.
std::filesystem::path MoveToFreePrintedName(const std::filesystem::path& file,
                                            const std::filesystem::path& folder);

// Writes the hand-over file of the fax `apf` (its path with ".JFD"), with
// owner-only permissions, complete and on the disk before it appears
// under its name. 0, or the errno of the failure (nothing is left behind
// then).
int WriteHandOverFile(const std::filesystem::path& apf, const THandOver& values);

// Flushes a file's data to the disk; 0 or the errno.
int SyncFile(const std::filesystem::path& path);

}  // namespace tv
