/*
 * A main window built around a TTvFaxViewer, with a View menu for zoom and rotation, a status
 * line, and a button bar for paging, printing, zoom, help and closing. The constructor sets up the
 * fax printer and its status display, builds the menu and panels, and runs FormCreate. The file
 * named in FaxFileName is opened only at the first show, through FormActivate and SetFaxFile.
 * zoomLevel_ is 25, 50, 75 or 100, where 100 means scaling is off. The Beep and ErrorBox hooks are
 * optional; without them Qt's beep and a message box are used.
 */
#include "images/view/viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "images/view/print_spool.h"
#include "images/view/viewer_icons.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace {

// The placement and help callbacks live in function-local statics, so every viewer window shares
// them. An empty function means none is set.
TFaxViewer::TPlacementFn& PlacementLoad() {
  static TFaxViewer::TPlacementFn fn;
  return fn;
}
TFaxViewer::TPlacementFn& PlacementSave() {
  static TFaxViewer::TPlacementFn fn;
  return fn;
}

TFaxViewer::THelpFn& HelpHandler() {
  static TFaxViewer::THelpFn fn;
  return fn;
}

// The caption without its accelerator mark, for screen readers.
QString PlainCaption(QString caption) { return caption.remove('&'); }

}  // namespace

void TFaxViewer::SetPlacementStore(TPlacementFn load, TPlacementFn save) {
  PlacementLoad() = std::move(load);
  PlacementSave() = std::move(save);
}

void TFaxViewer::SetHelpHandler(THelpFn help) { HelpHandler() = std::move(help); }

TFaxViewer::TFaxViewer(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FaxViewer");
  setWindowTitle("Fax Viewer ");
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);
  FaxPrinter = new TTvFaxPrinter(this);
  FaxPrinter->setObjectName("FaxPrinter");
  PrinterStatus = new TTvFaxPrinterStatus(this);
  PrinterStatus->setObjectName("PrinterStatus");
  PrinterStatus->SetPosition(spScreenCenter);
  PrinterStatus->SetCtl3D(true);
  FaxPrinter->SetCaption("Telvane Fax Printer");
  FaxPrinter->FaxFooter().SetCaption("Page: $P of $N");
  FaxPrinter->FaxFooter().SetEnabled(true);
  FaxPrinter->FaxHeader().SetCaption("FILE: $F");
  FaxPrinter->FaxHeader().SetEnabled(true);
  FaxPrinter->FaxHeader().SetFont(QFont("Arial", 8));
  FaxPrinter->FaxFooter().SetFont(QFont("Arial", 8));
  FaxPrinter->SetMultiPage(false);
  FaxPrinter->SetStatusDisplay(PrinterStatus);
  BuildMenu();
  BuildPanels();
  // 386 is the client height; the menu bar's own height is added on top of it.
  resize(594, 386 + menuBar()->sizeHint().height());
  // Runs last, so that the placement loader gets a fully built window.
  FormCreate();
}

TFaxViewer::~TFaxViewer() = default;

// ---- Building the window -------------------------------------------------

void TFaxViewer::BuildMenu() {
  ViewItem = menuBar()->addMenu("&View");
  ViewItem->setObjectName("ViewItem");
  // The actions belong to no group; SetZoom and SetRotationChoice clear and set the check marks
  // themselves.
  auto add = [this](const char* name, const char* caption, auto handler) {
    QAction* item = ViewItem->addAction(caption);
    item->setObjectName(name);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, handler);
    return item;
  };
  // The captions show twice the scale: a fax pixel is about half a screen
  // pixel high and wide at 204 dots per inch on a screen of about 100.
  N25PercentItem = add("N25PercentItem", "50%", [this] { SetZoom(25); });
  N50PercentItem = add("N50PercentItem", "100%", [this] { SetZoom(50); });
  N75PercentItem = add("N75PercentItem", "150%", [this] { SetZoom(75); });
  N100PercentItem = add("N100PercentItem", "200%", [this] { SetZoom(100); });
  ViewItem->addSeparator();
  NoRotateItem = add("NoRotateItem", "No rotation", [this] { SetRotationChoice(0); });
  Rotate90Item = add("Rotate90Item", "Rotate 90 degrees", [this] { SetRotationChoice(1); });
  Rotate180Item = add("Rotate180Item", "Rotate 180 degrees", [this] { SetRotationChoice(2); });
  Rotate270Item = add("Rotate270Item", "Rotate 270 degrees", [this] { SetRotationChoice(3); });
}

