/*
 * Connects the cover editor to stored covers. LoadCoverDraft finds an existing cover and its
 * values file in the send folder. EditCoverSheet fills the editor from that draft and the outgoing
 * row, and once the dialog is accepted, SaveCoverSheet draws the cover from the chosen template
 * and writes the values file beside it. The returned row holds the editor's fields cut to the
 * outgoing table's widths, plus the cover's bare file name. A cancelled dialog writes nothing.
 */
#include "app/covers/cover_sheet.h"

#include <QCheckBox>
#include <QLineEdit>

#include "app/covers/cover_editor.h"
#include "app/covers/cover_render.h"
#include "app/store/store_folders.h"
#include "app/store/table_schemas.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/text/text_encoding.h"
#include "send/config/window_placement.h"
#include "send/ui/modal_dialog.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// A value cut to the width of its field in the outgoing table.
std::string Fit(const std::string& value, const char* field) {
  // The match is by exact field name. A name not in the schema returns the value uncut.
  for (const XbaseField& f : OutgoingSchema().fields) {
    if (f.name == field) return CutUtf8(value, static_cast<size_t>(f.width));
  }
  return value;
}

}  // namespace

// An empty name, or one that resolves to no stored path, leaves `cover` empty; saving then makes a
// new cover file.
TCoverDraft LoadCoverDraft(const std::string& faxCover) {
  TCoverDraft draft;
  draft.file.templateName = kDefaultCoverTemplate;
  if (faxCover.empty()) return draft;
  const fs::path folder = SendFolder();
  // A name that is no bare file name is no cover of this folder: a new one
  // is made in its place.
  draft.cover = StoredFilePath(folder, faxCover);
  if (draft.cover.empty()) return draft;
  const fs::path values = StoredFilePath(folder, CoverFileOf(faxCover).string());
  TCoverFile file;
  // When the values file cannot be read, the defaults stand: the default template and no flags or
  // message.
  if (ReadCoverFile(values, file)) {
    draft.file = std::move(file);
    // An empty template name stored in the file is replaced by the default.
    if (draft.file.templateName.empty()) draft.file.templateName = kDefaultCoverTemplate;
  }
  return draft;
}

fs::path SaveCoverSheet(const fs::path& cover, const std::string& templateName, const TCoverValues& values,
                        const std::vector<std::string>& message) {
  // The template is matched without regard to case in the covers folder.
  const fs::path design = FindFileNoCase(CoversFolder(), templateName);
  const fs::path drawn = RenderCoverSheet(cover, design, values, JoinMessage(message));
  // An existing ".FCD" keeps its spelling; a new one is spelled as designed.
  const fs::path file = FindFileNoCase(drawn.parent_path(), CoverFileOf(drawn.filename()).string());
  // This runs after the cover is already drawn, so a failure here leaves the new cover without its
  // values file.
  if (!WriteCoverFile(file, TCoverFile{templateName, CoverFlagText(values), message})) {
    throw EInOutError(ecDeviceWriteError, "Unable to write the cover values file " + file.string());
  }
  return drawn;
}

std::optional<TCoverRow> EditCoverSheet(QWidget* parent, bool isNew, const TCoverRow& row) {
  TCreateEditQuickFax editor(parent);
  CenterDialog(&editor);
  // A new cover ignores the row's file name and text fields.
  const TCoverDraft draft = LoadCoverDraft(isNew ? std::string() : row.faxCover);
  editor.SetFlagText(draft.file.flagText);
  editor.SetMessageLines(draft.file.message);
  editor.SetTemplateFileName(QString::fromStdString(draft.file.templateName));
  if (!isNew) {
    editor.Recipient()->setText(QString::fromStdString(row.recipient));
    editor.RecipientFax()->setText(QString::fromStdString(row.phone));
    editor.Regarding()->setText(QString::fromStdString(row.subject));
    editor.Notes()->setText(QString::fromStdString(row.notes));
    editor.Codes()->setText(QString::fromStdString(row.codes));
  }
  // Cancelling returns before any file is touched. SaveCoverSheet's exceptions propagate to the
  // caller.
  if (ExecDialog(editor) != QDialog::Accepted) return std::nullopt;

  const fs::path cover = SaveCoverSheet(draft.cover, editor.TemplateFileName().toStdString(),
                                        editor.CoverValues(), editor.MessageLines());
  TCoverRow result;
  result.recipient = Fit(editor.Recipient()->text().toStdString(), "RECIPIENT");
  result.phone = Fit(editor.RecipientFax()->text().toStdString(), "PHONE");
  result.subject = Fit(editor.Regarding()->text().toStdString(), "SUBJECT");
  result.notes = Fit(editor.Notes()->text().toStdString(), "NOTES");
  result.codes = Fit(editor.Codes()->text().toStdString(), "CODES");
  // Only the bare file name is kept, whether the cover is new or existing.
  result.faxCover = cover.filename().string();
  return result;
}

}  // namespace tv
