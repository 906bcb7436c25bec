// The commands of the outgoing list, driven through the main window over
// in-memory tables with real fax files in the data folder: editing, cover
// sheets, cloning, deleting, archiving with its red rows, sorting, sending
// and viewing through working copies, forwarding a received fax, and the
// grid's saved columns.
#include <gtest/gtest.h>

#include <QDate>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "app/covers/cover_editor.h"
#include "app/covers/cover_sheet.h"
#include "app/phonebook/enter_edit.h"
#include "app/phonebook/fax_editor.h"
#include "app/prepare/apf_append.h"
#include "app/shell/delete_what.h"
#include "app/shell/fax_table_model.h"
#include "app/shell/grid_orders.h"
#include "images/view/viewer_window.h"
#include "send/dialog/send_fax_form.h"
#include "send/ui/help_topics.h"
#include "send/ui/radio_group.h"
#include "tests/app/prepare/prepare_fixture.h"
#include "tests/app/shell/main_screen_fixture.h"
#include "tests/support/file_text.h"

namespace {

using tv::test::ReadFileText;

// The pages of a fax file by their heights: the test faxes tell their pages
// apart by them.
std::vector<int> PageHeights(const fs::path& file) {
  // Reads the page count from the file header and decodes each page, numbered from 1, to get its
  // height; a cover of 300 followed by a body of 200 and 250 gives {300, 200, 250}.
  std::vector<int> heights;
  const int pages = tv::test::FileHeader(file).pageCount;
  for (int n = 1; n <= pages; ++n) heights.push_back(tv::test::Decoded(file, n).Height());
  return heights;
}

// Names of the files in a folder, sorted.
std::vector<std::string> Files(const fs::path& folder) {
  // The error_code overload makes a missing folder give an empty list; only regular files are
  // listed, and names sort byte-wise, upper case before lower.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

class ListOperationsTest : public MainScreenTest {
 protected:
  void SetUp() override {
    MainScreenTest::SetUp();
    // The bare file names of outgoing and received rows are looked up in these two folders inside
    // the data folder.
    send_ = home_ / "SEND";
    received_ = home_ / "RECEIVE";
    fs::create_directories(send_);
    fs::create_directories(received_);
    // A port is chosen: no preferences dialog at the start.
    tv::Configuration().ComPort = 0;
    tv::SaveConfiguration();
  }

  // A fax of fine pages 1728 pixels wide, one per height given.
  void MakeFax(const fs::path& path, const std::vector<int>& heights) {
    // The first page is written straight to path; each later page goes to a scratch file that is
    // appended to path, and the scratch file is removed at the end, when one was written.
    for (size_t n = 0; n < heights.size(); ++n) {
      const fs::path page = n == 0 ? path : home_ / "page.apf";
      tv::test::WriteBitmapApf(page, tv::test::MarkedPage(1728, heights[n]), true);
      if (n > 0) tv::AppendApfPages(path, page);
    }
    fs::remove(home_ / "page.apf");
  }
  // The usual files of a row: a body of two pages and a cover of one with
  // its values file.
  void MakeBodyAndCover() {
    // Three pages with distinct heights, so the result of any combination can be told apart; the
    // values file has CRLF line ends.
    MakeFax(send_ / "FAX00000.APF", {200, 250});
    MakeFax(send_ / "COV00000.APF", {300});
    std::ofstream(send_ / "COV00000.FCD", std::ios::binary) << "zt0001.fct\r\n     \r\nHello\r\n";
  }

  // A value of the row at a record number.
  std::string Field(int record, const char* field) {
    // Remembers the current record and goes back to it afterwards, but only when that number names
    // an existing record, so a position past the last record is not restored.
    const int current = screen_->FaxTable().RecordNumber();
    screen_->FaxTable().GoToRecord(record);
    const std::string value = screen_->FaxTable().AsString(field);
    if (current <= screen_->FaxTable().RecordCount()) screen_->FaxTable().GoToRecord(current);
    return value;
  }
  // Working files the data folder still holds (the tables are in memory).
  Names WorkingFiles() const {
    // Every file directly in the data folder except ZT.INI; after a send or a view this must be
    // empty, which proves the working copies were deleted.
    Names left;
    for (const std::string& name : Files(home_)) {
      if (name != "ZT.INI") left.push_back(name);
    }
    return left;
  }
  // Answers the next dialogs of type T with `act`.
  template <class T>
  void Answer(std::function<int(T&)> act) {
    // Replaces any earlier answer, so only the latest one applies to later dialogs. A dialog of
    // another type fails the test and is rejected, and act's return value becomes the dialog's
    // result.
    dialogAnswer_ = [act](QDialog& dialog) {
      auto* typed = qobject_cast<T*>(&dialog);
      EXPECT_NE(typed, nullptr) << dialog.objectName().toStdString();
      return typed ? act(*typed) : int(QDialog::Rejected);
    };
  }
  // What the send dialog was handed, and the result it gives back.
  struct SendSeen {
    std::vector<int> pages;
    QString caption, phone;
    bool called = false;
  };
  // Records the pages, caption and phone number the send dialog was given, runs meanwhile as if
  // during the dialog, then sets the result and rejects. seen is held by reference and must
  // outlive the dialog.
  void AnswerSend(SendSeen& seen, const QString& result, std::function<void()> meanwhile = {}) {
    Answer<tv::TSendFaxForm>([&seen, result, meanwhile](tv::TSendFaxForm& form) {
      seen.called = true;
      seen.pages = PageHeights(form.FaxFileName.toStdString());
      seen.caption = form.windowTitle();
      seen.phone = form.RecipientPhone;
      if (meanwhile) meanwhile();
      form.SendResult = result;
      return int(QDialog::Rejected);
    });
  }
  // Runs `open`; when it shows the fax viewer, `look` runs on it and the
  // viewer is closed.
  void Viewing(const std::function<void(tv::TFaxViewer&)>& look, const std::function<void()>& open) {
    // open blocks while the viewer is shown, so a 5 ms timer polls the top-level windows. It acts
    // once a visible viewer has been through its first activation and stops itself first, so look
    // runs only once.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&timer, &look] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* viewer = qobject_cast<tv::TFaxViewer*>(window);
        if (viewer && viewer->isVisible() && !viewer->FirstActivation()) {
          timer.stop();
          look(*viewer);
          viewer->close();
          return;
        }
      }
    });
    timer.start(5);
    open();
  }

  fs::path send_, received_;  // in the data folder
};

// ---- Editing and cover sheets ------------------------------------------------------------

