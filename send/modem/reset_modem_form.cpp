/*
 * Builds the Modem Reset dialog and runs its reset. The chosen slot's device is opened on the
 * dialog's own port, the reset string is sent, and the outcome is shown in the status panel.
 * RunModemResetDialog fills the dialog from the configuration before it runs and writes back the
 * reset string and the always-use setting afterwards. Each button's id is its 0-based slot index,
 * so ComPortIndex returns checkedId with no mapping.
 */
#include "send/modem/reset_modem_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/fax/qt_com_port.h"
#include "send/modem/modem_port.h"
#include "send/ui/accessible_names.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"

namespace tv {

TResetModemForm::TResetModemForm(QWidget* parent, TEventLoop* loop)
    : TModemDialog(parent),
      port_(loop ? new TTvQtComPort(*loop, this) : new TTvQtComPort(this)) {
  setObjectName("ResetModemForm");
  setWindowTitle("Modem Reset");
  port_->setObjectName("TvComPort1");
  // The same port settings as the send dialog's.
  SetWindowPortDefaults(*port_);
  port_->SetTraceSize(32000);

  auto* label1 = new QLabel("Reset the modem on communications port:", this);
  label1->setObjectName("Label1");
  // The slots with their devices, in rows of three.
  auto* group = new QGroupBox(this);
  group->setObjectName("ComPort");
  group->setAccessibleName("Communications port");
  auto* grid = new QGridLayout(group);
  comPort_ = new QButtonGroup(this);
  // Ids run 0..kPortSlots-1; the grid puts index 4 at row 4/3 = 1, column 4%3 = 1.
  for (int slot = 0; slot < kPortSlots; ++slot) {
    auto* radio = new QRadioButton(QString::fromStdString(PortCaption(Configuration(), slot)));
    radio->setObjectName(QString("Com%1").arg(slot + 1));
    comPort_->addButton(radio, slot);
    grid->addWidget(radio, slot / 3, slot % 3);
  }
  // Slot 0 starts checked, so ComPortIndex has a slot even when SetComPortIndex is never called.
  comPort_->button(0)->setChecked(true);

  auto* label2 = new QLabel("Use the following reset string:", this);
  label2->setObjectName("Label2");
  resetString_ = new QLineEdit("AT&F", this);
  resetString_->setObjectName("ResetString");
  label2->setBuddy(resetString_);
  alwaysUse_ =
      new QCheckBox("Always use this reset string before sending or receiving faxes", this);
  alwaysUse_->setObjectName("AlwaysUse");

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  status_ = new QLabel(panel);
  status_->setObjectName("Status");
  status_->setWordWrap(true);
  // Four lines of height leave room for the longer open-failure messages.
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 4);
  status_->setAccessibleName("Status");
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->addWidget(status_);

  resetButton_ = new QPushButton("&Reset The Modem Now", this);
  resetButton_->setObjectName("Helpbutton");
  okButton_ = new QPushButton("&Ok", this);
  okButton_->setObjectName("OkButton");
  okButton_->setDefault(true);
  connect(resetButton_, &QPushButton::clicked, this, &TResetModemForm::ResetClick);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(resetButton_);
  buttons->addWidget(okButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label1);
  layout->addWidget(group);
  layout->addWidget(label2);
  layout->addWidget(resetString_);
  layout->addWidget(alwaysUse_);
  layout->addWidget(panel);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

int TResetModemForm::ComPortIndex() const { return comPort_->checkedId(); }

void TResetModemForm::SetComPortIndex(int index) {
  // An index with no button leaves the current choice as it is.
  if (QAbstractButton* button = comPort_->button(index)) button->setChecked(true);
}

QString TResetModemForm::ResetString() const { return resetString_->text(); }
void TResetModemForm::SetResetString(const QString& text) { resetString_->setText(text); }
bool TResetModemForm::AlwaysUse() const { return alwaysUse_->isChecked(); }
void TResetModemForm::SetAlwaysUse(bool on) { alwaysUse_->setChecked(on); }
QString TResetModemForm::StatusText() const { return status_->text(); }

void TResetModemForm::ResetClick() {
  // A call made while a reset is already running returns at once.
  if (Busy()) return;
  // The busy flag blocks Escape and closing, and Ok is disabled, until EndModemWork has closed the
  // port.
  SetBusy(true);
  okButton_->setEnabled(false);
  status_->setText("Opening Com Port...please wait");
  // repaint paints at once instead of waiting for the event loop, so the text is visible while the
  // port opens.
  status_->repaint();
  try {
    // The port is pointed at the checked slot every time, because the choice may change between
    // clicks.
    SelectPortSlot(*port_, ComPortIndex() + 1);
    QString message;
    if (!OpenModemPort(*port_, message)) {
      status_->setText(message);
    } else {
      QString command = resetString_->text();
      const bool reset = SendModemCommand(*port_, command);
      status_->setText(reset ? "Modem reset" : "Unable to reset modem");
      // SendModemCommand may have put "AT" in front; writing the command back shows the string
      // that was actually sent.
      resetString_->setText(command);
    }
  } catch (const std::exception& e) {
    status_->setText(QString::fromUtf8(e.what()));
  }
  // Reached after a success, a failed open or any caught exception, so the port is closed before
  // Ok is enabled again.
  EndModemWork(*port_);
  okButton_->setEnabled(true);
  SetBusy(false);
}

void RunModemResetDialog(QWidget* parent) {
  LoadConfiguration();
  TConfiguration& config = Configuration();
  TResetModemForm form(parent);
  // A configured port outside 0..kPortSlots-1, such as -1, falls back to slot 0.
  form.SetComPortIndex(config.ComPort >= 0 && config.ComPort < kPortSlots ? config.ComPort : 0);
  form.SetResetString(QString::fromStdString(config.ResetString));
  form.SetAlwaysUse(config.ResetAlways);
  CenterDialog(&form);
  // The values are read back however the dialog ended, whether by Ok or by Escape.
  ExecDialog(form);
  config.ResetString = form.ResetString().toStdString();
  config.ResetAlways = form.AlwaysUse();
  try {
    // A failed save is shown to the user rather than leaving this function as an exception.
    SaveConfiguration();
  } catch (const std::exception& e) {
    ShowInformation(parent, QString::fromUtf8(e.what()));
  }
}

}  // namespace tv
