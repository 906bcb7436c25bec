// How the grids draw a cell: archived rows in red, and in white while
// selected (on the selection's colour); other rows the default way.
#pragma once

#include <QStyledItemDelegate>

namespace tv {

class TArchivedRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace tv
