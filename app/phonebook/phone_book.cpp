/*
 * Two dialogs over the phone table. TPhoneBook owns the table and shows it in a read-only grid
 * through a TFaxTableModel. It keeps the grid's selection and the table's current record in step
 * in both directions, guarded by syncing_. Its buttons act on the table's current record and then
 * reload the model; TPhoneBookEditor only collects a name and a number. RunPhoneBook and
 * PickFromPhoneBook open the table before showing the browser; in pick mode, Accept copies the
 * current record into SelectedName and SelectedPhone.
 */
#include "app/phonebook/phone_book.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/shell/fax_table_model.h"
#include "app/store/table_schemas.h"
#include "app/store/xbase_store_table.h"
#include "platform/core/exceptions.h"
#include "send/config/window_placement.h"
#include "send/ui/accessible_names.h"
#include "send/ui/help_topics.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"

namespace tv {

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

// CustomizeWindowHint with only a title hint leaves the frame without close, minimize or maximize
// buttons; the browser adds the close button.
constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

}  // namespace

// ---- TPhoneBookEditor -----------------------------------------------------------------

TPhoneBookEditor::TPhoneBookEditor(QWidget* parent) : QDialog(parent, kFixedDialog) {
  setObjectName("PhoneBookEditor");
  setWindowTitle("Phone Book Editor");
  name_ = new QLineEdit(this);
  name_->setObjectName("Name");
  name_->setMaxLength(35);
  // Room for 36 average characters, one more than the 35 the field takes.
  name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 36);
  number_ = new QLineEdit(this);
  number_->setObjectName("Number");
  number_->setMaxLength(25);
  auto* fields = new QFormLayout;
  fields->addRow("Name", name_);
  fields->addRow("Fax Number", number_);
  auto* ok = NewButton(this, "OKButton", "&Accept");
  ok->setDefault(true);
  auto* cancel = NewButton(this, "Cancelbutton", "Cance&l");
  auto* help = NewButton(this, "Helpbutton", "&Help");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelp(1020, this); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  // The dialog keeps the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

// ---- TPhoneBook -------------------------------------------------------------------------

TPhoneBook::TPhoneBook(QWidget* parent)
    : QDialog(parent, kFixedDialog | Qt::WindowCloseButtonHint),
      table_(std::make_unique<TXbaseStoreTable>(PhoneBookSchema(), false)) {
  setObjectName("PhoneBook");
  setWindowTitle("Phone Book Browser");
  grid_ = new QTableView(this);
  grid_->setObjectName("PhoneGrid");
  grid_->setAccessibleName("Phone book entries");
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  grid_->verticalHeader()->setFixedWidth(12);
  grid_->setWordWrap(false);
  const int charWidth = grid_->fontMetrics().averageCharWidth();
  // Wide enough for the two columns set later, of 50 and 25 characters, plus 40 pixels; high
  // enough for 14 text lines.
  grid_->setMinimumSize(charWidth * (50 + 25) + 40, grid_->fontMetrics().height() * 14);

  addButton_ = NewButton(this, "Addbutton", "&New");
  modifyButton_ = NewButton(this, "Modifybutton", "&Edit");
  deleteButton_ = NewButton(this, "Deletebutton", "&Delete");
  closeButton_ = NewButton(this, "Closebutton", "C&lose");
  cancelButton_ = NewButton(this, "Cancelbutton", "Cance&l");
  okButton_ = NewButton(this, "OKButton", "&Accept");
  okButton_->setDefault(true);
  auto* help = NewButton(this, "Helpbutton", "&Help");
  addButton_->setToolTip("Add a new entry");
  modifyButton_->setToolTip("Change the selected entry");
  deleteButton_->setToolTip("Delete the selected entry");
  okButton_->setToolTip("Use the selected entry");
  // Accept and Cancel appear only after SetPickMode.
  cancelButton_->hide();
  okButton_->hide();
  connect(addButton_, &QPushButton::clicked, this, &TPhoneBook::AddbuttonClick);
  connect(modifyButton_, &QPushButton::clicked, this, &TPhoneBook::ModifybuttonClick);
  connect(deleteButton_, &QPushButton::clicked, this, &TPhoneBook::DeletebuttonClick);
  connect(okButton_, &QPushButton::clicked, this, &TPhoneBook::OKButtonClick);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, &TPhoneBook::HelpbuttonClick);
  // A double-click accepts the row in pick mode, and otherwise opens it for editing.
  connect(grid_, &QTableView::doubleClicked, this, [this] {
    if (okButton_->isVisible()) OKButtonClick();
    else ModifybuttonClick();
  });

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {addButton_, modifyButton_, deleteButton_}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {okButton_, cancelButton_, closeButton_, help}) buttons->addWidget(b);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

// The model holds a reference to the table, so it is deleted here, before table_ is destroyed. As
// a child of the dialog it would otherwise be deleted by QObject only after the members are gone.
// Errors while closing are swallowed so that none leaves the destructor.
TPhoneBook::~TPhoneBook() {
  delete model_;
  model_ = nullptr;
  try {
    if (table_->IsOpen()) table_->Close();
  } catch (const ETvException&) {
  }
}

