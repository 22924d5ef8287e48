// The attachment save dialog over its model (rows taken from the attachment strip, the
// buttons, "Path Save Attach" in the settings) and the message properties dialog.

#include "ReadSaveTestSupport.h"

#include "profile/UserSettings.h"
#include "read/save/widgets/PropertyDialog.h"
#include "read/save/widgets/SaveAttachmentDialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>

using namespace tarvio;
using namespace tarvio::test;

namespace {

using Answer = Interaction::Answer;

// Each test gets a strip of three attachments, as in the preview, and settings whose save folder
// exists.
class SaveAttachmentDialogTest : public TreeTest
{
protected:
    void SetUp() override
    {
        // ExtendedSelection lets the strip hold two selected rows at once.
        strip.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The folder is set with a trailing slash, the same form the dialog writes back.
        settings.PathSaveAttach = path("Dokumente/");
        QDir().mkpath(settings.PathSaveAttach);
        // The strip of the preview: caption, stored file in Qt::UserRole, selection.
        addToStrip("Bericht.pdf", "%PDF", true);
        addToStrip("Foto.jpg", "JPEG", false);
        // A caption containing ../ checks how such names are turned into file names.
        addToStrip("../Plan.txt", "Plan", true);
    }

    void addToStrip(const QString &caption, const QByteArray &bytes, bool selected)
    {
        // Stored files are numbered by the current count, 0.att to 2.att, so each row has a file
        // of its own.
        const QString stored = path(QStringLiteral("stored/%1.att").arg(strip.count()));
        writeFile(stored, bytes);
        auto *item = new QListWidgetItem(caption, &strip);
        item->setData(Qt::UserRole, stored);
        item->setSelected(selected);
    }

    UserSettings settings;
    QListWidget strip;
};

TEST_F(SaveAttachmentDialogTest, TakesTheStripsRowsAndSavesTheSelectedOnes)
{
    TfmSaveAttachment dialog(settings);
    EXPECT_EQ(dialog.eDir()->text(), path("Dokumente/"));
    // The rows copy the caption, the stored file path and the selection from the strip.
    dialog.ReadAttach(strip);
    const QList<AttachmentRow> rows = dialog.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (AttachmentRow{"Bericht.pdf", strip.item(0)->data(Qt::UserRole).toString(), true}));
    EXPECT_FALSE(rows[1].selected);
    EXPECT_TRUE(rows[2].selected);
    // Speichern unter... needs exactly one selected row.
    EXPECT_FALSE(dialog.saveAsButton()->isEnabled()) << "two rows are selected";

    // Reading an empty list keeps the rows already taken.
    dialog.ReadAttach(QListWidget()); // an empty list changes nothing
    EXPECT_EQ(dialog.rows().size(), 3);

    // Neu/Anhänge does not exist yet. The queued Yes is the answer the headless interaction gives
    // to the dialog's question.
    const QString folder = path("Neu/Anhänge");
    dialog.eDir()->setText(folder);
    ui.answers = {Answer::Yes};
    // The dialog is shown first, so the test can check that accepting hides it.
    dialog.show();
    const SaveAttachmentsResult result = dialog.saveSelected();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // Only the two selected rows are saved. Foto.jpg is left out, and ../Plan.txt arrives as
    // _._Plan.txt.
    EXPECT_EQ(treeOf(folder), QStringList({"Bericht.pdf", "_._Plan.txt"}));
    EXPECT_EQ(fileBytes(folder + "/Bericht.pdf"), "%PDF");
    // The folder that was used becomes the new save folder, with a slash added, and the settings
    // are marked as changed.
    EXPECT_EQ(settings.PathSaveAttach, folder + "/");
    EXPECT_TRUE(settings.Changed);
    EXPECT_EQ(dialog.eDir()->text(), folder + "/");
    EXPECT_EQ(result.saved.size(), 2);
}

TEST_F(SaveAttachmentDialogTest, StaysOpenWhenTheFolderCannotBeCreated)
{
    // Datei is a file, so no folder can be created below it.
    writeFile(path("Datei"), "x");
    TfmSaveAttachment dialog(settings);
    dialog.ReadAttach(strip);
    dialog.eDir()->setText(path("Datei/Ordner"));
    ui.answers = {Answer::Yes};
    dialog.show();
    dialog.saveSelected();
    // The dialog stays open after the error, and the settings keep the old folder.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ui.shown.last().icon, Interaction::Icon::Error);
    EXPECT_EQ(settings.PathSaveAttach, path("Dokumente/"));
    EXPECT_FALSE(settings.Changed);
}

