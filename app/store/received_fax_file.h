// What receive mode does with the file of a fax whose call failed: the
// pages that arrived whole are kept, a page cut short behind them is
// removed, and a file without a whole page goes.
#pragma once

#include <filesystem>

namespace tv {

// The page count in a fax file's header; a negative code when it cannot be
// read.
int FaxFilePageCount(const std::filesystem::path& file);

// Cuts a fax file to its first `pages` pages (its header then counts them);
// a file with no more pages than that stays as it is. Returns 0 or a
// negative code (the file is unchanged when the cut cannot be made).
int KeepFirstFaxPages(const std::filesystem::path& file, int pages);

}  // namespace tv
