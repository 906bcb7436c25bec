/*
 * Runs a modal progress dialog that rebuilds the outgoing, the received and the phone book table
 * in turn. Each table's status lines go to the label and its gauge values go to the progress bar.
 * showEvent queues RunRebuild once through a zero-delay timer, so the dialog is painted before the
 * work starts, and accepts the dialog when the rebuild returns. Until RunRebuild sets done_,
 * closeEvent and the Escape key are refused. Faults from every table are gathered in faults_ and
 * shown together at the end.
 */
#include "app/store/rebuild_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/store/xbase_store_table.h"
#include "platform/core/exceptions.h"

namespace tv {

TRebuildInd::TRebuildInd(TStoreTable& outgoing, TStoreTable& received, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      outgoing_(outgoing),
      received_(received),
      status_(new QLabel(this)),
      gauge_(new QProgressBar(this)) {
  setObjectName("RebuildInd");
  setWindowTitle("Rebuild Indexes");
  setModal(true);
  status_->setObjectName("StatusLine");
  gauge_->setObjectName("Gauge");
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gauge_);
  layout->addWidget(status_);
  setMinimumWidth(380);
}

QString TRebuildInd::StatusText() const { return status_->text(); }
int TRebuildInd::GaugeValue() const { return gauge_->value(); }

void TRebuildInd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // started_ keeps any later show event from queuing a second rebuild.
  if (!started_) {
    started_ = true;
    QTimer::singleShot(0, this, [this] {
      RunRebuild();
      accept();
    });
  }
}

void TRebuildInd::closeEvent(QCloseEvent* event) {
  // Closing half way would leave a table without its index.
  if (!done_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TRebuildInd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !done_) return;
  QDialog::keyPressEvent(event);
}

void TRebuildInd::SetStatus(const QString& text) {
  status_->setText(text);
  // processEvents lets the label repaint while the rebuild keeps the event loop busy; without it
  // the text would only appear after the rebuild.
  QApplication::processEvents();
}

void TRebuildInd::RebuildOne(TStoreTable& table) {
  TRebuildDisplay display;
  display.status = [this](const std::string& text) { SetStatus(QString::fromStdString(text)); };
  display.gauge = [this](int percent) {
    gauge_->setValue(percent);
    QApplication::processEvents();
  };
  // Faults are appended in table order, so the message lists the outgoing table's faults first.
  for (const std::string& fault : table.Rebuild(display))
    faults_ << QString::fromStdString(fault);
}

void TRebuildInd::RunRebuild() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The two fax tables are borrowed from the caller and are rebuilt only when the caller has them
  // open.
  if (outgoing_.IsOpen()) RebuildOne(outgoing_);
  if (received_.IsOpen()) RebuildOne(received_);
  {
    // The phone book gets its own table object, opened and closed inside this block, so it is open
    // only for its rebuild.
    TXbaseStoreTable phoneBook(PhoneBookSchema(), true);
    if (phoneBook.Open()) {
      RebuildOne(phoneBook);
      try {
        phoneBook.Close();
      } catch (const ETvException& e) {
        faults_ << QString::fromStdString(e.what());
      }
    }
  }
  QApplication::restoreOverrideCursor();
  done_ = true;
  // The isVisible test means a direct RunRebuild call on a hidden dialog shows no message box; its
  // faults stay readable through Faults().
  if (!faults_.isEmpty() && isVisible()) {
    QMessageBox::information(this, "Information",
                             "Rebuilding the indexes met these problems:\n\n" +
                                 faults_.join("\n"));
  }
}

}  // namespace tv
