/*
 * An in-memory implementation of the xbase table layer for the shell tests, with no real table
 * file behind it. CreateTableFile writes a small marker file and registers the fields under the
 * upper-cased path in one process-wide map. XbaseTable::Open then binds to that entry by pointer,
 * so tables opened on the same path share the same rows and tags. Every read and every move goes
 * through View, which hides deleted rows, applies the few filter texts it knows and stable-sorts
 * by the current tag's key. Edits are staged in a separate row until Post, and change notices pass
 * through Notify, which holds them back while notifications are disabled.
 */
#include "tests/app/shell/fake_xbase_table.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_table.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// Upper-cases each byte through unsigned char, so bytes above 127 never reach toupper as negative
// values; every case-insensitive match of paths, field names, tags and filters goes through it.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips only spaces, at both ends, so values padded to their field width read back bare; for "
// ab  " the result is "ab", and an all-space value becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// One record: its values in field order, and the deletion mark that Passes hides and PackTable
// removes.
struct Row {
  std::vector<std::string> values;
  bool deleted = false;
};

// All that is stored for one path: field definitions, rows in record-number order (record n is
// rows[n-1]) and tags in tag-number order (tag n is tags[n-1]).
struct Data {
  std::vector<XbaseField> fields;
  std::vector<Row> rows;
  std::vector<XbaseTagInfo> tags;
};

// Impl::data points into this map, so an entry has to outlive every table opened on it; std::map
// keeps element addresses stable while other keys are inserted.
std::map<std::string, Data>& Tables() {
  static std::map<std::string, Data> tables;
  return tables;
}

// Every misuse of the fake is raised as EBadArgument with ecBadArgument, which tests can tell
// apart from the I/O and not-found errors thrown elsewhere.
[[noreturn]] void Bad(const std::string& why) { throw EBadArgument(ecBadArgument, why); }

}  // namespace

namespace fake {
// Drops every registered table, together with its seeded rows and created tags.
void ResetTables() { Tables().clear(); }
// at() throws std::out_of_range for a path that CreateTableFile never registered. Names are
// matched case-insensitively, a name that matches no field is ignored, a field named twice takes
// the later value, and fields not named stay empty.
void AddRow(const fs::path& dbf, const std::vector<std::pair<std::string, std::string>>& values) {
  Data& d = Tables().at(Upper(dbf.string()));
  Row row;
  // Sizing to the field count keeps each value at the same index as its field definition.
  row.values.resize(d.fields.size());
  for (auto& [name, value] : values) {
    for (size_t i = 0; i < d.fields.size(); ++i) {
      if (Upper(d.fields[i].name) == Upper(name)) row.values[i] = value;
    }
  }
  d.rows.push_back(row);
}
}  // namespace fake

// Accepts only the FoxPro table type with at least one field and returns ecBadArgument otherwise;
// the second parameter is ignored.
int CreateTableFile(const fs::path& path, const std::string&, int tableType,
                    const std::vector<XbaseField>& fields) {
  if (tableType != kXbaseTableTypeFoxPro || fields.empty()) return ecBadArgument;
  std::ofstream out(path, std::ios::binary);
  // The file cannot be created, for example because its folder is missing; nothing is registered
  // in that case.
  if (!out) return ecPathNotFound;
  out << "fake";
  Data d;
  d.fields = fields;
  // Assignment replaces any earlier entry, so creating the table again over the same path empties
  // its rows and tags.
  Tables()[Upper(path.string())] = d;
  return ecOK;
}

// Per-object state; data stays null while the table is closed.
struct XbaseTable::Impl {
  bool open = false;
  bool exclusive = false;
  fs::path path;
  Data* data = nullptr;
  int order = 0;
  std::string filter;
  // A row index into data->rows; -1 is the end position that Eof reports.
  int cur = -1;  // row index, -1 none
  // While this is not esBrowse, reads come from edit instead of the stored row.
  XbaseEditState state = XbaseEditState::esBrowse;
  Row edit;
  std::function<void(XbaseChange)> onChange;
  std::function<void(int)> onProgress;
  // disabled counts nested DisableNotifications calls; pending records that at least one change
  // was held back meanwhile.
  int disabled = 0;
  bool pending = false;

