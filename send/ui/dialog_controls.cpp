/*
 * Makes named line edits and push buttons. A maxLength of 0 or below keeps the edit's default
 * limit, and auto-default is turned off on every button.
 */
#include "send/ui/dialog_controls.h"

#include <QLineEdit>
#include <QPushButton>

namespace tv {

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text, int maxLength) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  return edit;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace tv
