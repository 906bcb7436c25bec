/*
 * Shows a fixed-size, application-modal status dialog for a fax print job and lets the user abort
 * the job. TTvAbstractFaxPrinterStatus keeps the window position and the printer link, and shows
 * or hides whatever dialog the subclass returns from Display(). TTvFaxPrinterStatus owns a
 * TStandardFaxPrinterStatusDisplay; each UpdateDisplay call copies the printer's file, page and
 * progress data into its labels and hands the dialog the current printer. The Abort button, Escape
 * and the close box all reach the printer's PrintAbort.
 */
#include "images/view/fax_printer_status.h"

#include <QApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "images/view/fax_printer.h"

namespace tv {

TTvAbstractFaxPrinterStatus::TTvAbstractFaxPrinterStatus(QObject* owner) : QObject(owner) {
  LinkPrinterParts(owner);
}

TTvAbstractFaxPrinterStatus::~TTvAbstractFaxPrinterStatus() = default;

// With no dialog the status counts as hidden.
bool TTvAbstractFaxPrinterStatus::Visible() const { return Display() && Display()->isVisible(); }

void TTvAbstractFaxPrinterStatus::SetVisible(bool on) {
  QDialog* d = Display();
  if (!d) return;
  if (on) {
    if (printer_) d->setWindowTitle("Print Status");
    if (position_ == spScreenCenter) {
      QScreen* screen = QApplication::primaryScreen();
      if (screen) {
        const QRect r = screen->availableGeometry();
        // Centres the dialog in the free screen area; for an available area of 1920x1040 at the
        // origin, the centre is (959,519), so a 267x225 dialog moves to (826,407).
        d->move(r.center() - QPoint(d->width() / 2, d->height() / 2));
      }
    }
    d->show();
    // raise brings an already shown dialog in front of other windows.
    d->raise();
  } else {
    d->hide();
  }
}

TStandardFaxPrinterStatusDisplay::TStandardFaxPrinterStatusDisplay(QWidget* parent)
    : QDialog(parent) {
  setObjectName("StandardFaxPrinterStatusDisplay");
  setWindowTitle("Print Status");
  // While a job runs only this window takes input, so nothing else can
  // start a second job or close the window that owns the printer.
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(267, 225);
  auto* layout = new QVBoxLayout(this);
  auto* info = new QGroupBox("Fax Information", this);
  info->setAccessibleName("Fax Information");
  auto* form = new QFormLayout(info);
  form->setLabelAlignment(Qt::AlignLeft);
  form->setFormAlignment(Qt::AlignTop);
  form->setVerticalSpacing(1);
  // Each row gets a right-aligned value label parented to the group box, so Qt deletes it with the
  // dialog; the label is returned so the field can hold it.
  auto row = [&](const char* caption, const char* name) {
    auto* value = new QLabel(info);
    value->setObjectName(name);
    value->setAccessibleName(caption);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(caption, value);
    return value;
  };
  fpsFileName = row("Filename", "fpsFileName");
  fpsTotalPages = row("Total Pages", "fpsTotalPages");
  fpsResolution = row("Resolution", "fpsResolution");
  fpsWidth = row("Width", "fpsWidth");
  fpsFirstPage = row("First Page to Print", "fpsFirstPage");
  fpsLastPage = row("Last Page to Print", "fpsLastPage");
  layout->addWidget(info);
  auto* status = new QGroupBox("Status", this);
  status->setAccessibleName("Status");
  auto* statusLayout = new QVBoxLayout(status);
  statusLayout->setContentsMargins(4, 2, 4, 2);
  fpsStatus = new QLabel("Idle", status);
  fpsStatus->setObjectName("fpsStatus");
  fpsStatus->setAccessibleName("Status line");
  fpsStatus->setAlignment(Qt::AlignCenter);
  statusLayout->addWidget(fpsStatus);
  layout->addWidget(status);
  fpsAbortButton = new QPushButton("Abort", this);
  fpsAbortButton->setObjectName("fpsAbortButton");
  fpsAbortButton->setAccessibleName("Abort");
  layout->addWidget(fpsAbortButton, 0, Qt::AlignHCenter);
  connect(fpsAbortButton, &QPushButton::clicked, this,
          &TStandardFaxPrinterStatusDisplay::fpsAbortButtonClick);
}

void TStandardFaxPrinterStatusDisplay::fpsAbortButtonClick() {
  // printer is a QPointer, so it is null before UpdateDisplay first sets it or after the printer
  // is destroyed, and then the click does nothing.
  if (printer) printer->PrintAbort();
}

// QDialog::reject is not called, so Escape and the close box only request the abort and leave the
// window shown.
void TStandardFaxPrinterStatusDisplay::reject() { fpsAbortButtonClick(); }

TTvFaxPrinterStatus::TTvFaxPrinterStatus(QObject* owner)
    : TTvAbstractFaxPrinterStatus(owner),
      display_(std::make_unique<TStandardFaxPrinterStatusDisplay>()) {}

TTvFaxPrinterStatus::~TTvFaxPrinterStatus() = default;

void TTvFaxPrinterStatus::UpdateDisplay(int firstPage, int lastPage) {
  TTvCustomFaxPrinter* p = FaxPrinter();
  // Set even when null, so Abort always follows the current printer link.
  display_->printer = p;
  if (!p) return;
  display_->fpsFileName->setText(QFileInfo(p->FileName()).fileName().toUpper());
  display_->fpsTotalPages->setText(QString::number(p->TotalPages()));
  display_->fpsResolution->setText(p->FirstPageResolution() == frHigh ? "high" : "standard");
  display_->fpsWidth->setText(p->FirstPageWidth() == fwWide ? "2048" : "1728");
  display_->fpsFirstPage->setText(QString::number(firstPage));
  display_->fpsLastPage->setText(QString::number(lastPage));
  // For a progress text T, current page 3 and last page 7 the line reads "T 3 of 7".
  display_->fpsStatus->setText(QString("%1 %2 of %3")
                                   .arg(FaxPrintProgressText(p->PrintProgress()))
                                   .arg(p->CurrentPage())
                                   .arg(lastPage));
}

}  // namespace tv
