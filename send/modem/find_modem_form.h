// "Finding Modem...Please wait": probes the six port slots for a modem that
// answers "AT" with "OK" and suggests the first one found. A slot set to the
// virtual test line is shown as such and not probed. The search runs
// when the dialog is shown; the caller gives its port (whose slot the
// search changes: the caller selects its own slot again afterwards) and
// reads FoundPort.
#pragma once

#include <array>

#include "send/modem/modem_dialog.h"

class QLabel;
class QPushButton;

namespace tv {

class TTvComPort;

class TFindModemForm : public TModemDialog {
  Q_OBJECT

 public:
  explicit TFindModemForm(QWidget* parent = nullptr);

  void SetPort(TTvComPort* port) { port_ = port; }
  // The first slot (1..6) with a modem, or -1.
  int FoundPort() const { return foundPort_; }

  // The search, run when the dialog is shown.
  void Search();

 protected:
  void Activated() override { Search(); }

 private:
  QString SlotCaption(int slot) const;
  TTvComPort* port_ = nullptr;
  int foundPort_ = -1;
  std::array<QLabel*, 6> labels_{};
  QLabel* label7_;
  QLabel* label8_;
  QPushButton* okButton_;
};

}  // namespace tv
