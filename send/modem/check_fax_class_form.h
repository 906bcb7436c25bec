// "Finding Fax Class...Please wait": asks the modem which fax classes it
// supports (AT+FCLASS=? through the caller's send component) and recommends
// one: Class 2.0, else Class 2, else Class 1. The check runs when the dialog
// is shown and leaves the port closed.
#pragma once

#include "send/modem/modem_dialog.h"

class QLabel;
class QPushButton;

namespace tv {

class TTvComPort;
class TTvCustomSendFax;

class TCheckFaxClassForm : public TModemDialog {
  Q_OBJECT

 public:
  explicit TCheckFaxClassForm(QWidget* parent = nullptr);

  void SetPort(TTvComPort* port) { port_ = port; }
  // The send component that asks the modem; its port is the one above.
  void SetFax(TTvCustomSendFax* fax) { fax_ = fax; }
  // The port slot 1..6.
  void SetPortNumber(int number) { portNumber_ = number; }

  // 0 Class 1, 1 Class 2, 2 Class 2.0, -1 none.
  int RecommendedClass() const { return recommendedClass_; }
  // "Class 1", "Class 2", "Class 2.0" or empty.
  QString RecommendedClassName() const { return recommendedClassName_; }
  bool Class1() const { return class1_; }
  bool Class2() const { return class2_; }
  bool Class2_0() const { return class2_0_; }

  // The check, run when the dialog is shown.
  void CheckClasses();

 protected:
  void Activated() override { CheckClasses(); }

 private:
  void ShowUnknown();
  void SetStatus(const QString& text);
  TTvComPort* port_ = nullptr;
  TTvCustomSendFax* fax_ = nullptr;
  int portNumber_ = 1;
  bool class1_ = false, class2_ = false, class2_0_ = false;
  int recommendedClass_ = -1;
  QString recommendedClassName_;
  QLabel* label1_;
  QLabel* label2_;
  QLabel* label3_;
  QLabel* status_;
  QLabel* label8_;
  QPushButton* okButton_;
};

}  // namespace tv
