// The fax viewer control: opening files and their errors, scaled and turned
// geometry, the keyboard table, marking with the mouse and copying exactly
// the marked pixels, the auto-scroll of a mark dragged outside, dropped
// files, and what it paints.
#include "images/view/fax_viewer.h"

#include <QClipboard>
#include <QScrollBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "images/bitmap/bitmap_turn.h"
#include "images/unpack/fax_unpacker.h"
#include "images/view/mono_image.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/images/view/view_fixture.h"

namespace tv {
namespace {

using namespace viewtest;

class ViewerControlTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    viewer_ = std::make_unique<TTvFaxViewer>();
    viewer_->resize(400, 300);
  }

  // A fax of `count` fine pages, page n made with seed n.
  QString Fax(int count, const std::string& name = "fax.apf", int width = 1728, int height = 600) {
    std::vector<FaxPage> pages;
    for (int n = 1; n <= count; ++n) pages.push_back({PatternPage(width, height, static_cast<unsigned>(n)), true});
    WriteFax(dir_ / name, pages);
    return QString::fromStdString((dir_ / name).string());
  }
  MonoBitmap Page(int n, int width = 1728, int height = 600) {
    return PatternPage(width, height, static_cast<unsigned>(n));
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(viewer_.get(), static_cast<Qt::Key>(key), mods);
  }
  MonoBitmap Clipboard() { return ImageToMonoBitmap(QApplication::clipboard()->image()); }

  tv::test::TempFolder temp_{"tv-view"};
  fs::path dir_ = temp_.Path();
  std::unique_ptr<TTvFaxViewer> viewer_;
};

TEST_F(ViewerControlTest, OpeningFiles) {
  { std::ofstream(dir_ / "notes.txt") << "not a fax\n"; }
  fs::create_directories(dir_ / "folder");
  WriteFax(dir_ / "empty.apf", {});
  const QString fax = Fax(2);
  struct Case {
    QString name;
    int result;
  };
  const Case cases[] = {
      {QString::fromStdString((dir_ / "notes.txt").string()), ecBadFaxFormat},
      {QString::fromStdString((dir_ / "folder").string()), -ecFileNotFound},
      {QString::fromStdString((dir_ / "missing.apf").string()), -ecFileNotFound},
      {QString::fromStdString((dir_ / "empty.apf").string()), ecBadFaxFormat},  // no page to show
      {fax, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(viewer_->tvViewSetFile(c.name), c.result);
    EXPECT_EQ(viewer_->tvViewGetNumPages(), c.result == 0 ? 2 : 0);
    EXPECT_EQ(viewer_->tvViewGetCurPage(), c.result == 0 ? 1 : 0);
  }
  // The component raises the error's exception; a refused name leaves the
  // file shown before, and the property names it.
  viewer_->SetFileName(fax);
  try {
    viewer_->SetFileName(cases[0].name);
    ADD_FAILURE() << "no exception";
  } catch (const ETvException& e) {
    EXPECT_EQ(e.ErrorCode(), ecBadFaxFormat);
  }
  EXPECT_EQ(viewer_->PageCount(), 2);
  EXPECT_EQ(viewer_->FileName(), fax);
  // An empty name clears the view.
  viewer_->SetFileName(fax);
  QSignalSpy shown(viewer_.get(), &TViewer::PageChange);
  viewer_->SetActivePage(2);
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toInt(), 2);
  EXPECT_EQ(viewer_->tvViewSetFile(QString()), 0);
  EXPECT_EQ(viewer_->PageCount(), 0);
  EXPECT_EQ(viewer_->tvViewGetPageDim(), QRect(QPoint(0, 0), QPoint(0, 0)));
  EXPECT_THROW(viewer_->SetActivePage(1), ETvException);
}

