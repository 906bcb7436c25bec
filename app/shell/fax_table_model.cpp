/*
 * Presents a TStoreTable as a read-only Qt table model whose rows are read on demand by visible
 * position. To read a row, the model moves the table's cursor to it, formats each grid column by
 * its field type, and moves the cursor back, so the grid's current record is kept. The reading_
 * flag stops those cursor moves from triggering a reload through the change handler. Rows that
 * have been read are cached, and the cache and row count are dropped on any table change other
 * than a cursor move.
 */
#include "app/shell/fax_table_model.h"

#include <QDate>

#include "platform/core/exceptions.h"

namespace tv {

namespace {
// When the cache is full it is emptied completely rather than losing one row at a time.
constexpr int kCacheRows = 512;
}

TFaxTableModel::TFaxTableModel(TStoreTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(table.Schema().columns) {
  for (const TGridColumn& column : columns_) {
    // A column whose field is not in the schema is treated as character data. If several fields
    // match, the last one wins.
    char type = 'C';
    for (const XbaseField& field : table.Schema().fields) {
      if (field.name == column.field) type = field.type;
    }
    types_.push_back(type);
  }
  for (size_t f = 0; f < table.Schema().fields.size(); ++f) {
    if (table.Schema().fields[f].name == "ARCHIVED") hasArchived_ = true;
  }
  // The destructor clears this handler, so the table stops calling into the model once it is gone.
  table_.SetChangeHandler([this](XbaseChange change) { OnTableChange(change); });
}

TFaxTableModel::~TFaxTableModel() { table_.SetChangeHandler({}); }

void TFaxTableModel::OnTableChange(XbaseChange change) {
  if (reading_) return;
  // A cursor move changes no data, so the model is not reset; only the current row is reported.
  if (change == XbaseChange::xcRowMoved) {
    emit CurrentRowChanged();
    return;
  }
  Reload();
  emit CurrentRowChanged();
}

void TFaxTableModel::Reload() {
  beginResetModel();
  cache_.clear();
  // -1 marks the count as unknown, so the next rowCount asks the table again.
  count_ = -1;
  endResetModel();
}

int TFaxTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (count_ < 0) {
    try {
      count_ = table_.IsOpen() ? table_.VisibleCount() : 0;
    } catch (const ETvException&) {
      // If the count cannot be read, the grid shows no rows.
      count_ = 0;
    }
  }
  return count_;
}

int TFaxTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

TFaxTableModel::TRow TFaxTableModel::ReadRow(int position) const {
  TRow row;
  QStringList& values = row.values;
  if (!table_.IsOpen()) return row;
  reading_ = true;
  // The record number is saved before GoToPosition moves the cursor.
  const int current = table_.RecordNumber();
  try {
    table_.GoToPosition(position);
    for (size_t c = 0; c < columns_.size(); ++c) {
      const int field = table_.FieldIndex(columns_[c].field);
      // A field missing from the table still gets an empty value, so the later columns stay in
      // line.
      if (field < 0) {
        values << QString();
        continue;
      }
      if (types_[c] == 'D') {
        const XbaseDate d = table_.AsDateParts(field);
        values << (d.IsBlank() ? QString()
                               : QDate(d.year, d.month, d.day).toString(kDateFormat));
      } else if (types_[c] == 'N') {
        values << (table_.IsBlank(field) ? QString()
                                         : QString::number(table_.AsInteger(field)));
      } else {
        values << QString::fromStdString(table_.AsString(field));
      }
    }
    if (hasArchived_) row.archived = table_.AsBoolean("ARCHIVED");
  } catch (const ETvException&) {
    // If any field fails, the whole row is shown blank.
    row = TRow();
  }
  // Back to the row that was current (the grid's current row).
  try {
    // The cursor is restored only to a real record, 1 to RecordCount. A cursor past the end, as in
    // an empty table, is not restored.
    if (current >= 1 && current <= table_.RecordCount()) table_.GoToRecord(current);
  } catch (const ETvException&) {
  }
  reading_ = false;
  return row;
}

QVariant TFaxTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != ArchivedRole) return {};
  auto it = cache_.find(index.row());
  if (it == cache_.end()) {
    // For example, when the 513th distinct row is requested the first 512 are dropped and only
    // that row is read.
    if (cache_.size() >= kCacheRows) cache_.clear();
    it = cache_.insert(index.row(), ReadRow(index.row()));
  }
  if (role == ArchivedRole) return it->archived;
  return index.column() < it->values.size() ? QVariant(it->values.at(index.column())) : QVariant();
}

QVariant TFaxTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return QString::fromUtf8(columns_[static_cast<size_t>(section)].label);
}

bool TFaxTableModel::IsEmpty() const {
  try {
    // The model is empty when the table is closed or the cursor stands at RecordCount + 1, past
    // the last record.
    return !table_.IsOpen() || table_.RecordNumber() == table_.RecordCount() + 1;
  } catch (const ETvException&) {
    return true;
  }
}

int TFaxTableModel::CurrentPosition() const {
  try {
    if (IsEmpty()) return -1;
    // The current record's number is converted to its visible position in the grid.
    return table_.PositionOf(table_.RecordNumber());
  } catch (const ETvException&) {
    return -1;
  }
}

void TFaxTableModel::SetCurrentPosition(int position) {
  // A negative position, or the one already current, does nothing; a move that fails leaves the
  // cursor where it was.
  if (position < 0 || position == CurrentPosition()) return;
  try {
    table_.GoToPosition(position);
  } catch (const ETvException&) {
  }
}

}  // namespace tv
