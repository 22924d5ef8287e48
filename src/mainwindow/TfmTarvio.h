#pragma once
// The main window: the folder tree, the message list, the preview with its header lines,
// tool bars, menus, status bar and tray icon. It runs the start sequence when it is
// created, finishes the start in its first idle pass, and runs the close-down sequence
// when it is closed. The work on folders and rows is done by MailListOperations; the
// window passes the selection and shows the results.

#include "attach/AttachmentList.h"
#include "mailview/BusyLock.h"
#include "read/widgets/MailPreview.h"
#include "mainwindow/DesktopNotice.h"
#include "mailview/FolderTreeModel.h"
#include "mailview/IdlePass.h"
#include "mailview/ListOperations.h"
#include "mailview/MailListModel.h"
#include "profile/Profile.h"
#include "profile/SettingsStore.h"
#include "profile/StartUp.h"
#include "profile/UserSettings.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QCloseEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTextBrowser;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace tarvio {

class THtmlView;
class TImageLoader;
class TfmMailAnsicht;
class TMailPreview;
class TIdMessage;

class FolderTreeView;
class ListRowDelegate;
class MailListView;
class TKaExtListView;

// What the composer takes of a row for an answer, a forward or an edit: the message, the
// text the preview shows of it, the account it came in by and where it is stored.
struct ComposeSource
{
    std::shared_ptr<TIdMessage> message;
    QString previewText;
    QString account;
    RecordRef position;
    TFolderNode *folder = nullptr;
    int row = -1;
};

// What the sender actions of the message menu do with the current message's sender.
enum class SenderAction { BlockSender, JunkList, WhiteList };

class TfmTarvio : public QMainWindow
{
    Q_OBJECT
public:
    TfmTarvio(Profile &profile, QStringList arguments, QWidget *parent = nullptr);
    ~TfmTarvio() override;

    // Hooks that later parts of the program fill in; each has a harmless default.
    struct Hooks
    {
        // Loads the user's accounts; false when the password is wrong or not given.
        std::function<bool()> loadAccounts;
        // Stores the message of a left-over ".send" file into the outbox; true when stored.
        std::function<bool(const QString &sendFile)> restoreSendFileToOutbox;
        // Settles what a send run that ended early left behind; returns the ".send" files
        // still to be offered. Unset: every ".send" file is offered.
        std::function<QStringList()> settleSendFiles;
        // Sends the messages of "Postausgang" whose records are in only (all: null).
        std::function<void(const QList<RecordRef> *only)> sendOutbox;
        // Opens a composer for a "mailto:" text.
        std::function<void(const QString &mailto)> startComposeFromMailto;
        // Shows the user chooser at start.
        std::function<void()> showUserChooser;
        // Asks open composers and a modified message window to close; true when none was
        // open (a window that stays open keeps the program running).
        std::function<bool()> closeOpenEditors;
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
        // Whether the user has an account (the greeting message is only for newcomers).
        std::function<bool()> hasAccount;
        // Offers the account assistant (first start without an account).
        std::function<void()> offerAccountAssistant;
        // The sender of the current message onto the rules or lists: "Absender blockieren",
        // "Domainname zur Junkliste hinzufügen", "zur Whiteliste hinzufügen".
        std::function<void(SenderAction action, const QString &senderAddress)> senderAction;
        // Shows the accounts window ("Konten bearbeiten").
        std::function<void()> showAccounts;
        // Opens a new window "Verbindungstest".
        std::function<void()> connectionTest;
        // The program closes: a transfer still running is aborted and waited for.
        std::function<void()> stopTransfers;
        // Shows the account choice before a transfer ("Konten wählen").
        std::function<void()> chooseAccounts;
        // Opens the composer: mode 1 edit, 2 "mailto:", 3 new message, 5 a file.
        std::function<void(int mode, const QString &text)> startCompose;
        // The user chose to send the read receipt of a row now (later: into "Postausgang").
        std::function<void(int row, bool later)> readReceipt;
        // Opens the composer with an answer (1), an answer to all (2) or a forward (3) of
        // the message of source.
        std::function<void(int type, const ComposeSource &source)> answer;
        // Starts a receive run (all accounts marked for it); headersOnly: the headers go to
        // "Posteingang Server" (InitNodeServer, showServerHeaders).
        std::function<void(bool headersOnly)> receiveAll;
        // Writes a line of the transfer log (source, text).
        std::function<void(const QString &source, const QString &text)> transferLog;
        // Adds a sender to the address book (account name as the group, name, address).
        std::function<void(const QString &group, const QString &name, const QString &address)> addToAddressBook;
    };
    Hooks hooks;

