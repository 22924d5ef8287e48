#pragma once
// The two views of the main window that need more than a plain view: the folder tree
// (dropping message rows and folders on a folder, right-click selects) and the message
// list (model/view rows with their icons, bold unread rows, grid lines, Space scrolls
// the preview). Both only report to the window; the window decides.

#include "controls/TKaExtListView.h"

#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

namespace tarvio {

class TFolderNode;

class FolderTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget *parent = nullptr);

    // Whether rows of the message list may be dropped on the folder (drawing the drop
    // place) and the drop itself.
    std::function<bool(TFolderNode *target)> acceptsRows;
    std::function<void(TFolderNode *target)> dropRows;
    // Whether the dragged folder (its pre-order position) may be dropped on target.
    std::function<bool(TFolderNode *target)> acceptsFolder;
    std::function<void(int position, TFolderNode *target)> dropFolder;
    // Dragging over the tree stops the image download.
    std::function<void()> dragStarted;

    TFolderNode *nodeAt(const QPoint &pos) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

class MailListView : public TKaExtListView
{
    Q_OBJECT
public:
    explicit MailListView(QWidget *parent = nullptr);

    // Space scrolls the preview one page.
    std::function<void()> pageDownPreview;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
};

// Draws a list row: the row's icons (from the model's image roles through iconOf), the
// unread rows bold, and light grid lines when switched on.
class ListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ListRowDelegate(QObject *parent = nullptr);
    std::function<QIcon(const QModelIndex &index)> iconOf;
    std::function<bool(const QModelIndex &index)> boldOf;
    bool gridLines = false;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace tarvio
