/*
 * Shows a fax's progress in a modeless status window and ties that window to the fax status
 * component. TTvFaxStatus creates a TStandardFaxDisplay under the window of its nearest widget
 * parent and passes each status update on to it. On the first update it binds the fax, clears the
 * counters and shows the window; on the last it hides the window; between them UpdateValues copies
 * the fax's fields into the labels. The display drives two counters from status codes: the elapsed
 * call time and the busy-retry countdown.
 */
#include "send/status/fax_status.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/loop/tick_clock.h"
#include "send/fax/abstract_fax.h"
#include "send/fax/send_fax.h"
#include "send/ui/accessible_names.h"

namespace tv {

namespace {

// Status codes that start and stop the counters.
constexpr int kBusyWaiting = 3;
constexpr int kUserAbort = 42;
constexpr int kFaxSent = 43;
constexpr int kGotHangupCode = 28;
constexpr int kConnectionParams = 40;
constexpr int kGotStationId = 41;

QFrame* Panel(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  return frame;
}

}  // namespace

QString MinutesSecondsText(int64_t seconds) {
  // Minutes are not padded, seconds take two digits, and the whole is right-justified to six
  // characters: 125 gives "  2:05", and a negative count gives "  0:00".
  if (seconds < 0) seconds = 0;
  return QString("%1:%2")
      .arg(seconds / 60)
      .arg(seconds % 60, 2, 10, QChar('0'))
      .rightJustified(6, ' ');
}

QString ShortFileNameText(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // Only the file name is shown; a 25-character name shows its first 20 characters followed by
  // "...".
  return name.size() > 20 ? name.left(20) + "..." : name;
}

// --- The window ---------------------------------------------------------------

TStandardFaxDisplay::TStandardFaxDisplay(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("StandardFaxDisplay");
  setWindowTitle("Fax Status");
  setModal(false);

  auto* call = Panel(this, "fsPanel1");
  auto* callGrid = new QGridLayout(call);
  fsPhoneNumber_ = AddValue(callGrid, "Phone number:", "fsPhoneNumber", "555-1212");
  // The file-name rows are created hidden and nothing here shows them, though UpdateValues still
  // fills them.
  fsFaxFileName_ = AddValue(callGrid, "Fax file name:", "fsFaxFileName", "noname", true);
  fsCoverFileName_ = AddValue(callGrid, "Cover file name:", "fsCoverFileName", "noname", true);
  fsTotalPages_ = AddValue(callGrid, "Total pages:", "fsTotalPages", "99");
  fsDialAttempt_ = AddValue(callGrid, "Dial attempt:", "fsDialAttempt", "1");

  auto* link = Panel(this, "fsPanel2");
  auto* linkGrid = new QGridLayout(link);
  fsRemoteID_ = AddValue(linkGrid, "Remote ID:", "fsRemoteID", "remoteid");
  fsConnectBPS_ = AddValue(linkGrid, "Connect BPS:", "fsConnectBPS", "9600");
  fsResolution_ = AddValue(linkGrid, "Resolution:", "fsResolution", "Normal");
  fsWidth_ = AddValue(linkGrid, "Width:", "fsWidth", "1728");
  fsErrorControl_ = AddValue(linkGrid, "Error control:", "fsErrorControl", "off");

  auto* page = Panel(this, "fsPanel3");
  auto* pageGrid = new QGridLayout(page);
  fsCurrentPage_ = AddValue(pageGrid, "Current page:", "fsCurrentPage", "1");
  fsPageLength_ = AddValue(pageGrid, "Page length:", "fsPageLength", "9999");

  auto* transfer = Panel(this, "fsPanel4");
  auto* transferGrid = new QGridLayout(transfer);
  fsBytesTransferred_ =
      AddValue(transferGrid, "Bytes transferred:", "fsBytesTransferred", "9999");
  fsElapsedTime_ = AddValue(transferGrid, "Elapsed time:", "fsElapsedTime", "99:99");

  auto* status = Panel(this, "fsPanel5");
  auto* statusGrid = new QGridLayout(status);
  fsStatusMsg_ = AddValue(statusGrid, "Status:", "fsStatusMsg", "OK");
  fsStatusMsg_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusGrid->setColumnStretch(1, 1);

  // The progress panel: the meter sits at a fixed place beside its label.
  auto* progress = Panel(this, "fsPanel6");
  // The fixed size and geometries place the meter without a layout.
  progress->setFixedSize(510, 34);
  fsLabel19_ = new QLabel("Page progress:", progress);
  fsLabel19_->setObjectName("fsLabel19");
  fsLabel19_->setGeometry(8, 7, 110, 20);
  meter_ = new QProgressBar(progress);
  meter_->setObjectName("fsMeter");
  meter_->setGeometry(120, 7, 380, 20);
  meter_->setRange(0, 100);
  meter_->setValue(0);
  meter_->setAccessibleName("Page progress");

  fsCancel_ = new QPushButton("Cancel", this);
  fsCancel_->setObjectName("fsCancel");
  connect(fsCancel_, &QPushButton::clicked, this, &TStandardFaxDisplay::CancelClick);

  // Rows keep to the top of their panel when the panel beside it is taller.
  for (QGridLayout* grid : {callGrid, linkGrid, pageGrid, transferGrid})
    grid->setRowStretch(grid->rowCount(), 1);

  auto* panels = new QGridLayout;
  panels->addWidget(call, 0, 0);
  panels->addWidget(link, 0, 1);
  panels->addWidget(page, 1, 0);
  panels->addWidget(transfer, 1, 1);
  panels->addWidget(status, 2, 0, 1, 2);
  panels->addWidget(progress, 3, 0, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panels);
  layout->addWidget(fsCancel_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsForAccessibility(this);
}

QLabel* TStandardFaxDisplay::AddValue(QGridLayout* grid, const QString& caption, const char* name,
                                      const QString& designText, bool hidden) {
  // Each call appends a row, so the order of the calls is the order of the rows.
  const int row = grid->rowCount();
  auto* label = new QLabel(caption);
  auto* value = new QLabel(designText);
  value->setObjectName(name);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setMinimumWidth(90);
  value->setTextFormat(Qt::PlainText);
  // A reader hears the caption with the value.
  value->setAccessibleName(QString(caption).remove(':'));
  grid->addWidget(label, row, 0);
  grid->addWidget(value, row, 1);
  label->setVisible(!hidden);
  value->setVisible(!hidden);
  return value;
}

void TStandardFaxDisplay::closeEvent(QCloseEvent* event) {
  // While the fax is in progress the window cannot be closed; Cancel asks the fax to abort
  // instead.
  if (fax_ && fax_->InProgress()) event->ignore();
  else QDialog::closeEvent(event);
}

void TStandardFaxDisplay::ResetTimers() {
  elapsedRunning_ = false;
  countdownRunning_ = false;
}

void TStandardFaxDisplay::CancelClick() {
  // This only asks the fax to abort; the window stays open until the component hides it on the
  // last update.
  if (fax_) fax_->AbortFax();
}

void TStandardFaxDisplay::UpdateValues(TTvCustomAbstractFax* fax) {
  if (!fax) return;
  const int code = fax->StatusCode();
  const int64_t now = fax->NowTicks();
  // Null when the fax is not a send fax; the phone, cover and dial fields and the meter depend on
  // it.
  auto* sender = qobject_cast<TTvCustomSendFax*>(fax);

  // The elapsed counter starts at the first connection-parameters or station-id status and stops
  // at sent, user abort or hang-up; a later connection status can start it again.
  if (!elapsedRunning_ && (code == kConnectionParams || code == kGotStationId)) {
    elapsedRunning_ = true;
    elapsedStart_ = now;
  } else if (elapsedRunning_ && (code == kFaxSent || code == kUserAbort || code == kGotHangupCode)) {
    elapsedRunning_ = false;
  }
  // The countdown starts when busy-waiting begins, taking its length from the sender's retry wait
  // (0 without a sender), and stops at any other status.
  if (!countdownRunning_ && code == kBusyWaiting) {
    countdownRunning_ = true;
    countdownStart_ = now;
    countdownSeconds_ = sender ? sender->DialRetryWait() : 0;
  } else if (countdownRunning_ && code != kBusyWaiting) {
    countdownRunning_ = false;
  }

  if (sender) {
    fsPhoneNumber_->setText(sender->PhoneNumber());
    fsFaxFileName_->setText(ShortFileNameText(sender->FaxFile()));
    fsCoverFileName_->setText(ShortFileNameText(sender->CoverFile()));
    fsDialAttempt_->setText(QString::number(sender->DialAttempt()));
  } else {
    fsPhoneNumber_->clear();
    fsCoverFileName_->clear();
    fsFaxFileName_->setText(ShortFileNameText(fax->FaxFile()));
    fsDialAttempt_->setText("1");
  }
  fsTotalPages_->setText(QString::number(fax->TotalPages()));
  fsRemoteID_->setText(fax->RemoteStation());
  fsConnectBPS_->setText(QString::number(fax->ConnectBPS()));
  // Any value other than 1 shows as standard resolution, a 1728 width, or error control off.
  fsResolution_->setText(fax->PageResolution() == 1 ? "high" : "standard");
  fsWidth_->setText(fax->PageWidth() == 1 ? "2048" : "1728");
  fsErrorControl_->setText(fax->ErrorControl() == 1 ? "on" : "off");
  const int page = fax->CurrentPage();
  fsCurrentPage_->setText(page == 0 ? "<cover page>" : QString::number(page));
  const long length = fax->PageLength();
  const long bytes = fax->BytesTransferred();
  fsPageLength_->setText(QString::number(length));
  fsBytesTransferred_->setText(QString::number(bytes));
  fsElapsedTime_->setText(elapsedRunning_ ? MinutesSecondsText(TicksToSeconds(now - elapsedStart_))
                                          : "00:00");
  QString text = TTvCustomAbstractFax::StatusText(code);
  if (code == kBusyWaiting)
    text += MinutesSecondsText(countdownSeconds_ - TicksToSeconds(now - countdownStart_));
  fsStatusMsg_->setText(text);

  if (!sender) {
    meter_->hide();
    fsLabel19_->setText("Page progress: N/A");
  } else {
    meter_->setRange(0, 100);
    const int percent =
        length == 0 ? 0 : static_cast<int>(std::lround(static_cast<double>(bytes) / length * 100));
    meter_->setValue(std::clamp(percent, 0, 100));
  }
}

// --- The component ----------------------------------------------------------------

TTvFaxStatus::TTvFaxStatus(QObject* parent) : TTvAbstractFaxStatus(parent) {
  OpenDisplay();
  SetPosition(poScreenCenter);
}

TTvFaxStatus::~TTvFaxStatus() { CloseDisplay(); }

void TTvFaxStatus::CreateDisplay() {
  QWidget* owner = nullptr;
  // The display belongs to the window of the nearest widget ancestor, or is top-level when none of
  // the component's parents is a widget.
  for (QObject* p = parent(); p && !owner; p = p->parent()) owner = qobject_cast<QWidget*>(p);
  display_ = new TStandardFaxDisplay(owner ? owner->window() : nullptr);
  display_->SetFax(Fax());
}

// Through the guarded pointer this does nothing when the window was already destroyed along with
// its parent.
void TTvFaxStatus::DestroyDisplay() { delete display_.data(); }

QWidget* TTvFaxStatus::DisplayWindow() const { return display_.data(); }

void TTvFaxStatus::UpdateDisplay(bool first, bool last) {
  if (!display_) return;
  if (first) {
    // The fax is bound again here, because the component's fax may have changed since the display
    // was created.
    display_->SetFax(Fax());
    display_->ResetTimers();
    ShowDisplay();
  }
  if (last) {
    // The last update hides the window and leaves the values from the update before it.
    SetVisible(false);
    return;
  }
  display_->UpdateValues(Fax());
}

}  // namespace tv
