// "Received Fax Notes": the one-line notes of a received fax, edited from
// the incoming list. "&Accept" ends it with OK, "Cance&l" with cancel.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tv {

class TEditReceiveNotes : public QDialog {
  Q_OBJECT

 public:
  explicit TEditReceiveNotes(QWidget* parent = nullptr);

  // "From: " + the sender, above the edit.
  QLabel& Descript() { return *descript_; }
  // At most 60 characters, the field's width.
  QLineEdit& Notes() { return *notes_; }

 private:
  QLabel* descript_;
  QLineEdit* notes_;
};

}  // namespace tv
