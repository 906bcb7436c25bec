/*
 * Builds and runs the main window of the fax program: a button bar and a File/Help menu bar over a
 * tab bar that switches a stacked pair of grids, outgoing faxes on page 0 and incoming on page 1.
 * Each grid shows a TFaxTableModel over a store table. The grid's current row and the table's
 * record position are kept in step in both directions, with the syncing_ flag stopping the echo.
 * The constructor builds the widgets, and FormCreate then opens the tables, wires the models and
 * loads the configuration. FormActivate does the one-time start-up work on the first activation
 * and takes in printed faxes on later ones. SetButtons recomputes every enable state from the
 * visible page, the row counts and receive mode, and closeEvent runs FormCloseQuery and FormClose
 * exactly once.
 */
#include "app/shell/main_screen.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/covers/cover_editor.h"
#include "app/phonebook/phone_book.h"
#include "app/shell/about_box.h"
#include "app/shell/archived_row_delegate.h"
#include "app/shell/command_icons.h"
#include "app/shell/send_fax_file.h"
#include "app/shell/fax_table_model.h"
#include "app/shell/help_browser.h"
#include "send/ui/messages.h"
#include "app/shell/resources.h"
#include "app/store/store_folders.h"
#include "app/store/fax_tables.h"
#include "app/store/rebuild_dialog.h"
#include "app/store/xbase_store_table.h"
#include "app/intake/main_screen_intake.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/dialog/preferences_form.h"
#include "send/dialog/send_fax_form.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/receive_fax.h"
#include "send/modem/reset_modem_form.h"
#include "images/view/viewer_window.h"
#include "send/ui/help_topics.h"
#include "send/virtual/virtual_fax_line.h"

