#pragma once
// The separate message window "Nachricht": a double-click on a row of the message list
// shows the message here, with a header panel ("Von", "Datum", "An", "Betreff"), the plain
// page and the HTML page, and the attachment strip. A message without HTML and without
// attachments can be edited on the plain page and saved in place of the stored one.
//
// The window knows no folders and rows: the main window hands it the parsed message
// (GetVariables) and the entries of its strip (ReadAttach), stores an edited message
// (saveChangedMail), and carries out the message commands of the tool bar and menus
// (onMainAction).

#include "platform/widgets/WindowTools.h"
#include "read/MessageDisplay.h"
#include "read/widgets/MailPreview.h"
#include "read/windows/TextFind.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTextEdit;
class QToolBar;

namespace tarvio {

class SettingsStore;
class THtmlView;

// The settings the window reads when it shows a message.
struct MailAnsichtOptions
{
    bool header = true;          // "Header": the header panel is shown
    bool htmlImage = false;      // "HTML Image": cInsertImage is checked
    bool firstShowPlain = false; // "First Show Plain": with both bodies, the plain page first
    bool showQuoted = false;     // "Show Quoted": quoted lines of the plain page in blue
};

class TfmMailAnsicht : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfmMailAnsicht(QWidget *parent = nullptr);
    ~TfmMailAnsicht() override;

    // Shows message (kept alive here while it is shown; null empties the window). The
    // window is neither shown nor raised: Present does that. When the text shown so far is
    // modified, "Die Nachricht wurde geändert. Änderungen sichern?" is asked first: Yes
    // saves it (saveChangedMail) before the new message comes, No drops the changes, and
    // Cancel (or a failed save) keeps the edited text and returns false.
    bool GetVariables(std::shared_ptr<const TIdMessage> message, const MailAnsichtOptions &options);
    // Shows the window, or brings it to the front when it is visible.
    void Present();

    // Copies the main window's attachment strip into the window's strip and shows it with
    // the warning line when warning is set; an empty list leaves the strip hidden. The
    // plain page is read-only while the strip has entries.
    void ReadAttach(const QList<StripEntry> &entries, bool warning);
    // Hides and empties the strip (hide), or shows it with or without the warning line.
    void AttachHide(bool hide, bool warning = false);

    // The text of an editable message was changed and not saved yet.
    bool IsModified() const;
    // Stores the edited message through saveChangedMail: its header lines as read, with
    // the body described as UTF-8 text, and the edited text (editedMessageLines). Acts only
    // for a modified editable message; true when it was saved or nothing needed saving.
    bool SaveChangedMail();
    // The close question; true when the window may close.
    bool CloseQuery();

    bool HasHtml() const { return m_hasHtml; }
    bool HasText() const { return m_hasText; }
    // The plain page can be edited: the message has neither HTML nor attachments.
    bool isEditable() const { return m_editable; }
    const TIdMessage *message() const { return m_message.get(); }

    DisplayPage currentPage() const;
    // cShowAsText / cShowAsHtml: the other page, nothing reloaded.
    void showPage(DisplayPage page);

    // Enables, checks and shows the actions for the current state. Runs after every change
    // inside the window; the main window calls it when its own states changed (cUp, cDown).
    void UpdateActions();

    // The placement is kept under "Place Show" in this store: applied when the window is
    // first shown, saved when it is deactivated or closed. Null: none is kept.
    void setPlacementStore(SettingsStore *store) { m_placementStore = store; }

    // The CommandMessage number the main window runs for a forwarded action (cDelete 1,
    // cToggleHeader 2, cInsertImage 3, cBlockAbsAdd 4, cAddRule 5, "PanelHeader" 8,
    // cProperty 9, cUp 38, cDown 40); 0 for every other name.
    static int mainCommandOf(const QString &actionName);

    // --- hooks the main window fills
    // Stores the edited message (the lines of its stored form, dot-stuffed) in place of the
    // one the window shows; false when it could not be stored (the text stays modified).
    std::function<bool(const QList<QByteArray> &lines)> saveChangedMail;
    // Runs a command of the main window: cAnswer, cAnswerAll, cWeiterleiten (the window has
    // closed before), cPrint (the text is plainView()'s), cShowRaw, cAddAddr, cCopyAddress,
    // cToWhitelist, cToJunkList, cPGPImportKey, cInfo, cPGPKeys, cHelp, cTarvioImWeb,
    // cReset, and those of mainCommandOf ("PanelHeader": a double-click on the header panel).
    std::function<void(const QString &actionName)> onMainAction;
    // Whether a forwarded action is enabled in the main window; unset: enabled.
    std::function<bool(const QString &actionName)> mainActionEnabled;
    // The selection of the window's strip changed (the rows of the selected entries).
    std::function<void(const QList<int> &rows)> onAttachmentSelectionChanged;

    // --- parts of the window (for the main window's wiring and for tests)
    QAction *action(const QString &name) const { return m_actions.value(name); }
    QList<QAction *> mainActions() const;
    TMailPreview *preview() const { return m_preview; }
    QTextEdit *plainView() const;
    THtmlView *htmlView() const;
    QWidget *headerPanel() const { return m_headerPanel; }
    QLabel *fromLabel() const { return m_from; }
    QLabel *dateLabel() const { return m_date; }
    QLabel *recipientsLabel() const { return m_recipients; }
    QLabel *subjectLabel() const { return m_subject; }
    QToolBar *toolBar() const { return m_toolBar; }
    TFindDialog *findDialog() const { return m_search.findDialog(); }
    TReplaceDialog *replaceDialog() const { return m_search.replaceDialog(); }
    // Status panels: 0 the caret position, 3 "geändert " while modified.
    QString statusText(int panel) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    QWidget *buildHeaderPanel();
    QAction *addAction(const QString &name, const QString &caption, const QIcon &icon,
                       std::function<void()> handler, const QKeySequence &shortcut = {});
    QAction *addMainAction(const QString &name, const QString &caption, const QIcon &icon,
                           const QKeySequence &shortcut = {});
    void runMainAction(const QString &name);
    void setEditable(bool editable);
    void showModifiedState();
    void showCaretPosition();
    void openFind();
    void openReplace();
    void editCommand(const char *slot);
    QTextEdit *focusedTextView() const;
    void savePlacement();

    std::shared_ptr<const TIdMessage> m_message;
    MailAnsichtOptions m_options;
    bool m_hasHtml = false;
    bool m_hasText = false;
    bool m_editable = false;

    NamedActions m_actions{this};
    QStringList m_mainActionNames;
    QToolBar *m_toolBar = nullptr;
    QWidget *m_headerPanel = nullptr;
    QLabel *m_from = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_recipients = nullptr;
    QLabel *m_subject = nullptr;
    TMailPreview *m_preview = nullptr;
    QLabel *m_statusPanels[4] = {nullptr, nullptr, nullptr, nullptr};
    TextSearchDialogs m_search{this};

    SettingsStore *m_placementStore = nullptr;
    bool m_placementApplied = false;
};

} // namespace tarvio
