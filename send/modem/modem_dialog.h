// What the three modem dialogs share: a fixed-size dialog without title-bar
// buttons that cannot be closed while it talks to the modem, and whose work
// may start each time it is shown.
#pragma once

#include <QDialog>

namespace tv {

class TTvComPort;

class TModemDialog : public QDialog {
  Q_OBJECT

 protected:
  explicit TModemDialog(QWidget* parent);

  // Runs each time the dialog is shown, once the window is up.
  virtual void Activated() {}

  // While busy, Escape and the window manager do not close the dialog.
  bool Busy() const { return busy_; }
  void SetBusy(bool busy) { busy_ = busy; }
  // The end of a piece of modem work: a beep, the port closed (a failure to
  // close it is of no interest here) and the window painted.
  void EndModemWork(TTvComPort& port);

  void showEvent(QShowEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool busy_ = false;
};

}  // namespace tv