namespace tv {

namespace {

// Hints are written with \r for a line break.
QString HintText(const char* hint) { return QString::fromUtf8(hint).replace('\r', '\n'); }

// Tooltip of the Archive button and menu item while the current row is not archived.
// SetArchiveCaptions swaps it with kUnarchiveHint whenever the row changes, so both texts are kept
// as constants rather than set once.
constexpr const char* kArchiveHint =
    "Archive this fax [CTRL+A]\r(This makes the fax invisible, but does not\rdelete it. You "
    "can view archived faxes by\rtoggling the File..Show Archived Faxes menu)";
constexpr const char* kUnarchiveHint = "Unarchive this fax [CTRL+A]";

// Pop-up hints appear after 1200 ms.
class THintDelayStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // Changes only the tooltip wake-up delay. Every other hint goes to QProxyStyle, which, when
  // built without a base style as ApplyHints does, forwards to the application's default style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 1200;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

// Default tables: one xbase-backed store per schema, outgoing first and received second, matching
// the order the delegating constructor unpacks them in.
TMainScreen::TMainScreen(QWidget* parent)
    : TMainScreen(TMainTables{std::make_unique<TXbaseStoreTable>(OutgoingSchema()),
                              std::make_unique<TXbaseStoreTable>(ReceivedSchema())},
                  parent) {}

// The order of the build steps matters. BuildMenus must run before BuildButtonBar because the Sort
// button takes faxSortMenu_ as its pop-up. BuildButtonBar must run before BuildLists, which puts
// buttonBar_ into the central layout. CreateReceiveComponents must run before FormCreate, which
// configures tvReceiveFax1_ and tvComPort1_. The filter is installed on the whole application, so
// tooltips and key presses of every widget pass through eventFilter.
TMainScreen::TMainScreen(TMainTables tables, QWidget* parent, TEventLoop* loop)
    : QMainWindow(parent), faxTable_(std::move(tables.outgoing)), recTable_(std::move(tables.received)) {
  InitShellResources();
  setObjectName("MainScreen");
  setWindowTitle("Telvane");
  setWindowIcon(QIcon(":/icons/telvane.png"));
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);
  BuildMenus();
  BuildButtonBar();
  BuildLists();
  ApplyCommandIcons(this);  // the desktop theme's pictures
  // Makes the client area 632 by 383 pixels. The menu bar's own height is added on top so it does
  // not eat into the grids.
  resize(632, 383 + menuBar()->sizeHint().height());
  CreateReceiveComponents(loop);
  qApp->installEventFilter(this);
  FormCreate();
}

TMainScreen::~TMainScreen() {
  // Removed first, so events produced while the members below are destroyed never reach this
  // half-destroyed window.
  qApp->removeEventFilter(this);
  // A reception still running ends before the window's state goes; its
  // events no longer reach the window.
  tvReceiveFax1_->disconnect(this);
  // Clears the accept callback as well as the signal connections, so nothing can call back into
  // this object while the reception object is being deleted.
  tvReceiveFax1_->SetOnFaxAccept(nullptr);
  delete tvReceiveFax1_;
  delete tvComPort1_;
  // The models detach from the tables before the tables go.
  delete faxModel_;
  delete recModel_;
  // Nulled so anything still reaching SetButtons or SetArchiveCaptions during teardown does not
  // use freed models.
  faxModel_ = recModel_ = nullptr;
}

// ---- Building the window ---------------------------------------------------

QToolButton* TMainScreen::AddButton(const char* name, const char* caption, const char* hint,
                                    int icon) {
  // The icon argument is a QStyle::StandardPixmap passed as an int and cast back. The button goes
  // at the end of the bar's layout, so the call order sets the left-to-right order of the buttons.
  auto* button = new QToolButton(buttonBar_);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(HintText(hint));
  button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(48);
  buttonBar_->layout()->addWidget(button);
  return button;
}

void TMainScreen::BuildButtonBar() {
  buttonBar_ = new QWidget(this);
  buttonBar_->setObjectName("ButtonBar");
  auto* layout = new QHBoxLayout(buttonBar_);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  buttonBar_->setAutoFillBackground(true);
  // The rules are scoped by the ButtonBar object name, so they style only the bar's own tool
  // buttons and not buttons elsewhere in the window.
  buttonBar_->setStyleSheet(
      "#ButtonBar { background: #808080; }"
      "#ButtonBar QToolButton { color: white; background: transparent; }"
      "#ButtonBar QToolButton:hover { background: #969696; }"
      "#ButtonBar QToolButton:disabled { color: #c0c0c0; }");

  newbutton_ = AddButton("Newbutton", "&New",
                         "Create a new stand-alone fax cover sheet for\ra quick one page fax message",
                         QStyle::SP_FileIcon);
  addCoverButton_ = AddButton("AddCoverButton", "Add C&over",
                              "Add a fax cover sheet to the existing fax",
                              QStyle::SP_FileDialogNewFolder);
  editButton_ = AddButton(
      "EditButton", "&Edit",
      "Edit the currently selected fax [CTRL+E]\r\rOutgoing faxes: If the fax has a cover "
      "sheet, the cover sheet \reditor will be used, otherwise the fax \rinformation editor "
      "will be used.)\r\rIncoming faxes: You be able to edit your notes about the fax.",
      QStyle::SP_FileDialogContentsView);
  cloneButton_ = AddButton("CloneButton", "&Clone", "Clone the currently selected fax [CTRL+C]",
                           QStyle::SP_FileLinkIcon);
  forwardButton_ = AddButton("ForwardButton", "For&ward",
                             "Forward the current received fax to the Outgoing Faxes tab",
                             QStyle::SP_ArrowForward);
  deleteButton_ = AddButton(
      "DeleteButton", "&Delete",
      "Delete  the currently selected fax [CTRL+D]\r(If the fax has both a cover sheet and a "
      "fax\rbody, you will be given the option to delete\ronly the cover sheet or only the "
      "body of the\rfax.)",
      QStyle::SP_TrashIcon);
  archivebutton_ = AddButton("Archivebutton", "&Archive", kArchiveHint, QStyle::SP_DirClosedIcon);
  orderButton_ = AddButton("OrderButton", "Sor&t", "Change the sort order of the faxes",
                           QStyle::SP_ArrowDown);
  // InstantPopup opens the sort menu on a press, which is why orderButton_ has no clicked
  // connection below. TabSet1Click later swaps in the incoming list's menu.
  orderButton_->setPopupMode(QToolButton::InstantPopup);
  orderButton_->setMenu(faxSortMenu_);
  sendButton_ = AddButton("SendButton", "&Send", "Send the currently selected fax [CTRL+S]",
                          QStyle::SP_ArrowUp);
  receiveButton_ = AddButton("ReceiveButton", "&Receive", "Go into Fax Receive mode [CTRL+R]",
                             QStyle::SP_ArrowDown);
  buttonviewPrint_ = AddButton("ButtonviewPrint", "&View",
                               "View or print the current fax [CTRL+V]",
                               QStyle::SP_FileDialogDetailedView);
  exitbutton_ = AddButton("Exitbutton", "E&xit", "Exit the program [CTRL+X]",
                          QStyle::SP_DialogCloseButton);
  // The trailing stretch keeps the buttons packed to the left when the window widens.
  layout->addStretch();

  connect(newbutton_, &QToolButton::clicked, this, &TMainScreen::NewbuttonClick);
  connect(addCoverButton_, &QToolButton::clicked, this, &TMainScreen::AddCoverButtonClick);
  connect(editButton_, &QToolButton::clicked, this, &TMainScreen::EditButtonClick);
  connect(cloneButton_, &QToolButton::clicked, this, &TMainScreen::CloneButtonClick);
  connect(forwardButton_, &QToolButton::clicked, this, &TMainScreen::ForwardButtonClick);
  connect(deleteButton_, &QToolButton::clicked, this, &TMainScreen::DeleteButtonClick);
  connect(archivebutton_, &QToolButton::clicked, this, &TMainScreen::ArchivebuttonClick);
  connect(sendButton_, &QToolButton::clicked, this, &TMainScreen::SendButtonClick);
  connect(receiveButton_, &QToolButton::clicked, this, &TMainScreen::ReceiveButtonClick);
  connect(buttonviewPrint_, &QToolButton::clicked, this, &TMainScreen::mnuViewPrintClick);
  connect(exitbutton_, &QToolButton::clicked, this, &TMainScreen::ExitbuttonClick);
}

// A null or empty shortcut or hint is skipped. A hint becomes both the tooltip and the status tip,
// with \r turned into line breaks by HintText.
QAction* TMainScreen::AddItem(QMenu* menu, const char* name, const char* caption,
                              const char* shortcut, const char* hint) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  if (shortcut && *shortcut) item->setShortcut(QKeySequence(shortcut));
  if (hint && *hint) {
    item->setToolTip(HintText(hint));
    item->setStatusTip(HintText(hint));
  }
  // The window's shortcuts work wherever the focus is inside it.
  item->setShortcutContext(Qt::WindowShortcut);
  return item;
}