QToolButton* TFaxViewer::AddButton(const char* name, const char* hint, int icon) {
  auto* button = new QToolButton(Panel2);
  button->setObjectName(name);
  button->setToolTip(hint);
  // The buttons have pictures and no caption: their hint names them.
  button->setAccessibleName(hint);
  button->setIcon(ViewerIcon(static_cast<TViewerIcon>(icon)));
  button->setIconSize(QSize(28, 28));
  button->setFixedSize(40, 40);
  button->setAutoRaise(true);
  // Needs Panel2's layout; BuildPanels creates it before the first call.
  Panel2->layout()->addWidget(button);
  return button;
}

void TFaxViewer::BuildPanels() {
  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  FaxViewer = new TTvFaxViewer(client);
  FaxViewer->setObjectName("FaxViewer");
  FaxViewer->setAccessibleName("Fax page");
  FaxViewer->SetScaling(false);
  FaxViewer->SetAutoScaleMode(asHalfWidth);
  FaxViewer->SetBusyCursor(Qt::WaitCursor);
  QFont bold("Arial");
  bold.setBold(true);
  FaxViewer->setFont(bold);
  FaxViewer->setFocusPolicy(Qt::StrongFocus);
  connect(FaxViewer, &TViewer::PageChange, this, [this] { FaxViewerPageChange(); });
  connect(FaxViewer, &TViewer::ViewerError, this, &TFaxViewer::FaxViewerViewerError);
  column->addWidget(FaxViewer, 1);

  Panel1 = new QWidget(client);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(40);
  Panel1->setAutoFillBackground(true);
  Panel1->setStyleSheet("#Panel1 { background: #c0c0c0; }");
  auto* statusRow = new QHBoxLayout(Panel1);
  statusRow->setContentsMargins(4, 0, 4, 0);
  StatusPanel = new QLabel("Loading...", Panel1);
  StatusPanel->setObjectName("StatusPanel");
  StatusPanel->setAccessibleName("Status");
  StatusPanel->setAlignment(Qt::AlignCenter);
  StatusPanel->setStyleSheet("color: #0000ff;");
  statusRow->addWidget(StatusPanel);
  column->addWidget(Panel1);

  Panel2 = new QWidget(client);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(50);
  Panel2->setAutoFillBackground(true);
  Panel2->setStyleSheet(
      "#Panel2 { background: #808080; }"
      "#Panel2 QToolButton:hover { background: #969696; border: 1px solid #b0b0b0; }"
      "#Panel2 QToolButton:disabled { background: transparent; }");
  auto* bar = new QHBoxLayout(Panel2);
  bar->setContentsMargins(5, 5, 5, 5);
  bar->setSpacing(2);
  FirstButton = AddButton("FirstButton", "First page", viFirstPage);
  PrevButton = AddButton("PrevButton", "Previous page", viPrevPage);
  NextButton = AddButton("NextButton", "Next page", viNextPage);
  LastButton = AddButton("LastButton", "Last page", viLastPage);
  bar->addSpacing(8);
  PrinterSetupButton = AddButton("PrinterSetupButton", "Printer setup", viPrinterSetup);
  Printbutton = AddButton("Printbutton", "Print", viPrint);
  ExplorerButton1 = AddButton("ExplorerButton1", "Print current page", viPrintPage);
  bar->addSpacing(8);
  ZoomInButton = AddButton("ZoomInButton", "Zoom in", viZoomIn);
  ZoomOutButton = AddButton("ZoomOutButton", "Zoom out", viZoomOut);
  bar->addStretch(1);
  Helpbutton = new QPushButton("&Help", Panel2);
  Helpbutton->setObjectName("Helpbutton");
  Helpbutton->setAccessibleName(PlainCaption(Helpbutton->text()));
  Helpbutton->setToolTip("Get help for Fax Viewer");
  Helpbutton->setFixedSize(57, 40);
  Helpbutton->setAutoDefault(false);
  // Enabled only when a help handler was set before this window was built; setting one later does
  // not enable the button.
  Helpbutton->setEnabled(static_cast<bool>(HelpHandler()));
  bar->addWidget(Helpbutton);
  CloseButton = new QPushButton("C&lose", Panel2);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setAccessibleName(PlainCaption(CloseButton->text()));
  CloseButton->setToolTip("Close the Fax Viewer");
  CloseButton->setFixedSize(57, 40);
  CloseButton->setDefault(true);
  bar->addWidget(CloseButton);
  column->addWidget(Panel2);
  setCentralWidget(client);

  // Hidden until SetFaxFile finds more than one page.
  for (QToolButton* b : {FirstButton, PrevButton, NextButton, LastButton}) b->setVisible(false);
  connect(FirstButton, &QToolButton::clicked, this, &TFaxViewer::FirstButtonClick);
  connect(PrevButton, &QToolButton::clicked, this, &TFaxViewer::PrevButtonClick);
  connect(NextButton, &QToolButton::clicked, this, &TFaxViewer::NextButtonClick);
  connect(LastButton, &QToolButton::clicked, this, &TFaxViewer::LastButtonClick);
  connect(PrinterSetupButton, &QToolButton::clicked, this, &TFaxViewer::PrinterSetupButtonClick);
  connect(Printbutton, &QToolButton::clicked, this, &TFaxViewer::PrintButtonClick);
  connect(ExplorerButton1, &QToolButton::clicked, this, &TFaxViewer::ExplorerButton1Click);
  connect(ZoomInButton, &QToolButton::clicked, this, &TFaxViewer::ZoomInButtonClick);
  connect(ZoomOutButton, &QToolButton::clicked, this, &TFaxViewer::ZoomOutButtonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TFaxViewer::HelpButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &TFaxViewer::CloseButtonClick);
  // Close is the default and the cancel button.
  for (QKeySequence key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return),
                           QKeySequence(Qt::Key_Enter)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, &TFaxViewer::CloseButtonClick);
  }
  // Ctrl+C copies the marked block; without one there is nothing to copy.
  connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this, [this] {
    // tvViewCopy returns a negative code without a page or a mark, so the shortcut only beeps.
    if (FaxViewer->tvViewCopy() < 0) {
      if (Beep) Beep(); else QApplication::beep();
    }
  });
}