TEST_F(ViewerControlTest, ScaleGivesTheDisplaySize) {
  // A normal page of 1100 lines: doubled in height, or halved in width.
  MonoBitmap normal = Page(3, 1728, 1100);
  WriteFax(dir_ / "normal.apf", {{normal, false}});
  const QString fax = QString::fromStdString((dir_ / "normal.apf").string());
  struct Case {
    TAutoScaleMode mode;
    bool scaling;
    unsigned hm, hd, vm, vd;
    QSize display;
  };
  const Case cases[] = {
      {asDoubleHeight, false, 50, 100, 50, 100, {1728, 2200}},  // Scaling off ignores the ratios
      {asDoubleHeight, true, 50, 100, 100, 100, {864, 2200}},   // 100/100 counts as 1:1
      {asHalfWidth, true, 1, 1, 1, 1, {864, 1100}},
      {asHalfWidth, true, 75, 100, 25, 100, {648, 275}},
      {asNone, true, 2, 1, 3, 2, {3456, 1650}},
  };
  for (const Case& c : cases) {
    viewer_->SetAutoScaleMode(c.mode);
    viewer_->SetFileName(fax);
    viewer_->BeginUpdate();
    viewer_->SetScaling(c.scaling);
    viewer_->SetHorizMult(c.hm);
    viewer_->SetHorizDiv(c.hd);
    viewer_->SetVertMult(c.vm);
    viewer_->SetVertDiv(c.vd);
    viewer_->EndUpdate();
    EXPECT_EQ(viewer_->DisplaySize(), c.display) << c.mode << " " << c.hm << "/" << c.hd;
    viewer_->SetScaling(false);
  }
  // Assigning 0 is ignored; a new file resets the scale values to 1.
  viewer_->SetHorizMult(0);
  EXPECT_EQ(viewer_->HorizMult(), 2u);
  viewer_->SetFileName(fax);
  EXPECT_EQ(viewer_->HorizMult(), 1u);
  EXPECT_EQ(viewer_->Scale(), TViewScale());
}

TEST_F(ViewerControlTest, RotationTurnsTheKeptPages) {
  const QString fax = Fax(2, "fax.apf", 1728, 300);
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "load whole fax" : "one page kept");
    viewer_->SetLoadWholeFax(whole);
    viewer_->SetFileName(fax);
    viewer_->SetRotation(1);
    EXPECT_EQ(viewer_->tvViewGetPageDim(), QRect(0, 0, 300, 1728));
    // From 90 to 270 degrees: two more quarter turns.
    viewer_->SetRotation(3);
    EXPECT_TRUE(*viewer_->CurrentBitmap() == RotateBitmap(Page(1, 1728, 300), 3));
    // The next page is shown turned too.
    viewer_->NextPage();
    EXPECT_TRUE(*viewer_->CurrentBitmap() == RotateBitmap(Page(2, 1728, 300), 3));
    EXPECT_EQ(viewer_->tvViewSetRotation(4), -ecOutOfMemory);
    // A new file starts unturned.
    viewer_->SetFileName(fax);
    EXPECT_EQ(viewer_->Rotation(), 0);
    EXPECT_TRUE(*viewer_->CurrentBitmap() == Page(1, 1728, 300));
  }
}

TEST_F(ViewerControlTest, KeyboardTable) {
  viewer_->SetFileName(Fax(5));
  const QPoint end(viewer_->horizontalScrollBar()->maximum(), viewer_->verticalScrollBar()->maximum());
  ASSERT_GT(end.x(), 100);
  ASSERT_GT(end.y(), 100);
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int page;
    QPoint scroll;
  };
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 1, {0, 8}},
      {Qt::Key_Right, Qt::ControlModifier, 1, {80, 8}},
      {Qt::Key_Down, Qt::ControlModifier, 1, {80, 88}},
      {Qt::Key_Up, Qt::NoModifier, 1, {80, 80}},
      {Qt::Key_Left, Qt::NoModifier, 1, {72, 80}},
      {Qt::Key_End, Qt::NoModifier, 1, {end.x(), 80}},
      {Qt::Key_Home, Qt::NoModifier, 1, {0, 80}},
      {Qt::Key_PageDown, Qt::ControlModifier, 1, {0, end.y()}},
      {Qt::Key_PageUp, Qt::ControlModifier, 1, {0, 0}},
      {Qt::Key_Down, Qt::NoModifier, 1, {0, 8}},
      {Qt::Key_Home, Qt::ControlModifier, 1, {0, 0}},  // first page on page 1: to the top
      {Qt::Key_End, Qt::ControlModifier, 5, {0, 0}},   // Ctrl+End on page 1 of 5
      {Qt::Key_PageDown, Qt::NoModifier, 5, {0, 0}},   // nothing after the last page
      {Qt::Key_PageUp, Qt::NoModifier, 4, {0, 0}},
      {Qt::Key_Home, Qt::ControlModifier, 1, {0, 0}},
      {Qt::Key_PageUp, Qt::NoModifier, 1, {0, 0}},     // nothing before page 1
      {Qt::Key_PageDown, Qt::NoModifier, 2, {0, 0}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    Key(steps[i].key, steps[i].mods);
    EXPECT_EQ(viewer_->ActivePage(), steps[i].page) << "step " << i;
    EXPECT_EQ(viewer_->ScrollPosition(), steps[i].scroll) << "step " << i;
  }
  // The steps follow the properties.
  viewer_->SetVertScroll(20);
  Key(Qt::Key_Down);
  EXPECT_EQ(viewer_->ScrollPosition(), QPoint(0, 20));
}

