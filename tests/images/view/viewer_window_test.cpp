// The viewer window: the start zoom, zoom steps and the View menu, the
// status line, the navigation buttons, errors, printing to a PDF file, and
// the accessible names of its controls.
#include "images/view/viewer_window.h"

#include <QAction>
#include <QClipboard>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "platform/core/error_codes.h"
#include "tests/images/view/view_fixture.h"

namespace tv {
namespace {

using namespace viewtest;

// The fixture makes a new TFaxViewer for each test and replaces its ErrorBox and Beep callbacks,
// so messages and beeps are counted instead of shown. A test that makes window_ again must set
// ErrorBox again, as Errors does, or later messages are not collected in errors_.
class ViewerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    window_ = std::make_unique<TFaxViewer>();
    // Messages are kept in the order they arrive, so a test can compare the whole list or pick one
    // out by position.
    window_->ErrorBox = [this](const QString& text) { errors_ << text; };
    window_->Beep = [this] { ++beeps_; };
  }
  // Builds a fine fax of `pages` pages, each 500 rows high, with page n drawn from seed n. Writing
  // to a name that already exists overwrites that file.
  QString Fax(int pages, int width = 1728, const std::string& name = "fax.apf") {
    std::vector<FaxPage> list;
    for (int n = 1; n <= pages; ++n) list.push_back({PatternPage(width, 500, static_cast<unsigned>(n)), true});
    WriteFax(dir_ / name, list);
    return QString::fromStdString((dir_ / name).string());
  }
  // Opens the window on a file with the viewer `viewerWidth` pixels wide.
  void Open(const QString& file, int viewerWidth = 600, const QString& title = QString()) {
    // FaxFileName and FaxTitle are set before show(). The assert that follows expects
    // FirstActivation to be false once the window is shown, meaning the first activation has
    // already run.
    window_->FaxFileName = file;
    window_->FaxTitle = title;
    window_->resize(viewerWidth, 400);
    window_->show();
    ASSERT_FALSE(window_->FirstActivation());
    // The start zoom is derived from this width, so the viewer must really get the width that was
    // asked for.
    ASSERT_EQ(window_->FaxViewer->width(), viewerWidth);
  }
  // Returns the caption of the first checked zoom item, or an empty string when none is checked. A
  // caption reads twice the level: level 50 is "100%" and level 75 is "150%".
  QString CheckedZoom() const {
    for (QAction* a : {window_->N25PercentItem, window_->N50PercentItem, window_->N75PercentItem,
                       window_->N100PercentItem})
      if (a->isChecked()) return a->text();
    return QString();
  }

  tv::test::TempFolder temp_{"tv-view"};
  fs::path dir_ = temp_.Path();
  std::unique_ptr<TFaxViewer> window_;
  QStringList errors_;
  int beeps_ = 0;
};

// Each case works the start level out from the viewer's width as 150 x width / 1728, as the worked
// numbers show; an 1800-pixel viewer would give 156, yet the expected level is still 50, so the
// start level does not go above 50.
TEST_F(ViewerWindowTest, StartZoom) {
  struct Case {
    int viewerWidth;
    int level;
    const char* caption;
  };
  // 150 x 600 / 1728 = 52: level 50; 150 x 400 / 1728 = 35: level 25.
  const Case cases[] = {{600, 50, "100%"}, {400, 25, "50%"}, {1800, 50, "100%"}};
  for (const Case& c : cases) {
    // Each case uses a new window, so the start zoom is worked out afresh rather than carried over
    // from the previous case.
    window_ = std::make_unique<TFaxViewer>();
    Open(Fax(1), c.viewerWidth);
    EXPECT_EQ(window_->ZoomLevel(), c.level) << c.viewerWidth;
    EXPECT_EQ(CheckedZoom(), c.caption) << c.viewerWidth;
    // The display width is the page width times the level in percent: 1728 x 50 / 100 = 864 and
    // 1728 x 25 / 100 = 432.
    EXPECT_EQ(window_->FaxViewer->DisplaySize().width(), 1728 * c.level / 100);
  }
}

