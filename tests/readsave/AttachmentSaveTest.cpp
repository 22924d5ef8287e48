// "Anhang speichern...": attachments land inside the chosen folder under clean, unique
// names with their bytes unchanged; the folder and overwrite questions; the errors that
// keep the dialog open; "Path Save Attach".

#include "ReadSaveTestSupport.h"

#include "read/save/AttachmentSave.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

using Answer = Interaction::Answer;

// stored() writes each attachment's bytes to "stored/N.att" with N counting from 1. The caption,
// which is the name taken from the message, never shows up in the stored file's name, so only the
// save code can turn it into a file name.
class AttachmentSaveTest : public TreeTest
{
protected:
    // A stored attachment file (as the reader leaves it) with its bytes.
    AttachmentRow stored(const QString &caption, const QByteArray &bytes, bool selected = true)
    {
        const QString file = path(QStringLiteral("stored/%1.att").arg(++m_stored));
        writeFile(file, bytes);
        return AttachmentRow{caption, file, selected};
    }

private:
    // Per test, so the stored file names stay unique within one test.
    int m_stored = 0;
};

// Only selected rows are saved and the missing nested folder costs one question. The copies keep
// their bytes, and "Path Save Attach" becomes the folder plus "/", which differs from "Dokumente/"
// and so counts as a change.
TEST_F(AttachmentSaveTest, SavesSelectedRowsIntoANewFolderAfterOneQuestion)
{
    const QList<AttachmentRow> rows = {stored("Bericht.pdf", "%PDF-1.4\n\x00\xff", true),
                                       stored("Foto.jpg", "\xff\xd8\xff\xe0", false),
                                       stored("Tabelle.csv", "a;b\r\n1;2\r\n", true)};
    const QString folder = path("Ablage/2024/März");
    // Queued answers are used one per question in turn.
    ui.answers = {Answer::Yes};

    const SaveAttachmentsResult result = SaveAttachments(rows, folder, path("Dokumente/"));

    ASSERT_EQ(ui.shown.size(), 1) << "one question, no error";
    EXPECT_EQ(ui.shown[0].icon, Interaction::Icon::Question);
    EXPECT_EQ(ui.shown[0].text,
              QStringLiteral("Das Verzeichnis %1 \r\nexistiert nicht.\r\nSoll das Verzeichnis neu erstellt werden?")
                  .arg(folder));
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.saved, QStringList({folder + "/Bericht.pdf", folder + "/Tabelle.csv"}));
    EXPECT_EQ(fileBytes(folder + "/Bericht.pdf"), fileBytes(rows[0].storedFile));
    EXPECT_EQ(fileBytes(folder + "/Tabelle.csv"), fileBytes(rows[2].storedFile));
    EXPECT_EQ(treeOf(folder), QStringList({"Bericht.pdf", "Tabelle.csv"})) << "the unselected row is not saved";
    EXPECT_EQ(result.pathSaveAttach, folder + "/");
    EXPECT_TRUE(result.settingsChanged);
}

