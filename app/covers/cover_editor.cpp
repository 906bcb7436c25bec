/*
 * Builds the cover sheet editor dialog and moves data between its widgets and cover values. The
 * constructor creates the fields, flag boxes and buttons, lays them out, and wires the phone book
 * and sender buttons to the process-wide services set through SetCoverEditorServices. Callers fill
 * the widgets through the setters, run the dialog, then read MessageLines, FlagText and
 * CoverValues back. OkButtonClick accepts only with a recipient, a fax number, and a subject or a
 * message. Each show refreshes the sender tooltip and the template label.
 */
#include "app/covers/cover_editor.h"

#include <QCheckBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "app/covers/template_chooser.h"
#include "app/shell/help_browser.h"
#include "send/ui/messages.h"
#include "send/config/configuration.h"
#include "send/ui/accessible_names.h"
#include "send/ui/modal_dialog.h"

namespace tv {

namespace {

// The topic number that the Help button passes to ShowHelpTopic.
constexpr int kHelpTopic = 1029;
// Indexed like kCoverFlagNames and flags_: entry i names the i-th flag box.
constexpr const char* kFlagObjectNames[kCoverFlagCount] = {"cUrgent", "cForReview", "cPleaseComment",
                                                           "cPleaseReply", "cPleaseRecycle"};

// A function-local static, so the services are empty until SetCoverEditorServices replaces them.
TCoverEditorServices& Services() {
  static TCoverEditorServices services;
  return services;
}

// With auto-default off, a button with focus does not take over Enter; Enter goes to the default
// Save button.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Replaces both callbacks at once. The click handlers look them up at click time, but the buttons'
// enabled state is fixed when each dialog is constructed.
void SetCoverEditorServices(TCoverEditorServices services) { Services() = std::move(services); }

TCreateEditQuickFax::TCreateEditQuickFax(QWidget* parent) : QDialog(parent) {
  setObjectName("CreateEditQuickFax");
  setWindowTitle("Fax Cover Sheet Editor");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // A maxLength of 0 leaves QLineEdit's own limit in place.
  auto line = [this](const char* name, int maxLength) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
  };
  recipient_ = line("Recipient", 0);
  recipientFax_ = line("RecipientFax", 0);
  regarding_ = line("Regarding", 0);
  notes_ = line("Notes", 50);
  codes_ = line("Codes", 25);
  faxMessage_ = new QPlainTextEdit(this);
  faxMessage_->setObjectName("FaxMessage");
  faxMessage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves focus out of the message instead of inserting a tab character.
  faxMessage_->setTabChangesFocus(true);

