// Showing a dialog modally. Every modal dialog of the program is shown
// through ExecDialog, so that tests can answer a dialog instead of a
// person: a hook set with SetDialogHook gets the dialog and returns its
// result (it may fill it, show it and press its buttons first).
#pragma once

#include <functional>

class QDialog;

namespace tv {

using TDialogHook = std::function<int(QDialog& dialog)>;

// QDialog::exec, or the hook's answer while one is set.
int ExecDialog(QDialog& dialog);
// Replaces exec (an empty hook brings it back).
void SetDialogHook(TDialogHook hook);

}  // namespace tv
