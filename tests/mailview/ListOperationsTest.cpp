// The list operations on a profile on disk: deleting into "gelöschte Mails" and taking it
// back, moving, copying and flags, checked in the mail files, the folder counters and the
// captions; failed writes that must leave the source alone; removing folders.

#include "MailViewTestSupport.h"

#include "store/FolderTreeFile.h"

#include <unistd.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// A folder as the tests compare it: its live records ("subject:status", file order), its
// counters (total/read) and its caption.
QString state(ListProfile &p, TFolderNode *node)
{
    // Builds, for example, "b:1 d:2 | 2/2 Projekte": the live records with their status, then
    // MessageCount/ReadCount, then the caption. The caption gains "(n)" with n = total minus read,
    // and no suffix when n is 0. An answered record (status 2) counts as read here.
    return p.live(node).join(u' ') + QStringLiteral(" | %1/%2 ").arg(node->Data.MessageCount).arg(node->Data.ReadCount)
        + node->Caption;
}

// The first line of every message and question, in order.
QStringList shownFirstLines(const ListProfile &p)
{
    QStringList out;
    // section() splits at CR LF and keeps part 0, so a message of several lines is compared by its
    // first line only.
    for (const HeadlessInteraction::Shown &s : p.shown.shown)
        out.append(s.text.section(QStringLiteral("\r\n"), 0, 0));
    return out;
}

// Question texts that the headless interaction records. The cases list them in the order in which
// they were asked.
const QString kAskDelete = QStringLiteral("Wollen Sie die Nachricht(en) löschen?");
const QString kAskFinal = QStringLiteral("Wollen Sie die Nachricht(en) unwiderruflich löschen?");
const QString kAskEncrypted = QStringLiteral("Dieser Ordner ist verschlüsselt!");

// Projects is a plain user folder and EncryptedProjects the same folder encrypted after filling.
// Trash is the trash folder itself, where deleting is final.
enum class Source { Projects, EncryptedProjects, Trash };

// Four messages, newest first in the list: a (unread), b (read), c (unread), d (answered).
TFolderNode *fillSource(ListProfile &p, Source source)
{
    TFolderNode *node = source == Source::Trash ? p.tree.TrashFolder : p.projects;
    // The last argument rises from a to d while a comes first in the list. The statuses are
    // unread, Read, unread, Answered.
    p.add(node, "a", 0, 0);
    p.add(node, "b", MailStatus::Read, 1);
    p.add(node, "c", 0, 2);
    p.add(node, "d", MailStatus::Answered, 3);
    // Encrypted after the records are written, so the same four messages exist in either form.
    if (source == Source::EncryptedProjects) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and
        // this one returns the node.
        EXPECT_TRUE(p.encrypt(node));
    }
    return node;
}

} // namespace

