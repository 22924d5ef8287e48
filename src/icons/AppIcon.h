#pragma once
// The program's pictures, one name per meaning. Each comes from the desktop's icon theme when
// that theme has a picture under the freedesktop name we ask for, otherwise from the small SVG
// set compiled into the program, so no icon is ever empty. The message list's row marks, the
// tray icons and the window icon are always our own pictures.

#include <QIcon>
#include <QList>
#include <QString>

namespace tarvio {

enum class AppIcon {
    // folder tree
    LocalFolders,     // root "lokale Ordner"
    Inbox,            // "Posteingang"
    Outbox,           // "Postausgang"
    Sent,             // "gesendete Mails"
    Trash,            // "gelöschte Mails"
    Drafts,           // "Entwurf"
    Notes,            // "Notizen"
    UserFoldersRoot,  // "Datensicherung", above the user's own folders
    Folder,           // a user folder, closed
    FolderOpen,       // a user folder, open
    EncryptedFolder,
    ServerHeaders,    // the folder of message headers left on the server

    // message list rows
    MessageUnread,
    MessageRead,
    MessageAnswered,
    MessageForwarded,
    MessageNoSender,
    MessageAttachment,
    MessageFlagged,
    MessageHeadersOnlyUnread,  // only the headers fetched, not read yet
    MessageServerRule,         // a header on the server that a rule matches
    MessageDeleteOnServer,     // a header on the server that a rule deletes there

    // tool bar and menu actions
    NewMail,
    Reply,
    ReplyAll,
    Forward,
    ReceiveAll,
    SendAll,
    Delete,
    Undo,
    Print,
    Search,
    MarkRead,
    MarkUnread,
    Flag,
    CopyMessage,
    MoveMessage,
    Refresh,
    NewFolder,
    RenameFolder,
    DeleteFolder,
    Compact,
    Lock,             // encrypt / lock a folder
    Unlock,
    Expand,           // expand the folder tree
    FolderPane,       // show or hide the folder pane
    GridLines,
    HeaderLines,
    Images,
    PreviewPane,
    Columns,
    AddressBook,
    SwitchUser,
    Quit,
    Options,
    Accounts,         // the accounts window
    LeaveOnServer,    // an account that leaves its mail on the server ("Nur Mailkopien")

    // tray
    TrayIdle,
    TrayTransfer,
    TrayNewMail,

    // the program's window icon
    Program,
};

// Every value above, in declaration order.
QList<AppIcon> allAppIcons();

// The icon to show. Cheap enough to call for every painted row.
QIcon appIcon(AppIcon which);

// The freedesktop icon name asked of the theme; empty when we always use our own picture.
QString appIconThemeName(AppIcon which);

// Our own picture in the Qt resources (":/tarvio/icons/....svg"); never empty.
QString appIconResource(AppIcon which);

// Call once after the QApplication exists. Adds the system icon directories when the platform
// named none (bare window managers, the offscreen platform), picks "breeze" when the desktop
// named no theme or only "hicolor", and makes "breeze" the fallback for names a theme lacks.
void installIconTheme();

} // namespace tarvio