  addressButton_ = Button(this, "AddressButton", "&Phonebook");
  auto* explorer = Button(this, "ExplorerButton1", "&Select Fax Cover Template");
  changeSenderInfoButton_ = Button(this, "ChangeSenderInfoButton", "&Change Sender Info");
  auto* help = Button(this, "HelpButton", "&Help");
  auto* save = Button(this, "OkButton", "&Save");
  save->setDefault(true);
  auto* cancel = Button(this, "CancelButton", "Cance&l");
  // A button stays disabled for the dialog's lifetime when its service was empty at construction.
  addressButton_->setEnabled(static_cast<bool>(Services().pickRecipient));
  changeSenderInfoButton_->setEnabled(static_cast<bool>(Services().changeSenderInfo));
  connect(addressButton_, &QPushButton::clicked, this, &TCreateEditQuickFax::AddressButtonClick);
  connect(explorer, &QPushButton::clicked, this, &TCreateEditQuickFax::ExplorerButton1Click);
  connect(changeSenderInfoButton_, &QPushButton::clicked, this,
          &TCreateEditQuickFax::ChangeSenderInfoButtonClick);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(kHelpTopic, this); });
  connect(save, &QPushButton::clicked, this, &TCreateEditQuickFax::OkButtonClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The grid has five columns: labels in 0, fields spanning 1 to 3, the Phonebook button in 4. Row
  // 3 shares notes (column 1) with codes (columns 3 and 4), and columns 1 and 3 share spare width
  // 3:2.
  auto* fields = new QGridLayout;
  // The buddy lets the label's mnemonic, such as Alt+R, move focus to its field.
  auto label = [this](const char* caption, QWidget* buddy) {
    auto* l = new QLabel(caption, this);
    l->setBuddy(buddy);
    return l;
  };
  fields->addWidget(label("&Recipient:", recipient_), 0, 0);
  fields->addWidget(recipient_, 0, 1, 1, 3);
  fields->addWidget(addressButton_, 0, 4);
  fields->addWidget(label("Recipient &Fax #:", recipientFax_), 1, 0);
  fields->addWidget(recipientFax_, 1, 1, 1, 3);
  fields->addWidget(label("Re&garding:", regarding_), 2, 0);
  fields->addWidget(regarding_, 2, 1, 1, 4);
  fields->addWidget(label("&Notes:", notes_), 3, 0);
  fields->addWidget(notes_, 3, 1);
  fields->addWidget(label("Co&des:", codes_), 3, 2, Qt::AlignRight);
  fields->addWidget(codes_, 3, 3, 1, 2);
  fields->setColumnStretch(1, 3);
  fields->setColumnStretch(3, 2);

  auto* messageLabel = label("&Message:", faxMessage_);

  auto* flagGroup = new QGroupBox("Importance Flags", this);
  flagGroup->setObjectName("ImportanceFlags");
  auto* flagRow = new QHBoxLayout(flagGroup);
  // Box i shows kCoverFlagNames[i]; FlagText and SetFlagText rely on this order.
  for (int i = 0; i < kCoverFlagCount; ++i) {
    flags_[i] = new QCheckBox(kCoverFlagNames[i], flagGroup);
    flags_[i]->setObjectName(kFlagObjectNames[i]);
    flagRow->addWidget(flags_[i]);
  }
  flagRow->addStretch();

  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(new QLabel("Using Fax Cover Template:", this));
  currentQFileLabel_ = new QLabel(this);
  currentQFileLabel_->setObjectName("CurrentQFileLabel");
  QFont bold = currentQFileLabel_->font();
  bold.setBold(true);
  currentQFileLabel_->setFont(bold);
  templateRow->addWidget(currentQFileLabel_);
  templateRow->addStretch();
  templateRow->addWidget(explorer);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(changeSenderInfoButton_);
  buttons->addStretch();
  buttons->addWidget(help);
  buttons->addWidget(save);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(messageLabel);
  // A stretch of 1 gives the message all spare height when the dialog grows.
  layout->addWidget(faxMessage_, 1);
  layout->addWidget(flagGroup);
  layout->addLayout(templateRow);
  layout->addLayout(buttons);
  resize(620, 520);
  NameControlsForAccessibility(this);
  faxMessage_->setAccessibleName("Message");
  currentQFileLabel_->setAccessibleName("Using Fax Cover Template");
  // Runs last because it writes to currentQFileLabel_, which must exist first.
  SetTemplateFileName(kDefaultCoverTemplate);
}

// Stores the name and shows it at once; FormShow shows it again on each show.
void TCreateEditQuickFax::SetTemplateFileName(const QString& name) {
  templateFileName_ = name;
  currentQFileLabel_->setText(name);
}

std::vector<std::string> TCreateEditQuickFax::MessageLines() const {
  return SplitMessage(faxMessage_->toPlainText().toStdString());
}

void TCreateEditQuickFax::SetMessageLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  // Lines are joined with '\n' only. An empty list clears the message.
  faxMessage_->setPlainText(text.join('\n'));
}

std::string TCreateEditQuickFax::FlagText() const {
  std::string text;
  // One character per box, in flags_ order. Example: the first and third boxes ticked give "X X
  // ".
  for (const QCheckBox* flag : flags_) text += flag->isChecked() ? 'X' : ' ';
  return text;
}

