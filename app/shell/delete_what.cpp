/*
 * Builds the "Delete Fax" dialog: a radio group with three choices plus Ok, Cancel and Help
 * buttons. AskWhatToDelete shows it modally, centred, and returns the chosen index. The radio
 * items are listed in TDeleteChoice order, so the returned index can be compared directly with
 * dcCover, dcBody and dcBoth.
 */
#include "app/shell/delete_what.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "send/config/window_placement.h"
#include "send/ui/accessible_names.h"
#include "send/ui/help_topics.h"
#include "send/ui/modal_dialog.h"
#include "send/ui/radio_group.h"

namespace tv {

TDeleteWhat::TDeleteWhat(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("DeleteWhat");
  setWindowTitle("Delete Fax");
  // A caption's "&&" is one "&" on the screen.
  whatToDelete_ = new TRadioGroup(
      QString(), "WhatToDelete",
      {"Delete Fax Cover", "Delete Fax Body", "Delete Both Fax Cover && Fax Body"}, 1, this);
  whatToDelete_->setAccessibleName("What to delete");
  whatToDelete_->SetItemIndex(dcBoth);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // Each call adds a button to the right-aligned row, so the buttons appear in call order.
  auto button = [this, buttons](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* ok = button("OkButton", "&Ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(button("CancelButton", "Cance&l"), &QPushButton::clicked, this, &QDialog::reject);
  connect(button("HelpButton", "&Help"), &QPushButton::clicked, this, [this] { ShowHelp(1031, this); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(whatToDelete_);
  layout->addLayout(buttons);
  // The fixed size keeps the dialog at its layout's size and stops the user from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

int AskWhatToDelete(QWidget* parent) {
  TDeleteWhat dialog(parent);
  dialog.adjustSize();
  CenterDialog(&dialog);
  // Any way of closing other than Ok, including Escape, returns -1.
  if (ExecDialog(dialog) != QDialog::Accepted) return -1;
  return dialog.WhatToDelete().ItemIndex();
}

}  // namespace tv
