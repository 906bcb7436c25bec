/*
 * Sets the wait override cursor only when a GUI application object exists. The destructor restores
 * it only if the constructor set it, so the override stack stays balanced.
 */
#include "send/ui/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace tv {

TBusyCursor::TBusyCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    set_ = true;
  }
}

TBusyCursor::~TBusyCursor() {
  if (set_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace tv
