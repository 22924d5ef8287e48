// Folder maintenance: compaction, lost folders, locking and unlocking.

#include "StoreTestSupport.h"

#include "records/StringCipher.h"
#include "store/FolderTreeFile.h"
#include "store/Maintenance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

using namespace tarvio;
using namespace tarvio::test;

namespace {

class MaintenanceTest : public StoreFixture
{
protected:
    // The tests below expect this folder's plain file to be named Projekte.ms1 in the user data
    // directory.
    TOrdnerData folder = folderNamed(QStringLiteral("Projekte"));

    // Appends count messages with subjects prefix+0 … prefix+(count-1), each with "K" and 0, and
    // returns their refs in append order. For example, count 3 with prefix "m" gives m0, m1, m2. A
    // negative return only fails the expectation, and that ref is still appended.
    QList<RecordRef> append(TOrdnerData &f, int count, const QByteArray &prefix = "m")
    {
        QList<RecordRef> refs;
        for (int i = 0; i < count; ++i) {
            RecordRef ref;
            EXPECT_GE(store.AppendMessage(f, makeMessage(prefix + QByteArray::number(i)), QStringLiteral("K"), 0, &ref), 0);
            refs.append(ref);
        }
        return refs;
    }
};

// Keeps every compactionStarted call as a caption and size pair in call order, so a test can see
// which folders were started and how many.
class RecordingObserver : public CompactionObserver
{
public:
    void compactionStarted(const QString &caption, qint64 size) override { started.append({caption, size}); }
    QList<QPair<QString, qint64>> started;
};

} // namespace

TEST_F(MaintenanceTest, CompactionKeepsThePresentRecordsOnly)
{
    // Each case lists how many messages to append, which indices into the returned refs to mark
    // deleted, the expected result, and the subjects that must remain.
    struct Case
    {
        const char *what;
        int messages;
        QList<int> deleted;
        CompactResult result;
        QList<QByteArray> left; // subjects; the file's size is checked against them
    };
    const QList<Case> cases = {
        {"nothing deleted", 3, {}, CompactResult::Compacted, {"m0", "m1", "m2"}},
        {"the middle deleted", 3, {1}, CompactResult::Compacted, {"m0", "m2"}},
        {"all deleted", 3, {0, 1, 2}, CompactResult::Compacted, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share the fixture's folder, so removing its file first makes each case start
        // from an empty folder.
        QFile::remove(store.PlainFilePath(folder));
        const QList<RecordRef> refs = append(folder, c.messages);
        for (int d : c.deleted)
            ASSERT_TRUE(store.MarkDeleted(folder, refs[d], true));
        // A delete must be remembered exactly when this case deleted something. This only holds
        // because the previous case's compaction cleared LastDelete.
        ASSERT_TRUE(store.LastDelete.has_value() == !c.deleted.isEmpty());
        EXPECT_EQ(CompactFolder(store, folder), c.result);
        EXPECT_FALSE(store.LastDelete.has_value()); // "Widerrufen" is no longer possible
        EXPECT_EQ(subjects(folder), c.left);
        // Each remaining record costs its message size plus kRecordOverhead, and deleted records
        // cost nothing. For example, "the middle deleted" expects
        // size(m0)+size(m2)+2×kRecordOverhead.
        qint64 expectedSize = 0;
        for (const QByteArray &subject : c.left)
            expectedSize += makeMessage(subject).size() + kRecordOverhead;
        EXPECT_EQ(QFileInfo(store.PlainFilePath(folder)).size(), expectedSize);
    }
    // The file without records is empty; compacting it again removes it.
    ASSERT_EQ(QFileInfo(store.PlainFilePath(folder)).size(), 0);
    // After "all deleted" the file exists with zero bytes, and compacting it yields Removed. A
    // further call then finds no file at all.
    EXPECT_EQ(CompactFolder(store, folder), CompactResult::Removed);
    EXPECT_FALSE(QFileInfo::exists(store.PlainFilePath(folder)));
    EXPECT_EQ(CompactFolder(store, folder), CompactResult::NoFile);
}

TEST_F(MaintenanceTest, AnEncryptedFileKeepsItsHeaderAndTextsByteForByte)
{
    append(folder, 3);
    addOns.newFolderPasswords = {QStringLiteral("geheim")};
    // The password comes from addOns.newFolderPasswords, and afterwards the folder's data lives at
    // EncryptedFilePath.
    ASSERT_TRUE(store.ToggleFolderEncryption(folder, true));
    const QString path = store.EncryptedFilePath(folder);
    const QByteArray before = readBytes(path);
    // Without the password, compaction can only move the encrypted bytes as they are, which is
    // what the byte comparison checks.
    folder.forgetPassword(); // compaction needs no password

    ASSERT_EQ(CompactFolder(store, folder), CompactResult::Compacted);
    // Nothing is deleted, so the compacted file must equal the original exactly.
    EXPECT_EQ(readBytes(path), before);

    // With a deleted record, the others stay as they were, behind the same header.
    ASSERT_EQ(store.providePassword(folder, QStringLiteral("geheim")), FolderPasswordCheck::Right);
    TMailsLocal mails;
    store.ReadFolder(mails, folder);
    ASSERT_TRUE(store.MarkDeleted(folder, mails.Items[0].Position, false));
    ASSERT_EQ(CompactFolder(store, folder), CompactResult::Compacted);
    // Position.offset counts from kEncryptedDataStart, so this gives where the second record
    // starts inside the record area. The expected file is the 32-byte header followed by the
    // original bytes from that point on.
    const qint64 firstRecord = mails.Items[1].Position.offset - kEncryptedDataStart;
    EXPECT_EQ(readBytes(path), before.left(32) + before.mid(32 + firstRecord));
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"m1", "m2"}));
}

