// The phone book on its table file: the browser's buttons in browse and
// pick mode, new, edited and deleted entries in NAME order, the entry
// editor's limits, and the fax information editor with its Enter key and
// its phone book button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "app/phonebook/enter_edit.h"
#include "app/phonebook/fax_editor.h"
#include "app/phonebook/phone_book.h"
#include "app/shell/fax_table_model.h"
#include "app/store/store_table.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

namespace tv {
namespace {

QApplication* App() { return tv::test::TestApplication("phone_book_test"); }

struct PhoneBookTest : testing::Test {
  QApplication* app = App();
  test::TempFolder home{"tv-phonebook"};
  QStringList messages;
  bool answer = false;
  // Answers the entry editor: name and number, or cancel when empty.
  std::function<int(QDialog&)> answerDialog;

  PhoneBookTest() {
    setenv("TELVANE_HOME", home.Path().c_str(), 1);
    SetMessageHook([this](TMessageKind, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
      return answer;
    });
    SetDialogHook([this](QDialog& dialog) { return answerDialog ? answerDialog(dialog) : int(QDialog::Rejected); });
  }
  ~PhoneBookTest() override {
    SetDialogHook({});
    SetMessageHook({});
    unsetenv("TELVANE_HOME");
  }

  void EditorAnswers(const QString& name, const QString& number) {
    answerDialog = [name, number](QDialog& dialog) {
      auto& editor = dynamic_cast<TPhoneBookEditor&>(dialog);
      editor.Name().setText(name);
      editor.Number().setText(number);
      return int(QDialog::Accepted);
    };
  }
  static QPushButton* Button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }
  static QStringList Names(TPhoneBook& book) {
    QStringList names;
    auto* model = book.PhoneGrid().model();
    for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, 0).data().toString();
    return names;
  }
};

TEST_F(PhoneBookTest, EntriesAreAddedEditedAndDeletedInNameOrder) {
  TPhoneBook book;
  ASSERT_TRUE(book.OpenPhoneTable());
  book.show();
  EXPECT_FALSE(Button(book, "Modifybutton")->isEnabled());
  EXPECT_FALSE(Button(book, "Deletebutton")->isEnabled());
  EXPECT_TRUE(Button(book, "Closebutton")->isVisible());
  EXPECT_FALSE(Button(book, "OKButton")->isVisible());
  // Edit and delete on an empty book only beep.
  book.ModifybuttonClick();
  book.DeletebuttonClick();
  EXPECT_TRUE(messages.isEmpty());

  EditorAnswers("Zed Corp", "555 9");
  Button(book, "Addbutton")->click();
  EditorAnswers("Anna", "555 1");
  Button(book, "Addbutton")->click();
  EXPECT_EQ(Names(book), QStringList({"Anna", "Zed Corp"}));
  EXPECT_TRUE(Button(book, "Modifybutton")->isEnabled());
  EXPECT_TRUE(Button(book, "Deletebutton")->isEnabled());

  // The current entry is the one just added; edit it.
  answerDialog = [](QDialog& dialog) {
    auto& editor = dynamic_cast<TPhoneBookEditor&>(dialog);
    EXPECT_EQ(editor.Name().text(), "Anna");
    EXPECT_EQ(editor.Name().maxLength(), 35);
    EXPECT_EQ(editor.Number().maxLength(), 25);
    editor.Number().setText("555 2");
    return int(QDialog::Accepted);
  };
  Button(book, "Modifybutton")->click();
  EXPECT_EQ(book.PhoneGrid().model()->index(0, 1).data().toString(), "555 2");

  // No to the question still moves to the first entry.
  book.PhoneTable().GoToPosition(1);
  answer = false;
  Button(book, "Deletebutton")->click();
  EXPECT_EQ(messages.join("\n"), "Delete: Delete the current phone book entry?:\nZed Corp");
  EXPECT_EQ(Names(book).size(), 2);
  EXPECT_EQ(book.PhoneTable().AsString("NAME"), "Anna");
  answer = true;
  Button(book, "Deletebutton")->click();
  Button(book, "Deletebutton")->click();
  EXPECT_TRUE(Names(book).isEmpty());
  EXPECT_FALSE(Button(book, "Modifybutton")->isEnabled());
  EXPECT_FALSE(Button(book, "Deletebutton")->isEnabled());
}

TEST_F(PhoneBookTest, PickModeAndTheFaxInformationEditor) {
  {
    TPhoneBook book;
    ASSERT_TRUE(book.OpenPhoneTable());
    book.SetPickMode();
    book.show();
    EXPECT_FALSE(Button(book, "Closebutton")->isVisible());
    EXPECT_TRUE(Button(book, "Cancelbutton")->isVisible());
    EXPECT_FALSE(Button(book, "OKButton")->isEnabled());  // nothing to pick
    EditorAnswers("Bob", "555 7");
    Button(book, "Addbutton")->click();
    EXPECT_TRUE(Button(book, "OKButton")->isEnabled());
  }
  TFaxEditor editor;
  EXPECT_EQ(editor.windowTitle(), "Fax Information Editor");
  answerDialog = [](QDialog& dialog) {
    auto& book = dynamic_cast<TPhoneBook&>(dialog);
    EXPECT_TRUE(Button(book, "OKButton")->isVisibleTo(&book));
    book.OKButtonClick();
    return book.result();
  };
  editor.findChild<QPushButton*>("AddressButton")->click();
  EXPECT_EQ(editor.Recipient().text(), "Bob");
  EXPECT_EQ(editor.FaxNumber().text(), "555 7");
  EXPECT_EQ(editor.Subject().maxLength(), 50);

  // Enter in the subject moves on to the notes.
  editor.show();
  QApplication::setActiveWindow(&editor);
  editor.Subject().setFocus();
  QTest::keyClick(&editor.Subject(), Qt::Key_Return);
  EXPECT_TRUE(editor.Notes().hasFocus());
  EXPECT_EQ(editor.result(), 0);  // Enter did not accept the dialog
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// With TELVANE_SCREENSHOTS=FOLDER: phone-book.png with a few entries (run
// under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(PhoneBookTest, Screenshot) {
  const char* shots = std::getenv("TELVANE_SCREENSHOTS");
  if (!shots) GTEST_SKIP() << "TELVANE_SCREENSHOTS is not set";
  TPhoneBook book;
  ASSERT_TRUE(book.OpenPhoneTable());
  for (const auto& [name, number] : std::vector<std::pair<QString, QString>>{
           {"Miller & Sons Ltd", "+44 20 7946 0958"}, {"City Hospital, Records", "030 4711 2200"},
           {"Anna Berg", "+46 8 123 456"}, {"Tax Office", "0800 555 0199"}}) {
    EditorAnswers(name, number);
    Button(book, "Addbutton")->click();
  }
  book.PhoneTable().First();
  book.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(book.grab().save(QString(shots) + "/phone-book.png"));
}

}  // namespace
}  // namespace tv
