#pragma once
// The folder tree of the main window as an item model over TFolderTree: one column, the
// node's caption (with its unread counter), bold while it has unread messages. The nodes
// themselves are the model's internal pointers; a change of the tree's structure is
// announced with treeChanged() (the tree is small), a changed caption with nodeChanged().

#include "store/FolderTree.h"

#include <QAbstractItemModel>

namespace tarvio {

class TFolderTreeModel : public QAbstractItemModel
{
public:
    enum Role {
        ImageRole = Qt::UserRole + 1, // the node's image index
        SelectedImageRole,            // the node's image index while selected
        BoldRole,                     // bool
        LevelRole,                    // int
    };

    explicit TFolderTreeModel(TFolderTree &tree, QObject *parent = nullptr);

    TFolderTree &tree() const { return m_tree; }
    TFolderNode *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const TFolderNode *node) const;

    // The tree's structure changed (nodes added, removed, moved or sorted).
    void treeChanged();
    // The node's caption, bold state or images changed.
    void nodeChanged(const TFolderNode *node);

    // The mime type of a dragged folder (its position in pre-order).
    static QString folderMimeType();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    TFolderTree &m_tree;
};

} // namespace tarvio
