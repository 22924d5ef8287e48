// The main window's work on the folder tree and the message list: the model behind the
// views, the idle pass, the preview, the commands and their enabling, the layout store.

#include "mainwindow/FolderPropertiesDialog.h"
#include "mainwindow/MailViews.h"
#include "mainwindow/TfmTarvio.h"

#include "attach/AttachNames.h"
#include "attach/AttachmentDelete.h"
#include "attach/AttachmentOpen.h"
#include "mime/MsgClient.h"
#include "platform/Text8Bit.h"
#include "mime/HeaderScan.h"
#include "read/images/ImageAddress.h"
#include "read/images/ImageLoader.h"
#include "read/save/MessageProperties.h"
#include "read/save/widgets/PropertyDialog.h"
#include "read/save/widgets/RawTextWindow.h"
#include "read/save/widgets/SaveAttachmentDialog.h"
#include "read/widgets/HtmlView.h"
#include "read/windows/AnswerAsk.h"
#include "read/windows/TfmMailAnsicht.h"
#include "read/widgets/MailPreview.h"

#include "addon/AddOnServices.h"
#include "icons/AppIcon.h"
#include "layout/WindowLayout.h"
#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "store/FolderOperations.h"
#include "store/Maintenance.h"
#include "store/dialogs/ChooseFolderDialog.h"
#include "store/dialogs/CompactionWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QTextDocument>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWindowStateChangeEvent>

namespace tarvio {

namespace {

// Keys of the layout in the settings store. SaveColumns writes only "Columns", while
// RestoreColumns is given both "Columns Default" and "Columns". Each splitter key holds the size
// of one pane, and it is saved only under the conditions set in connectViews and saveLayout.
const QString kColumnsKey = QStringLiteral("Columns");
const QString kColumnsDefaultKey = QStringLiteral("Columns Default");
const QString kSplitterFolderKey = QStringLiteral("Splitter Folder");
const QString kSplitterHeaderKey = QStringLiteral("Splitter Header");
const QString kSplitterContactKey = QStringLiteral("Splitter Contact");

// Design widths of the message list's columns.
const QList<int> kMailColumnWidths = {80, 160, 160, 320, 120, 60};

} // namespace

// --- the model

void TfmTarvio::createModel()
{
    // The store is built first because the list model, the tree model and MailListOperations all
    // work through it. The store keeps the raw pointer m_control has at this moment, so m_control
    // has to be created before this call. The views are given their models further down, so the
    // widgets must exist already.
    m_store = std::make_unique<MailStore>(m_profile.UserDataDir());
    m_store->NoSave = m_profile.NoSave;
    m_store->Control = m_control.get();
    // Status text from the store goes straight to the first panel, so the status bar must be built
    // before any store call reports something.
    m_store->onStatusText = [this](const QString &text) { m_statusPanels[0]->setText(text); };
    // Lines of the transfer log are passed on only when the hook is set; with the hook unset they
    // are dropped.
    m_store->onTransferLog = [this](const QString &category, const QString &text) {
        if (hooks.transferLog)
            hooks.transferLog(category, text);
    };
    // The store learns the tree before any model or operation reads folders through it.
    m_store->setFolderTree(&m_tree);
    // Both models are children of the window, so Qt deletes them together with it.
    m_mailModel = new TMailListModel(this);
    m_folderModel = new TFolderTreeModel(m_tree, this);
    // m_ops holds references to the store, the tree, the list model and the busy lock. It is
    // declared after m_store, m_tree and m_busy, so it is destroyed before everything it refers
    // to.
    m_ops = std::make_unique<MailListOperations>(*m_store, m_tree, *m_mailModel, m_busy);
    // A change to one node only repaints that node's row. A change to the structure goes through
    // refreshTreeView, which keeps the selected folder and makes the next idle pass recompute the
    // actions.
    m_ops->onNodeChanged = [this](const TFolderNode *node) { m_folderModel->nodeChanged(node); };
    m_ops->onTreeChanged = [this] { refreshTreeView(); };

    // setModel creates the views' selection models, and the connections below need them, so this
    // has to come first.
    m_mailView->setModel(m_mailModel);
    m_folderView->setModel(m_folderModel);
    m_folderView->setItemDelegate(new ListRowDelegate(m_folderView));
    // The cast is sound because the delegate was set on the line above.
    auto *treeDelegate = static_cast<ListRowDelegate *>(m_folderView->itemDelegate());
    // The icon is chosen at each paint. The row that is current gets the open-folder icon, so
    // moving the current index is enough to change the picture.
    treeDelegate->iconOf = [this](const QModelIndex &index) {
        return folderIcon(m_folderModel->nodeOf(index), m_folderView->currentIndex() == index);
    };
    // Bold text follows the model's BoldRole and holds no state of its own.
    treeDelegate->boldOf = [](const QModelIndex &index) { return index.data(TFolderTreeModel::BoldRole).toBool(); };

    // The folder change and the row change run inside guarded, so an exception in reading or
    // showing ends at ApplicationEvents1Exception and does not leave the slot.
    connect(m_folderView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { guarded([this] { onFolderCurrentChanged(); }); });
    connect(m_mailView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { guarded([this] { onMailCurrentChanged(); }); });
    // A selection change only marks the actions dirty. Their enabling is recomputed in the next
    // idle pass, and many changes before the timer fires give one single pass.
    connect(m_mailView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_idle.ActionsDirty = true;
        raiseIdle();
    });
    // After a reset the expansion is replayed from node->Expanded. The expanded and collapsed
    // connections in connectViews keep that field up to date.
    connect(m_folderModel, &QAbstractItemModel::modelReset, this, [this] {
        // The view forgets its expansion on a reset: the nodes remember it.
        for (TFolderNode *node : m_tree.preorder())
            m_folderView->setExpanded(m_folderModel->indexOf(node), node->Expanded);
    });
}

void TfmTarvio::connectViews()
{
    // A "mailto:" link in the HTML preview opens the composer in mode 2. Without the hook the
    // click does nothing.
    m_imageLoader->compose = [this](const QString &mailto) {
        if (hooks.startCompose)
            hooks.startCompose(2, mailto);
    };
    // The image loader's progress text goes to the first status panel.
    connect(m_imageLoader.get(), &TImageLoader::statusText, this,
            [this](const QString &text) { m_statusPanels[0]->setText(text); });
    // A blocked web bug puts a fixed text in the second panel. A balloon also appears, but only
    // when the tray icon is visible and the system has a tray. Its duration is
    // kWebBugBalloonSeconds times 1000 ms.
    connect(m_imageLoader.get(), &TImageLoader::webBugReported, this, [this](const QString &, const QString &text) {
        m_statusPanels[1]->setText(webBugStatusText());
        if (m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
            m_tray->showMessage(webBugBalloonTitle(), text, QSystemTrayIcon::Warning, kWebBugBalloonSeconds * 1000);
    });
    // The preview's pop-up menu, with "Bild speichern unter..." over a picture.
    m_html->setContextMenuPolicy(Qt::CustomContextMenu);
    // The character format at the click point tells whether a picture lies under the mouse. Its
    // resource name is kept in m_imageUnderMouse, because cImageSaveExecute runs only after the
    // menu has closed.
    connect(m_html, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QTextCharFormat format = m_html->cursorForPosition(pos).charFormat();
        m_imageUnderMouse = format.isImageFormat() ? format.toImageFormat().name() : QString();
        // The standard menu is created for this one call; the unique_ptr deletes it once exec
        // returns.
        std::unique_ptr<QMenu> menu(m_html->createStandardContextMenu(pos));
        menu->addSeparator();
        menu->addAction(action(QStringLiteral("cImageSave")));
        // The enabling is set anew before every exec, so over text the "Bild speichern unter..."
        // entry stays grey.
        action(QStringLiteral("cImageSave"))->setEnabled(!m_imageUnderMouse.isEmpty());
        menu->exec(m_html->viewport()->mapToGlobal(pos));
    });
    // The filter delivers double-clicks on the header lines to eventFilter, which opens the header
    // window.
    m_headerPanel->installEventFilter(this);
    // A clicked link is offered to the image loader first. Only when the loader does not take it
    // is it treated as an anchor inside the page and scrolled to.
    connect(m_html, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (!m_imageLoader->linkClicked(url.toString()))
            m_html->scrollToAnchor(url.fragment());
    });
    // Hovering over a link shows its target in the first panel; leaving the link clears the panel.
    connect(m_html, qOverload<const QUrl &>(&QTextBrowser::highlighted), this, [this](const QUrl &url) {
        m_statusPanels[0]->setText(url.isEmpty() ? QString() : m_imageLoader->linkTarget(url.toString()));
    });
    // These three callbacks are copied to the message window's pane in openMailWindow, so both
    // attachment strips act on the same m_shownAttachments.
    m_previewPane->onAttachmentActivated = [this](int index) { openAttachment(index); };
    // Indexes beyond the current attachment list are skipped. An error from dragOutFiles is shown
    // in the first panel, and the files that were written are still handed to the drag.
    m_previewPane->dragFiles = [this](const QList<int> &rows) {
        QList<ShownAttachment> selected;
        for (const int row : rows) {
            if (row < m_shownAttachments.size())
                selected << m_shownAttachments[row];
        }
        QString error;
        const QStringList files = dragOutFiles(selected, attachNameMap(), &error);
        if (!error.isEmpty())
            m_statusPanels[0]->setText(error);
        return files;
    };
    // The menu holds save and delete for the selected attachments, followed by one entry for each
    // attachment that opens it. Each entry captures its index i.
    m_previewPane->onAttachmentMenu = [this](const QPoint &pos) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("pmAttach"));
        menu.addAction(action(QStringLiteral("cSaveAttachAs")));
        menu.addAction(action(QStringLiteral("cDeleteAttach")));
        menu.addSeparator();
        for (int i = 0; i < m_shownAttachments.size(); ++i) {
            QAction *open = menu.addAction(m_previewPane->attachList()->item(i)->icon(),
                                           QString(m_shownAttachments[i].shownName).replace(u'&', QStringLiteral("&&")));
            open->setToolTip(m_shownAttachments[i].storedFile);
            connect(open, &QAction::triggered, this, [this, i] { openAttachment(i); });
        }
        menu.exec(pos);
    };
    // Expanding and collapsing are recorded on the node, and the modelReset handler replays this
    // after a tree refresh.
    connect(m_folderView, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (TFolderNode *node = m_folderModel ? m_folderModel->nodeOf(index) : nullptr)
            node->Expanded = true;
    });
    connect(m_folderView, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (TFolderNode *node = m_folderModel ? m_folderModel->nodeOf(index) : nullptr)
            node->Expanded = false;
    });
    connect(m_folderView, &QWidget::customContextMenuRequested, this, &TfmTarvio::showFolderPopup);
    connect(m_mailView, &QWidget::customContextMenuRequested, this, &TfmTarvio::showMailPopup);
    // In "Postausgang" and "Entwurf" a double-click opens the composer in edit mode (1), with the
    // row number as text; row 4, for example, gives "4". In any other folder it opens the message
    // window.
    connect(m_mailView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        TFolderNode *folder = selectedFolder();
        if (folder && (folder == m_tree.OutboxFolder || folder == m_tree.DraftsFolder)) {
            if (hooks.startCompose)
                hooks.startCompose(1, QString::number(index.row()));
            return;
        }
        openMailWindow();
    });
    m_mailView->header()->setSectionsClickable(true);
    m_mailView->header()->setSortIndicatorShown(true);
    // ColumnClick sorts the list. The header's indicator is then set from the resulting
    // SortAscending, and the current row is scrolled back into view, since sorting moves it.
    connect(m_mailView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!m_ops)
            return;
        m_ops->ColumnClick(column);
        m_mailView->header()->setSortIndicator(column, m_ops->SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
        if (m_mailView->currentIndex().isValid())
            m_mailView->scrollTo(m_mailView->currentIndex());
    });
    // The column layout is saved as soon as a column resize ends, and not only at close-down.
    connect(m_mailView, &TKaExtListView::OnEndColumnResize, this, [this] {
        if (m_settingsStore)
            SaveColumns(m_mailView->header(), *m_settingsStore, kColumnsKey);
    });
    // A focus change can alter the enabling of "Eigenschaften", which depends on whether the
    // message list has the focus, so the actions are recomputed.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        m_idle.ActionsDirty = true;
        raiseIdle();
    });
    // A folder pane dragged shut to width 0 is not stored, so the last usable width is kept.
    connect(m_folderSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_settingsStore && m_folderSplitter->sizes().value(0) > 0)
            SaveSplitterPane(m_folderSplitter, 0, *m_settingsStore, kSplitterFolderKey);
    });
    // The list/preview split is stored only while the preview is on, because with "No Preview" the
    // list takes the whole height.
    connect(m_mailsSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_settingsStore && !m_settings.NoPreview)
            SaveSplitterPane(m_mailsSplitter, 0, *m_settingsStore, kSplitterHeaderKey);
    });
    // The contact split is stored only while the contact pane is visible.
    connect(m_contactSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_settingsStore && m_contactPane->isVisible())
            SaveSplitterPane(m_contactSplitter, 1, *m_settingsStore, kSplitterContactKey);
    });
    m_folderView->dragStarted = [] {};
    // Rows may be dropped on a folder only when the lock is free, rows are selected and
    // MailListOperations accepts the target as a move target. The notes folder is always refused.
    m_folderView->acceptsRows = [this](TFolderNode *target) {
        return m_ops && m_busy.IsIdle() && !m_mailView->selectionModel()->selectedRows().isEmpty()
            && m_ops->acceptsDroppedRows(target, false)
            && target != m_tree.NotesFolder;
    };
    // A drop on the folder the rows come from, or on "Posteingang Server", does nothing. Any other
    // drop moves the rows through removeRows, which then shows the row that takes their place.
    m_folderView->dropRows = [this](TFolderNode *target) {
        guarded([this, target] {
            const QList<int> rows = selectedRows();
            // An encrypted target is refused with the same words as from the menu.
            if (!rows.isEmpty() && target != selectedFolder() && !m_ops->isServerHeadersFolder(target))
                removeRows(rows, [this, target](const QList<int> &selected) { m_ops->MoveMails(target, selected, false); });
        });
    };
    // A folder can be dragged only while idle and outside the headers-only mode.
    m_folderView->acceptsFolder = [this](TFolderNode *target) {
        return target && m_busy.IsIdle() && !m_ops->HeadersOnlyMode;
    };
    // position is turned into a node of the tree. Nodes below level 2 are never moved. A refused
    // move beeps, and a successful one selects the moved folder.
    m_folderView->dropFolder = [this](int position, TFolderNode *target) {
        guarded([this, position, target] {
            TFolderNode *node = m_tree.nodeAt(position);
            if (!node || !target || node->level() < 2)
                return;
            if (m_ops->DropFolder(node, target) != TFolderTree::MoveCheck::Allowed)
                QApplication::beep();
            else
                selectFolder(node);
        });
    };
}

