// The fax viewer control: shows the pages of an APF file in a scrollable
// window, scaled by integer ratios, turned in quarter turns, paged and
// scrolled with the keyboard; a rectangle marked with the mouse is copied to
// the clipboard as a monochrome image; a file dropped on it is opened.
//
// Two layers, as in the rest of the program's components:
//  - TViewer is the window. Its requests are the tvView* methods (each with
//    the result the caller gets: 0 or an error code, a page number, ...);
//    the v* methods are its paging and scrolling operations.
//  - TTvCustomFaxViewer / TTvFaxViewer is the component on top: properties
//    with defaults that it turns into requests, raising ETvException for a
//    file that cannot be opened.
// Notifications: PageChange after a page was shown, ViewerError for errors
// that happen outside a request (page changes, a new page's rotation),
// DropFile after a dropped file was opened.
//
// Page bitmaps are kept as MonoBitmap (1 = black, trimmed to their used
// width by the unpacker). Without LoadWholeFax only the current page is
// decoded and kept; with it every page stays decoded.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "images/bitmap/mono_bitmap.h"
#include "images/unpack/fax_unpacker.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "images/view/page_render.h"

namespace tv {

class TViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TViewer(QWidget* parent = nullptr);
  ~TViewer() override;

  // ---- Requests -------------------------------------------------------
  // Opens a file (an empty name forgets the file): 0, -2 when the name is
  // not an existing plain file, -8001 without the APF signature, -8 when
  // memory is short, or the unpacker's error for the first page.
  int tvViewSetFile(const QString& fileName);
  void tvViewSetFG(const QColor& ink);
  void tvViewSetBG(const QColor& paper);
  // A ratio whose multiplier equals its divisor counts as 1:1; values of 0
  // or below are ignored.
  void tvViewSetScale(int horizMult, int horizDiv, int vertMult, int vertDiv);
  // Scroll steps in pixels; 0 keeps a step.
  void tvViewSetScroll(int horizStep, int vertStep);
  // Marks the whole page, or a rectangle (display coordinates) cut to the
  // page: 0 or -8050 without a page.
  int tvViewSelectAll();
  int tvViewSelect(const QRect& rect);
  // Puts the marked block on the clipboard: 0, -8050 or -8051.
  int tvViewCopy();
  // Blank-line compression of the unpacker; values it refuses leave the
  // previous ones.
  void tvViewSetWhitespace(int from, int to);
  // The bitmap of a page (1 = black): the kept one, or one decoded for the
  // caller; empty for a page number outside the file or an error (which is
  // reported through ViewerError).
  MonoBitmap tvViewGetBitmap(int page);
  int tvViewGetNumPages() const { return pageCount_; }
  // Between these scale changes do not redraw; the end shows the page again.
  void tvViewStartUpdate();
  void tvViewEndUpdate();
  // 0, or -1002 for a page outside 1..page count.
  int tvViewGotoPage(int page);
  // The current page; 0 without a file.
  int tvViewGetCurPage() const { return pageCount_ ? curPage_ : 0; }
  // Shows only the caption (a stand-in for the control in a form designer).
  void tvViewSetDesignMode(const QString& caption);
  // 0..3 quarter turns clockwise: 0, or -8 for another value or when
  // memory is short.
  int tvViewSetRotation(int rotation);
  // 0 (none), ufDoubleHeight (2) or ufHalfWidth (4) for normal pages.
  void tvViewSetAutoScale(int flag);
  // (0, 0) to (width - 1, height - 1) of the current page; all 0 without one.
  QRect tvViewGetPageDim() const;
  // On: every page is decoded now (an error forgets the file); off: every
  // kept bitmap but the current page's is freed.
  void tvViewSetLoadWholeFax(bool on);
  void tvViewSetBusyCursor(const QCursor& cursor);
  // pageFlags of the page last read.
  uint16_t tvViewGetPageFlags() const { return pageFlags_; }

  // ---- Paging and scrolling -------------------------------------------
  void vNextPage();   // nothing on the last page
  void vPrevPage();   // nothing on page 1
  void vFirstPage();  // on page 1: to the top-left corner instead
  void vLastPage();   // on the last page: to the top-left corner instead
  void vScrollUp(int steps = 1);
  void vScrollDown(int steps = 1);
  void vScrollLeft(int steps = 1);
  void vScrollRight(int steps = 1);
  void vHomeVertical();
  void vEndVertical();
  void vHomeHorizontal();
  void vEndHorizontal();
  // One tick of the auto-scroll timer while a mark is dragged outside.
  void vMarkTimer();

  // ---- State ------------------------------------------------------------
  const QString& LoadedFile() const { return fileName_; }
  // The current page's size on the display, and the scroll position.
  QSize DisplaySize() const { return QSize(dispW_, dispH_); }
  QPoint ScrollPosition() const;
  bool HasMark() const { return marked_; }
  // The marked rectangle in display coordinates.
  QRect MarkRect() const { return marked_ ? mark_ : QRect(); }
  bool MarkTimerRunning() const { return markTimer_.isActive(); }
  int CurrentRotation() const { return rotation_; }
  const TViewScale& Scale() const { return scale_; }
  int HorizontalStep() const { return hStep_; }
  int VerticalStep() const { return vStep_; }
  // True while any viewer decodes a page (page changes are then ignored).
  static bool PageLoadRunning() { return pageLoading_; }
  // The current page's bitmap as shown (turned); null without a file.
  const MonoBitmap* CurrentBitmap() const;

