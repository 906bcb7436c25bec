// "Modem Reset": sends a reset command to the modem on a chosen port and
// keeps the reset settings of the configuration. RunModemResetDialog is
// behind every "Modem Reset" button and menu item.
#pragma once

#include "send/modem/modem_dialog.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tv {

class TEventLoop;
class TTvQtComPort;

class TResetModemForm : public TModemDialog {
  Q_OBJECT

 public:
  // The dialog's own port runs on loop (the program's Qt loop by default).
  explicit TResetModemForm(QWidget* parent = nullptr, TEventLoop* loop = nullptr);

  TTvQtComPort& Port() { return *port_; }
  // The port slot 0..5 chosen.
  int ComPortIndex() const;
  void SetComPortIndex(int index);
  QString ResetString() const;
  void SetResetString(const QString& text);
  bool AlwaysUse() const;
  void SetAlwaysUse(bool on);
  QString StatusText() const;

  // "&Reset The Modem Now".
  void ResetClick();

 private:
  TTvQtComPort* port_;
  QButtonGroup* comPort_;
  QLineEdit* resetString_;
  QCheckBox* alwaysUse_;
  QLabel* status_;
  QPushButton* resetButton_;
  QPushButton* okButton_;
};

// Reads ZT.INI again (unsaved changes to the configuration are dropped),
// shows the dialog with the configured port and reset settings, then keeps
// the reset string and "always" setting and saves the configuration. The
// port chosen in the dialog is not kept.
void RunModemResetDialog(QWidget* parent = nullptr);

}  // namespace tv