    // Start sequence inside the window's creation: the user of the run, accounts,
    // settings, layout. False when the program must end (the reason was shown).
    bool FormCreate();

    // Steps of the start.
    void GetStartUser();
    void FormCreateInit();
    void ReadStart();
    void ReadStartonIdle();
    void IsThereRestoreSendFile();

    // Close-down.
    bool CheckBeforeCloseQuery();
    void DoBeforFormClose();
    CloseDownSequence BuildCloseDownSequence();

    // The user switch ("Benutzer wechseln").
    void cUserChangeExecute();

    // A second start handed over its argument.
    void HandOver(const QString &text);

    // --- the model of the window (present after FormCreate)
    MailStore *store() const { return m_store.get(); }
    TFolderTree &folderTree() { return m_tree; }
    TMailListModel *mailModel() const { return m_mailModel; }
    TFolderTreeModel *folderModel() const { return m_folderModel; }
    MailListOperations *listOperations() const { return m_ops.get(); }
    BusyLock &busyLock() { return m_busy; }
    IdleFlags &idleFlags() { return m_idle; }
    bool IsIdle() const { return m_busy.IsIdle(); }

    // --- views and actions (for the keyboard, menus and tests)
    QAction *action(const QString &name) const { return m_actions.value(name); }
    FolderTreeView *folderView() const { return m_folderView; }
    MailListView *mailView() const { return m_mailView; }
    QTextEdit *plainView() const { return m_plain; }
    QString statusText(int panel) const;
    QString headerLine(int line) const;
    QToolBar *standardToolBar() const { return m_standardBar; }
    QToolBar *extraToolBar() const { return m_extraBar; }
    QSplitter *folderSplitter() const { return m_folderSplitter; }
    QSplitter *mailsSplitter() const { return m_mailsSplitter; }

    // --- folders and rows
    TFolderNode *selectedFolder() const;
    // Selects a folder in the tree, which shows it.
    void selectFolder(TFolderNode *node);
    // Before a headers-only receive: "Posteingang Server" is created (once), emptied and
    // selected.
    void InitNodeServer();
    // The headers a headers-only receive listed, as rows of "Posteingang Server".
    void showServerHeaders(std::vector<MailRow> rows);
    // Shows a folder's messages (the tree's selection change and "Aktualisieren").
    void OrdnerChange(TFolderNode *node);
    QList<int> selectedRows() const;
    int currentRow() const;
    // Selects only row and shows it.
    void selectRow(int row);
    // Shows the message of row in the preview and starts the mark-read delay.
    void ShowMail(int row);
    // Parses the row's message when needed and fills both preview pages.
    void ShowOneMail(MailRow &row);
    // The idle pass: the quoted lines of the plain page in blue ("Show Quoted").
    void markShownQuotes();
    // The idle pass: the attachment strip of the shown message.
    void GetAttachMents();
    // A double-click on an attachment: opened with the desktop (programs never).
    void openAttachment(int index);
    // "Anhang löschen": the selected attachments leave the stored message.
    void cDeleteAttachExecute();
    // The separate message window "Nachricht" (a double-click on a row); it stays and follows
    // the selection while it exists.
    void openMailWindow();
    // The stored text of the shown message (read from its folder when not loaded yet).
    QByteArray previewSource();
    // "Rohmail" (Ctrl+F3): the stored text of the shown message in a text window.
    void cShowRawExecute();
    // "Header anzeigen" (and a double-click on the header lines): the header in a window.
    void aShowHeaderExecute();
    // "Bild speichern unter...": the picture of the HTML page under the mouse into a file.
    void cImageSaveExecute();
    // "Anhang speichern...": the attachments of the shown message into a folder.
    void cSaveAttachAsExecute();
    // "Antworten" (1), "Allen antworten" (2), "Weiterleiten" (3): the selected message goes
    // to the composer (nothing happens without an account, without a selected row and for
    // a header of "Posteingang Server").
    void Answer(int type);
    // The row's message as the composer takes it; shown into the preview first when the
    // preview shows another one. None for a header of the server or a message that cannot
    // be read.
    std::optional<ComposeSource> composeSource(int row);
    // "Alle senden" (all) and "Einzeln senden" (the selected rows of "Postausgang").
    void SendenPostAusgang(bool all);
    // The read-receipt question for an unread message that asks for one.
    void CheckAnswerAsk(int rowIndex);
    void refreshMailWindow();
    TfmMailAnsicht *mailWindow() const { return m_mailWindow.get(); }
    // An edit of the window replaces its record: the new record first, then the old one goes.
    bool saveChangedMail(const QList<QByteArray> &lines);
    // "Als Text anzeigen" / "Als HTML anzeigen": the other page, nothing reloaded.
    void cShowAsExecute(bool html);
    void ClearMemos();
    void SetPopCaptions(const MailRow &row);
    void SetPopCaptionsFree();

