/*
 * Keeps a database table in memory for the tests, exposing the same opening, ordering, filtering,
 * navigation and editing calls as the store. Rows are vectors of strings in schema field order,
 * and a row's record number is its index plus one. View recomputes the rows that pass the filter,
 * sorted by the current order tag, and every navigation call works through it. Edits go into a
 * separate buffer until Post writes them into the rows. Changes are reported to the handler unless
 * notifications are disabled; in that case a single xcReopened is sent when they are enabled
 * again. The openFails, postFails and readsFail flags make the matching calls fail.
 */
#include "tests/app/shell/fake_store_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/store/store_folders.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace {

// ASCII upper-casing, with the unsigned char cast keeping toupper defined for bytes above 127.
// Field names, tag names and filters are compared through it.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Marked noreturn, so callers such as Visible may end on it without a return value.
[[noreturn]] void Bad(const std::string& why) { throw EBadArgument(ecBadArgument, why); }

}  // namespace

TFakeStoreTable::TFakeStoreTable(const TTableSchema& schema) : schema_(schema) {}

// Works whether or not the table is open. Fields not named stay empty. An unknown name throws
// before anything is added.
void TFakeStoreTable::AddRow(const std::vector<std::pair<std::string, std::string>>& values, bool deleted) {
  Row row;
  row.values.resize(schema_.fields.size());
  row.deleted = deleted;
  for (const auto& [name, value] : values) {
    const int i = FieldIndex(name);
    if (i < 0) Bad("no field " + name);
    row.values[static_cast<size_t>(i)] = value;
  }
  rows_.push_back(row);
}

// The store's opening rules: the outgoing table shows its first row under
// the archive filter, the received table hides deleted rows, the phone
// book is in NAME order.
bool TFakeStoreTable::Open() {
  if (openFails) return false;
  open_ = true;
  order_ = 0;
  // Schemas are told apart by address, so only the objects returned by OutgoingSchema and
  // PhoneBookSchema get their special rules.
  filter_ = &schema_ == &OutgoingSchema() ? ArchiveFilter() : kNotDeletedFilter;
  // This must come after open_ is set, because OrderNumberOf returns 0 on a closed table.
  if (&schema_ == &PhoneBookSchema()) order_ = OrderNumberOf("NAME");
  const auto view = View();
  current_ = view.empty() ? -1 : view.front();
  Notify(XbaseChange::xcReopened);
  return true;
}

void TFakeStoreTable::Close() {
  open_ = false;
  current_ = -1;
  Notify(XbaseChange::xcReopened);
}

// Physically removes deleted rows, so later record numbers shift down. For example, with rows 1 to
// 3 and row 2 deleted, old row 3 becomes record 2. The rebuild count goes up, and the current row
// is reset to the first visible one.
std::vector<std::string> TFakeStoreTable::Rebuild(const TRebuildDisplay& display) {
  ++rebuilds;
  if (display.status) display.status(std::string("Removing ") + schema_.rebuildName + " file records marked for deletion");
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.deleted; }), rows_.end());
  if (display.status) display.status(std::string("Rebuilding ") + schema_.rebuildName + " file indexes");
  First();
  return {};
}

int TFakeStoreTable::SetOrderByNumber(int number) {
  // Order 0 means record order, and orders 1 through the number of tags select a tag. The previous
  // order is returned so the caller can restore it.
  if (!open_ || number < 0 || number > static_cast<int>(schema_.tags.size())) Bad("no order " + std::to_string(number));
  const int previous = order_;
  order_ = number;
  Notify(XbaseChange::xcDataChanged);
  return previous;
}

int TFakeStoreTable::OrderNumberOf(const std::string& tag) const {
  for (size_t i = 0; open_ && i < schema_.tags.size(); ++i)
    if (Upper(schema_.tags[i].name) == Upper(tag)) return static_cast<int>(i + 1);
  return 0;
}

void TFakeStoreTable::SetFilterExpression(const std::string& expression) {
  const std::string old = filter_;
  filter_ = expression;
  try {
    // Computing the view is the check: Visible throws on an unknown expression, and the old filter
    // is then put back. With no rows, or a closed table, nothing is tested, so any expression is
    // accepted.
    View();
  } catch (...) {
    filter_ = old;
    throw;
  }
  // The current row is kept if it is still visible, and otherwise moves to the first row of the
  // new view.
  if (current_ < 0 || !Visible(rows_[static_cast<size_t>(current_)])) {
    const auto view = View();
    current_ = view.empty() ? -1 : view.front();
  }
  Notify(XbaseChange::xcDataChanged);
}

