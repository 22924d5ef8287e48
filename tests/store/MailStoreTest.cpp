// The mail files of the folders: append, scan, flags in place, encryption, rebuild.

#include "StoreTestSupport.h"

#include "platform/SafePath.h"
#include "platform/Text8Bit.h"
#include "records/StringCipher.h"
#include "store/Maintenance.h"

#include <QDir>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Fixture with one plain folder, Projekte, whose mail file each test fills as it needs.
class MailStoreTest : public StoreFixture
{
protected:
    TOrdnerData folder = folderNamed(QStringLiteral("Projekte"));

    // Appends messages with the subjects eins, zwei and drei, returning their record references in
    // file order.
    QList<RecordRef> appendThree()
    {
        QList<RecordRef> refs;
        for (const char *subject : {"eins", "zwei", "drei"}) {
            RecordRef ref;
            EXPECT_GE(store.AppendMessage(folder, makeMessage(subject), QStringLiteral("Konto"), 0, &ref), 0);
            refs.append(ref);
        }
        return refs;
    }

    QString plainPath() const { return store.PlainFilePath(folder); }
};

// Counts the event-loop turns and can ask for an abort after some records.
class CountingControl : public OperationControl
{
public:
    // asked counts the calls: with abortAfter 10 the calls numbered 0 to 9 return false and the
    // eleventh returns true; −1 never aborts.
    bool abortRequested() const override { return abortAfter >= 0 && asked++ >= abortAfter; }
    void turnEventLoop() override { ++turns; }
    int abortAfter = -1;
    mutable int asked = 0;
    int turns = 0;
};

} // namespace

TEST_F(MailStoreTest, DeleteUndoAndUndeleteAllFollowTheFlags)
{
    const QList<RecordRef> refs = appendThree();
    ASSERT_TRUE(store.MarkDeleted(folder, refs[1], true));
    // A delete sets the record's first byte, its deleted flag, to 1 in place.
    EXPECT_EQ(readBytes(plainPath()).at(refs[1].offset), '\x01');
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "drei"}));

    // "Widerrufen" right after the delete restores that message only.
    ASSERT_TRUE(store.MarkDeleted(folder, refs[2], false));
    ASSERT_TRUE(store.UndoLastDelete());
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "zwei"}));
    EXPECT_FALSE(store.UndoLastDelete()); // remembered once

    ASSERT_TRUE(store.MarkDeleted(folder, refs[1], true));
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins"}));
    // UndeleteAll clears every deleted flag in the file and returns false when none was set.
    EXPECT_TRUE(store.UndeleteAll(folder));
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "zwei", "drei"}));
    EXPECT_FALSE(store.UndeleteAll(folder)); // nothing left to restore

    TMailsLocal mails;
    // ReadFolder counts all three again, since none is deleted.
    EXPECT_EQ(store.ReadFolder(mails, folder), 3);
}

TEST_F(MailStoreTest, UndeleteAllOfAMissingFileCreatesItEmpty)
{
    // With no file there is nothing to restore, yet the call leaves an empty file behind.
    EXPECT_FALSE(store.UndeleteAll(folder));
    EXPECT_TRUE(QFileInfo::exists(plainPath()));
    EXPECT_EQ(QFileInfo(plainPath()).size(), 0);
}

TEST_F(MailStoreTest, TheUnreadFilterHidesAMessageOnceItIsRead)
{
    const QList<RecordRef> refs = appendThree();
    EXPECT_EQ(subjects(folder, kFilterUnread).size(), 3);
    ASSERT_TRUE(store.SetStatus(folder, refs[0], MailStatus::Read));
    EXPECT_EQ(subjects(folder, kFilterUnread), (QList<QByteArray>{"zwei", "drei"}));
    // Answered alone is not the read bit: the message stays in the unread view.
    ASSERT_TRUE(store.SetStatus(folder, refs[1], MailStatus::Answered));
    EXPECT_EQ(subjects(folder, kFilterUnread), (QList<QByteArray>{"zwei", "drei"}));
}