// No Yes is queued, and the question counts as declined: nothing is created, the dialog closes and
// the old path is kept.
TEST_F(AttachmentSaveTest, FolderQuestionAnsweredNoSavesNothing)
{
    const QString folder = path("neu");
    const SaveAttachmentsResult result = SaveAttachments({stored("a.txt", "a")}, folder, path("alt/"));
    EXPECT_TRUE(result.folderDeclined);
    EXPECT_FALSE(result.keepOpen) << "the dialog closes";
    EXPECT_TRUE(result.saved.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(result.pathSaveAttach, path("alt/"));
    EXPECT_FALSE(result.settingsChanged);
}

// After Yes the folder cannot be made because a file blocks the way. The error is shown as a
// second dialog, the same text goes into result.errors, the dialog stays open and the blocking
// file is left as it was.
TEST_F(AttachmentSaveTest, FolderThatCannotBeCreatedKeepsTheDialogOpen)
{
    // A file stands where a folder on the way would have to be.
    writeFile(path("belegt"), "kein Ordner");
    const QString folder = path("belegt/Anhänge");
    ui.answers = {Answer::Yes};

    const SaveAttachmentsResult result = SaveAttachments({stored("a.txt", "a")}, folder, QString());

    EXPECT_TRUE(result.keepOpen);
    EXPECT_TRUE(result.saved.isEmpty());
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].icon, Interaction::Icon::Error);
    EXPECT_EQ(ui.shown[1].text,
              QStringLiteral("Die Datei(en) werden nicht kopiert.\r\nDas Verzeichnis %1\r\nkann nicht erstellt werden.")
                  .arg(folder));
    EXPECT_EQ(result.errors, QStringList{ui.shown[1].text});
    EXPECT_EQ(fileBytes(path("belegt")), "kein Ordner");
    EXPECT_FALSE(result.settingsChanged);
}

TEST_F(AttachmentSaveTest, ExistingFileIsReplacedOnlyWhenTheUserSaysYes)
{
    struct Case
    {
        Answer answer;
        QByteArray expected;
    };
    // No runs before Yes, each in its own folder, so one round's files cannot disturb the other's.
    for (const Case &c : {Case{Answer::No, "alter Stand"}, Case{Answer::Yes, "neuer Stand"}}) {
        SCOPED_TRACE(c.answer == Answer::Yes ? "Yes" : "No");
        const QString folder = path(c.answer == Answer::Yes ? "ja" : "nein");
        writeFile(folder + "/Vertrag.txt", "alter Stand");
        // Cleared so that index 0 is this round's overwrite warning.
        ui.shown.clear();
        ui.answers = {c.answer};

        const SaveAttachmentsResult result =
            SaveAttachments({stored("Vertrag.txt", "neuer Stand"), stored("Anlage.txt", "Anlage")}, folder, folder);

        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].icon, Interaction::Icon::Warning);
        EXPECT_EQ(ui.shown[0].text, QStringLiteral("Vertrag.txt ist vorhanden.\r\n\r\nSoll die Datei überschrieben werden?"));
        EXPECT_EQ(fileBytes(folder + "/Vertrag.txt"), c.expected);
        EXPECT_EQ(fileBytes(folder + "/Anlage.txt"), "Anlage") << "the other rows are still saved";
        EXPECT_EQ(result.skipped.size(), c.answer == Answer::No ? 1 : 0);
        EXPECT_TRUE(result.ok()) << "a skipped file does not keep the dialog open";
        EXPECT_FALSE(result.settingsChanged) << "the folder was \"Path Save Attach\" already";
    }
}

// Preset answers replace the questions. Yes creates folders and overwrites, while No keeps the
// existing file, listing it in skipped, and declines to create a folder.
TEST_F(AttachmentSaveTest, AnswersGivenBeforehandAskNothing)
{
    const QString folder = path("cli/neu");
    writeFile(path("cli/neu/a.txt"), "alt");
    const SaveAttachmentsOptions options{.createFolder = SaveAnswer::Yes, .overwrite = SaveAnswer::Yes};
    // The folder exists after the first run; the second run finds the file of the first.
    SaveAttachmentsResult result = SaveAttachments({stored("a.txt", "neu")}, folder, QString(), options);
    EXPECT_EQ(fileBytes(folder + "/a.txt"), "neu");
    result = SaveAttachments({stored("b.txt", "b")}, path("cli/noch neuer"), QString(), options);
    EXPECT_EQ(fileBytes(path("cli/noch neuer/b.txt")), "b");
    EXPECT_TRUE(ui.shown.isEmpty());

    const SaveAttachmentsOptions keep{.createFolder = SaveAnswer::No, .overwrite = SaveAnswer::No};
    result = SaveAttachments({stored("a.txt", "neuer")}, folder, QString(), keep);
    EXPECT_EQ(fileBytes(folder + "/a.txt"), "neu");
    EXPECT_EQ(result.skipped, QStringList{folder + "/a.txt"});
    result = SaveAttachments({stored("c.txt", "c")}, path("cli/nie"), QString(), keep);
    EXPECT_TRUE(result.folderDeclined);
    EXPECT_FALSE(QFileInfo::exists(path("cli/nie")));
    EXPECT_TRUE(ui.shown.isEmpty());
}