// With no current row, the result is one past the record count.
int TFakeStoreTable::RecordNumber() const { return current_ >= 0 ? current_ + 1 : RecordCount() + 1; }

void TFakeStoreTable::GoToRecord(int recordNumber) {
  FailIfAsked();
  // Takes a one-based physical record number, whatever the order. The record must pass the filter.
  if (recordNumber < 1 || recordNumber > RecordCount() || !Visible(rows_[static_cast<size_t>(recordNumber - 1)]))
    throw ERecordNotFound(ecRecordNotFound, "no visible record " + std::to_string(recordNumber));
  current_ = recordNumber - 1;
  Notify(XbaseChange::xcRowMoved);
}

void TFakeStoreTable::First() {
  const auto view = View();
  current_ = view.empty() ? -1 : view.front();
  Notify(XbaseChange::xcRowMoved);
}

void TFakeStoreTable::GoToPosition(int position) {
  FailIfAsked();
  const auto view = View();
  // Takes a zero-based position in the ordered, filtered view, unlike GoToRecord.
  if (position < 0 || position >= static_cast<int>(view.size()))
    throw ERecordNotFound(ecRecordNotFound, "no row at position " + std::to_string(position));
  current_ = view[static_cast<size_t>(position)];
  Notify(XbaseChange::xcRowMoved);
}

int TFakeStoreTable::PositionOf(int recordNumber) {
  const auto view = View();
  // Converts the one-based record number to a row index. The result is -1 when the record is
  // hidden or absent.
  auto it = std::find(view.begin(), view.end(), recordNumber - 1);
  return it == view.end() ? -1 : static_cast<int>(it - view.begin());
}

int TFakeStoreTable::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < schema_.fields.size(); ++i)
    if (schema_.fields[i].name == Upper(name)) return static_cast<int>(i);
  return -1;
}

std::string TFakeStoreTable::AsString(int field) const {
  FailIfAsked();
  if (field < 0 || field >= static_cast<int>(schema_.fields.size())) Bad("no field " + std::to_string(field));
  // While editing, reads come from the buffer, so values not yet posted are seen. With no current
  // row, the result is empty.
  if (editing_ != kNotEditing) return edit_.values[static_cast<size_t>(field)];
  return current_ >= 0 ? rows_[static_cast<size_t>(current_)].values[static_cast<size_t>(field)] : std::string();
}

void TFakeStoreTable::Append() {
  if (!open_) Bad("append to a closed table");
  // An editing index equal to the row count marks a new row, which Post then appends.
  editing_ = static_cast<int>(rows_.size());
  edit_ = Row();
  edit_.values.resize(schema_.fields.size());
}

void TFakeStoreTable::Edit() {
  if (!open_ || current_ < 0) Bad("no row to edit");
  editing_ = current_;
  edit_ = rows_[static_cast<size_t>(current_)];
}

void TFakeStoreTable::Post() {
  if (editing_ == kNotEditing) return;
  // On failure, the edit stays pending, so the test can clear the flag and post again.
  if (postFails) throw EInOutError(ecDataError, std::string(schema_.fileName) + " cannot be written (as the test asked)");
  if (editing_ == static_cast<int>(rows_.size())) rows_.push_back(edit_);
  else rows_[static_cast<size_t>(editing_)] = edit_;
  // The written row becomes current even when the filter hides it.
  current_ = editing_;
  editing_ = kNotEditing;
  Notify(XbaseChange::xcDataChanged);
}

void TFakeStoreTable::Delete() {
  if (!open_ || current_ < 0) Bad("no row to delete");
  const auto before = View();
  // The position is taken before the row is marked, because afterwards the row is no longer in the
  // view.
  const auto at = std::find(before.begin(), before.end(), current_);
  rows_[static_cast<size_t>(current_)].deleted = true;
  // The next visible row becomes current, else the one before.
  const auto view = View();
  current_ = -1;
  if (!view.empty()) {
    // Clamped to the last row of the new view. For example, with view [0,2,5]: deleting 2 gives
    // position 1 and current 5, while deleting 5 gives position 2, clamped to 1, and current 2.
    const size_t position = std::min<size_t>(static_cast<size_t>(at - before.begin()), view.size() - 1);
    current_ = view[position];
  }
  Notify(XbaseChange::xcDataChanged);
}

void TFakeStoreTable::SetString(int field, const std::string& value) {
  if (editing_ == kNotEditing) Bad("not editing");
  if (field < 0 || field >= static_cast<int>(schema_.fields.size())) Bad("no field " + std::to_string(field));
  // Cut to the field's width. For example, "abcdefghijkl" in a 10-wide field is stored as
  // "abcdefghij".
  edit_.values[static_cast<size_t>(field)] = value.substr(0, static_cast<size_t>(schema_.fields[static_cast<size_t>(field)].width));
}