TEST_F(MailStoreTest, AnEmptyTextIsCountedButNotListed)
{
    // An empty text is a present record: ReadFolder counts it but the message scan does not list
    // it.
    store.AppendMessage(folder, QByteArray(), QStringLiteral("K"), 0);
    store.AppendMessage(folder, makeMessage("da"), QStringLiteral("K"), 0);
    TMailsLocal mails;
    EXPECT_EQ(store.ReadFolder(mails, folder), 2);
    ASSERT_EQ(mails.Items.size(), 1u);
    // In the notes folder every present record is an item.
    EXPECT_EQ(store.ReadFolder(mails, folder, ScanMode::Notes), 2);
    EXPECT_EQ(mails.Items.size(), 2u);
}

TEST_F(MailStoreTest, ACopyIntoTheSentFolderIsListedAsRead)
{
    TFolderTree tree;
    ReadOrdner0997(tree, store);
    ASSERT_TRUE(tree.SentFolder);
    // The store needs the tree to know which folder is the sent folder.
    store.setFolderTree(&tree);
    // A user folder that happens to be called "Gesendet" is not the sent-mail folder.
    TOrdnerData gesendet = folderNamed(QStringLiteral("Gesendet"));

    // Both copies are appended with status 0; only the one in the tree's sent folder is listed as
    // read.
    ASSERT_GE(store.AppendMessage(tree.SentFolder->Data, makeMessage("kopie"), QStringLiteral("K"), 0), 0);
    ASSERT_GE(store.AppendMessage(gesendet, makeMessage("kopie"), QStringLiteral("K"), 0), 0);

    TMailsLocal mails;
    store.ReadFolder(mails, tree.SentFolder->Data);
    ASSERT_EQ(mails.Items.size(), 1u);
    EXPECT_TRUE(mails.Items[0].Flags.Read);
    store.ReadFolder(mails, gesendet);
    ASSERT_EQ(mails.Items.size(), 1u);
    EXPECT_FALSE(mails.Items[0].Flags.Read);
}

TEST_F(MailStoreTest, TheScanKeepsTheListValuesAndTheSourceIsReadAgainOnOpening)
{
    const QByteArray source = makeMessage("=?ISO-8859-1?Q?Gr=FC=DFe?=", "=?UTF-8?B?SsO8cmdlbg==?= <j@example.org>",
                                          "Text mit\r\n..Punkt\r\n");
    RecordRef ref;
    // The account is kept as given, and Marked becomes Flags.Marked.
    ASSERT_GE(store.AppendMessage(folder, source, QStringLiteral("Jürgen"), MailStatus::Marked, &ref), 0);
    TMailsLocal mails;
    ASSERT_EQ(store.ReadFolder(mails, folder), 1);
    const TOneMailLocal &mail = mails.Items.at(0);
    EXPECT_EQ(mail.Account, QStringLiteral("Jürgen"));
    EXPECT_TRUE(mail.Flags.Marked);
    EXPECT_EQ(mail.Size, source.size());
    EXPECT_EQ(mail.Position.offset, ref.offset);
    EXPECT_EQ(decodeHeaderText(mail.Headers.subject), QStringLiteral("Grüße"));

    // A list row made from the scan has no text yet; LoadMessage reads it from the file at the
    // scanned position.
    THeadersData row = THeadersData::fromScan(mail);
    EXPECT_TRUE(row.Lines.isEmpty());
    EXPECT_EQ(row.identity(), QStringLiteral("Grüße<=?ISO-8859-1?Q?Gr=FC=DFe?=@example.org>"));
    ASSERT_TRUE(store.LoadMessage(folder, row));
    EXPECT_EQ(row.LoadState, 2);
    EXPECT_EQ(row.Lines, source); // the stored form, dot-stuffing included
    ASSERT_TRUE(row.Message);
    EXPECT_EQ(row.Message->Subject, QStringLiteral("Grüße"));
    EXPECT_EQ(row.Message->From.Name, QStringLiteral("Jürgen"));
    ASSERT_EQ(row.Message->MessageParts.Count(), 1);
    EXPECT_EQ(row.Message->MessageParts[0].AsText()->Body, (QList<QByteArray>{"Text mit", ".Punkt"}))
        << "the reader removes the doubled dot";
}