TEST_F(ViewerWindowTest, ZoomStepsAndTheViewMenu) {
  Open(Fax(1));
  ASSERT_EQ(window_->ZoomLevel(), 50);
  window_->ZoomOutButtonClick();
  EXPECT_EQ(window_->ZoomLevel(), 25);
  // Level 25 is passed to the viewer as the ratio 25/100, both across and down.
  EXPECT_EQ(window_->FaxViewer->Scale(), (TViewScale{25, 100, 25, 100}));
  window_->ZoomOutButtonClick();  // already the smallest: a beep
  EXPECT_EQ(window_->ZoomLevel(), 25);
  EXPECT_EQ(beeps_, 1);
  for (int level : {50, 75, 100}) {
    window_->ZoomInButtonClick();
    EXPECT_EQ(window_->ZoomLevel(), level);
  }
  // 200% shows one screen pixel per fax pixel: scaling is off.
  EXPECT_FALSE(window_->FaxViewer->Scaling());
  EXPECT_EQ(window_->FaxViewer->DisplaySize().width(), 1728);
  EXPECT_EQ(CheckedZoom(), "200%");
  // Level 100 is the largest, so zooming in again is refused with a second beep.
  window_->ZoomInButtonClick();
  EXPECT_EQ(window_->ZoomLevel(), 100);
  EXPECT_EQ(beeps_, 2);
  // A View menu item sets its level directly and moves the check mark to itself.
  window_->N75PercentItem->trigger();
  EXPECT_EQ(window_->ZoomLevel(), 75);
  EXPECT_EQ(CheckedZoom(), "150%");
  // Rotation items: only the chosen one is checked.
  window_->Rotate90Item->trigger();
  EXPECT_EQ(window_->FaxViewer->Rotation(), 1);
  window_->Rotate270Item->trigger();
  EXPECT_EQ(window_->FaxViewer->Rotation(), 3);
  EXPECT_FALSE(window_->Rotate90Item->isChecked());
  EXPECT_TRUE(window_->Rotate270Item->isChecked());
  // After a quarter turn the 1728 x 500 page shows 500 wide and 1728 high, each scaled by 75/100,
  // which gives 375 x 1296.
  EXPECT_EQ(window_->FaxViewer->DisplaySize(), QSize(500 * 75 / 100, 1728 * 75 / 100));
}

