/*
 * Wires the main window's hooks to a composer window that is created on first use, and to the send
 * pipeline. The constructor stores lambdas capturing this in window.hooks. They cover outbox runs,
 * left-over send files, restoring a file to the outbox, starting compositions, answers, read
 * receipts and closing editors. composer() builds TfmSend from the window's store, tree, settings,
 * message font and callbacks. Its sendNow callback leads back into sendNow, which checks, sends
 * and refreshes the main window.
 */
#include "app/ComposerHooks.h"

#include "accounts/Accounts.h"
#include "compose/Composition.h"
#include "compose/windows/TfmSend.h"
#include "mailview/FolderTreeModel.h"
#include "mainwindow/TfmTarvio.h"
#include "profile/Profile.h"
#include "profile/Version.h"
#include "online/OnlineControl.h"
#include "platform/Interaction.h"
#include "send/SendPipeline.h"
#include "store/MailStore.h"

#include <QFile>
#include <QFileInfo>

#include <QTextEdit>

namespace tarvio {

namespace {

// The request for a row's message (answers, edits, read receipts).
ComposeRequest requestFor(int mode, const ComposeSource &source, const QString &text = {})
{
    // Used with mode 1 for stored messages, 4 for answers and 0 for read receipts. For a deferred
    // read receipt, text carries "Later".
    ComposeRequest request;
    request.mode = mode;
    request.text = text;
    request.message = source.message;
    request.previewText = source.previewText;
    request.rowAccount = source.account;
    request.row = source.row;
    request.folder = source.folder;
    request.position = source.position;
    return request;
}

} // namespace

ComposerHooks::ComposerHooks(TfmTarvio &window, AccountStore &accounts, Profile &profile, SendPipeline &send)
    : m_window(window)
    , m_accounts(accounts)
    , m_profile(profile)
    , m_send(send)
{
    auto &hooks = window.hooks;
    // Does nothing while a send is busy or the online check fails. After the run the connection is
    // hung up and the action list refreshed.
    hooks.sendOutbox = [this](const QList<RecordRef> *only) {
        if (m_send.refuseWhileBusy() || !checkOnline(false))
            return;
        m_send.SendenPostAusgang(only);
        HangUp();
        m_window.UpdateActionlist();
    };
    hooks.settleSendFiles = [this] { return m_send.settleLeftOverFiles(); };
    // Returns false when there is no outbox, the file cannot be opened, or AppendMessage returns a
    // negative value. On success the outbox count is raised by one and the tree node is refreshed,
    // so its caption shows the count.
    hooks.restoreSendFileToOutbox = [this](const QString &path) {
        QFile file(path);
        TFolderNode *outbox = m_window.folderTree().OutboxFolder;
        if (!outbox || !file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray source = file.readAll();
        if (m_window.store()->AppendMessage(outbox->Data, source, QFileInfo(path).completeBaseName(), 0) < 0)
            return false;
        ++outbox->Data.MessageCount;
        if (m_window.folderModel())
            m_window.folderModel()->nodeChanged(outbox);
        return true;
    };
    // In mode 1 the text must parse as an integer row, e.g. "12" gives row 12. Non-numeric text,
    // or a row without a compose source, starts nothing.
    hooks.startCompose = [this](int mode, const QString &text) {
        if (mode == 1) {
            // A stored message of "Postausgang" or "Entwurf": text is its row.
            bool ok = false;
            const int row = text.toInt(&ok);
            const std::optional<ComposeSource> source = ok ? m_window.composeSource(row) : std::nullopt;
            if (source)
                composer().StartCompose(requestFor(1, *source));
            return;
        }
        // Mode 3 without any account first offers the assistant. If that still leaves no account,
        // nothing is started.
        if (mode == 3 && m_accounts.Accounts.isEmpty()) {
            if (m_window.hooks.offerAccountAssistant)
                m_window.hooks.offerAccountAssistant();
            if (m_accounts.Accounts.isEmpty())
                return;
        }
        ComposeRequest request;
        request.mode = mode;
        request.text = text;
        composer().StartCompose(request);
    };
    // A "mailto:" link always starts mode 2 with the link as its text.
    hooks.startComposeFromMailto = [this](const QString &mailto) {
        ComposeRequest request;
        request.mode = 2;
        request.text = mailto;
        composer().StartCompose(request);
    };
    hooks.answer = [this](int type, const ComposeSource &source) {
        TfmSend &send = composer();
        // While a message is being written the request is refused before anything of
        // the open composition changes.
        if (!send.IsSendWindowVisible() && source.folder)
            beginAnswer(quint8(type), source.position, source.row, &source.folder->Data);
        send.StartCompose(requestFor(4, source));
    };
    // A row without a compose source is ignored.
    hooks.readReceipt = [this](int row, bool later) {
        if (const std::optional<ComposeSource> source = m_window.composeSource(row))
            composer().StartCompose(requestFor(0, *source, later ? QStringLiteral("Later") : QString()));
    };
    // Returns true when no composer exists or it is hidden. Otherwise the result of close() is
    // returned, which is false if the composer refuses to close.
    hooks.closeOpenEditors = [this] {
        if (!m_composer || !m_composer->isVisible())
            return true;
        return m_composer->close();
    };
}

ComposerHooks::~ComposerHooks() = default;

// The checks run in order: send busy or header not acceptable, then online, then account password,
// then account lookup. Each failure returns false. Offline, a Yes answer stores the message in
// "Postausgang", yet the result is still false.
bool ComposerHooks::sendNow(TfmSend &window)
{
    if (m_send.refuseWhileBusy() || !window.IsHeaderOk(true, true))
        return false;
    if (!checkOnline(false)) {
        const Interaction::Answer save = interaction().ask(
            Interaction::Icon::Question, QStringLiteral("Tarvio"),
            QObject::tr("Die Nachricht kann nicht übertragen werden.\r\nMöglicherweise steht Ihr Internetexplorer auf "
                        "\"Offline\".\r\n\r\nSoll die Nachricht im Postausgang gespeichert werden?"),
            Interaction::Buttons::YesNo);
        if (save == Interaction::Answer::Yes && m_window.folderTree().OutboxFolder)
            window.SaveLocal(m_window.folderTree().OutboxFolder, true);
        return false;
    }
    ComposeFields fields = window.fields();
    if (!m_accounts.EnsurePassword(fields.account, true))
        return false;
    const TKonto *account = findAccount(m_accounts.Accounts, fields.account);
    if (!account)
        return false;
    const TKonto sender = *account;
    // The composer is hidden for the whole send and shown again below only if the message ended up
    // nowhere.
    window.hide();
    const SendReport report = SendComposition(m_send, fields, sender, window.options());
    HangUp();
    if (!report.ok && !report.storedInOutbox && !report.filed) {
        // Nothing of the message is kept anywhere but in the window: it comes back.
        window.show();
        window.raise();
    }
    // Reloads the selected folder's list and the actions after every send attempt, whatever its
    // outcome.
    m_window.OrdnerChange(m_window.selectedFolder());
    m_window.UpdateActionlist();
    return report.ok;
}

// The composer is built once and then reused; the unique_ptr owns it.
TfmSend &ComposerHooks::composer()
{
    if (m_composer)
        return *m_composer;
    ComposerContext context;
    context.accounts = &m_accounts;
    context.store = m_window.store();
    context.tree = &m_window.folderTree();
    context.settings = &m_window.settings();
    context.historyFile = m_profile.UserDataDir() + QStringLiteral("History.lst");
    context.programVersion = ProgramVersionString();
    context.messageFont = m_window.plainView()->font();
    context.folderStored = [this](TFolderNode *folder) {
        // The list shows the stored message (or loses the replaced one); the folder's
        // caption shows its new counts.
        if (folder && folder == m_window.selectedFolder())
            m_window.OrdnerChange(folder);
        if (folder && m_window.folderModel())
            m_window.folderModel()->nodeChanged(folder);
    };
    context.layoutStore = m_window.settingsStore();
    // Routes the composer's "Senden" back to sendNow on this object.
    context.sendNow = [this](TfmSend &window) { return sendNow(window); };
    // No top-level parent: the composer is a window of its own beside the main window.
    m_composer = std::make_unique<TfmSend>(context);
    return *m_composer;
}

} // namespace tarvio