TEST_F(MailStoreTest, AMessageObjectIsStoredInItsWrittenForm)
{
    TIdMessage message;
    message.From = {QStringLiteral("Anna"), QStringLiteral("anna@example.org")};
    message.Recipients.append({QString(), QStringLiteral("bert@example.org")});
    message.Subject = QStringLiteral("Köln");
    message.Date = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::OffsetFromUTC, 3600);
    message.Body = {"Zeile", ".mit Punkt"};
    RecordRef ref;
    // The message object is written out before storing; its line that starts with a dot gets a
    // second dot in the file.
    ASSERT_GE(store.AppendMessage(folder, message, QStringLiteral("K"), 0, &ref), 0);

    TMailsLocal mails;
    ASSERT_EQ(store.ReadFolder(mails, folder), 1);
    THeadersData row = THeadersData::fromScan(mails.Items.at(0));
    ASSERT_TRUE(store.LoadMessage(folder, row));
    EXPECT_TRUE(row.Lines.contains("\r\n..mit Punkt\r\n"));
    EXPECT_EQ(row.Message->Subject, QStringLiteral("Köln"));
    EXPECT_EQ(row.Message->Recipients.size(), 1);

    // A failed write returns −1, sets the error text and leaves the file exactly as it was.
    TIdMessage refused; // one text part alone is refused by the writer
    refused.MessageParts.AddText("text/plain", {"x"});
    const auto before = readBytes(store.FolderFilePath(folder));
    EXPECT_EQ(store.AppendMessage(folder, refused, QStringLiteral("K"), 0), -1);
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_EQ(readBytes(store.FolderFilePath(folder)), before);
}

TEST_F(MailStoreTest, TheDaysFilterListsOnlyRecentMessages)
{
    const QDateTime now = QDateTime::currentDateTime();
    store.AppendMessage(folder, makeMessage("heute", "a@b", "x\r\n", now), QStringLiteral("K"), 0);
    store.AppendMessage(folder, makeMessage("alt", "a@b", "x\r\n", now.addDays(-10)), QStringLiteral("K"), 0);
    store.AppendMessage(folder, "Subject: ohne Datum\r\n\r\nx\r\n", QStringLiteral("K"), 0);
    TMailsLocal mails;
    // The count covers all present records; the days filter limits only the list. The undated
    // message is listed under neither limit, the ten-day-old one only with 30 days.
    EXPECT_EQ(store.ReadFolder(mails, folder, ScanMode::Messages, 5), 3);
    ASSERT_EQ(mails.Items.size(), 1u);
    EXPECT_EQ(mails.Items[0].Headers.subject, QByteArray("heute"));
    store.ReadFolder(mails, folder, ScanMode::Messages, 30);
    EXPECT_EQ(mails.Items.size(), 2u);
}

TEST_F(MailStoreTest, AnAppendThatCannotOpenTheFileReturnsMinusOne)
{
    // A directory where the mail file should be cannot be opened, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(plainPath()));
    // Every status text the store sends is collected, so the test can check there is exactly one
    // failure message.
    QStringList statusTexts;
    store.onStatusText = [&](const QString &text) { statusTexts.append(text); };
    EXPECT_EQ(store.AppendMessage(folder, makeMessage("x"), QStringLiteral("K"), 0), -1);
    ASSERT_EQ(statusTexts.size(), 1);
    EXPECT_TRUE(statusTexts[0].startsWith(QStringLiteral("Fehler beim Schreiben in Datei ")));
}

TEST_F(MailStoreTest, AShortWriteIsCutBackAndReportedAsFailure)
{
    appendThree();
    const QByteArray before = readBytes(plainPath());

    // The file may grow by 100 bytes only: the next record is written in part.
    struct rlimit old;
    // The file-size limit is saved so it can be restored after the append.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit would otherwise end the process with SIGXFSZ; with the signal ignored
    // the write comes back short instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Room for only 100 more bytes, far less than the 5000-byte body of the next message.
    tight.rlim_cur = static_cast<rlim_t>(before.size() + 100);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const qint64 offset = store.AppendMessage(folder, makeMessage("vier", "a@b", QByteArray(5000, 'x')),
                                              QStringLiteral("K"), 0);
    // Limit and handler are restored before any check, so a failing check cannot leave them tight.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(offset, -1);
    // The partial record is cut off again, so the file equals its state before the append.
    EXPECT_EQ(readBytes(plainPath()), before);
    // The file stays usable: the next append lands where the failed one began.
    EXPECT_EQ(store.AppendMessage(folder, makeMessage("vier"), QStringLiteral("K"), 0), before.size());
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "zwei", "drei", "vier"}));
}

