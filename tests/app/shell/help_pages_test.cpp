// The help: every window's Help button (and the Help menu) opens its own
// topic in the help browser, usable beside the modal window that asked, and
// the shipped pages hold together: every topic has its page, every link
// leads to a page and a place that exist, every picture is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "app/covers/cover_editor.h"
#include "app/covers/template_chooser.h"
#include "app/phonebook/fax_editor.h"
#include "app/phonebook/phone_book.h"
#include "app/shell/help_browser.h"
#include "app/shell/main_screen.h"
#include "app/store/store_folders.h"
#include "app/store/table_schemas.h"
#include "images/view/viewer_window.h"
#include "send/config/configuration.h"
#include "send/dialog/preferences_form.h"
#include "send/dialog/send_fax_form.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/app/shell/fake_store_table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_loop.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

// All tests share one QApplication, which the test support creates on first use.
QApplication* App() { return tv::test::TestApplication("help_pages_test"); }

// Every topic and the title its page carries.
struct TTopicPage {
  int topic;
  const char* title;
};
// Topic numbers with their page titles; a page's file name is its topic number plus ".html". The
// browser's window title and the page's own document title are both checked against these.
const TTopicPage kTopics[] = {
    {1009, "Telvane Help: Contents"},
    {1015, "Telvane Help: Fax Information Editor"},
    {1016, "Telvane Help: Send Fax"},
    {1019, "Telvane Help: Phone Book Browser"},
    {1020, "Telvane Help: Phone Book Editor"},
    {1021, "Telvane Help: Fax Viewer"},
    {1022, "Telvane Help: Preferences"},
    {1029, "Telvane Help: Fax Cover Sheet Editor"},
    {1030, "Telvane Help: Select Fax Cover Template"},
    {1031, "Telvane Help: Delete Fax"},
    {1032, "Telvane Help: Troubleshooting Tips"},
};

// An unknown topic yields an empty title, so a wrong topic fails the comparison instead of
// crashing.
const char* TitleOf(int topic) {
  for (const TTopicPage& page : kTopics)
    if (page.topic == topic) return page.title;
  return "";
}

// The visible help browser, if any.
tv::THelpBrowser* VisibleBrowser() {
  // Scans every widget; if several browsers are visible, the last one found wins.
  tv::THelpBrowser* found = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<tv::THelpBrowser*>(w); b && b->isVisible()) found = b;
  return found;
}

// A modal window blocks every window but those it owns.
bool OwnedBy(QWidget* widget, QWidget* owner) {
  // The walk starts at the widget itself and follows parents, so it is true when owner is the
  // widget or one of its ancestors.
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (w == owner) return true;
  return false;
}

class HelpPagesTest : public ::testing::Test {
 protected:
  // Points the home variable at a temporary folder and resets the configuration. The modem probe
  // finds nothing, and messages and dialogs are answered without being shown, every dialog
  // rejected. The main screen gets two fresh in-memory tables with the outgoing and received
  // schemas.
  void SetUp() override {
    App();
    setenv("TELVANE_HOME", home_.Path().c_str(), 1);
    tv::Configuration() = tv::TConfiguration();
    tv::SetModemProbe([](const std::string&) { return false; });
    tv::SetMessageHook([](tv::TMessageKind, const QString&, const QString&) { return false; });
    tv::SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    // The main window hands its help browser to the dialogs and the viewer.
    screen_ = std::make_unique<tv::TMainScreen>(
        tv::TMainTables{std::make_unique<tv::TFakeStoreTable>(tv::OutgoingSchema()),
                        std::make_unique<tv::TFakeStoreTable>(tv::ReceivedSchema())},
        nullptr, &loop_);
    // Runs the work the window does when it is first activated, before any test drives it.
    screen_->FormActivate();
  }
  // The browser is closed and the events processed before the screen goes, and the hooks are
  // cleared only after the screen is destroyed, so its teardown still meets the hooks.
  void TearDown() override {
    if (tv::THelpBrowser* b = VisibleBrowser()) b->close();
    QApplication::processEvents();
    screen_.reset();
    tv::SetModemProbe({});
    tv::SetDialogHook({});
    tv::SetMessageHook({});
    unsetenv("TELVANE_HOME");
  }

  // The browser shows the topic's page under its title, and the window that
  // asked is not in its way.
  void ExpectTopicShown(int topic, QWidget* asker) {
    // Lets the queued showing of the browser happen before looking for it.
    QApplication::processEvents();
    tv::THelpBrowser* browser = VisibleBrowser();
    ASSERT_NE(browser, nullptr) << "no help window for topic " << topic;
    EXPECT_EQ(browser->CurrentTopic(), topic);
    EXPECT_EQ(browser->windowTitle(), TitleOf(topic));
    // Non-empty text shows that a page was really loaded, not just an empty browser opened.
    EXPECT_FALSE(browser->Browser()->toPlainText().trimmed().isEmpty());
    EXPECT_TRUE(OwnedBy(browser, asker)) << "the help window is blocked by " << topic << "'s window";
  }