// Separators "/" and "\", ":" and a leading "." become "_". An empty name or ".." becomes "_". A
// name taken in this folder without regard to case gets "(1)", "(2)" and so on before the
// extension. Examples: "../draussen.txt" gives "_._draussen.txt", "bericht.PDF" after two
// "Bericht.pdf" gives "bericht(2).PDF", and "Bericht(1).pdf" after a generated "Bericht(1).pdf"
// gives "Bericht(1)(1).pdf".
TEST_F(AttachmentSaveTest, NamesFromTheMessageStayInsideTheFolderAndAreMadeUnique)
{
    const QString folder = path("ziel");
    QDir().mkpath(folder);
    const QList<AttachmentRow> rows = {
        stored("../draussen.txt", "1"), stored("../../etc/passwd", "2"), stored("a/b.txt", "3"),
        stored("c:d.txt", "4"),         stored("Bericht.pdf", "5"),      stored("Bericht.pdf", "6"),
        stored("bericht.PDF", "7"),     stored("..", "8"),               stored("", "9"),
        stored(".versteckt", "10"),     stored("a\\b.txt", "11"),        stored("Bericht(1).pdf", "12"),
    };

    const SaveAttachmentsResult result = SaveAttachments(rows, folder, QString());

    // The folder exists and the made-up names avoid every clash, so not a single question is
    // asked.
    EXPECT_TRUE(ui.shown.isEmpty()) << ui.shown.value(0).text.toStdString();
    EXPECT_TRUE(result.ok());
    const QStringList expected = {
        "_._draussen.txt", "_._.._etc_passwd", "a_b.txt", "c_d.txt", "Bericht.pdf", "Bericht(1).pdf",
        "bericht(2).PDF",  "_",                 "_(1)",    "_versteckt", "a_b(1).txt", "Bericht(1)(1).pdf",
    };
    ASSERT_EQ(result.saved.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].caption.toStdString());
        EXPECT_EQ(result.saved[i], folder + u'/' + expected[i]);
        EXPECT_EQ(fileBytes(result.saved[i]), fileBytes(rows[i].storedFile));
    }
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(treeOf(folder), sorted);
    // The only "draussen" file under the root is the one saved inside the folder.
    EXPECT_EQ(treeOf(root.path()).filter(QStringLiteral("draussen")).size(), 1) << "nothing outside the folder";
    EXPECT_FALSE(QFileInfo::exists(path("etc")));
}

// The stored file of the middle row is deleted. That row alone fails with an error dialog, the
// rows before and after are still saved, no partial target is left behind and the dialog stays
// open.
TEST_F(AttachmentSaveTest, AFailedCopyIsReportedAndTheOthersAreStillSaved)
{
    const QString folder = path("ziel");
    QDir().mkpath(folder);
    AttachmentRow gone = stored("weg.pdf", "x");
    QFile::remove(gone.storedFile);

    const SaveAttachmentsResult result =
        SaveAttachments({stored("vorher.txt", "v"), gone, stored("nachher.txt", "n")}, folder, QString());

    EXPECT_TRUE(result.keepOpen);
    EXPECT_EQ(result.saved, QStringList({folder + "/vorher.txt", folder + "/nachher.txt"}));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].icon, Interaction::Icon::Error);
    EXPECT_EQ(ui.shown[0].text,
              QStringLiteral("Datei: weg.pdf\r\nkann nicht ins Verzeichnis: %1/\r\nkopiert werden.").arg(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + "/weg.pdf")) << "no half file";
    EXPECT_EQ(result.pathSaveAttach, folder + "/") << "set by the copies that worked";
}

