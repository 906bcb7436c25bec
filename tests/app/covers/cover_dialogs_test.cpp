// The cover sheet editor and the template chooser, driven as a person would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/covers/cover_editor.h"
#include "app/covers/cover_sheet.h"
#include "app/covers/template_chooser.h"
#include "send/ui/messages.h"
#include "platform/ini/ini_file.h"
#include "send/config/configuration.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

// Every test calls this in SetUp before it makes any widget, because Qt widgets need an
// application object.
QApplication* App() { return tv::test::TestApplication("cover_dialogs_test"); }

// Runs `act` on the next modal dialog of type T once it is shown.
template <class T>
void WhenShown(std::function<void(T&)> act) {
  // Polling is needed because the call that shows the dialog blocks in its exec loop until the
  // dialog closes, so the test cannot act on the dialog after that call returns.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // The visibility check skips a modal widget of type T that is not yet shown, and a modal
    // widget of another type keeps the timer polling.
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
      // The timer is stopped before act runs. act may block inside a nested dialog's loop, and
      // during that loop the timer would otherwise fire again on this same dialog.
      timer->stop();
      timer->deleteLater();
      act(*dialog);
    }
  });
  timer->start(5);
}

// Returns null when no push button has that object name.
QPushButton* Button(QWidget& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

class CoverDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    fs::create_directories(temp_ / "SEND");
    fs::create_directories(covers_);
    // The tests expect SEND, ZT.INI and the cover files under this folder.
    setenv("TELVANE_HOME", temp_.Path().c_str(), 1);
    // Each test starts from a default configuration, because tests below set the user name,
    // company and voice number.
    tv::Configuration() = tv::TConfiguration();
    // Messages are recorded instead of shown, and answering false turns every question into a No.
    tv::SetMessageHook([this](tv::TMessageKind, const QString&, const QString& text) {
      messages_ << text;
      return false;
    });
  }
  void TearDown() override {
    // The hooks and the environment are reset so that later tests see the real boxes and no editor
    // services.
    tv::SetMessageHook({});
    tv::SetCoverEditorServices({});
    unsetenv("TELVANE_HOME");
  }
  // Makes a template: an empty .FCT file, a white 40 by 50 BMP when picture is true, and a .des
  // file when a description is given.
  void Template(const std::string& name, bool picture, const std::string& description) {
    std::ofstream(covers_ / (name + ".FCT"), std::ios::binary) << "";
    if (picture) {
      QImage image(40, 50, QImage::Format_RGB32);
      image.fill(Qt::white);
      image.save(QString::fromStdString((covers_ / (name + ".bmp")).string()), "BMP");
    }
    if (!description.empty()) std::ofstream(covers_ / (name + ".des"), std::ios::binary) << description;
  }

  tv::test::TempFolder temp_{"telvane-cover-dialogs"};
  const fs::path covers_ = temp_ / "Covers";
  QStringList messages_;
};

TEST_F(CoverDialogsTest, SavingNeedsARecipientAFaxNumberAndASubjectOrAMessage) {
  struct Case {
    QString recipient, fax, regarding, message;
    QString says;        // empty: accepted
    const char* focus;   // the field that gets the focus
  } cases[] = {
      {"", "555", "Hi", "", "Please enter a recipient", "Recipient"},
      {"Ann", "", "Hi", "", "Please enter a recipient fax number", "RecipientFax"},
      {"Ann", "555", "", "", "Please enter text for the \"regarding\" field\nand/or enter a message", "Regarding"},
      {"Ann", "555", "", "one line", "", nullptr},
      {"Ann", "555", "Hi", "", "", nullptr},
  };
  // says empty means the save must be accepted, and focus names the field that must hold the focus
  // after the message. A subject alone or a message alone is enough; only when both are empty is
  // the save refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    tv::TCreateEditQuickFax editor;
    editor.show();
    editor.Recipient()->setText(c.recipient);
    editor.RecipientFax()->setText(c.fax);
    editor.Regarding()->setText(c.regarding);
    editor.FaxMessage()->setPlainText(c.message);
    // Cleared for each case so that only this click's messages are compared.
    messages_.clear();
    Button(editor, "OkButton")->click();
    if (c.says.isEmpty()) {
      EXPECT_TRUE(messages_.isEmpty());
      EXPECT_EQ(editor.result(), QDialog::Accepted);
    } else {
      // A refused save shows exactly one message and leaves the editor open.
      EXPECT_EQ(messages_, QStringList{c.says});
      EXPECT_TRUE(editor.isVisible());
      EXPECT_EQ(editor.focusWidget(), editor.findChild<QWidget*>(c.focus));
    }
  }
}