TEST(ListOperations, DeleteUndoMoveCopyAndFlagsChangeFilesCountersAndCaptions)
{
    // One row per operation. Every row starts from the same four messages in a fresh profile.
    struct Case
    {
        const char *name;
        Source source;
        bool askDelete;
        QList<Interaction::Answer> answers;
        // Runs the operation and returns the value compared with result: a return code, a
        // MoveOutcome cast to int, or, in the undo case, the row found for the restored message.
        std::function<int(ListProfile &, TFolderNode *source)> act;
        int result;
        QStringList list;     // the rows afterwards
        QString sourceState;  // see state()
        QString trashState;
        QString archiveState;
        QStringList shown;    // first lines of messages and questions
        // Entries are "account id", as built by the forgetServerId hook installed in the loop.
        QStringList forgotten; // server ids the trash deletion made final
    };
    using A = Interaction::Answer;
    // Copies arrive in the target in reverse list order: deleting rows a and c gives "c:0 a:0" in
    // the trash.
    const QList<Case> cases = {
        {"delete asks once, copies go to the trash", Source::Projects, true, {A::Yes},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"a", "c"}), true); }, 1,
         {"b", "d"}, "b:1 d:2 | 2/2 Projekte", "c:0 a:0 | 2/0 gelöschte Mails(2)", " | 0/0 Archiv", {kAskDelete}, {}},
        {"delete answered No changes nothing", Source::Projects, true, {A::No},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"a", "c"}), true); }, 0,
         {"a", "b", "c", "d"}, "a:0 b:1 c:0 d:2 | 4/2 Projekte(2)", " | 0/0 gelöschte Mails", " | 0/0 Archiv",
         {kAskDelete}, {}},
        {"without Ask Delete nothing is asked", Source::Projects, false, {},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"b"}), true); }, 1,
         {"a", "c", "d"}, "a:0 c:0 d:2 | 3/1 Projekte(2)", "b:1 | 1/1 gelöschte Mails", " | 0/0 Archiv", {}, {}},
        {"Widerrufen brings back the topmost of three, the copies stay", Source::Projects, false, {},
         [](ListProfile &p, TFolderNode *source) {
             // The offset of a, the topmost of the three rows to be deleted, kept to check which
             // one UndoLastDelete brings back.
             const qint64 topmost = p.offsets(source).value("a");
             // Deleting c, a and b puts copies c, b, a into the trash.
             p.ops.DeleteSelectedMail(p.rowsOf({"c", "a", "b"}), false);
             const std::optional<UndoneDelete> undone = p.ops.UndoLastDelete();
             // Undo is one step: afterwards canUndo is false even though b and c stay deleted.
             EXPECT_FALSE(p.ops.canUndo());
             // -1 stands for a wrong folder or offset, so the case fails on its result.
             if (!undone || undone->folder != source || undone->offset != topmost)
                 return -1;
             // The window shows the folder again and selects the message that came back.
             p.ops.ReadMailsInFolder(undone->folder);
             // The restored a is row 0 of the list "a d", hence the expected result 0.
             return p.model.findRowByOffset(undone->offset);
         },
         0, {"a", "d"}, "a:0 d:2 | 2/1 Projekte(1)", "c:0 b:1 a:0 | 3/1 gelöschte Mails(2)", " | 0/0 Archiv", {}, {}},
        {"deleting in the trash is final", Source::Trash, true, {A::Yes},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"a", "c"}), true); }, 1,
         {"b", "d"}, "b:1 d:2 | 2/2 gelöschte Mails", "b:1 d:2 | 2/2 gelöschte Mails", " | 0/0 Archiv", {kAskFinal},
         {"Konto <c@example.org>", "Konto <a@example.org>"}},
        {"encrypted folder, copies declined", Source::EncryptedProjects, true, {A::Yes, A::No},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"a", "c"}), true); }, 1,
         {"b", "d"}, "b:1 d:2 | 2/2 Projekte", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {kAskDelete, kAskEncrypted},
         {}},
        {"encrypted folder, copies accepted", Source::EncryptedProjects, false, {A::Yes},
         [](ListProfile &p, TFolderNode *) { return p.ops.DeleteSelectedMail(p.rowsOf({"a", "c"}), true); }, 1,
         {"b", "d"}, "b:1 d:2 | 2/2 Projekte", "c:0 a:0 | 2/0 gelöschte Mails(2)", " | 0/0 Archiv", {kAskEncrypted},
         {}},
        {"move", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) {
             // Moving a and c leaves b and d. The archive receives c, then a, and its caption
             // shows both unread.
             return int(p.ops.MoveMails(p.archive, p.rowsOf({"a", "c"}), false));
         },
         int(MoveOutcome::Done), {"b", "d"}, "b:1 d:2 | 2/2 Projekte", " | 0/0 gelöschte Mails",
         "c:0 a:0 | 2/0 Archiv(2)", {}, {}},
        {"copy", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) {
             // Copying b and d leaves the source as it was. The archive gets d, then b, both
             // counted as read.
             return int(p.ops.MoveMails(p.archive, p.rowsOf({"b", "d"}), true));
         },
         int(MoveOutcome::Done), {"a", "b", "c", "d"}, "a:0 b:1 c:0 d:2 | 4/2 Projekte(2)", " | 0/0 gelöschte Mails",
         "d:2 b:1 | 2/2 Archiv", {}, {}},
        {"move out of an encrypted folder", Source::EncryptedProjects, true, {},
         [](ListProfile &p, TFolderNode *) {
             // d leaves the encrypted folder for the plain archive and keeps its answered status.
             return int(p.ops.MoveMails(p.archive, p.rowsOf({"d"}), false));
         },
         int(MoveOutcome::Done), {"a", "b", "c"}, "a:0 b:1 c:0 | 3/1 Projekte(2)", " | 0/0 gelöschte Mails",
         "d:2 | 1/1 Archiv", {}, {}},
        {"flag read", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag(p.rowsOf({"a"}), FlagType::Read)); }, 1,
         {"a", "b", "c", "d"}, "a:1 b:1 c:0 d:2 | 4/3 Projekte(1)", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {},
         {}},
        {"flag unread clears answered", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag(p.rowsOf({"d"}), FlagType::Unread)); }, 1,
         {"a", "b", "c", "d"}, "a:0 b:1 c:0 d:0 | 4/1 Projekte(3)", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {},
         {}},
        {"flag answered clears read", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag(p.rowsOf({"b"}), FlagType::Answered)); }, 1,
         {"a", "b", "c", "d"}, "a:0 b:2 c:0 d:2 | 4/2 Projekte(2)", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {},
         {}},
        {"toggle mark keeps the other bits", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag(p.rowsOf({"b", "c"}), FlagType::ToggleMark)); },
         1, {"a", "b", "c", "d"}, "a:0 b:17 c:16 d:2 | 4/2 Projekte(2)", " | 0/0 gelöschte Mails", " | 0/0 Archiv",
         {}, {}},
        {"Alle als gelesen", Source::Projects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag({0, 1, 2, 3}, FlagType::Read)); }, 1,
         {"a", "b", "c", "d"}, "a:1 b:1 c:1 d:1 | 4/4 Projekte", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {}, {}},
        {"flags in an encrypted folder", Source::EncryptedProjects, true, {},
         [](ListProfile &p, TFolderNode *) { return int(p.ops.SetFlag(p.rowsOf({"a", "c"}), FlagType::Read)); }, 1,
         {"a", "b", "c", "d"}, "a:1 b:1 c:1 d:2 | 4/4 Projekte", " | 0/0 gelöschte Mails", " | 0/0 Archiv", {}, {}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile per case, so no case sees another's files.
        ListProfile p;
        TFolderNode *source = fillSource(p, c.source);
        // Decides whether the delete question is asked. The question about copies out of an
        // encrypted folder comes either way and takes its answer from the same queue.
        p.ops.Settings.AskDelete = c.askDelete;
        QStringList forgotten;
        // Only the case that deletes inside the trash reports server ids, c before a.
        p.ops.forgetServerId = [&forgotten](const QString &account, const QByteArray &id) {
            forgotten.append(account + u' ' + QString::fromLatin1(id));
        };
        // The list must show all four rows before the act, so every rowsOf lookup below finds its
        // row.
        ASSERT_EQ(p.ops.ReadMailsInFolder(source), 4);
        ASSERT_EQ(p.rows(), (QStringList{"a", "b", "c", "d"}));
        const QString sourcePath = p.path(source);
        // Size and record offsets before the act: deleting and flagging must rewrite bytes in
        // place, never shift records.
        const qint64 sizeBefore = QFileInfo(sourcePath).size();
        const QMap<QByteArray, qint64> offsetsBefore = p.offsets(source);
        // The questions the act asks take these answers in order; cases that ask nothing queue
        // none.
        p.shown.answers = c.answers;

        EXPECT_EQ(c.act(p, source), c.result);

        EXPECT_EQ(p.rows(), c.list);
        EXPECT_EQ(state(p, source), c.sourceState);
        EXPECT_EQ(state(p, p.tree.TrashFolder), c.trashState);
        EXPECT_EQ(state(p, p.archive), c.archiveState);
        EXPECT_EQ(shownFirstLines(p), c.shown);
        EXPECT_EQ(forgotten, c.forgotten);
        // Deleting and flags change bytes in place: records keep their offsets.
        EXPECT_EQ(QFileInfo(sourcePath).size(), sizeBefore);
        const QMap<QByteArray, qint64> offsetsAfter = p.offsets(source);
        // Every record still in the file keeps its offset. In the trash case the source and the
        // trash are the same file.
        for (auto it = offsetsAfter.begin(); it != offsetsAfter.end(); ++it)
            EXPECT_EQ(it.value(), offsetsBefore.value(it.key())) << it.key().constData();
    }
}

