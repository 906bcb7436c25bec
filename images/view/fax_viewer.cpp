/*
 * Shows a fax file page by page in a scrolling widget, with rotation, scaling, a mouse-drawn mark
 * that can be copied to the clipboard, and opening of dropped files. TViewer keeps a table of
 * pages that are decoded through the unpacker, turned to the current rotation and cached;
 * vInitPage is the common step that decodes the current page if needed, sizes the scroll ranges
 * from the scaled page and repaints. Mark and scroll coordinates are in scaled display space.
 * TTvCustomFaxViewer stores property values, forwards each to the matching tvView call and passes
 * error codes to CheckResult.
 */
#include "images/view/fax_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <new>

#include "images/apf/apf_file.h"
#include "images/bitmap/bitmap_turn.h"
#include "images/view/mono_image.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

// Static, so it is shared by every viewer: while any of them decodes, vInitPage and tvViewGotoPage
// return early in all of them.
bool TViewer::pageLoading_ = false;

namespace {

// QFile::encodeName gives the local 8-bit form that the std::filesystem and APF calls take.
std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The first local file among dropped data, or an empty name.
QString FirstLocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return QString();
  // Only the first local URL counts; remote URLs are skipped.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return QString();
}

// Shows the busy cursor and marks a page load for as long as it lives.
class PageLoad {
 public:
  // The destructor restores the cursor and clears the flag on every exit from DecodePage,
  // including an exception thrown by the decode.
  PageLoad(bool& flag, const QCursor& cursor) : flag_(flag) {
    flag_ = true;
    QApplication::setOverrideCursor(cursor);
  }
  ~PageLoad() {
    QApplication::restoreOverrideCursor();
    flag_ = false;
  }

 private:
  bool& flag_;
};

}  // namespace

TViewer::TViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  // Without a core every request that decodes reports -8.
  if (CreateFaxUnpacker(unpacker_, this, nullptr) == 0) {
    // A page decodes in a few milliseconds: no events run inside a decode,
    // so nothing can reach the viewer while its page table changes.
    ClearUnpackerFlags(*unpacker_, ufYield);
  }
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // StrongFocus lets the widget take keyboard focus so keyPressEvent sees the navigation keys.
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // paintEvent fills every rect it is given, so Qt need not clear the viewport first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::ArrowCursor);
  // While a drag is outside the viewport this timer scrolls every 50 ms.
  markTimer_.setInterval(50);
  connect(&markTimer_, &QTimer::timeout, this, &TViewer::vMarkTimer);
  SetScrollRanges();
  resize(100, 50);
}

TViewer::~TViewer() = default;

// ---- Pages -----------------------------------------------------------------

const MonoBitmap* TViewer::CurrentBitmap() const {
  // Null when no file is open, the page number is out of range, or the page is not decoded yet.
  if (pageCount_ == 0 || curPage_ < 1 || curPage_ > pageCount_) return nullptr;
  const Page& page = pages_[curPage_ - 1];
  return page.decoded ? &page.bitmap : nullptr;
}

// A decoded but empty bitmap does not count as a page for marking or copying.
bool TViewer::HasPage() const {
  const MonoBitmap* b = CurrentBitmap();
  return b && !b->Empty();
}

int TViewer::DecodePage(int page, MonoBitmap& out) {
  // Without an unpacker every decode reports out of memory.
  if (!unpacker_) return -ecOutOfMemory;
  PageLoad load(pageLoading_, busyCursor_);
  int rc = 0;
  try {
    rc = UnpackPageToBitmap(*unpacker_, LocalName(fileName_), page, out);
  } catch (const std::bad_alloc&) {
    rc = -ecOutOfMemory;
  }
  // The page flags are taken from the unpacker's header after every attempt, whether it succeeded
  // or not.
  pageFlags_ = unpacker_->pageHeader.pageFlags;
  return rc;
}

// Decodes every page not yet cached and turns it to rotation_, so all cached pages share one
// rotation; the first error stops the loop and leaves the pages already done cached.
int TViewer::LoadAllPages() {
  for (int i = 1; i <= pageCount_; ++i) {
    Page& page = pages_[i - 1];
    if (page.decoded) continue;
    MonoBitmap b;
    const int rc = DecodePage(i, b);
    if (rc < 0) return rc;
    try {
      page.bitmap = RotateBitmap(b, rotation_);
    } catch (const std::bad_alloc&) {
      return -ecOutOfMemory;
    }
    page.decoded = true;
  }
  return 0;
}