void TCreateEditQuickFax::SetFlagText(const std::string& text) {
  // Parsing goes into a scratch TCoverValues, so a rejected text leaves every box as it was.
  TCoverValues values;
  if (!ApplyCoverFlagText(text, values)) return;
  for (int i = 0; i < kCoverFlagCount; ++i) flags_[i]->setChecked(values.Flags[i]);
}

TCoverValues TCreateEditQuickFax::CoverValues() const {
  TCoverValues values;
  // Date and time are taken at each call, in the system locale: the long date and the short time.
  const QLocale locale = QLocale::system();
  values.DateText = locale.toString(QDate::currentDate(), QLocale::LongFormat).toStdString();
  values.TimeText = locale.toString(QTime::currentTime(), QLocale::ShortFormat).toStdString();
  values.Regarding = regarding_->text().toStdString();
  values.Recipient = recipient_->text().toStdString();
  values.RecipientFax = recipientFax_->text().toStdString();
  const TConfiguration& config = Configuration();
  values.SenderName = config.UserName;
  values.SenderCompany = config.UserCompany;
  values.SenderFax = config.UserFax;
  values.SenderVoice = config.UserVoice;
  // FlagText has one character per flag, so the flags come from the boxes. The return value is not
  // checked.
  ApplyCoverFlagText(FlagText(), values);
  return values;
}

void TCreateEditQuickFax::showEvent(QShowEvent* event) {
  // The base handler runs first, then the refresh.
  QDialog::showEvent(event);
  FormShow();
}

void TCreateEditQuickFax::FormShow() {
  UpdateSenderHint();
  currentQFileLabel_->setText(templateFileName_);
}

// The tooltip lists the non-empty sender values, one per line. When all four are empty it shows a
// fixed notice instead.
void TCreateEditQuickFax::UpdateSenderHint() {
  const TConfiguration& config = Configuration();
  QStringList sender;
  for (const std::string* value : {&config.UserName, &config.UserCompany, &config.UserFax, &config.UserVoice}) {
    if (!value->empty()) sender << QString::fromStdString(*value);
  }
  changeSenderInfoButton_->setToolTip(sender.isEmpty() ? QString("No sender information entered")
                                                       : sender.join('\n'));
}

// The checks run in order. The first that fails shows its notice, focuses its field and returns,
// so the dialog stays open.
void TCreateEditQuickFax::OkButtonClick() {
  if (recipient_->text().isEmpty()) {
    ShowInformation(this, "Please enter a recipient");
    recipient_->setFocus();
    return;
  }
  if (recipientFax_->text().isEmpty()) {
    ShowInformation(this, "Please enter a recipient fax number");
    recipientFax_->setFocus();
    return;
  }
  if (regarding_->text().isEmpty() && MessageLines().empty()) {
    ShowInformation(this, "Please enter text for the \"regarding\" field\nand/or enter a message");
    regarding_->setFocus();
    return;
  }
  accept();
}

void TCreateEditQuickFax::AddressButtonClick() {
  if (!Services().pickRecipient) return;
  QString name, phone;
  // Both fields are overwritten only when the picker returns true; a cancelled pick leaves them
  // alone.
  if (Services().pickRecipient(this, name, phone)) {
    recipient_->setText(name);
    recipientFax_->setText(phone);
  }
}

void TCreateEditQuickFax::ChangeSenderInfoButtonClick() {
  if (Services().changeSenderInfo) Services().changeSenderInfo(this);
  // Runs even when the service is empty or returns false, so the tooltip always matches the
  // current configuration.
  UpdateSenderHint();
}

void TCreateEditQuickFax::ExplorerButton1Click() {
  TPreviewQuickFaxForms chooser(this);
  chooser.SetTemplateFileName(templateFileName_);
  // The chooser opens on the current template. Only an accepted choice replaces it.
  if (ExecDialog(chooser) == QDialog::Accepted) SetTemplateFileName(chooser.TemplateFileName());
}

}  // namespace tv
