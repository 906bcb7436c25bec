/*
 * Builds the fax information dialog from five fields where Enter moves on and four buttons, and
 * fills the recipient and number from the phone book on request.
 */
#include "app/phonebook/fax_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/phonebook/enter_edit.h"
#include "app/phonebook/phone_book.h"
#include "send/config/window_placement.h"
#include "send/ui/accessible_names.h"
#include "send/ui/help_topics.h"

namespace tv {

TFaxEditor::TFaxEditor(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("FaxEditor");
  setWindowTitle("Fax Information Editor");
  // Each field gets an object name and a maximum length, for example 35 characters for the
  // recipient.
  const auto edit = [this](const char* name, int length) {
    auto* e = new TEnterEdit(this);
    e->setObjectName(name);
    e->setMaxLength(length);
    return e;
  };
  recipient_ = edit("Recipient", 35);
  faxNumber_ = edit("FaxNumber", 25);
  subject_ = edit("Subject", 50);
  notes_ = edit("Notes", 50);
  codes_ = edit("Codes", 25);
  // Wide enough for about 52 average characters, a little more than the subject's 50.
  subject_->setMinimumWidth(subject_->fontMetrics().averageCharWidth() * 52);
  auto* fields = new QFormLayout;
  fields->addRow("Recipient", recipient_);
  fields->addRow("Recipient Fax#", faxNumber_);
  fields->addRow("Regarding", subject_);
  fields->addRow("Notes", notes_);
  fields->addRow("Codes", codes_);

  const auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // No button becomes default when it takes focus, so only Accept, made default below, answers
    // Enter from outside the fields; inside them TEnterEdit takes Enter first.
    b->setAutoDefault(false);
    return b;
  };
  auto* address = button("AddressButton", "&Phonebook");
  address->setToolTip("Take the recipient and number from the phone book");
  auto* help = button("Helpbutton", "&Help");
  auto* ok = button("OKButton", "&Accept");
  ok->setDefault(true);
  auto* cancel = button("CancelButton", "Cance&l");
  connect(address, &QPushButton::clicked, this, &TFaxEditor::AddressButtonClick);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelp(1015, this); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(address);
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addLayout(buttons);
  NameControlsForAccessibility(this);
  // Sized before centering, so CenterDialog works with the final size.
  adjustSize();
  CenterDialog(this);
}

void TFaxEditor::AddressButtonClick() {
  QString name, phone;
  // When nothing is picked, the recipient and number stay as they were.
  if (!PickFromPhoneBook(this, name, phone)) return;
  recipient_->setText(name);
  faxNumber_->setText(phone);
}

}  // namespace tv