TEST_F(ListOperationsTest, EditWithoutACoverChangesTheRowItStartedOn) {
  // The first row has the newer date and is the current row at the start; the second row shows
  // whether the save goes to the wrong row.
  out_->AddRow({{"SUBJECT", "first"}, {"RECIPIENT", "Ann"}, {"PHONE", "5550100"}, {"NOTES", "n1"},
                {"CODES", "c1"}, {"FAXDOC", "FAX00000.APF"}, {"DATESENT", "20260102"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "second"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  ASSERT_EQ(s.FaxTable().AsString("SUBJECT"), "first");
  Answer<tv::TFaxEditor>([&s](tv::TFaxEditor& editor) {
    EXPECT_EQ(editor.windowTitle(), "Fax Information Editor");
    EXPECT_EQ(editor.Recipient().text(), "Ann");
    EXPECT_EQ(editor.FaxNumber().text(), "5550100");
    EXPECT_EQ(editor.Subject().text(), "first");
    EXPECT_EQ(editor.Notes().text(), "n1");
    EXPECT_EQ(editor.Codes().text(), "c1");
    // Meanwhile the list moved to another row (an intake reopened it).
    s.FaxTable().GoToPosition(1);
    editor.Recipient().setText("Bob");
    editor.Subject().setText("changed");
    return int(QDialog::Accepted);
  });
  // The editor moves the list to the second row while it is open, yet the changes land on record
  // 1, where the edit started.
  Button("EditButton")->click();
  EXPECT_EQ(dialogs_.join(","), "FaxEditor");
  EXPECT_EQ(Field(1, "SUBJECT"), "changed");
  EXPECT_EQ(Field(1, "RECIPIENT"), "Bob");
  EXPECT_EQ(Field(1, "NOTES"), "n1");
  EXPECT_EQ(Field(1, "FAXDOC"), "FAX00000.APF");
  EXPECT_EQ(Field(2, "SUBJECT"), "second");

  // Cancelled: nothing changes.
  s.FaxTable().GoToRecord(1);
  Answer<tv::TFaxEditor>([](tv::TFaxEditor& editor) {
    editor.Subject().setText("not kept");
    return int(QDialog::Rejected);
  });
  // The menu item runs the same command as the button; a rejected editor leaves the row as it was.
  Item("mnuEdit")->trigger();
  EXPECT_EQ(Field(1, "SUBJECT"), "changed");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(ListOperationsTest, NewAddCoverAndEditWithACoverRunTheCoverEditor) {
  MakeFax(send_ / "PRT00000.APF", {200});
  out_->AddRow({{"SUBJECT", "Report"}, {"RECIPIENT", "Ann"}, {"PHONE", "5550100"},
                {"FAXDOC", "PRT00000.APF"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();

  // New: a stand-alone cover becomes a new row.
  Answer<tv::TCreateEditQuickFax>([](tv::TCreateEditQuickFax& editor) {
    EXPECT_TRUE(editor.Recipient()->text().isEmpty());
    editor.Recipient()->setText("Carl");
    editor.RecipientFax()->setText("5550199");
    editor.Regarding()->setText("Quick note");
    editor.Notes()->setText("notes");
    editor.Codes()->setText("codes");
    return int(QDialog::Accepted);
  });
  Button("Newbutton")->click();
  // The stand-alone cover from New is a second row, with a cover and no body.
  ASSERT_EQ(s.FaxTable().RecordCount(), 2);
  EXPECT_EQ(s.FaxTable().RecordNumber(), 2);  // the new row is current
  EXPECT_EQ(Field(2, "FAXCOVER"), "COV00000.APF");
  EXPECT_EQ(Field(2, "FAXDOC"), "");
  EXPECT_EQ(Field(2, "RECIPIENT"), "Carl");
  EXPECT_EQ(Field(2, "PHONE"), "5550199");
  EXPECT_EQ(Field(2, "SUBJECT"), "Quick note");
  EXPECT_EQ(Field(2, "NOTES"), "notes");
  EXPECT_EQ(Field(2, "CODES"), "codes");
  // The cover editor draws a one-page cover, whatever the source pages' heights were.
  EXPECT_EQ(PageHeights(send_ / "COV00000.APF"), std::vector<int>{2156});
  EXPECT_TRUE(fs::exists(send_ / "COV00000.FCD"));

  // Add Cover: the printed fax gets a cover in front, filled from the row.
  s.FaxTable().GoToRecord(1);
  ASSERT_TRUE(Button("AddCoverButton")->isEnabled());
  Answer<tv::TCreateEditQuickFax>([](tv::TCreateEditQuickFax& editor) {
    EXPECT_EQ(editor.Recipient()->text(), "Ann");
    EXPECT_EQ(editor.Regarding()->text(), "Report");
    editor.FaxMessage()->setPlainText("Two pages follow.");
    return int(QDialog::Accepted);
  });
  Button("AddCoverButton")->click();
  // COV00000 belongs to the new row already, so the next free cover name is COV00001.
  EXPECT_EQ(Field(1, "FAXCOVER"), "COV00001.APF");
  EXPECT_EQ(Field(1, "FAXDOC"), "PRT00000.APF");
  EXPECT_EQ(ReadFileText(send_ / "COV00001.FCD"), "zt0001.fct\r\n     \r\nTwo pages follow.\r\n");
  // A row that has a cover cannot get another.
  EXPECT_FALSE(Button("AddCoverButton")->isEnabled());

  // Edit on a row with a cover runs the cover editor, which draws the
  // cover into the same file.
  Answer<tv::TCreateEditQuickFax>([](tv::TCreateEditQuickFax& editor) {
    EXPECT_EQ(editor.FaxMessage()->toPlainText(), "Two pages follow.");
    editor.Regarding()->setText("Report, second version");
    return int(QDialog::Accepted);
  });
  Button("EditButton")->click();
  EXPECT_EQ(Field(1, "FAXCOVER"), "COV00001.APF");
  EXPECT_EQ(Field(1, "SUBJECT"), "Report, second version");
  // Editing rewrites the row's own cover file instead of taking a new number.
  EXPECT_FALSE(fs::exists(send_ / "COV00002.APF"));
  EXPECT_EQ(dialogs_.join(","), "CreateEditQuickFax,CreateEditQuickFax,CreateEditQuickFax");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

// ---- Cloning -----------------------------------------------------------------------------

TEST_F(ListOperationsTest, CloneCopiesTheRowAndItsFiles) {
  // With the "[clone]" prefix a 50-character subject runs past the field, so the clone's subject
  // is cut short.
  const std::string fifty(50, 's');
  struct Case {
    const char* what;
    std::string subject;
    bool coverValues;  // the cover's ".FCD" file is there
    const char* newSubject;
    const char* newCover;
  };
  const Case cases[] = {
      {"body and cover", "Offer", true, "[clone]Offer", "COV00001.APF"},
      {"a cover without its values is not cloned", "Offer", false, "[clone]Offer", ""},
      {"a subject of 50 characters", fifty, true, "[clone]sssssssssssssssssssssssssssssssssssssssssss",
       "COV00001.APF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new screen, new tables and an empty send folder, so file numbering
    // starts again.
    screen_.reset();
    NewTables();
    fs::remove_all(send_);
    fs::create_directories(send_);
    MakeBodyAndCover();
    if (!c.coverValues) fs::remove(send_ / "COV00000.FCD");
    out_->AddRow({{"SUBJECT", c.subject}, {"RECIPIENT", "Ann"}, {"PHONE", "5550100"}, {"NOTES", "n"},
                  {"CODES", "c"}, {"DATESENT", "20260301"}, {"TIMESENT", "10:00"}, {"LASTRESULT", "Sent"},
                  {"FAXDOC", "FAX00000.APF"}, {"FAXCOVER", "COV00000.APF"}, {"ARCHIVED", "F"}});
    tv::TMainScreen& s = Start();
    messages_.clear();
    // Answers yes to the question the command asks.
    answer_ = true;
    Button("CloneButton")->click();
    EXPECT_EQ(messages_.join("|").toStdString(), "Clone: Clone the current fax?\n(subject: \"" + c.subject + "\")");
    ASSERT_EQ(s.FaxTable().RecordCount(), 2);
    EXPECT_EQ(s.FaxTable().RecordNumber(), 2);
    EXPECT_EQ(Field(2, "SUBJECT"), c.newSubject);
    EXPECT_EQ(Field(2, "RECIPIENT"), "Ann");
    EXPECT_EQ(Field(2, "PHONE"), "5550100");
    EXPECT_EQ(Field(2, "FAXDOC"), "FAX00001.APF");
    EXPECT_EQ(Field(2, "FAXCOVER"), c.newCover);
    // The clone keeps recipient and phone but clears notes, codes, the send stamp and the last
    // result, and it is never archived.
    for (const char* empty : {"NOTES", "CODES", "DATESENT", "TIMESENT", "LASTRESULT"}) {
      EXPECT_EQ(Field(2, empty), "") << empty;
    }
    EXPECT_EQ(Field(2, "ARCHIVED"), "F");
    // The copied files are byte-for-byte equal to their sources.
    EXPECT_EQ(ReadFileText(send_ / "FAX00001.APF"), ReadFileText(send_ / "FAX00000.APF"));
    if (*c.newCover) {
      EXPECT_EQ(ReadFileText(send_ / "COV00001.APF"), ReadFileText(send_ / "COV00000.APF"));
      EXPECT_EQ(ReadFileText(send_ / "COV00001.FCD"), ReadFileText(send_ / "COV00000.FCD"));
    } else {
      // A cover without its values file is not copied, and the original files stay untouched.
      EXPECT_EQ(Files(send_), (Names{"COV00000.APF", "FAX00000.APF", "FAX00001.APF"}));
    }
  }
}

TEST_F(ListOperationsTest, CloneAnsweredNoOrOfARowWithoutFilesAddsNothing) {
  MakeBodyAndCover();
  out_->AddRow({{"SUBJECT", "Offer"}, {"FAXDOC", "FAX00000.APF"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Nothing"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  // The first clone is declined and the second row has no files; neither adds a row, and each
  // attempt leaves one message.
  answer_ = false;
  Item("mnuClone")->trigger();
  EXPECT_EQ(s.FaxTable().RecordCount(), 2);
  s.FaxTable().GoToRecord(2);
  answer_ = true;
  Button("CloneButton")->click();
  EXPECT_EQ(s.FaxTable().RecordCount(), 2);
  EXPECT_EQ(messages_.size(), 2);
  EXPECT_EQ(Files(send_), (Names{"COV00000.APF", "COV00000.FCD", "FAX00000.APF"}));
}

// ---- Deleting ----------------------------------------------------------------------------

TEST_F(ListOperationsTest, DeleteWhatTheDialogChose) {
  struct Case {
    const char* what;
    int choice;  // -1: Cancel
    int rows;
    const char* faxDoc;
    const char* faxCover;
    Names files;
  };
  // The stored cover name is lower case while the file name is upper case, so names are matched
  // regardless of case; where the row keeps its cover, it keeps the name as stored.
  const Case cases[] = {
      {"cancelled", -1, 1, "FAX00000.APF", "cov00000.apf", {"COV00000.APF", "COV00000.FCD", "FAX00000.APF"}},
      {"the cover", tv::dcCover, 1, "FAX00000.APF", "", {"FAX00000.APF"}},
      {"the body", tv::dcBody, 1, "", "cov00000.apf", {"COV00000.APF", "COV00000.FCD"}},
      {"both", tv::dcBoth, 0, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_.reset();
    NewTables();
    fs::remove_all(send_);
    fs::create_directories(send_);
    MakeBodyAndCover();
    out_->AddRow({{"SUBJECT", "Offer"}, {"FAXDOC", "FAX00000.APF"}, {"FAXCOVER", "cov00000.apf"}, {"ARCHIVED", "F"}});
    tv::TMainScreen& s = Start();
    dialogs_.clear();
    QList<int> topics;
    // The help handler only records the topic, so the dialog's Help button opens no browser here.
    tv::SetHelpHandler([&topics](int topic, QWidget*) { topics << topic; });
    Answer<tv::TDeleteWhat>([&c](tv::TDeleteWhat& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Delete Fax");
      tv::TRadioGroup& what = dialog.WhatToDelete();
      EXPECT_EQ(what.Count(), 3);
      EXPECT_EQ(what.Item(0)->text(), "Delete Fax Cover");
      EXPECT_EQ(what.Item(1)->text(), "Delete Fax Body");
      // "&&" puts a literal "&" in the button text, and the accessible name carries a single one.
      EXPECT_EQ(what.Item(2)->text(), "Delete Both Fax Cover && Fax Body");
      // The dialog starts with both parts chosen.
      EXPECT_EQ(what.ItemIndex(), tv::dcBoth);
      EXPECT_EQ(dialog.findChild<QPushButton*>("OkButton")->text(), "&Ok");
      EXPECT_EQ(dialog.findChild<QPushButton*>("CancelButton")->text(), "Cance&l");
      EXPECT_EQ(dialog.findChild<QPushButton*>("CancelButton")->accessibleName(), "Cancel");
      EXPECT_EQ(what.Item(2)->accessibleName(), "Delete Both Fax Cover & Fax Body");
      dialog.findChild<QPushButton*>("HelpButton")->click();
      if (c.choice < 0) return int(QDialog::Rejected);
      what.SetItemIndex(c.choice);
      return int(QDialog::Accepted);
    });
    Button("DeleteButton")->click();
    EXPECT_EQ(dialogs_.join(","), "DeleteWhat");
    EXPECT_EQ(topics, QList<int>{1031});
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
    // Deleting both parts deletes the row too, leaving the list empty.
    EXPECT_EQ(s.FaxModel()->rowCount(), c.rows);
    if (c.rows == 1) {
      EXPECT_EQ(s.FaxTable().AsString("FAXDOC"), c.faxDoc);
      EXPECT_EQ(s.FaxTable().AsString("FAXCOVER"), c.faxCover);
    }
    EXPECT_EQ(Files(send_), c.files);
    // With the cover gone, Send sends the body pages alone.
    if (c.choice == tv::dcCover) {
      // Send then sends the body alone.
      SendSeen seen;
      AnswerSend(seen, "Sent");
      Button("SendButton")->click();
      EXPECT_EQ(seen.pages, (std::vector<int>{200, 250}));
    }
  }
}

// The cover-only row has the newer date and is current. A row with one file gets a yes/no question
// instead of the dialog, and its deletion removes the cover and its values file.
TEST_F(ListOperationsTest, DeleteOfARowWithOneFileAsksAPlainQuestion) {
  MakeBodyAndCover();
  out_->AddRow({{"SUBJECT", "Cover only"}, {"FAXCOVER", "COV00000.APF"}, {"DATESENT", "20260102"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Body only"}, {"FAXDOC", "FAX00000.APF"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  ASSERT_EQ(s.FaxTable().AsString("SUBJECT"), "Cover only");
  answer_ = true;
  Item("mnuDelete")->trigger();
  EXPECT_EQ(messages_.join("|").toStdString(), "Delete: Delete the current fax?\n(subject: \"Cover only\")");
  EXPECT_TRUE(dialogs_.isEmpty());
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
  EXPECT_EQ(Files(send_), Names{"FAX00000.APF"});
  // No keeps everything.
  answer_ = false;
  Button("DeleteButton")->click();
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
  EXPECT_EQ(Files(send_), Names{"FAX00000.APF"});
}

// A row's file names are bare names in the send (or receive) folder: a name
// that leads elsewhere is treated as no file, and nothing outside the
// folder is read, copied or deleted.
TEST_F(ListOperationsTest, NamesThatLeaveTheirFolderAreNeverFollowed) {
  // The files sit one level above the send folder and are reached only through "../" names.
  MakeFax(home_ / "OUTSIDE.APF", {200});
  std::ofstream(home_ / "OUTSIDE.FCD") << "zt0001.fct\r\n";
  const std::string outside = ReadFileText(home_ / "OUTSIDE.APF");
  out_->AddRow({{"SUBJECT", "Away"}, {"FAXDOC", "../OUTSIDE.APF"}, {"FAXCOVER", "../OUTSIDE.APF"}, {"ARCHIVED", "F"}});
  rec_->AddRow({{"FROM", "ACME"}, {"FAXFILE", "../OUTSIDE.APF"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  answer_ = true;
  // Send and view report that there is no file, and clone asks its question and then adds a row
  // without files.
  Button("SendButton")->click();
  Button("ButtonviewPrint")->click();
  Button("CloneButton")->click();
  EXPECT_EQ(messages_.join("|").toStdString(),
            "Information: Error - No fax file to send|Information: Error - nothing to view|"
            "Clone: Clone the current fax?\n(subject: \"Away\")");
  // Nothing from outside was copied into the send folder.
  EXPECT_TRUE(Files(send_).empty());
  EXPECT_EQ(s.FaxTable().RecordCount(), 2);  // the clone has no files
  // The dialog is accepted with its default choice of both parts, yet the outside files survive.
  Answer<tv::TDeleteWhat>([](tv::TDeleteWhat&) { return int(QDialog::Accepted); });
  s.FaxTable().GoToRecord(1);
  Button("DeleteButton")->click();
  // The incoming list: neither forwarded nor deleted from outside.
  s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
  messages_.clear();
  Button("ForwardButton")->click();
  // Forwarding a row without a usable file says nothing at all.
  EXPECT_TRUE(messages_.isEmpty());
  Button("DeleteButton")->click();
  // Deleting removes the row while leaving the outside file as it was.
  EXPECT_EQ(s.RecModel()->rowCount(), 0);
  EXPECT_EQ(ReadFileText(home_ / "OUTSIDE.APF"), outside);
  EXPECT_TRUE(fs::exists(home_ / "OUTSIDE.FCD"));
}

// ---- Archiving, its red rows, and sorting ------------------------------------------------

TEST_F(ListOperationsTest, ArchiveAsksAndFlipsTheFlag) {
  struct Case {
    const char* what;
    int tab;
    std::string value;  // SUBJECT or FROM
    bool archived;
    const char* question;
  };
  // The question names the current state (Archive or UnArchive) and the row: the subject unquoted,
  // "(no subject)" when it is blank, the sender for incoming rows, and nothing after the line
  // break for an incoming row without a sender.
  const Case cases[] = {
      {"outgoing", 0, "Offer", false, "Archive: Archive the current fax?\n(subject: Offer)"},
      {"outgoing without a subject", 0, "", false, "Archive: Archive the current fax?\n(no subject)"},
      {"outgoing archived", 0, "Offer", true, "Archive: UnArchive the current fax?\n(subject: Offer)"},
      {"incoming", 1, "ACME", false, "Archive: Archive the current fax?\n(from: ACME)"},
      {"incoming without a sender", 1, "", true, "Archive: UnArchive the current fax?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_.reset();
    NewTables();
    const char* flag = c.archived ? "T" : "F";
    out_->AddRow({{"SUBJECT", c.value}, {"ARCHIVED", flag}});
    rec_->AddRow({{"FROM", c.value}, {"ARCHIVED", flag}});
    tv::TMainScreen& s = Start();
    // Archived rows are listed only while archives are shown.
    if (c.archived) Item("mnuShowArchives")->trigger();
    if (c.tab == 1) s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
    tv::TStoreTable& table = c.tab == 1 ? s.RecTable() : s.FaxTable();
    messages_.clear();
    // The first answer is no and leaves the flag alone; then the menu item is answered yes.
    answer_ = false;
    Button("Archivebutton")->click();
    EXPECT_EQ(messages_.join("|").toStdString(), c.question);
    EXPECT_EQ(table.AsBoolean("ARCHIVED"), c.archived);
    answer_ = true;
    Item("mnuArchive")->trigger();
    // Archived and hidden, or unarchived and listed.
    if (c.archived) {
      EXPECT_FALSE(table.AsBoolean("ARCHIVED"));
      // The button's caption follows the current row's flag, back to "&Archive" once the row is
      // unarchived.
      EXPECT_EQ(Button("Archivebutton")->text(), "&Archive");
    } else {
      // Newly archived rows leave the list while archives are hidden.
      EXPECT_EQ((c.tab == 1 ? s.RecModel() : s.FaxModel())->rowCount(), 0);
    }
  }
}

TEST_F(ListOperationsTest, NotWhileAFaxArrivesOnTheIncomingList) {
  rec_->AddRow({{"FROM", "ACME"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
  // While a fax is arriving, archiving on the incoming list is refused without a word.
  s.SetFaxInProgress(true);
  answer_ = true;
  Button("Archivebutton")->click();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_FALSE(s.RecTable().AsBoolean("ARCHIVED"));
}

// Archived rows are drawn in red, and in white while selected.
TEST_F(ListOperationsTest, ArchivedRowsAreRedAndWhiteWhenSelected) {
  // The long runs of letters give every row enough text pixels to count.
  out_->AddRow({{"SUBJECT", "LLLLLLLLLLLL kept"}, {"RECIPIENT", "HHHHHHHHHHHH"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "LLLLLLLLLLLL old"}, {"RECIPIENT", "HHHHHHHHHHHH"}, {"DATESENT", "20260301"}, {"ARCHIVED", "T"}});
  out_->AddRow({{"SUBJECT", "LLLLLLLLLLLL older"}, {"RECIPIENT", "HHHHHHHHHHHH"}, {"DATESENT", "20260201"}, {"ARCHIVED", "T"}});
  tv::TMainScreen& s = Start();
  s.resize(900, 400);
  Item("mnuShowArchives")->trigger();
  auto* grid = s.findChild<QTableView*>("FaxGrid");
  s.FaxTable().GoToPosition(0);  // the archived row of March, selected
  QApplication::processEvents();
  const QImage image = grid->viewport()->grab().toImage();
  // Pixels of each kind in the row at a position: red, white (on the
  // selection's colour only) and black.
  auto count = [&](int position, auto is) {
    // The rectangle spans the row's columns 0 to 7.
    const QRect rect = grid->visualRect(s.FaxModel()->index(position, 0))
                           .united(grid->visualRect(s.FaxModel()->index(position, 7)));
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x) n += is(image.pixelColor(x, y)) ? 1 : 0;
    return n;
  };
  auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  auto white = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
  auto dark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
  // Newest first: 0 March (archived, selected), 1 February (archived), 2 January.
  EXPECT_EQ(count(0, red), 0);
  EXPECT_GT(count(0, white), 20);
  EXPECT_GT(count(1, red), 20);
  EXPECT_EQ(count(1, dark), 0);
  EXPECT_EQ(count(2, red), 0);
  EXPECT_GT(count(2, dark), 20);
}

TEST_F(ListOperationsTest, OutgoingSortOrdersAndTheirTicks) {
  out_->AddRow({{"SUBJECT", "beta"}, {"RECIPIENT", "Zoe"}, {"DATESENT", "20260301"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Alpha"}, {"RECIPIENT", "mike"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "gamma"}, {"RECIPIENT", "Adam"}, {"DATESENT", "20260201"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  struct Case {
    const char* item;
    const char* tag;
    const char* firstSubject;
  };
  // Column 4 of the model is the subject. Sorting by recipient puts the row of the recipient that
  // sorts first on top, and sorting by date puts the newest date first.
  const Case cases[] = {{"mnuSubject", "SUBJECT", "Alpha"}, {"mnuRecipient", "RECIPIENT", "gamma"},
                        {"mnuDateSent", "DATESENT", "beta"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Item(c.item)->trigger();
    EXPECT_EQ(s.FaxTable().CurrentOrder(), s.FaxTable().OrderNumberOf(c.tag));
    EXPECT_EQ(s.FaxModel()->data(s.FaxModel()->index(0, 4), Qt::DisplayRole).toString(), c.firstSubject);
    for (const char* other : {"mnuDateSent", "mnuSubject", "mnuRecipient"}) {
      // Exactly one sort item is ticked: the one chosen.
      EXPECT_EQ(Item(other)->isChecked(), std::string(other) == c.item) << other;
    }
  }
  // The order stays when the list is opened again (here after a new row
  // came from a clone), and so does the new row as the current one.
  Item("mnuSubject")->trigger();
  // Under subject order position 2 is "gamma"; closing and reopening keeps both the order and that
  // row.
  s.FaxTable().GoToPosition(2);
  s.FaxTableCloseAndOpen();
  EXPECT_EQ(s.FaxTable().CurrentOrder(), s.FaxTable().OrderNumberOf("SUBJECT"));
  EXPECT_EQ(s.FaxTable().AsString("SUBJECT"), "gamma");
  EXPECT_TRUE(Item("mnuSubject")->isChecked());
}

// ---- Sending and viewing -----------------------------------------------------------------

TEST_F(ListOperationsTest, SendSendsCoverAndBodyAsOneFileAndStoresTheResult) {
  struct Case {
    const char* result;
    bool stamped;
  };
  // "Sent" and "ok" stamp the date and time sent; any other result is stored as the last result
  // only.
  const Case cases[] = {{"Sent", true}, {"ok", true}, {"Cancelled", false}, {"Called fax number was busy", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    screen_.reset();
    NewTables();
    fs::remove_all(send_);
    fs::create_directories(send_);
    MakeBodyAndCover();
    out_->AddRow({{"SUBJECT", "Offer"}, {"RECIPIENT", "Ann"}, {"PHONE", "5550100"}, {"DATESENT", "20250101"},
                  {"TIMESENT", "09:00"}, {"FAXDOC", "FAX00000.APF"}, {"FAXCOVER", "COV00000.APF"}, {"ARCHIVED", "F"}});
    out_->AddRow({{"SUBJECT", "Other"}, {"DATESENT", "20240101"}, {"ARCHIVED", "F"}});
    tv::TMainScreen& s = Start();
    ASSERT_EQ(s.FaxTable().RecordNumber(), 1);
    SendSeen seen;
    // While the dialog is up the list moves to the other row.
    AnswerSend(seen, c.result, [&s] { s.FaxTable().GoToRecord(2); });
    const QTime before = QTime::currentTime();
    Item("mnuSend")->trigger();
    ASSERT_TRUE(seen.called);
    // Cover and body go out as one file, cover first.
    EXPECT_EQ(seen.pages, (std::vector<int>{300, 200, 250}));  // the cover first
    EXPECT_EQ(seen.caption, "Send Fax: [To: Ann ,   Subject: Offer]");
    EXPECT_EQ(seen.phone, "5550100");
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
    EXPECT_EQ(Field(1, "LASTRESULT"), c.result);
    EXPECT_EQ(Field(2, "LASTRESULT"), "");
    if (c.stamped) {
      EXPECT_EQ(Field(1, "DATESENT"), QDate::currentDate().toString("yyyyMMdd").toStdString());
      const QTime sent = QTime::fromString(QString::fromStdString(Field(1, "TIMESENT")), "hh:mm");
      // The stamp has minutes only, so it need only lie within two minutes of the start.
      EXPECT_LE(std::abs(sent.secsTo(before)), 120) << Field(1, "TIMESENT");
    } else {
      EXPECT_EQ(Field(1, "DATESENT"), "20250101");
      EXPECT_EQ(Field(1, "TIMESENT"), "09:00");
    }
    // The working copies are gone, the row's own files stay.
    EXPECT_TRUE(WorkingFiles().empty()) << WorkingFiles().front();
    EXPECT_EQ(Files(send_), (Names{"COV00000.APF", "COV00000.FCD", "FAX00000.APF"}));
    EXPECT_FALSE(s.StatusShown());
  }
}

// A row that is gone when the send dialog closes gets no result, and no
// other row gets it in its place.
TEST_F(ListOperationsTest, TheResultOfASendWhoseRowWentGoesToNoOtherRow) {
  MakeFax(send_ / "FAX00000.APF", {200});
  out_->AddRow({{"SUBJECT", "Offer"}, {"FAXDOC", "FAX00000.APF"}, {"DATESENT", "20250101"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Other"}, {"DATESENT", "20240101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  SendSeen seen;
  // The row is deleted while the dialog is open, so the result has no row to go to; the remaining
  // row stays unchanged and one message reports it.
  AnswerSend(seen, "Sent", [&s] { s.FaxTable().Delete(); });
  Button("SendButton")->click();
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
  EXPECT_EQ(s.FaxTable().AsString("SUBJECT"), "Other");
  EXPECT_EQ(s.FaxTable().AsString("LASTRESULT"), "");
  EXPECT_EQ(s.FaxTable().AsString("DATESENT"), "20240101");
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Information: The result of the send (Sent) could not be stored"))
      << messages_[0].toStdString();
  EXPECT_TRUE(WorkingFiles().empty()) << WorkingFiles().front();
}

TEST_F(ListOperationsTest, TheTitleOfASendAndOfTheViewer) {
  MakeFax(send_ / "FAX00000.APF", {200});
  struct Case {
    std::string recipient, subject;
    const char* send;
    const char* view;
  };
  // The title joins "To: " plus recipient and "Subject: " plus subject with " ,   "; a blank part
  // is left out. With both blank, the send caption is empty brackets and the viewer says "Fax
  // printout".
  const Case cases[] = {
      {"Ann", "Offer", "Send Fax: [To: Ann ,   Subject: Offer]", "To: Ann ,   Subject: Offer"},
      {"Ann", "", "Send Fax: [To: Ann ]", "To: Ann "},
      {"", "Offer", "Send Fax: [Subject: Offer]", "Subject: Offer"},
      {"", "", "Send Fax: []", "Fax printout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send);
    screen_.reset();
    NewTables();
    out_->AddRow({{"SUBJECT", c.subject}, {"RECIPIENT", c.recipient}, {"FAXDOC", "FAX00000.APF"}, {"ARCHIVED", "F"}});
    Start();
    SendSeen seen;
    AnswerSend(seen, "Cancelled");
    Button("SendButton")->click();
    EXPECT_EQ(seen.caption, c.send);
    QString title, header;
    Viewing(
        [&](tv::TFaxViewer& viewer) {
          title = viewer.FaxTitle;
          // The header printed on the pages carries the same text as the viewer's title.
          header = viewer.FaxPrinter->FaxHeader().Caption();
        },
        [this] { Button("ButtonviewPrint")->click(); });
    EXPECT_EQ(title, c.view);
    EXPECT_EQ(header, c.view);
  }
}

TEST_F(ListOperationsTest, SendAndViewOfRowsWithoutAUsableFile) {
  // A file with a fax's name but no fax content.
  std::ofstream(send_ / "FAX00009.APF") << "this is no fax file";
  MakeFax(send_ / "COV00000.APF", {300});
  struct Case {
    const char* what;
    const char* faxDoc;
    const char* faxCover;
    const char* sendSays;  // nullptr: sent
    const char* viewSays;  // nullptr: shown
    std::vector<int> pages;
  };
  const Case cases[] = {
      {"no files", "", "", "Error - No fax file to send", "Error - nothing to view", {}},
      {"files that are gone", "FAX00001.APF", "COV00001.APF", "Error - No fax file to send",
       "Error - nothing to view", {}},
      {"a body that is no fax", "FAX00009.APF", "COV00000.APF", "Error opening fax file",
       "Error opening fax file", {}},
      {"a cover whose body is gone", "FAX00001.APF", "COV00000.APF", nullptr, nullptr, {300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_.reset();
    NewTables();
    out_->AddRow({{"SUBJECT", "Offer"}, {"FAXDOC", c.faxDoc}, {"FAXCOVER", c.faxCover}, {"ARCHIVED", "F"}});
    tv::TMainScreen& s = Start();
    messages_.clear();
    SendSeen seen;
    AnswerSend(seen, "Sent");
    Button("SendButton")->click();
    // The send dialog opens only when no error was reported.
    EXPECT_EQ(seen.called, c.sendSays == nullptr);
    EXPECT_EQ(seen.pages, c.pages);
    std::vector<int> viewed;
    Viewing([&viewed](tv::TFaxViewer& viewer) { viewed = PageHeights(viewer.FaxFileName.toStdString()); },
            [this] { Button("ButtonviewPrint")->click(); });
    EXPECT_EQ(viewed, c.pages);
    QStringList says;
    if (c.sendSays) says << QString("Information: ") + c.sendSays;
    if (c.viewSays) says << QString("Information: ") + c.viewSays;
    // Exactly these messages, the send's before the view's.
    EXPECT_EQ(messages_, says);
    // A failed send leaves the row as it was.
    EXPECT_EQ(s.FaxTable().AsString("LASTRESULT"), c.sendSays ? "" : "Sent");
    EXPECT_TRUE(WorkingFiles().empty()) << WorkingFiles().front();
    EXPECT_FALSE(s.StatusShown());
  }
}

TEST_F(ListOperationsTest, ViewShowsTheWorkingCopyAndRemovesItAfterwards) {
  MakeBodyAndCover();
  // The received row names its file in lower case, and the file is still found.
  MakeFax(received_ / "FAX0001.APF", {400, 410, 420});
  out_->AddRow({{"SUBJECT", "Offer"}, {"RECIPIENT", "Ann"}, {"FAXDOC", "FAX00000.APF"},
                {"FAXCOVER", "COV00000.APF"}, {"ARCHIVED", "F"}});
  rec_->AddRow({{"FROM", "ACME"}, {"NOTES", "urgent"}, {"FAXFILE", "fax0001.apf"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  struct Seen {
    std::vector<int> pages;
    QString status, file;
    bool modal = false;
  };
  // Builds a viewer callback that fills the given Seen, held by reference.
  auto look = [](Seen& seen) {
    return [&seen](tv::TFaxViewer& viewer) {
      seen.pages = PageHeights(viewer.FaxFileName.toStdString());
      seen.status = viewer.StatusPanel->text();
      seen.file = viewer.FaxFileName;
      seen.modal = viewer.windowModality() == Qt::ApplicationModal;
    };
  };
  Seen outgoing;
  Viewing(look(outgoing), [this] { Item("mnuViewPrint")->trigger(); });
  EXPECT_EQ(outgoing.pages, (std::vector<int>{300, 200, 250}));
  // The status panel shows the title, then the page number and the page count.
  EXPECT_EQ(outgoing.status, "To: Ann ,   Subject: Offer: Page 1 of 3");
  EXPECT_TRUE(outgoing.modal);
  // The viewer reads a working copy in the data folder, not the row's own files.
  EXPECT_EQ(fs::path(outgoing.file.toStdString()).parent_path(), home_);
  Seen incoming;
  s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
  Viewing(look(incoming), [this] { Button("ButtonviewPrint")->click(); });
  EXPECT_EQ(incoming.pages, (std::vector<int>{400, 410, 420}));
  // For an incoming fax the title is the sender, " - " and the notes.
  EXPECT_EQ(incoming.status, "ACME - urgent: Page 1 of 3");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  EXPECT_TRUE(WorkingFiles().empty()) << WorkingFiles().front();
  // Viewing leaves the received folder as it was.
  EXPECT_EQ(Files(received_), Names{"FAX0001.APF"});
}

// ---- Forwarding --------------------------------------------------------------------------

TEST_F(ListOperationsTest, ForwardMakesAnOutgoingRowOfACopy) {
  MakeFax(received_ / "FAX0001.APF", {400, 410});
  rec_->AddRow({{"FROM", "ACME"}, {"FAXFILE", "FAX0001.APF"}, {"DATEREC", "20260102"}, {"ARCHIVED", "F"}});
  rec_->AddRow({{"FROM", "Gone"}, {"FAXFILE", "FAX0002.APF"}, {"DATEREC", "20260101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
  // No: nothing happens.
  Button("ForwardButton")->click();
  EXPECT_EQ(messages_.join("|").toStdString(), "Forward: Forward the current fax to be sent?\n(from: ACME)");
  EXPECT_TRUE(dialogs_.isEmpty());
  answer_ = true;
  Answer<tv::TFaxEditor>([](tv::TFaxEditor& editor) {
    EXPECT_EQ(editor.windowTitle(), "Forward fax from: ACME");
    for (tv::TEnterEdit* edit : {&editor.Recipient(), &editor.FaxNumber(), &editor.Subject(), &editor.Notes(),
                                 &editor.Codes()}) {
      EXPECT_TRUE(edit->text().isEmpty());
    }
    editor.Recipient().setText("Bob");
    editor.FaxNumber().setText("5550123");
    editor.Subject().setText("For you");
    editor.Notes().setText("from ACME");
    editor.Codes().setText("fwd");
    return int(QDialog::Accepted);
  });
  Item("mnuForward")->trigger();
  // After forwarding, the window switches to the outgoing list, with the new row on it.
  EXPECT_EQ(s.PageIndex(), 0);
  ASSERT_EQ(s.FaxModel()->rowCount(), 1);
  // The copy gets the next free forwarded name and no cover.
  EXPECT_EQ(s.FaxTable().AsString("FAXDOC"), "FWD00000.APF");
  EXPECT_EQ(s.FaxTable().AsString("FAXCOVER"), "");
  EXPECT_EQ(s.FaxTable().AsString("RECIPIENT"), "Bob");
  EXPECT_EQ(s.FaxTable().AsString("PHONE"), "5550123");
  EXPECT_EQ(s.FaxTable().AsString("SUBJECT"), "For you");
  EXPECT_EQ(s.FaxTable().AsString("NOTES"), "from ACME");
  EXPECT_EQ(s.FaxTable().AsString("CODES"), "fwd");
  // The forwarded copy equals the received file byte for byte.
  EXPECT_EQ(ReadFileText(send_ / "FWD00000.APF"), ReadFileText(received_ / "FAX0001.APF"));
  EXPECT_TRUE(Button("SendButton")->isEnabled());

  // A received fax whose file is gone is not forwarded, and nothing is asked.
  s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
  // Position 1 is the older row, whose file does not exist.
  s.RecTable().GoToPosition(1);
  messages_.clear();
  Button("ForwardButton")->click();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
}

// ---- The grid's saved columns ------------------------------------------------------------

TEST_F(ListOperationsTest, GridColumnsAreSavedAtCloseAndRestoredAtTheNextStart) {
  tv::TMainScreen& s = Start();
  auto* grid = s.findChild<QTableView*>("FaxGrid");
  QHeaderView* header = grid->horizontalHeader();
  // Default widths indexed by logical column.
  std::vector<int> defaults;  // by column
  for (int column = 0; column < header->count(); ++column) defaults.push_back(header->sectionSize(column));
  // moveSection moves visual position 4 to the front; resizeSection works on logical column 7.
  header->moveSection(4, 0);  // Subject first
  header->resizeSection(7, 123);
  s.close();
  // The order file lists fields by visual position, one per CRLF line.
  EXPECT_EQ(ReadFileText(home_ / "Out.gco"),
            "SUBJECT\r\nDATESENT\r\nTIMESENT\r\nPHONE\r\nRECIPIENT\r\nLASTRESULT\r\nNOTES\r\nCODES\r\n");
  const std::string widths = ReadFileText(home_ / "Out.gcs");
  // The first line is the row header's width, read back into the vertical header; the last is the
  // resized column's width.
  EXPECT_EQ(widths.substr(0, 4), "12\r\n");
  EXPECT_EQ(widths.substr(widths.size() - 5), "123\r\n");

  // Hand-edited files: a line naming no field, field names in lower case,
  // widths that are no numbers.
  std::ofstream(home_ / "Out.gco", std::ios::binary) << "codes\nNOFIELD\nnotes\r\n";
  // After the row header's 20, the widths go by visual position; "wide" and 0 leave those columns
  // at their defaults, and 77 applies to position 2.
  std::ofstream(home_ / "Out.gcs", std::ios::binary) << "20\r\nwide\r\n0\r\n77\r\n";
  auto restart = [&] {
    screen_.reset();
    NewTables();
    Start();
    grid = screen_->findChild<QTableView*>("FaxGrid");
    header = grid->horizontalHeader();
  };
  // Maps a visual position to its logical column, then to that column's field name.
  auto fieldAt = [&](int position) {
    return std::string(screen_->FaxModel()->Columns()[static_cast<size_t>(header->logicalIndex(position))].field);
  };
  restart();
  EXPECT_EQ(fieldAt(0), "CODES");
  EXPECT_EQ(fieldAt(1), "DATESENT");
  EXPECT_EQ(fieldAt(2), "NOTES");
  EXPECT_EQ(grid->verticalHeader()->width(), 20);
  EXPECT_EQ(header->sectionSize(header->logicalIndex(1)), defaults[static_cast<size_t>(header->logicalIndex(1))]);
  EXPECT_EQ(header->sectionSize(header->logicalIndex(2)), 77);

  // Without the widths file the widths are the defaults and the order stays.
  screen_->close();
  fs::remove(home_ / "Out.gcs");
  restart();
  EXPECT_EQ(fieldAt(0), "CODES");
  EXPECT_EQ(fieldAt(2), "NOTES");
  EXPECT_EQ(grid->verticalHeader()->width(), 12);
  for (int column = 0; column < header->count(); ++column) {
    EXPECT_EQ(header->sectionSize(column), defaults[static_cast<size_t>(column)]) << column;
  }
}

// ---- Screenshots -------------------------------------------------------------------------

// The screenshots of docs/screenshots, taken when TELVANE_SCREENSHOTS names
// a folder (under Xvfb: QT_QPA_PLATFORM=xcb).
TEST_F(ListOperationsTest, Screenshots) {
  const char* folder = getenv("TELVANE_SCREENSHOTS");
  // Without the variable the test is skipped, so normal runs write no pictures.
  if (!folder) GTEST_SKIP() << "TELVANE_SCREENSHOTS names no folder";
  MakeBodyAndCover();
  tv::TCoverValues values;
  values.DateText = "Tuesday, 10 March 2026";
  values.TimeText = "14:05";
  values.Recipient = "Ann Example";
  values.RecipientFax = "+1 555 0100";
  values.Regarding = "Quarterly figures";
  values.SenderName = "Sam Sender";
  values.Flags[0] = true;
  // Draws a real cover for the first row, so the screenshots show a filled cover sheet.
  tv::SaveCoverSheet(send_ / "COV00000.APF", "zt0001.fct", values, {"Two pages of figures follow."});
  out_->AddRow({{"SUBJECT", "Quarterly figures"}, {"RECIPIENT", "Ann Example"}, {"PHONE", "+1 555 0100"},
                {"FAXDOC", "FAX00000.APF"}, {"FAXCOVER", "COV00000.APF"}, {"NOTES", "call first"},
                {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Price list"}, {"RECIPIENT", "Bob Buyer"}, {"PHONE", "5550123"},
                {"DATESENT", "20260310"}, {"TIMESENT", "14:05"}, {"LASTRESULT", "Sent"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "Old offer"}, {"RECIPIENT", "Carl Client"}, {"PHONE", "5550199"},
                {"DATESENT", "20260205"}, {"TIMESENT", "09:30"}, {"LASTRESULT", "Sent"}, {"ARCHIVED", "T"}});
  out_->AddRow({{"SUBJECT", "Order 4711"}, {"RECIPIENT", "Dora Dealer"}, {"PHONE", "5550177"},
                {"DATESENT", "20260120"}, {"TIMESENT", "11:12"}, {"LASTRESULT", "Called fax number was busy"},
                {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  s.resize(900, 360);
  Item("mnuShowArchives")->trigger();
  QApplication::processEvents();
  auto shoot = [folder](QWidget& window, const char* name) {
    QApplication::processEvents();
    window.grab().save(QString("%1/%2").arg(folder, name));
  };
  // With archives shown and the newest first, the row without a date sorts last, at position 3.
  s.FaxTable().GoToPosition(3);  // the unsent row with a cover
  shoot(s, "main-window-list.png");
  // The sort menu dropped down from its button, over the window.
  QTimer::singleShot(300, [&] {
    QMenu* menu = s.CurrentSortMenu();
    QImage shot = s.grab().toImage();
    QPainter painter(&shot);
    const QPoint at = Button("OrderButton")->mapTo(&s, QPoint(0, Button("OrderButton")->height()));
    painter.drawPixmap(at, menu->grab());
    painter.end();
    shot.save(QString("%1/main-window-sort-menu.png").arg(folder));
    menu->close();
  });
  Button("OrderButton")->showMenu();
  // The dialog hook catches the dialog before it is shown, so it is shown here to be grabbed, then
  // rejected so nothing is deleted.
  Answer<tv::TDeleteWhat>([&shoot](tv::TDeleteWhat& dialog) {
    dialog.show();
    shoot(dialog, "delete-what.png");
    return int(QDialog::Rejected);
  });
  Button("DeleteButton")->click();
  Viewing(
      [&shoot](tv::TFaxViewer& viewer) {
        viewer.resize(760, 620);
        shoot(viewer, "viewer-from-list.png");
      },
      [this] { Button("ButtonviewPrint")->click(); });
}

}  // namespace
