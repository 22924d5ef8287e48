#pragma once
// "Ordner auswählen": the user picks a folder for an operation (move, copy, rule target).

#include "store/FolderTree.h"

#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvio {

class ChooseFolderDialog : public QDialog
{
    Q_OBJECT
public:
    ChooseFolderDialog(const TFolderTree &main, const QString &prompt, QWidget *parent = nullptr);

    // The file base name of the chosen node; empty when none is selected.
    QString chosenFileName() const;
    // Selects the node with this file base name (tests, keyboard).
    bool selectFileName(const QString &fileName);
    QTreeWidget *treeWidget() const { return m_tree; }

private:
    QLabel *m_prompt;
    QTreeWidget *m_tree;
};

// Shows the dialog; the main tree's folder chosen, or none (cancelled, nothing chosen, or an
// encrypted folder after a warning).
TFolderNode *ChooseFolder(TFolderTree &main, const QString &prompt, QWidget *parent = nullptr);

} // namespace tarvio
