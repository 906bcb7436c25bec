// Controls of the dialogs made the same way everywhere: named for the
// window's tests and screen readers, buttons that never become the default
// by taking the focus.
#pragma once

#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace tv {

// A line edit named `name` holding `text`, cut to maxLength characters when
// it is above 0.
QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text, int maxLength = 0);

// A push button named `name` with its caption (an & marks its key).
QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption);

}  // namespace tv
