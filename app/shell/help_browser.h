// The in-program help browser: the HTML help pages of the program, one per
// topic number (1009 contents, 1032 troubleshooting, ...), shown in a window
// opened at a topic. Links between pages and to places in a page work, with
// Back, Forward and Contents; one browser window is reused.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

namespace tv {

inline constexpr int kHelpContents = 1009;

class THelpBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit THelpBrowser(QWidget* parent = nullptr);
  // Shows a topic; false (with a page saying so) when its page is missing.
  bool ShowTopic(int topic);
  // The topic on show (the number its page is named after), 0 for none.
  int CurrentTopic() const;
  QTextBrowser* Browser() const { return browser_; }

 private:
  void PageChanged();

  QTextBrowser* browser_;
  QPushButton* back_;
  QPushButton* forward_;
};

// Opens (or raises) the program's help browser at a topic, above the window
// that asks: help asked for in a modal dialog stays usable beside it.
THelpBrowser* ShowHelpTopic(int topic, QWidget* parent);

// Makes the dialogs of the send layer and the fax viewer open their help
// topics in the help browser.
void InstallHelpBrowser();

}  // namespace tv