TEST(ListOperations, SetFlagWritesOnlyTheStatusByte)
{
    ListProfile p;
    p.add(p.projects, "a", 0, 0);
    // b carries the Attachments bit, so the write can be checked to keep the other bits.
    p.add(p.projects, "b", MailStatus::Attachments, 1);
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 2);
    // The whole file is captured, so that only one byte may differ afterwards.
    const QByteArray before = readBytes(p.path(p.projects));
    const QMap<QByteArray, qint64> offsets = p.offsets(p.projects);

    ASSERT_TRUE(p.ops.SetFlag(p.rowsOf({"b"}), FlagType::Read));
    QByteArray expected = before;
    // The expected change: the status byte at b's offset plus kStatusOffset becomes
    // Attachments|Read, and every other byte stays.
    expected[offsets.value("b") + kStatusOffset] = char(MailStatus::Attachments | MailStatus::Read);
    EXPECT_EQ(readBytes(p.path(p.projects)), expected);
    // The model row is updated as well as the file.
    EXPECT_TRUE(p.model.row(p.rowsOf({"b"}).first()).data.Flags.Read);

    // A flag that is already set writes nothing at all (not even the same byte).
    QFile::setPermissions(p.path(p.projects), QFile::ReadOwner);
    // Root ignores permission bits, so these checks mean something only for other users. Once the
    // file is read-only, any write attempt fails, which shows whether SetFlag writes at all.
    if (::geteuid() != 0) {
        // b is already read: the call returns true and shows nothing, so no write was attempted.
        EXPECT_TRUE(p.ops.SetFlag(p.rowsOf({"b"}), FlagType::Read));
        EXPECT_TRUE(p.shown.shown.isEmpty());
        // A flag that cannot be written is not shown either.
        EXPECT_FALSE(p.ops.SetFlag(p.rowsOf({"a"}), FlagType::Read));
        EXPECT_FALSE(p.model.row(p.rowsOf({"a"}).first()).data.Flags.Read);
        EXPECT_EQ(p.texts(Interaction::Icon::Error).size(), 1);
    }
    QFile::setPermissions(p.path(p.projects), QFile::ReadOwner | QFile::WriteOwner);
    // After the failed attempt the file still holds only b's change.
    EXPECT_EQ(readBytes(p.path(p.projects)), expected);
}

