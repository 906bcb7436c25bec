// "Finding Modem...Please wait": probes the six port slots for a modem that
// answers "AT" with "OK" and suggests the first one found. The search runs
// when the dialog is shown; the caller gives its port (whose slot the
// search changes: the caller selects its own slot again afterwards) and
// reads FoundPort.
#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QPushButton;

namespace tv {

class TTvComPort;

class TFindModemForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFindModemForm(QWidget* parent = nullptr);

  void SetPort(TTvComPort* port) { port_ = port; }
  // The first slot (1..6) with a modem, or -1.
  int FoundPort() const { return foundPort_; }

  // The search, run when the dialog is shown.
  void Search();

 protected:
  void showEvent(QShowEvent* event) override;
  // The dialog closes only through its button, once the search is over.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QString SlotCaption(int slot) const;
  TTvComPort* port_ = nullptr;
  int foundPort_ = -1;
  bool searching_ = false;
  std::array<QLabel*, 6> labels_{};
  QLabel* label7_;
  QLabel* label8_;
  QPushButton* okButton_;
};

}  // namespace tv
