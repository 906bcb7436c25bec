// TMainScreen: the program's one main window. Two tabs, "Out&going Faxes"
// over ZTOUT.DBF and "&Incoming Faxes" over ZTREC.DBF, a button bar above
// them, the File and Help menus, the rules that enable every command
// (SetButtons), and the orderly close: ask while a fax arrives, stop receive
// mode, close the tables, save the window placement.
#pragma once

#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "app/store/store_table.h"

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;

namespace tv {

class TEventLoop;
class TFaxTableModel;
class TTvCustomAbstractFax;
class TTvQtComPort;
class TTvReceiveFax;

// The two tables the window shows.
struct TMainTables {
  std::unique_ptr<TStoreTable> outgoing;
  std::unique_ptr<TStoreTable> received;
};

class TMainScreen : public QMainWindow {
  Q_OBJECT
 public:
  // Over the fax store's tables in the data folder.
  explicit TMainScreen(QWidget* parent = nullptr);
  // Over the given tables (tests put stand-ins here); the receive port runs
  // on loop (the program's Qt loop by default).
  explicit TMainScreen(TMainTables tables, QWidget* parent = nullptr, TEventLoop* loop = nullptr);
  ~TMainScreen() override;

  // The first activation (placement, show) and every later one.
  void FormActivate();
  // The close query: false keeps the program running.
  bool FormCloseQuery();
  // After an accepted close: saves the placement.
  void FormClose();

  void TabSet1Click();
  void SetButtons();
  void SetArchiveCaptions();
  void FaxDataSourceDataChange();

  // Reopens the outgoing table so that rows added elsewhere appear.
  void FaxTableCloseAndOpen();
  bool OpenRecFaxDBF();
  bool MakeRecFaxDBF();

  // The fax printer (app/intake): the settings file that tells it where to
  // leave printed faxes, and the intake of what it left there, which adds
  // a row per fax (true when a hand-over file was found).
  void WriteKTRPDINI();
  bool ProcessExtraPDFaxFiles();
  void ProcessPDFaxFile(const std::filesystem::path& apf);

  // Menu and button handlers.
  void mnuShowHintClick();
  void mnuShowArchivesClick();
  void Contents1Click();
  void TroubleshootingTips1Click();
  void About1Click();
  void Exit1Click();
  void ExitbuttonClick();
  void CloseButtonClick();
  void mnuRebuildIndexesClick();
  void mnuPreferencesClick();
  void mnuPhoneBookClick();
  void ResetModem1Click();
  void ReceiveButtonClick();

  // The list operations (list_operations.cpp). Edit, delete, archive and
  // view work on the current tab's list; the others on the outgoing list,
  // forward from the incoming one.
  void NewbuttonClick();
  void AddCoverButtonClick();
  void EditButtonClick();
  // The cover sheet editor for a new row (isNew) or the current row.
  void EditAddQuickFax(bool isNew);
  // The fax information editor on the current outgoing row.
  void EditAPFFax();
  void CloneButtonClick();
  // A new row with copies of the body and the cover (a cover only together
  // with its ".FCD" file), the values given and the subject "[clone]" +
  // subject.
  void CloneAPFFax(const std::filesystem::path& body, const std::filesystem::path& cover,
                   const QString& phone, const QString& recipient, const QString& subject);
  void ForwardButtonClick();
  void DeleteButtonClick();
  void DeleteFromSend();
  void ArchivebuttonClick();
  void SendButtonClick();
  void mnuViewPrintClick();
  // The outgoing grid's column order and widths, "Out.gco" and "Out.gcs"
  // in the data folder (grid_orders.h).
  bool SaveGridOrders();
  void LoadGridOrders();
  void mnuDateSentClick();
  void mnuSubjectClick();
  void mnuRecipientClick();
  void mnuSortDateReceivedClick();
  void mnuSortFromClick();
  // Sends a fax file the user picks (a fax file, or a document made into
  // one first) through the send dialog, without a row in the list.
  void mnuSendFileClick();
  // The same for a given file; returns the send dialog's result (empty when
  // the file could not be prepared).
  QString SendFaxFile(const QString& file);

  // Receive mode.
  void TvReceiveFax1FaxAccept(bool& accept);
  void TvReceiveFax1FaxStatus(bool first, bool last);
  void TvReceiveFax1FaxLog(int logCode);
  void TvReceiveFax1FaxError(int errorCode);
  void UpdateValues();
  void EditReceivedFax();
  void DeleteFromRec();
  // FaxArrivedSoundMessage: plays the configured sound.
  void FaxArrivedSound();
  TTvQtComPort& TvComPort1() { return *tvComPort1_; }
  TTvReceiveFax& TvReceiveFax1() { return *tvReceiveFax1_; }
  // The status panel below the lists.
  QString StatusCaption() const;
  bool StatusShown() const;

  // State.
  int PageIndex() const;
  bool FirstActivation() const { return firstActivation_; }
  bool AskPreferencesAtStart() const { return askPreferencesAtStart_; }
  bool ReceiveModeActive() const { return receiveModeActive_; }
  bool FaxInProgress() const { return faxInProgress_; }
  bool HintsShown() const { return hintsShown_; }
  // Sets the flag and the captions of receive mode (tests use this to show
  // the enabling rules without a modem).
  void SetReceiveModeActive(bool active);
  void SetFaxInProgress(bool inProgress) { faxInProgress_ = inProgress; }

