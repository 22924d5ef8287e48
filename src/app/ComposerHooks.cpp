#include "app/ComposerHooks.h"

#include "accounts/Accounts.h"
#include "compose/Composition.h"
#include "compose/windows/TfmSend.h"
#include "mailview/FolderTreeModel.h"
#include "mainwindow/TfmTarvio.h"
#include "profile/Profile.h"
#include "profile/Version.h"

#include <QTextEdit>

namespace tarvio {

namespace {

// The request for a row's message (answers, edits, read receipts).
ComposeRequest requestFor(int mode, const ComposeSource &source, const QString &text = {})
{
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

ComposerHooks::ComposerHooks(TfmTarvio &window, AccountStore &accounts, Profile &profile)
    : m_window(window)
    , m_accounts(accounts)
    , m_profile(profile)
{
    auto &hooks = window.hooks;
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
    hooks.readReceipt = [this](int row, bool later) {
        if (const std::optional<ComposeSource> source = m_window.composeSource(row))
            composer().StartCompose(requestFor(0, *source, later ? QStringLiteral("Later") : QString()));
    };
    hooks.closeOpenEditors = [this] {
        if (!m_composer || !m_composer->isVisible())
            return true;
        return m_composer->close();
    };
}

ComposerHooks::~ComposerHooks() = default;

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
    context.currentFolder = [this]() -> TOrdnerData * {
        TFolderNode *node = m_window.selectedFolder();
        return node ? &node->Data : nullptr;
    };
    context.folderStored = [this](TFolderNode *folder) {
        // The list shows the stored message (or loses the replaced one); the folder's
        // caption shows its new counts.
        if (folder && folder == m_window.selectedFolder())
            m_window.OrdnerChange(folder);
        if (folder && m_window.folderModel())
            m_window.folderModel()->nodeChanged(folder);
    };
    context.layoutStore = m_window.settingsStore();
    // No top-level parent: the composer is a window of its own beside the main window.
    m_composer = std::make_unique<TfmSend>(context);
    return *m_composer;
}

} // namespace tarvio
