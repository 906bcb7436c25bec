// TCreateEditQuickFax, the "Fax Cover Sheet Editor": recipient, fax
// number, subject ("Regarding"), notes, codes, the message, the five
// importance flags and the template of a cover sheet. "&Save" checks that
// there is a recipient, a fax number and a subject or a message.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/covers/cover_values.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tv {

// What the editor reaches beyond itself: the phone book, to pick the
// recipient, and the preferences, where the sender's details are kept.
// The program sets them where those dialogs are built; without them their
// buttons are disabled.
struct TCoverEditorServices {
  // Shows the phone book to pick an entry: true with its name and number.
  std::function<bool(QWidget* parent, QString& name, QString& phone)> pickRecipient;
  // Shows the preferences with the sender's details: true when they were
  // changed and saved.
  std::function<bool(QWidget* parent)> changeSenderInfo;
};
void SetCoverEditorServices(TCoverEditorServices services);

class TCreateEditQuickFax : public QDialog {
  Q_OBJECT
 public:
  explicit TCreateEditQuickFax(QWidget* parent = nullptr);

  // The chosen template's design file, a bare name.
  QString TemplateFileName() const { return templateFileName_; }
  void SetTemplateFileName(const QString& name);

  QLineEdit* Recipient() const { return recipient_; }
  QLineEdit* RecipientFax() const { return recipientFax_; }
  QLineEdit* Regarding() const { return regarding_; }
  QLineEdit* Notes() const { return notes_; }
  QLineEdit* Codes() const { return codes_; }
  QPlainTextEdit* FaxMessage() const { return faxMessage_; }
  QCheckBox* Flag(int index) const { return flags_[index]; }
  QLabel* CurrentQFileLabel() const { return currentQFileLabel_; }

  // The message, one string per line.
  std::vector<std::string> MessageLines() const;
  void SetMessageLines(const std::vector<std::string>& lines);
  // The five flags as a flag text ("X" for a ticked box, a blank else), and
  // back: a text of exactly five characters ticks the boxes, any other
  // leaves them as they are.
  std::string FlagText() const;
  void SetFlagText(const std::string& text);
  // The cover values from the editor, with today's date and time and the
  // sender's details from the configuration.
  TCoverValues CoverValues() const;

  void FormShow();
  void OkButtonClick();
  void AddressButtonClick();
  void ChangeSenderInfoButtonClick();
  void ExplorerButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateSenderHint();

  QString templateFileName_;
  QLineEdit* recipient_ = nullptr;
  QLineEdit* recipientFax_ = nullptr;
  QLineEdit* regarding_ = nullptr;
  QLineEdit* notes_ = nullptr;
  QLineEdit* codes_ = nullptr;
  QPlainTextEdit* faxMessage_ = nullptr;
  QCheckBox* flags_[kCoverFlagCount] = {};
  QLabel* currentQFileLabel_ = nullptr;
  QPushButton* addressButton_ = nullptr;
  QPushButton* changeSenderInfoButton_ = nullptr;
};

}  // namespace tv