    // --- deferred work
    // Runs the idle pass now (it also runs by itself when the event queue is empty).
    void AppIdle();
    void UpdateActionlist();

    // --- commands
    // Window message 1153: a command from another window or from status reporting.
    void CommandMessage(int command, const QString &text = {});
    // The desktop reports a coming suspend (0) or the resume (7).
    void OnPowerBroadcast(int event);
public Q_SLOTS:
    // The system's session manager reports sleep (true) and wake-up (false).
    void PrepareForSleep(bool sleeping);

public:
    // Files dropped on the window: the first one is taken.
    void DropFiles(const QStringList &paths);
    // The mark-read delay ran out.
    void TimerMailSetReadTimer();
    // Restores the window from the tray or a minimised state; false when the password
    // check of a locked window failed.
    bool CheckRestore();
    bool LockedWhileMinimized = false;
    bool AccountsProtected = false;
    bool WasMaximized = false;
    bool FirstMinimize = true;

    void cDeleteExecute();
    void cWiderrufenExecute();
    void MailCopyMove(bool copy);
    void SetFlag(FlagType type);
    void SetFlagAll(FlagType type);
    void cMarkedExecute();
    void cUpDown(bool down);
    void cViewMails(bool all);
    void cTrimQoutExecute();
    void cCopyAddressExecute();
    void senderActionExecute(SenderAction action);
    void cAddAddrExecute();
    void cAddnodeExecute();
    void cRenameNodeExecute();
    void cRemoveNodeExecute();
    void cSortNodeExecute();
    void cOrdnerLeerenExecute();
    void cUndeleteNodeExecute();
    void cRestoreExecute();
    void cCompressOneExecute();
    void cCompressExecute();
    void cLockExecute(bool lock);
    void cNoPreviewExecute();
    // "Eigenschaften" of the selected folder.
    void cPropertyExecute();
    void cToggleHeaderExecute();
    void cToggleGridlinesExecute();
    void cToggleFolderWindowExecute();
    void InitPnlMail();
    void StartTimer();
    void StopTimer();
    // The application's exception handler.
    void ApplicationEvents1Exception(const QString &message);
    SettingsStore *settingsStore() const { return m_settingsStore.get(); }
    // The user's settings, read at start; code that changes one sets Changed.
    UserSettings &settings() { return m_settings; }
    // Run-time flags of the settings, untouched when the settings are read again.
    UserRunState &runState() { return m_runState; }
    // Reads the settings again (after the options dialog stored them).
    void ReloadUserSettings();
    QString MailAgent() const { return m_mailAgentString; }
    // A running operation is to stop (the busy lock's flag); also set at close-down.
    std::atomic_bool &AbortRequested = m_busy.AbortRequested;
    std::atomic_bool TransferRunning{false};

Q_SIGNALS:
    void mailtoRequested(const QString &mailto);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Close-down steps whose subsystems come later; each is a no-op that succeeds until
    // its subsystem exists.
    bool RunAutoBackupIfDue();
    bool SaveUserSettingsIfChanged();
    bool DeleteNodeDeleteBeforeClose();
    bool RemoveSearchResultNode();
    bool BeforeCloseSaveProtocols();
    bool ProcessAbortBeforeClose();
    bool SaveOrdnerBeforeClose();
    bool CompressFilesBeforeClose();
    bool RemoveTemporaryFiles();
    bool SaveWindowPlacement();
    bool UnloadAddOnLibraries();

    // Stores lines as a new record of folder in place of the record at old: the new record
    // first, then the old one is marked deleted. The new record's offset; -1 (nothing
    // changed, the store's lastError says why) when it could not be written.
    qint64 storeInPlaceOf(TFolderNode *folder, const RecordRef &old, const QList<QByteArray> &lines,
                          const QString &account, const MailFlags &flags);
    // Shows folder anew with the record at offset selected.
    void showRecord(TFolderNode *folder, qint64 offset);