void TMainScreen::BuildMenus() {
  fileMenu_ = menuBar()->addMenu("&File");
  // The File menu's object name is given as it stands. Nothing in this window looks the menu up by
  // name.
  fileMenu_->setObjectName("mnuresetModem");
  fileMenu_->setToolTipsVisible(true);
  mnuNewCoverSheet_ = AddItem(fileMenu_, "mnuNewCoverSheet", "&New Cover Sheet", "Ctrl+N", "");
  mnuAddCoverSheet_ = AddItem(fileMenu_, "mnuAddCoverSheet", "Add C&over Sheet", "Ctrl+O", "");
  mnuEdit_ = AddItem(fileMenu_, "mnuEdit", "&Edit", "Ctrl+E", "Edit the currently selected fax");
  mnuClone_ = AddItem(fileMenu_, "mnuClone", "&Clone", "Ctrl+C", "Clone the currently selected fax");
  mnuDelete_ =
      AddItem(fileMenu_, "mnuDelete", "&Delete", "Ctrl+D", "Delete the currently selected fax");
  mnuArchive_ = AddItem(fileMenu_, "mnuArchive", "&Archive", "Ctrl+A", "");
  mnuForward_ = AddItem(fileMenu_, "mnuForward", "For&ward Received Fax", "", "");
  fileMenu_->addSeparator();
  mnuShowArchives_ = AddItem(fileMenu_, "mnuShowArchives", "S&how Archived Faxes", "", "");
  mnuShowArchives_->setCheckable(true);
  fileMenu_->addSeparator();
  mnuSend_ = AddItem(fileMenu_, "mnuSend", "&Send Fax", "Ctrl+S", "Send the currently selected fax");
  mnuSendFile_ = AddItem(fileMenu_, "mnuSendFile", "Send a Fax &File...", "",
                         "Send a fax file or a document (PDF, PostScript, text, TIFF) at once");
  mnuReceive_ = AddItem(fileMenu_, "mnuReceive", "&Receive Fax", "Ctrl+R", "");
  mnuViewPrint_ = AddItem(fileMenu_, "mnuViewPrint", "&View/Print Fax", "Ctrl+V",
                          "See a preview of and optionally  print the fax");
  resetModem1_ = AddItem(fileMenu_, "ResetModem1", "&Modem Reset", "", "");
  fileMenu_->addSeparator();
  mnuPhoneBook_ = AddItem(fileMenu_, "mnuPhoneBook", "&Phone Book", "",
                          "Create or modify phone book entries");
  fileMenu_->addSeparator();
  mnuRebuildIndexes_ =
      AddItem(fileMenu_, "mnuRebuildIndexes", "Rebuild &Indexes", "", "Do this every 2 weeks ");
  mnuPreferences_ =
      AddItem(fileMenu_, "mnuPreferences", "P&references", "", "Set Telvane preferences");
  fileMenu_->addSeparator();
  exit1_ = AddItem(fileMenu_, "Exit1", "E&xit", "Ctrl+X", "Exit Telvane");

  helpMenu_ = menuBar()->addMenu("&Help");
  helpMenu_->setObjectName("HelpMenu");
  helpMenu_->setToolTipsVisible(true);
  contents1_ = AddItem(helpMenu_, "Contents1", "&Contents", "", "Open the Telvane help file");
  about1_ = AddItem(helpMenu_, "About1", "&About", "", "Information about Telvane");
  troubleshootingTips1_ =
      AddItem(helpMenu_, "TroubleshootingTips1", "&Troubleshooting Tips", "", "");
  helpMenu_->addSeparator();
  mnuShowHint_ = AddItem(helpMenu_, "mnuShowHint", "&Show Hints", "", "");
  mnuShowHint_->setCheckable(true);
  // Starts ticked. FormCreate then overwrites the tick and hintsShown_ from the saved HintsOn
  // setting.
  mnuShowHint_->setChecked(true);

  // The sort pop-ups of the two tabs.
  faxSortMenu_ = new QMenu(this);
  faxSortMenu_->setObjectName("FaxSortMenu");
  mnuDateSent_ = AddItem(faxSortMenu_, "mnuDateSent", "&Date Sent", "", "");
  mnuSubject_ = AddItem(faxSortMenu_, "mnuSubject", "&Subject", "", "");
  mnuRecipient_ = AddItem(faxSortMenu_, "mnuRecipient", "&Recipient", "", "");
  recSortMenu_ = new QMenu(this);
  recSortMenu_->setObjectName("RecSortMenu");
  mnuSortDateReceived_ = AddItem(recSortMenu_, "mnuSortDateReceived", "Date Received", "", "");
  mnuSortFrom_ = AddItem(recSortMenu_, "mnuSortFrom", "From", "", "");
  // Each menu gets its own exclusive action group, parented to the menu, so exactly one sort item
  // per list stays ticked. SelectSortOrder relies on this when it re-ticks an item to restore the
  // previous choice.
  for (QMenu* menu : {faxSortMenu_, recSortMenu_}) {
    auto* group = new QActionGroup(menu);
    for (QAction* item : menu->actions()) {
      item->setCheckable(true);
      group->addAction(item);
    }
  }
  // The initial ticks are the date orders. SetButtons' repair step also falls back to DATESENT and
  // DATETIME, so the ticks agree with it.
  mnuDateSent_->setChecked(true);
  mnuSortDateReceived_->setChecked(true);

  // Items that click a button run it as the button would, enabled or not.
  connect(mnuNewCoverSheet_, &QAction::triggered, this, &TMainScreen::NewbuttonClick);
  connect(mnuAddCoverSheet_, &QAction::triggered, this, &TMainScreen::AddCoverButtonClick);
  connect(mnuEdit_, &QAction::triggered, this, [this] { editButton_->click(); });
  connect(mnuClone_, &QAction::triggered, this, [this] { cloneButton_->click(); });
  connect(mnuDelete_, &QAction::triggered, this, [this] { deleteButton_->click(); });
  connect(mnuArchive_, &QAction::triggered, this, &TMainScreen::ArchivebuttonClick);
  connect(mnuForward_, &QAction::triggered, this, &TMainScreen::ForwardButtonClick);
  connect(mnuShowArchives_, &QAction::triggered, this, &TMainScreen::mnuShowArchivesClick);
  connect(mnuSend_, &QAction::triggered, this, [this] { sendButton_->click(); });
  connect(mnuSendFile_, &QAction::triggered, this, &TMainScreen::mnuSendFileClick);
  connect(mnuReceive_, &QAction::triggered, this, &TMainScreen::ReceiveButtonClick);
  connect(mnuViewPrint_, &QAction::triggered, this, &TMainScreen::mnuViewPrintClick);
  connect(resetModem1_, &QAction::triggered, this, &TMainScreen::ResetModem1Click);
  connect(mnuPhoneBook_, &QAction::triggered, this, &TMainScreen::mnuPhoneBookClick);
  connect(mnuRebuildIndexes_, &QAction::triggered, this, &TMainScreen::mnuRebuildIndexesClick);
  connect(mnuPreferences_, &QAction::triggered, this, &TMainScreen::mnuPreferencesClick);
  connect(exit1_, &QAction::triggered, this, &TMainScreen::Exit1Click);
  connect(contents1_, &QAction::triggered, this, &TMainScreen::Contents1Click);
  connect(about1_, &QAction::triggered, this, &TMainScreen::About1Click);
  connect(troubleshootingTips1_, &QAction::triggered, this, &TMainScreen::TroubleshootingTips1Click);
  connect(mnuShowHint_, &QAction::triggered, this, &TMainScreen::mnuShowHintClick);
  connect(mnuDateSent_, &QAction::triggered, this, &TMainScreen::mnuDateSentClick);
  connect(mnuSubject_, &QAction::triggered, this, &TMainScreen::mnuSubjectClick);
  connect(mnuRecipient_, &QAction::triggered, this, &TMainScreen::mnuRecipientClick);
  connect(mnuSortDateReceived_, &QAction::triggered, this, &TMainScreen::mnuSortDateReceivedClick);
  connect(mnuSortFrom_, &QAction::triggered, this, &TMainScreen::mnuSortFromClick);
}