TEST_F(MailStoreTest, WritesAtAnOffsetThatIsNoRecordStartAreRefused)
{
    const QList<RecordRef> refs = appendThree();
    const QByteArray before = readBytes(plainPath());
    // One byte after and before a record start, 45 bytes in where the text starts, the end of the
    // file and beyond it; none is a record start.
    for (qint64 offset : {refs[1].offset + 1, refs[1].offset - 1, refs[1].offset + 45, qint64(before.size()),
                          qint64(before.size() + 100)}) {
        SCOPED_TRACE(offset);
        RecordRef wrong = refs[1];
        wrong.offset = offset;
        EXPECT_FALSE(store.MarkDeleted(folder, wrong, true));
        EXPECT_FALSE(store.SetStatus(folder, wrong, 0x1f));
        // Reading at a wrong offset yields no value rather than wrong bytes.
        EXPECT_FALSE(store.ReadMessageText(folder, wrong).has_value());
    }
    EXPECT_EQ(readBytes(plainPath()), before);
}

TEST_F(MailStoreTest, OffsetsOfAnOlderGenerationAreRefused)
{
    struct Step
    {
        const char *what;
        // Replaces the folder's file in a way that leaves references taken before it stale.
        std::function<void()> replaceFile;
    };
    const QList<Step> steps = {
        {"compaction", [&] { ASSERT_EQ(CompactFolder(store, folder), CompactResult::Compacted); }},
        {"rebuild", [&] { ASSERT_TRUE(store.RebuildFolderFile(folder)); }},
        {"a copy put in place by another program",
         [&] {
             // Same bytes under the same path, but a new file: the old one is renamed aside and a
             // copy written in its place; an earlier .alt is removed first so the rename can
             // succeed.
             const QByteArray bytes = readBytes(plainPath());
             QFile::remove(plainPath() + QStringLiteral(".alt"));
             QFile::rename(plainPath(), plainPath() + QStringLiteral(".alt"));
             writeBytes(plainPath(), bytes);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Each step starts from a fresh file with three new records.
        QFile::remove(plainPath());
        const QList<RecordRef> refs = appendThree();
        // eins is deleted without being remembered, giving compaction a record to remove.
        ASSERT_TRUE(store.MarkDeleted(folder, refs[0], false));
        step.replaceFile();
        const QByteArray after = readBytes(plainPath());
        // After compaction the old offset of the second record points at the third: a
        // write there would hit the wrong message.
        EXPECT_FALSE(store.MarkDeleted(folder, refs[1], true));
        EXPECT_FALSE(store.SetStatus(folder, refs[2], MailStatus::Read));
        EXPECT_FALSE(store.ReadMessageText(folder, refs[1]).has_value());
        // None of the refused calls touched the file.
        EXPECT_EQ(readBytes(plainPath()), after);
    }
}

TEST_F(MailStoreTest, ReplyMarksAndJobsKeepTheOtherBits)
{
    const QList<RecordRef> refs = appendThree();
    ASSERT_TRUE(store.SetStatus(folder, refs[0], MailStatus::Read | MailStatus::Marked));
    // Jobs of kind 1 and then kind 3 on the same record; after the first, the job's kind reads 0.
    ReplyJob reply{1, refs[0], &folder};
    ASSERT_TRUE(store.AddReplyMark(reply));
    EXPECT_EQ(reply.kind, 0);
    ReplyJob forward{3, refs[0], &folder};
    ASSERT_TRUE(store.AddReplyMark(forward));
    // Together the two jobs add Answered and Forwarded, while Read and Marked stay set.
    EXPECT_EQ(quint8(readBytes(plainPath()).at(refs[0].offset + kStatusOffset)),
              MailStatus::Read | MailStatus::Marked | MailStatus::Answered | MailStatus::Forwarded);

    // Counts set by hand: 3 messages, 1 of them read.
    folder.MessageCount = 3;
    folder.ReadCount = 1;
    DeleteJob job{true, refs[0], &folder};
    // With the job's folder current the row is to be removed and the counts drop: 3 − 1 = 2
    // messages, and the read count 1 − 1 = 0, since eins was read.
    ASSERT_TRUE(store.MarkDeletedByJob(job, &folder));
    EXPECT_TRUE(job.removeRow);
    EXPECT_EQ(folder.MessageCount, 2);
    EXPECT_EQ(folder.ReadCount, 0);
    // Another folder is current: only the file changes.
    DeleteJob other{true, refs[1], &folder};
    // A different folder is current, so the job's folder keeps its count of 2.
    TOrdnerData current = folderNamed(QStringLiteral("x"));
    ASSERT_TRUE(store.MarkDeletedByJob(other, &current));
    EXPECT_FALSE(other.removeRow);
    EXPECT_EQ(folder.MessageCount, 2);
}

TEST_F(MailStoreTest, EncryptionWalksTheFileNotTheFilteredList)
{
    const QList<RecordRef> refs = appendThree();
    // eins becomes read and drei deleted without being remembered.
    ASSERT_TRUE(store.SetStatus(folder, refs[0], MailStatus::Read));
    ASSERT_TRUE(store.MarkDeleted(folder, refs[2], false));
    // The unread view shows only "zwei".
    ASSERT_EQ(subjects(folder, kFilterUnread), (QList<QByteArray>{"zwei"}));

    // The password the encryption asks for is queued in the test's add-ons.
    addOns.newFolderPasswords = {QStringLiteral("geheim")};
    ASSERT_TRUE(store.ToggleFolderEncryption(folder, true));
    EXPECT_TRUE(folder.Encrypted);
    EXPECT_FALSE(QFileInfo::exists(plainPath()));
    const QByteArray encrypted = readBytes(store.EncryptedFilePath(folder));
    // The encrypted file begins with a 32-byte header made from the password, and the plain file
    // is gone.
    EXPECT_EQ(encrypted.left(32), passwordHeader(QStringLiteral("geheim")));
    EXPECT_FALSE(encrypted.contains("Subject"));
    // Neither group nor others may read the encrypted file.
    EXPECT_EQ(QFileInfo(store.EncryptedFilePath(folder)).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Both present messages came along (the deleted one did not), with their status.
    TMailsLocal mails;
    ASSERT_EQ(store.ReadFolder(mails, folder), 2);
    ASSERT_EQ(mails.Items.size(), 2u);
    EXPECT_EQ(mails.Items[0].Headers.subject, QByteArray("eins"));
    EXPECT_TRUE(mails.Items[0].Flags.Read);
    EXPECT_EQ(mails.Items[1].Headers.subject, QByteArray("zwei"));
    EXPECT_EQ(store.ReadMessageText(folder, mails.Items[1].Position).value(), makeMessage("zwei"));

    // Appends are enciphered too; then back to plain.
    ASSERT_GE(store.AppendMessage(folder, makeMessage("vier"), QStringLiteral("K"), 0), 0);
    // The new message's subject does not appear as plain bytes in the encrypted file.
    EXPECT_FALSE(readBytes(store.EncryptedFilePath(folder)).contains("vier"));
    // Decrypting writes the plain file back and removes the encrypted one.
    ASSERT_TRUE(store.ToggleFolderEncryption(folder, false));
    EXPECT_FALSE(folder.Encrypted);
    EXPECT_FALSE(QFileInfo::exists(store.EncryptedFilePath(folder)));
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "zwei", "vier"}));
}

