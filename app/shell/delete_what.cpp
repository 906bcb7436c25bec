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

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cance&l", this);
  cancel->setObjectName("CancelButton");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("HelpButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelp(1031, this); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(whatToDelete_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

int AskWhatToDelete(QWidget* parent) {
  TDeleteWhat dialog(parent);
  dialog.adjustSize();
  CenterDialog(&dialog);
  if (ExecDialog(dialog) != QDialog::Accepted) return -1;
  return dialog.WhatToDelete().ItemIndex();
}

}  // namespace tv
