/*
 * A help window built on QTextBrowser loads the page "<topic>.html" from the help folder and keeps
 * its Back and Forward buttons enabled only while the browser has history that way. The window's
 * title follows the title of the page on show. ShowHelpTopic keeps a single browser in a static
 * QPointer, which turns null once the window is closed and deleted, and moves that browser under
 * whichever window asks for help. InstallHelpBrowser routes the help requests of the send dialogs
 * and the fax viewer to ShowHelpTopic.
 */
#include "app/shell/help_browser.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/store/store_folders.h"
#include "images/view/viewer_window.h"
#include "send/config/window_placement.h"
#include "send/ui/accessible_names.h"
#include "send/ui/help_topics.h"

namespace tv {

namespace {

constexpr const char* kTitle = "Telvane Help";

// Topic 1032 gives HelpFolder()/"1032.html".
QString TopicPath(int topic) {
  return QString::fromStdString((HelpFolder() / (std::to_string(topic) + ".html")).string());
}

}  // namespace

THelpBrowser::THelpBrowser(QWidget* parent)
    : QDialog(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  setWindowTitle(kTitle);
  setObjectName("HelpBrowser");
  browser_->setObjectName("HelpText");
  browser_->setAccessibleName("Help text");
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(true);
  // Relative links in the pages resolve inside the help folder.
  browser_->setSearchPaths({QString::fromStdString(HelpFolder().string())});
  auto* buttons = new QDialogButtonBox(this);
  back_ = buttons->addButton("&Back", QDialogButtonBox::ActionRole);
  back_->setObjectName("BackButton");
  forward_ = buttons->addButton("&Forward", QDialogButtonBox::ActionRole);
  forward_->setObjectName("ForwardButton");
  QPushButton* contents = buttons->addButton("&Contents", QDialogButtonBox::ActionRole);
  contents->setObjectName("ContentsButton");
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName("CloseButton");
  // With no auto-default button, pressing Enter presses none of them.
  for (QPushButton* b : {back_, forward_, contents, close}) b->setAutoDefault(false);
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  // The buttons follow the browser's history, e.g. Back turns on after the first followed link.
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
  connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(kHelpContents); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(browser_, &QTextBrowser::sourceChanged, this, &THelpBrowser::PageChanged);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
  NameControlsForAccessibility(this);
  resize(680, 600);
}

bool THelpBrowser::ShowTopic(int topic) {
  const QString path = TopicPath(topic);
  if (!QFile::exists(path)) {
    browser_->setHtml(QStringLiteral("<h1>Help</h1><p>The help page for topic %1 is missing "
                                     "(looked for %2).</p>")
                          .arg(topic)
                          .arg(path.toHtmlEscaped()));
    // The notice page has no title of its own, so the plain title is put back.
    setWindowTitle(kTitle);
    return false;
  }
  browser_->setSource(QUrl::fromLocalFile(path));
  return true;
}

int THelpBrowser::CurrentTopic() const {
  bool ok = false;
  // ".../1032.html" gives base name "1032", so the topic is 1032; a page name that is not a number
  // gives 0.
  const int topic = QFileInfo(browser_->source().path()).baseName().toInt(&ok);
  return ok ? topic : 0;
}

// The window's title names the page ("Telvane Help: Send Fax").
void THelpBrowser::PageChanged() {
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QString(kTitle) : title);
}

THelpBrowser* ShowHelpTopic(int topic, QWidget* parent) {
  // Because of WA_DeleteOnClose, closing the window deletes it and this pointer becomes null, so
  // the next call builds a new browser.
  static QPointer<THelpBrowser> browser;
  QWidget* owner = parent ? parent->window() : nullptr;
  if (!browser) {
    browser = new THelpBrowser(owner);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    CenterDialog(browser);
  } else if (browser->parentWidget() != owner && owner != browser) {
    // A modal dialog blocks every window but its own: the browser moves
    // under the window that asks, keeping its place on the screen.
    const QRect place = browser->geometry();
    // The flags are passed again because setParent without them would turn the browser into a
    // child widget; reparenting also hides it, and show() below brings it back.
    browser->setParent(owner, browser->windowFlags());
    browser->setGeometry(place);
  }
  browser->ShowTopic(topic);
  browser->show();
  browser->raise();
  browser->activateWindow();
  return browser;
}

void InstallHelpBrowser() {
  // The handlers ignore the returned browser.
  const auto open = [](int topic, QWidget* parent) { ShowHelpTopic(topic, parent); };
  SetHelpHandler(open);
  TFaxViewer::SetHelpHandler(open);
}

}  // namespace tv