void TMainScreen::BuildLists() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buttonBar_);

  // The tab bar and the stacked widget are separate widgets. TabSet1Click copies the tab index to
  // noteBook_, so tab 0 and page 0 both mean outgoing.
  tabSet1_ = new QTabBar(central);
  tabSet1_->setObjectName("TabSet1");
  tabSet1_->addTab("Out&going Faxes");
  tabSet1_->addTab("&Incoming Faxes");
  tabSet1_->setDrawBase(false);
  tabSet1_->setExpanding(false);
  // The tab bar itself makes Alt with a tab's underlined letter select it.

  noteBook_ = new QStackedWidget(central);
  noteBook_->setObjectName("NoteBook");
  faxGrid_ = new QTableView(noteBook_);
  faxGrid_->setObjectName("FaxGrid");
  recFaxGrid_ = new QTableView(noteBook_);
  recFaxGrid_->setObjectName("RecFaxGrid");
  // faxGrid_ is added first and becomes page 0, recFaxGrid_ becomes page 1. PageIndex() == 0
  // everywhere depends on this order.
  for (QTableView* grid : {faxGrid_, recFaxGrid_}) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row height is the font height plus 4 pixels. With the 11-pixel Arial set in the
    // constructor, rows are only a few pixels taller than one line of text.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setFixedWidth(12);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(false);
    grid->setAlternatingRowColors(false);
    // One delegate per grid, owned by that grid. It draws the rows; whether a row is archived is
    // decided by the delegate and model, not by this window.
    grid->setItemDelegate(new TArchivedRowDelegate(grid));
    noteBook_->addWidget(grid);
  }
  connect(tabSet1_, &QTabBar::currentChanged, this, [this](int) { TabSet1Click(); });
  // Only the outgoing grid edits on double-click, and only when the Edit button is enabled, so a
  // double-click obeys the same rule as the button.
  connect(faxGrid_, &QTableView::doubleClicked, this, [this] {
    if (editButton_->isEnabled()) EditButtonClick();
  });

  status_ = new QLabel(central);
  status_->setObjectName("Status");
  status_->setFixedHeight(30);
  status_->setAlignment(Qt::AlignCenter);
  status_->setFrameShape(QFrame::Panel);
  status_->setFrameShadow(QFrame::Sunken);
  status_->hide();

  layout->addWidget(tabSet1_);
  // Stretch factor 1 gives all extra height to the grids. The button bar, the tab bar and the
  // fixed 30-pixel status label keep their sizes.
  layout->addWidget(noteBook_, 1);
  layout->addWidget(status_);
  setCentralWidget(central);
}

// ---- Creation and activation -------------------------------------------------