// Resets every page except the 1-based page keep; a keep outside 1..size resets them all.
void TViewer::FreePages(int keep) {
  for (int i = 1; i <= static_cast<int>(pages_.size()); ++i) {
    if (i == keep) continue;
    pages_[i - 1] = Page();
  }
}

void TViewer::ForgetFile() {
  pages_.clear();
  pages_.shrink_to_fit();
  pageCount_ = 0;
  curPage_ = 0;
  fileName_.clear();
  dispW_ = dispH_ = 0;
  marked_ = dragging_ = false;
  markTimer_.stop();
  SetScrollRanges();
  viewport()->update();
}

// The existence and format checks run before ForgetFile, so a missing or unrecognised file leaves
// the shown file in place; once the header is read, any failure forgets everything.
int TViewer::tvViewSetFile(const QString& name) {
  if (name.isEmpty()) {
    ForgetFile();
    return 0;
  }
  const std::string path = LocalName(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -ecFileNotFound;
  if (!IsApfFile(path)) return ecBadFaxFormat;
  ForgetFile();
  fileName_ = name;
  ApfFileHeader header;
  int rc = ReadApfFileHeader(path, header);
  if (rc == 0 && header.pageCount == 0) rc = ecBadFaxFormat;  // no page to show
  if (rc < 0) {
    ForgetFile();
    return rc;
  }
  try {
    // One empty, undecoded slot per page of the header.
    pages_.assign(header.pageCount, Page());
  } catch (const std::bad_alloc&) {
    ForgetFile();
    return -ecOutOfMemory;
  }
  pageCount_ = header.pageCount;
  curPage_ = 1;
  // A new file always starts unrotated and at 1:1 scale.
  rotation_ = 0;
  scale_ = TViewScale();
  if (loadWholeFax_) {
    rc = LoadAllPages();
  } else {
    // With rotation_ just set to 0 the decoded page needs no turn and goes straight into its slot.
    rc = DecodePage(1, pages_[0].bitmap);
    pages_[0].decoded = rc == 0;
  }
  if (rc < 0) {
    ForgetFile();
    return rc;
  }
  vInitPage();
  return 0;
}

void TViewer::vInitPage() {
  // Returns at once while a decode runs, so a nested call cannot change the page table, and when
  // no file is open.
  if (pageLoading_ || pageCount_ == 0) return;
  Page& page = pages_[curPage_ - 1];
  if (!loadWholeFax_ && !page.decoded) {
    // In page-at-a-time mode the other cached pages are dropped before the new one is decoded,
    // keeping at most one page in memory.
    FreePages();
    MonoBitmap b;
    const int rc = DecodePage(curPage_, b);
    if (rc < 0) {
      // A page that cannot be decoded closes the whole file and reports the code through
      // ViewerError.
      ForgetFile();
      emit ViewerError(rc);
      return;
    }
    try {
      page.bitmap = RotateBitmap(b, rotation_);
    } catch (const std::bad_alloc&) {
      ForgetFile();
      emit ViewerError(-ecOutOfMemory);
      return;
    }
    page.decoded = true;
  }
  // The scaled page size bounds the scroll ranges and the mark corners.
  dispW_ = scale_.DisplayWidth(page.bitmap.Width());
  dispH_ = scale_.DisplayHeight(page.bitmap.Height());
  marked_ = dragging_ = false;
  markTimer_.stop();
  SetScrollRanges();
  // Every page change, rescale or rotation scrolls to the top-left and drops the mark.
  ScrollTo(0, 0);
  viewport()->update();
  emit PageChange(curPage_);
}

MonoBitmap TViewer::tvViewGetBitmap(int page) {
  if (page < 1 || page > pageCount_) return MonoBitmap();
  // A cached page is returned as stored, turned to rotation_; an uncached one is decoded without
  // rotation and not stored.
  if (pages_[page - 1].decoded) return pages_[page - 1].bitmap;
  MonoBitmap b;
  const int rc = DecodePage(page, b);
  if (rc < 0) {
    emit ViewerError(rc);
    return MonoBitmap();
  }
  return b;
}

int TViewer::tvViewGotoPage(int page) {
  if (page < 1 || page > pageCount_) return ecBadArgument;
  // A request during a decode is dropped but still reports success.
  if (pageLoading_) return 0;
  curPage_ = page;
  vInitPage();
  return 0;
}

void TViewer::vNextPage() {
  if (curPage_ < pageCount_) tvViewGotoPage(curPage_ + 1);
}

void TViewer::vPrevPage() {
  if (curPage_ > 1) tvViewGotoPage(curPage_ - 1);
}

void TViewer::vFirstPage() {
  if (pageCount_ == 0) return;
  // On the first page Ctrl+Home only scrolls to the top-left.
  if (curPage_ == 1) {
    ScrollTo(0, 0);
  } else {
    tvViewGotoPage(1);
  }
}

void TViewer::vLastPage() {
  if (pageCount_ == 0) return;
  if (curPage_ == pageCount_) {
    ScrollTo(0, 0);
  } else {
    tvViewGotoPage(pageCount_);
  }
}

void TViewer::tvViewSetLoadWholeFax(bool on) {
  if (on == loadWholeFax_) return;
  loadWholeFax_ = on;
  if (!on) {
    // Switching whole-file loading off keeps only the current page cached.
    FreePages(curPage_);
  } else if (pageCount_ > 0 && LoadAllPages() < 0) {
    ForgetFile();  // as designed, the error itself is not reported
  }
}

void TViewer::tvViewSetBusyCursor(const QCursor& cursor) { busyCursor_ = cursor; }

void TViewer::tvViewSetAutoScale(int flag) {
  if (!unpacker_) return;
  ClearUnpackerFlags(*unpacker_, ufDoubleHeight | ufHalfWidth);
  // At most one of the two flags is set; any other value leaves both cleared.
  if (flag == ufDoubleHeight || flag == ufHalfWidth) {
    SetUnpackerFlags(*unpacker_, static_cast<uint16_t>(flag));
  }
}

void TViewer::tvViewSetWhitespace(int from, int to) {
  if (unpacker_) SetWhitespace(*unpacker_, from, to);
}

QRect TViewer::tvViewGetPageDim() const {
  const MonoBitmap* b = CurrentBitmap();
  if (!b) return QRect(QPoint(0, 0), QPoint(0, 0));
  // Bottom-right is inclusive, so the rect's width and height equal the bitmap's; with no page the
  // result is a 1x1 rect at the origin.
  return QRect(QPoint(0, 0), QPoint(b->Width() - 1, b->Height() - 1));
}

// ---- Scale and rotation ---------------------------------------------------

void TViewer::tvViewSetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) {
  // Non-positive parts become 1, and an equal multiplier and divisor become 1:1, so (2,2,3,1)
  // turns into (1,1,3,1) and 3/3 compares equal to no scaling.
  TViewScale s{horizMult > 0 ? horizMult : 1, horizDiv > 0 ? horizDiv : 1,
               vertMult > 0 ? vertMult : 1, vertDiv > 0 ? vertDiv : 1};
  if (s.horizMult == s.horizDiv) s.horizMult = s.horizDiv = 1;
  if (s.vertMult == s.vertDiv) s.vertMult = s.vertDiv = 1;
  if (s == scale_) return;
  scale_ = s;
  // Between tvViewStartUpdate and tvViewEndUpdate the rebuild waits for the end call.
  if (!updatePending_) vInitPage();
}

