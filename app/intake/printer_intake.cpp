/*
 * Takes in the fax printer's output one pair at a time. ProcessPDFaxFile finds a fax and its
 * hand-over file, reads the hand-over values and renames a fax whose name is too long for the
 * table. It then passes the row to the caller's append function, and only after that deletes the
 * hand-over file. ProcessExtraPDFaxFiles lists the hand-over files of a folder, sorts them,
 * derives each fax path and tallies the results for each pair into a report.
 */
#include "app/intake/printer_intake.h"

#include <unistd.h>

#include <algorithm>

#include "app/intake/printed_fax_files.h"
#include "platform/core/exceptions.h"
#include "platform/core/find_file.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The longest bare file name the table keeps in FAXDOC.
constexpr size_t kFaxDocWidth = 12;

bool HasExtension(const fs::path& path, std::string_view ext) {
  // UpperCaseName is applied to both sides, so ".jfd" matches ".JFD".
  return UpperCaseName(path.extension().string()) == UpperCaseName(ext);
}

}  // namespace

TIntakeResult ProcessPDFaxFile(const fs::path& apfPath, const TAppendPrintedFax& append) {
  const fs::path folder = apfPath.parent_path();
  fs::path apf = FindFileNoCase(folder, apfPath.filename().string());
  std::error_code ec;
  if (!fs::is_regular_file(apf, ec)) return TIntakeResult::irWaiting;

  fs::path jfd = apfPath;
  jfd.replace_extension(kHandOverExtension);
  jfd = FindFileNoCase(folder, jfd.filename().string());
  THandOver values;
  // Stays 3 when no hand-over file exists, so such a fax is imported as complete with
  // default-constructed values.
  int lines = 3;
  if (fs::exists(jfd, ec)) {
    lines = ReadHandOverFile(jfd, values);
    if (lines < 0) return TIntakeResult::irUnreadable;
    // A hand-over file that cannot be removed would bring the fax in again
    // at every activation.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return TIntakeResult::irStuck;
  }

  // For example "LETTER_TO_BANK.APF" has 18 characters and is renamed; "FAX1.APF" has 8 and keeps
  // its name.
  if (apf.filename().string().size() > kFaxDocWidth) {
    const fs::path renamed = MoveToFreePrintedName(apf, folder);
    if (renamed.empty()) return TIntakeResult::irFailed;
    apf = renamed;
  }

  try {
    // If append throws, the hand-over file stays, but a fax renamed above keeps its new name.
    append(TPrintedFax{apf.filename().string(), values});
  } catch (const ETvException&) {
    return TIntakeResult::irFailed;
  }
  // Removal comes only after the row is written, and a failure to remove is ignored here. Two
  // hand-over lines give irIncomplete; three give irImported.
  fs::remove(jfd, ec);
  return lines < 3 ? TIntakeResult::irIncomplete : TIntakeResult::irImported;
}

TIntakeReport ProcessExtraPDFaxFiles(const fs::path& sendFolder, const TAppendPrintedFax& append) {
  TIntakeReport report;
  std::vector<fs::path> handOvers;
  std::error_code ec;
  // An error ends the listing; the hand-over files found so far are still processed.
  for (fs::directory_iterator it(sendFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (HasExtension(it->path(), kHandOverExtension) && !it->is_directory(ec)) {
      handOvers.push_back(it->path());
    }
  }
  std::sort(handOvers.begin(), handOvers.end());
  for (const fs::path& jfd : handOvers) {
    report.found = true;
    fs::path apf = jfd;
    apf.replace_extension(".APF");
    const std::string name = jfd.filename().string();
    switch (ProcessPDFaxFile(apf, append)) {
      case TIntakeResult::irImported:
        ++report.imported;
        break;
      case TIntakeResult::irIncomplete:
        ++report.imported;
        report.incomplete.push_back(name);
        break;
      case TIntakeResult::irWaiting:
        break;
      case TIntakeResult::irUnreadable:
        report.problems.push_back(name + ": the file cannot be read");
        break;
      case TIntakeResult::irStuck:
        report.problems.push_back(name + ": the folder " + sendFolder.string() +
                                  " does not let Telvane remove it");
        break;
      case TIntakeResult::irFailed:
        report.problems.push_back(name + ": the fax could not be added to the outgoing list");
        break;
    }
  }
  return report;
}

}  // namespace tv