TEST_F(MailStoreTest, CancellingTheNewPasswordChangesNothing)
{
    appendThree();
    const QByteArray before = readBytes(plainPath());
    EXPECT_FALSE(store.ToggleFolderEncryption(folder, true)); // no password queued: cancelled
    EXPECT_FALSE(folder.Encrypted);
    EXPECT_EQ(readBytes(plainPath()), before);
    EXPECT_FALSE(QFileInfo::exists(store.EncryptedFilePath(folder)));
}

TEST_F(MailStoreTest, ADamagedFileIsNotConvertedToEncrypted)
{
    appendThree();
    QByteArray bytes = readBytes(plainPath());
    // Cutting 10 bytes off damages the last record.
    bytes.chop(10);
    writeBytes(plainPath(), bytes);
    addOns.newFolderPasswords = {QStringLiteral("geheim")};
    // A damaged plain file is not encrypted: it stays as it was and no encrypted file appears.
    EXPECT_FALSE(store.ToggleFolderEncryption(folder, true));
    EXPECT_EQ(readBytes(plainPath()), bytes);
    EXPECT_FALSE(QFileInfo::exists(store.EncryptedFilePath(folder)));
}

TEST_F(MailStoreTest, APasswordWindowThatFailsShowsAnEmptyList)
{
    appendThree();
    addOns.newFolderPasswords = {QStringLiteral("geheim")};
    ASSERT_TRUE(store.ToggleFolderEncryption(folder, true));
    // AskEveryTime makes each access ask for the password anew.
    store.AskEveryTime = true;

    struct Case
    {
        const char *what;
        std::optional<QString> typed;
        bool errorShown;
    };
    const QList<Case> cases = {
        {"cancelled", std::nullopt, false},
        {"wrong", QStringLiteral("falsch"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shown.shown.clear();
        // The queued answer: nullopt stands for a cancelled window, a string for a typed password.
        addOns.folderPasswords = {c.typed};
        TMailsLocal mails;
        // −1 and an empty list whether cancelled or wrong; only a wrong password shows the
        // message, and no password is kept.
        EXPECT_EQ(store.ReadFolder(mails, folder), -1);
        EXPECT_TRUE(mails.Items.empty());
        EXPECT_TRUE(folder.FolderPassword.isEmpty());
        ASSERT_EQ(shown.shown.size(), c.errorShown ? 1 : 0);
        if (c.errorShown) {
            EXPECT_EQ(shown.shown[0].text,
                      QStringLiteral("Das Passwort ist falsch.\r\n\r\nDer verschlüsselte Ordner kann nicht geöffnet werden."));
        }
        // The answer is queued again for the append, which is refused the same way.
        addOns.folderPasswords = {c.typed};
        EXPECT_EQ(store.AppendMessage(folder, makeMessage("x"), QStringLiteral("K"), 0), -1);
    }
    // With the right password all three messages are listed.
    addOns.folderPasswords = {QStringLiteral("geheim")};
    EXPECT_EQ(subjects(folder).size(), 3);
}

TEST_F(MailStoreTest, AFolderKeyedWithWindows1252BytesOpens)
{
    // A folder of the Windows program: header and texts keyed with the Windows-1252 bytes.
    const QString password = QStringLiteral("Schlüssel");
    // The key is the password's Windows-1252 bytes, not its UTF-8 bytes.
    const QByteArray key = toWindows1252(password);
    QByteArray text = makeMessage("alt");
    EncryptStringWithKey(text, key);
    // The file is the header for that key followed by one record whose text was enciphered with
    // it.
    writeBytes(store.EncryptedFilePath(folder), passwordHeaderForKey(key) + encodeRecord(text, QStringLiteral("K"), 1));

    ASSERT_EQ(store.providePassword(folder, password), FolderPasswordCheck::Right);
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"alt"}));
    // New records of this folder use the same key.
    ASSERT_GE(store.AppendMessage(folder, makeMessage("neu"), QStringLiteral("K"), 0), 0);
    // A second folder record for the same file, unlocked with the same password, lists both
    // messages.
    TOrdnerData again = folderNamed(folder.FileName);
    ASSERT_EQ(store.providePassword(again, password), FolderPasswordCheck::Right);
    EXPECT_EQ(subjects(again), (QList<QByteArray>{"alt", "neu"}));
    // Only the exact password is accepted.
    EXPECT_EQ(store.providePassword(again, QStringLiteral("Schlussel")), FolderPasswordCheck::Wrong);
}