// --- layout

void TfmTarvio::restoreLayout()
{
    // Without a settings store the widgets keep the sizes they were built with.
    if (!m_settingsStore)
        return;
    SettingsStore &store = *m_settingsStore;
    // The design widths are set first, so RestoreColumns only overrides what was stored. For the
    // folder splitter below, with no stored width (ReadSetting below 1) a window 1000 wide gets
    // {210, 790} and one 500 wide gets {210, 400}. A stored width goes through RestoreSplitterPane
    // with 185 as its last argument.
    m_mailView->applyColumnWidths(kMailColumnWidths);
    RestoreColumns(m_mailView->header(), store, kColumnsDefaultKey, kColumnsKey);
    // The folder pane is at least 185 pixels wide when nothing usable is stored.
    if (store.ReadSetting(kSplitterFolderKey, 0) < 1)
        m_folderSplitter->setSizes({210, std::max(400, width() - 210)});
    else
        RestoreSplitterPane(m_folderSplitter, 0, store, kSplitterFolderKey, 185);
    // The list/preview split and the contact split are restored the same way, with 140 and 130 as
    // their last arguments.
    RestoreSplitterPane(m_mailsSplitter, 0, store, kSplitterHeaderKey, 140);
    RestoreSplitterPane(m_contactSplitter, 1, store, kSplitterContactKey, 130);
    // The two tool bars are restored from the store and the user data folder.
    RestoreToolbars(this, {m_standardBar, m_extraBar}, store, m_profile.UserDataDir(), false);
    // The view flags come from the settings, and the checked states of their actions mirror them,
    // so that menus and tool bars start out matching what is shown.
    m_rowDelegate->gridLines = m_settings.Gridlines;
    action(QStringLiteral("cToggleGridlines"))->setChecked(m_settings.Gridlines);
    m_headerPanel->setVisible(m_settings.Header);
    action(QStringLiteral("cToggleHeader"))->setChecked(m_settings.Header);
    // "cToggleFolderWindow" is checked when the pane is hidden (see cToggleFolderWindowExecute),
    // and the pane starts visible.
    action(QStringLiteral("cToggleFolderWindow"))->setChecked(false);
    action(QStringLiteral("cInsertImage"))->setChecked(m_settings.HtmlImage);
    // The tray is built last, once the settings it reads have been applied.
    InitPnlMail();
    buildTray();
}

// Without a store there is nothing to write, and that counts as success.
bool TfmTarvio::saveLayout()
{
    if (!m_settingsStore)
        return true;
    SettingsStore &store = *m_settingsStore;
    // Each later save is written as "Save(...) && ok", so the save runs even after an earlier one
    // failed. The result is true only when every save that ran succeeded.
    bool ok = SaveColumns(m_mailView->header(), store, kColumnsKey);
    // The folder width is saved only while the folder/contact splitter is visible and the folder
    // pane is open.
    if (m_contactSplitter->isVisible() && m_folderSplitter->sizes().value(0) > 0)
        ok = SaveSplitterPane(m_folderSplitter, 0, store, kSplitterFolderKey) && ok;
    if (!m_settings.NoPreview && m_preview->isVisible())
        ok = SaveSplitterPane(m_mailsSplitter, 0, store, kSplitterHeaderKey) && ok;
    if (m_contactPane->isVisible())
        ok = SaveSplitterPane(m_contactSplitter, 1, store, kSplitterContactKey) && ok;
    // The tool bars are always saved, whatever happened to the splitters.
    ok = SaveToolbars(this, {m_standardBar, m_extraBar}, store, m_profile.UserDataDir()) && ok;
    return ok;
}

void TfmTarvio::InitPnlMail()
{
    // The check of "cNoPreview" is the inverse of the setting: checked means the preview is shown.
    m_preview->setVisible(!m_settings.NoPreview);
    action(QStringLiteral("cNoPreview"))->setChecked(!m_settings.NoPreview);
}

// --- icons

QIcon TfmTarvio::folderIcon(const TFolderNode *node, bool selected) const
{
    // Without a node there is no icon. The special folders are compared first, in a fixed order. A
    // server-headers folder wins over an encrypted one. Any other folder gets the open icon only
    // while it is the current one.
    if (!node)
        return {};
    if (node == m_tree.RootFolder)
        return appIcon(AppIcon::LocalFolders);
    if (node == m_tree.InboxFolder)
        return appIcon(AppIcon::Inbox);
    if (node == m_tree.OutboxFolder)
        return appIcon(AppIcon::Outbox);
    if (node == m_tree.SentFolder)
        return appIcon(AppIcon::Sent);
    if (node == m_tree.TrashFolder)
        return appIcon(AppIcon::Trash);
    if (node == m_tree.DraftsFolder)
        return appIcon(AppIcon::Drafts);
    if (node == m_tree.NotesFolder)
        return appIcon(AppIcon::Notes);
    if (node == m_tree.UserFoldersRoot)
        return appIcon(AppIcon::UserFoldersRoot);
    // The m_ops checks keep icons working for paints that come before MailListOperations exists.
    if (m_ops && m_ops->isServerHeadersFolder(node))
        return appIcon(AppIcon::ServerHeaders);
    if (m_ops && m_ops->isEncrypted(node))
        return appIcon(AppIcon::EncryptedFolder);
    return appIcon(selected ? AppIcon::FolderOpen : AppIcon::Folder);
}

QIcon TfmTarvio::rowIcon(const QModelIndex &index) const
{
    // Only the subject column and the account column carry icons. In the subject column the state
    // image decides, as the switch below maps it.
    if (index.column() == TMailListModel::SubjectColumn) {
        // The state image: marked wins over attachments.
        switch (index.data(TMailListModel::StateImageRole).toInt()) {
        // Each of the values 3, 2 and 1 picks one icon; every other value gives none.
        case 3:
            return appIcon(AppIcon::MessageDeleteOnServer);
        case 2:
            return appIcon(AppIcon::MessageFlagged);
        case 1:
            return appIcon(AppIcon::MessageAttachment);
        default:
            return {};
        }
    }
    if (index.column() != TMailListModel::AccountColumn)
        return {};
    // The account column shows the read state of the row. A value outside the listed MailImage
    // cases falls through to an empty icon.
    switch (static_cast<MailImage>(index.data(TMailListModel::ImageRole).toInt())) {
    case MailImage::Unread:
        return appIcon(AppIcon::MessageUnread);
    case MailImage::Read:
        return appIcon(AppIcon::MessageRead);
    case MailImage::Answered:
        return appIcon(AppIcon::MessageAnswered);
    case MailImage::Forwarded:
        return appIcon(AppIcon::MessageForwarded);
    case MailImage::NoSender:
        return appIcon(AppIcon::MessageNoSender);
    case MailImage::ServerEntry:
        return appIcon(AppIcon::MessageHeadersOnlyUnread);
    case MailImage::ServerRuleMatch:
        return appIcon(AppIcon::MessageServerRule);
    }
    return {};
}

// --- the idle pass

void TfmTarvio::raiseIdle()
{
    // The timer is started only when it is not already running, so any number of raises before it
    // fires give a single pass. Before the timer exists, nothing is raised.
    if (m_idleTimer && !m_idleTimer->isActive())
        m_idleTimer->start();
}

