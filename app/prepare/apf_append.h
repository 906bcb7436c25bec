// Appending the pages of one APF file to another, in place: how a cover
// sheet is put in front of a fax body, and how page files are joined.
#pragma once

#include <filesystem>

namespace tv {

// Appends every page of `source` to `target`: the bytes from the source's
// first page to its end go where the target's last page ends, and the
// target's pageCount grows by the source's; the rest of the target's header
// (signature, file time, station id, first page offset) stays. Pages keep
// their page headers and flags.
//
// Raises EInOutError (ecFileNotFound) when either file is missing, and then
// changes nothing; EFaxBadFormat when either is not an APF file, when a
// page of either runs beyond its file's end, or when the pages together
// would be more than a file can count (65535), also without a change;
// EInOutError with the file error for a read or write that fails.
// Appending a file to itself doubles its pages.
void AppendApfPages(const std::filesystem::path& target, const std::filesystem::path& source);

}  // namespace tv
