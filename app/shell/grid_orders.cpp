/*
 * Saves and restores the column order and widths of a grid whose model is a TFaxTableModel, as two
 * line files. Saving walks the header's shown positions and writes one field name per position to
 * ".gco" and the widths to ".gcs". Loading applies ".gco" first, moving columns, and then ".gcs",
 * whose lines go by shown position, so they land on the columns as already reordered. A grid with
 * another model is left alone, and saving it returns false.
 */
#include "app/shell/grid_orders.h"

#include <QFile>
#include <QHeaderView>
#include <QSaveFile>
#include <QStringList>
#include <QTableView>

#include "app/shell/fax_table_model.h"
#include "platform/core/find_file.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// Widths read back above this are passed over.
constexpr int kMaxWidth = 10000;

QString FileName(const fs::path& path) { return QString::fromStdString(path.string()); }

// Lines are written with CR LF; either line end is read.
bool WriteLines(const fs::path& path, const QStringList& lines) {
  // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
  // write leaves the old file whole.
  QSaveFile file(FileName(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const QString& line : lines) file.write((line + "\r\n").toUtf8());
  return file.commit();
}

bool ReadLines(const fs::path& path, QStringList& lines) {
  QFile file(FileName(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  lines.clear();
  while (!file.atEnd()) lines << QString::fromUtf8(file.readLine()).trimmed();
  return true;
}

const TFaxTableModel* ModelOf(const QTableView& grid) {
  return qobject_cast<const TFaxTableModel*>(grid.model());
}

}  // namespace

bool SaveGridOrders(const QTableView& grid, const fs::path& folder, const std::string& base) {
  const TFaxTableModel* model = ModelOf(grid);
  if (!model) return false;
  const QHeaderView* header = grid.horizontalHeader();
  QStringList fields, widths;
  // The row indicator's width comes first, so width line i (i >= 1) belongs to shown position i -
  // 1.
  widths << QString::number(grid.verticalHeader()->width());
  for (int position = 0; position < header->count(); ++position) {
    // logicalIndex turns a shown position into a model column, so fields are written in shown
    // order.
    const int column = header->logicalIndex(position);
    fields << QString::fromUtf8(model->Columns()[static_cast<size_t>(column)].field);
    widths << QString::number(header->sectionSize(column));
  }
  // Both files are attempted even when the first one fails.
  const bool orderSaved = WriteLines(folder / (base + ".gco"), fields);
  return WriteLines(folder / (base + ".gcs"), widths) && orderSaved;
}

void LoadGridOrders(QTableView& grid, const fs::path& folder, const std::string& base) {
  const TFaxTableModel* model = ModelOf(grid);
  if (!model) return;
  QHeaderView* header = grid.horizontalHeader();
  QStringList lines;
  if (ReadLines(FindFileNoCase(folder, base + ".gco"), lines)) {
    for (int position = 0; position < lines.size() && position < header->count(); ++position) {
      for (int column = 0; column < header->count(); ++column) {
        const QString field = QString::fromUtf8(model->Columns()[static_cast<size_t>(column)].field);
        if (field.compare(lines[position], Qt::CaseInsensitive) == 0) {
          // Positions are filled in rising order; moving a column that sits at or after position i
          // to i leaves positions below i as set.
          header->moveSection(header->visualIndex(column), position);
          break;
        }
      }
    }
  }
  if (ReadLines(FindFileNoCase(folder, base + ".gcs"), lines)) {
    for (int position = 0; position < lines.size() && position <= header->count(); ++position) {
      bool number = false;
      const int width = lines[position].toInt(&number);
      if (!number || width < 1 || width > kMaxWidth) continue;
      if (position == 0) {
        grid.verticalHeader()->setFixedWidth(width);
      } else {
        header->resizeSection(header->logicalIndex(position - 1), width);
      }
    }
  }
}

}  // namespace tv