TEST_F(ViewerControlTest, TheClipboardHoldsExactlyTheMarkedPixels) {
  viewer_->SetFileName(Fax(1));
  EXPECT_EQ(viewer_->tvViewCopy(), ecNoImageBlockMarked);
  // Scrolled a little, then a drag from (10, 20) to (130, 95) in the window.
  viewer_->vScrollDown(3);
  viewer_->vScrollRight(2);
  QWidget* vp = viewer_->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseMove(vp, QPoint(60, 50));
  QTest::mouseMove(vp, QPoint(130, 95));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(130, 95));
  EXPECT_EQ(viewer_->MarkRect(), QRect(26, 44, 120, 75));
  ASSERT_EQ(viewer_->tvViewCopy(), 0);
  const MonoBitmap want = CropBitmap(Page(1), 26, 44, 120, 75);
  EXPECT_TRUE(Clipboard() == want);
  EXPECT_EQ(QApplication::clipboard()->image().format(), QImage::Format_Mono);

  // Scaled to a half, the mark covers twice as many page pixels, shrunk
  // with black winning.
  viewer_->SetScaling(true);
  viewer_->SetHorizMult(50);
  viewer_->SetHorizDiv(100);
  viewer_->SetVertMult(50);
  viewer_->SetVertDiv(100);
  ASSERT_EQ(viewer_->tvViewSelect(QRect(100, 50, 40, 30)), 0);
  ASSERT_EQ(viewer_->tvViewCopy(), 0);
  EXPECT_TRUE(Clipboard() == StretchBitmap(CropBitmap(Page(1), 200, 100, 80, 60), 40, 30));

  // Select all marks the whole (shown) page; a click marks nothing.
  ASSERT_EQ(viewer_->tvViewSelectAll(), 0);
  EXPECT_EQ(viewer_->MarkRect(), QRect(QPoint(0, 0), viewer_->DisplaySize()));
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_FALSE(viewer_->HasMark());
  EXPECT_EQ(viewer_->tvViewCopy(), ecNoImageBlockMarked);
  // Without a page nothing can be marked or copied.
  viewer_->SetFileName(QString());
  EXPECT_EQ(viewer_->tvViewSelectAll(), ecNoImageLoaded);
  EXPECT_EQ(viewer_->tvViewCopy(), ecNoImageLoaded);
}

TEST_F(ViewerControlTest, AMarkDraggedOutsideScrollsTowardsThePointer) {
  viewer_->SetFileName(Fax(1));
  QWidget* vp = viewer_->viewport();
  const int w = vp->width(), h = vp->height();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
  struct Case {
    QPoint pointer;
    QPoint moved;  // scroll change per tick
  };
  const Case cases[] = {
      {{w + 5, 40}, {8, 0}},    // just right of the window: one step
      {{w + 30, 40}, {16, 0}},  // more than 20 pixels out: two steps
      {{40, h + 21}, {0, 16}},
      {{-3, -3}, {-8, -8}},
  };
  for (const Case& c : cases) {
    QTest::mouseMove(vp, c.pointer);
    EXPECT_TRUE(viewer_->MarkTimerRunning());
    const QPoint before = viewer_->ScrollPosition();
    viewer_->vMarkTimer();
    EXPECT_EQ(viewer_->ScrollPosition() - before, c.moved) << c.pointer.x() << "," << c.pointer.y();
    // The moving corner stays at the window's edge.
    const QPoint edge(std::clamp(c.pointer.x(), 0, w), std::clamp(c.pointer.y(), 0, h));
    const QPoint corner = edge + viewer_->ScrollPosition();
    const QRect m = viewer_->MarkRect();
    EXPECT_TRUE(m.left() == corner.x() || m.left() + m.width() == corner.x());
    EXPECT_TRUE(m.top() == corner.y() || m.top() + m.height() == corner.y());
  }
  QTest::mouseMove(vp, QPoint(60, 60));
  EXPECT_FALSE(viewer_->MarkTimerRunning());
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(60, 60));
  // Keys are taken again once the mark is placed.
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(viewer_->ScrollPosition(), QPoint(0, 0));
}