void TFakeStoreTable::SetDate(int field, const XbaseDate& date) {
  char text[16];
  // Written as YYYYMMDD, and a blank date is stored as an empty string.
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  SetString(field, date.IsBlank() ? std::string() : std::string(text));
}

XbaseDate TFakeStoreTable::AsDateParts(int field) const {
  const std::string s = AsString(field);
  // Any text that is not exactly 8 characters reads as a default date.
  if (s.size() != 8) return {};
  return {std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))};
}

int64_t TFakeStoreTable::AsInteger(int field) const {
  const std::string s = AsString(field);
  // Empty reads as 0. Non-numeric text makes stoll throw.
  return s.empty() ? 0 : std::stoll(s);
}

void TFakeStoreTable::EnableNotifications() {
  // Disables nest. Only the last enable fires, and it sends one xcReopened in place of all the
  // notifications held back. Enabling while already enabled does nothing.
  if (disabled_ > 0 && --disabled_ == 0 && pending_) {
    pending_ = false;
    Notify(XbaseChange::xcReopened);
  }
}

bool TFakeStoreTable::Visible(const Row& row) const {
  if (row.deleted) return false;
  const std::string f = Upper(filter_);
  // Deleted rows are always hidden. Only three filters are understood: empty, ".NOT. DELETED()"
  // and ".NOT. ARCHIVED", the last of which hides rows whose ARCHIVED is "T". Any other filter
  // throws.
  if (f.empty() || f == ".NOT. DELETED()") return true;
  if (f == ".NOT. ARCHIVED") return row.values[static_cast<size_t>(FieldIndex("ARCHIVED"))] != "T";
  Bad("a filter the stand-in does not know: " + filter_);
}

// Keys of the kinds the store's tags have: fields, UPPER(field),
// DTOS(field), joined with "+"; values blank-padded to their width.
std::string TFakeStoreTable::Key(const Row& row, const std::string& expression) const {
  std::string key;
  const std::string e = Upper(expression);
  // The `<=` bound lets the last term run with plus at the end of the string, after which start
  // passes the end and the loop stops.
  for (size_t start = 0; start <= e.size();) {
    const size_t plus = std::min(e.find('+', start), e.size());
    std::string term = e.substr(start, plus - start), name = term;
    const bool upper = term.rfind("UPPER(", 0) == 0;
    // The wrapper text is stripped from the start through the "(" and the final ")". DTOS uses the
    // stored text as it is, since dates are already stored as YYYYMMDD.
    if (upper || term.rfind("DTOS(", 0) == 0) name = term.substr(term.find('(') + 1, term.size() - term.find('(') - 2);
    const int i = FieldIndex(name);
    if (i < 0) Bad("a key the stand-in does not know: " + expression);
    std::string value = row.values[static_cast<size_t>(i)];
    // Padding to the width keeps keys aligned between rows. For example, "UPPER(NAME)+PHONE" with
    // a 5-wide NAME of "ab" starts with "AB" followed by three spaces.
    value.resize(static_cast<size_t>(schema_.fields[static_cast<size_t>(i)].width), ' ');
    key += upper ? Upper(value) : value;
    start = plus + 1;
  }
  return key;
}

std::vector<int> TFakeStoreTable::View() const {
  std::vector<int> view;
  if (!open_) return view;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (Visible(rows_[i])) view.push_back(static_cast<int>(i));
  // Order 0 leaves the rows in record order.
  if (order_ > 0) {
    const TTagSpec& tag = schema_.tags[static_cast<size_t>(order_ - 1)];
    // Stored ascending, equal keys by record; a descending tag is read
    // backwards.
    std::stable_sort(view.begin(), view.end(), [&](int a, int b) {
      return Key(rows_[static_cast<size_t>(a)], tag.keyExpression) <
             Key(rows_[static_cast<size_t>(b)], tag.keyExpression);
    });
    // Reversing also reverses the record order of equal keys.
    if (tag.descending) std::reverse(view.begin(), view.end());
  }
  return view;
}

void TFakeStoreTable::Notify(XbaseChange change) {
  // Changes made while disabled are only recorded as pending.
  if (disabled_ > 0) {
    pending_ = true;
    return;
  }
  if (handler_) handler_(change);
}

void TFakeStoreTable::FailIfAsked() const {
  // GoToRecord, GoToPosition and AsString call this, and through AsString so do the date and
  // integer readers.
  if (readsFail) throw EInOutError(ecDataError, std::string(schema_.fileName) + " cannot be read (as the test asked)");
}

}  // namespace tv
