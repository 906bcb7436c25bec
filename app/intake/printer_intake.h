// Taking in what the fax printer left in the send folder: each pair of a
// fax (".APF") and its hand-over file (".JFD") becomes a new row of the
// outgoing list, and the hand-over file goes once the row is written.
// Plain C++: the row is written by the caller's function.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/intake/hand_over_file.h"

namespace tv {

// A printed fax as its new row gets it: FAXDOC the bare name of the fax in
// the send folder, PHONE, RECIPIENT and SUBJECT from the hand-over file.
struct TPrintedFax {
  std::string faxDoc;
  THandOver values;
};

// Appends and posts one row of the outgoing table; raises ETvException
// when it cannot.
using TAppendPrintedFax = std::function<void(const TPrintedFax&)>;

enum class TIntakeResult {
  irImported,    // the row is written, the hand-over file removed
  irIncomplete,  // the same, but the hand-over file had fewer than three
                 // lines: the values it lacked are empty
  irWaiting,     // the fax is not there: the hand-over file stays, and the
                 // pair is taken in once the fax has arrived
  irUnreadable,  // the hand-over file cannot be read: nothing taken in
  irStuck,       // the hand-over file could not be removed from the send
                 // folder, so it would bring the same fax in again: nothing
                 // taken in
  irFailed,      // the row could not be written, or the fax could not be
                 // given a name that fits the table: the pair stays
};

// Takes in the pair of one fax, given the path of its ".APF" file (its
// hand-over file is found beside it whatever its letter case). A fax whose
// name is longer than the 12 characters the table keeps is first renamed
// to a free "PRTnnnnn.APF", so that its row can find it.
TIntakeResult ProcessPDFaxFile(const std::filesystem::path& apf, const TAppendPrintedFax& append);

struct TIntakeReport {
  bool found = false;  // at least one hand-over file was there
  int imported = 0;    // rows written
  // Bare names of the hand-over files with fewer than three lines.
  std::vector<std::string> incomplete;
  // "NAME.JFD: why" for each pair that stays in the folder for a reason
  // other than its fax not being there yet.
  std::vector<std::string> problems;
};

// Takes in every pair whose hand-over file (".jfd" in any letter case) is
// in the folder, in the order of their names.
TIntakeReport ProcessExtraPDFaxFiles(const std::filesystem::path& sendFolder,
                                     const TAppendPrintedFax& append);

}  // namespace tv
