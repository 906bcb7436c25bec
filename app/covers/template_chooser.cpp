/*
 * Shows a dialog listing the ".FCT" design files of a folder, previews the selected one through
 * its ".bmp" and ".des" companions, and returns the chosen bare name through TemplateFileName. The
 * constructor fills the list but ignores row changes until the first show; showEvent then runs
 * FormShow once, which picks the preselected or first template and calls FileListBox1Change, and
 * from then on each change of the current row calls it. Ok and a double click accept, and done
 * stores the placement on any close.
 */
#include "app/covers/template_chooser.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "app/shell/help_browser.h"
#include "send/ui/messages.h"
#include "app/store/store_folders.h"
#include "platform/core/find_file.h"
#include "platform/text/text_encoding.h"
#include "send/config/window_placement.h"
#include "send/ui/accessible_names.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

constexpr int kHelpTopic = 1030;

// The bare names of the design files in a folder, in name order.
QStringList DesignFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Iteration stops quietly at the first error, so a missing or unreadable folder gives an empty
  // list; the extension is compared in upper case, so "a.fct" counts too.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (UpperCaseName(it->path().extension().string()) == ".FCT" && !it->is_directory(ec)) {
      names.push_back(it->path().filename().string());
    }
  }
  // Sorted without regard to letter case, so "b.FCT" lands between "A.fct" and "C.fct".
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return UpperCaseName(a) < UpperCaseName(b); });
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list;
}

// A companion of a design file (".bmp", ".des"), whatever its case.
fs::path Companion(const fs::path& folder, const QString& design, const char* extension) {
  fs::path name = design.toStdString();
  name.replace_extension(extension);
  // The companion is looked up in any letter case; FileListBox1Change still tests that the path
  // exists.
  return FindFileNoCase(folder, name.string());
}

QString FirstLine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Only the first line is read; a file that cannot be opened leaves it empty, so the description
  // is blank.
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(TextToUtf8(line));
}

}  // namespace

TPreviewPicture::TPreviewPicture(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewPicture::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void TPreviewPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setPen(palette().mid().color());
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (image_.isNull()) return;
  // The image fits a 4-pixel inset keeping its shape and is centred: a 1700x2200 picture in a
  // 220x275 widget scales to 206x267 and is drawn at (7, 4).
  const QSize size = image_.size().scaled(rect().adjusted(4, 4, -4, -4).size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

TPreviewQuickFaxForms::TPreviewQuickFaxForms(QWidget* parent, const fs::path& folder)
    : QDialog(parent), folder_(folder.empty() ? CoversFolder() : folder) {
  setObjectName("PreviewQuickFaxForms");
  setWindowTitle("Select  Fax Cover Template");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* listLabel = new QLabel("Fax Cover Templates", this);
  fileList_ = new QListWidget(this);
  fileList_->setObjectName("FileListBox1");
  fileList_->addItems(DesignFiles(folder_));
  listLabel->setBuddy(fileList_);
  auto* previewLabel = new QLabel("Preview", this);
  preview_ = new TPreviewPicture(this);
  preview_->setObjectName("Image1");
  preview_->setAccessibleName("Preview");
  description_ = new QLabel(this);
  description_->setObjectName("DescriptionPanel");
  description_->setAccessibleName("Description");
  description_->setFrameShape(QFrame::StyledPanel);
  description_->setFrameShadow(QFrame::Sunken);
  description_->setWordWrap(true);
  description_->setMinimumHeight(description_->fontMetrics().height() * 2 + 8);
  description_->setMargin(4);

  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  auto* help = new QPushButton("Help", this);
  help->setObjectName("HelpButton");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelButton");
  connect(ok, &QPushButton::clicked, this, &TPreviewQuickFaxForms::OkButtonClick);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(kHelpTopic, this); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Row changes before the first show are ignored, so filling the list brings up no picture or
  // message box; FormShow makes the first update itself.
  connect(fileList_, &QListWidget::currentRowChanged, this, [this] {
    if (shown_) FileListBox1Change();
  });
  connect(fileList_, &QListWidget::itemDoubleClicked, this, &TPreviewQuickFaxForms::OkButtonClick);

  auto* grid = new QGridLayout;
  grid->addWidget(listLabel, 0, 0);
  grid->addWidget(previewLabel, 0, 1);
  grid->addWidget(fileList_, 1, 0);
  grid->addWidget(preview_, 1, 1);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);
  grid->setRowStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addWidget(description_);
  layout->addLayout(buttons);
  resize(480, 420);
  NameControlsForAccessibility(this);
  LoadWindowPlacement(this);
}

TPreviewQuickFaxForms::~TPreviewQuickFaxForms() = default;

void TPreviewQuickFaxForms::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) FormShow();
}

void TPreviewQuickFaxForms::FormShow() {
  shown_ = true;
  // Nothing to pick in an empty list, and a row made current before the show is left as it is.
  if (fileList_->count() == 0 || fileList_->currentRow() >= 0) return;
  int row = 0;
  for (int i = 0; i < fileList_->count(); ++i) {
    // The preselected name matches in any letter case; when no item matches, the first template,
    // row 0, is taken.
    if (fileList_->item(i)->text().compare(templateFileName_, Qt::CaseInsensitive) == 0) {
      row = i;
      break;
    }
  }
  {
    // shown_ is already true here, so without the blocker the row change would run
    // FileListBox1Change, and any message box it shows, once more besides the call below.
    const QSignalBlocker quiet(fileList_);
    fileList_->setCurrentRow(row);
  }
  FileListBox1Change();
}

void TPreviewQuickFaxForms::FileListBox1Change() {
  const QListWidgetItem* item = fileList_->currentItem();
  if (!item) return;
  const QString design = item->text();
  const fs::path picture = Companion(folder_, design, ".bmp");
  QImage image;
  if (fs::exists(picture) && image.load(QString::fromStdString(picture.string()))) {
    preview_->SetImage(image);
  } else {
    // Cleared so the previous template's picture does not stay beside this one's name.
    preview_->SetImage(QImage());
    ShowInformation(this, "Image not available");
  }
  templateFileName_ = design;
  const fs::path text = Companion(folder_, design, ".des");
  // A template without a description shows none, not the one before it.
  description_->setText(fs::exists(text) ? FirstLine(text) : QString());
}

void TPreviewQuickFaxForms::OkButtonClick() {
  if (!fileList_->currentItem()) {
    QApplication::beep();
    return;
  }
  // Read from the list again so the result does not hang on FileListBox1Change having run for this
  // row.
  templateFileName_ = fileList_->currentItem()->text();
  accept();
}

void TPreviewQuickFaxForms::done(int result) {
  // accept, reject and Cancel all pass through done, so the placement is stored however the dialog
  // closes.
  SaveWindowPlacement(this);
  QDialog::done(result);
}

}  // namespace tv