TEST_F(SaveAttachmentDialogTest, MarkAllAndSaveAsOneRow)
{
    TfmSaveAttachment dialog(settings);
    dialog.ReadAttach(strip);
    // Selecting all marks all three rows, which disables Speichern unter... again.
    dialog.selectAllRows();
    EXPECT_EQ(dialog.lvAttach()->selectedItems().size(), 3);
    EXPECT_FALSE(dialog.saveAsButton()->isEnabled());

    dialog.lvAttach()->clearSelection();
    dialog.lvAttach()->topLevelItem(2)->setSelected(true);
    ASSERT_TRUE(dialog.saveAsButton()->isEnabled());
    QString suggested;
    QString suffix;
    const QString target = path("Ablage/Mein Plan.txt");
    QDir().mkpath(path("Ablage"));
    // chooseSaveFile receives the suggested path and the suffix without its dot.
    dialog.chooseSaveFile = [&](const QString &s, const QString &x) {
        suggested = s;
        suffix = x;
        return target;
    };
    dialog.show();
    dialog.saveSelectedAs();

    // The suggestion uses the start folder and the converted name, although the file ends up
    // elsewhere.
    EXPECT_EQ(suggested, path("Dokumente/_._Plan.txt")) << "the suggestion stays in the start folder";
    EXPECT_EQ(suffix, QStringLiteral("txt"));
    EXPECT_EQ(fileBytes(target), "Plan");
    // The folder of the chosen file becomes the new save folder.
    EXPECT_EQ(settings.PathSaveAttach, path("Ablage/"));
    EXPECT_TRUE(settings.Changed);
    EXPECT_TRUE(dialog.isVisible()) << "\"Speichern unter...\" does not close the dialog";
}

TEST_F(SaveAttachmentDialogTest, BrowseStartsInAnExistingFolderAndKeepsTheChoice)
{
    TfmSaveAttachment dialog(settings);
    QString start;
    dialog.chooseFolder = [&start, this](const QString &s) {
        start = s;
        return path("Gewählt");
    };
    // A folder that does not exist makes the chooser start in the user's documents location.
    dialog.eDir()->setText(path("gibt es nicht"));
    dialog.browse();
    EXPECT_EQ(start, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The chosen folder is stored with a trailing slash and shown in the field.
    EXPECT_EQ(settings.PathSaveAttach, path("Gewählt/"));
    EXPECT_TRUE(settings.Changed);
    EXPECT_EQ(dialog.eDir()->text(), path("Gewählt/"));

    settings.Changed = false;
    // An empty answer cancels, so the settings stay unchanged. When the field holds an existing
    // folder, the chooser starts there.
    dialog.chooseFolder = [&start](const QString &s) {
        start = s;
        return QString();
    };
    dialog.eDir()->setText(path("Dokumente/"));
    dialog.browse();
    EXPECT_EQ(start, path("Dokumente/"));
    EXPECT_FALSE(settings.Changed) << "cancelled";
}

TEST(PropertyDialogTest, ShowsTheThreePagesOfAMessage)
{
    MessageProperties p;
    // The markup in the subject checks that fields show their text literally.
    p.subject = QStringLiteral("Grüße <b>aus</b> Bonn");
    p.sender = QStringLiteral("Anna <anna@example.org>");
    p.folder = QStringLiteral("Posteingang");
    p.size = QStringLiteral(" 1kb");
    p.date = QStringLiteral("05.03.24 12:03");
    p.mailer = QStringLiteral("Tarvio 0.1");
    p.details = QStringLiteral("From: anna@example.org\n\nText\n");
    p.recipients = QStringLiteral("An: \nbernd@example.org\n\nCopy:\n\n\nBCC:\n");

    TfmProperty dialog;
    dialog.SetPropertyMail(p);

    // Three pages, with the details page named tsDetail.
    ASSERT_EQ(dialog.pages()->count(), 3);
    EXPECT_EQ(dialog.pages()->tabText(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(dialog.pages()->tabText(1), QStringLiteral("Details"));
    EXPECT_EQ(dialog.pages()->tabText(2), QStringLiteral("Gesendet an"));
    EXPECT_EQ(dialog.pages()->widget(1)->objectName(), QStringLiteral("tsDetail"));
    EXPECT_EQ(dialog.fieldText("subject"), p.subject) << "shown as plain text, markup and all";
    EXPECT_EQ(dialog.fieldText("sender"), p.sender);
    EXPECT_EQ(dialog.fieldText("folder"), p.folder);
    EXPECT_EQ(dialog.fieldText("size"), p.size);
    EXPECT_EQ(dialog.fieldText("date"), p.date);
    EXPECT_EQ(dialog.fieldText("mailer"), p.mailer);
    EXPECT_EQ(dialog.fieldText("details"), p.details);
    EXPECT_EQ(dialog.fieldText("recipients"), p.recipients);
}

} // namespace
