// Accessible names for the controls of a window: every control carries its
// caption without the & of its keyboard accelerator, for screen readers and
// for tests that drive the real window.
#pragma once

#include <QString>

class QWidget;

namespace tv {

// "&Reset The Modem Now" -> "Reset The Modem Now" ("&&" stands for "&").
QString CaptionWithoutAccelerator(const QString& caption);

// Names every button, check box, radio button and group box under root by
// its caption, and every control that a label is the buddy of by the
// label's caption; names given before are kept.
void NameControlsForAccessibility(QWidget* root);

}  // namespace tv
