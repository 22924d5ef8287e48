/*
 * Exposes TFolderTree as a one-column item model whose internal pointers are the tree's nodes.
 * index() and parent() walk the nodes directly, and indexOf() maps a node back to its row. data()
 * serves the caption and the image, bold and level roles. flags() and mimeData() let folders below
 * level 1 be dragged, carried as their pre-order position. Structure changes go through a full
 * reset, and single-node changes through dataChanged.
 */
#include "mailview/FolderTreeModel.h"

#include <QMimeData>

namespace tarvio {

TFolderTreeModel::TFolderTreeModel(TFolderTree &tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
}

TFolderNode *TFolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TFolderNode *>(index.internalPointer()) : nullptr;
}

QModelIndex TFolderTreeModel::indexOf(const TFolderNode *node) const
{
    if (!node)
        return {};
    int row = node->indexInParent();
    // A top-level node's row is found by scanning the tree's top level, which replaces what
    // indexInParent() gave; a negative row gives an invalid index.
    if (!node->parent()) {
        for (int i = 0; i < m_tree.topLevelCount(); ++i) {
            if (m_tree.topLevel(i) == node)
                row = i;
        }
    }
    if (row < 0)
        return {};
    return createIndex(row, 0, const_cast<TFolderNode *>(node));
}

void TFolderTreeModel::treeChanged()
{
    // The pair is empty because the tree has already changed; views drop all their indexes and ask
    // again.
    beginResetModel();
    endResetModel();
}

void TFolderTreeModel::nodeChanged(const TFolderNode *node)
{
    const QModelIndex index = indexOf(node);
    if (index.isValid())
        Q_EMIT dataChanged(index, index);
}

QString TFolderTreeModel::folderMimeType()
{
    return QStringLiteral("application/x-tarvio-folder");
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const TFolderNode *p = nodeOf(parent);
    const int count = p ? p->childCount() : m_tree.topLevelCount();
    if (row >= count)
        return {};
    return createIndex(row, 0, p ? p->child(row) : m_tree.topLevel(row));
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &child) const
{
    const TFolderNode *node = nodeOf(child);
    return node ? indexOf(node->parent()) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, and an invalid parent means the top level.
    if (parent.column() > 0)
        return 0;
    const TFolderNode *p = nodeOf(parent);
    return p ? p->childCount() : m_tree.topLevelCount();
}

int TFolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TFolderTreeModel::data(const QModelIndex &index, int role) const
{
    const TFolderNode *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // An empty caption falls back to the folder's name.
        return node->Caption.isEmpty() ? node->Data.Name : node->Caption;
    case Qt::ToolTipRole:
        if (node->Data.MessageCount > 0)
            return QStringLiteral("%1: %2 Nachrichten, %3 ungelesen")
                .arg(node->Data.Name)
                .arg(node->Data.MessageCount)
                .arg(node->Data.unreadCount());
        return node->Data.Name;
    case ImageRole:
        return node->ImageIndex;
    case SelectedImageRole:
        return node->SelectedIndex;
    case BoldRole:
        return node->Bold;
    case LevelRole:
        return node->level();
    default:
        return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex &index) const
{
    const TFolderNode *node = nodeOf(index);
    // The area outside any node accepts drops.
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Only the user's own folders can be dragged.
    if (node->level() > 1)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList TFolderTreeModel::mimeTypes() const
{
    return {folderMimeType()};
}

QMimeData *TFolderTreeModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    // Only the first index is encoded, as the decimal text of the node's positionOf() value.
    mime->setData(folderMimeType(), QByteArray::number(m_tree.positionOf(nodeOf(indexes.first()))));
    return mime;
}

} // namespace tarvio