TEST_F(MailStoreTest, ADamagedFileEndsTheScanAndTheRebuildRecoversEveryFramedMessage)
{
    const QList<RecordRef> refs = appendThree();
    store.AppendMessage(folder, makeMessage("vier"), QStringLiteral("Zweites Konto"), MailStatus::Answered);
    ASSERT_TRUE(store.MarkDeleted(folder, refs[0], false));
    QByteArray bytes = readBytes(plainPath());
    // The length of "zwei" is damaged, and the file ends inside "vier"'s end marker.
    qToLittleEndian<qint32>(123456, bytes.data() + refs[1].offset + 1);
    // Seven bytes off cuts into vier's 15-byte end marker.
    bytes.chop(7);
    writeBytes(plainPath(), bytes);

    QStringList statusTexts;
    store.onStatusText = [&](const QString &text) { statusTexts.append(text); };
    TMailsLocal mails;
    // The scan stops at zwei, and eins before it is deleted, so no message counts; one status text
    // reports the damage.
    EXPECT_EQ(store.ReadFolder(mails, folder), 0); // "eins" is deleted
    ASSERT_TRUE(mails.Damage.has_value());
    EXPECT_EQ(mails.Damage->offset, refs[1].offset);
    EXPECT_EQ(statusTexts.size(), 1);
    EXPECT_TRUE(statusTexts.value(0).contains(QStringLiteral("beschädigt")));

    // The rebuild recovers each framed record, zwei with its bad length and vier with its cut
    // marker included.
    ASSERT_TRUE(store.RebuildFolderFile(folder));
    store.ReadFolder(mails, folder);
    EXPECT_FALSE(mails.Damage.has_value());
    ASSERT_EQ(mails.Items.size(), 4u); // the deleted one comes back too
    EXPECT_EQ(mails.Items[0].Headers.subject, QByteArray("eins"));
    EXPECT_EQ(mails.Items[1].Headers.subject, QByteArray("zwei"));
    EXPECT_EQ(mails.Items[3].Headers.subject, QByteArray("vier"));
    // Account and status of a recovered record are kept.
    EXPECT_EQ(mails.Items[3].Account, QStringLiteral("Zweites Konto"));
    EXPECT_TRUE(mails.Items[3].Flags.Answered);
    EXPECT_EQ(store.ReadMessageText(folder, mails.Items[1].Position).value(), makeMessage("zwei"));
    // The last text lost part of its end marker only.
    EXPECT_EQ(store.ReadMessageText(folder, mails.Items[3].Position).value(), makeMessage("vier"));
}

