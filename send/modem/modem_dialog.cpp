/*
 * Holds what the modem dialogs share: the work in Activated is queued after each show, and while
 * busy_ is set Escape and window closing are refused.
 */
#include "send/modem/modem_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "send/modem/modem_port.h"

namespace tv {

TModemDialog::TModemDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

void TModemDialog::EndModemWork(TTvComPort& port) {
  QApplication::beep();
  ClosePortQuietly(port);
  repaint();
}

void TModemDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A zero-delay timer runs Activated only after the show event has returned, so the window is
  // already up when the modem work starts.
  QTimer::singleShot(0, this, &TModemDialog::Activated);
}

void TModemDialog::reject() {
  if (!busy_) QDialog::reject();
}

void TModemDialog::closeEvent(QCloseEvent* event) {
  if (busy_) event->ignore();
  else QDialog::closeEvent(event);
}

}  // namespace tv