TEST_F(CoverDialogsTest, TheEditorShowsItsTemplateTheSenderAndItsLimits) {
  tv::TCreateEditQuickFax editor;
  EXPECT_EQ(editor.windowTitle(), "Fax Cover Sheet Editor");
  // The default template name is in lower case, unlike the names picked from the chooser later on.
  EXPECT_EQ(editor.TemplateFileName(), "zt0001.fct");
  EXPECT_EQ(editor.Notes()->maxLength(), 50);
  EXPECT_EQ(editor.Codes()->maxLength(), 25);
  auto* sender = Button(editor, "ChangeSenderInfoButton");
  editor.show();
  EXPECT_EQ(editor.CurrentQFileLabel()->text(), "zt0001.fct");
  EXPECT_EQ(sender->toolTip(), "No sender information entered");
  EXPECT_FALSE(sender->isEnabled()) << "without the preferences the button cannot work";
  EXPECT_FALSE(Button(editor, "AddressButton")->isEnabled());
  for (const char* name : {"AddressButton", "ExplorerButton1", "ChangeSenderInfoButton", "HelpButton", "OkButton",
                           "CancelButton", "cUrgent", "cForReview", "cPleaseComment", "cPleaseReply",
                           "cPleaseRecycle", "Recipient", "RecipientFax", "Regarding", "Notes", "Codes",
                           "FaxMessage"}) {
    auto* w = editor.findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
  }
  // The OK button's accessible name differs from its object name, so tests must look it up by
  // object name.
  EXPECT_EQ(Button(editor, "OkButton")->accessibleName(), "Save");

  // With the services wired, the buttons reach them.
  tv::Configuration().UserName = "Sam Sender";
  tv::Configuration().UserVoice = "555 0198";
  // The first service is the one the address button calls, and the second is the one the sender
  // button calls; the checks below show their effects.
  tv::SetCoverEditorServices({[](QWidget*, QString& name, QString& phone) {
                                name = "Bob";
                                phone = "555 0101";
                                return true;
                              },
                              [](QWidget*) {
                                tv::Configuration().UserCompany = "Example Company";
                                return true;
                              }});
  // Made after the services are set, since the editor above was made without them and has both
  // buttons disabled.
  tv::TCreateEditQuickFax wired;
  wired.show();
  // The tooltip lists the name and the voice number, and adds the company only once one is set.
  EXPECT_EQ(Button(wired, "ChangeSenderInfoButton")->toolTip(), "Sam Sender\n555 0198");
  Button(wired, "AddressButton")->click();
  EXPECT_EQ(wired.Recipient()->text(), "Bob");
  EXPECT_EQ(wired.RecipientFax()->text(), "555 0101");
  Button(wired, "ChangeSenderInfoButton")->click();
  EXPECT_EQ(Button(wired, "ChangeSenderInfoButton")->toolTip(), "Sam Sender\nExample Company\n555 0198");
}

TEST_F(CoverDialogsTest, FlagTextsOfFiveCharactersTickTheBoxes) {
  tv::TCreateEditQuickFax editor;
  // One character per flag box, five in all: an X ticks a box and a blank clears it.
  editor.SetFlagText("X  X ");
  EXPECT_EQ(editor.FlagText(), "X  X ");
  EXPECT_TRUE(editor.Flag(0)->isChecked());
  EXPECT_TRUE(editor.Flag(3)->isChecked());
  editor.SetFlagText("XXX");  // three characters: the boxes stay as they are
  EXPECT_EQ(editor.FlagText(), "X  X ");
  const tv::TCoverValues values = editor.CoverValues();
  EXPECT_TRUE(values.Flags[0] && values.Flags[3] && !values.Flags[1]);
  // The cover values carry a date text even though no date was entered.
  EXPECT_FALSE(values.DateText.empty());
}

