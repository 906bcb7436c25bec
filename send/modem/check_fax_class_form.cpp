/*
 * Builds the fax class dialog and runs its check. CheckClasses selects slot portNumber_ on port_,
 * opens the modem and resets it, then asks the send component fax_ for the set of classes the
 * modem reports. It shows each class as supported or not and picks a recommendation. Without a
 * port the check does nothing; without a send component the set is empty and the classes show as
 * unknown. The busy flag keeps a second check from starting while one runs, and after the check
 * the modem work is ended and the Ok button appears.
 */
#include "send/modem/check_fax_class_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/serial/com_port.h"
#include "send/fax/send_fax.h"
#include "send/modem/modem_port.h"
#include "send/ui/accessible_names.h"
#include "send/ui/busy_cursor.h"

namespace tv {

TCheckFaxClassForm::TCheckFaxClassForm(QWidget* parent)
    : TModemDialog(parent) {
  setObjectName("CheckFaxClassForm");
  setWindowTitle("Finding Fax Class...Please wait");
  auto* layout = new QVBoxLayout(this);
  // Creates a label, sets the caller's member pointer through the reference, names it and adds it
  // to the layout in call order.
  const auto add = [&](QLabel*& label, const QString& text, const char* name) {
    label = new QLabel(text, this);
    label->setObjectName(name);
    layout->addWidget(label);
  };
  add(label8_, "Fax Classes:", "Label8");
  add(label1_, "Class 1 :", "Label1");
  add(label2_, "Class 2 :", "Label2");
  add(label3_, "Class 2.0 :", "Label3");
  add(status_, "Testing Fax Classes...please wait.", "Status");
  status_->setWordWrap(true);
  // Reserves five lines for the status text, which with the recommendation runs over several
  // lines.
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 5);
  okButton_ = new QPushButton("Ok", this);
  okButton_->setObjectName("OkButton");
  okButton_->setVisible(false);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(okButton_, 0, Qt::AlignHCenter);
  setFixedWidth(440);
  NameControlsForAccessibility(this);
}

void TCheckFaxClassForm::SetStatus(const QString& text) {
  status_->setText(text);
  // The check runs synchronously on the user-interface thread, so repaint draws the text now,
  // before the next blocking step.
  status_->repaint();
}

void TCheckFaxClassForm::ShowUnknown() {
  label1_->setText("Class 1   : unknown");
  label2_->setText("Class 2   : unknown");
  label3_->setText("Class 2.0 : unknown");
}

void TCheckFaxClassForm::CheckClasses() {
  if (Busy() || !port_) return;
  SetBusy(true);
  // A check that fails leaves the recommendation at -1 with an empty name.
  recommendedClassName_.clear();
  recommendedClass_ = -1;
  okButton_->setVisible(false);
  const QString n = QString::number(portNumber_);
  try {
    TBusyCursor busy;
    SetStatus("Opening Com Port...please wait");
    SelectPortSlot(*port_, portNumber_);
    QString message;
    if (!OpenModemPort(*port_, message)) {
      status_->setText(message);
      ShowUnknown();
    } else {
      SendFactoryReset(*port_);
      // The class flags are reset only once the port has opened; a failed open leaves them as the
      // previous check set them.
      class1_ = class2_ = class2_0_ = false;
      SetStatus("Querying modem Fax Class support...");
      QString result;
      try {
        // Without a send component the empty set leads to the "Unable to determine" message.
        const TFaxClassSet classes = fax_ ? fax_->QueryModemClasses() : TFaxClassSet();
        class1_ = classes.Has(fcClass1);
        class2_ = classes.Has(fcClass2);
        class2_0_ = classes.Has(fcClass2_0);
        if (!classes.Empty()) result = "OK";
      } catch (const std::exception&) {
      }
      // result stays empty when the query threw or returned an empty set. The message then names
      // the slot: portNumber_ 3 gives "... on Com 3".
      if (result.isEmpty()) result = "Unable to determine Fax Class support from modem on Com " + n;
      SetStatus("");
      if (result != "OK") {
        status_->setText(result);
        ShowUnknown();
      } else {
        label3_->setText(class2_0_ ? "Class 2.0 : Supported" : "Class 2.0 : Not Supported");
        label2_->setText(class2_ ? "Class 2   : Supported" : "Class 2   : Not Supported");
        label1_->setText(class1_ ? "Class 1   : Supported" : "Class 1   : Not Supported");
        // The preference is Class 2.0, then Class 2, then Class 1. recommendedClass_ numbers them
        // 2, 1, 0, not by their TFaxClass ordinals. For example, a set with bits 4 and 8 (Class 1
        // and 2) recommends Class 2 with the value 1. Class 2.0 is marked in bold instead of with
        // a text suffix. A set holding none of the three classes makes no recommendation.
        if (class2_0_) {
          recommendedClass_ = 2;
          recommendedClassName_ = "Class 2.0";
          QFont bold = label3_->font();
          bold.setBold(true);
          label3_->setFont(bold);
        } else if (class2_) {
          recommendedClass_ = 1;
          recommendedClassName_ = "Class 2";
          label2_->setText(label2_->text() + " (recommended)");
        } else if (class1_) {
          recommendedClass_ = 0;
          recommendedClassName_ = "Class 1";
          label1_->setText(label1_->text() + " (recommended)");
        }
        repaint();
        status_->setText("Try using the recommended Fax Class (" + recommendedClassName_ +
                         ") or auto detect. " + "If you experience problems, try Class 1." +
                         "\n" + "\n" +
                         "(note: US Robotics users should read the help section on "
                         "troubleshooting)");
      }
    }
  } catch (const std::exception& e) {
    // The exception's text replaces the status, and the class labels keep what they showed.
    status_->setText(QString::fromUtf8(e.what()));
  }
  // Reached after success and after a caught failure alike, so the port is left closed either way.
  EndModemWork(*port_);
  okButton_->setVisible(true);
  setWindowTitle("Check Fax Class");
  SetBusy(false);
}

}  // namespace tv