// Once the close-down has run, the idle pass does nothing at all, so no deferred step touches a
// window that is being torn down.
void TfmTarvio::AppIdle()
{
    // Nothing deferred runs once the close-down has begun.
    if (m_closeDownDone)
        return;
    // RunIdlePass decides from the flags in m_idle which of these handlers run. The steps that
    // read or show data go through guarded, so an exception ends at the application's handler and
    // not in the pass.
    IdleHandlers handlers;
    handlers.start = [this] { guarded([this] { ReadStartonIdle(); }); };
    handlers.updateActions = [this] { UpdateActionlist(); };
    handlers.showFirst = [this] { guarded([this] { showFirstRow(); }); };
    // The receive run at start is skipped while another operation holds the lock, and when the
    // hook is unset.
    handlers.receiveOnStart = [this] {
        if (hooks.receiveAll && m_busy.IsIdle())
            hooks.receiveAll(false);
    };
    handlers.newMail = [this] { TaskListNewMail(); };
    handlers.quoteMark = [this] { guarded([this] { markShownQuotes(); }); };
    handlers.attachments = [this] { guarded([this] { GetAttachMents(); }); };
    handlers.activateContact = [this] { return m_settings.ActivateContact; };
    // Handling the contacts clears AddressBookChanged. The pane is shown only when the settings
    // ask for it.
    handlers.contacts = [this] {
        m_idle.AddressBookChanged = false;
        if (m_settings.ActivateContact)
            m_contactPane->show();
    };
    // The tip window may change ShowTips through its reference argument. The setting is changed,
    // and Changed set so it is written at close-down, only when the add-on call succeeded and the
    // value really differs.
    handlers.showTip = [this] {
        bool showTips = m_settings.ShowTips;
        const AddOnResult<> shown = addOnServices().ShowTippWindow(m_profile.CurrentUserName, showTips);
        if (shown.ok() && showTips != m_settings.ShowTips) {
            m_settings.ShowTips = showTips;
            m_settings.Changed = true;
        }
    };
    // After the pass the timer is armed again while anything is still pending, with one exception.
    // When AddressBookChanged is set and none of ContactsPending, StartPending, ActionsDirty and
    // ShowFirstPending is, the flags left over wait for the next raise from elsewhere.
    RunIdlePass(m_idle, handlers);
    // Work raised by the pass itself runs at the next idle moment.
    if (m_idle.anyPending() && !(m_idle.AddressBookChanged && !m_idle.ContactsPending && !m_idle.StartPending
                                 && !m_idle.ActionsDirty && !m_idle.ShowFirstPending))
        raiseIdle();
}

// This is the deferred part of the start: it reads the folder tree, sets counters and timers, then
// runs the checks and greeting for newcomers, and finally shows the first folder.
void TfmTarvio::idleStart()
{
    if (!m_store)
        return;
    FolderTreeOptions options;
    options.markNodes = m_settings.MarkNodes;
    options.postEntrance = m_settings.PostEntrance;
    // A read error is shown but the start goes on with whatever tree was read.
    const ReadOrdnerResult read = ReadOrdner0997(m_tree, *m_store, options);
    if (!read.error.isEmpty())
        m_statusPanels[0]->setText(read.error);
    // MailListOperations gets its settings here, before selectFolder at the end reads the first
    // folder with them.
    m_ops->Settings.AskDelete = m_settings.AskDelete;
    m_ops->Settings.SortFirst = m_settings.SortFirst;
    m_ops->Settings.MarkNodes = m_settings.MarkNodes;
    m_ops->Settings.ActivateFirstMail = m_settings.ActivateFirstMail;
    m_ops->Settings.ShowOnlyMailname = m_settings.ShowOnlyMailname;
    // Every folder shows its counters from the start; a tree built anew takes them from
    // the status bytes of the mail files.
    for (TFolderNode *node : m_tree.preorder()) {
        // Only a tree that was rebuilt takes its counters from the mail files. A folder whose
        // counts cannot be determined keeps what it had.
        if (read.rebuilt) {
            if (const std::optional<FolderCounts> counts = m_store->countMessages(node->Data)) {
                node->Data.MessageCount = counts->messages;
                node->Data.ReadCount = counts->read;
            }
        }
        // Every caption is refreshed, so the counters are visible right from the start.
        m_tree.updateCaption(node, m_settings.MarkNodes);
    }
    refreshTreeView();

    // Interval is in minutes. A value of 5 gives 300000 ms, and 0 or a negative value is raised to
    // 1 minute (60000 ms).
    m_intervalTimer->setInterval(std::max(1, m_settings.Interval) * 60000);
    // SignMailReadTicks is in seconds, so 3 gives 3000 ms. A negative value gives 0, as does
    // SignMailRead being off.
    m_markReadTimer->setInterval(m_settings.SignMailRead ? std::max(0, m_settings.SignMailReadTicks) * 1000 : 0);
    // These flags are picked up by the idle passes that follow.
    m_idle.ShowTipPending = m_settings.ShowTips;
    m_idle.ReceiveOnStartPending = m_settings.StartReceipt;
    m_idle.ContactsPending = m_settings.ActivateContact;
    action(QStringLiteral("cShowContactWindow"))->setChecked(m_settings.ActivateContact);
    // Only an inbox file that exists and is read-only is reported; a missing file passes silently.
    if (m_tree.InboxFolder) {
        const QFileInfo inbox(m_store->FolderFilePath(m_tree.InboxFolder->Data));
        if (inbox.exists() && !inbox.isWritable())
            ShowErrorBox(tr("Ihre Posteingangsdatei ist schreibgeschützt.\r\nStellen Sie sicher, dass diese Datei "
                            "nicht schreibgeschützt ist\r\nsonst gehen Ihnen Nachrichten beim Empfang verloren."));
    }
    // With the hook unset, the user counts as having no account. In that case the account
    // assistant is offered if its hook is set.
    const auto hasAccount = [this] { return hooks.hasAccount && hooks.hasAccount(); };
    if (!hasAccount() && hooks.offerAccountAssistant)
        hooks.offerAccountAssistant();
    // When MakeGreetingMail reports that it made the greeting message, the tip window is skipped
    // for this start.
    if (m_ops->MakeGreetingMail(hasAccount()))
        m_idle.ShowTipPending = false;
    IsThereRestoreSendFile();
    // The tree is redrawn only when CheckLostFolders reports that it found at least one lost
    // folder.
    if (m_settings.CheckLostFolders && CheckLostFolders(m_tree, *m_store) > 0)
        refreshTreeView();
    StartTimer();
    watchSuspend();
    // The inbox (or the folder the tree selected) is shown.
    TFolderNode *start = m_tree.Selected ? m_tree.Selected : m_tree.InboxFolder;
    if (!m_settings.PostEntrance && m_tree.InboxFolder)
        start = m_tree.InboxFolder;
    // The inbox is the fallback when neither choice yields a folder.
    selectFolder(start ? start : m_tree.InboxFolder);
}

// On an empty list nothing is selected. The first row is shown, and then the delay that ShowMail
// may have started is stopped, so merely opening a folder does not mark its first message read.
void TfmTarvio::showFirstRow()
{
    if (m_mailModel->count() == 0)
        return;
    selectRow(0);
    // The first message is not marked read by the delay.
    m_markReadTimer->stop();
}

// The timer is started only when automatic receiving is on. The tray action and the tooltip report
// whether the timer actually runs, so they stay right even when it was left running from before.
void TfmTarvio::StartTimer()
{
    if (m_settings.ActivateInterval)
        m_intervalTimer->start(std::max(1, m_settings.Interval) * 60000);
    action(QStringLiteral("aToggleTrayMenuOnline"))->setChecked(m_intervalTimer->isActive());
    action(QStringLiteral("aToggleTrayMenuOnline"))->setEnabled(m_settings.ActivateInterval);
    if (m_tray)
        m_tray->setToolTip(m_intervalTimer->isActive() ? tr("Tarvio: automatischer Empfang ist an")
                                                       : tr("Tarvio: automatischer Empfang ist aus"));
}

// The action's check and the tooltip are reset together with the timer.
void TfmTarvio::StopTimer()
{
    m_intervalTimer->stop();
    action(QStringLiteral("aToggleTrayMenuOnline"))->setChecked(false);
    if (m_tray)
        m_tray->setToolTip(tr("Tarvio: automatischer Empfang ist aus"));
}

// --- folders

TFolderNode *TfmTarvio::selectedFolder() const
{
    // Before the model exists there is no selected folder (null).
    return m_folderModel ? m_folderModel->nodeOf(m_folderView->currentIndex()) : nullptr;
}

void TfmTarvio::selectFolder(TFolderNode *node)
{
    if (!node || !m_folderModel)
        return;
    // Every ancestor is opened both in the view and in node->Expanded, so that a later reset keeps
    // the path open.
    for (TFolderNode *p = node->parent(); p; p = p->parent()) {
        p->Expanded = true;
        m_folderView->setExpanded(m_folderModel->indexOf(p), true);
    }
    const QModelIndex index = m_folderModel->indexOf(node);
    // When the node is already current, setCurrentIndex would emit no currentChanged. OrdnerChange
    // is then called directly, and this is how a re-selection rereads the folder.
    if (m_folderView->currentIndex() == index)
        OrdnerChange(node);
    else
        m_folderView->setCurrentIndex(index);
    m_folderView->scrollTo(index);
}

void TfmTarvio::InitNodeServer()
{
    if (!m_ops)
        return;
    // The node may be new, so the tree is refreshed before it is selected; otherwise the model
    // would not know its index yet.
    TFolderNode *node = m_ops->InitNodeServer();
    refreshTreeView();
    selectFolder(node);
}