// ---- Creating, activating, closing -----------------------------------------

void TFaxViewer::FormCreate() {
  FaxFileName.clear();
  FaxTitle.clear();
  // 100 matches scaling off, the state SetFaxFile also starts from.
  zoomLevel_ = 100;
  firstActivation_ = true;
  if (PlacementLoad()) PlacementLoad()(this);
}

void TFaxViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The file opens on the first show rather than in the constructor, so a caller can set
  // FaxFileName and FaxTitle between creating and showing the window.
  if (firstActivation_) FormActivate();
}

void TFaxViewer::FormActivate() {
  if (!firstActivation_) return;
  loadedFile_ = FaxFileName;
  UncheckZoomChoices();
  UncheckRotationChoices();
  SetFaxFile(loadedFile_);
  firstActivation_ = false;
  EnablePrinting();
  unsetCursor();
  FaxViewer->setFocus();
}

void TFaxViewer::closeEvent(QCloseEvent* event) {
  // While a job runs, closing only aborts it and refuses the close, so the user has to close
  // again.
  if (FaxPrinter->Printing()) {
    // The job ends first; the window closes at the next request.
    FaxPrinter->PrintAbort();
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

void TFaxViewer::FormClose() {
  if (PlacementSave()) PlacementSave()(this);
}

void TFaxViewer::HelpButtonClick() {
  if (HelpHandler()) HelpHandler()(kHelpTopic, this);
}

void TFaxViewer::CloseButtonClick() { close(); }

// ---- The file and the status line --------------------------------------------

void TFaxViewer::ShowError(const QString& text) {
  if (ErrorBox) {
    ErrorBox(text);
  } else {
    QMessageBox::critical(this, "Error", text, QMessageBox::Ok);
  }
}

void TFaxViewer::ShowStatusLine() {
  // A count of 0 means no file, or one that failed to open.
  if (FaxViewer->PageCount() == 0) {
    StatusPanel->setText("No file loaded");
    return;
  }
  const QString pages =
      QString("Page %1 of %2").arg(FaxViewer->ActivePage()).arg(FaxViewer->PageCount());
  StatusPanel->setText(FaxTitle.isEmpty() ? pages : FaxTitle + ": " + pages);
}

void TFaxViewer::SetFaxFile(const QString& fileName) {
  // The ratios are reset inside one update bracket so the viewer redraws once. zoomLevel_ is then
  // set to 100 so that the SetZoom call below sees a change.
  FaxViewer->BeginUpdate();
  FaxViewer->SetScaling(false);
  FaxViewer->SetHorizMult(1);
  FaxViewer->SetHorizDiv(1);
  FaxViewer->SetVertMult(1);
  FaxViewer->SetVertDiv(1);
  FaxViewer->EndUpdate();
  zoomLevel_ = 100;  // scaling is off: one screen pixel per fax pixel
  try {
    // Also resets the rotation; throws ETvException when the file cannot be opened.
    FaxViewer->SetFileName(fileName);
    // A page much wider than the window starts at the smallest zoom.
    const int page = FaxViewer->PageWidth();
    const int control = FaxViewer->width();
    // Picks the starting zoom. For a page 1600 pixels wide, a 300-pixel control gives z = 28, so
    // 25 is chosen; a 400-pixel control gives z = 38, so 50 is chosen. A page no wider than the
    // control gets 50.
    const int z = control < page ? static_cast<int>(std::lround(150.0 * control / page)) : 50;
    SetZoom(z > 36 ? 50 : 25);
    ShowStatusLine();
  } catch (const ETvException&) {
    // Makes the viewer forget the file, so PageCount is 0 and the paging buttons are hidden below.
    FaxViewer->tvViewSetFile(QString());
    ShowError("Error opening fax file");
    StatusPanel->setText("No file loaded");
  }
  const bool several = FaxViewer->PageCount() > 1;
  for (QToolButton* b : {FirstButton, PrevButton, NextButton, LastButton}) b->setVisible(several);
}

void TFaxViewer::FaxViewerPageChange() { ShowStatusLine(); }

void TFaxViewer::FaxViewerViewerError(int code) { ShowError(QString("Viewer error %1").arg(code)); }

// ---- Paging, zoom and rotation ---------------------------------------------------

void TFaxViewer::FirstButtonClick() { FaxViewer->FirstPage(); }
void TFaxViewer::PrevButtonClick() { FaxViewer->PrevPage(); }
void TFaxViewer::NextButtonClick() { FaxViewer->NextPage(); }
void TFaxViewer::LastButtonClick() { FaxViewer->LastPage(); }

void TFaxViewer::UncheckZoomChoices() {
  for (QAction* a : {N25PercentItem, N50PercentItem, N75PercentItem, N100PercentItem})
    a->setChecked(false);
}

void TFaxViewer::UncheckRotationChoices() {
  for (QAction* a : {NoRotateItem, Rotate90Item, Rotate180Item, Rotate270Item}) a->setChecked(false);
}

void TFaxViewer::SetZoom(int level) {
  // Any level other than 25, 50 or 75 selects the 100 item.
  QAction* item = level == 25   ? N25PercentItem
                  : level == 50 ? N50PercentItem
                  : level == 75 ? N75PercentItem
                                : N100PercentItem;
  if (level != zoomLevel_) {
    // Level 100 only turns scaling off and leaves the old ratios stored; the component applies
    // scale 1 while scaling is off. Level 75 sets 75/100 on both axes.
    if (level == 100) {
      FaxViewer->SetScaling(false);
    } else {
      FaxViewer->BeginUpdate();
      FaxViewer->SetScaling(true);
      FaxViewer->SetHorizMult(static_cast<unsigned>(level));
      FaxViewer->SetVertMult(static_cast<unsigned>(level));
      FaxViewer->SetHorizDiv(100);
      FaxViewer->SetVertDiv(100);
      FaxViewer->EndUpdate();
    }
    zoomLevel_ = level;
  }
  UncheckZoomChoices();
  item->setChecked(true);
}

void TFaxViewer::ZoomInButtonClick() {
  // Zoom moves in steps of 25 between 25 and 100; at either end it beeps instead.
  if (zoomLevel_ >= 100) {
    if (Beep) Beep(); else QApplication::beep();
    return;
  }
  SetZoom(zoomLevel_ + 25);
}

void TFaxViewer::ZoomOutButtonClick() {
  if (zoomLevel_ <= 25) {
    if (Beep) Beep(); else QApplication::beep();
    return;
  }
  SetZoom(zoomLevel_ - 25);
}

void TFaxViewer::SetRotationChoice(int rotation) {
  try {
    FaxViewer->SetRotation(rotation);
  } catch (const ETvException& e) {
    // A refused rotation is reported through the same error box as viewer errors.
    FaxViewerViewerError(e.ErrorCode());
  }
  UncheckRotationChoices();
  QAction* items[] = {NoRotateItem, Rotate90Item, Rotate180Item, Rotate270Item};
  // rotation & 3 keeps the index within the four items.
  items[rotation & 3]->setChecked(true);
}

// ---- Printing -----------------------------------------------------------------

void TFaxViewer::EnablePrinting() {
  // Printing is enabled only when the printer names a CUPS queue or a PDF file; this is checked
  // again after printer setup.
  const bool target = HasPrintTarget(FaxPrinter->Printer());
  Printbutton->setEnabled(target);
  ExplorerButton1->setEnabled(target);
}

void TFaxViewer::Print(int first, int last) {
  if (FaxViewer->FileName().isEmpty() || FaxViewer->PageCount() == 0) return;
  FaxPrinter->SetPrintScale(psFitToPage);
  FaxPrinter->SetFileName(FaxViewer->FileName());
  FaxPrinter->SetFirstPageToPrint(first);
  // A negative last means through the file's last page, as PrintButtonClick passes.
  FaxPrinter->SetLastPageToPrint(last < 0 ? FaxPrinter->TotalPages() : last);
  try {
    FaxPrinter->PrintFax();
  } catch (const ETvException& e) {
    ShowError(QString::fromStdString(e.what()));
  }
}

void TFaxViewer::PrintButtonClick() { Print(1, -1); }

void TFaxViewer::ExplorerButton1Click() {
  // The current page as both the first and the last page.
  Print(FaxViewer->ActivePage(), FaxViewer->ActivePage());
}

void TFaxViewer::PrinterSetupButtonClick() {
  if (FaxViewer->FileName().isEmpty() || FaxViewer->PageCount() == 0) return;
  FaxPrinter->SetFileName(FaxViewer->FileName());
  FaxPrinter->SetFirstPageToPrint(1);
  // The setup dialog gets the file and its full page range before it opens.
  FaxPrinter->SetLastPageToPrint(FaxPrinter->TotalPages());
  FaxPrinter->PrintSetup(this);
  EnablePrinting();
}

}  // namespace tv