void TViewer::tvViewStartUpdate() { updatePending_ = true; }

void TViewer::tvViewEndUpdate() {
  if (!updatePending_) return;
  updatePending_ = false;
  vInitPage();
}

int TViewer::tvViewSetRotation(int rotation) {
  if (rotation < 0 || rotation > 3) return -ecOutOfMemory;
  // Cached pages turn relative to their current rotation; going from 3 to 1 gives (1-3+4)%4 = 2
  // quarter turns.
  const int turns = (rotation - rotation_ + 4) % 4;
  if (turns == 0) return 0;
  try {
    for (Page& page : pages_)
      if (page.decoded) page.bitmap = RotateBitmap(page.bitmap, turns);
  } catch (const std::bad_alloc&) {
    ForgetFile();
    return -ecOutOfMemory;
  }
  rotation_ = rotation;
  vInitPage();
  return 0;
}

// ---- Colours, steps, design mode --------------------------------------------

void TViewer::tvViewSetFG(const QColor& ink) {
  ink_ = ink.rgb();
  viewport()->update();
}

void TViewer::tvViewSetBG(const QColor& paper) {
  paper_ = paper.rgb();
  viewport()->update();
}

void TViewer::tvViewSetScroll(int horizStep, int vertStep) {
  // A non-positive step keeps the previous one.
  if (horizStep > 0) hStep_ = horizStep;
  if (vertStep > 0) vStep_ = vertStep;
  SetScrollRanges();
}