TEST_F(MailStoreTest, TheRebuildKeepsATextThatContainsTheMarkerLines)
{
    // The body holds an end-marker line followed by a start-marker line, just as a record boundary
    // would look.
    const QByteArray tricky = makeMessage("roh", "a@b", "\r\nTarvio---->\r\nx\r\nTarvio----<\r\nmehr\r\n");
    store.AppendMessage(folder, tricky, QStringLiteral("K"), 0);
    store.AppendMessage(folder, makeMessage("danach"), QStringLiteral("K"), 0);
    ASSERT_TRUE(store.RebuildFolderFile(folder));
    TMailsLocal mails;
    store.ReadFolder(mails, folder);
    ASSERT_EQ(mails.Items.size(), 2u);
    // The rebuild must not split that text at the marker lines inside it.
    EXPECT_EQ(store.ReadMessageText(folder, mails.Items[0].Position).value(), tricky);
}

TEST_F(MailStoreTest, TheRebuildLeavesAFileWithoutMessagesAndEncryptedFoldersAlone)
{
    // Plain text lines hold no framed record; the rebuild returns false and leaves the file
    // untouched.
    writeBytes(plainPath(), QByteArray("nichts als Text\r\n").repeated(20));
    const QByteArray before = readBytes(plainPath());
    EXPECT_FALSE(store.RebuildFolderFile(folder));
    EXPECT_EQ(readBytes(plainPath()), before);

    TOrdnerData secret = folderNamed(QStringLiteral("Geheim"));
    secret.Encrypted = true;
    // An encrypted folder is not rebuilt.
    EXPECT_FALSE(store.RebuildFolderFile(secret));
}

TEST_F(MailStoreTest, TheRebuildUsesNoScratchFileOfTheUserDataDirectory)
{
    // A user folder called "temp" is not a scratch file of the rebuild.
    TOrdnerData temp = folderNamed(QStringLiteral("temp"));
    store.AppendMessage(temp, makeMessage("bleibt"), QStringLiteral("K"), 0);
    appendThree();
    ASSERT_TRUE(store.RebuildFolderFile(folder));
    // The temp folder's file still holds its one message after the rebuild.
    EXPECT_EQ(subjects(temp), (QList<QByteArray>{"bleibt"}));
    EXPECT_EQ(subjects(folder), (QList<QByteArray>{"eins", "zwei", "drei"}));
}

