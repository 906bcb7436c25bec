/*
 * Lays out the "Received Fax Notes" dialog: a label the caller fills, a one-line notes field, and
 * Accept and Cancel buttons. The caller sets Descript and Notes before showing the dialog and
 * reads Notes after an accept.
 */
#include "app/shell/edit_receive_notes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "send/ui/accessible_names.h"

namespace tv {

TEditReceiveNotes::TEditReceiveNotes(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("EditReceiveNotes");
  setWindowTitle("Received Fax Notes");
  descript_ = new QLabel(this);
  descript_->setObjectName("Descript");
  notes_ = new QLineEdit(this);
  notes_->setObjectName("Notes");
  notes_->setMaxLength(60);
  // A width of 62 average characters leaves room for all 60 allowed characters plus the frame.
  notes_->setMinimumWidth(notes_->fontMetrics().averageCharWidth() * 62);
  notes_->setAccessibleName("Notes");
  // The buddy makes a mnemonic in the label's text move focus to the edit.
  descript_->setBuddy(notes_);
  auto* accept = new QPushButton("&Accept", this);
  accept->setObjectName("OKButton");
  accept->setToolTip("Accept changes made and exit");
  // As the default button, Accept is pressed by Enter in the edit.
  accept->setDefault(true);
  auto* cancel = new QPushButton("Cance&l", this);
  cancel->setObjectName("CancelButton");
  cancel->setToolTip("Cancel changes made and exit");
  connect(accept, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(accept);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(descript_);
  layout->addWidget(notes_);
  layout->addLayout(buttons);
  // The dialog keeps the size of its layout.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

}  // namespace tv