void TViewer::tvViewSetDesignMode(const QString& caption) {
  designMode_ = true;
  designCaption_ = caption;
  viewport()->update();
}

// ---- Scrolling -------------------------------------------------------------

void TViewer::SetScrollRanges() {
  const QSize client = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // A 1728-pixel-wide display in a 600-pixel viewport scrolls over 0..1128; a page narrower than
  // the viewport gives the range 0..0.
  h->setRange(0, std::max(0, dispW_ - client.width()));
  v->setRange(0, std::max(0, dispH_ - client.height()));
  // Arrows move one step, the page areas one jump of ten steps.
  h->setSingleStep(hStep_);
  h->setPageStep(10 * hStep_);
  v->setSingleStep(vStep_);
  v->setPageStep(10 * vStep_);
}

QPoint TViewer::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TViewer::ScrollTo(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

void TViewer::scrollContentsBy(int dx, int dy) {
  // The window contents move; only the uncovered strip is painted again
  // (all of it when the move is larger than the window).
  viewport()->scroll(dx, dy);
}

// QScrollBar::setValue clamps to the range, so scrolling past an end stops at the edge.
void TViewer::vScrollUp(int steps) { ScrollTo(ScrollPosition().x(), ScrollPosition().y() - steps * vStep_); }
void TViewer::vScrollDown(int steps) { ScrollTo(ScrollPosition().x(), ScrollPosition().y() + steps * vStep_); }
void TViewer::vScrollLeft(int steps) { ScrollTo(ScrollPosition().x() - steps * hStep_, ScrollPosition().y()); }
void TViewer::vScrollRight(int steps) { ScrollTo(ScrollPosition().x() + steps * hStep_, ScrollPosition().y()); }
void TViewer::vHomeVertical() { ScrollTo(ScrollPosition().x(), 0); }
void TViewer::vEndVertical() { ScrollTo(ScrollPosition().x(), verticalScrollBar()->maximum()); }
void TViewer::vHomeHorizontal() { ScrollTo(0, ScrollPosition().y()); }
void TViewer::vEndHorizontal() { ScrollTo(horizontalScrollBar()->maximum(), ScrollPosition().y()); }

void TViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetScrollRanges();
}

void TViewer::keyPressEvent(QKeyEvent* event) {
  if (dragging_) return;  // keys wait until the mark is placed
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // Ctrl makes each arrow key move ten steps.
  const int jump = ctrl ? 10 : 1;
  switch (event->key()) {
    case Qt::Key_PageUp: ctrl ? vHomeVertical() : vPrevPage(); break;
    case Qt::Key_PageDown: ctrl ? vEndVertical() : vNextPage(); break;
    case Qt::Key_Home: ctrl ? vFirstPage() : vHomeHorizontal(); break;
    case Qt::Key_End: ctrl ? vLastPage() : vEndHorizontal(); break;
    case Qt::Key_Up: vScrollUp(jump); break;
    case Qt::Key_Down: vScrollDown(jump); break;
    case Qt::Key_Left: vScrollLeft(jump); break;
    case Qt::Key_Right: vScrollRight(jump); break;
    // Other keys are ignored so they reach the parent widget.
    default: event->ignore(); return;
  }
  event->accept();
}

// ---- Marking and copying -------------------------------------------------

QPoint TViewer::ToDisplay(const QPoint& p) const { return p + ScrollPosition(); }