TEST_F(MaintenanceTest, ADamagedRecordChainKeepsTheOriginalFile)
{
    const QList<RecordRef> refs = append(folder, 3);
    ASSERT_TRUE(store.MarkDeleted(folder, refs[0], false));
    QByteArray bytes = readBytes(store.PlainFilePath(folder));
    // The damaged record lies after the deleted one, so compaction must read it to copy it.
    bytes[refs[2].offset + 8] = 'X'; // the third start marker
    writeBytes(store.PlainFilePath(folder), bytes);

    // On failure the original bytes stay, exactly one message is shown, and no other file is left
    // in the data directory.
    EXPECT_EQ(CompactFolder(store, folder), CompactResult::Failed);
    EXPECT_EQ(readBytes(store.PlainFilePath(folder)), bytes);
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].text,
              QStringLiteral("Fehler: Kann Datei %1 nicht komprimieren").arg(store.PlainFilePath(folder)));
    EXPECT_EQ(QDir(store.UserDataDir()).entryList(QDir::Files), QStringList{QStringLiteral("Projekte.ms1")});
}

TEST_F(MaintenanceTest, CompactionWritesTheTransferLog)
{
    const QList<RecordRef> refs = append(folder, 2);
    // Records start at offset 0, so refs[1].offset is the size of the deleted first record, which
    // is the amount the end log line subtracts.
    store.MarkDeleted(folder, refs[0], false);
    const qint64 size = QFileInfo(store.PlainFilePath(folder)).size();
    QStringList log;
    store.onTransferLog = [&](const QString &category, const QString &text) { log.append(category + u'|' + text); };
    CompactFolder(store, folder);
    // Exactly two entries, start then end, both under the category "Kompr".
    EXPECT_EQ(log, (QStringList{QStringLiteral("Kompr|Start Mailordner: Projekte.ms1 komprimieren. Dateigrösse: %1").arg(size),
                                QStringLiteral("Kompr|Ende  Mailordner: Projekte.ms1 komprimiert. neue Dateigrösse: %1")
                                    .arg(size - refs[1].offset)}));
}

TEST_F(MaintenanceTest, AllFoldersAboveTheThresholdAreCompactedInTreeOrder)
{
    TFolderTree tree;
    ReadOrdner0997(tree, store);
    // One file just above one megabyte, one exactly at it.
    auto fill = [&](TOrdnerData &f, qint64 target) {
        // Appends 1000-byte bodies while one more such message plus a 200-byte margin still stays
        // below target. One message padded with 'y' then fills the rest: padding = target − now −
        // kRecordOverhead − head.size().
        const QByteArray body(1000, 'x');
        while (QFileInfo(store.FolderFilePath(f)).size() + 1000 + kRecordOverhead + 200 < target)
            store.AppendMessage(f, makeMessage("f", "a@b", body), QStringLiteral("K"), 0);
        const qint64 now = QFileInfo(store.FolderFilePath(f)).size();
        const QByteArray head = makeMessage("f", "a@b", QByteArray());
        store.AppendMessage(f, head + QByteArray(target - now - kRecordOverhead - head.size(), 'y'),
                            QStringLiteral("K"), 0);
        ASSERT_EQ(QFileInfo(store.FolderFilePath(f)).size(), target);
    };
    // 1048577 is one byte above 1048576. With threshold 1, only the inbox is compacted, so a file
    // exactly at the limit does not count as above it.
    fill(tree.InboxFolder->Data, 1048577);
    fill(tree.TrashFolder->Data, 1048576);
    RecordingObserver observer;
    EXPECT_EQ(CompactAllFolders(tree, store, 1, &observer), 1);
    ASSERT_EQ(observer.started.size(), 1);
    // The observer gets the folder's display name, not its file name.
    EXPECT_EQ(observer.started[0].first, QStringLiteral("Posteingang"));
    // No Control is left set once the run is over.
    EXPECT_EQ(store.Control, nullptr);
    // Threshold 0 takes every file that exists.
    observer.started.clear();
    // Both files are compacted this time, so the count is 2.
    EXPECT_EQ(CompactAllFolders(tree, store, 0, &observer), 2);
}

