// The widgets of the main window: panes, lists, preview, actions, menus, tool bars,
// status bar and tray icon.

#include "mainwindow/MailViews.h"
#include "mainwindow/TfmTarvio.h"

#include "read/images/ImageLoader.h"
#include "read/save/widgets/RawTextWindow.h"
#include "transport/log/TransferLog.h"
#include "read/widgets/HtmlView.h"
#include "read/widgets/MailPreview.h"

#include "controls/TKaExtListView.h"
#include "icons/AppIcon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

// Runs an action's work and catches any std::exception, decoding its what() text with the local
// 8-bit codec and passing it to ApplicationEvents1Exception, so the event loop sees no exception
// from a menu or shortcut. Exceptions of other types are not caught here and propagate to the
// caller.
void TfmTarvio::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        ApplicationEvents1Exception(QString::fromLocal8Bit(e.what()));
    }
}

// Creates one window-owned action and registers it under its object name in m_actions, which is
// how action() and the menu and tool bar builders find it later. The icon and the shortcut are set
// only when they are non-empty. The handler, when one is given, is wrapped in guarded so its
// exceptions are reported rather than thrown.
QAction *TfmTarvio::addAction(const char *name, const QString &caption, const QIcon &icon,
                              std::function<void()> handler, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!icon.isNull())
        a->setIcon(icon);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // The handler is captured by value in the lambda, so it stays alive as long as the connection
    // does.
    if (handler)
        connect(a, &QAction::triggered, this, [this, handler] { guarded(handler); });
    // Qualified call to the base class, because this class's own addAction takes different
    // arguments. Registering the action on the window keeps its shortcut active even when the
    // action sits only in a hidden tool bar or in no menu.
    QMainWindow::addAction(a);
    m_actions.insert(a->objectName(), a);
    return a;
}

