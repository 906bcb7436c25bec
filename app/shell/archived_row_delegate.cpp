#include "app/shell/archived_row_delegate.h"

#include "app/shell/fax_table_model.h"

namespace tv {

void TArchivedRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                           const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.data(TFaxTableModel::ArchivedRole).toBool()) return;
  // The style draws a selected cell's text in HighlightedText, any other
  // in Text.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    option->palette.setColor(group, QPalette::Text, QColor(255, 0, 0));
    option->palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
}

}  // namespace tv