TEST_F(MaintenanceTest, LostMailFilesAreOfferedAndAddedUnderTheUserFolders)
{
    TFolderTree tree;
    ReadOrdner0997(tree, store);
    tree.select(tree.UserFoldersRoot);
    AddFolder(tree, store, QStringLiteral("Archiv"));
    // Matching is case-sensitive: "Archiv.ms1" belongs to the added folder, while "archiv.ms1" is
    // reported as lost.
    for (const char *name : {"Archiv.ms1", "Posteingang.ms1", "Posteingang Server.ms1", "archiv.ms1", "Alt.ms1",
                             "Alt.msc", "Fremd.msc"})
        writeBytes(dataPath(QString::fromUtf8(name)), QByteArray());

    const QStringList lost = lostFolderFiles(tree, store);
    // The .ms1 files come before the .msc files, and each group is in the order shown.
    EXPECT_EQ(lost, (QStringList{dataPath(QStringLiteral("Alt.ms1")), dataPath(QStringLiteral("archiv.ms1")),
                                 dataPath(QStringLiteral("Alt.msc")), dataPath(QStringLiteral("Fremd.msc"))}));

    // "No" changes nothing.
    EXPECT_EQ(CheckLostFolders(tree, store), 0);
    // Without a Yes answer, one question is shown and the user folders keep their single child.
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_TRUE(shown.shown[0].text.startsWith(QStringLiteral("Folgende(r) Datenordner:\r\n\r\n")));
    EXPECT_TRUE(shown.shown[0].text.contains(dataPath(QStringLiteral("Fremd.msc")) + QStringLiteral("\r\n")));
    EXPECT_EQ(tree.UserFoldersRoot->childCount(), 1);

    shown.answers = {Interaction::Answer::Yes};
    // Four files give three folders, because Alt.ms1 and Alt.msc are merged into one encrypted
    // folder.
    EXPECT_EQ(CheckLostFolders(tree, store), 3);
    QStringList added;
    for (int i = 0; i < tree.UserFoldersRoot->childCount(); ++i) {
        const TFolderNode *n = tree.UserFoldersRoot->child(i);
        // Each child is written as Name=FileName, with a trailing * when the folder is encrypted.
        added.append(n->Data.Name + u'=' + n->Data.FileName + (n->Data.Encrypted ? QStringLiteral("*") : QString()));
    }
    // "archiv" meets "Archiv" and gets a "1"; "Alt" has both kinds of file and is encrypted.
    EXPECT_EQ(added, (QStringList{"Archiv=Archiv", "Alt=Alt*", "archiv1=archiv", "Fremd=Fremd*"}));
    // Once added, none of the files counts as lost any more.
    EXPECT_TRUE(lostFolderFiles(tree, store).isEmpty());
}