// Both cases are covered: an executable stored file, and an executable target that is replaced
// after Yes. Neither saved file may keep any execute bit.
TEST_F(AttachmentSaveTest, SavedFilesAreNeverExecutable)
{
    const QString folder = path("ziel");
    writeFile(folder + "/alt.sh", "#!/bin/sh\n");
    QFile::setPermissions(folder + "/alt.sh", QFile::permissions(folder + "/alt.sh") | QFileDevice::ExeOwner
                                                  | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    AttachmentRow script = stored("neu.sh", "#!/bin/sh\necho neu\n");
    QFile::setPermissions(script.storedFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ui.answers = {Answer::Yes};

    const SaveAttachmentsResult result = SaveAttachments({script, stored("alt.sh", "#!/bin/sh\necho ersetzt\n")},
                                                         folder, QString());

    ASSERT_EQ(result.saved.size(), 2);
    for (const QString &file : result.saved)
        EXPECT_EQ(fileMode(file) & 0111, 0) << file.toStdString();
}

// An old path that names the same folder, with or without a trailing "/" or a "/./", is no change.
// Any other folder, or an empty one, is replaced by the folder plus "/".
TEST_F(AttachmentSaveTest, PathSaveAttachChangesOnlyForAnotherFolder)
{
    const QString folder = path("ziel");
    QDir().mkpath(folder);
    struct Case
    {
        QString before;
        bool changed;
    };
    for (const Case &c : {Case{folder, false}, Case{folder + "/", false}, Case{folder + "/./", false},
                          Case{path("anders/"), true}, Case{QString(), true}}) {
        SCOPED_TRACE(c.before.toStdString());
        const SaveAttachmentsResult result = SaveAttachments({stored("a.txt", "a")}, folder, c.before,
                                                             {.overwrite = SaveAnswer::Yes});
        EXPECT_EQ(result.settingsChanged, c.changed);
        EXPECT_EQ(result.pathSaveAttach, c.changed ? folder + "/" : c.before);
    }
}

// Save-as copies straight to the chosen file and replaces it without asking. Nothing is added
// beside the stored file, and the path becomes the target's folder plus "/".
TEST_F(AttachmentSaveTest, SaveAsCopiesStraightToTheChosenFile)
{
    // The 300000 bytes make a copy that spans more than one small buffer.
    const AttachmentRow row = stored("Rechnung.pdf", QByteArray(300000, 'r'));
    const QStringList storedBefore = treeOf(path("stored"));
    const QString target = path("woanders/Meine Rechnung.pdf");
    QDir().mkpath(path("woanders"));
    writeFile(target, "alt");

    const SaveAttachmentsResult result = SaveAttachmentAs(row, target, path("Dokumente/"));

    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.saved, QStringList{target});
    EXPECT_EQ(fileBytes(target), fileBytes(row.storedFile));
    EXPECT_EQ(treeOf(path("stored")), storedBefore) << "no copy beside the stored file";
    EXPECT_EQ(result.pathSaveAttach, path("woanders/"));
    EXPECT_TRUE(result.settingsChanged);
    EXPECT_TRUE(ui.shown.isEmpty()) << "the save dialog has asked about replacing";

    // The folder "fehlt" does not exist and is not created. The error names it with a trailing
    // "/", the dialog stays open and the path is unchanged.
    const SaveAttachmentsResult failed = SaveAttachmentAs(row, path("fehlt/x.pdf"), path("Dokumente/"));
    EXPECT_TRUE(failed.keepOpen);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text,
              QStringLiteral("Datei: Rechnung.pdf\r\nkann nicht ins Verzeichnis: %1\r\nkopiert werden.").arg(path("fehlt/")));
    EXPECT_FALSE(failed.settingsChanged);
}

} // namespace