void TViewer::RepaintMarkChange(const QRect& before) {
  // The XOR of the old and new marks covers exactly the area that changes, moved from display to
  // viewport coordinates before the repaint.
  QRegion changed = QRegion(before).xored(QRegion(marked_ ? mark_ : QRect()));
  changed.translate(-ScrollPosition());
  viewport()->update(changed);
}

void TViewer::SetMarkCorner(const QPoint& display) {
  const QRect before = marked_ ? mark_ : QRect();
  // Corners are clamped to 0..dispW_ and 0..dispH_ and ordered against the anchor; with anchor
  // (100,50) and pointer (40,80) the mark is x 40, y 50, 60 wide, 30 high.
  const int x = std::clamp(display.x(), 0, dispW_);
  const int y = std::clamp(display.y(), 0, dispH_);
  const int left = std::min(anchor_.x(), x), right = std::max(anchor_.x(), x);
  const int top = std::min(anchor_.y(), y), bottom = std::max(anchor_.y(), y);
  mark_ = QRect(left, top, right - left, bottom - top);
  marked_ = true;
  RepaintMarkChange(before);
}

void TViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !HasPage()) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Any old mark is removed from the screen before the new drag starts.
  const QRect before = marked_ ? mark_ : QRect();
  marked_ = false;
  RepaintMarkChange(before);
  const QPoint d = ToDisplay(event->position().toPoint());
  anchor_ = QPoint(std::clamp(d.x(), 0, dispW_), std::clamp(d.y(), 0, dispH_));
  pointer_ = event->position().toPoint();
  dragging_ = true;
  // The drag starts as a zero-size mark at the anchor.
  SetMarkCorner(anchor_);
}

void TViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  pointer_ = event->position().toPoint();
  // Inside the viewport the corner follows the pointer; outside it the timer takes over and
  // scrolls.
  if (viewport()->rect().contains(pointer_)) {
    markTimer_.stop();
    SetMarkCorner(ToDisplay(pointer_));
  } else if (!markTimer_.isActive()) {
    markTimer_.start();
  }
}

void TViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  markTimer_.stop();
  if (mark_.isEmpty()) {  // a click marks nothing
    // The empty mark is repainted as removed so no anchor trace stays on screen.
    const QRect before = mark_;
    marked_ = false;
    RepaintMarkChange(before);
  }
}

void TViewer::vMarkTimer() {
  if (!dragging_) {
    markTimer_.stop();
    return;
  }
  const QSize client = viewport()->size();
  // Towards the pointer: one step, two when it is more than 20 pixels out.
  auto steps = [](int outside) { return outside > 20 ? 2 : 1; };
  // A pointer 30 pixels left of the viewport scrolls two steps left per tick; one 10 pixels out
  // scrolls one.
  if (pointer_.x() < 0) vScrollLeft(steps(-pointer_.x()));
  if (pointer_.x() > client.width()) vScrollRight(steps(pointer_.x() - client.width()));
  if (pointer_.y() < 0) vScrollUp(steps(-pointer_.y()));
  if (pointer_.y() > client.height()) vScrollDown(steps(pointer_.y() - client.height()));
  // The moving corner stays at the window's edge.
  const QPoint edge(std::clamp(pointer_.x(), 0, client.width()),
                    std::clamp(pointer_.y(), 0, client.height()));
  SetMarkCorner(ToDisplay(edge));
}

int TViewer::tvViewSelectAll() {
  if (!HasPage()) return ecNoImageLoaded;
  const QRect before = marked_ ? mark_ : QRect();
  mark_ = PageRect();
  marked_ = true;
  RepaintMarkChange(before);
  return 0;
}

int TViewer::tvViewSelect(const QRect& rect) {
  if (!HasPage()) return ecNoImageLoaded;
  const QRect before = marked_ ? mark_ : QRect();
  // The rectangle is normalised and clipped to the page; an empty result clears the mark.
  mark_ = rect.normalized() & PageRect();
  marked_ = !mark_.isEmpty();
  RepaintMarkChange(before);
  return 0;
}