TEST_F(MailStoreTest, TheScanTurnsTheEventLoopByTimeAndStopsOnAbort)
{
    for (int i = 0; i < 200; ++i)
        store.AppendMessage(folder, makeMessage("m" + QByteArray::number(i)), QStringLiteral("K"), 0);

    // One millisecond per record on a clock of its own: a turn every 50 records.
    qint64 fakeNow = 0;
    CountingControl control;
    // With an interval of 50 and one clock tick per step, 200 steps give 200 / 50 = 4 turns.
    OperationPacer pacer(&control, 50, [&] { return fakeNow; });
    for (int i = 0; i < 200; ++i) {
        ++fakeNow;
        ASSERT_TRUE(pacer.step(i, 200));
    }
    EXPECT_EQ(pacer.turns(), 4);

    CountingControl abort;
    abort.abortAfter = 10;
    // A control on the store lets ReadFolder ask whether to abort while scanning.
    store.Control = &abort;
    TMailsLocal mails;
    store.ReadFolder(mails, folder);
    EXPECT_TRUE(mails.Aborted);
    // Ten records were listed before the scan stopped.
    EXPECT_EQ(mails.Items.size(), 10u);
    EXPECT_EQ(mails.StatusText, QStringLiteral("Einlesen abgebrochen."));
    // Reset so the store does not keep a pointer to this test's local control.
    store.Control = nullptr;
}

TEST_F(MailStoreTest, ASendFileIsStoredAndRemovedOnlyWhenTheAppendWorked)
{
    // An account name with a slash and ".." must still give a send file directly in the user data
    // directory.
    const QString account = QStringLiteral("Konto/../x");
    ASSERT_TRUE(store.SaveSendFile(account, makeMessage("gesendet")));
    const QString sendFile = store.SendFilePath(account);
    EXPECT_TRUE(isInsideDirectory(store.UserDataDir(), sendFile));
    EXPECT_EQ(QFileInfo(sendFile).dir().absolutePath(), QDir(store.UserDataDir()).absolutePath());
    // A saved send file is listed as left over until it has been stored.
    EXPECT_EQ(store.leftOverSendFiles(), QStringList{sendFile});

    // An outbox that cannot be written: the file stays for the next start.
    ASSERT_TRUE(QDir().mkpath(plainPath()));
    // With a directory in place of the outbox file, storing fails with −1 and the send file stays.
    EXPECT_EQ(store.StoreSendFile(folder, account, QByteArray()), -1);
    EXPECT_TRUE(QFileInfo::exists(sendFile));
    QDir(plainPath()).removeRecursively();

    // The append returns offset 0, the first record, and the send file is removed.
    EXPECT_EQ(store.StoreSendFile(folder, account, QByteArray()), 0);
    EXPECT_FALSE(QFileInfo::exists(sendFile));
    TMailsLocal mails;
    store.ReadFolder(mails, folder);
    ASSERT_EQ(mails.Items.size(), 1u);
    // The stored account is the name's first 23 characters, here the whole 10-character name; the
    // copy is not marked read.
    EXPECT_EQ(mails.Items[0].Account, account.left(23));
    EXPECT_FALSE(mails.Items[0].Flags.Read);
}

TEST(MailListColumns, SizeTextAndImageFollowTheStatus)
{
    // Below 1024 the size is shown in bytes with " b"; from 1024 on in whole kilobytes rounded
    // down: 5000 / 1024 = 4, 3 × 1048576 / 1024 = 3072; zero gives an empty text.
    const QList<QPair<qint64, QString>> sizes = {
        {0, QString()}, {1, QStringLiteral("1 b")}, {1023, QStringLiteral("1023 b")},
        {1024, QStringLiteral("1kb")}, {5000, QStringLiteral("4kb")}, {3 * 1048576, QStringLiteral("3072kb")}};
    for (const auto &[size, text] : sizes)
        EXPECT_EQ(messageSizeText(size), text) << size;

    struct Case
    {
        quint8 status;
        bool hasSender;
        MailImage image;
    };
    // Without Read the image is Unread whatever else is set; Forwarded wins over Answered; a read
    // message without a sender gets NoSender.
    const QList<Case> cases = {
        {0, true, MailImage::Unread},
        {MailStatus::Marked | MailStatus::Attachments, true, MailImage::Unread},
        {MailStatus::Read, true, MailImage::Read},
        {MailStatus::Read | MailStatus::Answered, true, MailImage::Answered},
        {MailStatus::Read | MailStatus::Answered | MailStatus::Forwarded, true, MailImage::Forwarded},
        {MailStatus::Read, false, MailImage::NoSender},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mailImage(MailFlags::fromStatus(c.status), c.hasSender), c.image) << int(c.status);
        // The flags convert back to the same status byte.
        EXPECT_EQ(MailFlags::fromStatus(c.status).toStatus(), c.status);
    }
}
