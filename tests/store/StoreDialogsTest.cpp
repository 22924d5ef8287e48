// The windows of the store: "Ordner auswählen" and the compaction window.

#include "StoreTestSupport.h"

#include "store/dialogs/ChooseFolderDialog.h"
#include "store/dialogs/CompactionWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds on StoreFixture, so windows the code shows are recorded in `shown` and the store sits in
// a temporary directory; on top of the tree from ReadOrdner0997 it adds two user folders, "Offen"
// and "Geheim".
class StoreDialogs : public StoreFixture
{
protected:
    void SetUp() override
    {
        ReadOrdner0997(tree, store);
        tree.select(tree.UserFoldersRoot);
        plain = AddFolder(tree, store, QStringLiteral("Offen"));
        // The user folders root is selected again before the second AddFolder, so "Geheim" becomes
        // a sibling of "Offen"; TheChooserStartsAtTheUserFolders expects two children there.
        tree.select(tree.UserFoldersRoot);
        secret = AddFolder(tree, store, QStringLiteral("Geheim"));
        // Only the in-memory flag is set; the chooser's refusal in the first test rests on it.
        secret->Data.Encrypted = true;
    }

    // Runs ChooseFolder and, once the dialog shows, selects fileName and presses the button.
    TFolderNode *choose(const QString &fileName, QDialogButtonBox::StandardButton button)
    {
        // A zero-delay timer fires only once an event loop runs, and that loop is the dialog's
        // modal loop inside ChooseFolder, so the lambda finds the dialog as the active modal
        // widget. Capturing by reference holds because ChooseFolder returns only after the click
        // has ended the dialog.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<ChooseFolderDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Ordner auswählen"));
            if (!fileName.isEmpty()) {
                // With an empty fileName the dialog's starting selection is kept.
                EXPECT_TRUE(dialog->selectFileName(fileName));
            }
            dialog->findChild<QDialogButtonBox *>()->button(button)->click();
        });
        return ChooseFolder(tree, QStringLiteral("Verschieben nach:"));
    }

    TFolderTree tree;
    TFolderNode *plain = nullptr;
    TFolderNode *secret = nullptr;
};

} // namespace

TEST_F(StoreDialogs, TheChooserReturnsTheMainTreesFolder)
{
    EXPECT_EQ(choose(QStringLiteral("Offen"), QDialogButtonBox::Ok), plain);
    EXPECT_EQ(choose(QStringLiteral("Offen"), QDialogButtonBox::Cancel), nullptr);
    // An encrypted folder is refused with a warning, and no folder is returned.
    EXPECT_EQ(choose(QStringLiteral("Geheim"), QDialogButtonBox::Ok), nullptr);
    // Only the refused encrypted folder shows a window; the OK and Cancel runs before it show
    // none.
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
}

TEST_F(StoreDialogs, TheChooserStartsAtTheUserFolders)
{
    // Built directly and never executed, so its starting state can be inspected.
    ChooseFolderDialog dialog(tree, QStringLiteral("Ziel wählen"));
    EXPECT_EQ(dialog.chosenFileName(), QStringLiteral("Datensicherung"));
    const QTreeWidgetItem *root = dialog.treeWidget()->topLevelItem(0);
    // The top item has seven children; the last one, index 6, is expanded and holds the fixture's
    // two folders.
    ASSERT_EQ(root->childCount(), 7);
    EXPECT_TRUE(root->child(6)->isExpanded());
    EXPECT_EQ(root->child(6)->childCount(), 2);
}

TEST_F(StoreDialogs, TheCompactionWindowFollowsEachFolder)
{
    // Three messages each go into the inbox and "Offen"; "Geheim" gets none.
    for (TFolderNode *node : {tree.InboxFolder, plain}) {
        for (int i = 0; i < 3; ++i)
            store.AppendMessage(node->Data, makeMessage("m"), QStringLiteral("K"), 0);
    }
    // The override lets the base class update the window first, then records the folder text it
    // shows and checks that the window is visible while compacting.
    class Spy : public CompactionWindow
    {
    public:
        void compactionStarted(const QString &caption, qint64 size) override
        {
            CompactionWindow::compactionStarted(caption, size);
            captions.append(folderText());
            EXPECT_TRUE(isVisible());
        }
        QStringList captions;
    } spy;
    EXPECT_EQ(CompactAllFolders(tree, store, 0, &spy), 2);
    EXPECT_EQ(spy.captions, (QStringList{QStringLiteral("Posteingang"), QStringLiteral("Offen")}));
    // After the last folder the progress bar stands at its maximum, and the window is hidden
    // again.
    EXPECT_EQ(spy.progressValue(), spy.findChild<QProgressBar *>()->maximum());
    EXPECT_FALSE(spy.isVisible());
}
