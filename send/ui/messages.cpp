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

// Messages carry names from files and from the far end (a station id, a
// file in the send folder): they are shown as the text they are, never
// read as markup.

void ShowInformation(QWidget* parent, const QString& text) {
  if (Hook()) {
    Hook()(TMessageKind::mkInformation, "Information", text);
    return;
  }
  QMessageBox box(QMessageBox::Information, "Information", text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text, bool yesIsDefault) {
  if (Hook()) return Hook()(TMessageKind::mkQuestion, caption, text);
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

QString ErrorMessageText(int code) {
  const std::string text = ErrorText(code);
  return QString::fromStdString(text.empty() ? std::string(kGenericErrorMessage) : text);
}

}  // namespace tv
