// Fax file preparation: before a fax is sent or shown, its pages are
// brought into one shape in a working copy. Every page is decoded to a
// bitmap, widened to a minimum width, marked in its right-hand corners and
// coded again at fine resolution, one page file each; the page files are
// then joined into the working copy. A cover sheet is put in front by
// appending the body's pages to a copy of the cover (apf_append.h).
#pragma once

#include <filesystem>
#include <vector>

#include "images/convert/fax_converter.h"

namespace tv {

// The width a re-coded page is widened to at least: 1600 pixels for a page
// of 2157 to 2291 lines, 1644 pixels for any other.
int MinimumRecodeWidth(int height);

// Writes a re-coded copy of the APF file `source` to `target`, making its
// page files in `workFolder` (the data folder when not given). True when
// the target was written, and true without writing anything when the
// source does not exist. False when the source has no pages, when a page
// could not be decoded or coded, or when the pages could not be joined; no
// target is then left behind. The page files are removed in every case.
// `yield` (may be empty) lets the caller's event loop run between pages.
bool PrepareFaxFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    const std::filesystem::path& workFolder, const FaxYieldFn& yield = {});
bool PrepareFaxFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Re-codes each page n of `source` into folder / "TEMP<n>.apf" (a file of
// that name left from an earlier run is replaced) and lists the page files
// made, in page order. The page bitmap keeps its lines (a normal-resolution
// page comes out with twice as many, at fine resolution); it is widened to
// MinimumRecodeWidth, and its pixels at the right-hand end of the first and
// of the last line are set black. A page wider than 1728 pixels is coded
// 2048 pixels wide, so that nothing of it is cut off; an all-white page
// keeps its lines. False when the source has no pages or any page failed
// (the pages after a failed one are still made and listed).
bool RecodeFaxPages(const std::filesystem::path& source, const std::filesystem::path& folder,
                    std::vector<std::filesystem::path>& list, const FaxYieldFn& yield = {});

// Copies the first listed file to `target` and appends the pages of every
// further listed file that exists, in list order. True when the target is
// complete; false when the list is empty, the copy failed or an append
// failed, and a partly joined target is then removed.
bool JoinPageFiles(const std::vector<std::filesystem::path>& list,
                   const std::filesystem::path& target);

}  // namespace tv