TEST_F(CoverDialogsTest, TheChooserListsTheTemplatesAndShowsTheChosenOne) {
  // The templates are made out of name order and one extension is lower case. This shows that the
  // list is sorted, that .fct matches in any case, and that notes.txt is left out.
  Template("zt0002", true, "Framed\r\nsecond line");
  Template("zt0001", true, "Classic");
  Template("plain", false, "");
  std::ofstream(covers_ / "notes.txt") << "not a template";
  std::ofstream(covers_ / "lower.fct") << "";

  tv::TPreviewQuickFaxForms chooser(nullptr, covers_);
  EXPECT_EQ(chooser.windowTitle(), "Select  Fax Cover Template");
  QStringList names;
  for (int i = 0; i < chooser.FileList()->count(); ++i) names << chooser.FileList()->item(i)->text();
  EXPECT_EQ(names, (QStringList{"lower.fct", "plain.FCT", "zt0001.FCT", "zt0002.FCT"}));

  chooser.SetTemplateFileName("ZT0002.fct");  // preselected whatever its case
  chooser.show();
  EXPECT_EQ(chooser.FileList()->currentItem()->text(), "zt0002.FCT");
  // Only the first line of a multi-line description is shown.
  EXPECT_EQ(chooser.Description()->text(), "Framed");
  EXPECT_FALSE(chooser.Preview()->Image().isNull());
  EXPECT_TRUE(messages_.isEmpty());

  // In the sorted list, row 1 is plain.FCT. A missing picture gives one message and leaves the
  // preview empty.
  chooser.FileList()->setCurrentRow(1);  // plain: neither picture nor description
  EXPECT_EQ(messages_, QStringList{"Image not available"});
  EXPECT_TRUE(chooser.Preview()->Image().isNull());
  EXPECT_EQ(chooser.Description()->text(), "");
  EXPECT_EQ(chooser.TemplateFileName(), "plain.FCT");
  Button(chooser, "OkButton")->click();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.TemplateFileName(), "plain.FCT");
  // Its size and place are kept.
  tv::TIniFile ini(temp_ / "ZT.INI");
  ASSERT_EQ(ini.Load(), 0);
  // Any key in the placement section is enough; the values themselves are not checked.
  EXPECT_FALSE(ini.Keys("TPreviewQuickFaxForms_Placement").empty());
}

TEST_F(CoverDialogsTest, AnUnknownTemplateSelectsTheFirstAndAnEmptyFolderBeepsOnOk) {
  Template("b", true, "B");
  Template("a", true, "A");
  tv::TPreviewQuickFaxForms chooser(nullptr, covers_);
  // A name that is not in the folder falls back to the first template in sorted order, which is
  // a.FCT here even though b was made first.
  chooser.SetTemplateFileName("gone.fct");
  chooser.show();
  EXPECT_EQ(chooser.TemplateFileName(), "a.FCT");

  tv::test::TempFolder empty("telvane-no-covers");
  tv::TPreviewQuickFaxForms none(nullptr, empty.Path());
  none.show();
  // With no templates, OK keeps the dialog open and leaves the chosen name empty.
  Button(none, "OkButton")->click();
  EXPECT_TRUE(none.isVisible());
  EXPECT_EQ(none.TemplateFileName(), "");
}