void TMainScreen::FormCreate() {
  // While this is true, changeEvent does not forward activations and FaxDataSourceDataChange only
  // refreshes captions. FormActivate clears it at the end of its first run.
  firstActivation_ = true;
  // ArchiveFilter() returns a reference to the filter text, so assigning to it changes the
  // expression that ApplyArchiveFilter and FaxTableCloseAndOpen apply later.
  ArchiveFilter() = kHideArchivedFilter;
  noteBook_->setCurrentIndex(0);
  tabSet1_->setCurrentIndex(0);

  // The models are created only here, after the tables exist, and are owned by the window. The
  // destructor deletes them explicitly before the tables go.
  faxModel_ = new TFaxTableModel(*faxTable_, this);
  recModel_ = new TFaxTableModel(*recTable_, this);
  faxGrid_->setModel(faxModel_);
  recFaxGrid_->setModel(recModel_);
  for (auto [grid, model] : {std::pair{faxGrid_, faxModel_}, std::pair{recFaxGrid_, recModel_}}) {
    // A column is as wide as its display width in characters, and at least
    // as wide as its label.
    const int charWidth = grid->fontMetrics().averageCharWidth();
    const QFontMetrics header(grid->horizontalHeader()->font());
    for (int c = 0; c < model->columnCount(); ++c) {
      const TGridColumn& column = model->Columns()[static_cast<size_t>(c)];
      int width = std::max(column.width * charWidth + 10,
                           header.horizontalAdvance(column.label) + 16);
      if (model->ColumnType(c) == 'D') {
        width = std::max(width, grid->fontMetrics().horizontalAdvance("0000-00-00") + 10);
      }
      grid->setColumnWidth(c, width);
    }
    TFaxTableModel* m = model;
    QTableView* g = grid;
    // A row the user selects moves the table's record position. The syncing_ check stops this when
    // SyncGridToTable itself moves the selection, which would otherwise bounce the position back
    // and forth between grid and table.
    connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, m](const QModelIndex& current) {
              if (!syncing_ && current.isValid()) m->SetCurrentPosition(current.row());
            });
    // A move of the table's record updates the grid. For the outgoing list it also updates the Add
    // Cover state and captions; for the incoming list it updates only the Archive captions.
    connect(m, &TFaxTableModel::CurrentRowChanged, this, [this, g, m] {
      SyncGridToTable(g, m);
      if (m == faxModel_) {
        FaxDataSourceDataChange();
      } else {
        SetArchiveCaptions();
      }
    });
    // After any Reload, the model resets and the selection is lost, so the grid is pointed at the
    // table's current record again.
    connect(m, &QAbstractItemModel::modelReset, this, [this, g, m] { SyncGridToTable(g, m); });
  }

  // On success the outgoing table starts in order 1 at its first record, and errors from either
  // call are ignored. On failure a close is queued, but start-up continues to the received table.
  if (faxTable_->Open()) {
    try {
      faxTable_->SetOrderByNumber(1);
      faxTable_->First();
    } catch (const ETvException&) {
    }
    faxModel_->Reload();
  } else {
    ShowInformation(this, "Unable to open/create the FAX datafile - closing program");
    // Queued, so the close happens only after the constructor returns and the event loop runs. The
    // window is therefore fully built when closeEvent calls FormCloseQuery.
    PostCloseRequest();
  }
  if (!OpenRecFaxDBF()) {
    ShowInformation(this, "Unable to open/create the FAX RECEIVE datafile - closing program");
    PostCloseRequest();
    // Returning here skips the receive folder, the configuration and the hint setup. The window
    // only lives until the queued close.
    return;
  }
  recModel_->Reload();
  ApplyArchiveFilter();

  tvReceiveFax1_->SetDestinationDir(QString::fromStdString(ReceiveFolder().string()));
  tvReceiveFax1_->SetNameMode(nmCounter);
  // The dialogs and the viewer open their help topics in the browser.
  InstallHelpBrowser();
  // The cover sheet editor picks recipients from the phone book and
  // changes the sender's details in the preferences; the fax viewer keeps
  // its placement in ZT.INI like every window.
  SetCoverEditorServices({PickFromPhoneBook, RunSenderInfoDialog});
  TFaxViewer::SetPlacementStore([](QWidget* w) { LoadWindowPlacement(w); },
                                [](QWidget* w) { SaveWindowPlacement(w); });

  askPreferencesAtStart_ = false;
  LoadConfiguration();
  // A ComPort of -1 makes this a first run: the preferences dialog is opened on the first
  // activation, and the port is set to 0 so later code has a usable slot.
  if (Configuration().ComPort == -1) {
    askPreferencesAtStart_ = true;
    Configuration().ComPort = 0;
    // Without any modem the first slot is the virtual test line, so that a
    // first fax can be sent at once.
    UseVirtualLineWithoutModem(Configuration());
  }
  faxInProgress_ = false;
  receiveModeActive_ = false;

  // CloneButton and ForwardButton share one spot: only one is visible.
  forwardButton_->hide();

  ForceFolder(SendFolder());
  ForceFolder(ReceiveFolder());
  tvComPort1_->SetTraceName((AppFolder() / "ZTRECV.TRC").string());
  tvComPort1_->SetLogName((AppFolder() / "ZTRECV.LOG").string());

  // The tick and the flag come from the saved configuration. The closing SetButtons then sets the
  // enable states against the tables just opened.
  mnuShowHint_->setChecked(Configuration().HintsOn);
  hintsShown_ = Configuration().HintsOn;
  ApplyHints();
  SetButtons();
}

void TMainScreen::FormActivate() {
  // A pending or running close makes activation a no-op, so no dialogs or file intake start on a
  // window that is going away.
  if (closeRequested_ || closing_) return;
  if (!firstActivation_) {
    // Printer-driver files handed over meanwhile are taken in here.
    ProcessExtraPDFaxFiles();
    SetButtons();
    return;
  }
  LoadWindowPlacement(this);
  placed_ = true;
  show();
  raise();
  activateWindow();
  // Lets the window paint before file intake and any preferences dialog start.
  QApplication::processEvents();
  // The newest printed fax taken in becomes the current row.
  const int printed = ProcessExtraPDFaxFiles() && faxTable_->IsOpen() ? faxTable_->RecordNumber() : 0;
  if (askPreferencesAtStart_) {
    mnuPreferencesClick();
    askPreferencesAtStart_ = false;
  }
  if (printed > 0) {
    try {
      faxTable_->GoToRecord(printed);
    } catch (const ETvException&) {
    }
  }
  SetButtons();
  // Column orders are loaded only once per run. FormCloseQuery saves them back.
  LoadGridOrders();
  WriteKTRPDINI();
  firstActivation_ = false;
}

// Only activations after the first reach FormActivate from here, so each return to the window
// takes in printer files handed over meanwhile and refreshes the buttons.
void TMainScreen::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !firstActivation_) {
    FormActivate();
  }
}

