// The print status window: what is being printed and how far the job is,
// with an Abort button. TTvAbstractFaxPrinterStatus is the part a printer
// talks to; TTvFaxPrinterStatus shows the standard window
// (TStandardFaxPrinterStatusDisplay).
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;

namespace tv {

class TTvCustomFaxPrinter;

enum TStatusPosition { spDefault, spScreenCenter };

class TTvAbstractFaxPrinterStatus : public QObject {
  Q_OBJECT
 public:
  // Links itself to the first printer under `owner` that has no status
  // display yet. The display window is made by the concrete class.
  explicit TTvAbstractFaxPrinterStatus(QObject* owner = nullptr);
  ~TTvAbstractFaxPrinterStatus() override;

  // Forwarded to the display window.
  TStatusPosition Position() const { return position_; }
  void SetPosition(TStatusPosition p) { position_ = p; }
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool on) { ctl3D_ = on; }
  bool Visible() const;
  void SetVisible(bool on);

  TTvCustomFaxPrinter* FaxPrinter() const { return printer_; }
  void SetFaxPrinter(TTvCustomFaxPrinter* printer) { printer_ = printer; }

  // Fills the window from the printer's state.
  virtual void UpdateDisplay(int firstPage, int lastPage) = 0;
  virtual QDialog* Display() const = 0;

 private:
  TStatusPosition position_ = spScreenCenter;
  bool ctl3D_ = true;
  QPointer<TTvCustomFaxPrinter> printer_;
};

// "Print Status": the group "Fax Information" (Filename, Total Pages,
// Resolution, Width, First Page to Print, Last Page to Print), the group
// "Status" with one line, and "Abort", which aborts the printer's job.
class TStandardFaxPrinterStatusDisplay : public QDialog {
  Q_OBJECT
 public:
  explicit TStandardFaxPrinterStatusDisplay(QWidget* parent = nullptr);
  void fpsAbortButtonClick();

  QLabel* fpsFileName;
  QLabel* fpsTotalPages;
  QLabel* fpsResolution;
  QLabel* fpsWidth;
  QLabel* fpsFirstPage;
  QLabel* fpsLastPage;
  QLabel* fpsStatus;
  QPushButton* fpsAbortButton;
  QPointer<TTvCustomFaxPrinter> printer;

 protected:
  void reject() override;  // Escape and the close box abort as well
};

class TTvFaxPrinterStatus : public TTvAbstractFaxPrinterStatus {
  Q_OBJECT
 public:
  explicit TTvFaxPrinterStatus(QObject* owner = nullptr);
  ~TTvFaxPrinterStatus() override;
  void UpdateDisplay(int firstPage, int lastPage) override;
  QDialog* Display() const override { return display_.get(); }

 private:
  std::unique_ptr<TStandardFaxPrinterStatusDisplay> display_;
};

}  // namespace tv
