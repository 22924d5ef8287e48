/*
 * Shows a folder tree in a dialog so the user can pick a target folder and maps that pick back to
 * a node of the caller's tree. The constructor fills a QTreeWidget from a chooser copy of the main
 * tree made by buildChooserTree. Each item stores only its node's file name, because the copy's
 * nodes are gone once the constructor returns. chosenFileName and selectFileName work through that
 * stored name. ChooseFolder runs the dialog modally and resolves the chosen name against the main
 * tree with resolveChosenFolder.
 */
#include "store/dialogs/ChooseFolderDialog.h"

#include "store/FolderOperations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace tarvio {

namespace {
// Item data role for the node's file name; above Qt::UserRole so it does not collide with Qt's own
// roles.
constexpr int kFileNameRole = Qt::UserRole + 1;

// Maps a node's ImageIndex to a standard style icon; any index without its own case gets the plain
// folder icon.
QIcon iconFor(int imageIndex)
{
    QStyle *style = QApplication::style();
    switch (imageIndex) {
    case FolderImage::Encrypted:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 1:
        return style->standardIcon(QStyle::SP_ArrowDown);
    case 2:
        return style->standardIcon(QStyle::SP_ArrowUp);
    case 4:
        return style->standardIcon(QStyle::SP_TrashIcon);
    default:
        return style->standardIcon(QStyle::SP_DirIcon);
    }
}
} // namespace

ChooseFolderDialog::ChooseFolderDialog(const TFolderTree &main, const QString &prompt, QWidget *parent)
    : QDialog(parent)
    , m_prompt(new QLabel(prompt.isEmpty() ? tr("Wählen Sie den Ordner für die Operation") : prompt, this))
    , m_tree(new QTreeWidget(this))
{
    setWindowTitle(tr("Ordner auswählen"));
    m_prompt->setWordWrap(true);
    m_tree->setHeaderHidden(true);

    // The items are built from this local copy, not from main; copy is destroyed when the
    // constructor ends, so no item may keep a pointer into it.
    TFolderTree copy;
    buildChooserTree(main, copy);
    QTreeWidgetItem *selected = nullptr;
    // A std::function rather than a plain lambda, so the lambda can call itself for each child.
    std::function<void(const TFolderNode *, QTreeWidgetItem *)> add = [&](const TFolderNode *node,
                                                                         QTreeWidgetItem *parentItem) {
        auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_tree);
        item->setText(0, node->Caption);
        item->setIcon(0, iconFor(node->ImageIndex));
        item->setData(0, kFileNameRole, node->Data.FileName);
        // The copy's Selected node becomes the current item, so the dialog opens with that folder
        // already chosen.
        if (node == copy.Selected)
            selected = item;
        for (int i = 0; i < node->childCount(); ++i)
            add(node->child(i), item);
        // Expanded state is taken over from the node, after its children have been added.
        item->setExpanded(node->Expanded);
    };
    for (int i = 0; i < copy.topLevelCount(); ++i)
        add(copy.topLevel(i), nullptr);
    if (selected)
        m_tree->setCurrentItem(selected);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click closes the dialog as OK, just like the OK button.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    resize(360, 420);
}

QString ChooseFolderDialog::chosenFileName() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    // An empty string when no item is current.
    return item ? item->data(0, kFileNameRole).toString() : QString();
}

// Walks the items in tree order and makes the first one with this file name current; returns false
// and leaves the current item unchanged when none matches.
bool ChooseFolderDialog::selectFileName(const QString &fileName)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, kFileNameRole).toString() == fileName) {
            m_tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

TFolderNode *ChooseFolder(TFolderTree &main, const QString &prompt, QWidget *parent)
{
    ChooseFolderDialog dialog(main, prompt, parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    // Without a current item there is no file name to resolve, so the result is none even after
    // OK.
    if (!dialog.treeWidget()->currentItem())
        return nullptr;
    // The name is resolved in main rather than in the dialog's copy, so the returned pointer
    // belongs to the caller's tree.
    return resolveChosenFolder(main, dialog.chosenFileName()).node;
}

} // namespace tarvio
