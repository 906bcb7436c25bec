// The phone book: recipients with their fax numbers in ZTPB.DBF.
//
// TPhoneBook ("Phone Book Browser") lists the entries in NAME order and lets
// the user add, edit and delete them; in pick mode it also lets the user
// accept one entry, whose name and number the caller then takes from
// SelectedName and SelectedPhone. TPhoneBookEditor edits one entry.
#pragma once

#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class QTableView;

namespace tv {

class TFaxTableModel;
class TStoreTable;

class TPhoneBookEditor : public QDialog {
  Q_OBJECT

 public:
  explicit TPhoneBookEditor(QWidget* parent = nullptr);
  QLineEdit& Name() { return *name_; }      // at most 35 characters
  QLineEdit& Number() { return *number_; }  // at most 25 characters

 private:
  QLineEdit* name_;
  QLineEdit* number_;
};

class TPhoneBook : public QDialog {
  Q_OBJECT

 public:
  explicit TPhoneBook(QWidget* parent = nullptr);
  ~TPhoneBook() override;

  // Opens ZTPB.DBF shared (made when missing); false when it cannot be
  // opened: the browser is then not to be shown.
  bool OpenPhoneTable();
  // Pick mode: "C&lose" hidden, "&Accept" and "Cance&l" shown.
  void SetPickMode();

  // The accepted entry (pick mode).
  QString SelectedName;
  QString SelectedPhone;

  TStoreTable& PhoneTable() { return *table_; }
  QTableView& PhoneGrid() { return *grid_; }

  // Buttons.
  void AddbuttonClick();
  void ModifybuttonClick();
  void DeletebuttonClick();
  void OKButtonClick();
  void HelpbuttonClick();
  // "&Edit", "&Delete" and (when shown) "&Accept" are enabled while the
  // book has an entry.
  void UpdateButtons();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SyncGrid();

  std::unique_ptr<TStoreTable> table_;
  TFaxTableModel* model_ = nullptr;
  QTableView* grid_;
  QPushButton* addButton_;
  QPushButton* modifyButton_;
  QPushButton* deleteButton_;
  QPushButton* closeButton_;
  QPushButton* cancelButton_;
  QPushButton* okButton_;
  bool syncing_ = false;
};

// The main window's "&Phone Book": the browser, when its table opens.
void RunPhoneBook(QWidget* parent);
// Pick mode, for editors: true with the entry's name and number when one
// was accepted.
bool PickFromPhoneBook(QWidget* parent, QString& name, QString& phone);

}  // namespace tv