  tv::test::TempFolder home_{"tv-help"};
  tv::TVirtualLoop loop_;
  std::unique_ptr<tv::TMainScreen> screen_;
};

// Each window with its Help button, and the topic the button opens.
struct THelpButtonCase {
  const char* window;
  const char* button;
  int topic;
  // A factory, so each case builds a fresh window; the caller owns it.
  std::function<QWidget*()> make;
};

TEST_F(HelpPagesTest, EveryHelpButtonOpensItsTopicBesideItsModalWindow) {
  const THelpButtonCase cases[] = {
      {"Send Fax", "Helpbutton", 1016, [] { return new tv::TSendFaxForm; }},
      {"Send Fax", "ExplorerButton1", 1032, [] { return new tv::TSendFaxForm; }},
      {"Preferences", "Helpbutton", 1022, [] { return new tv::TPreferences; }},
      {"Fax Information Editor", "Helpbutton", 1015, [] { return new tv::TFaxEditor; }},
      {"Phone Book Browser", "Helpbutton", 1019, [] { return new tv::TPhoneBook; }},
      {"Phone Book Editor", "Helpbutton", 1020, [] { return new tv::TPhoneBookEditor; }},
      {"Fax Cover Sheet Editor", "HelpButton", 1029, [] { return new tv::TCreateEditQuickFax; }},
      {"Select Fax Cover Template", "HelpButton", 1030, [] { return new tv::TPreviewQuickFaxForms; }},
      {"Fax Viewer", "Helpbutton", 1021, [] { return new tv::TFaxViewer; }},
  };
  for (const THelpButtonCase& c : cases) {
    SCOPED_TRACE(c.window);
    // The help window is open already, beside the main window.
    screen_->findChild<QAction*>("Contents1")->trigger();
    // The unique_ptr destroys the window at the end of each case, so no modal window is left over
    // for the next one.
    std::unique_ptr<QWidget> window(c.make());
    // Application-modal blocks every other window, so the help browser is usable only if the
    // asking window owns it; OwnedBy checks that.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    auto* button = window->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    EXPECT_TRUE(button->isEnabled());
    button->click();
    ExpectTopicShown(c.topic, window.get());
    window.reset();
    // Lets the events caused by destroying the window run before the next case.
    QApplication::processEvents();
  }
}

TEST_F(HelpPagesTest, HelpMenuOpensContentsAndTroubleshootingAndTheBrowserFollowsLinks) {
  for (auto [item, topic] : {std::pair{"Contents1", 1009}, std::pair{"TroubleshootingTips1", 1032}}) {
    screen_->findChild<QAction*>(item)->trigger();
    ExpectTopicShown(topic, screen_.get());
  }
  // A link of the contents leads to its topic; Back returns.
  tv::THelpBrowser* browser = VisibleBrowser();
  ASSERT_NE(browser, nullptr);
  // Contents goes to topic 1009 from wherever the browser is, here from 1032.
  browser->findChild<QPushButton*>("ContentsButton")->click();
  EXPECT_EQ(browser->CurrentTopic(), 1009);
  // The relative link is resolved against the current page, as clicking it in the page would be.
  browser->Browser()->setSource(browser->Browser()->source().resolved(QUrl("1016.html")));
  EXPECT_EQ(browser->CurrentTopic(), 1016);
  EXPECT_EQ(browser->windowTitle(), "Telvane Help: Send Fax");
  auto* back = browser->findChild<QPushButton*>("BackButton");
  ASSERT_TRUE(back->isEnabled());
  back->click();
  EXPECT_EQ(browser->CurrentTopic(), 1009);
  // A topic without a page says so.
  EXPECT_FALSE(browser->ShowTopic(4711));
  EXPECT_TRUE(browser->Browser()->toPlainText().contains("4711"));
}

// The links, anchors and pictures of a page.
struct TPageParts {
  QStringList links, anchors, pictures;
};

