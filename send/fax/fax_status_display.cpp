/*
 * Base behaviour of a fax status display. The constructor announces the display to neighbouring
 * fax components. The window setters store their value and apply it to whatever window the
 * concrete display returns from DisplayWindow, which may be null.
 */
#include "send/fax/fax_status_display.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "send/fax/abstract_fax.h"

namespace tv {

TTvAbstractFaxStatus::TTvAbstractFaxStatus(QObject* parent) : QObject(parent) {
  // Lets a fax component already beside the display attach it.
  TTvCustomAbstractFax::NotifyInserted(this);
}

TTvAbstractFaxStatus::~TTvAbstractFaxStatus() = default;

void TTvAbstractFaxStatus::OpenDisplay() {
  CreateDisplay();
  if (QWidget* window = DisplayWindow()) visible_ = window->isVisible();
}

void TTvAbstractFaxStatus::SetPosition(TPosition position) {
  position_ = position;
  ApplyPosition();
}

// The 3-D look is the platform style's; the setting is kept for callers.
void TTvAbstractFaxStatus::SetCtl3D(bool on) { ctl3D_ = on; }

void TTvAbstractFaxStatus::SetVisible(bool on) {
  visible_ = on;
  if (QWidget* window = DisplayWindow()) {
    if (on) ShowDisplay();
    else window->hide();
  }
}

void TTvAbstractFaxStatus::ShowDisplay() {
  QWidget* window = DisplayWindow();
  if (!window) return;
  visible_ = true;
  window->adjustSize();
  ApplyPosition();
  window->show();
  // Raising is skipped under the offscreen platform.
  if (QGuiApplication::platformName() != "offscreen") window->raise();
}

void TTvAbstractFaxStatus::ApplyPosition() {
  QWidget* window = DisplayWindow();
  // Only poScreenCenter moves the window; every other position leaves it where it is.
  if (!window || position_ != poScreenCenter) return;
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Takes the larger of the frame size and the size hint, so a window not yet shown is centred by
  // its expected size. For example, on a 1920×1040 area a 400×300 window goes to (760, 370).
  const QSize size = window->frameGeometry().size().expandedTo(window->sizeHint());
  window->move(area.left() + (area.width() - size.width()) / 2,
               area.top() + (area.height() - size.height()) / 2);
}

}  // namespace tv
