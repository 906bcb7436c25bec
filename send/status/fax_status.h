// The fax status window: while a fax is sent, "Fax Status" shows the number
// dialled, pages, the remote station and link parameters, the progress
// through the current page, the elapsed time and the engine's status text,
// with a Cancel button that ends the call. TTvFaxStatus is the status
// display component of a fax component; TStandardFaxDisplay its window.
#pragma once

#include <QDialog>
#include <QPointer>

#include "send/fax/fax_status_display.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tv {

class TTvCustomAbstractFax;

// "  1:15": minutes without leading zeros, ":", two digits of seconds, the
// whole filled with blanks on the left to 6 characters.
QString MinutesSecondsText(int64_t seconds);
// The file name without its folder; past 20 characters its first 20 and
// "...".
QString ShortFileNameText(const QString& path);

class TStandardFaxDisplay : public QDialog {
  Q_OBJECT

 public:
  explicit TStandardFaxDisplay(QWidget* parent = nullptr);

  TTvCustomAbstractFax* Fax() const { return fax_.data(); }
  void SetFax(TTvCustomAbstractFax* fax) { fax_ = fax; }

  // A new session: the elapsed-time and busy-wait counters start afresh.
  void ResetTimers();
  // Shows the fax component's values.
  void UpdateValues(TTvCustomAbstractFax* fax);
  // Cancel: ends the fax component's session.
  void CancelClick();

 protected:
  // The window lives as long as its session; Escape and the window manager
  // do not close it.
  void reject() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* AddValue(QGridLayout* grid, const QString& caption, const char* name,
                   const QString& designText, bool hidden = false);

  QPointer<TTvCustomAbstractFax> fax_;
  QLabel* fsPhoneNumber_;
  QLabel* fsFaxFileName_;
  QLabel* fsCoverFileName_;
  QLabel* fsTotalPages_;
  QLabel* fsDialAttempt_;
  QLabel* fsRemoteID_;
  QLabel* fsConnectBPS_;
  QLabel* fsResolution_;
  QLabel* fsWidth_;
  QLabel* fsErrorControl_;
  QLabel* fsCurrentPage_;
  QLabel* fsPageLength_;
  QLabel* fsBytesTransferred_;
  QLabel* fsElapsedTime_;
  QLabel* fsStatusMsg_;
  QLabel* fsLabel19_;
  QProgressBar* meter_;
  QPushButton* fsCancel_;
  // The counters, in ticks of 55 ms on the fax component's clock.
  bool elapsedRunning_ = false;
  int64_t elapsedStart_ = 0;
  bool countdownRunning_ = false;
  int64_t countdownStart_ = 0;
  int countdownSeconds_ = 0;
};

class TTvFaxStatus : public TTvAbstractFaxStatus {
  Q_OBJECT

 public:
  // The window's parent is the window of the nearest widget among the
  // component's parents, so that it takes input beside a modal dialog.
  explicit TTvFaxStatus(QObject* parent = nullptr);
  ~TTvFaxStatus() override;

  TStandardFaxDisplay* Display() const { return display_.data(); }

  // First shows the window for the attached fax; last hides it; every other
  // status updates the values.
  void UpdateDisplay(bool first, bool last) override;

 protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;
  QWidget* DisplayWindow() const override;

 private:
  QPointer<TStandardFaxDisplay> display_;
};

}  // namespace tv