bool TPhoneBook::OpenPhoneTable() {
  // On failure the model is left as it was, and the caller does not show the dialog.
  if (!table_->Open()) return false;
  // The model, column widths and connections are set up on the first open only; later opens just
  // reload.
  if (!model_) {
    model_ = new TFaxTableModel(*table_, this);
    grid_->setModel(model_);
    const int charWidth = grid_->fontMetrics().averageCharWidth();
    grid_->setColumnWidth(0, charWidth * 50);
    grid_->setColumnWidth(1, charWidth * 25);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
              // Grid to table: a row the user selects becomes the current record, except while
              // SyncGrid itself is moving the selection.
              if (!syncing_ && current.isValid()) model_->SetCurrentPosition(current.row());
            });
    // Table to grid: after the current record moves or the model reloads, the selection follows.
    connect(model_, &TFaxTableModel::CurrentRowChanged, this, &TPhoneBook::SyncGrid);
    connect(model_, &QAbstractItemModel::modelReset, this, &TPhoneBook::SyncGrid);
  }
  model_->Reload();
  return true;
}

void TPhoneBook::SetPickMode() {
  closeButton_->hide();
  okButton_->show();
  cancelButton_->show();
}

void TPhoneBook::SyncGrid() {
  if (syncing_ || !model_) return;
  syncing_ = true;
  const int position = model_->CurrentPosition();
  // A position outside the rows, such as -1 on an empty table, clears the selection.
  if (position >= 0 && position < model_->rowCount()) {
    const QModelIndex index = model_->index(position, 0);
    grid_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(index);
  } else {
    grid_->selectionModel()->clear();
  }
  syncing_ = false;
}

void TPhoneBook::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The buttons are brought up to date each time the dialog is shown.
  UpdateButtons();
}

void TPhoneBook::UpdateButtons() {
  repaint();
  int entries = 0;
  try {
    // If counting throws, entries stays 0 and Edit and Delete are disabled.
    entries = table_->IsOpen() ? table_->VisibleCount() : 0;
  } catch (const ETvException&) {
  }
  modifyButton_->setEnabled(entries > 0);
  deleteButton_->setEnabled(modifyButton_->isEnabled());
  // Outside pick mode the hidden Accept button is left as it is.
  if (!okButton_->isHidden()) okButton_->setEnabled(modifyButton_->isEnabled());
}

void TPhoneBook::AddbuttonClick() {
  TPhoneBookEditor editor(this);
  CenterDialog(&editor);
  if (ExecDialog(editor) == QDialog::Accepted) {
    try {
      // Appended only when the editor is accepted; on a store error the message is shown and the
      // model is still reloaded.
      table_->Append();
      table_->SetString("NAME", editor.Name().text().toStdString());
      table_->SetString("PHONE", editor.Number().text().toStdString());
      table_->Post();
    } catch (const ETvException& e) {
      ShowInformation(this, QString::fromUtf8(e.what()));
    }
    if (model_) model_->Reload();
  }
  UpdateButtons();
}

void TPhoneBook::ModifybuttonClick() {
  if (!modifyButton_->isEnabled() || model_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  TPhoneBookEditor editor(this);
  try {
    // The editor opens with the current record; if it cannot be read, the fields start empty.
    editor.Name().setText(QString::fromStdString(table_->AsString("NAME")));
    editor.Number().setText(QString::fromStdString(table_->AsString("PHONE")));
  } catch (const ETvException&) {
  }
  CenterDialog(&editor);
  // A cancelled edit returns without writing or reloading.
  if (ExecDialog(editor) != QDialog::Accepted) return;
  try {
    table_->Edit();
    table_->SetString("NAME", editor.Name().text().toStdString());
    table_->SetString("PHONE", editor.Number().text().toStdString());
    table_->Post();
  } catch (const ETvException& e) {
    ShowInformation(this, QString::fromUtf8(e.what()));
  }
  model_->Reload();
}

void TPhoneBook::DeletebuttonClick() {
  if (!model_ || model_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  QString name;
  try {
    name = QString::fromStdString(table_->AsString("NAME"));
  } catch (const ETvException&) {
  }
  try {
    if (AskYesNo(this, "Delete", "Delete the current phone book entry?:\n" + name)) table_->Delete();
    // First runs whether or not the user agreed, so after either answer the current record is the
    // first entry.
    table_->First();
  } catch (const ETvException& e) {
    ShowInformation(this, QString::fromUtf8(e.what()));
  }
  model_->Reload();
  UpdateButtons();
}

void TPhoneBook::OKButtonClick() {
  if (!model_ || model_->IsEmpty()) {
    QApplication::beep();
    return;
  }
  try {
    // The current record is the one the grid's selection last set through SetCurrentPosition. If
    // reading fails, the dialog is still accepted, with these fields keeping their earlier values
    // (empty at first).
    SelectedName = QString::fromStdString(table_->AsString("NAME"));
    SelectedPhone = QString::fromStdString(table_->AsString("PHONE"));
  } catch (const ETvException&) {
  }
  accept();
}

void TPhoneBook::HelpbuttonClick() { ShowHelp(1019, this); }

void RunPhoneBook(QWidget* parent) {
  TPhoneBook book(parent);
  if (!book.OpenPhoneTable()) return;
  book.adjustSize();
  CenterDialog(&book);
  // The dialog's result is ignored; the buttons write their changes while it is open.
  ExecDialog(book);
}

bool PickFromPhoneBook(QWidget* parent, QString& name, QString& phone) {
  TPhoneBook book(parent);
  if (!book.OpenPhoneTable()) return false;
  book.SetPickMode();
  // Sized after pick mode shows its buttons, so that they fit.
  book.adjustSize();
  CenterDialog(&book);
  if (ExecDialog(book) != QDialog::Accepted) return false;
  name = book.SelectedName;
  // When the table does not open or the dialog is cancelled, name and phone are left untouched.
  phone = book.SelectedPhone;
  return true;
}

}  // namespace tv
