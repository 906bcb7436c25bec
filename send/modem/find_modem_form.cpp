/*
 * Builds the find-modem dialog, with one label per port slot 1..6, and runs the search. Search
 * walks the slots in order and skips any whose configured device is the virtual test line. It
 * opens each other slot on port_, sends "AT", labels the slot by the result and closes the port
 * again. The first slot that answers becomes foundPort_, and the closing message depends on it and
 * on whether any port reported being already open. Without port_ the search does nothing.
 */
#include "send/modem/find_modem_form.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/serial/com_port.h"
#include "send/config/configuration.h"
#include "send/modem/modem_port.h"
#include "send/ui/accessible_names.h"
#include "send/ui/busy_cursor.h"
#include "send/virtual/virtual_fax_line.h"

namespace tv {

TFindModemForm::TFindModemForm(QWidget* parent)
    : TModemDialog(parent) {
  setObjectName("FindModemForm");
  setWindowTitle("Finding Modem...Please wait");
  auto* layout = new QVBoxLayout(this);
  label8_ = new QLabel("Communications Ports:", this);
  label8_->setObjectName("Label8");
  layout->addWidget(label8_);
  for (int i = 0; i < 6; ++i) {
    // labels_ index i holds slot i + 1.
    labels_[static_cast<size_t>(i)] = new QLabel(SlotCaption(i + 1), this);
    labels_[static_cast<size_t>(i)]->setObjectName(QString("Label%1").arg(i + 1));
    layout->addWidget(labels_[static_cast<size_t>(i)]);
  }
  label7_ = new QLabel("Testing Communications ports...please wait.", this);
  label7_->setObjectName("Label7");
  label7_->setWordWrap(true);
  label7_->setMinimumHeight(label7_->fontMetrics().lineSpacing() * 4);
  layout->addWidget(label7_);
  okButton_ = new QPushButton("Ok", this);
  okButton_->setObjectName("OkButton");
  okButton_->setVisible(false);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(okButton_, 0, Qt::AlignHCenter);
  setFixedWidth(440);
  NameControlsForAccessibility(this);
}

// "Com 1 (/dev/ttyACM0):": the slot with its device.
QString TFindModemForm::SlotCaption(int slot) const {
  // Configuration devices are indexed from 0 and slots from 1, so slot 1 reads index 0.
  return QString("Com %1 (%2):")
      .arg(slot)
      .arg(QString::fromStdString(PortDevice(Configuration(), slot - 1)));
}

void TFindModemForm::Search() {
  if (Busy() || !port_) return;
  SetBusy(true);
  okButton_->setVisible(false);
  // -1 means no modem found yet.
  foundPort_ = -1;
  bool portBusy = false;
  {
    TBusyCursor busy;
    try {
      // Every slot is tested, but only the first one that answers is recorded; later answering
      // slots are labelled MODEM too.
      for (int i = 1; i <= 6; ++i) {
        QLabel* label = labels_[static_cast<size_t>(i - 1)];
        label->setText(SlotCaption(i) + " TESTING");
        // The open below blocks, so repaint puts "TESTING" on screen first.
        label->repaint();
        QString text = SlotCaption(i) + " ";
        // The virtual test line is no modem to find: it is not started.
        if (IsVirtualDevice(PortDevice(Configuration(), i - 1))) {
          label->setText(text + "Virtual test line");
          continue;
        }
        SelectPortSlot(*port_, i);
        try {
          port_->SetOpen(true);
          // A port that does not open, or a modem that gives no OK, is labelled Unknown.
          if (port_->Open() && ModemAnswersOk(*port_, "AT\r", 18)) {
            text += "MODEM";
            if (foundPort_ == -1) foundPort_ = i;
          } else {
            text += "Unknown";
          }
        } catch (const ETvException& e) {
          const int code = e.ErrorCode();
          // A hardware error and an already-open port are both read as a port in use; portBusy
          // then selects the closing message that asks for other programs to be closed.
          if (code == ecHardware || code == ecAlreadyOpen) {
            text += "Port is already open (could be modem)";
            portBusy = true;
          } else if (code == ecBadId) {
            text += "Port does not exist";
          } else {
            // Codes with no error text show "Unknown Error"; the others show the exception's own
            // text.
            const std::string message = ErrorText(code).empty() ? "" : e.what();
            text += message.empty() ? QString("Unknown Error") : QString::fromStdString(message);
          }
        } catch (const std::exception& e) {
          text += "ERROR: " + QString::fromUtf8(e.what());
        }
        // The port is closed after every tested slot, including slots that failed to open, before
        // the next slot is selected.
        ClosePortQuietly(*port_);
        label->setText(text);
      }
    } catch (const std::exception&) {
      // The result below covers the ports tested so far.
    }
  }
  const QString n = QString::number(foundPort_);
  // A found modem takes precedence over a busy port in the closing message.
  if (foundPort_ > 0) {
    label7_->setText("A modem was found on Com Port " + n + ". " +
                     "We suggest setting the Port as Com " + n + ".");
  } else if (portBusy) {
    label7_->setText(
        "No modem found. Please make sure that all communication programs (internet, AOL, etc) "
        "are closed, and then try again. If you know which Com port your modem uses, you can "
        "also just set the Port to that setting");
  } else {
    label7_->setText(
        "No modem found. If you know which Com port your modem uses, you can also just set the "
        "Port to that setting");
  }
  okButton_->setVisible(true);
  setWindowTitle("Find Modem");
  // The beep marks the end of the search, which ran with the dialog blocked.
  QApplication::beep();
  SetBusy(false);
}

}  // namespace tv
