// A radio group: a framed group of radio buttons in columns, with one item
// selected (ItemIndex, -1 for none), as the dialogs' port, fax class, tone
// or pulse and answer-ring choices are.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;

namespace tv {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  // The items' buttons are named name + "Item" + index ("ComPortItem0").
  TRadioGroup(const QString& caption, const char* name, const QStringList& items, int columns,
              QWidget* parent = nullptr);

  int ItemIndex() const;
  // An index outside the items selects none.
  void SetItemIndex(int index);
  int Count() const;
  QAbstractButton* Item(int index) const;
  void SetItemText(int index, const QString& text);

 signals:
  void ItemIndexChanged(int index);

 private:
  QButtonGroup* buttons_;
};

}  // namespace tv