 signals:
  void PageChange(int page);
  void ViewerError(int code);
  void DropFile(const QString& fileName);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The component's hook for a dropped file that was opened.
  virtual void FileDropped(const QString& fileName);

 private:
  struct Page {
    MonoBitmap bitmap;
    bool decoded = false;
  };

  void vInitPage();
  int DecodePage(int page, MonoBitmap& out);
  int LoadAllPages();
  void FreePages(int keep = 0);
  void ForgetFile();
  void SetScrollRanges();
  void ScrollTo(int x, int y);
  bool HasPage() const;
  // Display coordinates of a viewport point.
  QPoint ToDisplay(const QPoint& p) const;
  QRect PageRect() const { return QRect(0, 0, dispW_, dispH_); }
  void SetMarkCorner(const QPoint& display);
  void RepaintMarkChange(const QRect& before);
  void ShowMarkDrag(bool dragging);

  std::unique_ptr<FaxUnpackData> unpacker_;
  std::vector<Page> pages_;
  int pageCount_ = 0;
  int curPage_ = 0;
  uint16_t pageFlags_ = 0;
  QString fileName_;
  bool loadWholeFax_ = false;
  QCursor busyCursor_{Qt::ArrowCursor};
  QRgb ink_ = qRgb(0, 0, 0);
  QRgb paper_ = qRgb(255, 255, 255);
  int dispW_ = 0, dispH_ = 0;
  int hStep_ = 8, vStep_ = 8;
  TViewScale scale_;
  int rotation_ = 0;
  // The mark: anchor and moving corner in display coordinates; the marked
  // rectangle reaches from the one up to (not including) the other.
  QRect mark_;
  QPoint anchor_;
  bool marked_ = false;
  bool dragging_ = false;
  QPoint pointer_;  // last pointer position in the viewport while dragging
  QTimer markTimer_;
  bool updatePending_ = false;
  bool designMode_ = false;
  QString designCaption_;

  static bool pageLoading_;
};

enum TViewerBorderStyle { bsNone, bsSingle };

// The component: properties with their defaults, turned into requests.
class TTvCustomFaxViewer : public TViewer {
  Q_OBJECT
 public:
  explicit TTvCustomFaxViewer(QWidget* parent = nullptr);

  TViewerBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TViewerBorderStyle style);
  QColor FGColor() const { return fg_; }
  void SetFGColor(const QColor& c);
  QColor BGColor() const { return bg_; }
  void SetBGColor(const QColor& c);
  // True: the four ratios apply; false: scale 1.
  bool Scaling() const { return scaling_; }
  void SetScaling(bool on);
  // Assigning 0 is ignored.
  unsigned HorizMult() const { return horizMult_; }
  void SetHorizMult(unsigned n);
  unsigned HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(unsigned n);
  unsigned VertMult() const { return vertMult_; }
  void SetVertMult(unsigned n);
  unsigned VertDiv() const { return vertDiv_; }
  void SetVertDiv(unsigned n);
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode mode);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool on);
  unsigned WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(unsigned n);
  unsigned WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(unsigned n);
  unsigned HorizScroll() const { return horizScroll_; }
  void SetHorizScroll(unsigned n);
  unsigned VertScroll() const { return vertScroll_; }
  void SetVertScroll(unsigned n);
  // Stored; dropped files are accepted whatever its value.
  bool AcceptDragged() const { return acceptDragged_; }
  void SetAcceptDragged(bool on) { acceptDragged_ = on; }
  bool LoadWholeFax() const { return loadWhole_; }
  void SetLoadWholeFax(bool on);
  QCursor BusyCursor() const { return busy_; }
  void SetBusyCursor(const QCursor& cursor);
  // Assigning opens the file (an error raises its ETvException) and resets
  // the rotation to 0 and the four scale values to 1. A file dropped on the
  // viewer becomes the property's value.
  QString FileName() const { return fileProperty_; }
  void SetFileName(const QString& name);

  void BeginUpdate() { tvViewStartUpdate(); }
  void EndUpdate() { tvViewEndUpdate(); }
  int PageCount() const { return tvViewGetNumPages(); }
  int ActivePage() const { return tvViewGetCurPage(); }
  // 0 or a page above the page count raises the exception for -1002.
  void SetActivePage(int page);
  void FirstPage() { vFirstPage(); }
  void LastPage() { vLastPage(); }
  void NextPage() { vNextPage(); }
  void PrevPage() { vPrevPage(); }
  // Width of the current page in pixels.
  int PageWidth() const;
  int Rotation() const { return CurrentRotation(); }
  void SetRotation(int rotation);

 protected:
  void FileDropped(const QString& fileName) override;

 private:
  void SendScale();

  TViewerBorderStyle borderStyle_ = bsSingle;
  QColor fg_ = Qt::black;
  QColor bg_ = Qt::white;
  bool scaling_ = false;
  unsigned horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = asDoubleHeight;
  bool whitespaceCompression_ = false;
  unsigned whitespaceFrom_ = 0, whitespaceTo_ = 0;
  unsigned horizScroll_ = 8, vertScroll_ = 8;
  bool acceptDragged_ = true;
  bool loadWhole_ = false;
  QCursor busy_{Qt::ArrowCursor};
  QString fileProperty_;
};

class TTvFaxViewer : public TTvCustomFaxViewer {
  Q_OBJECT
 public:
  using TTvCustomFaxViewer::TTvCustomFaxViewer;
};

}  // namespace tv