int TViewer::tvViewCopy() {
  if (!HasPage()) return ecNoImageLoaded;
  if (!marked_ || mark_.isEmpty()) return ecNoImageBlockMarked;
  const MonoBitmap& page = *CurrentBitmap();
  MonoBitmap block;
  try {
    // At 1:1 the mark is already in page pixels and is cropped directly.
    if (scale_ == TViewScale()) {
      block = CropBitmap(page, mark_.x(), mark_.y(), mark_.width(), mark_.height());
    } else {
      // The page area under the mark, stretched to the mark's size.
      auto toPage = [](int d, int mult, int div) {
        // Display-to-page conversion in 64 bits so large coordinates cannot overflow; at horizMult
        // 3 and horizDiv 2, x 300 maps to 300*2/3 = 200.
        return static_cast<int>(static_cast<int64_t>(d) * div / mult);
      };
      const int x = toPage(mark_.x(), scale_.horizMult, scale_.horizDiv);
      const int y = toPage(mark_.y(), scale_.vertMult, scale_.vertDiv);
      // At least one pixel is cropped, so a mark narrower than one page pixel still yields an
      // image.
      const int w = std::max(1, toPage(mark_.width(), scale_.horizMult, scale_.horizDiv));
      const int h = std::max(1, toPage(mark_.height(), scale_.vertMult, scale_.vertDiv));
      block = StretchBitmap(CropBitmap(page, x, y, w, h), mark_.width(), mark_.height());
    }
  } catch (const std::bad_alloc&) {
    // Any allocation failure while cropping or stretching is reported as ecCantMakeBitmap.
    return ecCantMakeBitmap;
  }
  const QImage image = MonoBitmapToImage(block);
  if (image.isNull()) return ecCantMakeBitmap;
  QApplication::clipboard()->setImage(image);
  return 0;
}

// ---- Painting ----------------------------------------------------------------

void TViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // Design mode shows only the caption on the paper colour.
  if (designMode_) {
    painter.fillRect(event->rect(), QColor(paper_));
    painter.setPen(QColor(ink_));
    painter.drawText(QPoint(3, 3 + painter.fontMetrics().ascent()), designCaption_);
    return;
  }
  const MonoBitmap* page = CurrentBitmap();
  const QPoint scroll = ScrollPosition();
  // Each rect of the update region is rendered on its own, shifted by the scroll position into
  // display coordinates; with no page it is filled with the paper colour.
  for (const QRect& r : event->region()) {
    if (!page || page->Empty()) {
      painter.fillRect(r, QColor(paper_));
      continue;
    }
    painter.drawImage(r.topLeft(), RenderPageArea(*page, r.translated(scroll), scale_, ink_, paper_,
                                                  marked_ ? mark_ : QRect()));
  }
}

// ---- Dropped files -------------------------------------------------------

