// TFaxViewer: the window in which the user looks at one fax. The viewer
// control fills it; under it a status line ("Page 2 of 5") and a button bar
// (page navigation, printer setup, print, print current page, zoom in and
// out, help, close); the View menu zooms (its captions show twice the scale:
// level 25 is "50%") and turns the page. Printing goes through the window's
// fax printer, which shows its print status window; its print dialog offers
// the system's printers and PDF files.
//
// The caller sets FaxFileName and FaxTitle (and the printer's header
// caption) before it shows the window; the first activation loads the file.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

#include "images/view/fax_printer.h"
#include "images/view/fax_printer_status.h"
#include "images/view/fax_viewer.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tv {

class TFaxViewer : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFaxViewer(QWidget* parent = nullptr);
  ~TFaxViewer() override;

  // Inputs set by the caller before the window is first activated.
  QString FaxFileName;
  QString FaxTitle;  // in front of the page count in the status line

  // Where window placements are kept (the program's ZT.INI): set once by the
  // program. Without it the window opens centred at its designed size and
  // its placement is not saved.
  using TPlacementFn = std::function<void(QWidget*)>;
  static void SetPlacementStore(TPlacementFn load, TPlacementFn save);
  // Where "&Help" opens the viewer's help topic (the program's help
  // browser): set once by the program. Without it the button is disabled.
  using THelpFn = std::function<void(int topic, QWidget* parent)>;
  static void SetHelpHandler(THelpFn help);
  static constexpr int kHelpTopic = 1021;

  // Replace the error box and the beep (tests).
  std::function<void(const QString& text)> ErrorBox;
  std::function<void()> Beep;

  // Handlers.
  void FormCreate();
  void FormActivate();
  void FormClose();
  void FaxViewerPageChange();
  void FaxViewerViewerError(int code);
  void FirstButtonClick();
  void PrevButtonClick();
  void NextButtonClick();
  void LastButtonClick();
  void PrinterSetupButtonClick();
  void PrintButtonClick();
  void ExplorerButton1Click();  // print the current page
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void HelpButtonClick();
  void CloseButtonClick();
  // Zoom level 25, 50, 75 or 100 (nothing happens when it is already set).
  void SetZoom(int level);
  // Rotation 0..3 from the View menu.
  void SetRotationChoice(int rotation);
  void SetFaxFile(const QString& fileName);
  void UncheckZoomChoices();
  void UncheckRotationChoices();

  int ZoomLevel() const { return zoomLevel_; }
  bool FirstActivation() const { return firstActivation_; }
  const QString& LoadedFile() const { return loadedFile_; }

  // Parts.
  TTvFaxViewer* FaxViewer;
  QWidget* Panel1;
  QLabel* StatusPanel;
  QWidget* Panel2;
  QToolButton* FirstButton;
  QToolButton* PrevButton;
  QToolButton* NextButton;
  QToolButton* LastButton;
  QToolButton* PrinterSetupButton;
  QToolButton* Printbutton;
  QToolButton* ExplorerButton1;
  QToolButton* ZoomInButton;
  QToolButton* ZoomOutButton;
  QPushButton* Helpbutton;
  QPushButton* CloseButton;
  QMenu* ViewItem;
  QAction* N25PercentItem;
  QAction* N50PercentItem;
  QAction* N75PercentItem;
  QAction* N100PercentItem;
  QAction* NoRotateItem;
  QAction* Rotate90Item;
  QAction* Rotate180Item;
  QAction* Rotate270Item;
  TTvFaxPrinter* FaxPrinter;
  TTvFaxPrinterStatus* PrinterStatus;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QToolButton* AddButton(const char* name, const char* hint, int icon);
  void BuildMenu();
  void BuildPanels();
  void ShowStatusLine();
  void ShowError(const QString& text);
  // Print and Print current page need somewhere to print to: a printer of
  // the system, or a PDF file chosen in the print dialog.
  void EnablePrinting();
  void Print(int first, int last);

  int zoomLevel_ = 100;
  bool firstActivation_ = true;
  QString loadedFile_;
};

}  // namespace tv
