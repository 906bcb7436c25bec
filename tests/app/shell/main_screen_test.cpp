/*
 * Tests of the main window, built on the fixture. Each test puts rows in the in-memory outgoing
 * and incoming tables, or seeds files in the fresh data folder, and then starts the window. It
 * drives the window through its buttons, menu actions, tab bar and public handlers, then checks
 * widget state, table contents, files on disk and the messages and dialogs the hooks recorded.
 * Receive-mode tests give the port a scripted modem or a failing device opener. They play a fax
 * arriving, failing or failing to be written by calling the receive component's accept, error and
 * log handlers directly. Rows must be added before Start(), because Start moves the tables into
 * the window; out_ and rec_ still point at them afterwards.
 */
#include "app/shell/main_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <fstream>

#include "app/shell/about_box.h"
#include "app/shell/fax_table_model.h"
#include "app/shell/help_browser.h"
#include "send/ui/messages.h"
#include <QDialog>
#include <functional>
#include "app/store/fax_tables.h"
#include "app/store/xbase_store_table.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/ini/ini_file.h"
#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/dialog/preferences_form.h"
#include "send/sound/wave_sound.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/app/shell/fake_store_table.h"
#include "tests/support/engine/apf_pages.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/virtual_loop.h"
#include "app/shell/edit_receive_notes.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include <QLineEdit>

#include "tests/app/shell/main_screen_fixture.h"