// The patterns capture the double-quoted value of href and name in <a> tags and of src in <img>
// tags; lower-case tags with double-quoted attributes are the only form they match.
TPageParts PartsOf(const QString& html) {
  TPageParts parts;
  const auto collect = [&html](const char* pattern, QStringList& into) {
    auto it = QRegularExpression(pattern).globalMatch(html);
    while (it.hasNext()) into << it.next().captured(1);
  };
  collect(R"re(<a\s[^>]*href="([^"]*)")re", parts.links);
  collect(R"re(<a\s[^>]*name="([^"]*)")re", parts.anchors);
  collect(R"re(<img\s[^>]*src="([^"]*)")re", parts.pictures);
  return parts;
}

TEST(HelpPages, EveryTopicHasItsPageAndEveryLinkAndPictureLeadsSomewhere) {
  App();
  const QDir folder(QString::fromStdString(tv::HelpFolder().string()));
  std::map<QString, TPageParts> pages;
  // Only the .html files directly in the help folder are read, keyed by bare file name, so links
  // have to name pages in the same folder.
  for (const QString& name : folder.entryList({"*.html"}, QDir::Files)) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    pages[name] = PartsOf(QString::fromUtf8(file.readAll()));
  }
  for (const TTopicPage& page : kTopics) {
    const QString name = QString::number(page.topic) + ".html";
    // ASSERT ends the test at the first missing page, because the later link checks rely on the
    // set of pages.
    ASSERT_TRUE(pages.count(name)) << name.toStdString();
    tv::THelpBrowser browser;
    ASSERT_TRUE(browser.ShowTopic(page.topic));
    EXPECT_EQ(browser.Browser()->documentTitle(), page.title);
  }
  for (const auto& [name, parts] : pages) {
    SCOPED_TRACE(name.toStdString());
    for (const QString& link : parts.links) {
      const QUrl url(link);
      // A link with a scheme leads outside the help folder and is not checked.
      if (!url.scheme().isEmpty()) continue;  // a web address
      // A link that is only a fragment, such as "#place", points into the page it is on.
      const QString target = url.path().isEmpty() ? name : url.path();
      ASSERT_TRUE(pages.count(target)) << "link to a missing page: " << link.toStdString();
      if (url.hasFragment()) {
        EXPECT_TRUE(pages[target].anchors.contains(url.fragment()))
            << "link to a missing place: " << link.toStdString();
      }
    }
    // Pictures are looked up relative to the help folder; a null QImage means the file is missing
    // or cannot be read.
    for (const QString& picture : parts.pictures)
      EXPECT_FALSE(QImage(folder.filePath(picture)).isNull()) << "missing picture " << picture.toStdString();
  }
}

// With TELVANE_SCREENSHOTS=FOLDER (under Xvfb: QT_QPA_PLATFORM=xcb): the
// pictures of the help pages that the other tests do not take:
// fax-editor.png, phone-book-editor.png, viewer.png (a two-page fax made by
// telvane-fax convert) and help-browser.png.
TEST_F(HelpPagesTest, Screenshot) {
  const char* shots = std::getenv("TELVANE_SCREENSHOTS");
  if (!shots) GTEST_SKIP() << "TELVANE_SCREENSHOTS is not set";
  const QString folder(shots);
  {
    // Each window lives in its own block, so it is destroyed after its shot and before the next
    // window.
    tv::TFaxEditor editor;
    editor.findChild<QLineEdit*>("Recipient")->setText("Miller & Sons Ltd");
    editor.findChild<QLineEdit*>("FaxNumber")->setText("+44 20 7946 0958");
    editor.findChild<QLineEdit*>("Subject")->setText("Invoice 2026-1147");
    editor.findChild<QLineEdit*>("Notes")->setText("second reminder");
    editor.show();
    QApplication::processEvents();
    EXPECT_TRUE(editor.grab().save(folder + "/fax-editor.png"));
  }
  {
    tv::TPhoneBookEditor editor;
    editor.Name().setText("Anna Berg");
    editor.Number().setText("+46 8 123 456");
    editor.show();
    QApplication::processEvents();
    EXPECT_TRUE(editor.grab().save(folder + "/phone-book-editor.png"));
  }
  {
    const fs::path text = home_ / "letter.txt";
    // The form feed in the text breaks the letter into the second page of the two-page fax.
    std::ofstream(text) << "ACME Garden Supplies Ltd.                     Invoice 2026-1147\n"
                           "14 Orchard Row, Millbrook                     11 December 2026\n\n"
                           "To: Riverside Allotment Society\n    Attn. Mrs. J. Smith, Treasurer\n\n"
                           "Dear Mrs. Smith,\n\nThank you for your order of 3 December. As agreed on the\n"
                           "telephone, we send you the items with our next delivery on Tuesday.\n"
                           "\fPayment is due within 30 days of the invoice date.\n";
    const fs::path fax = home_ / "letter.apf";
    int status = -1;
    // The converter's exit status is written into status, and anything but 0 fails the test before
    // the viewer opens.
    tv::test::RunCommand(std::string(TELVANE_BUILD_DIR) + "/tools/telvane-fax/telvane-fax convert '" +
                             text.string() + "' -o '" + fax.string() + "' --fine",
                         status);
    ASSERT_EQ(status, 0);
    tv::TFaxViewer viewer;
    viewer.FaxFileName = QString::fromStdString(fax.string());
    viewer.FaxTitle = "From: ACME Garden Supplies";
    viewer.resize(760, 620);
    viewer.show();
    // Activation loads the fax file into the viewer.
    viewer.FormActivate();
    QApplication::processEvents();
    EXPECT_TRUE(viewer.grab().save(folder + "/viewer.png"));
  }
  screen_->findChild<QAction*>("Contents1")->trigger();
  tv::THelpBrowser* browser = VisibleBrowser();
  ASSERT_NE(browser, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(browser->grab().save(folder + "/help-browser.png"));
}

}  // namespace
