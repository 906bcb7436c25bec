/*
 * A group box that lays out its radio buttons in a grid and keeps them in an exclusive
 * QButtonGroup whose ids are the item indexes. ItemIndex, Item, SetItemText and SetItemIndex all
 * work through those ids. Selection changes reach callers through ItemIndexChanged, which is
 * emitted only for the button that was turned on.
 */
#include "send/ui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "send/ui/accessible_names.h"

namespace tv {

TRadioGroup::TRadioGroup(const QString& caption, const char* name, const QStringList& items,
                         int columns, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  setObjectName(name);
  setAccessibleName(CaptionWithoutAccelerator(caption));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(2);
  // Items fill the columns top to bottom, as the rows allow.
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* radio = new QRadioButton(items[i], this);
    radio->setObjectName(QString("%1Item%2").arg(name).arg(i));
    radio->setAccessibleName(CaptionWithoutAccelerator(items[i]));
    buttons_->addButton(radio, i);
    // The row is the index mod rows and the column is the index div rows. Five items in 2 columns
    // give 3 rows: items 0 to 2 go in column 0 and items 3 and 4 in column 1. With no items the
    // loop never runs, so a rows value of 0 is never used as a divisor.
    grid->addWidget(radio, i % rows, i / rows);
  }
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // idToggled fires for the button turned off as well as the one turned on. Only the one turned
    // on emits, so each change of selection emits once.
    if (on) emit ItemIndexChanged(id);
  });
}

int TRadioGroup::ItemIndex() const { return buttons_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = buttons_->button(index)) {
    button->setChecked(true);
    return;
  }
  // None selected: the group must let go of its checked button first.
  if (QAbstractButton* checked = buttons_->checkedButton()) {
    // An exclusive group refuses to uncheck its only checked button, so exclusivity is lifted for
    // that one uncheck and then put back.
    buttons_->setExclusive(false);
    checked->setChecked(false);
    buttons_->setExclusive(true);
  }
}

int TRadioGroup::Count() const { return static_cast<int>(buttons_->buttons().size()); }

QAbstractButton* TRadioGroup::Item(int index) const { return buttons_->button(index); }

void TRadioGroup::SetItemText(int index, const QString& text) {
  if (QAbstractButton* button = buttons_->button(index)) {
    button->setText(text);
    button->setAccessibleName(CaptionWithoutAccelerator(text));
  }
}

}  // namespace tv