void TViewer::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when it carries a local file.
  if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TViewer::dragMoveEvent(QDragMoveEvent* event) {
  if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TViewer::dropEvent(QDropEvent* event) {
  const QString name = FirstLocalFile(event->mimeData());
  if (name.isEmpty()) return;
  event->acceptProposedAction();
  // FileDropped runs unless the code is negative.
  const int rc = tvViewSetFile(name);
  if (rc < 0) {
    emit ViewerError(rc);
    return;
  }
  // TTvCustomFaxViewer's FileDropped also records the name as its file property.
  FileDropped(name);
}

void TViewer::FileDropped(const QString& fileName) { emit DropFile(fileName); }

// ---- The component ---------------------------------------------------------

TTvCustomFaxViewer::TTvCustomFaxViewer(QWidget* parent) : TViewer(parent) {
  // Pushes the default auto-scale mode into the unpacker when the component is created.
  SetAutoScaleMode(autoScaleMode_);
}

void TTvCustomFaxViewer::SetBorderStyle(TViewerBorderStyle style) {
  borderStyle_ = style;
  // bsNone removes the frame; any other style draws a sunken panel.
  setFrameStyle(style == bsNone ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
}

void TTvCustomFaxViewer::SetFGColor(const QColor& c) {
  fg_ = c;
  tvViewSetFG(c);
}

void TTvCustomFaxViewer::SetBGColor(const QColor& c) {
  bg_ = c;
  tvViewSetBG(c);
}

void TTvCustomFaxViewer::SendScale() {
  // With scaling off 1:1 is sent, but the stored factors remain, so switching scaling back on
  // restores them.
  if (scaling_) {
    tvViewSetScale(static_cast<int>(horizMult_), static_cast<int>(horizDiv_),
                   static_cast<int>(vertMult_), static_cast<int>(vertDiv_));
  } else {
    tvViewSetScale(1, 1, 1, 1);
  }
}

void TTvCustomFaxViewer::SetScaling(bool on) {
  scaling_ = on;
  SendScale();
}

void TTvCustomFaxViewer::SetHorizMult(unsigned n) {
  // Zero is ignored; any other value is stored and the scale is re-sent, which stays 1:1 while
  // scaling is off.
  if (n == 0) return;
  horizMult_ = n;
  SendScale();
}

void TTvCustomFaxViewer::SetHorizDiv(unsigned n) {
  if (n == 0) return;
  horizDiv_ = n;
  SendScale();
}

void TTvCustomFaxViewer::SetVertMult(unsigned n) {
  if (n == 0) return;
  vertMult_ = n;
  SendScale();
}

void TTvCustomFaxViewer::SetVertDiv(unsigned n) {
  if (n == 0) return;
  vertDiv_ = n;
  SendScale();
}

void TTvCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode mode) {
  autoScaleMode_ = mode;
  tvViewSetAutoScale(mode == asDoubleHeight ? ufDoubleHeight : mode == asHalfWidth ? ufHalfWidth : 0);
}

void TTvCustomFaxViewer::SetWhitespaceCompression(bool on) {
  whitespaceCompression_ = on;
  if (on) {
    tvViewSetWhitespace(static_cast<int>(whitespaceFrom_), static_cast<int>(whitespaceTo_));
  } else {
    // Compression off sends the range 0..0.
    tvViewSetWhitespace(0, 0);
  }
}

void TTvCustomFaxViewer::SetWhitespaceFrom(unsigned n) {
  whitespaceFrom_ = n;
  // Re-applies the current on/off state so the new bound takes effect only when compression is on.
  SetWhitespaceCompression(whitespaceCompression_);
}

void TTvCustomFaxViewer::SetWhitespaceTo(unsigned n) {
  whitespaceTo_ = n;
  SetWhitespaceCompression(whitespaceCompression_);
}

void TTvCustomFaxViewer::SetHorizScroll(unsigned n) {
  horizScroll_ = n;
  // The 0 for the other axis leaves that step unchanged.
  tvViewSetScroll(static_cast<int>(n), 0);
}

void TTvCustomFaxViewer::SetVertScroll(unsigned n) {
  vertScroll_ = n;
  tvViewSetScroll(0, static_cast<int>(n));
}

void TTvCustomFaxViewer::SetLoadWholeFax(bool on) {
  loadWhole_ = on;
  tvViewSetLoadWholeFax(on);
}

void TTvCustomFaxViewer::SetBusyCursor(const QCursor& cursor) {
  busy_ = cursor;
  tvViewSetBusyCursor(cursor);
}

void TTvCustomFaxViewer::SetFileName(const QString& name) {
  // The stored factors return to 1; they are not re-sent, as tvViewSetFile resets the view's own
  // scale.
  horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
  const int rc = tvViewSetFile(name);
  // The property names the file shown: a name that is refused leaves the
  // file before it in place.
  fileProperty_ = LoadedFile();
  CheckResult(rc);
}

void TTvCustomFaxViewer::SetActivePage(int page) {
  // An out-of-range page goes to CheckResult; tvViewGotoPage also refuses it.
  if (page < 1 || page > PageCount()) CheckResult(ecBadArgument);
  tvViewGotoPage(page);
}

int TTvCustomFaxViewer::PageWidth() const {
  const MonoBitmap* b = CurrentBitmap();
  return b ? b->Width() : 0;
}

void TTvCustomFaxViewer::SetRotation(int rotation) {
  // Only a change of rotation is sent to the view.
  if (rotation != Rotation()) CheckResult(tvViewSetRotation(rotation));
}

void TTvCustomFaxViewer::FileDropped(const QString& fileName) {
  fileProperty_ = fileName;
  emit DropFile(fileName);
}

}  // namespace tv