namespace {

// The window runs over real files here, so the data folder that SetUp emptied shows exactly what a
// first start creates. The phone-book table is not created yet; the rebuild test shows it
// appearing later.
TEST_F(MainScreenTest, FirstStartCreatesTablesFoldersAndAsksForPreferences) {
  tv::TMainScreen& s = StartOnFiles();
  // An empty messages_ means the message hook was never asked anything during the first start.
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  for (const char* name : {"ZTOUT.DBF", "ZTOUT.CDX", "ZTREC.DBF", "ZTREC.CDX"}) {
    EXPECT_TRUE(fs::exists(home_ / name)) << name;
  }
  EXPECT_FALSE(fs::exists(home_ / "ZTPB.DBF"));
  EXPECT_TRUE(fs::is_directory(home_ / "SEND"));
  EXPECT_TRUE(fs::is_directory(home_ / "RECEIVE"));
  // Engine casts to the file-backed table, so these tag checks only work after StartOnFiles; on
  // in-memory tables the dynamic_cast would throw.
  ASSERT_EQ(Engine(s.FaxTable()).TagCount(), 5);
  EXPECT_EQ(Engine(s.FaxTable()).TagInfo(1).name, "DATESENT");
  EXPECT_TRUE(Engine(s.FaxTable()).TagInfo(1).descending);
  EXPECT_EQ(Engine(s.RecTable()).TagCount(), 3);
  EXPECT_EQ(Engine(s.RecTable()).TagInfo(2).keyExpression, "UPPER(FROM)");
  // The fixture reset the configuration to a fresh TConfiguration, so this is the value a first
  // start leaves behind.
  EXPECT_EQ(tv::Configuration().ComPort, 0);  // no port yet: the first one, and ask
  // The dialog hook records each dialog by object name and copies the Preferences FirstRun flag
  // into firstRun_. With dialogAnswer_ unset, it rejects the dialog, and the start still finishes
  // without messages.
  EXPECT_EQ(dialogs_.join(","), "Preferences");
  EXPECT_TRUE(firstRun_);
  // Both flags are spent after the first activation, so the Preferences question is asked only
  // once.
  EXPECT_FALSE(s.AskPreferencesAtStart());
  // No modem answers on any slot: the first is the virtual test line.
  EXPECT_EQ(tv::Configuration().PortDevices[0], "virtual");
  EXPECT_FALSE(s.FirstActivation());
  EXPECT_EQ(s.windowTitle(), "Telvane");
  // The grid shows the designed columns, left to right.
  QStringList labels;
  // The column order checked here also fixes the column numbers used below, for example column 4
  // for Subject in the outgoing model.
  for (int c = 0; c < s.FaxModel()->columnCount(); ++c) {
    labels << s.FaxModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  EXPECT_EQ(labels.join("|").toStdString(),
            "Date Sent|Time Sent|Fax#|Recipient|Subject|Last Attempt|Notes|Codes");
}

// Each case builds its own tables and window and then compares the full set of enabled buttons.
TEST_F(MainScreenTest, EnablingRules) {
  struct Case {
    const char* what;
    bool outRows, outCover, inRows, receiveMode;
    int tab;
    const char* enabled;
  };
  // Expected strings must list names in the order Enabled() walks them, joined by single spaces.
  // For example, an empty outgoing view gives "Newbutton OrderButton".
  const Case cases[] = {
      {"empty outgoing", false, false, false, false, 0, "Newbutton OrderButton"},
      {"outgoing row without cover", true, false, false, false, 0,
       "Newbutton AddCoverButton EditButton CloneButton DeleteButton Archivebutton OrderButton "
       "SendButton ButtonviewPrint"},
      {"outgoing row with cover", true, true, false, false, 0,
       "Newbutton EditButton CloneButton DeleteButton Archivebutton OrderButton SendButton "
       "ButtonviewPrint"},
      {"outgoing row in receive mode", true, false, false, true, 0,
       "Newbutton EditButton CloneButton DeleteButton Archivebutton OrderButton ButtonviewPrint"},
      {"empty incoming", true, false, false, false, 1, "OrderButton"},
      {"incoming row", false, false, true, false, 1,
       "EditButton ForwardButton DeleteButton Archivebutton OrderButton ButtonviewPrint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's window owns the tables it was started with. It is destroyed first, so
    // every case starts with a new window over new tables.
    screen_.reset();
    NewTables();
    if (c.outRows) {
      // An empty FAXCOVER counts as no cover. That is why AddCoverButton is enabled only in the
      // "without cover" case.
      out_->AddRow({{"SUBJECT", "Offer"}, {"FAXDOC", "FAX00000.APF"},
                    {"FAXCOVER", c.outCover ? "COV00000.APF" : ""}, {"ARCHIVED", "F"}});
    }
    if (c.inRows) rec_->AddRow({{"FROM", "ACME"}, {"ARCHIVED", "F"}});
    tv::TMainScreen& s = Start();
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
    // Receive mode is switched on directly, with no port. It still removes Send and Add Cover from
    // the outgoing buttons.
    if (c.receiveMode) s.SetReceiveModeActive(true);
    // Tab 1 is the incoming list. Switching to it makes the buttons follow the incoming table,
    // even when the outgoing table has rows.
    if (c.tab == 1) s.findChild<QTabBar*>("TabSet1")->setCurrentIndex(1);
    EXPECT_EQ(Enabled(), c.enabled);
    // The menu items follow their buttons.
    EXPECT_EQ(Item("mnuEdit")->isEnabled(), Button("EditButton")->isEnabled());
    EXPECT_EQ(Item("mnuSend")->isEnabled(), Button("SendButton")->isEnabled());
    EXPECT_EQ(Item("mnuAddCoverSheet")->isEnabled(), Button("AddCoverButton")->isEnabled());
    EXPECT_EQ(Item("mnuClone")->isEnabled(), Button("CloneButton")->isEnabled());
    EXPECT_EQ(Item("mnuForward")->isEnabled(), Button("ForwardButton")->isEnabled());
    // The whole File menu is off in receive mode.
    EXPECT_EQ(s.menuBar()->actions().at(0)->isEnabled(), !c.receiveMode);
    EXPECT_EQ(Item("mnuRebuildIndexes")->isEnabled(), !c.receiveMode);
    // Grids are enabled only when their view has rows.
    EXPECT_EQ(s.findChild<QTableView*>("FaxGrid")->isEnabled(), c.outRows);
    EXPECT_EQ(s.findChild<QTableView*>("RecFaxGrid")->isEnabled(), c.inRows);
    // Clone and Forward share one spot: one of them is shown.
    EXPECT_NE(Button("CloneButton")->isVisibleTo(&s), Button("ForwardButton")->isVisibleTo(&s));
    EXPECT_EQ(Button("ForwardButton")->isVisibleTo(&s), c.tab == 1);
  }
}

// Ctrl+Tab is sent to whichever grid has the keys and flips the page. The Sort button's drop-down
// menu changes with the page.
TEST_F(MainScreenTest, CtrlTabFlipsTabsAndTheSortMenuFollows) {
  out_->AddRow({{"SUBJECT", "a"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  auto* grid = s.findChild<QTableView*>("FaxGrid");
  EXPECT_EQ(s.PageIndex(), 0);
  EXPECT_EQ(Button("OrderButton")->menu(), s.findChild<QMenu*>("FaxSortMenu"));
  QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(s.PageIndex(), 1);
  EXPECT_EQ(Button("OrderButton")->menu(), s.findChild<QMenu*>("RecSortMenu"));
  // On the incoming page Send is off, even though the outgoing table has a row. It comes back on
  // after flipping back.
  EXPECT_FALSE(Button("SendButton")->isEnabled());
  QTest::keyClick(s.findChild<QTableView*>("RecFaxGrid"), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(s.PageIndex(), 0);
  EXPECT_TRUE(Button("SendButton")->isEnabled());
  // Ctrl+Shift+Tab is no tab flip.
  QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(s.PageIndex(), 0);
}

// Archived rows are hidden by the view's filter, and the Archive caption follows the current row's
// ARCHIVED flag.
TEST_F(MainScreenTest, ArchivedRowsAndCaptions) {
  out_->AddRow({{"SUBJECT", "kept"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "old"}, {"DATESENT", "20260301"}, {"ARCHIVED", "T"}});
  rec_->AddRow({{"FROM", "ACME"}, {"ARCHIVED", "T"}});
  tv::TMainScreen& s = Start();
  // Two outgoing rows, one archived: the filter leaves one visible row. The only incoming row is
  // archived, so that view is empty.
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);  // archived rows are hidden
  EXPECT_EQ(s.RecModel()->rowCount(), 0);
  EXPECT_EQ(Button("Archivebutton")->text(), "&Archive");
  // Show Archives drops the filter on both tables at once.
  Item("mnuShowArchives")->trigger();
  EXPECT_EQ(s.FaxModel()->rowCount(), 2);
  EXPECT_EQ(s.RecModel()->rowCount(), 1);
  // Newest first: the archived row of March leads.
  EXPECT_EQ(s.FaxModel()->data(s.FaxModel()->index(0, 4), Qt::DisplayRole).toString(), "old");
  // Moving the table's cursor alone updates the button, the menu item and the tooltip. On an
  // archived row they all offer to unarchive.
  s.FaxTable().GoToPosition(0);
  EXPECT_EQ(Button("Archivebutton")->text(), "Un&Archive");
  EXPECT_EQ(Item("mnuArchive")->text(), "Un&Archive");
  EXPECT_EQ(Button("Archivebutton")->toolTip(), "Unarchive this fax [CTRL+A]");
  s.FaxTable().GoToPosition(1);
  EXPECT_EQ(Button("Archivebutton")->text(), "&Archive");
  // Triggering Show Archives a second time brings the filter back, leaving one row again.
  Item("mnuShowArchives")->trigger();
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
}

// The grid's current index and the table's cursor are kept in step in both directions.
TEST_F(MainScreenTest, GridSelectionMovesTheCurrentRow) {
  out_->AddRow({{"SUBJECT", "first"}, {"DATESENT", "20260102"}, {"FAXCOVER", "COV00000.APF"},
                {"ARCHIVED", "F"}});
  out_->AddRow({{"SUBJECT", "second"}, {"DATESENT", "20260101"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  auto* grid = s.findChild<QTableView*>("FaxGrid");
  EXPECT_EQ(grid->currentIndex().row(), 0);
  // Row 0 is the row with the later DATESENT under the descending order, and it has a cover.
  EXPECT_FALSE(Button("AddCoverButton")->isEnabled());  // first row has a cover
  // Selecting a grid row moves the table cursor, and the buttons are recomputed for the new row.
  grid->setCurrentIndex(s.FaxModel()->index(1, 0));
  EXPECT_EQ(s.FaxTable().AsString("SUBJECT"), "second");
  EXPECT_TRUE(Button("AddCoverButton")->isEnabled());
  // Moving the table cursor moves the grid selection back.
  s.FaxTable().GoToPosition(0);
  EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(MainScreenTest, SortItemsSelectTagOrders) {
  rec_->AddRow({{"FROM", "ACME"}, {"ARCHIVED", "F"}});
  rec_->AddRow({{"FROM", "zeta"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  // Order 0 is physical order. The incoming table starts on its DATETIME tag.
  EXPECT_EQ(s.FaxTable().CurrentOrder(), 0);  // empty outgoing view: physical order
  EXPECT_EQ(s.RecTable().CurrentOrder(), s.RecTable().OrderNumberOf("DATETIME"));
  Item("mnuSortFrom")->trigger();
  EXPECT_EQ(s.RecTable().CurrentOrder(), s.RecTable().OrderNumberOf("FROM"));
  EXPECT_EQ(s.RecModel()->data(s.RecModel()->index(0, 2), Qt::DisplayRole).toString(), "zeta");
  // While a fax arrives the incoming order stays and its tick with it.
  s.SetFaxInProgress(true);
  Item("mnuSortDateReceived")->trigger();
  EXPECT_EQ(s.RecTable().CurrentOrder(), s.RecTable().OrderNumberOf("FROM"));
  EXPECT_TRUE(Item("mnuSortFrom")->isChecked());
  EXPECT_FALSE(Item("mnuSortDateReceived")->isChecked());
  // Once the arrival ends, the same item works again.
  s.SetFaxInProgress(false);
  Item("mnuSortDateReceived")->trigger();
  EXPECT_EQ(s.RecTable().CurrentOrder(), s.RecTable().OrderNumberOf("DATETIME"));
}

// The hint setting is written to ZT.INI in the data folder at once, under section Hints, key On.
TEST_F(MainScreenTest, HintsSwitchOffAndAreStored) {
  tv::TMainScreen& s = Start();
  EXPECT_TRUE(s.HintsShown());
  EXPECT_TRUE(Item("mnuShowHint")->isChecked());
  Item("mnuShowHint")->trigger();
  EXPECT_FALSE(s.HintsShown());
  tv::TIniFile ini(home_ / "ZT.INI");
  ini.Load();
  // The "?" default tells a missing key apart from a stored "0".
  EXPECT_EQ(ini.ReadString("Hints", "On", "?"), "0");
  // The next start keeps hints off.
  screen_.reset();
  tv::TMainScreen& again = Start();
  EXPECT_FALSE(again.HintsShown());
  EXPECT_FALSE(Item("mnuShowHint")->isChecked());
}

TEST_F(MainScreenTest, CaptionsShortcutsAndHints) {
  Start();
  // Each entry holds an action's object name, its caption with its & mnemonic, and its shortcut in
  // Qt's portable text form. An empty shortcut means the action has none.
  struct Item_ { const char* name; const char* caption; const char* shortcut; };
  const Item_ items[] = {
      {"mnuNewCoverSheet", "&New Cover Sheet", "Ctrl+N"}, {"mnuAddCoverSheet", "Add C&over Sheet", "Ctrl+O"},
      {"mnuEdit", "&Edit", "Ctrl+E"},   {"mnuClone", "&Clone", "Ctrl+C"},
      {"mnuDelete", "&Delete", "Ctrl+D"}, {"mnuArchive", "&Archive", "Ctrl+A"},
      {"mnuForward", "For&ward Received Fax", ""}, {"mnuShowArchives", "S&how Archived Faxes", ""},
      {"mnuSend", "&Send Fax", "Ctrl+S"}, {"mnuReceive", "&Receive Fax", "Ctrl+R"},
      {"mnuViewPrint", "&View/Print Fax", "Ctrl+V"}, {"ResetModem1", "&Modem Reset", ""},
      {"mnuPhoneBook", "&Phone Book", ""}, {"mnuRebuildIndexes", "Rebuild &Indexes", ""},
      {"mnuPreferences", "P&references", ""}, {"Exit1", "E&xit", "Ctrl+X"},
      {"Contents1", "&Contents", ""}, {"About1", "&About", ""},
      {"TroubleshootingTips1", "&Troubleshooting Tips", ""}, {"mnuShowHint", "&Show Hints", ""},
  };
  for (const Item_& i : items) {
    EXPECT_EQ(Item(i.name)->text().toStdString(), i.caption);
    // The action name is streamed with the failure so a mismatch names the action it came from.
    EXPECT_EQ(Item(i.name)->shortcut().toString().toStdString(), i.shortcut) << i.name;
  }
  EXPECT_EQ(Item("Exit1")->toolTip(), "Exit Telvane");
  EXPECT_EQ(Button("Exitbutton")->text(), "E&xit");
  EXPECT_EQ(Button("OrderButton")->text(), "Sor&t");
  EXPECT_EQ(Button("Newbutton")->toolTip(),
            "Create a new stand-alone fax cover sheet for\na quick one page fax message");
  auto* tabs = screen_->findChild<QTabBar*>("TabSet1");
  EXPECT_EQ(tabs->tabText(0), "Out&going Faxes");
  EXPECT_EQ(tabs->tabText(1), "&Incoming Faxes");
}

// Exit emits Closed, closes both tables and writes the window placement as the last section of
// ZT.INI.
TEST_F(MainScreenTest, ExitClosesInOrderAndSavesPlacement) {
  tv::TMainScreen& s = Start();
  bool closed = false;
  QObject::connect(&s, &tv::TMainScreen::Closed, [&] { closed = true; });
  // Left 30 plus width 640 gives the stored Right of 670, so Right is stored as left plus width.
  s.setGeometry(30, 40, 640, 420);
  Button("Exitbutton")->click();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(s.FaxTable().IsOpen());
  EXPECT_FALSE(s.RecTable().IsOpen());
  tv::TIniFile ini(home_ / "ZT.INI");
  ini.Load();
  const auto sections = ini.Sections();
  ASSERT_FALSE(sections.empty());
  // rfind with position 0 is a prefix test on the last section's name.
  EXPECT_EQ(sections.back().rfind("TMainScreen_Placement", 0), 0u);
  EXPECT_EQ(ini.ReadInteger(sections.back(), "Right", 0), 670);
}

// While a fax is arriving, close asks the user through the message hook, and answer_ decides.
TEST_F(MainScreenTest, CloseWhileAFaxArrivesAsksFirst) {
  tv::TMainScreen& s = Start();
  s.SetReceiveModeActive(true);
  s.SetFaxInProgress(true);
  answer_ = false;
  // Answer No: close is refused, receive mode stays on and the tables stay open.
  EXPECT_FALSE(s.close());
  EXPECT_EQ(messages_.join("\n").toStdString(),
            "ALERT!: You are recieving a fax. Close the program?");
  EXPECT_TRUE(s.ReceiveModeActive());
  EXPECT_TRUE(s.FaxTable().IsOpen());
  answer_ = true;
  // Answer Yes: the window closes and receive mode ends, and the Receive button gets its caption
  // back.
  EXPECT_TRUE(s.close());
  EXPECT_FALSE(s.ReceiveModeActive());
  EXPECT_EQ(Button("ReceiveButton")->text(), "Receive");
}

// If a table cannot be opened, the window shows one message and closes itself without showing.
TEST_F(MainScreenTest, TableThatCannotBeOpenedClosesTheProgram) {
  struct Case {
    const char* what;
    bool outFails, recFails, onFiles;
    const char* says;
  };
  const Case cases[] = {
      {"outgoing table", true, false, false,
       "Information: Unable to open/create the FAX datafile - closing program"},
      {"received table", false, true, false,
       "Information: Unable to open/create the FAX RECEIVE datafile - closing program"},
      {"ZTOUT.DBF a folder, not a table", false, false, true,
       "Information: Unable to open/create the FAX datafile - closing program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    NewTables();
    // These flags make the fake tables fail on Open.
    out_->openFails = c.outFails;
    rec_->openFails = c.recFails;
    std::error_code ec;
    // The error_code overload keeps a missing path from throwing, and it clears the folder left by
    // the last case.
    fs::remove_all(home_ / "ZTOUT.DBF", ec);
    // A folder named like the table file makes the file-backed open fail.
    if (c.onFiles) fs::create_directories(home_ / "ZTOUT.DBF");
    // The window is held here instead of in screen_. In the in-memory cases it takes the fresh
    // tables without a loop.
    auto s = c.onFiles ? std::make_unique<tv::TMainScreen>()
                       : std::make_unique<tv::TMainScreen>(
                             tv::TMainTables{std::move(outTable_), std::move(recTable_)});
    bool closed = false;
    QObject::connect(s.get(), &tv::TMainScreen::Closed, [&] { closed = true; });
    s->FormActivate();
    // Right after activation the window is hidden, but Closed comes only once pending events run,
    // so the close is queued.
    EXPECT_FALSE(s->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(closed);
    EXPECT_EQ(messages_.join("\n").toStdString(), c.says);
  }
}

// Rebuild packs deleted records away, rebuilds every index and creates the phone-book files.
TEST_F(MainScreenTest, RebuildPacksAndRebuildsEveryTable) {
  SeedFile(tv::OutgoingSchema(), {{{"SUBJECT", "a"}, {"ARCHIVED", "F"}}, {{"SUBJECT", "b"}, {"ARCHIVED", "F"}}});
  tv::TMainScreen& s = StartOnFiles();
  s.FaxTable().GoToPosition(0);
  // Deleting through the engine only marks the record, so the count stays at 2 until the pack.
  Engine(s.FaxTable()).Delete();
  EXPECT_EQ(s.FaxTable().RecordCount(), 2);
  // The modal dialog runs by itself and closes when done.
  s.mnuRebuildIndexesClick();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  // The pack left one record, and the tag counts are the same as on a first start.
  EXPECT_EQ(s.FaxTable().RecordCount(), 1);
  EXPECT_EQ(Engine(s.FaxTable()).TagCount(), 5);
  EXPECT_EQ(Engine(s.RecTable()).TagCount(), 3);
  EXPECT_TRUE(fs::exists(home_ / "ZTPB.DBF"));
  EXPECT_TRUE(fs::exists(home_ / "ZTPB.CDX"));
  // After the rebuild the outgoing view is reopened with its archive filter.
  EXPECT_EQ(s.FaxTable().FilterExpression(), ".not. archived");
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
}

// A table whose rows cannot be read leaves empty cells and a window that
// goes on working; the rows show again once they can be read.
TEST_F(MainScreenTest, RowsThatCannotBeReadShowAsEmptyCells) {
  out_->AddRow({{"SUBJECT", "Offer"}, {"DATESENT", "20260301"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  const QModelIndex subject = s.FaxModel()->index(0, 4);
  EXPECT_EQ(s.FaxModel()->data(subject, Qt::DisplayRole).toString(), "Offer");
  // readsFail makes the fake table's reads fail.
  out_->readsFail = true;
  s.FaxModel()->Reload();
  EXPECT_EQ(s.FaxModel()->rowCount(), 1);
  // The row count survives, but the cell gives an invalid QVariant, which the grid shows as empty.
  EXPECT_FALSE(s.FaxModel()->data(subject, Qt::DisplayRole).isValid());
  // Recomputing buttons and toggling the filter while reads fail must not raise a message, as the
  // last check shows.
  s.SetButtons();
  Item("mnuShowArchives")->trigger();
  out_->readsFail = false;
  s.FaxModel()->Reload();
  EXPECT_EQ(s.FaxModel()->data(subject, Qt::DisplayRole).toString(), "Offer");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

// The About box is built on its own, and the help browser is tried with topics it knows and one it
// does not.
TEST_F(MainScreenTest, AboutBoxAndHelpPages) {
  Start();
  tv::TAboutBox about;
  EXPECT_EQ(about.windowTitle(), "About Telvane");
  EXPECT_EQ(about.findChild<QLabel*>("VersionLabel")->text(), "Version 2.7g");
  EXPECT_EQ(about.findChild<QLabel*>("PlatformLabel")->text(), "64-bit version for Linux");
  for (int topic : {1009, 1032}) {
    tv::THelpBrowser help;
    EXPECT_TRUE(help.ShowTopic(topic)) << topic;
    EXPECT_FALSE(help.Browser()->toPlainText().isEmpty());
  }
  tv::THelpBrowser help;
  // For an unknown topic ShowTopic returns false, but the browser still shows a text naming the
  // topic number.
  EXPECT_FALSE(help.ShowTopic(4711));
  EXPECT_TRUE(help.Browser()->toPlainText().contains("4711"));
}

}  // namespace

// ---- Receive mode ---------------------------------------------------------------

namespace {

// The receive port on a modem that takes anything and answers nothing.
struct QuietModem {
  // The scripted modem is built on the fixture's loop, the same loop the window was given, so the
  // port and the modem run together.
  explicit QuietModem(tv::TEventLoop& loop) : modem(loop) { modem.SetStrictEnd(false); }
  tv::TScriptedModem modem;
};

}  // namespace

TEST_F(MainScreenTest, ReceiveModeStartsAndEndsWithItsCaptions) {
  tv::TMainScreen& s = Start();
  QuietModem quiet(loop_);
  // The port opens its device through the scripted modem instead of a real serial line.
  s.TvComPort1().SetDeviceOpener(quiet.modem.Opener());
  // ComPort is zero-based and ComNumber is one-based: configured 2 gives ComNumber 3, with the
  // device path taken from PortDevices[2].
  tv::Configuration().ComPort = 2;
  tv::Configuration().PortDevices[2] = "/dev/ttyTEST";
  // The test shows FaxClass 3 reaching the receive component as fcClass2_0.
  tv::Configuration().FaxClass = 3;
  tv::Configuration().AnswerOnRing = 2;
  Button("ReceiveButton")->click();
  ASSERT_TRUE(s.ReceiveModeActive()) << messages_.join("\n").toStdString();
  EXPECT_EQ(Button("ReceiveButton")->text(), "STOP");
  EXPECT_EQ(Button("ReceiveButton")->toolTip(), "Stop receiving faxes");
  EXPECT_EQ(Item("mnuReceive")->text(), "Stop Receiving Faxes");
  EXPECT_EQ(s.StatusCaption(), "Waiting for fax...");
  EXPECT_TRUE(s.StatusShown());
  EXPECT_TRUE(s.TvComPort1().Open());
  EXPECT_EQ(s.TvComPort1().ComNumber(), 3);
  EXPECT_EQ(s.TvComPort1().DevicePath(), "/dev/ttyTEST");
  EXPECT_EQ(s.TvReceiveFax1().FaxClass(), tv::fcClass2_0);
  EXPECT_EQ(s.TvReceiveFax1().AnswerOnRing(), 2);
  EXPECT_TRUE(s.TvReceiveFax1().InProgress());
  // Preferences stays disabled while receiving, so the port settings cannot change under an open
  // port.
  EXPECT_FALSE(Item("mnuPreferences")->isEnabled());

  // A second click stops receiving, closes the port and restores every caption.
  Button("ReceiveButton")->click();
  EXPECT_FALSE(s.ReceiveModeActive());
  EXPECT_EQ(Button("ReceiveButton")->text(), "Receive");
  EXPECT_EQ(Button("ReceiveButton")->toolTip(), "Start receiving faxes");
  EXPECT_EQ(Item("mnuReceive")->text(), "Receive Faxes");
  EXPECT_FALSE(s.StatusShown());
  EXPECT_FALSE(s.TvComPort1().Open());
  EXPECT_TRUE(Item("mnuPreferences")->isEnabled());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(MainScreenTest, ReceiveModeWithAPortThatCannotOpenStaysIdle) {
  tv::TMainScreen& s = Start();
  // The opener fails with ecBadId and a reason. The window shows its own message and does not pass
  // the reason on.
  s.TvComPort1().SetDeviceOpener([](const std::string&, const tv::TLineSettings&,
                                    std::unique_ptr<tv::TLineDevice>&, std::string& reason) {
    reason = "no such device";
    return tv::ecBadId;
  });
  Button("ReceiveButton")->click();
  EXPECT_FALSE(s.ReceiveModeActive());
  EXPECT_EQ(messages_.join("\n").toStdString(),
            "Information: Unable to open the specified communications port ( Com1 )");
  EXPECT_EQ(Button("ReceiveButton")->text(), "Receive");
  EXPECT_EQ(Item("mnuReceive")->text(), "Receive Faxes");
  EXPECT_FALSE(s.StatusShown());
}

TEST_F(MainScreenTest, AReceivedFaxBecomesARowAndPlaysTheSound) {
  rec_->AddRow({{"FROM", "OLD"}, {"FAXFILE", "FAX0001.APF"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  const fs::path wav = home_ / "ring.wav";
  // A small file is written so the configured sound path exists.
  std::ofstream(wav) << "RIFF";
  tv::Configuration().ReceiveWav = wav.string();
  bool accept = false;
  // Accepting a fax sets accept and marks a fax as in progress.
  s.TvReceiveFax1FaxAccept(accept);
  EXPECT_TRUE(accept);
  EXPECT_TRUE(s.FaxInProgress());
  // While a fax arrives the incoming list refuses notes, deletes, archive
  // and sorting: nothing is asked and nothing changes.
  s.findChild<QTabBar*>()->setCurrentIndex(1);
  dialogs_.clear();
  // The handlers are called directly rather than through the buttons, so the check is on the
  // handlers themselves.
  s.EditButtonClick();
  s.DeleteButtonClick();
  EXPECT_TRUE(dialogs_.isEmpty());
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(s.RecTable().VisibleCount(), 1);

  // Only the file name goes into FAXFILE, not the RECEIVE folder.
  s.TvReceiveFax1().SetFaxFile((home_ / "RECEIVE" / "FAX0002.APF").c_str());
  s.TvReceiveFax1FaxLog(tv::lcReceiveOK);
  EXPECT_FALSE(s.FaxInProgress());
  ASSERT_EQ(s.RecTable().VisibleCount(), 2);
  EXPECT_EQ(s.RecTable().AsString("FAXFILE"), "FAX0002.APF");  // the new row is current
  EXPECT_EQ(s.RecTable().AsString("FROM"), "");
  EXPECT_EQ(s.RecTable().AsString("NOTES"), "");
  EXPECT_FALSE(s.RecTable().AsBoolean("ARCHIVED"));
  // DATEREC is stamped with today's date, so only its year is compared with today.
  EXPECT_EQ(s.RecTable().AsDateParts(s.RecTable().FieldIndex("DATEREC")).year, QDate::currentDate().year());
  EXPECT_EQ(s.RecTable().FilterExpression(), ".not. archived");  // opened again, filtered
  // Playing is posted to the event loop, so nothing has played right after the log handler
  // returns.
  EXPECT_TRUE(sound_.played.isEmpty());  // the sound comes after the event
  QCoreApplication::processEvents();
  EXPECT_EQ(sound_.played, QStringList{QString::fromStdString(wav.string())});
}

// A row that cannot be written (a full disk) names the file that holds the
// fax; receive mode goes on, and the next fax gets its row.
TEST_F(MainScreenTest, AReceivedFaxWhoseRowCannotBeWrittenIsNamed) {
  tv::TMainScreen& s = Start();
  // Posting the new row will fail; the fax file name still has to reach the user.
  rec_->postFails = true;
  bool accept = false;
  s.TvReceiveFax1FaxAccept(accept);
  s.TvReceiveFax1().SetFaxFile((home_ / "RECEIVE" / "FAX0001.APF").c_str());
  s.TvReceiveFax1FaxLog(tv::lcReceiveOK);
  EXPECT_FALSE(s.FaxInProgress());
  EXPECT_EQ(s.RecTable().VisibleCount(), 0);
  // One message names the kept file, followed by the table's error text, which starts with the
  // table name.
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Information: The fax was received and kept as FAX0001.APF, but it could "
                                      "not be added to the incoming list:\n\nZTREC"))
      << messages_[0].toStdString();
  // With posting working again, the next arrival gets its row, so receive mode went on after the
  // failure.
  rec_->postFails = false;
  s.TvReceiveFax1FaxAccept(accept);
  s.TvReceiveFax1().SetFaxFile((home_ / "RECEIVE" / "FAX0002.APF").c_str());
  s.TvReceiveFax1FaxLog(tv::lcReceiveOK);
  ASSERT_EQ(s.RecTable().VisibleCount(), 1);
  EXPECT_EQ(s.RecTable().AsString("FAXFILE"), "FAX0002.APF");
}

TEST_F(MainScreenTest, AFailedReceptionWithoutACompletePageLeavesNothing) {
  tv::TMainScreen& s = Start();
  struct Case { int error; const char* reason; };
  // With no FaxError call the reason reads "Unknown error". After an ecTimeout error the message
  // carries ErrorMessageText of that code.
  for (const Case& c : {Case{0, "Unknown error"}, Case{tv::ecTimeout, nullptr}}) {
    messages_.clear();
    const fs::path file = home_ / "RECEIVE" / "FAX0001.APF";
    // The APF file exists before the failure log and must be gone afterwards.
    tv::test::WriteApf(file, {tv::pfLineRecords});
    bool accept = false;
    s.TvReceiveFax1FaxAccept(accept);
    // The error is reported before the log, which is the order the window needs to name the
    // reason.
    if (c.error) s.TvReceiveFax1FaxError(c.error);
    s.TvReceiveFax1().SetFaxFile(file.c_str());
    s.TvReceiveFax1FaxLog(tv::lcReceiveFail);
    EXPECT_FALSE(s.FaxInProgress());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(s.RecTable().VisibleCount(), 0);
    const QString reason = c.reason ? QString(c.reason) : tv::ErrorMessageText(c.error);
    EXPECT_EQ(messages_, QStringList{"Information: Failed to receive incoming fax:\n\n" + reason});
  }
}

TEST_F(MainScreenTest, ReceiveStatusLine) {
  tv::TMainScreen& s = Start();
  s.TvReceiveFax1().Session().common.status = 24;  // getting a page
  s.TvReceiveFax1().Session().common.remoteId = "+49 30 1";
  // UpdateValues reads status and remote id from the session. A non-empty id adds " [ from <id>
  // page <n>]" after the status text.
  s.UpdateValues();
  EXPECT_EQ(s.StatusCaption(), tv::TTvCustomAbstractFax::StatusText(24) + " [ from +49 30 1 page " +
                                   QString::number(s.TvReceiveFax1().CurrentPage()) + "]");
  s.TvReceiveFax1().Session().common.remoteId = "";
  s.UpdateValues();
  EXPECT_EQ(s.StatusCaption(), tv::TTvCustomAbstractFax::StatusText(24));
  // Status 42 leaves the caption empty instead of showing a status text.
  s.TvReceiveFax1().Session().common.status = 42;  // the user's abort: not shown
  s.UpdateValues();
  EXPECT_EQ(s.StatusCaption(), "");
}

// Edit on the incoming list opens the notes dialog, and Delete removes both the row and its fax
// file.
TEST_F(MainScreenTest, NotesAndDeletingAReceivedFax) {
  rec_->AddRow({{"FROM", "ACME"}, {"FAXFILE", "fax0007.apf"}, {"NOTES", "old"}, {"ARCHIVED", "F"}});
  tv::TMainScreen& s = Start();
  s.findChild<QTabBar*>()->setCurrentIndex(1);
  QString descript;
  dialogs_.clear();
  // dialogAnswer_ plays the user: it reads the dialog's fields, types new notes and accepts.
  dialogAnswer_ = [&](QDialog& dialog) {
    auto& notes = dynamic_cast<tv::TEditReceiveNotes&>(dialog);
    descript = notes.Descript().text();
    EXPECT_EQ(notes.Notes().text(), "old");
    // Notes are limited to 60 characters in the dialog.
    EXPECT_EQ(notes.Notes().maxLength(), 60);
    notes.Notes().setText("call back");
    return int(QDialog::Accepted);
  };
  Button("EditButton")->click();
  EXPECT_EQ(dialogs_, QStringList{"EditReceiveNotes"});
  EXPECT_EQ(descript, "From: ACME");
  EXPECT_EQ(s.RecTable().AsString("NOTES"), "call back");

  // The file is found whatever its case; No keeps both.
  const fs::path file = home_ / "RECEIVE" / "FAX0007.APF";
  // The file on disk is upper case while FAXFILE holds lower case, so the lookup ignores case.
  tv::test::WriteApf(file, {tv::pfLineRecords});
  answer_ = false;
  Button("DeleteButton")->click();
  // The hook records caption and text joined by ": ". The question quotes the sender.
  EXPECT_EQ(messages_.join("\n"), "Delete: Delete the current fax?\n(from: \"ACME\")");
  EXPECT_EQ(s.RecTable().VisibleCount(), 1);
  EXPECT_TRUE(fs::exists(file));
  answer_ = true;
  Button("DeleteButton")->click();
  EXPECT_EQ(s.RecTable().VisibleCount(), 0);
  EXPECT_FALSE(fs::exists(file));
  // With the only row gone, Delete is disabled.
  EXPECT_FALSE(Button("DeleteButton")->isEnabled());
}

// With no fax in progress, close asks nothing and receive mode ends with the window.
TEST_F(MainScreenTest, CloseStopsReceiveMode) {
  tv::TMainScreen& s = Start();
  QuietModem quiet(loop_);
  s.TvComPort1().SetDeviceOpener(quiet.modem.Opener());
  Button("ReceiveButton")->click();
  ASSERT_TRUE(s.ReceiveModeActive());
  EXPECT_TRUE(s.close());
  EXPECT_FALSE(s.ReceiveModeActive());
  EXPECT_FALSE(s.TvComPort1().Open());
  EXPECT_EQ(Button("ReceiveButton")->text(), "Receive");
}