TEST_F(MaintenanceTest, LockingAndUnlockingConvertTheFileAndSaveTheTree)
{
    TFolderTree tree;
    ReadOrdner0997(tree, store);
    tree.select(tree.UserFoldersRoot);
    TFolderNode *node = AddFolder(tree, store, QStringLiteral("Tagebuch"));
    append(node->Data, 2);

    addOns.newFolderPasswords = {QStringLiteral("pw")};
    // Locking converts the file, sets the encrypted image and saves the tree. Loading
    // FolderTreePath back shows that the save reached disk.
    ASSERT_TRUE(LockFolder(tree, store, node));
    EXPECT_EQ(node->ImageIndex, FolderImage::Encrypted);
    TFolderTree saved;
    ASSERT_TRUE(LoadFolderTree(store.FolderTreePath(), saved, false).ok);
    EXPECT_TRUE(saved.FindFolderByName(QStringLiteral("Tagebuch"))->Data.Encrypted);
    EXPECT_FALSE(LockFolder(tree, store, node)); // already encrypted: nothing happens

    // Unlocking needs the password of this run.
    node->Data.forgetPassword();
    // Without the password, unlocking fails and the encrypted file stays in place.
    EXPECT_FALSE(UnlockFolder(tree, store, node));
    EXPECT_TRUE(QFileInfo::exists(store.EncryptedFilePath(node->Data)));
    ASSERT_EQ(store.providePassword(node->Data, QStringLiteral("pw")), FolderPasswordCheck::Right);
    ASSERT_TRUE(UnlockFolder(tree, store, node));
    // A successful unlock clears the stored password and returns the image to UserClosed. The
    // messages keep their order.
    EXPECT_TRUE(node->Data.FolderPassword.isEmpty());
    EXPECT_EQ(node->ImageIndex, FolderImage::UserClosed);
    EXPECT_EQ(subjects(node->Data), (QList<QByteArray>{"m0", "m1"}));

    shown.shown.clear();
    // A second unlock fails and shows exactly one message.
    EXPECT_FALSE(UnlockFolder(tree, store, node));
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Der Ordner ist schon entschlüsselt."));
}

TEST_F(MaintenanceTest, AKilledCompactionLosesNoMessage)
{
    // A folder of a few megabytes with every third message deleted, compacted by tarvio-cli
    // that is killed at random moments.
    const QString home = dir.path();
    QList<QByteArray> expected;
    QByteArray original;
    {
        // 40 lines per body times 15000 messages makes a file of several megabytes, so a kill can
        // land in the middle of the work.
        const QByteArray body = QByteArray("Zeile mit etwas Text, damit die Datei w\xc3\xa4" "chst.\r\n").repeated(40);
        for (int i = 0; i < 15000; ++i) {
            const QByteArray subject = "n" + QByteArray::number(i);
            QByteArray record = encodeRecord(makeMessage(subject, "a@b", body), QStringLiteral("K"), 0);
            // Setting the first byte of the record to 1 marks every message with i % 3 == 1 as
            // deleted. The other two thirds are recorded in expected, in file order.
            if (i % 3 == 1)
                record[0] = 1;
            else
                expected.append(subject);
            original += record;
        }
    }
    const QString path = store.PlainFilePath(folder);
    writeBytes(path, original);

    auto start = [&](QProcess &process) {
        // The CLI works on the same home directory, so the test's own store sees what it writes.
        process.start(QStringLiteral(TARVIO_BIN_DIR "/tarvio-cli"),
                      {QStringLiteral("--home"), home, QStringLiteral("folder"), QStringLiteral("compact"),
                       QStringLiteral("Projekte")});
        return process.waitForStarted();
    };
    // How long an undisturbed run takes.
    qint64 fullRun = 0;
    {
        // The undisturbed run time sets the upper bound for the random kill delay.
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        ASSERT_TRUE(start(process));
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        fullRun = timer.elapsed();
    }

    // A fixed seed makes the kill moments the same on every test run.
    QRandomGenerator random(20240501);
    int killedMidway = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(path);
        writeBytes(path, original);
        QProcess process;
        ASSERT_TRUE(start(process));
        // fullRun is in milliseconds, and ×1000 turns it into microseconds. The +1 lets the delay
        // reach fullRun itself, since bounded excludes its limit.
        QThread::usleep(static_cast<unsigned long>(random.bounded(qint64(fullRun * 1000 + 1))));
        // A process that already finished is not killed and does not count as interrupted.
        if (process.state() == QProcess::Running) {
            process.kill();
            ++killedMidway;
        }
        process.waitForFinished(60000);

        // A new MailStore reads only what is on disk, with no state left from the test's own
        // store.
        MailStore fresh(store.UserDataDir());
        TOrdnerData f = folderNamed(QStringLiteral("Projekte"));
        TMailsLocal mails;
        fresh.ReadFolder(mails, f);
        EXPECT_FALSE(mails.Damage.has_value());
        QList<QByteArray> found;
        for (const TOneMailLocal &mail : mails.Items)
            found.append(mail.Headers.subject);
        ASSERT_EQ(found, expected);
        const qint64 size = QFileInfo(path).size();
        // The file is either the untouched original or fully compacted. Dropping a third of the
        // records leaves about two thirds of the size, below 3/4, so any size in between would
        // mean a partly written result.
        EXPECT_TRUE(size == original.size() || size < original.size() * 3 / 4) << size;
    }
    // More than 5 of the 20 rounds must really interrupt a run, or the checks above would mostly
    // cover finished compactions.
    EXPECT_GT(killedMidway, 5);
}
