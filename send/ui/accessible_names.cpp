/*
 * Strips the & accelerator marks from captions and gives every button, group box and label buddy
 * under a widget an accessible name taken from its caption. A name that is already set is left as
 * it is.
 */
#include "send/ui/accessible_names.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace tv {

QString CaptionWithoutAccelerator(const QString& caption) {
  QString text;
  text.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // A lone & is dropped, including one at the very end. "&&" gives one & and skips the second
    // mark, so "A&&&B" becomes "A&B".
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') text += '&';
      else continue;
      ++i;
      continue;
    }
    text += caption[i];
  }
  return text;
}

void NameControlsForAccessibility(QWidget* root) {
  const auto name = [](QWidget* w, const QString& caption) {
    if (w->accessibleName().isEmpty()) w->setAccessibleName(CaptionWithoutAccelerator(caption));
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) name(button, button->text());
    else if (auto* group = qobject_cast<QGroupBox*>(w)) name(group, group->title());
    else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
      name(label->buddy(), label->text());
  }
}

}  // namespace tv