    void buildMenus();
    void buildWidgets();
    void buildActions();
    void buildToolBars();
    void buildStatusBar();
    void buildTray();
    void connectViews();
    void watchSuspend();
    QAction *addAction(const char *name, const QString &caption, const QIcon &icon,
                       std::function<void()> handler, const QKeySequence &shortcut = {});
    // Runs a command; an exception ends at the application's handler.
    void guarded(const std::function<void()> &work);
    void applyWindowPlacement();
    void createModel();
    void restoreLayout();
    bool saveLayout();
    void raiseIdle();
    void idleStart();
    void showFirstRow();
    void onFolderCurrentChanged();
    void onMailCurrentChanged();
    void refreshTreeView();
    void setBusyCursors(bool busy, bool screenCursor);
    void showFolderPopup(const QPoint &pos);
    void showMailPopup(const QPoint &pos);
    void TaskListNewMail();
public:
    // A receive run stored count messages: the next idle pass shows the new-mail notice
    // (tray, status bar, balloon).
    void NewMailArrived(int count);
    // Text in the status bar's first panel.
    void showStatusText(const QString &text);
private:
    int m_newMailCount = 0;
    void TaskListDisConnect();
    QIcon folderIcon(const TFolderNode *node, bool selected) const;
    QIcon rowIcon(const QModelIndex &index) const;
    bool confirmDelete();
    void afterRowsRemoved();
    // Runs remove over the selected rows and shows the row that takes their place.
    void removeRows(const QList<int> &rows, const std::function<void(const QList<int> &)> &remove);

    // The model.
    std::unique_ptr<MailStore> m_store;
    TFolderTree m_tree;
    BusyLock m_busy;
    std::unique_ptr<OperationControl> m_control;
    std::unique_ptr<MailListOperations> m_ops;
    TMailListModel *m_mailModel = nullptr;
    TFolderTreeModel *m_folderModel = nullptr;
    IdleFlags m_idle;
    QTimer *m_idleTimer = nullptr;
    int m_previewRow = -1;
    bool m_deleting = false;
    bool m_treeSelectionGuard = false;
    TFolderNode *m_lastFolder = nullptr;

    // The widgets.
    QHash<QString, QAction *> m_actions;
    QToolBar *m_standardBar = nullptr;
    QToolBar *m_extraBar = nullptr;
    QSplitter *m_folderSplitter = nullptr;  // folder pane | main pane
    QSplitter *m_contactSplitter = nullptr; // folder tree / contact pane
    QSplitter *m_mailsSplitter = nullptr;   // list / preview
    FolderTreeView *m_folderView = nullptr;
    QWidget *m_contactPane = nullptr;
    TKaExtListView *m_contactList = nullptr;
    QToolButton *m_contactButton = nullptr;
    QStackedWidget *m_listPages = nullptr;
    MailListView *m_mailView = nullptr;
    TKaExtListView *m_notesView = nullptr;
    ListRowDelegate *m_rowDelegate = nullptr;
    QWidget *m_preview = nullptr;
    QWidget *m_headerPanel = nullptr;
    QLabel *m_headerLine1 = nullptr;
    QLabel *m_headerLine2 = nullptr;
    QStackedWidget *m_textPages = nullptr;
    QTextEdit *m_plain = nullptr;
    THtmlView *m_html = nullptr;
    TMailPreview *m_previewPane = nullptr;
    // The images of the web for the preview's HTML page, and the web bugs it blocks.
    std::unique_ptr<TImageLoader> m_imageLoader;
    QString m_imageUnderMouse; // the picture the preview's pop-up menu was opened over
    // The message the preview shows (the HTML view answers "cid:" from its parts).
    std::shared_ptr<TIdMessage> m_shownMessage;
    QList<ShownAttachment> m_shownAttachments;
    std::unique_ptr<TfmMailAnsicht> m_mailWindow;
    TFolderNode *m_mailWindowFolder = nullptr;
    RecordRef m_mailWindowRecord;
    QString m_mailWindowAccount;
    MailFlags m_mailWindowFlags;
    bool m_hasHtml = false; // the shown message has an HTML page
    QWidget *m_attachPanel = nullptr;
    QLabel *m_statusPanels[3] = {nullptr, nullptr, nullptr};
    QProgressBar *m_gauge = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    DesktopNotice *m_desktopNotice = nullptr;
    QMenu *m_messageMenu = nullptr;
    QMenu *m_notesMenu = nullptr;
    QMenu *m_mailPopup = nullptr;
    QMenu *m_folderPopup = nullptr;
    QTimer *m_intervalTimer = nullptr;
    QTimer *m_markReadTimer = nullptr;

    Profile &m_profile;
    QStringList m_arguments;
    std::unique_ptr<SettingsStore> m_settingsStore;
    UserSettings m_settings;
    UserRunState m_runState;
    bool m_settingsLoaded = false;
    QString m_mailAgentString;
    QAction *m_userChangeAction = nullptr;
    bool m_closeDownDone = false;
    bool m_firstShowDone = false;
};

} // namespace tarvio
