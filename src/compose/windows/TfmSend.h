#pragma once
// The composer "Nachricht bearbeiten": one window, created on first use and kept for the
// whole run, that holds one message at a time. It shows the sending account, the address
// fields, the subject, the body editor with its HTML preview and the attachment list, and
// offers the menus and tool bars of writing. Everything that decides what a message holds
// (the set-ups of an answer, a stored draft or a read receipt, the header check, building
// and storing the message) is the composition model's work (compose/Composition.h); the
// window fills its fields from the model's set-ups, hands its fields back as
// ComposeFields and asks its questions through Interaction.

#include "compose/Composition.h"
#include "mime/Message.h"
#include "platform/widgets/WindowTools.h"
#include "read/windows/TextFind.h"
#include "store/MailList.h"

#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;
class QTextCharFormat;
class QTimer;
class QToolBar;

namespace tarvio {

class AccountStore;
class MailStore;
class SettingsStore;
class TComposeEdit;
class TFolderNode;
class TFolderTree;
class THtmlView;
class TKaIniComboBox;
class TfmSend;
struct TOrdnerData;
struct UserSettings;

// What the composer works with; the main window fills it once.
struct ComposerContext
{
    AccountStore *accounts = nullptr;
    MailStore *store = nullptr;
    TFolderTree *tree = nullptr;
    UserSettings *settings = nullptr;
    QString historyFile;    // user data directory + "History.lst"
    QString programVersion; // the title of the HTML part names it
    QFont messageFont;      // the editor's typing font
    // The account's signature text (already with its separator) and its mode (0 none,
    // 1 added on sending, 2 inserted before editing).
    std::function<std::pair<QString, int>(const QString &account)> signature;
    // A message was stored into folder, or a record of folder was replaced: the main
    // window refreshes what it shows of it.
    std::function<void(TFolderNode *folder)> folderStored;
    // "Senden": the send run. It checks the header (IsHeaderOk), builds the message from
    // fields() and hides the window when the message went out. Unset: sending is not
    // available and the action says so.
    std::function<bool(TfmSend &window)> sendNow;
    // Where the window keeps its placement ("Place Send"); null: nowhere.
    SettingsStore *layoutStore = nullptr;
};

// What the main window hands over to start a composition.
struct ComposeRequest
{
    // 0 read receipt, 1 a stored message of "Postausgang" or "Entwurf" opened again,
    // 2 "mailto:" text, 3 new message, 4 answer / answer to all / forward (by
    // composeGlobals().AnswerMode), 5 a dropped file, 6 new message from a template.
    int mode = 3;
    // 3, 6: the address; 2: the "mailto:" text; 5: the file; 0: "Later" stores the
    // receipt in "Postausgang" instead of sending it; 4: "Template" answers with a template.
    QString text;
    std::shared_ptr<const TIdMessage> message; // 0, 1, 4
    QString previewText; // 1, 4: the text the preview shows of the message
    QString rowAccount;  // 0, 1, 4: the account the row names
    // 1: the stored record that is edited.
    int row = -1;
    TFolderNode *folder = nullptr;
    RecordRef position;
};

class TfmSend : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfmSend(ComposerContext context, QWidget *parent = nullptr);
    ~TfmSend() override;

    // Starts a composition. While the window shows a message every request but mode 1 is
    // refused ("Eine Nachricht wird zur Zeit bearbeitet. ..."); mode 1 then first asks the
    // close question about the message shown.
    void StartCompose(const ComposeRequest &request);
    bool IsSendWindowVisible() const;

    // The checks before sending and before storing into "Postausgang": a recipient, the
    // address format, and (askSubject and "Subject" set) a subject. focus: the field at
    // fault gets the focus.
    bool IsHeaderOk(bool focus, bool askSubject);
    // The composition as the fields hold it.
    ComposeFields fields();
    // The settings the build reads.
    ComposeOptions options() const;
    // Stores the composition into folder (through the model). hide: the window is hidden
    // afterwards. automatic: the intermediate save ("Speichern" and the timer), which
    // keeps what the composition answers. A failure is shown and leaves the window as it
    // was; false then.
    bool SaveLocal(TFolderNode *folder, bool hide, bool automatic = false);
    // The close question; true when the window may close.
    bool CloseQuery();

    // --- editing tools the menus run (also without their file dialogs)
    // Adds one attachment (AttachInsert): caption = file name, the path, the content id.
    void AttachInsert(const QString &path, const QString &contentId = QString());
    QList<ComposeAttachment> attachmentItems() const;
    // Inserts the text of a file at the caret ("Text aus Datei...").
    bool InsertTextFile(const QString &path);
    // Loads an HTML file as the message (format HTML only).
    bool LoadHtmlFile(const QString &path);
    // The body format: sfText, sfTextAndHtml, sfHtml.
    void SetSendFormat(int format);
    int sendFormat() const { return m_sendFormat; }
    // The message was changed since the set-up or the last save.
    bool modified() const;
    int priority() const { return m_priority; }
    // The event of TimerLatching: "Speichern" without questions.
    void TimerLatchingTimer();
    // The message object of the last build or store.
    TIdMessage &sendMsg() { return m_sendMsg; }

