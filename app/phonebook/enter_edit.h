// TEnterEdit: a one-line edit in which Enter moves on to the next field of
// its window, as Tab does; every other key works as in any edit.
#pragma once

#include <QLineEdit>

namespace tv {

class TEnterEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tv