TEST_F(ViewerWindowTest, CtrlCCopiesTheMarkedBlock) {
  Open(Fax(1));
  // Window shortcuts work in the active window.
  QApplication::setActiveWindow(window_.get());
  // Clearing the clipboard first keeps an image left by an earlier test from passing the size
  // check below.
  QApplication::clipboard()->clear();
  // The key goes to the viewer, but the window's shortcut handles it; with nothing marked it beeps
  // instead of copying.
  QTest::keyClick(window_->FaxViewer, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(beeps_, 1);  // nothing marked
  ASSERT_EQ(window_->FaxViewer->tvViewSelect(QRect(10, 10, 50, 20)), 0);
  QTest::keyClick(window_->FaxViewer, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(beeps_, 1);
  // The clipboard image has the size of the 50 x 20 mark.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(50, 20));
}

TEST_F(ViewerWindowTest, StatusLineAndNavigation) {
  Open(Fax(3), 600, "To: Smith");
  EXPECT_EQ(window_->StatusPanel->text(), "To: Smith: Page 1 of 3");
  // With more than one page, all four navigation buttons are shown.
  for (QToolButton* b : {window_->FirstButton, window_->PrevButton, window_->NextButton, window_->LastButton})
    EXPECT_TRUE(b->isVisibleTo(window_.get())) << b->objectName().toStdString();
  window_->NextButton->click();
  EXPECT_EQ(window_->StatusPanel->text(), "To: Smith: Page 2 of 3");
  window_->LastButton->click();
  EXPECT_EQ(window_->StatusPanel->text(), "To: Smith: Page 3 of 3");
  window_->PrevButton->click();
  window_->FirstButton->click();
  EXPECT_EQ(window_->FaxViewer->ActivePage(), 1);

  // A one-page fax shows no navigation buttons, and no title.
  window_ = std::make_unique<TFaxViewer>();
  Open(Fax(1, 1728, "one.apf"));
  EXPECT_EQ(window_->StatusPanel->text(), "Page 1 of 1");
  for (QToolButton* b : {window_->FirstButton, window_->PrevButton, window_->NextButton, window_->LastButton})
    EXPECT_FALSE(b->isVisibleTo(window_.get()));
}

TEST_F(ViewerWindowTest, Errors) {
  { std::ofstream(dir_ / "notes.txt") << "text"; }
  // A text file gives exactly one message, and the window is left with no pages.
  Open(QString::fromStdString((dir_ / "notes.txt").string()));
  EXPECT_EQ(errors_, QStringList{"Error opening fax file"});
  EXPECT_EQ(window_->StatusPanel->text(), "No file loaded");
  EXPECT_EQ(window_->FaxViewer->PageCount(), 0);
  // A page that fails later is reported with its code.
  window_ = std::make_unique<TFaxViewer>();
  window_->ErrorBox = [this](const QString& text) { errors_ << text; };
  const QString fax = Fax(2);
  // Cutting 400 bytes from the end damages page 2, so the file still opens and only fails when
  // page 2 is shown.
  fs::resize_file(fax.toStdString(), fs::file_size(fax.toStdString()) - 400);
  Open(fax);
  window_->NextButtonClick();
  ASSERT_EQ(errors_.size(), 2);
  EXPECT_TRUE(errors_[1].startsWith("Viewer error -")) << errors_[1].toStdString();
  // After the failure the status keeps the page that was last shown.
  EXPECT_EQ(window_->StatusPanel->text(), "Page 1 of 2");  // the last page shown
}

TEST_F(ViewerWindowTest, PrintingToAPdfFile) {
  Open(Fax(3));
  // No printer is configured here: Print waits for a target.
  EXPECT_FALSE(window_->Printbutton->isEnabled());
  EXPECT_TRUE(window_->PrinterSetupButton->isEnabled());
  QPrinter& printer = window_->FaxPrinter->Printer();
  // Output goes to a PDF file, so each print can be read back with pdfinfo and pdftotext.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir_ / "all.pdf").string()));
  window_->FormActivate();  // nothing more happens after the first activation
  window_->PrintButtonClick();
  EXPECT_EQ(PdfPageCount(dir_ / "all.pdf"), 3);
  EXPECT_NE(PdfText(dir_ / "all.pdf", 3).find("Page: 3 of 3"), std::string::npos);
  // The first printed page carries the fax file's full path after "FILE: ".
  EXPECT_NE(PdfText(dir_ / "all.pdf", 1).find("FILE: " + (dir_ / "fax.apf").string()), std::string::npos);
  // Print current page: the page shown, alone.
  window_->NextButtonClick();
  printer.setOutputFileName(QString::fromStdString((dir_ / "one.pdf").string()));
  // ExplorerButton1 is the "Print current page" button, as its tooltip in the last test shows;
  // after NextButtonClick it prints page 2 alone.
  window_->ExplorerButton1Click();
  ASSERT_EQ(PdfPageCount(dir_ / "one.pdf"), 1);
  EXPECT_NE(PdfText(dir_ / "one.pdf").find("Page: 2 of 3"), std::string::npos);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(ViewerWindowTest, EveryControlHasAnAccessibleName) {
  Open(Fax(2));
  // The expected title ends in a space.
  EXPECT_EQ(window_->windowTitle(), "Fax Viewer ");
  EXPECT_EQ(window_->CloseButton->accessibleName(), "Close");
  // The accessible name leaves out the & that marks the shortcut letter in the button text.
  EXPECT_EQ(window_->CloseButton->text(), "C&lose");
  // Every button under Panel2 must have a non-empty accessible name.
  for (QAbstractButton* b : window_->Panel2->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
  EXPECT_EQ(window_->StatusPanel->accessibleName(), "Status");
  EXPECT_FALSE(window_->FaxViewer->accessibleName().isEmpty());
  EXPECT_EQ(window_->ZoomInButton->accessibleName(), "Zoom in");
  EXPECT_EQ(window_->ExplorerButton1->toolTip(), "Print current page");
  EXPECT_EQ(window_->ViewItem->title(), "&View");
  window_->CloseButton->click();
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
}  // namespace tv