TEST_F(CoverDialogsTest, ANewCoverAndTheSameCoverEditedAgain) {
  Template("zt0001", true, "Classic");
  Template("zt0002", true, "Framed");
  // A new cover: the editor starts empty with the default template; the
  // template is changed through the chooser.
  WhenShown<tv::TCreateEditQuickFax>([this](tv::TCreateEditQuickFax& editor) {
    EXPECT_EQ(editor.TemplateFileName(), "zt0001.fct");
    EXPECT_TRUE(editor.Recipient()->text().isEmpty());
    editor.Recipient()->setText("Ann Example of the Department of Long Names");  // 43 characters
    editor.RecipientFax()->setText("555 0100");
    editor.Regarding()->setText("Figures");
    editor.FaxMessage()->setPlainText("Dear Ann,\n\nthe figures.");
    editor.Flag(1)->setChecked(true);
    // The nested WhenShown is set up before the click that opens the chooser, because that click
    // blocks until the chooser closes.
    WhenShown<tv::TPreviewQuickFaxForms>([](tv::TPreviewQuickFaxForms& chooser) {
      chooser.FileList()->setCurrentRow(1);
      Button(chooser, "OkButton")->click();
    });
    Button(editor, "ExplorerButton1")->click();
    // After the chooser closes, the editor's label shows the picked template with its case on
    // disk.
    EXPECT_EQ(editor.CurrentQFileLabel()->text(), "zt0002.FCT");
    Button(editor, "OkButton")->click();
  });
  // EditCoverSheet blocks in the editor's dialog loop, and the WhenShown timer above drives the
  // editor from inside that loop.
  const auto row = tv::EditCoverSheet(nullptr, true, {});
  ASSERT_TRUE(row.has_value());
  // With the SEND folder empty, the new cover is named COV00000.
  EXPECT_EQ(row->faxCover, "COV00000.APF");
  EXPECT_EQ(row->recipient, "Ann Example of the Department of Lo");  // cut to its 35
  EXPECT_EQ(row->phone, "555 0100");
  EXPECT_EQ(row->subject, "Figures");
  EXPECT_TRUE(fs::exists(temp_ / "SEND" / "COV00000.APF"));
  // The .FCD text holds the template name, the five flag characters and the message, with each
  // line ended by CRLF. Ticking Flag(1) gives " X   ".
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "COV00000.FCD"),
            "zt0002.FCT\r\n X   \r\nDear Ann,\r\n\r\nthe figures.\r\n");

  // Edited again: the editor shows the row and the cover's values, and the
  // cover keeps its file.
  tv::TCoverRow existing = *row;
  // Notes are set only on the row, so this checks that the editor takes row fields that the .FCD
  // text does not hold.
  existing.notes = "call first";
  WhenShown<tv::TCreateEditQuickFax>([](tv::TCreateEditQuickFax& editor) {
    EXPECT_EQ(editor.Recipient()->text(), "Ann Example of the Department of Lo");
    EXPECT_EQ(editor.Notes()->text(), "call first");
    // The template comes back from the .FCD in its stored case, not as the lower-case default.
    EXPECT_EQ(editor.TemplateFileName(), "zt0002.FCT");
    EXPECT_EQ(editor.FlagText(), " X   ");
    EXPECT_EQ(editor.FaxMessage()->toPlainText(), "Dear Ann,\n\nthe figures.");
    editor.FaxMessage()->setPlainText("Changed.");
    Button(editor, "OkButton")->click();
  });
  const auto edited = tv::EditCoverSheet(nullptr, false, existing);
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->faxCover, "COV00000.APF");
  EXPECT_EQ(edited->notes, "call first");
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "COV00000.FCD"), "zt0002.FCT\r\n X   \r\nChanged.\r\n");
  // Editing rewrites the same cover file instead of numbering a new one.
  EXPECT_FALSE(fs::exists(temp_ / "SEND" / "COV00001.APF"));

  // Cancelled: nothing changes.
  WhenShown<tv::TCreateEditQuickFax>([](tv::TCreateEditQuickFax& editor) { Button(editor, "CancelButton")->click(); });
  // Cancelling gives no row and leaves the file exactly as the previous save wrote it.
  EXPECT_FALSE(tv::EditCoverSheet(nullptr, false, existing).has_value());
  EXPECT_EQ(tv::test::ReadFileText(temp_ / "SEND" / "COV00000.FCD"), "zt0002.FCT\r\n X   \r\nChanged.\r\n");
}

// The screenshots of docs/screenshots, over the shipped templates, taken
// when TELVANE_SCREENSHOTS names a folder (under Xvfb: QT_QPA_PLATFORM=xcb).
TEST_F(CoverDialogsTest, Screenshots) {
  const char* folder = getenv("TELVANE_SCREENSHOTS");
  // Skipped rather than failed when the variable is unset, so ordinary runs still pass.
  if (!folder) GTEST_SKIP() << "TELVANE_SCREENSHOTS names no folder";
  fs::remove_all(covers_);  // the shipped templates
  tv::Configuration().UserName = "Sam Sender";
  tv::Configuration().UserCompany = "Example Company";
  auto shoot = [folder](QWidget& window, const char* name) {
    // Pending events are processed first so that the grab shows the texts just set.
    QApplication::processEvents();
    window.grab().save(QString("%1/%2").arg(folder, name));
  };
  WhenShown<tv::TCreateEditQuickFax>([&shoot](tv::TCreateEditQuickFax& editor) {
    editor.Recipient()->setText("Ann Example");
    editor.RecipientFax()->setText("+1 555 0100");
    editor.Regarding()->setText("Quarterly figures");
    editor.Notes()->setText("call first");
    editor.FaxMessage()->setPlainText(
        "Dear Ann,\n\nplease find the figures of the last quarter on the following pages.\n\nSam");
    editor.Flag(0)->setChecked(true);
    editor.Flag(3)->setChecked(true);
    WhenShown<tv::TPreviewQuickFaxForms>([&shoot](tv::TPreviewQuickFaxForms& chooser) {
      // Row 1 is selected before the grab, so the shot shows a chosen template with its preview.
      chooser.FileList()->setCurrentRow(1);
      shoot(chooser, "cover-template-chooser.png");
      // Cancelling the chooser and then the editor means EditCoverSheet returns no row, which the
      // final check expects.
      Button(chooser, "CancelButton")->click();
    });
    Button(editor, "ExplorerButton1")->click();
    shoot(editor, "cover-editor.png");
    Button(editor, "CancelButton")->click();
  });
  EXPECT_FALSE(tv::EditCoverSheet(nullptr, true, {}).has_value());
}

}  // namespace