void TMainScreen::PostCloseRequest() {
  // Set before the queued close is posted, so FormActivate ignores any activation that comes
  // before the close runs.
  closeRequested_ = true;
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

bool TMainScreen::MakeRecFaxDBF() { return CreateReceivedTable(); }
bool TMainScreen::OpenRecFaxDBF() { return recTable_->Open(); }

void TMainScreen::WriteKTRPDINI() { WriteFaxPrinterSettings(this); }
bool TMainScreen::ProcessExtraPDFaxFiles() { return TakeInPrintedFaxes(*this); }
void TMainScreen::ProcessPDFaxFile(const std::filesystem::path& apf) { TakeInPrintedFax(*this, apf); }

// The filter is set only on open tables, and an error on one table does not stop the other. Both
// models reload regardless, so the grids always show what the tables now hold.
void TMainScreen::ApplyArchiveFilter() {
  for (TStoreTable* table : {faxTable_.get(), recTable_.get()}) {
    try {
      if (table->IsOpen()) table->SetFilterExpression(ArchiveFilter());
    } catch (const ETvException&) {
    }
  }
  faxModel_->Reload();
  recModel_->Reload();
}

// Reopens the outgoing table while keeping its place. The record number and order are read first;
// both stay 0 if the table is closed or the reads fail.
void TMainScreen::FaxTableCloseAndOpen() {
  int record = 0;
  int order = 0;
  try {
    record = faxTable_->IsOpen() ? faxTable_->RecordNumber() : 0;
    order = faxTable_->IsOpen() ? faxTable_->CurrentOrder() : 0;
  } catch (const ETvException&) {
  }
  // Notifications stay off from the close through the repositioning, so the model does not react
  // to the intermediate states. The single Reload at the end shows the final state.
  faxTable_->DisableNotifications();
  try {
    faxTable_->Close();
  } catch (const ETvException&) {
  }
  QApplication::processEvents();
  faxTable_->Open();
  try {
    // The list keeps the sort order its menu has ticked.
    if (order > 0) faxTable_->SetOrderByNumber(order);
    faxTable_->SetFilterExpression(ArchiveFilter());
    faxTable_->GoToRecord(record);
  } catch (const ETvException&) {
    // A row that no longer passes the filter: the grid stays where the open left it.
  }
  faxTable_->EnableNotifications();
  faxModel_->Reload();
  SetButtons();
}

// ---- Enabling rules -------------------------------------------------------------

int TMainScreen::PageIndex() const { return noteBook_->currentIndex(); }

bool TMainScreen::IsEmpty(const TFaxTableModel* model) const { return model->IsEmpty(); }

// Recomputes every command's enable state from the visible page, whether each list is empty, and
// receive mode. Menu items copy their buttons' states, so the rules live in the button branches
// only.
void TMainScreen::SetButtons() {
  const bool outEmpty = IsEmpty(faxModel_);
  const bool inEmpty = IsEmpty(recModel_);
  const bool outgoing = PageIndex() == 0;
  // An error reading FAXCOVER counts as an empty cover. The lambda runs only when the earlier &&
  // terms are true, so the field is read only for a non-empty outgoing list outside receive mode.
  auto faxCoverEmpty = [this] {
    try {
      return faxTable_->AsString("FAXCOVER").empty();
    } catch (const ETvException&) {
      return true;
    }
  };

  orderButton_->setEnabled(true);
  if (outgoing) {
    cloneButton_->setVisible(true);
    cloneButton_->setEnabled(!outEmpty);
    forwardButton_->setVisible(false);
    forwardButton_->setEnabled(false);
    sendButton_->setEnabled(!receiveModeActive_ && !outEmpty);
    newbutton_->setEnabled(true);
    editButton_->setEnabled(!outEmpty);
    deleteButton_->setEnabled(!outEmpty);
    buttonviewPrint_->setEnabled(!outEmpty);
    addCoverButton_->setEnabled(!receiveModeActive_ && !outEmpty && faxCoverEmpty());
  } else {
    cloneButton_->setVisible(false);
    cloneButton_->setEnabled(false);
    forwardButton_->setVisible(true);
    forwardButton_->setEnabled(!inEmpty);
    sendButton_->setEnabled(false);
    newbutton_->setEnabled(false);
    editButton_->setEnabled(!inEmpty);
    deleteButton_->setEnabled(!inEmpty);
    buttonviewPrint_->setEnabled(!inEmpty);
    addCoverButton_->setEnabled(false);
  }
  // Archive follows Delete: both need a non-empty list on the current page.
  archivebutton_->setEnabled(deleteButton_->isEnabled());

  mnuForward_->setEnabled(forwardButton_->isEnabled());
  mnuNewCoverSheet_->setEnabled(newbutton_->isEnabled());
  mnuAddCoverSheet_->setEnabled(addCoverButton_->isEnabled());
  mnuViewPrint_->setEnabled(buttonviewPrint_->isEnabled());
  mnuDelete_->setEnabled(deleteButton_->isEnabled());
  mnuEdit_->setEnabled(editButton_->isEnabled());
  mnuArchive_->setEnabled(archivebutton_->isEnabled());
  mnuClone_->setEnabled(cloneButton_->isEnabled());
  mnuSend_->setEnabled(sendButton_->isEnabled());
  mnuRebuildIndexes_->setEnabled(!receiveModeActive_);
  mnuPreferences_->setEnabled(!receiveModeActive_);
  // During receive mode the whole File menu and its title in the menu bar are disabled, leaving
  // only the button bar and Help.
  fileMenu_->setEnabled(!receiveModeActive_);
  fileMenu_->menuAction()->setEnabled(!receiveModeActive_);
  SetArchiveCaptions();

  // Repair the orders: an empty view runs in physical order, a filled one
  // without an order gets its date order and its first row.
  try {
    if (faxTable_->IsOpen()) {
      if (outEmpty && faxTable_->CurrentOrder() != 0) {
        faxTable_->SetOrderByNumber(0);
      } else if (!outEmpty && faxTable_->CurrentOrder() == 0) {
        mnuDateSent_->setChecked(true);
        mnuDateSentClick();
        faxTable_->First();
      }
    }
  } catch (const ETvException&) {
  }
  try {
    if (recTable_->IsOpen()) {
      if (inEmpty && recTable_->CurrentOrder() != 0) {
        recTable_->SetOrderByNumber(0);
      } else if (!inEmpty && recTable_->CurrentOrder() == 0) {
        recTable_->SetOrderByNumber(recTable_->OrderNumberOf("DATETIME"));
        recTable_->First();
      }
    }
  } catch (const ETvException&) {
  }
  // An empty grid is disabled, so it cannot take focus or clicks while there is no row.
  faxGrid_->setEnabled(!outEmpty);
  recFaxGrid_->setEnabled(!inEmpty);
}

// Reads ARCHIVED from the current record of the visible page's table. An empty list or a read
// error counts as not archived, so the button shows Archive. The menu item copies the button text,
// mnemonic included.
void TMainScreen::SetArchiveCaptions() {
  bool archived = false;
  TStoreTable& table = PageIndex() == 0 ? *faxTable_ : *recTable_;
  TFaxTableModel* model = PageIndex() == 0 ? faxModel_ : recModel_;
  try {
    archived = !model->IsEmpty() && table.AsBoolean("ARCHIVED");
  } catch (const ETvException&) {
  }
  if (archived) {
    archivebutton_->setText("Un&Archive");
    archivebutton_->setToolTip(HintText(kUnarchiveHint));
  } else {
    archivebutton_->setText("&Archive");
    archivebutton_->setToolTip(HintText(kArchiveHint));
  }
  mnuArchive_->setText(archivebutton_->text());
}

void TMainScreen::FaxDataSourceDataChange() {
  SetArchiveCaptions();
  // During start-up only the captions are refreshed. The button states wait for SetButtons.
  if (firstActivation_) return;
  bool enable = false;
  try {
    // Add Cover is allowed only for a current fax that has no cover yet; a read error leaves it
    // disabled.
    enable = !faxModel_->IsEmpty() && faxTable_->AsString("FAXCOVER").empty();
  } catch (const ETvException&) {
  }
  addCoverButton_->setEnabled(enable);
  mnuAddCoverSheet_->setEnabled(enable);
}

void TMainScreen::SyncGridToTable(QTableView* grid, TFaxTableModel* model) {
  // syncing_ stays set while the selection moves, so the currentRowChanged handler does not write
  // the position back to the table.
  if (syncing_) return;
  syncing_ = true;
  const int position = model->CurrentPosition();
  // A position outside 0 to rowCount-1, such as -1 for an empty list, clears the selection instead
  // of selecting a row that does not exist.
  if (position >= 0 && position < model->rowCount()) {
    const QModelIndex index = model->index(position, 0);
    grid->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(index);
  } else {
    grid->selectionModel()->clear();
  }
  syncing_ = false;
}

void TMainScreen::TabSet1Click() {
  const int tab = tabSet1_->currentIndex();
  noteBook_->setCurrentIndex(tab);
  SetButtons();
  // The Sort button's pop-up follows the page, since each list has its own sort items.
  orderButton_->setMenu(CurrentSortMenu());
}

QMenu* TMainScreen::CurrentSortMenu() const {
  return PageIndex() == 0 ? faxSortMenu_ : recSortMenu_;
}

// ---- Keys and hints ---------------------------------------------------------------

bool TMainScreen::eventFilter(QObject* watched, QEvent* event) {
  // With hints off every tooltip event in the application is eaten, which hides button hints as
  // well as menu ones.
  if (event->type() == QEvent::ToolTip && !hintsShown_) return true;  // hints off
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys are handled only for widgets inside this window and only while no menu or pop-up is
    // open, so an open menu keeps its own arrow and Enter handling.
    if (widget && widget->window() == this && QApplication::activePopupWidget() == nullptr) {
      auto* key = static_cast<QKeyEvent*>(event);
      // KeypadModifier is left out of the mask, so Enter on the numeric keypad still gives mods ==
      // 0 and counts as a plain Enter.
      const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                            Qt::AltModifier | Qt::MetaModifier);
      if (key->key() == Qt::Key_Tab && mods == Qt::ControlModifier) {
        // Changing the tab index emits currentChanged, which runs TabSet1Click, so the page,
        // buttons and sort menu follow the toggle.
        tabSet1_->setCurrentIndex(tabSet1_->currentIndex() == 0 ? 1 : 0);
        return true;
      }
      // Enter clicks the default button (Archive) unless the focused
      // control takes Enter itself.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == 0 &&
          archivebutton_->isEnabled() && !qobject_cast<QAbstractButton*>(widget) &&
          !widget->inherits("QLineEdit") && !widget->inherits("QAbstractSpinBox") &&
          !widget->inherits("QTextEdit") && !widget->inherits("QPlainTextEdit")) {
        archivebutton_->click();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainScreen::ApplyHints() {
  // The proxy style is created and installed once per process; the application takes ownership of
  // it. Later calls only update the menus' tooltip visibility.
  static THintDelayStyle* style = nullptr;
  if (!style) {
    style = new THintDelayStyle();
    qApp->setStyle(style);
  }
  for (QMenu* menu : {fileMenu_, helpMenu_}) menu->setToolTipsVisible(hintsShown_);
}

void TMainScreen::mnuShowHintClick() {
  // The item's tick has already flipped when it was clicked.
  hintsShown_ = mnuShowHint_->isChecked();
  Configuration().HintsOn = hintsShown_;
  try {
    SaveConfiguration();
  } catch (const ETvException& e) {
    // A failed save is reported, but the new hint setting still applies for this run.
    ShowInformation(this, QString::fromStdString(e.what()));
  }
  ApplyHints();
}

// ---- Commands of this window ------------------------------------------------------

void TMainScreen::mnuShowArchivesClick() {
  // A ticked item sets an empty filter, so archived rows show too; unticked restores the filter
  // that hides them.
  ArchiveFilter() = mnuShowArchives_->isChecked() ? "" : kHideArchivedFilter;
  ApplyArchiveFilter();
  SetButtons();
}

// Sets one list's sort order from a menu item. The tag names the order, and OrderNumberOf turns it
// into the number the table uses. A failure to set the order is ignored, but the clicked item
// stays ticked.
void TMainScreen::SelectSortOrder(bool incoming, const char* tag, QAction* item) {
  TStoreTable& table = incoming ? *recTable_ : *faxTable_;
  QMenu* menu = incoming ? recSortMenu_ : faxSortMenu_;
  // Example: clicking From while a fax arrives and the list is in DATETIME order beeps and
  // re-ticks Date Received. The exclusive group then unticks From. Every item other than From maps
  // to DATETIME.
  if (incoming && faxInProgress_) {
    // Not while a fax arrives: the tick goes back to the order in use.
    QApplication::beep();
    for (QAction* other : menu->actions()) {
      const char* shown = other == mnuSortFrom_ ? "FROM" : "DATETIME";
      if (table.IsOpen() && table.CurrentOrder() == table.OrderNumberOf(shown)) {
        other->setChecked(true);
      }
    }
    return;
  }
  try {
    table.SetOrderByNumber(table.OrderNumberOf(tag));
  } catch (const ETvException&) {
  }
  item->setChecked(true);
}

void TMainScreen::mnuDateSentClick() { SelectSortOrder(false, "DATESENT", mnuDateSent_); }
void TMainScreen::mnuSubjectClick() { SelectSortOrder(false, "SUBJECT", mnuSubject_); }
void TMainScreen::mnuRecipientClick() { SelectSortOrder(false, "RECIPIENT", mnuRecipient_); }
void TMainScreen::mnuSortDateReceivedClick() {
  SelectSortOrder(true, "DATETIME", mnuSortDateReceived_);
}
void TMainScreen::mnuSortFromClick() { SelectSortOrder(true, "FROM", mnuSortFrom_); }

void TMainScreen::Contents1Click() { ShowHelpTopic(1009, this); }
void TMainScreen::TroubleshootingTips1Click() { ShowHelpTopic(1032, this); }

void TMainScreen::About1Click() {
  // Modal dialog on the stack; it is destroyed when exec returns.
  TAboutBox box(this);
  CenterDialog(&box);
  box.exec();
}

// All three close commands go through closeEvent, so each asks and cleans up the same way.
void TMainScreen::Exit1Click() { close(); }
void TMainScreen::ExitbuttonClick() { close(); }
void TMainScreen::CloseButtonClick() { close(); }

void TMainScreen::mnuRebuildIndexesClick() {
  // Change notifications and grid painting are off while the dialog rebuilds the indexes of both
  // tables. The dialog is scoped so it is destroyed before the filter is reapplied and the models
  // reload.
  faxTable_->DisableNotifications();
  recTable_->DisableNotifications();
  faxGrid_->setUpdatesEnabled(false);
  {
    TRebuildInd dialog(*faxTable_, *recTable_, this);
    CenterDialog(&dialog);
    dialog.exec();
  }
  ApplyArchiveFilter();
  recTable_->EnableNotifications();
  faxTable_->EnableNotifications();
  faxGrid_->setUpdatesEnabled(true);
  faxModel_->Reload();
  recModel_->Reload();
  SetButtons();
}

// Commands of the other dialogs. The list operations are in
// list_operations.cpp, receive mode in receive_mode.cpp.
void TMainScreen::ResetModem1Click() { RunModemResetDialog(this); }

void TMainScreen::mnuPreferencesClick() {
  // The first-run flag is read and cleared before the dialog runs, so only the first call, from
  // the first FormActivate, opens it in first-run mode.
  const bool firstRun = askPreferencesAtStart_;
  askPreferencesAtStart_ = false;
  RunPreferencesDialog(this, firstRun);
}

void TMainScreen::mnuPhoneBookClick() { RunPhoneBook(this); }

// ---- Closing --------------------------------------------------------------------------

bool TMainScreen::FormCloseQuery() {
  // Declining while a fax arrives keeps the window open; closeEvent then ignores the close.
  if (faxInProgress_ &&
      !AskYesNo(this, "ALERT!", "You are recieving a fax. Close the program?", true)) {
    return false;
  }
  if (receiveModeActive_) {
    // Receive mode is stopped under a wait cursor. The flags are cleared and the button reset
    // afterwards, so a later SetButtons sees the normal state.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopReceiving();
    QApplication::processEvents();
    receiveModeActive_ = false;
    faxInProgress_ = false;
    QApplication::restoreOverrideCursor();
    receiveButton_->setText("Receive");
    receiveButton_->setToolTip("Start receiving faxes");
  }
  // The column layout is kept for the next start; a failure to keep it
  // loses nothing else.
  SaveGridOrders();
  QApplication::processEvents();
  for (TStoreTable* table : {faxTable_.get(), recTable_.get()}) {
    try {
      if (table->IsOpen()) table->Close();
    } catch (const ETvException&) {
    }
  }
  // The models reload after the close so the grids drop the rows of the closed tables.
  faxModel_->Reload();
  recModel_->Reload();
  QApplication::processEvents();
  return true;
}

void TMainScreen::FormClose() {
  // The placement is kept only for a window that was shown.
  if (placed_) SaveWindowPlacement(this);
  // Runs after the tables were closed, so the states reflect the closed tables.
  SetButtons();
}

void TMainScreen::closeEvent(QCloseEvent* event) {
  // Once a close has been accepted, a repeated close is accepted at once, without asking again or
  // closing the tables twice.
  if (closing_) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  closing_ = true;
  FormClose();
  event->accept();
  // Emitted only for an accepted close, after the tables are closed and the placement saved.
  emit Closed();
}

}  // namespace tv
