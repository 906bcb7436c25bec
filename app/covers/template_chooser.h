// TPreviewQuickFaxForms, "Select  Fax Cover Template": the cover templates
// of the covers folder (their ".FCT" design files) in a list, the selected
// one's preview picture (".bmp") and the first line of its description
// (".des"). Its size and position are kept between runs.
#pragma once

#include <QDialog>
#include <QImage>
#include <filesystem>

class QLabel;
class QListWidget;
class QPushButton;

namespace tv {

// The preview picture, scaled to the space it has, keeping its shape.
class TPreviewPicture : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewPicture(QWidget* parent = nullptr);
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }
  QSize sizeHint() const override { return {220, 275}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class TPreviewQuickFaxForms : public QDialog {
  Q_OBJECT
 public:
  // Lists the templates of `folder` (CoversFolder() when empty).
  explicit TPreviewQuickFaxForms(QWidget* parent = nullptr, const std::filesystem::path& folder = {});
  ~TPreviewQuickFaxForms() override;

  // The chosen design file's bare name; set it before showing to preselect
  // a template (its letter case does not matter).
  QString TemplateFileName() const { return templateFileName_; }
  void SetTemplateFileName(const QString& name) { templateFileName_ = name; }

  // When shown: selects the template named by TemplateFileName, or the
  // first one, and shows it.
  void FormShow();
  // Shows the selected template: its picture ("Image not available" when
  // it has none), its description, and takes its name.
  void FileListBox1Change();
  // "Ok": closes with the selected template; beeps when none is selected.
  void OkButtonClick();

  QListWidget* FileList() const { return fileList_; }
  TPreviewPicture* Preview() const { return preview_; }
  QLabel* Description() const { return description_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  std::filesystem::path folder_;
  QString templateFileName_;
  bool shown_ = false;
  QListWidget* fileList_ = nullptr;
  TPreviewPicture* preview_ = nullptr;
  QLabel* description_ = nullptr;
};

}  // namespace tv