TEST_F(ViewerControlTest, ADroppedFileIsOpened) {
  viewer_->SetFileName(Fax(1, "first.apf"));
  const QString second = Fax(3, "second.apf");
  QSignalSpy dropped(viewer_.get(), &TViewer::DropFile);
  QSignalSpy errors(viewer_.get(), &TViewer::ViewerError);
  auto drop = [&](const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // As a desktop delivers it: the drag enters, then the drop.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer_->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer_->viewport(), &event);
  };
  drop(second);
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped[0][0].toString(), second);
  EXPECT_EQ(viewer_->FileName(), second);
  EXPECT_EQ(viewer_->PageCount(), 3);
  // A dropped file that is no fax is reported and leaves no file open.
  { std::ofstream(dir_ / "notes.txt") << "text"; }
  drop(QString::fromStdString((dir_ / "notes.txt").string()));
  EXPECT_EQ(dropped.count(), 1);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][0].toInt(), ecBadFaxFormat);
}

TEST_F(ViewerControlTest, APageThatCannotBeDecodedIsReportedAndForgotten) {
  const QString fax = Fax(2);
  // Cut the file inside page 2.
  fs::resize_file(fax.toStdString(), fs::file_size(fax.toStdString()) - 400);
  viewer_->SetFileName(fax);
  QSignalSpy errors(viewer_.get(), &TViewer::ViewerError);
  EXPECT_TRUE(viewer_->tvViewGetBitmap(2).Empty());
  ASSERT_EQ(errors.count(), 1);
  EXPECT_LT(errors[0][0].toInt(), 0);
  EXPECT_EQ(viewer_->PageCount(), 2);  // asking for a bitmap keeps the file
  viewer_->NextPage();
  EXPECT_EQ(errors.count(), 2);
  EXPECT_EQ(viewer_->PageCount(), 0);
  // With load whole fax the same file cannot be opened at all.
  viewer_->SetLoadWholeFax(true);
  EXPECT_THROW(viewer_->SetFileName(fax), ETvException);
}

TEST_F(ViewerControlTest, PaintsInkPaperAndTheInvertedMark) {
  viewer_->SetFileName(Fax(1));
  viewer_->SetFGColor(QColor(0, 0, 128));
  viewer_->SetBGColor(QColor(255, 255, 200));
  viewer_->vScrollDown(5);
  viewer_->tvViewSelect(QRect(0, 40, 400, 20));  // display rows 40..59
  QWidget* vp = viewer_->viewport();
  const QImage shot = vp->grab().toImage();
  const MonoBitmap page = Page(1);
  const QPoint scroll = viewer_->ScrollPosition();
  int wrong = 0;
  for (int y = 0; y < vp->height(); ++y)
    for (int x = 0; x < vp->width(); ++x) {
      const QPoint d = QPoint(x, y) + scroll;
      QRgb want = page.Pixel(d.x(), d.y()) ? qRgb(0, 0, 128) : qRgb(255, 255, 200);
      if (d.y() >= 40 && d.y() < 60) want ^= 0x00FFFFFF;  // the mark shows inverted
      wrong += (shot.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF);
    }
  EXPECT_EQ(wrong, 0);
  // At a quarter, a block of ink shows as ink and a blank block as paper.
  MonoBitmap blocks(1728, 400);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) blocks.SetPixel(x, y, true);
  blocks.SetPixel(1727, 399, true);
  WriteFax(dir_ / "blocks.apf", {{blocks, true}});
  viewer_->SetFileName(QString::fromStdString((dir_ / "blocks.apf").string()));
  viewer_->SetScaling(true);
  viewer_->SetHorizMult(25);
  viewer_->SetHorizDiv(100);
  viewer_->SetVertMult(25);
  viewer_->SetVertDiv(100);
  const QImage small = vp->grab().toImage();
  EXPECT_EQ(small.pixel(10, 10) & 0xFFFFFF, qRgb(0, 0, 128) & 0xFFFFFF);
  EXPECT_EQ(small.pixel(60, 60) & 0xFFFFFF, qRgb(255, 255, 200) & 0xFFFFFF);
  // Below the page (150 rows at a quarter) is paper.
  EXPECT_EQ(small.pixel(10, 160) & 0xFFFFFF, qRgb(255, 255, 200) & 0xFFFFFF);
}

}  // namespace
}  // namespace tv