    // --- parts of the window
    QAction *action(const QString &name) const { return m_actions.value(name); }
    QComboBox *fromBox() const { return m_from; }
    TKaIniComboBox *toBox() const { return m_to; }
    QLineEdit *ccEdit() const { return m_cc; }
    QLineEdit *bccEdit() const { return m_bcc; }
    QLineEdit *subjectEdit() const { return m_subject; }
    bool bccShown() const;
    TComposeEdit *editor() const { return m_editor; }
    THtmlView *preview() const { return m_preview; }
    QTabWidget *pages() const { return m_pages; }
    QWidget *attachPanel() const { return m_attachPanel; }
    QListWidget *attachList() const { return m_attachList; }
    QToolBar *toolBar() const { return m_toolBar; }
    QToolBar *formatBar() const { return m_formatBar; }
    QFontComboBox *fontNameBox() const { return m_fontName; }
    QSpinBox *fontSizeBox() const { return m_fontSize; }
    QTimer *timerLatching() const { return m_timerLatching; }
    TFindDialog *findDialog() const { return m_search.findDialog(); }
    TReplaceDialog *replaceDialog() const { return m_search.replaceDialog(); }
    // Status panels: 0 the caret position, 1 "geändert " while the message is modified.
    QString statusText(int panel) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // building the window
    QWidget *buildHeader();
    QWidget *buildAttachPanel();
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildStatusBar();
    QAction *addAction(const QString &name, const QString &caption, const QIcon &icon, std::function<void()> handler,
                       const QKeySequence &shortcut = {});
    QAction *addToggle(const QString &name, const QString &caption, const QIcon &icon,
                       std::function<void(bool)> handler, const QKeySequence &shortcut = {});

    // the set-ups
    void SendAutoAntwort(const ComposeRequest &request);
    void LocalEdit(const ComposeRequest &request);
    void DoMailto(const QString &text);
    void SendStart(const QString &addressText);
    void SetAnswer(const ComposeRequest &request);
    void SendDrop(const QString &file);
    void ResetSendForm();
    void ResetSendFlags();
    void applySetup(const ComposeSetup &setup);
    void selectAccount(const QString &name);
    void SetSignatur();
    void present();
    void refuseWhileVisible();

    // state
    const UserSettings &settings() const;
    QList<TKonto> accountList() const;
    int formatOfSettings() const;
    void setModified();
    void clearModified();
    void showModifiedState();
    void UpdateActions();
    void showBccRow(bool show);
    void applyHistorySettings();
    void storeHistory();
    void setPriority(int priority);
    ComposeFont composeFont() const;
    bool refuseHtmlOnly();

    // actions
    void cMsgSendTread();
    void cSaveInAusgang();
    void cSaveEntWurf();
    void cSave(bool automatic);
    void editCommand(const char *slot);
    void insertTab();
    void insertDateTime();
    void insertSignature();
    void chooseTextFile();
    void chooseAttachments();
    void chooseHtmlFile();
    void openAttachment();
    void deleteAttachments();
    void attachFiles(const QStringList &files);
    void pageChanged(int index);
    void showHtmlLines();
    void defaultFontColor();

    // format bar
    void mergeFormat(const QTextCharFormat &format);
    void setBullets(bool on);
    void chooseColor();
    void updateFormatBar();
    void showCaretPosition();

    ComposerContext m_context;
    TIdMessage m_sendMsg;
    int m_sendFormat = sfText;
    int m_priority = mpNormal;
    bool m_modified = false;
    QString m_signatureText;
    bool m_signatureOnSend = false;
    bool m_signatureOnOpen = false;
    bool m_filling = false;      // a set-up or a format change fills the window
    bool m_updatingBar = false;  // the format bar follows the selection
    bool m_placementApplied = false;
    std::shared_ptr<const TIdMessage> m_htmlMessage; // answers "cid:" of a forwarded HTML message

    NamedActions m_actions{this};
    QActionGroup *m_formatGroup = nullptr;
    QActionGroup *m_priorityGroup = nullptr;
    QActionGroup *m_alignGroup = nullptr;
    QComboBox *m_from = nullptr;
    TKaIniComboBox *m_to = nullptr;
    QLineEdit *m_cc = nullptr;
    QLineEdit *m_bcc = nullptr;
    QLabel *m_bccLabel = nullptr;
    QLineEdit *m_subject = nullptr;
    QTabWidget *m_pages = nullptr;
    TComposeEdit *m_editor = nullptr;
    THtmlView *m_preview = nullptr;
    QWidget *m_attachPanel = nullptr;
    QListWidget *m_attachList = nullptr;
    QToolBar *m_toolBar = nullptr;
    QToolBar *m_formatBar = nullptr;
    QFontComboBox *m_fontName = nullptr;
    QSpinBox *m_fontSize = nullptr;
    QLabel *m_statusPanels[2] = {nullptr, nullptr};
    QTimer *m_timerLatching = nullptr;
    TextSearchDialogs m_search{this};
};

} // namespace tarvio
