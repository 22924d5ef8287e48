#include "icons/AppIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cstddef>

namespace tarvio {

namespace {

struct IconEntry
{
    AppIcon which;
    const char *themeName;  // nullptr: always our own picture
    const char *file;       // under :/tarvio/icons/
};

// Theme names are the freedesktop standard ones where there is one, else the names the
// common themes (breeze among them) agree on. The row marks of the message list stay ours:
// they must read at 16 pixels side by side, and themes have nothing for "no sender" or "only
// headers fetched"; mixing a theme's envelopes with ours in one column would look patched.
constexpr std::array kIcons{
    IconEntry{AppIcon::LocalFolders, "folder-mail", "local-folders.svg"},
    IconEntry{AppIcon::Inbox, "mail-folder-inbox", "inbox.svg"},
    IconEntry{AppIcon::Outbox, "mail-folder-outbox", "outbox.svg"},
    IconEntry{AppIcon::Sent, "mail-folder-sent", "sent.svg"},
    IconEntry{AppIcon::Trash, "user-trash", "trash.svg"},
    IconEntry{AppIcon::Drafts, "document-edit", "drafts.svg"},
    IconEntry{AppIcon::Notes, "view-pim-notes", "notes.svg"},
    IconEntry{AppIcon::UserFoldersRoot, "folder-documents", "user-folders.svg"},
    IconEntry{AppIcon::Folder, "folder", "folder.svg"},
    IconEntry{AppIcon::FolderOpen, "folder-open", "folder-open.svg"},
    IconEntry{AppIcon::EncryptedFolder, "folder-locked", "folder-encrypted.svg"},
    IconEntry{AppIcon::ServerHeaders, "folder-remote", "server-headers.svg"},

    IconEntry{AppIcon::MessageUnread, nullptr, "message-unread.svg"},
    IconEntry{AppIcon::MessageRead, nullptr, "message-read.svg"},
    IconEntry{AppIcon::MessageAnswered, nullptr, "message-answered.svg"},
    IconEntry{AppIcon::MessageForwarded, nullptr, "message-forwarded.svg"},
    IconEntry{AppIcon::MessageNoSender, nullptr, "message-no-sender.svg"},
    IconEntry{AppIcon::MessageAttachment, nullptr, "message-attachment.svg"},
    IconEntry{AppIcon::MessageFlagged, nullptr, "message-flagged.svg"},
    IconEntry{AppIcon::MessageHeadersOnlyUnread, nullptr, "message-headers-unread.svg"},
    IconEntry{AppIcon::MessageServerRule, nullptr, "message-server-rule.svg"},
    IconEntry{AppIcon::MessageDeleteOnServer, nullptr, "delete-on-server.svg"},

    IconEntry{AppIcon::NewMail, "mail-message-new", "new-mail.svg"},
    IconEntry{AppIcon::Reply, "mail-reply-sender", "reply.svg"},
    IconEntry{AppIcon::ReplyAll, "mail-reply-all", "reply-all.svg"},
    IconEntry{AppIcon::Forward, "mail-forward", "forward.svg"},
    IconEntry{AppIcon::ReceiveAll, "mail-receive", "receive-all.svg"},
    IconEntry{AppIcon::SendAll, "mail-send", "send-all.svg"},
    IconEntry{AppIcon::Delete, "edit-delete", "delete.svg"},
    IconEntry{AppIcon::Undo, "edit-undo", "undo.svg"},
    IconEntry{AppIcon::Print, "document-print", "print.svg"},
    IconEntry{AppIcon::Search, "edit-find", "search.svg"},
    IconEntry{AppIcon::MarkRead, "mail-mark-read", "mark-read.svg"},
    IconEntry{AppIcon::MarkUnread, "mail-mark-unread", "mark-unread.svg"},
    IconEntry{AppIcon::Flag, "mail-mark-important", "flag.svg"},
    IconEntry{AppIcon::CopyMessage, "edit-copy", "copy-message.svg"},
    IconEntry{AppIcon::MoveMessage, "go-jump", "move-message.svg"},
    IconEntry{AppIcon::Refresh, "view-refresh", "refresh.svg"},
    IconEntry{AppIcon::NewFolder, "folder-new", "new-folder.svg"},
    IconEntry{AppIcon::RenameFolder, "edit-rename", "rename-folder.svg"},
    IconEntry{AppIcon::DeleteFolder, "edit-delete", "delete-folder.svg"},
    IconEntry{AppIcon::Compact, nullptr, "compact.svg"},  // no theme has a picture for it
    IconEntry{AppIcon::Lock, "object-locked", "lock.svg"},
    IconEntry{AppIcon::Unlock, "object-unlocked", "unlock.svg"},
    IconEntry{AppIcon::Expand, "expand-all", "expand.svg"},
    IconEntry{AppIcon::FolderPane, "view-sidetree", "folder-pane.svg"},
    IconEntry{AppIcon::GridLines, "show-grid", "grid-lines.svg"},
    IconEntry{AppIcon::HeaderLines, "view-list-text", "header-lines.svg"},
    IconEntry{AppIcon::Images, "insert-image", "images.svg"},
    IconEntry{AppIcon::PreviewPane, "view-split-top-bottom", "preview-pane.svg"},
    IconEntry{AppIcon::Columns, "view-file-columns", "columns.svg"},
    IconEntry{AppIcon::AddressBook, "x-office-address-book", "address-book.svg"},
    IconEntry{AppIcon::SwitchUser, "system-switch-user", "switch-user.svg"},
    IconEntry{AppIcon::Quit, "application-exit", "quit.svg"},
    IconEntry{AppIcon::Options, "configure", "options.svg"},
    IconEntry{AppIcon::Accounts, "identity", "accounts.svg"},
    IconEntry{AppIcon::LeaveOnServer, "network-server", "leave-on-server.svg"},

    IconEntry{AppIcon::TrayIdle, nullptr, "tray-idle.svg"},
    IconEntry{AppIcon::TrayTransfer, nullptr, "tray-transfer.svg"},
    IconEntry{AppIcon::TrayNewMail, nullptr, "tray-new-mail.svg"},

    IconEntry{AppIcon::Program, nullptr, "tarvio.svg"},
};

constexpr bool tableFollowsEnum()
{
    for (std::size_t i = 0; i < kIcons.size(); ++i) {
        if (static_cast<std::size_t>(kIcons[i].which) != i)
            return false;
    }
    return static_cast<std::size_t>(AppIcon::Program) + 1 == kIcons.size();
}
static_assert(tableFollowsEnum(), "one row per AppIcon, in declaration order");

const IconEntry &entry(AppIcon which)
{
    return kIcons[static_cast<std::size_t>(which)];
}

const QString kPreferredTheme = QStringLiteral("breeze");

// Our own pictures are built once: a QIcon keeps its rendered sizes, and the message list
// asks for the same few row marks over and over.
const QIcon &bundledIcon(AppIcon which)
{
    static const std::array<QIcon, kIcons.size()> icons = [] {
        std::array<QIcon, kIcons.size()> built;
        for (std::size_t i = 0; i < kIcons.size(); ++i)
            built[i] = QIcon(appIconResource(kIcons[i].which));
        return built;
    }();
    return icons[static_cast<std::size_t>(which)];
}

// Where freedesktop icon themes are looked for, the existing directories only.
QStringList systemIconDirectories()
{
    QStringList dirs;
    const auto addIfPresent = [&dirs](const QString &dir) {
        const QFileInfo info(dir);
        if (info.isDir() && !dirs.contains(info.absoluteFilePath()))
            dirs.append(info.absoluteFilePath());
    };
    addIfPresent(QDir::homePath() + QStringLiteral("/.icons"));
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dataDir : dataDirs)
        addIfPresent(dataDir + QStringLiteral("/icons"));
    return dirs;
}

} // namespace

QList<AppIcon> allAppIcons()
{
    QList<AppIcon> all;
    all.reserve(static_cast<qsizetype>(kIcons.size()));
    for (const IconEntry &e : kIcons)
        all.append(e.which);
    return all;
}

QString appIconThemeName(AppIcon which)
{
    const char *name = entry(which).themeName;
    return name ? QString::fromLatin1(name) : QString();
}

QString appIconResource(AppIcon which)
{
    return QStringLiteral(":/tarvio/icons/") + QLatin1String(entry(which).file);
}

QIcon appIcon(AppIcon which)
{
    const QString themeName = appIconThemeName(which);
    // hasThemeIcon() is true only for the exact name. QIcon::fromTheme() alone would also
    // accept a shortened name ("folder" for "folder-locked") and lose the meaning.
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return bundledIcon(which);
}

void installIconTheme()
{
    // The fallback theme goes first: Qt re-reads theme icons when the theme name or the search
    // path changes, not when only the fallback does.
    QIcon::setFallbackThemeName(kPreferredTheme);

    QStringList searchPaths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString &dir : systemIconDirectories()) {
        if (!searchPaths.contains(dir)) {
            searchPaths.append(dir);
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(searchPaths);

    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(kPreferredTheme);
}

} // namespace tarvio
