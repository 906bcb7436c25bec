/*
 * Sends information boxes and yes/no questions through a process-wide hook when one is set, and
 * through QMessageBox otherwise. Error codes are turned into text, with a general message when a
 * code has none.
 */
#include "send/ui/messages.h"

#include <QMessageBox>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace {
TMessageHook& Hook() {
  static TMessageHook hook;
  return hook;
}
}  // namespace

void SetMessageHook(TMessageHook hook) { Hook() = std::move(hook); }

void ShowInformation(QWidget* parent, const QString& text) {
  if (Hook()) {
    Hook()(TMessageKind::mkInformation, "Information", text);
    return;
  }
  QMessageBox::information(parent, "Information", text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text, bool yesIsDefault) {
  // With a hook set, its return value is the answer and yesIsDefault plays no part.
  if (Hook()) return Hook()(TMessageKind::mkQuestion, caption, text);
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                               yesIsDefault ? QMessageBox::Yes : QMessageBox::No) ==
         QMessageBox::Yes;
}

QString ErrorMessageText(int code) {
  const std::string text = ErrorText(code);
  // When ErrorText gives an empty string, kGenericErrorMessage is used in its place.
  return QString::fromStdString(text.empty() ? std::string(kGenericErrorMessage) : text);
}

}  // namespace tv
