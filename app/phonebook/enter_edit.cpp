/*
 * Makes Enter move focus on to the next field, as Tab does, in a one-line edit.
 */
#include "app/phonebook/enter_edit.h"

#include <QKeyEvent>

namespace tv {

void TEnterEdit::keyPressEvent(QKeyEvent* event) {
  // Keypad Enter counts too; Enter with Shift or Ctrl goes on to QLineEdit.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    focusNextChild();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace tv