void TfmTarvio::showServerHeaders(std::vector<MailRow> rows)
{
    if (!m_ops)
        return;
    // The rows are appended to the list by MailListOperations. The window only makes the next idle
    // pass recompute the actions.
    m_ops->addServerHeaders(std::move(rows));
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::refreshTreeView()
{
    if (!m_folderModel)
        return;
    // The selected folder is remembered across the reset and set again with the selection signals
    // blocked. m_treeSelectionGuard stops onFolderCurrentChanged as well, so a redraw never
    // rereads the folder.
    TFolderNode *current = m_tree.Selected;
    const QSignalBlocker block(m_folderView->selectionModel());
    m_treeSelectionGuard = true;
    m_folderModel->treeChanged();
    if (current)
        m_folderView->setCurrentIndex(m_folderModel->indexOf(current));
    m_treeSelectionGuard = false;
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::onFolderCurrentChanged()
{
    if (m_treeSelectionGuard)
        return;
    // While the lock is held, a click in the tree is undone by setting m_lastFolder back as
    // current. Its signals are blocked so that this does not call the handler again.
    TFolderNode *node = selectedFolder();
    // No change of folder while a long operation runs.
    if (!m_busy.IsIdle()) {
        if (m_lastFolder) {
            const QSignalBlocker block(m_folderView->selectionModel());
            m_folderView->setCurrentIndex(m_folderModel->indexOf(m_lastFolder));
        }
        return;
    }
    OrdnerChange(node);
}

void TfmTarvio::OrdnerChange(TFolderNode *node)
{
    // A null node, a missing MailListOperations or a held lock leaves the list as it is.
    if (!node || !m_ops || !m_busy.IsIdle())
        return;
    // The tree's own selection and m_lastFolder follow the shown folder, since refreshTreeView and
    // onFolderCurrentChanged restore from them.
    m_tree.select(node);
    m_lastFolder = node;
    // The previous folder's delay, attachment strip, preview and header lines are cleared.
    // m_previewRow = -1 makes the next ShowMail treat any row as new.
    m_markReadTimer->stop();
    m_attachPanel->hide();
    m_textPages->setCurrentWidget(m_plain);
    ClearMemos();
    SetPopCaptionsFree();
    m_previewRow = -1;
    // The notes folder swaps both the menu and the list page; every other folder uses the message
    // list.
    const bool notes = node == m_tree.NotesFolder;
    m_notesMenu->menuAction()->setVisible(notes);
    m_messageMenu->menuAction()->setVisible(!notes);
    m_listPages->setCurrentWidget(notes ? static_cast<QWidget *>(m_notesView) : m_mailView);
    m_statusPanels[0]->clear();
    // -1 together with a store error means that the folder could not be read. The error is shown
    // and the rest of the view is still set up.
    const int present = m_ops->ReadMailsInFolder(node);
    if (present == -1 && !m_store->lastError().isEmpty())
        m_statusPanels[0]->setText(m_store->lastError());
    // The sort indicator follows the sort MailListOperations applied while reading.
    m_mailView->header()->setSortIndicator(m_ops->SortColumn,
                                           m_ops->SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_mailView->scrollToTop();
    (notes ? static_cast<QWidget *>(m_notesView) : m_mailView)->setFocus();
    // Without an error, the first panel shows the number of folders in the tree.
    if (m_statusPanels[0]->text().isEmpty())
        m_statusPanels[0]->setText(tr("Ordner gesamt: %1").arg(m_tree.count()));
    // The position panel starts at the first row: with 12 messages it reads "1/12", and with none
    // it is empty.
    m_statusPanels[1]->setText(m_mailModel->count() > 0 ? QStringLiteral("%1/%2").arg(1).arg(m_mailModel->count())
                                                         : QString());
    // "Ungelesen" marks that only unread messages are listed.
    m_statusPanels[2]->setText(m_ops->ViewAllMails ? QString() : tr("Ungelesen"));
    // Whether the first row is selected is left to the idle pass, as MailListOperations decides.
    m_idle.ShowFirstPending = m_ops->showFirstAfterRead();
    m_idle.ActionsDirty = true;
    raiseIdle();
}

// --- rows
//
// Nothing changes the folders while a long operation works on them: every command that
// would returns at once unless the busy lock is free.

QList<int> TfmTarvio::selectedRows() const
{
    // Without a selection model the list is empty.
    QList<int> rows;
    if (!m_mailView->selectionModel())
        return rows;
    for (const QModelIndex &index : m_mailView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The rows are sorted ascending; removeRows relies on rows.first() being the lowest row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TfmTarvio::currentRow() const
{
    // The current index counts only when its row is selected; otherwise the lowest selected row is
    // used. With the current index at 5 (not selected) and rows 2 and 7 selected, the result is 2;
    // with nothing selected it is -1.
    const QModelIndex index = m_mailView->currentIndex();
    if (index.isValid() && m_mailView->selectionModel()->isRowSelected(index.row(), {}))
        return index.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void TfmTarvio::selectRow(int row)
{
    // A row outside the list is ignored.
    if (!m_mailModel || row < 0 || row >= m_mailModel->count())
        return;
    const QModelIndex index = m_mailModel->index(row, 0);
    // setCurrentIndex emits currentChanged, which reaches ShowMail through onMailCurrentChanged.
    // The m_previewRow check below shows the row when no signal came, because the index was
    // already current, and it avoids a second load when the signal has already shown it.
    m_mailView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                             | QItemSelectionModel::Rows);
    m_mailView->scrollTo(index);
    if (m_previewRow != row)
        ShowMail(row);
}

void TfmTarvio::onMailCurrentChanged()
{
    const QModelIndex index = m_mailView->currentIndex();
    // During a removal the list emits current changes for rows that are about to go. m_deleting
    // keeps them from loading messages.
    if (!index.isValid() || m_deleting)
        return;
    ShowMail(index.row());
}

void TfmTarvio::ClearMemos()
{
    // The preview body, the attachment strip and the reference to the shown message are dropped
    // together, so m_hasHtml cannot outlive its message.
    m_previewPane->clearBody();
    m_previewPane->AttachHide(true);
    m_shownMessage.reset();
    m_hasHtml = false;
}

void TfmTarvio::SetPopCaptionsFree()
{
    m_headerLine1->clear();
    m_headerLine2->clear();
    m_headerPanel->setToolTip(QString());
}

void TfmTarvio::SetPopCaptions(const MailRow &row)
{
    SetPopCaptionsFree();
    const TFolderNode *folder = selectedFolder();
    // In "Entwurf" and "Postausgang" the header lines are built with recipientsOnly set.
    const bool recipientsOnly = folder == m_tree.DraftsFolder || folder == m_tree.OutboxFolder;
    const ListHeaders &h = row.data.Headers;
    const PreviewHeaderLines lines = previewHeaderLines(h.from, h.to, h.cc, h.subject, recipientsOnly);
    m_headerLine1->setText(lines.line1);
    m_headerLine2->setText(lines.line2);
    m_headerPanel->setToolTip(lines.toolTip);
}

void TfmTarvio::ShowMail(int rowIndex)
{
    // An index outside the list, or no shown folder, leaves the preview unchanged.
    if (!m_ops || rowIndex < 0 || rowIndex >= m_mailModel->count())
        return;
    TFolderNode *folder = m_ops->shownFolder();
    if (!folder)
        return;
    // The previous row's delay is stopped so that it cannot mark a row that is no longer shown.
    m_markReadTimer->stop();
    // Only the shown message keeps its source in memory (a header of the server keeps its
    // lines: they are all there is of it).
    if (m_previewRow >= 0 && m_previewRow < m_mailModel->count() && m_previewRow != rowIndex
        && !m_mailModel->row(m_previewRow).isServerEntry()) {
        // The row left behind drops its lines and its parsed message. LoadState 0 makes the next
        // show load them from the store again.
        MailRow &old = m_mailModel->row(m_previewRow);
        old.data.Lines.clear();
        old.data.Message.reset();
        old.data.LoadState = 0;
    }
    m_previewRow = rowIndex;
    MailRow &row = m_mailModel->row(rowIndex);
    SetPopCaptions(row);
    // The position panel counts from 1: the row with index 2 of 12 reads "3/12".
    m_statusPanels[1]->setText(QStringLiteral("%1/%2").arg(rowIndex + 1).arg(m_mailModel->count()));
    m_statusPanels[2]->setText(m_ops->ViewAllMails ? QString() : tr("Ungelesen"));
    // A header of "Posteingang Server" is shown as plain text and leaves before the read receipt,
    // the mark-read delay and the attachment steps, since nothing of it is stored.
    if (row.isServerEntry()) {
        // Nothing of it is stored: the preview shows the lines as the server sent them.
        m_plain->setPlainText(QString::fromUtf8(row.data.Lines));
        m_plain->moveCursor(QTextCursor::Start);
        m_textPages->setCurrentWidget(m_plain);
        m_idle.ActionsDirty = true;
        raiseIdle();
        return;
    }
    // The outbox and the drafts always show their body; elsewhere "No Preview" decides.
    const ListFolderKind kind = m_ops->shownFolderKind();
    // With "No Preview" the body is loaded only in the outbox and the drafts. Elsewhere only the
    // header lines change.
    if (!m_settings.NoPreview || kind == ListFolderKind::Outbox || kind == ListFolderKind::Drafts)
        ShowOneMail(row);
    // The read-receipt question comes before the mark-read step, because CheckAnswerAsk marks the
    // row read itself. Showing a message also sets the tray back to its idle icon.
    CheckAnswerAsk(rowIndex);
    TaskListDisConnect();
    // markReadAfterShow chooses between no marking, a delay of SignMailReadTicks seconds (3 gives
    // 3000 ms) and marking at once.
    switch (markReadAfterShow(kind, true, row.data.Flags, m_settings.SignMailRead,
                              m_settings.SignMailReadTicks)) {
    case MarkReadStart::None:
        break;
    case MarkReadStart::Timer:
        m_markReadTimer->start(m_settings.SignMailReadTicks * 1000);
        break;
    case MarkReadStart::Immediately:
        TimerMailSetReadTimer();
        break;
    }
    // The quote colours, the attachment strip and the enabling follow in the idle pass, not during
    // the click.
    m_idle.QuoteMarkPending = true;
    m_idle.AttachmentsPending = true;
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::ShowOneMail(MailRow &row)
{
    TFolderNode *folder = m_ops ? m_ops->shownFolder() : nullptr;
    if (!folder)
        return;
    // The strip and the old message are dropped before loading, so a failed load never leaves the
    // previous message's attachments visible.
    m_previewPane->AttachHide(true);
    m_shownMessage.reset();
    // When the load fails, the plain page shows the store's error text and the HTML page counts as
    // absent.
    if (!m_store->LoadMessage(folder->Data, row.data) || !row.data.Message) {
        m_previewPane->clearBody();
        m_plain->setPlainText(m_store->lastError());
        m_hasHtml = false;
        return;
    }
    m_shownMessage = row.data.Message;
    // FirstShowPlain picks the page to show first. Whether the message has an HTML part or a text
    // part is kept on the row and in m_hasHtml for the page actions.
    const DisplayedBody body = ShowMailBody(*m_shownMessage, DisplayOptions{m_settings.FirstShowPlain});
    m_previewPane->showBody(body, m_shownMessage.get());
    row.data.HasHtml = m_hasHtml = body.hasHtml;
    row.data.HasText = body.hasText;
    // An open message window follows each message shown here.
    refreshMailWindow();
}

std::optional<ComposeSource> TfmTarvio::composeSource(int rowIndex)
{
    if (!m_ops || rowIndex < 0 || rowIndex >= m_mailModel->count())
        return std::nullopt;
    TFolderNode *folder = m_ops->shownFolder();
    MailRow &row = m_mailModel->row(rowIndex);
    // A header of the server has no stored message to answer from.
    if (!folder || row.isServerEntry())
        return std::nullopt;
    // The composer takes what the preview shows: a row not shown yet (or "No Preview") is
    // shown first.
    if (m_previewRow != rowIndex || !m_shownMessage || m_shownMessage != row.data.Message) {
        m_previewRow = rowIndex;
        ShowOneMail(row);
    }
    // A message that cannot be read gives no source.
    if (!m_shownMessage)
        return std::nullopt;
    ComposeSource source;
    source.message = m_shownMessage;
    // The text is taken from the plain page as it is shown, so an earlier "cTrimQout" carries over
    // into the answer.
    source.previewText = m_plain->toPlainText();
    source.account = row.data.Account;
    source.position = row.data.Position;
    source.folder = folder;
    source.row = rowIndex;
    return source;
}

void TfmTarvio::SendenPostAusgang(bool all)
{
    // Without the send hook or an outbox nothing is sent.
    if (!hooks.sendOutbox || !m_tree.OutboxFolder)
        return;
    QList<RecordRef> only;
    if (!all) {
        // The rows chosen in "Postausgang".
        if (selectedFolder() != m_tree.OutboxFolder)
            return;
        // Records are passed as positions, not row numbers, so the sender does not depend on the
        // list's order.
        for (const int row : selectedRows())
            only.append(m_mailModel->row(row).data.Position);
        if (only.isEmpty())
            return;
    }
    // "Alle senden" from another folder switches to the outbox first.
    if (selectedFolder() != m_tree.OutboxFolder)
        selectFolder(m_tree.OutboxFolder);
    // A null pointer asks for all messages. Afterwards the outbox is read again to show what is
    // left in it.
    hooks.sendOutbox(all ? nullptr : &only);
    OrdnerChange(selectedFolder());
}

void TfmTarvio::Answer(int type)
{
    // Types other than 1, 2 and 3 are ignored.
    if (!hooks.answer || type < 1 || type > 3)
        return;
    // An unset account hook does not block answering; only a hook that says "no account" does, and
    // then the assistant is offered instead.
    if (hooks.hasAccount && !hooks.hasAccount()) {
        if (hooks.offerAccountAssistant)
            hooks.offerAccountAssistant();
        return;
    }
    const std::optional<ComposeSource> source = composeSource(currentRow());
    if (source)
        hooks.answer(type, *source);
}

void TfmTarvio::GetAttachMents()
{
    m_previewPane->AttachHide(true);
    // The list is cleared before the checks, so a missing message or a running removal leaves an
    // empty, hidden strip.
    m_shownAttachments.clear();
    if (!m_shownMessage || m_deleting)
        return;
    m_shownAttachments = listAttachments(*m_shownMessage, attachNameMap());
    if (m_shownAttachments.isEmpty())
        return;
    const QList<StripEntry> entries = stripEntriesOf(m_shownAttachments);
    m_previewPane->setAttachments(entries);
    // The virus warning is computed once and given to both the preview's strip and the message
    // window's strip.
    const bool warning = warnPotentialVirus(m_shownAttachments);
    m_previewPane->AttachHide(false, warning);
    if (m_mailWindow)
        m_mailWindow->ReadAttach(entries, warning);
    // The row learns that its message has attachments (the list shows the clip).
    if (m_previewRow >= 0 && m_previewRow < m_mailModel->count() && m_ops && m_ops->shownFolder()) {
        // A message whose attachments are found only now gets the flag in its stored status. The
        // row and its display change only when the store accepts the write.
        MailRow &row = m_mailModel->row(m_previewRow);
        if (!row.data.Flags.Attachments) {
            MailFlags flags = row.data.Flags;
            flags.Attachments = true;
            if (m_store->SetStatus(m_ops->shownFolder()->Data, row.data.Position, flags.toStatus())) {
                row.data.Flags = flags;
                m_mailModel->rowChanged(m_previewRow);
            }
        }
    }
    // The raise is left to the idle pass that called this.
    m_idle.ActionsDirty = true;
}

void TfmTarvio::openAttachment(int index)
{
    if (index < 0 || index >= m_shownAttachments.size())
        return;
    const ShownAttachment &attachment = m_shownAttachments[index];
    // The open callback hands the file to the desktop. A warning is shown only when opening fails
    // and OpenAttachment gave a text.
    const OpenOutcome outcome = OpenAttachment(attachment.storedFile, attachment.shownName, attachNameMap(),
                                               m_settings.IgnoreNotOpenAttach, [](const QString &path) {
                                                   return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                                               });
    if (!outcome.ok() && !outcome.message.isEmpty())
        interaction().message(Interaction::Icon::Warning, QStringLiteral("Tarvio"), outcome.message);
}

void TfmTarvio::cDeleteAttachExecute()
{
    // Deleting an attachment needs a shown message, a valid preview row and a free lock.
    if (!m_ops || !m_shownMessage || m_previewRow < 0 || m_previewRow >= m_mailModel->count() || !m_busy.IsIdle())
        return;
    QList<int> parts;
    // Strip indexes are turned into the parts' own indexes; indexes beyond the list are skipped.
    for (const int index : m_previewPane->selectedAttachments()) {
        if (index < m_shownAttachments.size())
            parts << m_shownAttachments[index].partIndex;
    }
    if (parts.isEmpty()) {
        interaction().message(Interaction::Icon::Error, QStringLiteral("Tarvio"), noAttachmentSelectedText());
        return;
    }
    // Nothing is changed unless the user answers Yes.
    if (interaction().ask(Interaction::Icon::Warning, deleteAttachmentCaption(), deleteAttachmentQuestion(),
                          Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return;
    TFolderNode *folder = m_ops->shownFolder();
    const int rowIndex = m_previewRow;
    MailRow &row = m_mailModel->row(rowIndex);
    // The work is done on a copy, so the shown message stays intact when writing fails.
    TIdMessage message = *m_shownMessage;
    QList<QByteArray> lines;
    QString error;
    if (!deleteAttachmentsAndWrite(message, parts, lines, error)) {
        interaction().message(Interaction::Icon::Error, QStringLiteral("Tarvio"), error);
        return;
    }
    MailFlags flags = row.data.Flags;
    // The attachment flag is recomputed from what remains: deleting one of two attachments keeps
    // it set, deleting the only one clears it.
    flags.Attachments = !listAttachments(message, attachNameMap()).isEmpty();
    // The changed text replaces the record through storeInPlaceOf. On failure the store's error is
    // added to the message and the old record stays.
    const qint64 offset = storeInPlaceOf(folder, row.data.Position, lines, row.data.Account, flags);
    if (offset < 0) {
        interaction().message(Interaction::Icon::Error, QStringLiteral("Tarvio"),
                              cannotDeleteAttachmentText() + QStringLiteral("\r\n\r\n") + m_store->lastError());
        return;
    }
    // The folder is read again and the new record is selected, since the old row is marked
    // deleted.
    showRecord(folder, offset);
}

qint64 TfmTarvio::storeInPlaceOf(TFolderNode *folder, const RecordRef &old, const QList<QByteArray> &lines,
                                 const QString &account, const MailFlags &flags)
{
    // The new record first, then the old one goes: a failed write loses nothing.
    const qint64 offset = m_store->AppendMessage(folder->Data, JoinLines(lines), account, flags.toStatus());
    // The old record is marked deleted only after the append succeeded; a failed append leaves the
    // folder unchanged.
    if (offset >= 0)
        m_store->MarkDeleted(folder->Data, old, false);
    return offset;
}

void TfmTarvio::showRecord(TFolderNode *folder, qint64 offset)
{
    // The folder is read again and the row is found by its new offset. When no row has that
    // offset, nothing is selected here.
    OrdnerChange(folder);
    const int again = m_mailModel->findRowByOffset(offset);
    if (again >= 0)
        selectRow(again);
}

QByteArray TfmTarvio::previewSource()
{
    // Without a valid preview row or a shown folder the source is empty.
    if (m_previewRow < 0 || m_previewRow >= m_mailModel->count() || !m_ops || !m_ops->shownFolder())
        return {};
    MailRow &row = m_mailModel->row(m_previewRow);
    // A header of the server has nothing stored: its lines are all there is.
    if (row.data.Lines.isEmpty() && !row.isServerEntry())
        m_store->LoadMessage(m_ops->shownFolder()->Data, row.data);
    return row.data.Lines;
}

void TfmTarvio::cShowRawExecute()
{
    // An empty source opens no window.
    const QByteArray source = previewSource();
    if (!source.isEmpty())
        ShowTextWindow(this, tr("RohMail"), decode8Bit(source));
}

void TfmTarvio::aShowHeaderExecute()
{
    // In headers-only mode there is no header window.
    if (m_ops && m_ops->HeadersOnlyMode)
        return;
    const QByteArray source = previewSource();
    // Only the part up to headerBlockEnd is shown, that is the header without the body.
    if (!source.isEmpty())
        ShowTextWindow(this, tr("Kopfzeilen"), decode8Bit(source.left(headerBlockEnd(source))));
}

void TfmTarvio::cImageSaveExecute()
{
    // The picture under the mouse when the menu opened.
    if (m_imageUnderMouse.isEmpty())
        return;
    // The picture is taken from the resource the HTML page already holds; nothing is loaded again.
    // A null image ends the command.
    const QImage image =
        m_html->document()->resource(QTextDocument::ImageResource, QUrl(m_imageUnderMouse)).value<QImage>();
    if (image.isNull())
        return;
    // The file name comes from the picture's address, with "Bild.png" when it has none. It passes
    // through safePathComponent before being joined to the folder.
    QString name = UrlFileName(m_imageUnderMouse);
    if (name.isEmpty())
        name = QStringLiteral("Bild.png");
    // The dialog opens in the folder last saved to, or in the home folder. After a successful save
    // that folder is remembered and the settings are marked changed.
    const QString folder = m_settings.PathInsertText.isEmpty() ? QDir::homePath() : m_settings.PathInsertText;
    const QString target = QFileDialog::getSaveFileName(this, tr("Bild speichern unter..."),
                                                        QDir(folder).filePath(safePathComponent(name)));
    if (target.isEmpty())
        return;
    if (!image.save(target)) {
        interaction().message(Interaction::Icon::Error, QStringLiteral("Tarvio"),
                              tr("Das Bild kann nicht unter %1 gespeichert werden.").arg(target));
        return;
    }
    m_settings.PathInsertText = QFileInfo(target).absolutePath();
    m_settings.Changed = true;
}

void TfmTarvio::cSaveAttachAsExecute()
{
    if (m_shownAttachments.isEmpty())
        return;
    // The dialog takes its entries from the preview's strip, including that strip's selection.
    TfmSaveAttachment dialog(m_settings, this);
    dialog.ReadAttach(*m_previewPane->attachList());
    dialog.exec();
}

void TfmTarvio::CheckAnswerAsk(int rowIndex)
{
    if (!m_shownMessage || !m_ops || rowIndex < 0 || rowIndex >= m_mailModel->count())
        return;
    const TFolderNode *folder = m_ops->shownFolder();
    // The folder of the row is mapped to the kinds shouldAskReadReceipt tells apart; every other
    // folder counts as Other.
    ReceiptFolder where = ReceiptFolder::Other;
    if (folder == m_tree.OutboxFolder)
        where = ReceiptFolder::Outbox;
    else if (folder == m_tree.SentFolder)
        where = ReceiptFolder::Sent;
    else if (folder == m_tree.TrashFolder)
        where = ReceiptFolder::Trash;
    else if (folder == m_tree.DraftsFolder)
        where = ReceiptFolder::Drafts;
    if (!shouldAskReadReceipt(*m_shownMessage, m_mailModel->row(rowIndex).isUnread(), where))
        return;
    // Read first, so that the question comes once per message.
    m_markReadTimer->stop();
    // The offset identifies the row later, since the list can change before the deferred question
    // runs.
    m_ops->SetFlag({rowIndex}, FlagType::Read);
    const QString sender = m_mailModel->cellText(rowIndex, TMailListModel::FirstColumn);
    const qint64 offset = m_mailModel->row(rowIndex).data.Position.offset;
    // Asked once the click is done (the list shows its new selection behind the question).
    QTimer::singleShot(0, this, [this, sender, offset] {
        // No answer, or "no receipt", ends here. Otherwise the row is found again by offset. When
        // the row has gone or the hook is unset, a note in the status bar takes the receipt's
        // place.
        const std::optional<int> choice = askReadReceipt(this, sender);
        if (!choice || *choice == rrNoReceipt)
            return;
        const int row = m_mailModel->findRowByOffset(offset);
        if (hooks.readReceipt && row >= 0)
            hooks.readReceipt(row, *choice == rrPutIntoOutbox);
        else
            m_statusPanels[0]->setText(tr("Empfangsbestätigungen können erst mit dem Versand verschickt werden."));
    });
}

void TfmTarvio::openMailWindow()
{
    // A window is opened only for a loaded message and not in headers-only mode.
    if (!m_shownMessage || !m_ops || m_ops->HeadersOnlyMode)
        return;
    if (!m_mailWindow) {
        // A window of its own (its own task-bar entry); closing it only hides it.
        m_mailWindow = std::make_unique<TfmMailAnsicht>(nullptr);
        m_mailWindow->setPlacementStore(m_settingsStore.get());
        m_mailWindow->saveChangedMail = [this](const QList<QByteArray> &lines) { return saveChangedMail(lines); };
        // The window's buttons run the main window's actions, and only while they are enabled, so
        // both windows share one enabling.
        m_mailWindow->onMainAction = [this](const QString &name) {
            if (QAction *act = action(name); act && act->isEnabled())
                act->trigger();
        };
        m_mailWindow->mainActionEnabled = [this](const QString &name) {
            QAction *act = action(name);
            return act && act->isEnabled();
        };
        // A selection in the window's strip is copied to the preview's strip, which the save and
        // delete commands read.
        m_mailWindow->onAttachmentSelectionChanged = [this](const QList<int> &rows) {
            QListWidget *strip = m_previewPane->attachList();
            for (int i = 0; i < strip->count(); ++i)
                strip->item(i)->setSelected(rows.contains(i));
        };
        // The window's pane gets the same callbacks as the preview, so opening, dragging and the
        // menu act on m_shownAttachments.
        TMailPreview *pane = m_mailWindow->preview();
        pane->onAttachmentActivated = m_previewPane->onAttachmentActivated;
        pane->dragFiles = m_previewPane->dragFiles;
        pane->onAttachmentMenu = m_previewPane->onAttachmentMenu;
    }
    // The strip is filled now, because the idle pass waits for the main window to be active.
    refreshMailWindow();
    // The strip now, not in the idle pass: that waits for the main window to be active.
    GetAttachMents();
    m_mailWindow->Present();
}

void TfmTarvio::refreshMailWindow()
{
    // Nothing is done without a window, a loaded message or a valid preview row.
    if (!m_mailWindow || !m_shownMessage || m_previewRow < 0 || m_previewRow >= m_mailModel->count())
        return;
    MailAnsichtOptions options;
    options.header = m_settings.Header;
    options.htmlImage = m_settings.HtmlImage;
    options.firstShowPlain = m_settings.FirstShowPlain;
    options.showQuoted = m_settings.ShowQuoted;
    // When GetVariables refuses the message, the record of the last refresh stays the one that an
    // edit replaces.
    if (!m_mailWindow->GetVariables(m_shownMessage, options))
        return;
    // The record an edit in the window replaces.
    const MailRow &row = m_mailModel->row(m_previewRow);
    // The folder, position, account and flags are remembered separately, so an edit still replaces
    // the right record after the list has moved on.
    m_mailWindowFolder = m_ops->shownFolder();
    m_mailWindowRecord = row.data.Position;
    m_mailWindowAccount = row.data.Account;
    m_mailWindowFlags = row.data.Flags;
}

bool TfmTarvio::saveChangedMail(const QList<QByteArray> &lines)
{
    TFolderNode *folder = m_mailWindowFolder;
    // Saving needs a recorded folder and a free lock; otherwise it reports false.
    if (!folder || !m_store || !m_busy.IsIdle())
        return false;
    const qint64 offset = storeInPlaceOf(folder, m_mailWindowRecord, lines, m_mailWindowAccount, m_mailWindowFlags);
    if (offset < 0) {
        interaction().message(Interaction::Icon::Error, QStringLiteral("Tarvio"), m_store->lastError());
        return false;
    }
    // The record is consumed, so a second save before the next refresh returns false and does not
    // add another copy. When the folder is shown, showRecord goes through ShowMail to
    // refreshMailWindow, which records the new record.
    m_mailWindowFolder = nullptr;
    if (folder == selectedFolder())
        showRecord(folder, offset);
    return true;
}

void TfmTarvio::markShownQuotes()
{
    // Quotes are coloured only when ShowQuoted is on and the plain page is the one shown.
    if (!m_settings.ShowQuoted || m_previewPane->currentPage() != DisplayPage::Plain)
        return;
    m_previewPane->markQuotes();
}

void TfmTarvio::TimerMailSetReadTimer()
{
    // The row marked is the one the preview shows when the delay runs out. markReadWhenDue decides
    // from the folder kind and the row's flags, and no valid row means no change.
    m_markReadTimer->stop();
    const int row = m_previewRow;
    const bool hasRow = row >= 0 && row < m_mailModel->count();
    if (!m_ops || !markReadWhenDue(m_ops->shownFolderKind(), hasRow, hasRow ? m_mailModel->row(row).data.Flags : MailFlags{}))
        return;
    m_ops->SetFlag({row}, FlagType::Read);
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::cUpDown(bool down)
{
    if (!m_busy.IsIdle() || !m_mailModel)
        return;
    // Moving past either end is ignored: row 0 going up gives -1, and the last row going down
    // gives count. Without a current row nothing moves.
    const int row = currentRow();
    const int target = down ? row + 1 : row - 1;
    if (row < 0 || target < 0 || target >= m_mailModel->count())
        return;
    selectRow(target);
}

// --- deleting

bool TfmTarvio::confirmDelete()
{
    // With AskDelete off, every deletion counts as confirmed.
    if (!m_settings.AskDelete)
        return true;
    return interaction().ask(Interaction::Icon::Question, QStringLiteral("Tarvio"),
                             tr("Wollen Sie die Nachricht(en) löschen?"), Interaction::Buttons::YesNo)
        == Interaction::Answer::Yes;
}

void TfmTarvio::afterRowsRemoved()
{
    // After a removal the preview is emptied and m_previewRow is reset, since the row numbers have
    // shifted.
    ClearMemos();
    SetPopCaptionsFree();
    m_attachPanel->hide();
    m_previewRow = -1;
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::cDeleteExecute()
{
    TFolderNode *folder = selectedFolder();
    // Deletion is blocked by screenBusy, not by IsIdle, by a removal already under way, and in the
    // notes folder.
    if (!folder || !m_ops || folder == m_tree.NotesFolder || m_busy.screenBusy() || m_deleting)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    if (!confirmDelete())
        return;
    // In headers-only mode the question is asked first and then a note tells the user that nothing
    // is deleted.
    if (m_ops->HeadersOnlyMode) {
        m_statusPanels[0]->setText(tr("Löschen auf dem Server ist noch nicht möglich."));
        return;
    }
    removeRows(rows, [this](const QList<int> &selected) { m_ops->DeleteSelectedMail(selected, false); });
}

void TfmTarvio::removeRows(const QList<int> &rows, const std::function<void(const QList<int> &)> &remove)
{
    // The row to show afterwards is chosen first: the first unselected row below the first
    // selected one, else the row above the block.
    const std::optional<int> next = MailListOperations::NextNotSelectedItem(rows, m_mailModel->count(), rows.first() + 1);
    int removedBefore = 0;
    if (next) {
        for (int row : rows)
            removedBefore += row < *next ? 1 : 0;
    }
    const int countBefore = m_mailModel->count();
    // The flag covers only the removal itself; afterRowsRemoved then resets the preview.
    m_deleting = true;
    m_markReadTimer->stop();
    remove(rows);
    m_deleting = false;
    afterRowsRemoved();
    // Without a following row, or when the list is empty, nothing is selected.
    if (!next || m_mailModel->count() == 0)
        return;
    // Rows that could not be removed stay; then the first remaining row of the block is shown.
    if (m_mailModel->count() == countBefore - static_cast<int>(rows.size()))
        selectRow(*next - removedBefore);
    else
        selectRow(std::min(rows.first(), m_mailModel->count() - 1));
}

void TfmTarvio::cWiderrufenExecute()
{
    if (!m_ops || !m_busy.IsIdle())
        return;
    // When there is nothing to undo, or the folder is unknown, the list stays as it is.
    const std::optional<UndoneDelete> undone = m_ops->UndoLastDelete();
    if (!undone || !undone->folder)
        return;
    selectFolder(undone->folder);
    const int row = m_mailModel->findRowByOffset(undone->offset);
    if (row >= 0) {
        // The restored row is selected directly. ShowFirstPending is cleared so that the idle pass
        // does not jump to the first row afterwards.
        m_idle.ShowFirstPending = false;
        m_mailView->clearSelection();
        selectRow(row);
    }
}

void TfmTarvio::MailCopyMove(bool copy)
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *folder = selectedFolder();
    if (!folder || !m_ops)
        return;
    // Drafts can be neither copied nor moved; the warning says so.
    if (folder == m_tree.DraftsFolder) {
        interaction().message(Interaction::Icon::Warning, tr("Warnung"),
                              tr("Nachrichten im Entwurfsordner können nicht verschoben oder kopiert werden."));
        return;
    }
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The delay is stopped before the folder dialog opens, so it cannot mark a row while the
    // dialog waits.
    m_markReadTimer->stop();
    TFolderNode *target = ChooseFolder(m_tree, copy ? tr("Nachricht kopieren") : tr("Nachricht verschieben"), this);
    if (!target)
        return;
    // "Posteingang Server" is refused as a target. Choosing the same folder does nothing. A copy
    // leaves the rows in place, and a move goes through removeRows.
    if (m_ops->isServerHeadersFolder(target)) {
        interaction().message(Interaction::Icon::Information, QStringLiteral("Tarvio"),
                              tr("Die Nachricht kann nicht verschoben werden."));
        return;
    }
    if (target == folder)
        return;
    if (copy)
        m_ops->MoveMails(target, rows, true);
    else
        removeRows(rows, [this, target](const QList<int> &selected) { m_ops->MoveMails(target, selected, false); });
}

void TfmTarvio::SetFlag(FlagType type)
{
    if (!m_busy.IsIdle())
        return;
    if (!m_ops)
        return;
    // The flag is set on all selected rows; an empty selection is passed on as it is.
    m_markReadTimer->stop();
    m_ops->SetFlag(selectedRows(), type);
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::SetFlagAll(FlagType type)
{
    if (!m_busy.IsIdle())
        return;
    if (!m_ops)
        return;
    // Every row gets the flag, and afterwards only the row that was current is selected again.
    const int keep = currentRow();
    QList<int> all;
    for (int i = 0; i < m_mailModel->count(); ++i)
        all.append(i);
    m_markReadTimer->stop();
    m_ops->SetFlag(all, type);
    m_mailView->clearSelection();
    if (keep >= 0) {
        const QModelIndex index = m_mailModel->index(keep, 0);
        m_mailView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                                 | QItemSelectionModel::Rows);
    }
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::cMarkedExecute()
{
    // Without a folder or a current row, nothing is toggled.
    if (!selectedFolder() || currentRow() < 0)
        return;
    SetFlag(FlagType::ToggleMark);
}

void TfmTarvio::cViewMails(bool all)
{
    if (!m_ops)
        return;
    // The filter is kept in MailListOperations and the folder is read again with it; the two
    // actions are checked as a pair.
    m_ops->ViewAllMails = all;
    action(QStringLiteral("cViewAllMails"))->setChecked(all);
    action(QStringLiteral("cViewUnRead"))->setChecked(!all);
    OrdnerChange(selectedFolder());
}

void TfmTarvio::cCopyAddressExecute()
{
    if (!m_ops)
        return;
    // The sender addresses of all selected rows are joined by MailListOperations; an empty result
    // leaves the clipboard as it was.
    const QString text = m_ops->senderAddresses(selectedRows());
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TfmTarvio::senderActionExecute(SenderAction which)
{
    const int row = currentRow();
    if (!m_ops || !hooks.senderAction || row < 0 || !m_busy.IsIdle())
        return;
    // The address is parsed from the From header of the current row, and only the address is
    // passed to the hook.
    const TIdEmailAddressItem sender = TIdEmailAddressItem::FromHeader(m_mailModel->row(row).data.Headers.from);
    hooks.senderAction(which, sender.Address);
}

void TfmTarvio::cAddAddrExecute()
{
    if (!m_busy.IsIdle())
        return;
    if (!m_ops || !hooks.addToAddressBook)
        return;
    const int keep = currentRow();
    // Rows whose sender has no address are skipped. The row's account serves as the group in the
    // address book.
    for (int row : selectedRows()) {
        const MailRow &r = m_mailModel->row(row);
        const TIdEmailAddressItem sender = TIdEmailAddressItem::FromHeader(r.data.Headers.from);
        if (!sender.Address.isEmpty())
            hooks.addToAddressBook(r.data.Account, sender.Name, sender.Address);
    }
    // selectRow clears the selection, so afterwards only the row that was current stays selected.
    if (keep >= 0)
        selectRow(keep);
}

void TfmTarvio::cTrimQoutExecute()
{
    // Wrapping is switched off while the text is replaced and then restored. Only the plain page
    // changes; the stored message does not.
    const QTextOption::WrapMode wrap = m_plain->wordWrapMode();
    m_plain->setWordWrapMode(QTextOption::NoWrap);
    m_plain->setPlainText(RemoveQuoteMarks(m_plain->toPlainText()));
    m_plain->setWordWrapMode(wrap);
    m_plain->moveCursor(QTextCursor::Start);
}

void TfmTarvio::cShowAsExecute(bool html)
{
    // Switching pages reloads nothing. Back on the plain page, the quotes are coloured again in
    // the idle pass.
    m_previewPane->showPage(html ? DisplayPage::Html : DisplayPage::Plain);
    if (!html)
        m_idle.QuoteMarkPending = true;
    m_idle.ActionsDirty = true;
    raiseIdle();
}

// --- folder commands

void TfmTarvio::cAddnodeExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *parent = selectedFolder();
    if (!parent || !m_ops)
        return;
    // The name comes from the add-on's window; a failed call or a blank name adds nothing.
    const AddOnResult<QString> name = addOnServices().ShowNodeNameWindow();
    if (!name.ok() || name.value().trimmed().isEmpty())
        return;
    if (TFolderNode *node = m_ops->AddNode(parent, name.value()))
        selectFolder(node);
}

void TfmTarvio::cRenameNodeExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *node = selectedFolder();
    // Folders below level 2 cannot be renamed.
    if (!node || !m_ops || node->level() < 2)
        return;
    const AddOnResult<QString> name = addOnServices().ShowNodeNameWindow();
    if (!name.ok() || name.value().trimmed().isEmpty())
        return;
    m_ops->RenameNode(node, name.value());
}

void TfmTarvio::cRemoveNodeExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *node = selectedFolder();
    // Folders below level 2 cannot be removed. After a removal the parent is selected, since the
    // node may be gone.
    if (!node || !m_ops || node->level() < 2)
        return;
    TFolderNode *parent = node->parent();
    if (m_ops->RemoveNode(node))
        selectFolder(parent);
}

void TfmTarvio::cSortNodeExecute()
{
    if (!m_busy.IsIdle())
        return;
    // The icon then shows the direction of the next sort, with the Columns icon when the theme has
    // no matching icon.
    if (m_ops)
        m_ops->SortNode(selectedFolder());
    action(QStringLiteral("cSortNode"))
        ->setIcon(QIcon::fromTheme(m_ops && m_ops->sortNodeDescendingNext() ? QStringLiteral("view-sort-descending")
                                                                            : QStringLiteral("view-sort-ascending"),
                                   appIcon(AppIcon::Columns)));
}

void TfmTarvio::cOrdnerLeerenExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *node = selectedFolder();
    if (!node)
        return;
    // After Yes the whole list is selected and deleted through cDeleteExecute, which asks once
    // more when AskDelete is on.
    if (interaction().ask(Interaction::Icon::Warning, QStringLiteral("Tarvio"),
                          tr("Sind Sie sicher, dass Sie alle Nachrichten im Ordner \"%1\"\r\nlöschen wollen?")
                              .arg(node->Data.Name),
                          Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return;
    m_mailView->setFocus();
    m_mailView->selectAll();
    cDeleteExecute();
}

void TfmTarvio::cUndeleteNodeExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *node = selectedFolder();
    if (m_ops && node) {
        // The folder is read again so that the undeleted messages appear.
        m_ops->UndeleteNode(node);
        OrdnerChange(node);
    }
}

void TfmTarvio::cRestoreExecute()
{
    if (!m_busy.IsIdle())
        return;
    TFolderNode *node = selectedFolder();
    // Encrypted folders cannot be restored.
    if (m_ops && node && !m_ops->isEncrypted(node)) {
        m_ops->RestoreNode(node);
        OrdnerChange(node);
    }
}

void TfmTarvio::cCompressOneExecute()
{
    TFolderNode *node = selectedFolder();
    if (!m_ops || !node || !m_busy.IsIdle())
        return;
    {
        // The guard is scoped so the lock is released before OrdnerChange, which returns at once
        // while the lock is held.
        const BusyLock::Guard lock = m_busy.ToggleLock(true);
        CompactFolder(*m_store, node->Data);
    }
    OrdnerChange(node);
}

void TfmTarvio::cCompressExecute()
{
    if (!m_ops || !m_busy.IsIdle())
        return;
    {
        const BusyLock::Guard lock = m_busy.ToggleLock(true);
        // The 0 is passed as it stands. Once the lock is released, the shown folder is read again.
        CompactAllFoldersWithWindow(m_tree, *m_store, 0, this);
    }
    OrdnerChange(selectedFolder());
}

void TfmTarvio::cLockExecute(bool lock)
{
    TFolderNode *node = selectedFolder();
    if (!m_ops || !node || node->level() < 2 || !m_busy.IsIdle())
        return;
    bool done = false;
    {
        // The folder's icon is refreshed either way; the list is read again only after a
        // successful lock or unlock.
        const BusyLock::Guard guard = m_busy.ToggleLock(true);
        done = lock ? LockFolder(m_tree, *m_store, node) : UnlockFolder(m_tree, *m_store, node);
    }
    m_folderModel->nodeChanged(node);
    if (done)
        OrdnerChange(node);
}

void TfmTarvio::cPropertyExecute()
{
    TFolderNode *node = selectedFolder();
    if (!m_ops || !node || m_ops->HeadersOnlyMode)
        return;
    // The message's pages when the list has the focus and shows a message.
    if (!m_folderView->hasFocus() && m_shownMessage && m_previewRow >= 0 && m_previewRow < m_mailModel->count()) {
        TfmProperty dialog(this);
        dialog.SetPropertyMail(messageProperties(*m_shownMessage, node->Data.Name, m_mailModel->row(m_previewRow).data));
        dialog.exec();
        return;
    }
    // The count of a folder that is not shown comes from its file.
    int messages = node->Data.MessageCount;
    // With all messages listed, the count of the shown folder is taken from the list; under the
    // unread filter it comes from the folder's data.
    if (node == m_ops->shownFolder() && m_ops->ViewAllMails)
        messages = m_mailModel->count();
    FolderPropertiesDialog dialog(folderProperties(*m_store, node->Data, messages), this);
    dialog.exec();
}

// --- views

void TfmTarvio::cNoPreviewExecute()
{
    m_settings.NoPreview = !m_settings.NoPreview;
    m_settings.Changed = true;
    InitPnlMail();
    // Turning the preview on resets m_previewRow, so ShowMail loads the body of the current row.
    // Turning it off only hides the preview.
    if (!m_settings.NoPreview) {
        const int row = currentRow();
        m_previewRow = -1;
        if (row >= 0)
            ShowMail(row);
    }
}

void TfmTarvio::cToggleHeaderExecute()
{
    m_settings.Header = !m_settings.Header;
    m_settings.Changed = true;
    // The panel and the action's check follow the setting, and Changed makes the setting be
    // written at close-down.
    m_headerPanel->setVisible(m_settings.Header);
    action(QStringLiteral("cToggleHeader"))->setChecked(m_settings.Header);
}

void TfmTarvio::cToggleGridlinesExecute()
{
    m_settings.Gridlines = !m_settings.Gridlines;
    m_settings.Changed = true;
    // The delegate draws the grid lines, so both lists are repainted.
    m_rowDelegate->gridLines = m_settings.Gridlines;
    action(QStringLiteral("cToggleGridlines"))->setChecked(m_settings.Gridlines);
    m_mailView->viewport()->update();
    m_notesView->viewport()->update();
}

void TfmTarvio::cToggleFolderWindowExecute()
{
    // The check is the inverse of visibility: checked means the folder pane is hidden.
    m_contactSplitter->setVisible(!m_contactSplitter->isVisible());
    action(QStringLiteral("cToggleFolderWindow"))->setChecked(!m_contactSplitter->isVisible());
}

// --- pop-ups

void TfmTarvio::showFolderPopup(const QPoint &pos)
{
    TFolderNode *node = selectedFolder();
    // The menu entry names the selected folder, and the enabling is computed at once instead of in
    // the idle pass.
    if (node)
        action(QStringLiteral("cOrdnerLeeren"))->setText(tr("Ordner \"%1\" leeren").arg(node->Data.Name));
    UpdateActionlist();
    m_folderPopup->popup(m_folderView->viewport()->mapToGlobal(pos));
}

void TfmTarvio::showMailPopup(const QPoint &pos)
{
    const QModelIndex index = m_mailView->indexAt(pos);
    // A right-click on a row that is not shown selects only that row when it was unselected.
    // Within a selection it keeps the selection and shows that row.
    if (index.isValid() && index.row() != m_previewRow) {
        if (!m_mailView->selectionModel()->isRowSelected(index.row(), {}))
            selectRow(index.row());
        else
            ShowMail(index.row());
    }
    UpdateActionlist();
    m_mailPopup->popup(m_mailView->viewport()->mapToGlobal(pos));
}

// --- enabling

void TfmTarvio::UpdateActionlist()
{
    // Unknown action names are skipped, so the list of names may hold actions that are not built.
    const auto set = [this](const char *name, bool enabled) {
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    };
    const auto show = [this](const char *name, bool visible) {
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setVisible(visible);
    };
    const TFolderNode *s = selectedFolder();
    const bool idle = m_busy.IsIdle();
    const int level = s ? s->level() : -1;
    const int count = m_mailModel ? m_mailModel->count() : 0;
    const QList<int> rows = selectedRows();
    const int m = currentRow();
    const bool hasRow = m >= 0;
    const bool isTrash = s && s == m_tree.TrashFolder;
    const bool isOutbox = s && s == m_tree.OutboxFolder;
    const bool isDrafts = s && s == m_tree.DraftsFolder;
    const bool isNotes = s && s == m_tree.NotesFolder;
    const bool encrypted = s && m_ops && m_ops->isEncrypted(s);
    // Without a current row the image counts as Unread, which only affects actions that also
    // require a row.
    const MailImage image = hasRow ? m_mailModel->row(m).image() : MailImage::Unread;

    // Everything that changes the shown folder waits while a long operation runs.
    set("cSortNode", idle && s && (level > 1 || s == m_tree.UserFoldersRoot));
    set("cAddnode", idle && s && (level > 1 || s == m_tree.UserFoldersRoot));
    set("cOrdnerRefresh", idle && s);
    set("cRemoveNode", idle && s && level > 1);
    set("cRenameNode", idle && s && level > 1);
    set("cSperren", idle && s && level > 1 && !encrypted);
    set("cEntsperren", idle && s && level > 1 && encrypted);
    set("cRestore", idle && s && !encrypted);
    set("cUndeleteNode", idle && s && !isNotes);
    set("cCompressOne", idle && s && !isNotes);
    set("cCompress", idle);
    set("cExpandnode", true);
    // Empty trash and empty folder take turns in the menu, and both are hidden on an empty list.
    show("cLeerenDelete", isTrash && count > 0);
    show("cOrdnerLeeren", !isTrash && count > 0);
    set("cLeerenDelete", idle);
    set("cOrdnerLeeren", idle);
    set("cSelectAll", s && count > 0);
    set("cMailCopy", idle && s && hasRow);
    set("cMailMove", idle && s && hasRow);
    // Answering needs the hook, a current row outside the notes folder, and no header of the
    // server.
    const bool answerable = hasRow && static_cast<bool>(hooks.answer) && !isNotes &&
                            !m_mailModel->row(m).isServerEntry();
    set("cAnswer", answerable);
    set("cAnswerAll", answerable);
    set("cWeiterleiten", answerable);
    set("cSend", static_cast<bool>(hooks.startCompose));
    set("cSendMailOutAll", idle && static_cast<bool>(hooks.sendOutbox));
    set("cSendMailOut", idle && static_cast<bool>(hooks.sendOutbox) && isOutbox && hasRow);
    set("cSendMailOutAllExecute", idle && static_cast<bool>(hooks.sendOutbox) && static_cast<bool>(hooks.receiveAll));
    set("cPopThread", idle && static_cast<bool>(hooks.receiveAll));
    set("cPopThreadHeader", idle && static_cast<bool>(hooks.receiveAll));
    set("cDelete", idle && s && hasRow);
    set("cUp", idle && hasRow && m > 0);
    set("cDown", idle && hasRow && m < count - 1);
    set("cSetFlagReadNo", idle && hasRow && image != MailImage::Unread);
    set("cSetFlagRead", idle && s && !isOutbox && hasRow && image != MailImage::Read);
    set("cSetFlagReadAll", idle && !isOutbox && count > 0);
    set("cSetFlagReadNoAll", idle && !isOutbox && count > 0);
    set("CSetFlagAnswer", idle && !isOutbox && hasRow);
    set("cSetFlagWeiter", idle && !isOutbox && hasRow);
    set("cCopyAddress", !isOutbox && hasRow);
    set("cAddAddr", hasRow && static_cast<bool>(hooks.addToAddressBook));
    set("cSetFlagDummy", idle && hasRow);
    set("cMarked", idle && hasRow);
    // The combined entry borrows the icon of "not read" while that action is enabled, and the icon
    // of "read" otherwise.
    if (QAction *dummy = action(QStringLiteral("cSetFlagDummy")))
        dummy->setIcon(action(QStringLiteral("cSetFlagReadNo"))->isEnabled()
                           ? action(QStringLiteral("cSetFlagReadNo"))->icon()
                           : action(QStringLiteral("cSetFlagRead"))->icon());
    set("cWiderrufen", idle && m_ops && m_ops->canUndo());
    set("cTrimQout", !m_plain->document()->isEmpty());
    // Each page action is enabled only while the other page is shown; "Als HTML" also needs an
    // HTML part.
    const bool htmlShown = m_previewPane->currentPage() == DisplayPage::Html;
    set("cShowAsText", !m_plain->document()->isEmpty() && htmlShown);
    set("cShowAsHtml", m_hasHtml && !htmlShown);
    set("cDeleteAttach", idle && !m_shownAttachments.isEmpty());
    set("cSaveAttachAs", !m_shownAttachments.isEmpty());
    set("cShowRaw", hasRow);
    // The message page of the properties comes with the message windows; the folder's is here.
    set("cProperty", s && !(m_ops && m_ops->HeadersOnlyMode) && !m_mailView->hasFocus());
    // rows and isDrafts are computed but take no part in the enabling.
    Q_UNUSED(rows);
    Q_UNUSED(isDrafts);
}

// --- commands from elsewhere

void TfmTarvio::CommandMessage(int command, const QString &text)
{
    // Each listed number runs one existing command; any other number is ignored. For example, 38
    // moves up one row, 40 moves down one, and 7 shows text in the first panel.
    switch (command) {
    case 1:
        cDeleteExecute();
        break;
    case 2:
        cToggleHeaderExecute();
        break;
    case 3:
        action(QStringLiteral("cInsertImage"))->trigger();
        break;
    case 6:
        // The folder tree is saved only when the store exists.
        if (m_store)
            SaveOrdner(m_tree, *m_store);
        break;
    case 7:
        m_statusPanels[0]->setText(text);
        break;
    case 11:
        close();
        break;
    case 38:
        cUpDown(false);
        break;
    case 40:
        cUpDown(true);
        break;
    default:
        break;
    }
}

void TfmTarvio::OnPowerBroadcast(int event)
{
    // On suspend, a running timer is stopped and the event is logged. On resume, StartTimer starts
    // it only when automatic receiving is on.
    if (event == 0) {
        if (m_intervalTimer->isActive())
            StopTimer();
        if (hooks.transferLog)
            hooks.transferLog(QStringLiteral("System"), tr("StandBy-Modus aktiviert. Automatischer Empfang gestoppt"));
    } else if (event == 7) {
        if (hooks.transferLog)
            hooks.transferLog(QStringLiteral("System"),
                              tr("StandBy-Modus beendet. Automatischer Empfang - wenn aktiv - wieder gestartet"));
        StartTimer();
    }
}

void TfmTarvio::PrepareForSleep(bool sleeping)
{
    // Sleep maps to 0 and wake-up to 7, the same numbers OnPowerBroadcast handles.
    OnPowerBroadcast(sleeping ? 0 : 7);
}

void TfmTarvio::watchSuspend()
{
    // Where the system bus has a session manager (logind), it announces sleep and resume;
    // elsewhere the connection fails quietly and nothing is watched.
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without the system bus nothing is watched, and the timer then runs through sleep as it is.
    if (!bus.isConnected())
        return;
    // The signal is joined by name through SLOT, so PrepareForSleep has to stay a public slot with
    // a bool parameter. The result of connect is not checked.
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(PrepareForSleep(bool)));
}

void TfmTarvio::DropFiles(const QStringList &paths)
{
    // Only the first path is taken, and only while idle; a path longer than 4096 characters is
    // ignored.
    if (!m_busy.IsIdle())
        return;
    if (paths.isEmpty() || !m_ops)
        return;
    const QString path = paths.first();
    if (path.size() > 4096)
        return;
    TFolderNode *folder = selectedFolder();
    // A message file is stored into the selected folder, which is then read again. The note is
    // shown only when a refused store was aimed at the root, the notes folder or "Posteingang
    // Server".
    if (MailListOperations::isMessageFile(path) && folder) {
        if (m_ops->StoreDroppedFile(path, folder))
            OrdnerChange(folder);
        else if (folder->level() < 1 || folder == m_tree.NotesFolder || m_ops->isServerHeadersFolder(folder))
            interaction().message(Interaction::Icon::Information, QStringLiteral("Tarvio"),
                                  tr("Nachrichten können nur in einem Mailordner abgelegt werden."));
        return;
    }
    // Any other regular file opens the composer in mode 5 with its path; folders are ignored.
    if (QFileInfo(path).isFile() && hooks.startCompose)
        hooks.startCompose(5, path);
}

void TfmTarvio::dragEnterEvent(QDragEnterEvent *event)
{
    // Every drag that carries addresses is accepted; dropEvent keeps only the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfmTarvio::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    // The drop runs inside guarded, so an exception ends at the application's handler.
    guarded([this, paths] { DropFiles(paths); });
}

// --- busy state, tray, window state

void TfmTarvio::setBusyCursors(bool busy, bool screenCursor)
{
    // While busy, the preview is cleared and the views show the wait cursor. The screen cursor is
    // set once, or removed when screenCursor is false. A 0..0 range turns the gauge into Qt's busy
    // indicator.
    if (busy) {
        SetPopCaptionsFree();
        ClearMemos();
        m_folderView->setCursor(Qt::WaitCursor);
        m_mailView->setCursor(Qt::WaitCursor);
        if (screenCursor && !QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!screenCursor && QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        m_gauge->setRange(0, 0);
        m_gauge->show();
    } else {
        m_folderView->unsetCursor();
        m_mailView->unsetCursor();
        // Every stacked override cursor is removed, not only one.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        m_gauge->hide();
    }
    m_idle.ActionsDirty = true;
    raiseIdle();
}

void TfmTarvio::ApplicationEvents1Exception(const QString &message)
{
    // This one message is ignored entirely.
    if (message == QStringLiteral("Die Verbindung wurde erfolgreich geschlossen."))
        return;
    if (message == QStringLiteral("Eintrag in der Codiertabelle nicht gefunden.")) {
        // The code-table notice appears only while CodeErrorInfo is off. A change made in the
        // notice is stored only when the add-on call succeeded. All other messages get an error
        // box.
        if (!m_settings.CodeErrorInfo) {
            bool info = m_settings.CodeErrorInfo;
            if (addOnServices().ShowCodeTableNotFound(info).ok() && info != m_settings.CodeErrorInfo) {
                m_settings.CodeErrorInfo = info;
                m_settings.Changed = true;
            }
        }
    } else {
        ShowErrorBox(message);
    }
    // The guards of the failed operation have given the lock back on their way out; a lock
    // held by another operation stays. Only a stray screen cursor is reset.
    if (m_busy.IsIdle())
        setBusyCursors(false, true);
}

void TfmTarvio::TaskListNewMail()
{
    // The tray shows the new-mail icon even when the count is 0.
    if (m_tray)
        m_tray->setIcon(appIcon(AppIcon::TrayNewMail));
    // The count is read and reset in one step, so a later pass does not repeat the notice.
    const int count = std::exchange(m_newMailCount, 0);
    if (count <= 0)
        return;
    // One message and several messages get different sentences: 1 gives "Es ist 1 neue Nachricht
    // eingetroffen", 3 gives "Es sind 3 neue Nachrichten eingetroffen".
    const QString text = count == 1 ? tr("Es ist %1 neue Nachricht eingetroffen").arg(count)
                                    : tr("Es sind %1 neue Nachrichten eingetroffen").arg(count);
    m_statusPanels[0]->setText(text);
    if (!m_settings.ShowTrayTooltip)
        return;
    // The desktop's own notice where it has one (a tray balloon would show the same text a
    // second time), else the balloon.
    if (!m_desktopNotice)
        m_desktopNotice = new DesktopNotice(QDBusConnection::sessionBus(), this);
    // When the desktop notice reports that it was shown, the tray balloon is skipped. Otherwise
    // the balloon is shown for 10 seconds, if a tray is available.
    if (m_desktopNotice->show(tr("Nachrichten empfangen"), text, QStringLiteral("mail-message-new")))
        return;
    if (m_tray && QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->showMessage(tr("Nachrichten empfangen"), text, QSystemTrayIcon::Information, 10000);
}

void TfmTarvio::NewMailArrived(int count)
{
    // The count replaces any earlier one: two runs before the next pass, of 2 and then 3 messages,
    // give a notice of 3.
    m_newMailCount = count;
    m_idle.NewMailPending = true;
    raiseIdle();
}

void TfmTarvio::showStatusText(const QString &text)
{
    m_statusPanels[0]->setText(text);
}

void TfmTarvio::TaskListDisConnect()
{
    if (!m_tray)
        return;
    // Showing a message or restoring the window turns the tray icon back to idle.
    m_tray->setIcon(appIcon(AppIcon::TrayIdle));
}

bool TfmTarvio::CheckRestore()
{
    // A window locked while minimised asks for the password through loadAccounts. With the hook
    // unset this check fails, and the window goes back to the tray, or to minimised when there is
    // no tray.
    if (LockedWhileMinimized) {
        const bool unlocked = hooks.loadAccounts && hooks.loadAccounts();
        if (!unlocked) {
            ShowErrorBox(tr("Sie haben das falsche Passwort eingegeben.\r\nDas Programm wird nicht geöffnet."));
            if (m_tray && m_settings.MinimizeToTray)
                hide();
            else
                showMinimized();
            return false;
        }
        LockedWhileMinimized = false;
    }
    // A maximised window is restored through showNormal and then maximised again.
    if (isMinimized() || !isVisible())
        showNormal();
    if (WasMaximized)
        showMaximized();
    raise();
    activateWindow();
    TaskListDisConnect();
    return true;
}

bool TfmTarvio::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the header lines shows the message's header.
    if (watched == m_headerPanel && event->type() == QEvent::MouseButtonDblClick) {
        aShowHeaderExecute();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmTarvio::changeEvent(QEvent *event)
{
    // Only the change into or out of the minimised state is handled.
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized) {
        if (AccountsProtected)
            LockedWhileMinimized = true;
        // The maximised state is taken from the old state, so a restore can bring it back.
        WasMaximized = change->oldState() & Qt::WindowMaximized;
        // Only with a tray to come back from is the window hidden.
        if (m_settings.MinimizeToTray && m_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
            // The window is hidden after the state change has finished, and only when a tray
            // exists to bring it back.
            QTimer::singleShot(0, this, &QWidget::hide);
            if (m_settings.ShowTrayTooltip && FirstMinimize)
                m_tray->showMessage(tr("Tarvio Info"), tr("Sie können Tarvio mit diesem Button wieder öffnen"),
                                    QSystemTrayIcon::Information, 10000);
        }
        // The hint balloon comes only at the first minimising of the run, with or without a tray.
        FirstMinimize = false;
    } else if (!isMinimized() && wasMinimized && LockedWhileMinimized) {
        // A restore from the task bar passes the password check too.
        QTimer::singleShot(0, this, [this] { CheckRestore(); });
    }
}

} // namespace tarvio