// A target whose file cannot be written: the ".ms1" path is a directory (refused whoever
// runs the test), or, when not running as root, a read-only file.
TEST(ListOperations, AFailedCopyLeavesTheSourceUntouched)
{
    struct Case
    {
        const char *name;
        bool readOnlyFile; // else a directory in the file's place
        bool toTrash;      // deleting (copies into the trash) instead of moving
    };
    const QList<Case> cases = {
        {"move to a folder whose file is a directory", false, false},
        {"delete while the trash file is a directory", false, true},
        {"move to a read-only folder file", true, false},
        {"delete while the trash file is read-only", true, true},
    };
    for (const Case &c : cases) {
        // Root can write a read-only file, so these cases would not fail.
        if (c.readOnlyFile && ::geteuid() == 0)
            continue; // root writes read-only files
        SCOPED_TRACE(c.name);
        ListProfile p;
        fillSource(p, Source::Projects);
        TFolderNode *target = c.toTrash ? p.tree.TrashFolder : p.archive;
        const QString targetPath = p.path(target);
        if (c.readOnlyFile) {
            // An empty file is made when the target has none yet, so there is a file to make
            // read-only.
            if (!QFileInfo::exists(targetPath))
                writeBytes(targetPath, {});
            ASSERT_TRUE(QFile::setPermissions(targetPath, QFile::ReadOwner));
        } else {
            // The file is replaced by a directory at the same path, which cannot be opened as a
            // file by anyone.
            QFile::remove(targetPath);
            ASSERT_TRUE(QDir().mkpath(targetPath));
        }
        ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
        const QByteArray before = readBytes(p.path(p.projects));
        const QString targetCaption = target->Caption;

        if (c.toTrash) {
            // The delete still returns 1, but the source file is unchanged and no undo is offered.
            EXPECT_EQ(p.ops.DeleteSelectedMail(p.rowsOf({"a", "b"}), true), 1);
            EXPECT_FALSE(p.ops.canUndo());
        } else {
            // A failed move reports PartlyFailed and removes nothing from the source.
            EXPECT_EQ(p.ops.MoveMails(target, p.rowsOf({"a", "b"}), false), MoveOutcome::PartlyFailed);
        }
        EXPECT_EQ(readBytes(p.path(p.projects)), before);
        EXPECT_EQ(p.rows(), (QStringList{"a", "b", "c", "d"}));
        EXPECT_EQ(target->Data.MessageCount, 0);
        EXPECT_EQ(target->Caption, targetCaption);
        // Two rows failed, yet only one error is shown.
        EXPECT_EQ(p.texts(Interaction::Icon::Error).size(), 1) << "one report for the whole operation";
        QFile::setPermissions(targetPath, QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST(ListOperations, RowsAreNotMovedIntoEncryptedOrForbiddenFolders)
{
    ListProfile p;
    fillSource(p, Source::Projects);
    // The archive is encrypted; the warning below refuses it for move and copy alike.
    ASSERT_TRUE(p.encrypt(p.archive));
    // A top-level node named like the server-headers folder, with no file behind it.
    TFolderNode *serverHeaders = p.tree.addChild(nullptr);
    serverHeaders->Data.Name = serverHeaders->Data.FileName = QString::fromUtf16(kServerHeadersFileBase);
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    const QByteArray source = readBytes(p.path(p.projects));
    const QByteArray encrypted = readBytes(p.path(p.archive));

    EXPECT_EQ(p.ops.MoveMails(p.archive, p.rowsOf({"a"}), false), MoveOutcome::Refused);
    EXPECT_EQ(p.texts(Interaction::Icon::Warning),
              QStringList{"Verschlüsselte Ordner können für diese Operation nicht genutzt werden."});
    EXPECT_EQ(p.ops.MoveMails(p.archive, p.rowsOf({"a"}), true), MoveOutcome::Refused);
    // Dropping on the own folder, the server headers or the root does nothing.
    for (TFolderNode *target : {p.projects, serverHeaders, p.tree.RootFolder})
        EXPECT_EQ(p.ops.MoveMails(target, p.rowsOf({"a"}), false), MoveOutcome::Refused);
    // Without a note maker the notes folder takes nothing.
    EXPECT_EQ(p.ops.MoveMails(p.tree.NotesFolder, p.rowsOf({"a"}), false), MoveOutcome::Refused);

    // None of the refused attempts touched either file, the list or the archive counter.
    EXPECT_EQ(readBytes(p.path(p.projects)), source);
    EXPECT_EQ(readBytes(p.path(p.archive)), encrypted);
    EXPECT_EQ(p.rows().size(), 4);
    EXPECT_EQ(p.archive->Data.MessageCount, 0);

    // Rows of the drafts folder are not moved at all.
    p.add(p.tree.DraftsFolder, "entwurf");
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.tree.DraftsFolder), 1);
    // Row 0 is the draft. Moving it into the projects folder is refused, and that file keeps its
    // bytes.
    EXPECT_EQ(p.ops.MoveMails(p.projects, {0}, false), MoveOutcome::Refused);
    EXPECT_EQ(readBytes(p.path(p.projects)), source);
}

TEST(ListOperations, RemovingAFolderMovesAllItsMessagesEvenWhenOnlyUnreadAreListed)
{
    ListProfile p;
    fillSource(p, Source::Projects);
    // In the unread view b is hidden, while d, answered but without the Read bit, is still listed.
    p.ops.ViewAllMails = false;
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    ASSERT_EQ(p.rows(), (QStringList{"a", "c", "d"})) << "answered is not read";
    // The unread view counts the folder's records, not only its rows.
    EXPECT_EQ(p.projects->Caption, QStringLiteral("Projekte(2)"));
    EXPECT_EQ(p.projects->Data.MessageCount, 4);
    EXPECT_EQ(p.projects->Data.ReadCount, 2);
    const QString file = p.path(p.projects);

    // One Yes answers the removal question.
    p.shown.answers = {Interaction::Answer::Yes};
    ASSERT_TRUE(p.ops.RemoveNode(p.projects));
    // All four records reach the trash with their statuses, including b, which the view hid.
    EXPECT_EQ(p.live(p.tree.TrashFolder), (QStringList{"a:0", "b:1", "c:0", "d:2"}));
    EXPECT_EQ(p.tree.TrashFolder->Caption, QStringLiteral("gelöschte Mails(2)"));
    // The folder's mail file is deleted, the list is emptied and no folder is shown.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(p.model.count(), 0);
    EXPECT_EQ(p.ops.shownFolder(), nullptr);

    // The tree file no longer has the folder.
    TFolderTree reloaded;
    MailStore other(p.store.UserDataDir());
    // A second tree read through a second store on the same directory shows what was saved to
    // disk.
    ReadOrdner0997(reloaded, other);
    EXPECT_EQ(reloaded.FindFolderByName(QStringLiteral("Projekte")), nullptr);
    EXPECT_NE(reloaded.FindFolderByName(QStringLiteral("Archiv")), nullptr);
}

TEST(ListOperations, AFolderThatCannotBeOpenedIsNotRemoved)
{
    struct Case
    {
        const char *name;
        std::optional<QString> typedPassword; // none: the password window is cancelled
    };
    const QList<Case> cases = {{"password window cancelled", std::nullopt}, {"wrong password", "falsch"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListProfile p;
        fillSource(p, Source::EncryptedProjects);
        // The folder password is forgotten, so removing has to ask for it through the add-on.
        p.projects->Data.forgetPassword();
        // The one answer the password prompt gets: nothing (cancelled) or a wrong password.
        p.addOns.folderPasswords = {c.typedPassword};
        const QByteArray before = readBytes(p.path(p.projects));
        const QByteArray treeBefore = readBytes(p.store.FolderTreePath());

        // Enough Yes answers that no question ends the removal; only the failed opening does.
        p.shown.answers = {Interaction::Answer::Yes, Interaction::Answer::Yes, Interaction::Answer::Yes};
        EXPECT_FALSE(p.ops.RemoveNode(p.projects));
        // Node, mail file, tree file and trash are all as before, and an error was shown.
        EXPECT_EQ(p.tree.FindFolderByName(QStringLiteral("Projekte")), p.projects);
        EXPECT_EQ(readBytes(p.path(p.projects)), before);
        EXPECT_EQ(readBytes(p.store.FolderTreePath()), treeBefore);
        EXPECT_TRUE(p.live(p.tree.TrashFolder).isEmpty());
        EXPECT_FALSE(p.texts(Interaction::Icon::Error).isEmpty());
    }
}

TEST(ListOperations, RemovingAFolderAsksAndCanBeDeclined)
{
    ListProfile p;
    fillSource(p, Source::Projects);
    p.ops.Settings.AskDelete = true;
    const QByteArray before = readBytes(p.path(p.projects));
    // No to the folder question, then Yes to it but No to deleting the messages.
    for (const QList<Interaction::Answer> &answers :
         {QList<Interaction::Answer>{Interaction::Answer::No},
          QList<Interaction::Answer>{Interaction::Answer::Yes, Interaction::Answer::No}}) {
        // First run: No to the folder question. Second run: Yes to it, then No to deleting its
        // messages.
        p.shown.answers = answers;
        EXPECT_FALSE(p.ops.RemoveNode(p.projects));
        EXPECT_EQ(readBytes(p.path(p.projects)), before);
        EXPECT_TRUE(p.live(p.tree.TrashFolder).isEmpty());
    }
    // A folder with subfolders is refused before any question.
    TFolderNode *child = p.ops.AddNode(p.projects, QStringLiteral("Unter"));
    ASSERT_TRUE(child);
    // Cleared so that the warning is checked alone, without earlier questions.
    p.shown.shown.clear();
    // No answer is queued and none is needed: the refusal comes before any question.
    EXPECT_FALSE(p.ops.RemoveNode(p.projects));
    EXPECT_EQ(p.texts(Interaction::Icon::Warning),
              QStringList{"Dieser Ordner hat noch Unterordner.\r\nLöschen Sie zuerst diese Ordner."});
    // An empty folder needs only the folder question.
    p.shown.answers = {Interaction::Answer::Yes};
    // The child holds no messages, so one Yes is enough.
    EXPECT_TRUE(p.ops.RemoveNode(child));
    EXPECT_EQ(p.projects->childCount(), 0);
}

TEST(ListOperations, RenameSavesTheTreeAndRenamesTheFile)
{
    ListProfile p;
    p.add(p.projects, "a");
    const QString oldFile = p.path(p.projects);
    ASSERT_TRUE(p.ops.RenameNode(p.projects, QStringLiteral("Kunden")));
    // The old file is gone, the new name is also the new file name and the caption, and the record
    // is still readable.
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_EQ(p.projects->Data.FileName, QStringLiteral("Kunden"));
    EXPECT_EQ(p.projects->Caption, QStringLiteral("Kunden"));
    EXPECT_EQ(p.live(p.projects), QStringList{"a:0"});

    TFolderTree reloaded;
    MailStore other(p.store.UserDataDir());
    // After reloading from disk, the node has the new name and file name and stays under the user
    // folders root.
    ReadOrdner0997(reloaded, other);
    TFolderNode *node = reloaded.FindFolderByName(QStringLiteral("Kunden"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Data.FileName, QStringLiteral("Kunden"));
    EXPECT_EQ(node->parent(), reloaded.UserFoldersRoot);
    EXPECT_EQ(reloaded.FindFolderByName(QStringLiteral("Projekte")), nullptr);

    // A sibling's name in other letters, or the folder's own, is refused; nothing changes.
    const QByteArray treeBefore = readBytes(p.store.FolderTreePath());
    // "ARCHIV" matches a sibling and "kunden" the folder itself, both without regard to case.
    for (const QString &name : {QStringLiteral("ARCHIV"), QStringLiteral("kunden")}) {
        p.shown.shown.clear();
        EXPECT_FALSE(p.ops.RenameNode(p.projects, name));
        EXPECT_EQ(p.texts(Interaction::Icon::Warning), QStringList{"Ein Ordner mit diesem Namen existiert schon."});
    }
    EXPECT_EQ(p.projects->Data.Name, QStringLiteral("Kunden"));
    EXPECT_TRUE(QFileInfo::exists(p.path(p.projects)));
    // Neither refusal wrote the tree file.
    EXPECT_EQ(readBytes(p.store.FolderTreePath()), treeBefore);
    // Standard folders keep their names.
    EXPECT_FALSE(p.ops.RenameNode(p.tree.InboxFolder, QStringLiteral("Eingang")));
}

TEST(ListOperations, DroppedMessageFilesGoOnlyIntoMailFolders)
{
    ListProfile p;
    QTemporaryDir outside;
    const QString eml = outside.path() + QStringLiteral("/brief.eml");
    const QString upper = outside.path() + QStringLiteral("/BRIEF.EML");
    // The body line starts with a dot, to check that the dot is doubled when stored.
    writeBytes(eml, "Subject: abgelegt\n\n.punkt\n");
    writeBytes(upper, "Subject: gross\n\nx\n");
    TFolderNode *serverHeaders = p.tree.addChild(nullptr);
    serverHeaders->Data.Name = serverHeaders->Data.FileName = QString::fromUtf16(kServerHeadersFileBase);

    // Only lower-case ".eml" and ".nws" endings count; upper case and a bare "eml" without a dot
    // do not.
    EXPECT_TRUE(MailListOperations::isMessageFile(eml));
    EXPECT_TRUE(MailListOperations::isMessageFile(QStringLiteral("x.nws")));
    EXPECT_FALSE(MailListOperations::isMessageFile(upper));
    EXPECT_FALSE(MailListOperations::isMessageFile(QStringLiteral("eml")));

    // The upper-case file is refused even for a mail folder.
    EXPECT_FALSE(p.ops.StoreDroppedFile(upper, p.projects));
    for (TFolderNode *refused : {p.tree.RootFolder, p.tree.NotesFolder, serverHeaders})
        EXPECT_FALSE(p.ops.StoreDroppedFile(eml, refused)) << refused->Data.Name.toStdString();
    // The refused drops left both the projects and the notes folders empty; root, notes and server
    // headers take no file.
    EXPECT_TRUE(p.live(p.projects).isEmpty());
    EXPECT_TRUE(p.live(p.tree.NotesFolder).isEmpty());

    ASSERT_TRUE(p.ops.StoreDroppedFile(eml, p.projects));
    TMailsLocal mails;
    ASSERT_EQ(p.store.ReadFolder(mails, p.projects->Data), 1);
    // The folder's name is the account; the stored form has CR LF lines and doubled dots.
    EXPECT_EQ(mails.Items[0].Account, QStringLiteral("Projekte"));
    // Status 0: the message is stored unread with no other bits.
    EXPECT_EQ(mails.Items[0].Flags.toStatus(), 0);
    // Position is the offset that ReadFolder gave. The text comes back in its stored form.
    EXPECT_EQ(p.store.ReadMessageText(p.projects->Data, mails.Items[0].Position),
              QByteArray("Subject: abgelegt\r\n\r\n..punkt\r\n"));

    // A missing file is reported.
    EXPECT_FALSE(p.ops.StoreDroppedFile(outside.path() + QStringLiteral("/fehlt.eml"), p.projects));
    EXPECT_EQ(p.texts(Interaction::Icon::Error).size(), 1);
}

TEST(ListOperations, TheGreetingMessageComesOnlyIntoAnEmptyInboxWithoutAccount)
{
    {
        ListProfile p;
        // With true nothing is stored.
        EXPECT_FALSE(p.ops.MakeGreetingMail(true));
        EXPECT_TRUE(p.live(p.tree.InboxFolder).isEmpty());
        // With false one unread message is added, and its account is the inbox's name.
        ASSERT_TRUE(p.ops.MakeGreetingMail(false));
        TMailsLocal mails;
        ASSERT_EQ(p.store.ReadFolder(mails, p.tree.InboxFolder->Data), 1);
        EXPECT_EQ(mails.Items[0].Account, QStringLiteral("Posteingang"));
        EXPECT_FALSE(mails.Items[0].Flags.Read);
        // Once there, no second one.
        EXPECT_FALSE(p.ops.MakeGreetingMail(false));
        EXPECT_EQ(p.live(p.tree.InboxFolder).size(), 1);
    }
    {
        ListProfile p;
        p.add(p.tree.InboxFolder, "schon da", MailStatus::Read);
        // A non-empty inbox gets no greeting, and its message is unchanged.
        EXPECT_FALSE(p.ops.MakeGreetingMail(false));
        EXPECT_EQ(p.live(p.tree.InboxFolder), QStringList{"schon da:1"});
    }
}

TEST(ListOperations, AddAndSortFolders)
{
    ListProfile p;
    // New folders are sorted among their siblings; names clash without regard to case.
    EXPECT_EQ(p.tree.UserFoldersRoot->child(0), p.archive);
    EXPECT_EQ(p.tree.UserFoldersRoot->child(1), p.projects);
    // "projekte" clashes with "Projekte", so nothing is added and a warning is shown.
    EXPECT_EQ(p.ops.AddNode(p.tree.UserFoldersRoot, QStringLiteral("projekte")), nullptr);
    EXPECT_EQ(p.texts(Interaction::Icon::Warning), QStringList{"Ein Ordner mit diesem Namen existiert schon."});
    EXPECT_EQ(p.tree.UserFoldersRoot->childCount(), 2);

    TFolderNode *zebra = p.ops.AddNode(p.tree.UserFoldersRoot, QStringLiteral("Zebra"));
    ASSERT_TRUE(zebra);
    // Adding a folder also creates its mail file.
    EXPECT_TRUE(QFileInfo::exists(p.path(zebra)));
    // Sorting alternates, ascending first; standard folders are not sorted.
    ASSERT_TRUE(p.ops.SortNode(p.tree.UserFoldersRoot));
    // The first sort is ascending: Archiv, Projekte, Zebra.
    EXPECT_EQ(p.tree.UserFoldersRoot->child(0), p.archive);
    // The second sort is descending, which puts Zebra first.
    ASSERT_TRUE(p.ops.SortNode(p.tree.UserFoldersRoot));
    EXPECT_EQ(p.tree.UserFoldersRoot->child(0), zebra);
    p.shown.shown.clear();
    // The root holds standard folders and is refused with a warning.
    EXPECT_FALSE(p.ops.SortNode(p.tree.RootFolder));
    EXPECT_EQ(p.texts(Interaction::Icon::Warning), QStringList{"Standardordner können nicht sortiert werden."});

    TFolderTree reloaded;
    MailStore other(p.store.UserDataDir());
    // The tree file holds the order of the last sort: Zebra first of three.
    ReadOrdner0997(reloaded, other);
    ASSERT_EQ(reloaded.UserFoldersRoot->childCount(), 3);
    EXPECT_EQ(reloaded.UserFoldersRoot->child(0)->Data.Name, QStringLiteral("Zebra"));
}

TEST(ListOperations, UndeleteAndRestoreAFolder)
{
    ListProfile p;
    fillSource(p, Source::Projects);
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    // Nothing was deleted yet: false, with an information message.
    EXPECT_FALSE(p.ops.UndeleteNode(p.projects));
    EXPECT_EQ(p.texts(Interaction::Icon::Information), QStringList{"Keine gelöschten Nachrichten vorhanden"});
    p.ops.DeleteSelectedMail(p.rowsOf({"a", "b"}), false);
    // Undelete brings back both a and b, so the folder has four records again.
    EXPECT_TRUE(p.ops.UndeleteNode(p.projects));
    EXPECT_EQ(p.live(p.projects).size(), 4);

    // A rebuilt file is another file: the remembered deletion is forgotten (the rebuild
    // takes every framed record, deleted ones too).
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    // Read again after the undelete, so that rows a to d resolve again.
    p.ops.DeleteSelectedMail(p.rowsOf({"c"}), false);
    ASSERT_TRUE(p.ops.canUndo());
    // The rebuild keeps all four records and drops the remembered deletion.
    EXPECT_TRUE(p.ops.RestoreNode(p.projects));
    EXPECT_FALSE(p.ops.canUndo());
    EXPECT_EQ(p.live(p.projects).size(), 4);
    // Encrypted folders are not rebuilt.
    ASSERT_TRUE(p.encrypt(p.projects));
    const QByteArray encrypted = readBytes(p.path(p.projects));
    // The rebuild is refused, and the encrypted file keeps its bytes.
    EXPECT_FALSE(p.ops.RestoreNode(p.projects));
    EXPECT_EQ(readBytes(p.path(p.projects)), encrypted);
}

TEST(ListOperations, CopiesIntoTheSentFolderAreCountedAsRead)
{
    // The sent folder stores every message as read; its counters must say the same.
    ListProfile p;
    // a carries only the Marked bit (16), b no bits.
    p.add(p.projects, "a", MailStatus::Marked, 0);
    p.add(p.projects, "b", 0, 1);
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 2);
    EXPECT_EQ(p.ops.MoveMails(p.tree.SentFolder, p.rowsOf({"a", "b"}), true), MoveOutcome::Done);
    // Both copies in the sent folder have status 1 exactly; a's Marked bit is not carried over.
    EXPECT_EQ(state(p, p.tree.SentFolder), QStringLiteral("b:1 a:1 | 2/2 gesendete Mails"));
    // The source is unchanged. A marked record counts as unread, hence "(2)".
    EXPECT_EQ(state(p, p.projects), QStringLiteral("a:16 b:0 | 2/0 Projekte(2)"));
}

// A headers-only receive: "Posteingang Server" is one top-level folder however often it is
// prepared; its rows live in memory, come back when the folder is shown again, are emptied
// by the next run, and never touch a mail file.
TEST(ListOperations, ServerHeadersAreListedInTheirOwnFolderOnly)
{
    ListProfile p;
    const int topLevelBefore = p.tree.topLevelCount();
    TFolderNode *server = p.ops.InitNodeServer();
    ASSERT_TRUE(server);
    // A second call returns the same node and adds no folder.
    EXPECT_EQ(p.ops.InitNodeServer(), server);
    EXPECT_EQ(p.tree.topLevelCount(), topLevelBefore + 1);
    EXPECT_TRUE(p.ops.isServerHeadersFolder(server));
    EXPECT_EQ(server->Caption, QStringLiteral("Posteingang Server"));

    // Showing the folder gives zero rows and switches to headers-only mode.
    ASSERT_EQ(p.ops.ReadMailsInFolder(server), 0);
    EXPECT_TRUE(p.ops.HeadersOnlyMode);
    // Raw header text with an encoded From name and a UTF-8 subject; the list is expected to show
    // both decoded.
    const QByteArray source = "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nSubject: Gr\xc3\xbc\xc3\x9f"
                              "e\r\n\r\nerste Zeile\r\n";
    std::vector<MailRow> rows;
    // A listed entry of 2048 bytes; the second entry is marked by a delete rule.
    rows.push_back(MailRow::serverEntry(QStringLiteral("Privat"), 2048, source, MailRow::ServerMark::Listed, true));
    rows.push_back(MailRow::serverEntry(QStringLiteral("Privat"), 10, "Subject: weg\r\n\r\n",
                                        MailRow::ServerMark::RuleDeletes, true));
    p.ops.addServerHeaders(std::move(rows));
    // The subjects come from the header text.
    EXPECT_EQ(p.rows(), (QStringList{QStringLiteral("Grüße"), QStringLiteral("weg")}));
    const QModelIndex first = p.model.index(0, TMailListModel::AccountColumn);
    // A listed entry shows the server-entry image and is not marked unread; the rule-matched entry
    // gets its own image.
    EXPECT_EQ(first.data(TMailListModel::ImageRole).toInt(), static_cast<int>(MailImage::ServerEntry));
    EXPECT_FALSE(first.data(TMailListModel::UnreadRole).toBool());
    EXPECT_EQ(p.model.index(1, 0).data(TMailListModel::ImageRole).toInt(), static_cast<int>(MailImage::ServerRuleMatch));
    EXPECT_EQ(p.model.index(1, 0).data(TMailListModel::StateImageRole).toInt(), 3);
    EXPECT_EQ(p.model.cellText(0, TMailListModel::FirstColumn), QStringLiteral("Jürgen"));
    // The size column uses the same formatting as messageSizeText.
    EXPECT_EQ(p.model.cellText(0, TMailListModel::SizeColumn), messageSizeText(2048));
    // Lines keeps the raw header text unchanged.
    EXPECT_EQ(p.model.row(0).data.Lines, source);

    // Away and back: the rows are still there; the inbox is no server folder.
    p.add(p.tree.InboxFolder, "lokal");
    // Showing the inbox leaves headers-only mode.
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.tree.InboxFolder), 1);
    EXPECT_FALSE(p.ops.HeadersOnlyMode);
    // Back on the server folder, the two rows are still there, kept in memory without any file.
    ASSERT_EQ(p.ops.ReadMailsInFolder(server), 2);
    EXPECT_EQ(p.rows().size(), 2);
    // Rows of the server are not moved anywhere.
    EXPECT_EQ(p.ops.MoveMails(p.projects, {0}, true), MoveOutcome::Refused);

    // The next run starts empty.
    EXPECT_EQ(p.ops.InitNodeServer(), server);
    // Preparing the folder again empties the list and the kept rows, and no mail file was ever
    // made for it.
    EXPECT_EQ(p.model.count(), 0);
    EXPECT_EQ(p.ops.serverHeaderCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(p.store.UserDataDir() + QStringLiteral("Posteingang Server.ms1")));
}