  // While notifications are disabled, changes of any kind collapse into the one pending flag, and
  // EnableNotifications later delivers xcReopened instead of the original kinds.
  void Notify(XbaseChange c) {
    if (disabled > 0) {
      pending = true;
      return;
    }
    if (onChange) onChange(c);
  }
  // Guard for the members that dereference data.
  void NeedOpen() const {
    if (!open) Bad("table not open");
  }
  // Linear, case-insensitive search; with duplicate names the first wins, and -1 means no field
  // has the name.
  int Field(const std::string& name) const {
    for (size_t i = 0; i < data->fields.size(); ++i) {
      if (Upper(data->fields[i].name) == Upper(name)) return static_cast<int>(i);
    }
    return -1;
  }
  // Deleted rows never pass. Only three filters are understood after upper-casing: empty, ".NOT.
  // DELETED()" and ".NOT. ARCHIVED", and any other text throws. The archived case indexes with
  // Field's result directly, so the table must have an ARCHIVED field.
  bool Passes(const Row& r) const {
    if (r.deleted) return false;
    const std::string f = Upper(filter);
    if (f.empty() || f == ".NOT. DELETED()") return true;
    if (f == ".NOT. ARCHIVED") return r.values[static_cast<size_t>(Field("ARCHIVED"))] != "T";
    Bad("filter not known to the fake: " + filter);
  }
  // Splits the expression at each '+' into terms; a term is a field name, bare or wrapped in
  // UPPER( ) or DTOS( ). Terms are not trimmed, so "A + B" fails on " B". Each value is padded or
  // cut to its field width, so joined keys compare column by column. For example,
  // "UPPER(SUBJECT)+DTOS(DATESENT)" with widths 50 and 8 gives a 58-character key with the subject
  // upper-cased. DTOS only unwraps the name, and the stored text is used as it is.
  std::string Key(const Row& r, const std::string& expr) const {
    std::string key, e = Upper(expr);
    size_t start = 0;
    while (start <= e.size()) {
      size_t plus = e.find('+', start);
      std::string term = e.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      std::string name = term;
      if (term.rfind("UPPER(", 0) == 0 || term.rfind("DTOS(", 0) == 0) {
        // The name is the text after '(', and pop_back drops the last character, taken to be ')'.
        name = term.substr(term.find('(') + 1);
        name.pop_back();
      }
      int i = Field(name);
      if (i < 0) Bad("bad key " + expr);
      std::string v = r.values[static_cast<size_t>(i)];
      // resize pads short values with spaces and cuts long ones, so every term has exactly its
      // field width.
      v.resize(static_cast<size_t>(data->fields[static_cast<size_t>(i)].width), ' ');
      key += term.rfind("UPPER(", 0) == 0 ? Upper(v) : v;
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    return key;
  }
  // Returns the indexes of the passing rows in record order. When a tag is current they are
  // stable-sorted by its key, so rows with equal keys keep record order, and descending only
  // reverses the comparison. Keys are rebuilt on every comparison, and a tag's FOR condition and
  // unique flag play no part in the view.
  std::vector<int> View() const {
    std::vector<int> v;
    for (size_t i = 0; i < data->rows.size(); ++i) {
      if (Passes(data->rows[i])) v.push_back(static_cast<int>(i));
    }
    if (order > 0) {
      const XbaseTagInfo& t = data->tags[static_cast<size_t>(order - 1)];
      std::stable_sort(v.begin(), v.end(), [&](int a, int b) {
        std::string ka = Key(data->rows[static_cast<size_t>(a)], t.keyExpression);
        std::string kb = Key(data->rows[static_cast<size_t>(b)], t.keyExpression);
        return t.descending ? kb < ka : ka < kb;
      });
    }
    return v;
  }
  // During an append or an edit this is the staged row; otherwise it is the stored row at cur, or
  // null at the end.
  const Row* Current() const {
    if (state != XbaseEditState::esBrowse) return &edit;
    return cur >= 0 ? &data->rows[static_cast<size_t>(cur)] : nullptr;
  }
  // Puts the cursor on the first row in view order, or at the end (-1) when nothing is visible.
  void FirstVisible() {
    auto v = View();
    cur = v.empty() ? -1 : v.front();
  }
};

XbaseTable::XbaseTable() : impl_(std::make_unique<Impl>()) {}
XbaseTable::~XbaseTable() = default;

// Looks up the upper-cased folder/fileName path and throws EInOutError with ecFileNotFound when it
// is not registered. The filter survives from before; order, edit state and cursor are reset, and
// xcReopened is sent last.
void XbaseTable::Open(const fs::path& folder, const std::string& fileName, bool exclusive) {
  const fs::path path = folder / fileName;
  auto it = Tables().find(Upper(path.string()));
  if (it == Tables().end()) throw EInOutError(ecFileNotFound, "cannot open " + path.string());
  impl_->open = true;
  impl_->exclusive = exclusive;
  impl_->path = path;
  impl_->data = &it->second;
  fs::path cdx = path;
  cdx.replace_extension(".CDX");
  // Tags last only as long as a .CDX file sits beside the table, which CreateIndexTag writes; on a
  // case-sensitive file system the extension must be this exact upper case.
  if (!fs::exists(cdx)) impl_->data->tags.clear();
  impl_->order = 0;
  impl_->state = XbaseEditState::esBrowse;
  impl_->FirstVisible();
  impl_->Notify(XbaseChange::xcReopened);
}
// Close sends the same xcReopened as Open, so one handler covers both.
void XbaseTable::Close() {
  impl_->open = false;
  impl_->cur = -1;
  impl_->data = nullptr;
  impl_->Notify(XbaseChange::xcReopened);
}
bool XbaseTable::IsOpen() const { return impl_->open; }
bool XbaseTable::IsExclusive() const { return impl_->exclusive; }
fs::path XbaseTable::FilePath() const { return impl_->path; }
fs::path XbaseTable::IndexFilePath() const {
  fs::path p = impl_->path;
  return p.replace_extension(".CDX");
}
// Reports an attached index whenever the table is open and has at least one tag.
XbaseIndexStatus XbaseTable::IndexStatus() const {
  return impl_->data && !impl_->data->tags.empty() ? XbaseIndexStatus::isAttached
                                                   : XbaseIndexStatus::isNone;
}
std::string XbaseTable::IndexStatusText() const { return {}; }
int XbaseTable::FieldCount() const {
  impl_->NeedOpen();
  return static_cast<int>(impl_->data->fields.size());
}
const XbaseField& XbaseTable::Field(int index) const {
  impl_->NeedOpen();
  return impl_->data->fields.at(static_cast<size_t>(index));
}
int XbaseTable::FieldIndex(const std::string& name) const {
  impl_->NeedOpen();
  return impl_->Field(name);
}
int XbaseTable::TableTypeByte() const { return 0x30; }
// Rejects a tag name already present in any case and stores the name upper-cased. It writes the
// marker .CDX so a later Open keeps the tags, reports progress only as 0 and then 100, and makes
// the new tag the current order.
void XbaseTable::CreateIndexTag(const std::string& tag, const std::string& key, bool unique,
                                bool descending, const std::string& forCondition) {
  impl_->NeedOpen();
  for (auto& t : impl_->data->tags) {
    if (Upper(t.name) == Upper(tag)) Bad("tag exists");
  }
  impl_->data->tags.push_back({Upper(tag), key, forCondition, descending, unique});
  std::ofstream(IndexFilePath()) << "fake";
  if (impl_->onProgress) {
    impl_->onProgress(0);
    impl_->onProgress(100);
  }
  impl_->order = static_cast<int>(impl_->data->tags.size());
  impl_->Notify(XbaseChange::xcDataChanged);
}
// Tags are created one at a time, so a duplicate throws after the earlier ones were added; the
// last one created ends up as the current order.
void XbaseTable::CreateIndexTags(const std::vector<XbaseTagInfo>& tags) {
  for (const XbaseTagInfo& t : tags)
    CreateIndexTag(t.name, t.keyExpression, t.unique, t.descending, t.forExpression);
}
// Needs an open table, because CloseIndexFiles checks for one; the file is removed through the
// error_code overload, so a missing file is not an error.
void XbaseTable::DeleteIndexFile() {
  CloseIndexFiles();
  std::error_code ec;
  fs::remove(IndexFilePath(), ec);
}
int XbaseTable::TagCount() const {
  impl_->NeedOpen();
  return static_cast<int>(impl_->data->tags.size());
}
// Tag numbers are 1-based; 0 or a number past the last tag throws std::out_of_range from at().
XbaseTagInfo XbaseTable::TagInfo(int number) const {
  impl_->NeedOpen();
  return impl_->data->tags.at(static_cast<size_t>(number - 1));
}
// 0 selects record order and 1..TagCount selects a tag. The previous order is returned so callers
// can put it back, and the cursor stays on the same row.
int XbaseTable::SetOrderByNumber(int number) {
  impl_->NeedOpen();
  if (number < 0 || number > TagCount()) Bad("no such order");
  const int previous = impl_->order;
  impl_->order = number;
  impl_->Notify(XbaseChange::xcDataChanged);
  return previous;
}
// An empty name selects record order; an unknown name throws instead of silently selecting record
// order.
int XbaseTable::SetOrderByName(const std::string& tag) {
  if (tag.empty()) return SetOrderByNumber(0);
  const int n = OrderNumberOf(tag);
  if (n == 0) Bad("no such tag");
  return SetOrderByNumber(n);
}
int XbaseTable::CurrentOrder() const {
  impl_->NeedOpen();
  return impl_->order;
}
// Returns the 1-based number of the tag, or 0 when no tag has the name in any case.
int XbaseTable::OrderNumberOf(const std::string& tag) const {
  impl_->NeedOpen();
  for (size_t i = 0; i < impl_->data->tags.size(); ++i) {
    if (Upper(impl_->data->tags[i].name) == Upper(tag)) return static_cast<int>(i + 1);
  }
  return 0;
}
// Sends no change notice, unlike the other order changes.
void XbaseTable::CloseIndexFiles() {
  impl_->NeedOpen();
  impl_->data->tags.clear();
  impl_->order = 0;
}
// The text is stored even while the table is closed and is checked only when it is used. When
// open, one View call checks it: an unknown filter throws, the old text is put back and the
// exception is rethrown, so the table keeps a usable filter. If the current row fails the new
// filter, the cursor moves to the first visible row.
void XbaseTable::SetFilterExpression(const std::string& expression) {
  const std::string old = impl_->filter;
  impl_->filter = expression;
  if (impl_->open) {
    try {
      impl_->View();
    } catch (...) {
      impl_->filter = old;
      throw;
    }
    const Row* r = impl_->Current();
    if (!r || !impl_->Passes(*r)) impl_->FirstVisible();
    impl_->Notify(XbaseChange::xcDataChanged);
  }
}
std::string XbaseTable::FilterExpression() const { return impl_->filter; }
// Counts the rows left by deletion and filter; the order does not change the count.
int XbaseTable::FilterCount() {
  impl_->NeedOpen();
  return static_cast<int>(impl_->View().size());
}
int XbaseTable::RecordCount() const {
  impl_->NeedOpen();
  return static_cast<int>(impl_->data->rows.size());
}
// 1-based; at the end it returns one past the last record, so with 3 rows it returns 4.
int XbaseTable::RecordNumber() const {
  impl_->NeedOpen();
  return impl_->cur >= 0 ? impl_->cur + 1 : RecordCount() + 1;
}
// The number must be in range and its row visible; a deleted or filtered-out row throws the same
// ERecordNotFound as a number out of range.
void XbaseTable::GoToRecord(int recordNumber) {
  impl_->NeedOpen();
  if (recordNumber < 1 || recordNumber > RecordCount() ||
      !impl_->Passes(impl_->data->rows[static_cast<size_t>(recordNumber - 1)])) {
    throw ERecordNotFound(ecRecordNotFound, "record not found");
  }
  impl_->cur = recordNumber - 1;
  impl_->Notify(XbaseChange::xcRowMoved);
}
void XbaseTable::First() {
  impl_->NeedOpen();
  impl_->FirstVisible();
  impl_->Notify(XbaseChange::xcRowMoved);
}
void XbaseTable::Last() {
  impl_->NeedOpen();
  auto v = impl_->View();
  impl_->cur = v.empty() ? -1 : v.back();
  impl_->Notify(XbaseChange::xcRowMoved);
}
// From the last row, or from a cursor that is not in the view, the cursor goes to the end; a
// row-moved notice is sent either way.
void XbaseTable::Next() {
  auto v = impl_->View();
  auto it = std::find(v.begin(), v.end(), impl_->cur);
  impl_->cur = (it == v.end() || it + 1 == v.end()) ? -1 : *(it + 1);
  impl_->Notify(XbaseChange::xcRowMoved);
}
// At the first row, or off the view, the cursor stays where it is; there is no beginning-of-file
// position, as Bof shows.
void XbaseTable::Prior() {
  auto v = impl_->View();
  auto it = std::find(v.begin(), v.end(), impl_->cur);
  if (it != v.end() && it != v.begin()) impl_->cur = *(it - 1);
  impl_->Notify(XbaseChange::xcRowMoved);
}
bool XbaseTable::Eof() const { return impl_->cur < 0; }
bool XbaseTable::Bof() const { return false; }
int XbaseTable::VisibleCount() { return FilterCount(); }
// The position is 0-based in view order, so after a change of order the same position can name
// another record.
void XbaseTable::GoToPosition(int position) {
  auto v = impl_->View();
  if (position < 0 || position >= static_cast<int>(v.size())) {
    throw ERecordNotFound(ecRecordNotFound, "no such position");
  }
  impl_->cur = v[static_cast<size_t>(position)];
  impl_->Notify(XbaseChange::xcRowMoved);
}
// Returns the 0-based view position of the record, or -1 when the record is hidden or out of
// range.
int XbaseTable::PositionOf(int recordNumber) {
  auto v = impl_->View();
  auto it = std::find(v.begin(), v.end(), recordNumber - 1);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}
// The new row exists only in edit until Post; cur is left alone, so Cancel returns to the row that
// was current.
void XbaseTable::Append() {
  impl_->NeedOpen();
  impl_->edit = Row{};
  impl_->edit.values.resize(impl_->data->fields.size());
  impl_->state = XbaseEditState::esInsert;
}
// Copies the stored row at the cursor into edit; at the end it throws.
void XbaseTable::Edit() {
  if (impl_->cur < 0) Bad("no row");
  impl_->edit = impl_->data->rows[static_cast<size_t>(impl_->cur)];
  impl_->state = XbaseEditState::esEdit;
}
// Post appends an inserted row and makes it current, so its record number equals the new count.
// Posting an edit writes back to whatever row cur names when Post runs, and posting while browsing
// only sends the notice.
void XbaseTable::Post() {
  if (impl_->state == XbaseEditState::esInsert) {
    impl_->data->rows.push_back(impl_->edit);
    impl_->cur = static_cast<int>(impl_->data->rows.size()) - 1;
  } else if (impl_->state == XbaseEditState::esEdit) {
    impl_->data->rows[static_cast<size_t>(impl_->cur)] = impl_->edit;
  }
  impl_->state = XbaseEditState::esBrowse;
  impl_->Notify(XbaseChange::xcDataChanged);
}
void XbaseTable::Cancel() { impl_->state = XbaseEditState::esBrowse; }
// The row is only marked deleted; PackTable removes it later. The cursor jumps to the first
// visible row rather than to a neighbour.
void XbaseTable::Delete() {
  if (impl_->cur < 0) Bad("no row");
  impl_->data->rows[static_cast<size_t>(impl_->cur)].deleted = true;
  impl_->FirstVisible();
  impl_->Notify(XbaseChange::xcDataChanged);
}
void XbaseTable::Refresh() {}
XbaseEditState XbaseTable::State() const { return impl_->state; }
bool XbaseTable::IsDeleted() const {
  const Row* r = impl_->Current();
  return r && r->deleted;
}
// Values come back trimmed; at the end the result is empty rather than an error, and a field index
// out of range throws std::out_of_range.
std::string XbaseTable::AsString(int field) const {
  impl_->NeedOpen();
  const Row* r = impl_->Current();
  return r ? Trim(r->values.at(static_cast<size_t>(field))) : std::string();
}
std::string XbaseTable::AsString(const std::string& field) const {
  impl_->NeedOpen();
  int i = impl_->Field(field);
  if (i < 0) Bad("no field " + field);
  return AsString(i);
}
bool XbaseTable::AsBoolean(int field) const { return AsString(field) == "T"; }
bool XbaseTable::AsBoolean(const std::string& field) const { return AsString(field) == "T"; }
std::string XbaseTable::AsDate(int field) const { return AsString(field); }
std::string XbaseTable::AsDate(const std::string& field) const { return AsString(field); }
// Only an 8-character yyyymmdd value is split, so "20260301" gives {2026, 3, 1}. Any other length
// gives a default XbaseDate, and non-digits make stoi throw std::invalid_argument.
XbaseDate XbaseTable::AsDateParts(int field) const {
  std::string s = AsString(field);
  if (s.size() != 8) return {};
  return {std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))};
}
XbaseDate XbaseTable::AsDateParts(const std::string& field) const {
  return AsDateParts(FieldIndex(field));
}
// A blank value reads as 0; any other text that is not a number makes stoll throw.
int64_t XbaseTable::AsInteger(int field) const {
  std::string s = AsString(field);
  return s.empty() ? 0 : std::stoll(s);
}
int64_t XbaseTable::AsInteger(const std::string& field) const { return AsInteger(FieldIndex(field)); }
bool XbaseTable::IsBlank(int field) const { return AsString(field).empty(); }
// Writes only to the staged row, and only during an append or an edit; the value is stored
// untrimmed.
void XbaseTable::SetString(int field, const std::string& value) {
  if (impl_->state == XbaseEditState::esBrowse) Bad("not editing");
  impl_->edit.values.at(static_cast<size_t>(field)) = value;
}
void XbaseTable::SetString(const std::string& field, const std::string& value) {
  SetString(FieldIndex(field), value);
}
void XbaseTable::SetBoolean(int field, bool value) { SetString(field, value ? "T" : "F"); }
void XbaseTable::SetBoolean(const std::string& field, bool value) {
  SetString(field, value ? "T" : "F");
}
void XbaseTable::SetDate(int field, const std::string& d) { SetString(field, d); }
void XbaseTable::SetDate(const std::string& field, const std::string& d) { SetString(field, d); }
// The XbaseDate setters always throw; dates can only be set as text.
void XbaseTable::SetDate(int, const XbaseDate&) { Bad("not in the fake"); }
void XbaseTable::SetDate(const std::string&, const XbaseDate&) { Bad("not in the fake"); }
void XbaseTable::SetInteger(int field, int64_t value) { SetString(field, std::to_string(value)); }
void XbaseTable::SetInteger(const std::string& field, int64_t value) {
  SetString(field, std::to_string(value));
}
// Removes deleted rows for good, so later rows' record numbers move down. The cursor goes to the
// first visible row, progress is reported as 0 and then 100, and no change notice is sent.
void XbaseTable::PackTable() {
  impl_->NeedOpen();
  auto& rows = impl_->data->rows;
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.deleted; }),
             rows.end());
  impl_->FirstVisible();
  if (impl_->onProgress) {
    impl_->onProgress(0);
    impl_->onProgress(100);
  }
}
std::vector<std::string> XbaseTable::VerifyIndex() { return {}; }
void XbaseTable::SetProgressHandler(std::function<void(int)> handler) {
  impl_->onProgress = std::move(handler);
}
void XbaseTable::SetChangeHandler(std::function<void(XbaseChange)> handler) {
  impl_->onChange = std::move(handler);
}
void XbaseTable::DisableNotifications() { ++impl_->disabled; }
// Calls beyond the matching disables are ignored. Only the outermost re-enable flushes, and only
// when something was held back, as one xcReopened.
void XbaseTable::EnableNotifications() {
  if (impl_->disabled > 0 && --impl_->disabled == 0 && impl_->pending) {
    impl_->pending = false;
    impl_->Notify(XbaseChange::xcReopened);
  }
}

}  // namespace tv
