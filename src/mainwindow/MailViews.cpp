/*
 * Sets up the folder tree, the message list and the row delegate, and passes drag, drop, key and
 * mouse events to the std::function callbacks that the window sets. The tree admits only drags
 * carrying message rows or a folder. During a move it asks acceptsRows or acceptsFolder about the
 * node under the cursor, and on a drop it calls dropRows or dropFolder without moving any item
 * itself. The list only starts drags.
 */
#include "mainwindow/MailViews.h"

#include "mailview/FolderTreeModel.h"
#include "mailview/MailListModel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace tarvio {

FolderTreeView::FolderTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAnimated(false);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

TFolderNode *FolderTreeView::nodeAt(const QPoint &pos) const
{
    // With no model, or a model that is not a TFolderTreeModel, nodeAt returns null instead of
    // looking up a node.
    const auto *treeModel = dynamic_cast<const TFolderTreeModel *>(model());
    return treeModel ? treeModel->nodeOf(indexAt(pos)) : nullptr;
}

namespace {

bool carriesRows(const QMimeData *mime)
{
    return mime && mime->hasFormat(TMailListModel::rowsMimeType());
}

bool carriesFolder(const QMimeData *mime)
{
    return mime && mime->hasFormat(TFolderTreeModel::folderMimeType());
}

} // namespace

void FolderTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesRows(event->mimeData()) && !carriesFolder(event->mimeData())) {
        event->ignore(); // files go on to the window
        return;
    }
    // The callback runs once per accepted drag entry, before any move event asks about targets.
    if (dragStarted)
        dragStarted();
    event->acceptProposedAction();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base call runs first so the tree's auto-scroll and drop indicator follow the cursor. Its
    // accept or ignore decision is then overwritten by the callback's answer, and an unset
    // callback ignores the move.
    QTreeView::dragMoveEvent(event);
    TFolderNode *target = nodeAt(event->position().toPoint());
    bool ok = false;
    if (carriesRows(event->mimeData()))
        ok = acceptsRows && acceptsRows(target);
    else if (carriesFolder(event->mimeData()))
        ok = acceptsFolder && acceptsFolder(target);
    if (ok) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FolderTreeView::dropEvent(QDropEvent *event)
{
    TFolderNode *target = nodeAt(event->position().toPoint());
    const QMimeData *mime = event->mimeData();
    // The view never moves items itself: the window changes the tree and the files.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (carriesRows(mime)) {
        // Rows dropped where nodeAt finds no node reach no callback, while a folder drop passes
        // even a null target on to dropFolder.
        if (dropRows && target)
            dropRows(target);
    } else if (carriesFolder(mime)) {
        bool ok = false;
        // The folder payload is its position as decimal text. A payload that does not parse skips
        // dropFolder.
        const int position = mime->data(TFolderTreeModel::folderMimeType()).toInt(&ok);
        if (ok && dropFolder)
            dropFolder(position, target);
    }
    // The base dropEvent is never called, so the auto-scroll and drag state it would end are reset
    // here.
    stopAutoScroll();
    setState(NoState);
}

void FolderTreeView::mousePressEvent(QMouseEvent *event)
{
    // A right-click selects the folder first, so the pop-up acts on it.
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid())
            setCurrentIndex(index);
        // Returning skips the base press, so a right-click never starts a drag or changes the
        // selection beyond setting the current index.
        return;
    }
    QTreeView::mousePressEvent(event);
}

MailListView::MailListView(QWidget *parent)
    : TKaExtListView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAlternatingRowColors(true);
}

void MailListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (pageDownPreview)
            pageDownPreview();
        // The key is accepted even when pageDownPreview is unset, so a bare Space never reaches
        // the list's own handling. Space with any modifier still goes to the base view.
        event->accept();
        return;
    }
    TKaExtListView::keyPressEvent(event);
}

void MailListView::dragEnterEvent(QDragEnterEvent *event)
{
    // The list takes no drops; dropped files go on to the window.
    event->ignore();
}

ListRowDelegate::ListRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void ListRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A null icon leaves whatever decoration the base option took from the model.
    if (iconOf) {
        const QIcon icon = iconOf(index);
        if (!icon.isNull()) {
            option->icon = icon;
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }
    if (boldOf && boldOf(index))
        option->font.setBold(true);
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!gridLines)
        return;
    painter->save();
    QColor line = option.palette.color(QPalette::Mid);
    // The lowered alpha keeps the lines light. Each cell draws its bottom and right edges, so
    // adjacent cells form a grid.
    line.setAlpha(90);
    painter->setPen(line);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

} // namespace tarvio
