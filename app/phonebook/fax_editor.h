// "Fax Information Editor": the recipient, fax number, subject, notes and
// codes of an outgoing fax. Enter moves from field to field; "&Phonebook"
// picks the recipient and number from the phone book.
#pragma once

#include <QDialog>

namespace tv {

class TEnterEdit;

class TFaxEditor : public QDialog {
  Q_OBJECT

 public:
  // Places itself with CenterDialog.
  explicit TFaxEditor(QWidget* parent = nullptr);

  TEnterEdit& Recipient() { return *recipient_; }  // 35 characters
  TEnterEdit& FaxNumber() { return *faxNumber_; }  // 25
  TEnterEdit& Subject() { return *subject_; }      // 50
  TEnterEdit& Notes() { return *notes_; }          // 50
  TEnterEdit& Codes() { return *codes_; }          // 25

  // "&Phonebook": the browser in pick mode; an accepted entry fills the
  // recipient and the number.
  void AddressButtonClick();

 private:
  TEnterEdit* recipient_;
  TEnterEdit* faxNumber_;
  TEnterEdit* subject_;
  TEnterEdit* notes_;
  TEnterEdit* codes_;
};

}  // namespace tv
