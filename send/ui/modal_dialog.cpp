/*
 * Runs a dialog with exec, unless a process-wide hook is set; the hook's return value then stands
 * as the dialog's result.
 */
#include "send/ui/modal_dialog.h"

#include <QDialog>

namespace tv {

namespace {
TDialogHook& Hook() {
  static TDialogHook hook;
  return hook;
}
}  // namespace

int ExecDialog(QDialog& dialog) {
  if (Hook()) return Hook()(dialog);
  return dialog.exec();
}

void SetDialogHook(TDialogHook hook) { Hook() = std::move(hook); }

}  // namespace tv