  TStoreTable& FaxTable() { return *faxTable_; }
  TStoreTable& RecTable() { return *recTable_; }
  TFaxTableModel* FaxModel() const { return faxModel_; }
  TFaxTableModel* RecModel() const { return recModel_; }
  // The menu the sort button drops down on the current tab.
  QMenu* CurrentSortMenu() const;

 signals:
  // The window was closed (the program ends).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  void BuildButtonBar();
  void BuildMenus();
  void BuildLists();
  QToolButton* AddButton(const char* name, const char* caption, const char* hint, int icon);
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, const char* shortcut,
                   const char* hint);
  void ApplyArchiveFilter();
  void ApplyHints();
  void PostCloseRequest();
  void SyncGridToTable(QTableView* grid, TFaxTableModel* model);
  // Selects a tag's order on a table and ticks its sort item.
  void SelectSortOrder(bool incoming, const char* tag, QAction* item);
  bool IsEmpty(const TFaxTableModel* model) const;
  // Receive mode.
  void CreateReceiveComponents(TEventLoop* loop);
  void StartReceiveMode();
  void EndReceiveMode();
  // The captions of receive mode ("STOP") or of idle ("Receive").
  void SetReceiveCaptions(bool active);
  // Cancels the reception in progress and closes the port.
  void StopReceiving();
  void AddReceivedRow(const QString& fileName, int pages, const QString& notes);
  void ReopenRecTable(int record);
  void ReceiveFailed();
  void ShowStatusText(const QString& text);
  class TLongCommand;

  TTvQtComPort* tvComPort1_ = nullptr;
  TTvReceiveFax* tvReceiveFax1_ = nullptr;
  std::unique_ptr<TStoreTable> faxTable_;
  std::unique_ptr<TStoreTable> recTable_;
  TFaxTableModel* faxModel_ = nullptr;
  TFaxTableModel* recModel_ = nullptr;

  bool firstActivation_ = true;
  bool askPreferencesAtStart_ = false;
  bool receiveModeActive_ = false;
  bool faxInProgress_ = false;
  int lastReceiveError_ = 0;
  uint16_t pagesReceived_ = 0;
  bool hintsShown_ = true;
  bool closeRequested_ = false;
  bool placed_ = false;  // the first activation placed and showed the window
  bool closing_ = false;
  bool syncing_ = false;

  QWidget* buttonBar_ = nullptr;
  QTabBar* tabSet1_ = nullptr;
  QStackedWidget* noteBook_ = nullptr;
  QTableView* faxGrid_ = nullptr;
  QTableView* recFaxGrid_ = nullptr;
  QLabel* status_ = nullptr;

  QToolButton* newbutton_ = nullptr;
  QToolButton* addCoverButton_ = nullptr;
  QToolButton* editButton_ = nullptr;
  QToolButton* cloneButton_ = nullptr;
  QToolButton* forwardButton_ = nullptr;
  QToolButton* deleteButton_ = nullptr;
  QToolButton* archivebutton_ = nullptr;
  QToolButton* orderButton_ = nullptr;
  QToolButton* sendButton_ = nullptr;
  QToolButton* receiveButton_ = nullptr;
  QToolButton* buttonviewPrint_ = nullptr;
  QToolButton* exitbutton_ = nullptr;

  QMenu* fileMenu_ = nullptr;  // mnuresetModem
  QMenu* helpMenu_ = nullptr;
  QMenu* faxSortMenu_ = nullptr;
  QMenu* recSortMenu_ = nullptr;
  QAction* mnuNewCoverSheet_ = nullptr;
  QAction* mnuAddCoverSheet_ = nullptr;
  QAction* mnuEdit_ = nullptr;
  QAction* mnuClone_ = nullptr;
  QAction* mnuDelete_ = nullptr;
  QAction* mnuArchive_ = nullptr;
  QAction* mnuForward_ = nullptr;
  QAction* mnuShowArchives_ = nullptr;
  QAction* mnuSend_ = nullptr;
  QAction* mnuReceive_ = nullptr;
  QAction* mnuViewPrint_ = nullptr;
  QAction* resetModem1_ = nullptr;
  QAction* mnuPhoneBook_ = nullptr;
  QAction* mnuRebuildIndexes_ = nullptr;
  QAction* mnuPreferences_ = nullptr;
  QAction* exit1_ = nullptr;
  QAction* contents1_ = nullptr;
  QAction* about1_ = nullptr;
  QAction* troubleshootingTips1_ = nullptr;
  QAction* mnuShowHint_ = nullptr;
  QAction* mnuDateSent_ = nullptr;
  QAction* mnuSubject_ = nullptr;
  QAction* mnuRecipient_ = nullptr;
  QAction* mnuSortDateReceived_ = nullptr;
  QAction* mnuSortFrom_ = nullptr;
  QAction* mnuSendFile_ = nullptr;
};

}  // namespace tv