// Builds every named action that the menus, tool bars and tray refer to, so it must run before
// buildMenus, buildToolBars and buildTray. Lambdas that look up other actions through action() do
// so at trigger time, so the order of creation within this method does not matter for them.
void TfmTarvio::buildActions()
{
    // Message
    addAction("cSend", tr("Neue Mail"), appIcon(AppIcon::NewMail), [this] {
        // Each hook is an optional callback; when it is empty, the action silently does nothing.
        if (hooks.startCompose)
            hooks.startCompose(3, QString());
    }, QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction("cAnswer", tr("Antworten"), appIcon(AppIcon::Reply), [this] { Answer(1); },
              QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction("cAnswerAll", tr("Allen antworten"), appIcon(AppIcon::ReplyAll), [this] { Answer(2); },
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    addAction("cWeiterleiten", tr("Weiterleiten"), appIcon(AppIcon::Forward), [this] { Answer(3); },
              QKeySequence(Qt::CTRL | Qt::Key_L));
    addAction("cPopThread", tr("Alle empfangen"), appIcon(AppIcon::ReceiveAll), [this] {
        // Receiving starts only when m_busy reports idle, so pressing the shortcut again during a
        // running transfer is ignored.
        if (hooks.receiveAll && m_busy.IsIdle())
            hooks.receiveAll(false);
    }, QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction("cSendMailOutAll", tr("Alle senden"), appIcon(AppIcon::SendAll), [this] { SendenPostAusgang(true); },
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    addAction("cSendMailOut", tr("Einzeln senden"), appIcon(AppIcon::Outbox), [this] { SendenPostAusgang(false); });
    // Unlike the plain receive actions, this one calls the receive hook without the idle check. It
    // then always queues sending of the whole outbox, even when no receive hook is set.
    addAction("cSendMailOutAllExecute", tr("Alle empfangen und senden"), appIcon(AppIcon::ReceiveAll), [this] {
        if (hooks.receiveAll)
            hooks.receiveAll(false);
        SendenPostAusgang(true);
    });
    // Same idle-guarded receive as cPopThread, but passes true to the hook, which is the
    // header-only variant named in the caption.
    addAction("cPopThreadHeader", tr("Alle empfangen (nur Kopfzeilen)"), appIcon(AppIcon::ServerHeaders), [this] {
        if (hooks.receiveAll && m_busy.IsIdle())
            hooks.receiveAll(true);
    }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
    addAction("cDelete", tr("Löschen"), appIcon(AppIcon::Delete), [this] { cDeleteExecute(); },
              QKeySequence(Qt::Key_Delete));
    addAction("cWiderrufen", tr("Widerrufen"), appIcon(AppIcon::Undo), [this] { cWiderrufenExecute(); },
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    addAction("cUp", tr("Vorherige"), QIcon::fromTheme(QStringLiteral("go-up")), [this] { cUpDown(false); });
    addAction("cDown", tr("Nächste"), QIcon::fromTheme(QStringLiteral("go-down")), [this] { cUpDown(true); });
    // The tool bar button toggles by reading another action's enabled state. If marking as unread
    // is currently enabled, it marks unread; otherwise it marks read. Its behaviour therefore
    // follows whatever code keeps cSetFlagReadNo enabled or disabled.
    addAction("cSetFlagDummy", tr("Kennzeichnen"), appIcon(AppIcon::MarkRead), [this] {
        SetFlag(action(QStringLiteral("cSetFlagReadNo"))->isEnabled() ? FlagType::Unread : FlagType::Read);
    });
    addAction("cSetFlagReadNo", tr("Ungelesen"), appIcon(AppIcon::MarkUnread), [this] { SetFlag(FlagType::Unread); });
    addAction("cSetFlagRead", tr("Gelesen"), appIcon(AppIcon::MarkRead), [this] { SetFlag(FlagType::Read); },
              QKeySequence(Qt::CTRL | Qt::Key_G));
    addAction("CSetFlagAnswer", tr("Beantwortet"), appIcon(AppIcon::MessageAnswered), [this] { SetFlag(FlagType::Answered); });
    addAction("cSetFlagWeiter", tr("Weitergeleitet"), appIcon(AppIcon::MessageForwarded), [this] { SetFlag(FlagType::Forwarded); });
    addAction("cSetFlagReadNoAll", tr("Alle als ungelesen"), appIcon(AppIcon::MarkUnread), [this] { SetFlagAll(FlagType::Unread); });
    addAction("cSetFlagReadAll", tr("Alle als gelesen"), appIcon(AppIcon::MarkRead), [this] { SetFlagAll(FlagType::Read); });
    addAction("cMarked", tr("Markieren"), appIcon(AppIcon::Flag), [this] { cMarkedExecute(); });
    addAction("cMailCopy", tr("Nachricht kopieren"), appIcon(AppIcon::CopyMessage), [this] { MailCopyMove(true); },
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    addAction("cMailMove", tr("Nachricht verschieben"), appIcon(AppIcon::MoveMessage), [this] { MailCopyMove(false); },
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    addAction("cSelectAll", tr("Alle markieren"), QIcon::fromTheme(QStringLiteral("edit-select-all")), [this] {
        // The list gets select-all when it has focus or when the plain-text preview lacks it. Only
        // a focused plain view (with an unfocused list) selects preview text; the HTML view is
        // never the target here.
        if (m_mailView->hasFocus() || !m_plain->hasFocus())
            m_mailView->selectAll();
        else
            m_plain->selectAll();
    }, QKeySequence(Qt::CTRL | Qt::Key_A));
    addAction("cTrimQout", tr("\">\" Zeichen entfernen"), QIcon(), [this] { cTrimQoutExecute(); });
    addAction("cDeleteAttach", tr("Anhang löschen"), appIcon(AppIcon::Delete), [this] { cDeleteAttachExecute(); });
    addAction("aShowHeader", tr("Header anzeigen"), QIcon::fromTheme(QStringLiteral("view-list-text")),
              [this] { aShowHeaderExecute(); });
    addAction("cImageSave", tr("Bild speichern unter..."), QIcon::fromTheme(QStringLiteral("document-save-as")),
              [this] { cImageSaveExecute(); });
    addAction("cSaveAttachAs", tr("Anhang speichern..."), QIcon::fromTheme(QStringLiteral("document-save-as")),
              [this] { cSaveAttachAsExecute(); });
    addAction("cShowRaw", tr("Rohmail"), QIcon::fromTheme(QStringLiteral("text-x-generic")), [this] { cShowRawExecute(); },
              QKeySequence(Qt::CTRL | Qt::Key_F3));
    addAction("cShowProtokoll", tr("Protokoll"), QIcon::fromTheme(QStringLiteral("text-x-log")),
              [this] { ShowLogWindow(this, LogKind::Transfer); });
    addAction("cShowProtocolFilter", tr("Filterprotokoll"), QIcon(), [this] { ShowLogWindow(this, LogKind::Filter); });
    addAction("cShowProtocolAdvanced", tr("Sende- und Empfangsprotokoll"), QIcon(),
              [this] { ShowLogWindow(this, LogKind::Server); });
    addAction("cShowAsText", tr("Als Text anzeigen"), QIcon::fromTheme(QStringLiteral("text-plain")),
              [this] { cShowAsExecute(false); }, QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction("cShowAsHtml", tr("Als HTML anzeigen"), QIcon::fromTheme(QStringLiteral("text-html")),
              [this] { cShowAsExecute(true); }, QKeySequence(Qt::CTRL | Qt::Key_H));
    addAction("cAddAddr", tr("Zum Adressbuch hinzufügen"), appIcon(AppIcon::AddressBook), [this] { cAddAddrExecute(); },
              QKeySequence(Qt::CTRL | Qt::Key_B));
    addAction("cCopyAddress", tr("Adresse kopieren"), appIcon(AppIcon::CopyMessage), [this] { cCopyAddressExecute(); },
              QKeySequence(Qt::CTRL | Qt::Key_M));
    addAction("cToWhitelist", tr("zur Whiteliste hinzufügen"), QIcon::fromTheme(QStringLiteral("mail-mark-notjunk"), appIcon(AppIcon::MarkRead)),
              [this] { senderActionExecute(SenderAction::WhiteList); });
    addAction("cToJunkList", tr("Domainname zur Junkliste hinzufügen"), QIcon::fromTheme(QStringLiteral("mail-mark-junk"), appIcon(AppIcon::Delete)),
              [this] { senderActionExecute(SenderAction::JunkList); }, QKeySequence(Qt::CTRL | Qt::Key_J));
    addAction("cBlockAbsAdd", tr("Absender blockieren"), QIcon::fromTheme(QStringLiteral("im-ban-user"), appIcon(AppIcon::Delete)),
              [this] { senderActionExecute(SenderAction::BlockSender); });
    // Views
    addAction("cViewAllMails", tr("Alle Nachrichten anzeigen"), QIcon(), [this] { cViewMails(true); })->setCheckable(true);
    addAction("cViewUnRead", tr("Ungelesene Nachrichten"), QIcon(), [this] { cViewMails(false); })->setCheckable(true);
    action(QStringLiteral("cViewAllMails"))->setChecked(true);
    // The returned action is used directly to make the toggle actions checkable.
    addAction("cToggleHeader", tr("Kopfzeilen"), appIcon(AppIcon::HeaderLines), [this] { cToggleHeaderExecute(); })->setCheckable(true);
    addAction("cToggleGridlines", tr("Gitterlinien"), appIcon(AppIcon::GridLines), [this] { cToggleGridlinesExecute(); })->setCheckable(true);
    addAction("cToggleFolderWindow", tr("Ordnerfenster"), appIcon(AppIcon::FolderPane), [this] { cToggleFolderWindowExecute(); })->setCheckable(true);
    addAction("cNoPreview", tr("Vorschaufenster"), appIcon(AppIcon::PreviewPane), [this] { cNoPreviewExecute(); },
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V))->setCheckable(true);
    addAction("cInsertImage", tr("Bilder dazuladen"), appIcon(AppIcon::Images), [this] {
        // The setting is the source of truth: it is flipped, flagged as changed, and the check
        // mark is then set from it. That keeps the action and the setting in step even if they had
        // drifted apart.
        m_settings.HtmlImage = !m_settings.HtmlImage;
        m_settings.Changed = true;
        action(QStringLiteral("cInsertImage"))->setChecked(m_settings.HtmlImage);
        // On: the images of the shown message come now; off: the downloads stop.
        if (m_imageLoader) {
            if (m_settings.HtmlImage)
                m_imageLoader->loadAll();
            else
                m_imageLoader->StopInsertImage();
        }
    })->setCheckable(true);
    addAction("cShowContactWindow", tr("Kontaktfenster"), appIcon(AppIcon::AddressBook), [this] {
        // Showing the contact pane does not fill it directly. Instead it sets ContactsPending and
        // raises idle processing, which defers the contact work. Hiding the pane only hides it.
        m_settings.ActivateContact = !m_settings.ActivateContact;
        m_settings.Changed = true;
        m_contactPane->setVisible(m_settings.ActivateContact);
        action(QStringLiteral("cShowContactWindow"))->setChecked(m_settings.ActivateContact);
        if (m_settings.ActivateContact) {
            m_idle.ContactsPending = true;
            raiseIdle();
        }
    })->setCheckable(true);
    addAction("cResetUsageData", tr("Zurücksetzen"), QIcon::fromTheme(QStringLiteral("edit-reset")), [this] {
        // QMainWindow::removeToolBar also hides a bar. The bars are removed and re-added in the
        // order standard then extra, which restores their default placement in the top area. The
        // later show and hide calls then give the final visibility: standard shown, extra hidden.
        m_standardBar->setVisible(true);
        m_extraBar->setVisible(false);
        removeToolBar(m_standardBar);
        removeToolBar(m_extraBar);
        addToolBar(Qt::TopToolBarArea, m_standardBar);
        addToolBar(Qt::TopToolBarArea, m_extraBar);
        m_standardBar->show();
        m_extraBar->hide();
        // With a store present, the file main.am is also deleted from the user data directory.
        if (m_store)
            QFile::remove(m_store->UserDataDir() + QStringLiteral("main.am"));
    });
    // Folders
    addAction("cAddnode", tr("Neu"), appIcon(AppIcon::NewFolder), [this] { cAddnodeExecute(); });
    addAction("cRenameNode", tr("Umbenennen"), appIcon(AppIcon::RenameFolder), [this] { cRenameNodeExecute(); });
    addAction("cRemoveNode", tr("Ordner löschen"), appIcon(AppIcon::DeleteFolder), [this] { cRemoveNodeExecute(); });
    addAction("cSortNode", tr("Sortieren"), QIcon::fromTheme(QStringLiteral("view-sort-ascending")), [this] { cSortNodeExecute(); });
    addAction("cExpandnode", tr("Expandieren"), appIcon(AppIcon::Expand), [this] {
        // Both m_tree and the folder view are expanded, so the two stay consistent.
        m_tree.expandAll();
        m_folderView->expandAll();
    });
    // Refresh reloads whatever folder is currently selected by passing it to OrdnerChange again.
    addAction("cOrdnerRefresh", tr("Aktualisieren"), appIcon(AppIcon::Refresh), [this] { OrdnerChange(selectedFolder()); },
              QKeySequence(Qt::Key_F5));
    addAction("cCompress", tr("Alle Ordner komprimieren"), appIcon(AppIcon::Compact), [this] { cCompressExecute(); });
    addAction("cCompressOne", tr("Ordner komprimieren"), appIcon(AppIcon::Compact), [this] { cCompressOneExecute(); });
    addAction("cSperren", tr("Sperren"), appIcon(AppIcon::Lock), [this] { cLockExecute(true); });
    addAction("cEntsperren", tr("Entsperren"), appIcon(AppIcon::Unlock), [this] { cLockExecute(false); });
    addAction("cLeerenDelete", tr("Ordner \"gelöschte Mails\" leeren"), appIcon(AppIcon::Trash), [this] {
        // Emptying works through the ordinary delete path. The list is focused, all rows are
        // selected, and cDeleteExecute then acts on that selection of the folder the list
        // currently shows.
        m_mailView->setFocus();
        m_mailView->selectAll();
        cDeleteExecute();
    });
    addAction("cOrdnerLeeren", tr("Ordner leeren"), appIcon(AppIcon::Trash), [this] { cOrdnerLeerenExecute(); });
    addAction("cRestore", tr("Restaurieren"), QIcon::fromTheme(QStringLiteral("document-revert")), [this] { cRestoreExecute(); });
    addAction("cUndeleteNode", tr("gelöschte wiederherstellen"), appIcon(AppIcon::Undo), [this] { cUndeleteNodeExecute(); });
    addAction("cProperty", tr("Eigenschaften"), QIcon::fromTheme(QStringLiteral("document-properties"), appIcon(AppIcon::Options)),
              [this] { cPropertyExecute(); }, QKeySequence(Qt::CTRL | Qt::Key_F8));
    // Program
    addAction("cClose", tr("Beenden"), appIcon(AppIcon::Quit), [this] { close(); },
              QKeySequence(Qt::ALT | Qt::Key_F4));
    // The returned pointer is kept in m_userChangeAction so other code can reach this action
    // without a name lookup.
    m_userChangeAction = addAction("cUserChange", tr("Benutzer wechseln"), appIcon(AppIcon::SwitchUser),
                                   [this] { cUserChangeExecute(); });
    // Accounts
    addAction("cSetKonten", tr("Konten"), appIcon(AppIcon::Accounts), [this] {
        if (hooks.showAccounts)
            hooks.showAccounts();
    }, QKeySequence(Qt::CTRL | Qt::Key_K));
    addAction("cConnectTest", tr("Verbindungstest"), QIcon::fromTheme(QStringLiteral("network-wired")), [this] {
        if (hooks.connectionTest)
            hooks.connectionTest();
    });
    addAction("cAccountSelect", tr("Transferkonten auswählen"), appIcon(AppIcon::LeaveOnServer), [this] {
        if (hooks.chooseAccounts && m_busy.IsIdle())
            hooks.chooseAccounts();
    });
    addAction("aToggleTrayMenuOnline", tr("Autom. Empfang"), QIcon(), [this] {
        // The choice follows the timer's real state, not the check mark. A trigger therefore stops
        // a running timer or starts a stopped one, whatever the check mark shows. m_intervalTimer
        // must exist before this action fires.
        if (m_intervalTimer->isActive())
            StopTimer();
        else
            StartTimer();
    })->setCheckable(true);
}

// Arranges the registered actions into the menu bar and the two pop-up menus, so buildActions must
// have run first. One action can appear in several menus; for example, cWiderrufen is in both Edit
// and Message, and cUserChange is in both File and Extras. Its state and shortcut are shared
// across all of them.
void TfmTarvio::buildMenus()
{
    const auto a = [this](const char *name) { return action(QString::fromLatin1(name)); };
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(tr("&Datei"));
    file->addAction(a("cUserChange"));
    file->addSeparator();
    file->addAction(a("cProperty"));
    file->addSeparator();
    file->addAction(a("cClose"));

    QMenu *edit = bar->addMenu(tr("&Bearbeiten"));
    edit->addAction(a("cWiderrufen"));
    edit->addAction(a("cSelectAll"));
    edit->addSeparator();
    QMenu *go = edit->addMenu(tr("Gehe zu Nachricht..."));
    go->addAction(a("cUp"));
    go->addAction(a("cDown"));
    edit->addAction(a("cTrimQout"));

    QMenu *transfer = bar->addMenu(tr("&Transfer"));
    transfer->addAction(a("cPopThread"));
    transfer->addAction(a("cPopThreadHeader"));
    transfer->addSeparator();
    transfer->addAction(a("cSendMailOutAll"));
    transfer->addAction(a("cSendMailOut"));
    transfer->addAction(a("cSendMailOutAllExecute"));
    transfer->addSeparator();
    transfer->addAction(a("cAccountSelect"));
    transfer->addAction(a("cConnectTest"));

    QMenu *view = bar->addMenu(tr("&Ansicht"));
    QMenu *current = view->addMenu(tr("Aktuelle Ansicht..."));
    current->addAction(a("cViewAllMails"));
    current->addAction(a("cViewUnRead"));
    QMenu *bars = view->addMenu(tr("Symbolleiste"));
    // These two check items are created by the menu rather than by addAction. They have no guarded
    // handler and are not added to the window; they are only entered into m_actions afterwards so
    // action() can find them.
    QAction *standard = bars->addAction(tr("Standard"));
    standard->setObjectName(QStringLiteral("pmCoolbarStandard"));
    standard->setCheckable(true);
    QAction *extra = bars->addAction(tr("Extra"));
    extra->setObjectName(QStringLiteral("pmCoolbarExtra"));
    extra->setCheckable(true);
    bars->addAction(a("cResetUsageData"));
    connect(standard, &QAction::toggled, this, [this](bool on) { m_standardBar->setVisible(on); });
    connect(extra, &QAction::toggled, this, [this](bool on) { m_extraBar->setVisible(on); });
    // Visibility can change without these items, through the tool bar context menu or the reset
    // action, so the check marks are re-read from the bars each time the menu opens. Setting them
    // emits toggled, which calls setVisible with the same value and changes nothing.
    connect(bars, &QMenu::aboutToShow, this, [this, standard, extra] {
        standard->setChecked(m_standardBar->isVisible());
        extra->setChecked(m_extraBar->isVisible());
    });
    m_actions.insert(standard->objectName(), standard);
    m_actions.insert(extra->objectName(), extra);
    QMenu *show = view->addMenu(tr("Anzeigen..."));
    show->addAction(a("cShowRaw"));
    show->addAction(a("aShowHeader"));
    show->addSeparator();
    show->addAction(a("cShowAsText"));
    show->addAction(a("cShowAsHtml"));
    show->addSeparator();
    show->addAction(a("cToggleHeader"));
    show->addAction(a("cToggleGridlines"));
    show->addAction(a("cInsertImage"));
    show->addAction(a("cShowContactWindow"));
    QMenu *logs = view->addMenu(tr("Protokolle..."));
    logs->addAction(a("cShowProtokoll"));
    logs->addAction(a("cShowProtocolFilter"));
    logs->addAction(a("cShowProtocolAdvanced"));
    view->addAction(a("cNoPreview"));
    view->addAction(a("cToggleFolderWindow"));

    QMenu *folders = bar->addMenu(tr("&Ordner"));
    folders->addAction(a("cOrdnerRefresh"));
    folders->addSeparator();
    folders->addAction(a("cAddnode"));
    folders->addAction(a("cRenameNode"));
    folders->addAction(a("cSortNode"));
    folders->addAction(a("cExpandnode"));
    folders->addSeparator();
    folders->addAction(a("cRemoveNode"));
    folders->addAction(a("cLeerenDelete"));
    folders->addSeparator();
    QMenu *compress = folders->addMenu(tr("Komprimieren..."));
    compress->addAction(a("cCompressOne"));
    compress->addAction(a("cCompress"));
    folders->addAction(a("cUndeleteNode"));
    folders->addAction(a("cRestore"));
    folders->addSeparator();
    folders->addAction(a("cSperren"));
    folders->addAction(a("cEntsperren"));

    // The notes menu is created empty and with its menu bar entry hidden. The pointer is kept in
    // m_notesMenu.
    m_notesMenu = bar->addMenu(tr("&Notiz"));
    m_notesMenu->menuAction()->setVisible(false);

    m_messageMenu = bar->addMenu(tr("&Nachricht"));
    m_messageMenu->addAction(a("cSend"));
    m_messageMenu->addAction(a("cDelete"));
    m_messageMenu->addAction(a("cWiderrufen"));
    m_messageMenu->addSeparator();
    m_messageMenu->addAction(a("cAnswer"));
    m_messageMenu->addAction(a("cAnswerAll"));
    m_messageMenu->addAction(a("cWeiterleiten"));
    m_messageMenu->addSeparator();
    m_messageMenu->addAction(a("cMarked"));
    QMenu *flags = m_messageMenu->addMenu(tr("Kennzeichnen..."));
    // The Kennzeichnen submenu created here is reused as-is in the list pop-up below.
    for (const char *name : {"cSetFlagReadNo", "cSetFlagRead", "CSetFlagAnswer", "cSetFlagWeiter"})
        flags->addAction(a(name));
    flags->addSeparator();
    flags->addAction(a("cSetFlagReadNoAll"));
    flags->addAction(a("cSetFlagReadAll"));
    QMenu *sender = m_messageMenu->addMenu(tr("Absender..."));
    sender->addAction(a("cAddAddr"));
    sender->addAction(a("cCopyAddress"));
    sender->addAction(a("cToWhitelist"));
    sender->addAction(a("cToJunkList"));
    sender->addSeparator();
    sender->addAction(a("cBlockAbsAdd"));
    QMenu *showAs = m_messageMenu->addMenu(tr("Anzeigen..."));
    showAs->addAction(a("cShowAsText"));
    showAs->addAction(a("cShowAsHtml"));
    m_messageMenu->addSeparator();
    m_messageMenu->addAction(a("cSaveAttachAs"));
    m_messageMenu->addAction(a("cDeleteAttach"));
    m_messageMenu->addSeparator();
    m_messageMenu->addAction(a("cMailCopy"));
    m_messageMenu->addAction(a("cMailMove"));

    QMenu *extras = bar->addMenu(tr("E&xtras"));
    extras->addAction(a("cUserChange"));
    extras->addAction(a("cSetKonten"));

    // Pop-up menus of the list and the tree.
    m_mailPopup = new QMenu(this);
    for (const char *name : {"cSend", "cDelete", "cWiderrufen"})
        m_mailPopup->addAction(a(name));
    m_mailPopup->addSeparator();
    for (const char *name : {"cAnswer", "cAnswerAll", "cWeiterleiten"})
        m_mailPopup->addAction(a(name));
    m_mailPopup->addSeparator();
    m_mailPopup->addAction(a("cMarked"));
    m_mailPopup->addMenu(flags);
    m_mailPopup->addMenu(sender);
    m_mailPopup->addSeparator();
    m_mailPopup->addAction(a("cMailCopy"));
    m_mailPopup->addAction(a("cMailMove"));

    m_folderPopup = new QMenu(this);
    for (const char *name : {"cAddnode", "cSortNode", "cRenameNode", "cExpandnode"})
        m_folderPopup->addAction(a(name));
    m_folderPopup->addSeparator();
    for (const char *name : {"cRemoveNode", "cOrdnerLeeren", "cLeerenDelete"})
        m_folderPopup->addAction(a(name));
    m_folderPopup->addSeparator();
    m_folderPopup->addMenu(compress);
    m_folderPopup->addAction(a("cUndeleteNode"));
    m_folderPopup->addAction(a("cRestore"));
    m_folderPopup->addSeparator();
    m_folderPopup->addAction(a("cSperren"));
    m_folderPopup->addAction(a("cEntsperren"));
    m_folderPopup->addSeparator();
    m_folderPopup->addAction(a("cProperty"));
}

// Builds the two tool bars from registered actions, so buildActions must run first. The standard
// bar uses text beside the icon by default, and each button is then set to captioned or icon-only
// by one of the two helpers. The extra bar is icon-only and starts hidden.
void TfmTarvio::buildToolBars()
{
    const auto a = [this](const char *name) { return action(QString::fromLatin1(name)); };
    m_standardBar = new QToolBar(tr("Standard"), this);
    m_standardBar->setObjectName(QStringLiteral("ATBStandard"));
    m_standardBar->setIconSize(QSize(22, 22));
    m_standardBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_standardBar->setMinimumHeight(26);
    const auto withCaption = [this](QAction *act) {
        m_standardBar->addAction(act);
        // widgetForAction returns the button the tool bar made for the action just added. The cast
        // is checked, so a non-button widget is simply left with its default style.
        if (auto *button = qobject_cast<QToolButton *>(m_standardBar->widgetForAction(act)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    };
    const auto iconOnly = [this](QAction *act) {
        m_standardBar->addAction(act);
        if (auto *button = qobject_cast<QToolButton *>(m_standardBar->widgetForAction(act)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    };
    withCaption(a("cSend"));
    iconOnly(a("cAnswer"));
    iconOnly(a("cAnswerAll"));
    iconOnly(a("cWeiterleiten"));
    m_standardBar->addSeparator();
    withCaption(a("cPopThread"));
    // The receive button gets a drop-down: clicking the main part triggers cPopThread, while the
    // arrow opens a menu with header-only receive and receive-and-send. The menu is parented to
    // the button, so it is destroyed together with the button.
    if (auto *button = qobject_cast<QToolButton *>(m_standardBar->widgetForAction(a("cPopThread")))) {
        auto *receiveMenu = new QMenu(button);
        receiveMenu->addAction(a("cPopThread"));
        receiveMenu->addAction(a("cPopThreadHeader"));
        receiveMenu->addSeparator();
        receiveMenu->addAction(a("cSendMailOutAllExecute"));
        button->setMenu(receiveMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    iconOnly(a("cSendMailOutAll"));
    m_standardBar->addSeparator();
    withCaption(a("cDelete"));
    iconOnly(a("cWiderrufen"));
    iconOnly(a("cSetFlagDummy"));
    iconOnly(a("cMarked"));
    m_standardBar->addSeparator();
    iconOnly(a("cMailMove"));
    iconOnly(a("cOrdnerRefresh"));
    m_standardBar->addSeparator();
    iconOnly(a("cUserChange"));
    iconOnly(a("cClose"));
    // Adding the standard bar before the extra bar fixes their order in the top area, which is the
    // same order the reset action restores.
    addToolBar(Qt::TopToolBarArea, m_standardBar);

    m_extraBar = new QToolBar(tr("Extra"), this);
    m_extraBar->setObjectName(QStringLiteral("ATBExtra"));
    m_extraBar->setIconSize(QSize(22, 22));
    m_extraBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_extraBar->addAction(a("cShowAsText"));
    m_extraBar->addAction(a("cShowAsHtml"));
    m_extraBar->addAction(a("cToWhitelist"));
    m_extraBar->addAction(a("cToJunkList"));
    m_extraBar->addSeparator();
    for (const char *name : {"cToggleHeader", "cToggleGridlines", "cMarked"})
        m_extraBar->addAction(a(name));
    m_extraBar->addSeparator();
    m_extraBar->addAction(a("cSetKonten"));
    m_extraBar->addSeparator();
    m_extraBar->addAction(a("cUp"));
    m_extraBar->addAction(a("cDown"));
    addToolBar(Qt::TopToolBarArea, m_extraBar);
    // The extra bar is hidden after being added, so it starts invisible but can be shown from the
    // Symbolleiste menu or the tool bar context menu.
    m_extraBar->hide();

    // The right-click menu of the tool bars shows and hides them.
    for (QToolBar *toolBar : {m_standardBar, m_extraBar})
        toolBar->toggleViewAction()->setText(toolBar->windowTitle());
}

// Builds three status labels and a progress gauge. Label 0 is a normal widget with stretch 1 on
// the left, so a temporary status bar message can cover it. Labels 1 and 2 are permanent widgets
// on the right with a minimum width of 120. The gauge is permanent too, placed after them, capped
// at 100 wide, shows no text, and starts hidden.
void TfmTarvio::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    m_statusPanels[1]->setAlignment(Qt::AlignCenter);
    m_statusPanels[1]->setMinimumWidth(120);
    m_statusPanels[2]->setMinimumWidth(120);
    bar->addWidget(m_statusPanels[0], 1);
    bar->addPermanentWidget(m_statusPanels[1]);
    bar->addPermanentWidget(m_statusPanels[2]);
    m_gauge = new QProgressBar(bar);
    m_gauge->setObjectName(QStringLiteral("StatusGauge"));
    m_gauge->setMaximumWidth(100);
    m_gauge->setTextVisible(false);
    m_gauge->hide();
    bar->addPermanentWidget(m_gauge);
}

QString TfmTarvio::statusText(int panel) const
{
    // Guards both the index and the pointer, so a call made before buildStatusBar, or with an
    // index such as 3 or -1, returns an empty string instead of crashing.
    if (panel < 0 || panel > 2 || !m_statusPanels[panel])
        return {};
    return m_statusPanels[panel]->text();
}

QString TfmTarvio::headerLine(int line) const
{
    return line == 1 ? m_headerLine1->text() : m_headerLine2->text();
}

// Assembles the central widget from three splitters. The folder tree sits over the contact pane on
// the left, and the stacked lists sit over the preview on the right. The preview pane's
// sub-widgets are cached in members for direct access by other code. Initial splitter sizes are
// set at the end.
void TfmTarvio::buildWidgets()
{
    // Left: the folder tree over the contact pane.
    m_contactSplitter = new QSplitter(Qt::Vertical);
    m_contactSplitter->setObjectName(QStringLiteral("PnlOrdner"));
    // Neither child of this splitter can be dragged down to zero height.
    m_contactSplitter->setChildrenCollapsible(false);
    m_folderView = new FolderTreeView;
    m_folderView->setObjectName(QStringLiteral("Ordner"));
    m_contactSplitter->addWidget(m_folderView);
    m_contactPane = new QWidget;
    m_contactPane->setObjectName(QStringLiteral("PnlKontakt"));
    auto *contactLayout = new QVBoxLayout(m_contactPane);
    contactLayout->setContentsMargins(0, 0, 0, 0);
    contactLayout->setSpacing(2);
    auto *contactBar = new QHBoxLayout;
    m_contactButton = new QToolButton;
    m_contactButton->setObjectName(QStringLiteral("tbKontaktButton"));
    m_contactButton->setText(tr("(Alle)"));
    m_contactButton->setPopupMode(QToolButton::InstantPopup);
    m_contactButton->setMenu(new QMenu(m_contactButton));
    auto *contactClose = new QToolButton;
    contactClose->setObjectName(QStringLiteral("aContactClose"));
    contactClose->setIcon(QIcon::fromTheme(QStringLiteral("window-close"), appIcon(AppIcon::Quit)));
    contactClose->setAutoRaise(true);
    // The close button hides the pane and mirrors the hide half of cShowContactWindow by clearing
    // the setting, marking it changed and unchecking the action. Unlike that action, it does not
    // trigger one.
    connect(contactClose, &QToolButton::clicked, this, [this] {
        m_contactPane->hide();
        m_settings.ActivateContact = false;
        m_settings.Changed = true;
        action(QStringLiteral("cShowContactWindow"))->setChecked(false);
    });
    contactBar->addWidget(m_contactButton, 1);
    contactBar->addWidget(contactClose);
    contactLayout->addLayout(contactBar);
    m_contactList = new TKaExtListView;
    m_contactList->setObjectName(QStringLiteral("lvContact"));
    m_contactList->setRootIsDecorated(false);
    auto *contacts = new QStandardItemModel(0, 5, m_contactList);
    contacts->setHorizontalHeaderLabels({tr("Anzeige"), tr("Name"), tr("Adresse"), tr("Homepage"), tr("Datensatz")});
    m_contactList->setModel(contacts);
    // Name and address fit the pane's width at the first start.
    m_contactList->applyColumnWidths({90, 0, 110, 0, 0});
    contactLayout->addWidget(m_contactList);
    m_contactSplitter->addWidget(m_contactPane);
    // Stretch factor 1 on the folder tree gives it all of the extra height when the window grows.
    m_contactSplitter->setStretchFactor(0, 1);
    m_contactPane->hide();

    // Right: the lists over the preview.
    m_listPages = new QStackedWidget;
    m_listPages->setObjectName(QStringLiteral("pcHeader"));
    m_mailView = new MailListView;
    m_mailView->setObjectName(QStringLiteral("Mails"));
    m_rowDelegate = new ListRowDelegate(m_mailView);
    // The delegate gets the row icon from rowIcon and draws rows bold when the model's UnreadRole
    // is true.
    m_rowDelegate->iconOf = [this](const QModelIndex &index) { return rowIcon(index); };
    m_rowDelegate->boldOf = [](const QModelIndex &index) { return index.data(TMailListModel::UnreadRole).toBool(); };
    m_mailView->setItemDelegate(m_rowDelegate);
    // The mail list calls this to page the preview down. Only the plain-text view is scrolled; the
    // HTML view is not.
    m_mailView->pageDownPreview = [this] {
        if (QScrollBar *bar = m_plain->verticalScrollBar())
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    };
    m_listPages->addWidget(m_mailView);
    m_notesView = new TKaExtListView;
    m_notesView->setObjectName(QStringLiteral("Notizen"));
    m_notesView->setRootIsDecorated(false);
    auto *notes = new QStandardItemModel(0, 3, m_notesView);
    notes->setHorizontalHeaderLabels({tr("Betreff"), tr("Erstellt"), tr("geändert")});
    m_notesView->setModel(notes);
    m_notesView->applyColumnWidths({200, 120, 120});
    m_listPages->addWidget(m_notesView);

    m_previewPane = new TMailPreview;
    // m_preview and m_previewPane point to the same widget.
    m_preview = m_previewPane;
    m_headerPanel = m_previewPane->headerPanel();
    m_headerLine1 = m_previewPane->headerLine1();
    m_headerLine2 = m_previewPane->headerLine2();
    m_textPages = m_previewPane->pages();
    m_plain = m_previewPane->plainView();
    m_html = m_previewPane->htmlView();
    m_attachPanel = m_previewPane->attachPanel();
    // The image loader is owned by the window through the unique_ptr. The HTML view receives only
    // a raw pointer, so the loader must outlive the HTML view's use of it.
    m_imageLoader = std::make_unique<TImageLoader>(m_settings);
    m_html->setImageLoader(m_imageLoader.get());

    m_mailsSplitter = new QSplitter(Qt::Vertical);
    m_mailsSplitter->setObjectName(QStringLiteral("PnlMain"));
    m_mailsSplitter->setChildrenCollapsible(false);
    m_mailsSplitter->addWidget(m_listPages);
    m_mailsSplitter->addWidget(m_preview);
    // Stretch factor 1 on the preview means window growth goes to the preview, while the list
    // keeps its height.
    m_mailsSplitter->setStretchFactor(1, 1);

    m_folderSplitter = new QSplitter(Qt::Horizontal);
    m_folderSplitter->setObjectName(QStringLiteral("SplitterFolder"));
    m_folderSplitter->addWidget(m_contactSplitter);
    m_folderSplitter->addWidget(m_mailsSplitter);
    m_folderSplitter->setStretchFactor(1, 1);
    // Only the right side is made non-collapsible. The folder side keeps the splitter default and
    // can be collapsed by dragging.
    m_folderSplitter->setCollapsible(1, false);
    setCentralWidget(m_folderSplitter);

    // First-start sizes: a folder pane wide enough for its names, the list and the preview
    // sharing the height.
    m_folderSplitter->setSizes({210, 990});
    m_mailsSplitter->setSizes({300, 400});
}

// Creates the tray icon with a context menu built from the shared actions. When the system has no
// tray, the method returns early and m_tray is not assigned here.
void TfmTarvio::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("CoolTrayIcon1"));
    m_tray->setIcon(appIcon(AppIcon::TrayIdle));
    // The menu is parented to the window, because QSystemTrayIcon is not a widget and cannot own
    // it.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmMain"));
    menu->addAction(action(QStringLiteral("cSend")));
    menu->addSeparator();
    menu->addAction(action(QStringLiteral("cPopThread")));
    menu->addAction(action(QStringLiteral("aToggleTrayMenuOnline")));
    // Öffnen is a menu-local action not registered in m_actions; it restores the window through
    // CheckRestore.
    menu->addAction(tr("Öffnen"), this, [this] { CheckRestore(); });
    menu->addAction(action(QStringLiteral("cClose")));
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Both a single click (Trigger) and a double click restore the window. A context click is
        // left to Qt, which opens the menu.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            CheckRestore();
    });
    m_tray->show();
}

} // namespace tarvio
