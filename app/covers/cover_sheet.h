// Cover sheets of outgoing faxes: what "&New", "Add C&over" and editing a
// row with a cover do apart from writing the row. The editor is filled
// from the row and from the cover's ".FCD" file; on "&Save" the cover is
// drawn into the row's cover file (a new "COV" file in the send folder when
// the row has none) and its ".FCD" file is written beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/covers/cover_values.h"

class QWidget;

namespace tv {

// The fields of an outgoing row that a cover sheet edits.
struct TCoverRow {
  std::string recipient;  // RECIPIENT
  std::string phone;      // PHONE
  std::string subject;    // SUBJECT
  std::string notes;      // NOTES
  std::string codes;      // CODES
  std::string faxCover;   // FAXCOVER: the cover's bare name in the send folder
};

// Runs the editor for a new cover (isNew; `row` is then not read) or for
// the row given, and on "&Save" draws and stores the cover. Returns the
// row's new values, each cut to its field's width, FAXCOVER naming the
// cover; nothing when the editor was cancelled. Raises ETvException when
// the cover cannot be written (an existing cover then stays as it was).
std::optional<TCoverRow> EditCoverSheet(QWidget* parent, bool isNew, const TCoverRow& row);

// The cover of a row as the editor starts with it: the template, the flag
// text and the message from the cover's ".FCD" file (the default template,
// no flags and no message when there is none), and the cover's path (empty
// when the row has no cover).
struct TCoverDraft {
  TCoverFile file;
  std::filesystem::path cover;
};
TCoverDraft LoadCoverDraft(const std::string& faxCover);

// Draws the cover of the template (found in the covers folder whatever its
// letter case) into `cover` (a new "COV" file when empty) and writes the
// ".FCD" file beside it. Returns the cover's path.
std::filesystem::path SaveCoverSheet(const std::filesystem::path& cover, const std::string& templateName,
                                     const TCoverValues& values, const std::vector<std::string>& message);

}  // namespace tv
