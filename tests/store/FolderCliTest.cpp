// tarvio-cli folders / folder: the built tool on a fresh profile, as a script would run it.

#include "StoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "support/RunCli.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Each test gets an empty temporary profile, passed as --home to every run, and a separate scratch
// directory for input files. Files written as input therefore never show up in snapshot() of the
// profile.
class FolderCli : public ::testing::Test
{
protected:
    CliResult run(const QStringList &arguments)
    {
        return runCli(QStringList{QStringLiteral("--home"), home.path()} + arguments);
    }

    // Runs and expects success.
    QByteArray ok(const QStringList &arguments)
    {
        const CliResult r = run(arguments);
        // EXPECT rather than ASSERT: a failing command is reported with its arguments and stderr,
        // and its output is still returned for the checks that follow.
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }

    // Output that is not a JSON array, as after a failed run, gives an empty array, so the size
    // and content checks that follow fail visibly.
    QJsonArray json(const QStringList &arguments) { return QJsonDocument::fromJson(ok(arguments)).array(); }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = scratch.path() + u'/' + name;
        writeBytes(path, bytes);
        return path;
    }

    // Every file of the profile with a digest of its bytes.
    QStringList snapshot() const
    {
        QStringList out;
        // Hidden files are included and subdirectories are walked, so every file of the profile
        // counts. Directories themselves are not listed.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Each line is the path and the SHA-1 of the file's bytes, so equal snapshots mean no
            // file was added, removed or changed.
            out.append(path + u' '
                       + QString::fromLatin1(QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1).toHex()));
        }
        // Sorting makes the comparison independent of the order in which the iterator visits
        // files.
        out.sort();
        return out;
    }

    QTemporaryDir home;
    QTemporaryDir scratch;
};

QStringList subjectsOf(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows)
        out.append(row.toObject().value(QStringLiteral("subject")).toString());
    return out;
}

} // namespace

TEST_F(FolderCli, BuildsListsShowsDeletesRestoresAndCompactsAFolder)
{
    // A fresh profile already holds eight folders: the root "lokale Ordner" first, "gelöschte
    // Mails" fifth, and the last one at level 1.
    const QJsonArray tree = json({QStringLiteral("folders"), QStringLiteral("--json")});
    ASSERT_EQ(tree.size(), 8);
    EXPECT_EQ(tree[0].toObject().value(QStringLiteral("caption")).toString(), QStringLiteral("lokale Ordner"));
    EXPECT_EQ(tree[4].toObject().value(QStringLiteral("caption")).toString(), QStringLiteral("gelöschte Mails"));
    EXPECT_EQ(tree[7].toObject().value(QStringLiteral("level")).toInt(), 1);

    // add prints the name the folder was created under.
    EXPECT_EQ(ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"),
                  QStringLiteral("Projekte")}),
              QByteArray("Projekte\n"));
    const QString folderPath = QStringLiteral("Datensicherung/Projekte");
    // A message file as saved by a mail program: LF line ends and a line starting with a dot.
    const QString eml = file(QStringLiteral("a.eml"), "From: Anna <a@b>\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n"
                                                      "Date: Mon, 6 May 2024 10:00:00 +0200\n\n.punkt\nText\n");
    // The first message of an empty folder starts at byte 0, so append prints 0. The account and
    // status given here come back in the list row.
    EXPECT_EQ(ok({QStringLiteral("folder"), QStringLiteral("append"), folderPath, eml, QStringLiteral("--account"),
                  QStringLiteral("Privat"), QStringLiteral("--status"), QStringLiteral("1")}),
              QByteArray("0\n"));
    const QString second = file(QStringLiteral("b.eml"), "Subject: zwei\r\n\r\nx\r\n");
    // Here the folder is named without its parent, because no other folder is called Projekte. The
    // printed offset is checked against the list row below.
    const QByteArray offset = ok({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Projekte"),
                                  second, QStringLiteral("--raw")});

    QJsonArray rows = json({QStringLiteral("folder"), QStringLiteral("list"), folderPath, QStringLiteral("--json")});
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    // The subject comes back decoded from its UTF-8 encoded word.
    EXPECT_EQ(first.value(QStringLiteral("subject")).toString(), QStringLiteral("Grüße"));
    EXPECT_EQ(first.value(QStringLiteral("account")).toString(), QStringLiteral("Privat"));
    EXPECT_EQ(first.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("from")).toString(), QStringLiteral("Anna <a@b>"));
    EXPECT_EQ(rows[1].toObject().value(QStringLiteral("offset")).toInteger(), offset.trimmed().toLongLong());

    // The stored form: CR LF lines, the leading dot doubled.
    EXPECT_EQ(ok({QStringLiteral("folder"), QStringLiteral("show"), folderPath, QStringLiteral("0")}),
              QByteArray("From: Anna <a@b>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
                         "Date: Mon, 6 May 2024 10:00:00 +0200\r\n\r\n..punkt\r\nText\r\n"));

    // A deleted message drops out of list and out of the counts in folders. One message is left,
    // and it counts as unread because it was appended without a status.
    ok({QStringLiteral("folder"), QStringLiteral("delete"), folderPath, QStringLiteral("0")});
    rows = json({QStringLiteral("folder"), QStringLiteral("list"), folderPath, QStringLiteral("--json")});
    EXPECT_EQ(subjectsOf(rows), QStringList{QStringLiteral("zwei")});
    const QJsonArray counted = json({QStringLiteral("folders"), QStringLiteral("--json")});
    EXPECT_EQ(counted.last().toObject().value(QStringLiteral("messages")).toInt(), 1);
    EXPECT_EQ(counted.last().toObject().value(QStringLiteral("unread")).toInt(), 1);

    // undelete-all brings back every deleted message of the folder.
    ok({QStringLiteral("folder"), QStringLiteral("undelete-all"), folderPath});
    EXPECT_EQ(json({QStringLiteral("folder"), QStringLiteral("list"), folderPath, QStringLiteral("--json")}).size(), 2);
    ok({QStringLiteral("folder"), QStringLiteral("delete"), folderPath, QStringLiteral("1")});
    // Compacting removes the deleted second message from the file while the first stays at offset
    // 0. After rebuild, list still shows one message, so the deleted bytes did not come back.
    ok({QStringLiteral("folder"), QStringLiteral("compact"), QStringLiteral("--all")});
    rows = json({QStringLiteral("folder"), QStringLiteral("list"), folderPath, QStringLiteral("--json")});
    EXPECT_EQ(subjectsOf(rows), QStringList{QStringLiteral("Grüße")});
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("offset")).toInt(), 0);
    ok({QStringLiteral("folder"), QStringLiteral("rebuild"), folderPath});
    EXPECT_EQ(json({QStringLiteral("folder"), QStringLiteral("list"), folderPath, QStringLiteral("--json")}).size(), 1);

    // A name with characters no file name may have: the file gets a safe name, and the
    // folder is found by its name alone when no other folder has it.
    EXPECT_EQ(ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Posteingang"),
                  QStringLiteral("Re: Alt/Neu")}),
              QByteArray("Re_ Alt_Neu\n"));
    // Appending by the name as typed and listing by the file name reach the same folder, which
    // holds one message.
    ok({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Re: Alt/Neu"), second});
    EXPECT_EQ(json({QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Re_ Alt_Neu"),
                    QStringLiteral("--json")}).size(), 1);
}

TEST_F(FolderCli, EncryptedFoldersNeedTheirPassword)
{
    ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"), QStringLiteral("Geheim")});
    const QString eml = file(QStringLiteral("a.eml"), "Subject: vertraulich\r\n\r\nx\r\n");
    ok({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Geheim"), eml});
    const QString right = file(QStringLiteral("pw"), "Schlüssel\n");
    const QString wrong = file(QStringLiteral("pw2"), "falsch\n");
    ok({QStringLiteral("folder"), QStringLiteral("encrypt"), QStringLiteral("Geheim"), QStringLiteral("--password-file"),
        right});
    const QString mails = home.path() + QStringLiteral("/Mails/");
    // Once encrypted, the folder lives in Geheim.msc and its subject no longer appears there as
    // plain text; folders reports the folder as encrypted.
    EXPECT_FALSE(readBytes(mails + QStringLiteral("Geheim.msc")).contains("vertraulich"));
    EXPECT_TRUE(json({QStringLiteral("folders"), QStringLiteral("--json")}).last().toObject().value(QStringLiteral("encrypted")).toBool());

    // Every case below must leave the profile byte for byte as it is now.
    const QStringList before = snapshot();
    struct Case
    {
        QStringList arguments;
        int exitCode;
    };
    // Exit codes as the cases check them. 3 means an encrypted folder was used without its
    // password or with a wrong one. 2 means an unknown folder or a message number the folder
    // lacks. 1 covers adding a name that differs from an existing one only in case, encrypting a
    // folder that is already encrypted, and rebuilding an encrypted one.
    const QList<Case> cases = {
        {{QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Geheim")}, 3},
        {{QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Geheim"), QStringLiteral("--password-file"), wrong}, 3},
        {{QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Geheim"), eml, QStringLiteral("--password-file"), wrong}, 3},
        {{QStringLiteral("folder"), QStringLiteral("decrypt"), QStringLiteral("Geheim"), QStringLiteral("--password-file"), wrong}, 3},
        {{QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Gibtsnicht")}, 2},
        {{QStringLiteral("folder"), QStringLiteral("show"), QStringLiteral("Geheim"), QStringLiteral("7"), QStringLiteral("--password-file"), right}, 2},
        {{QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"), QStringLiteral("geheim")}, 1},
        {{QStringLiteral("folder"), QStringLiteral("encrypt"), QStringLiteral("Geheim"), QStringLiteral("--password-file"), right}, 1},
        {{QStringLiteral("folder"), QStringLiteral("rebuild"), QStringLiteral("Geheim"), QStringLiteral("--password-file"), right}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // Checked after each case, so the trace names the case that changed a file.
        EXPECT_EQ(snapshot(), before);
    }

    // With the right password, the message reads back with its subject.
    const QJsonArray rows = json({QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Geheim"),
                                  QStringLiteral("--json"), QStringLiteral("--password-file"), right});
    EXPECT_EQ(subjectsOf(rows), QStringList{QStringLiteral("vertraulich")});
    ok({QStringLiteral("folder"), QStringLiteral("decrypt"), QStringLiteral("Geheim"), QStringLiteral("--password-file"), right});
    // Decrypting writes the folder back to Geheim.ms1 as plain text and removes the .msc file.
    // After that, list needs no password.
    EXPECT_TRUE(readBytes(mails + QStringLiteral("Geheim.ms1")).contains("vertraulich"));
    EXPECT_FALSE(QFileInfo::exists(mails + QStringLiteral("Geheim.msc")));
    EXPECT_EQ(subjectsOf(json({QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Geheim"), QStringLiteral("--json")})),
              QStringList{QStringLiteral("vertraulich")});
}

TEST_F(FolderCli, MovesCopiesAndFlagsMessagesByTheirListNumber)
{
    ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"), QStringLiteral("Projekte")});
    ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"), QStringLiteral("Archiv")});
    // File order differs from the window's order (newest first): the numbers are those of "list".
    const QList<QPair<QByteArray, QByteArray>> messages = {
        {"neu", "Wed, 8 May 2024 10:00:00 +0200"}, {"alt", "Mon, 6 May 2024 10:00:00 +0200"},
        {"mitte", "Tue, 7 May 2024 10:00:00 +0200"}};
    // The messages are appended in the order neu, alt, mitte, so list numbers them 0, 1 and 2 in
    // that order. Only alt gets status 3.
    for (const auto &[subject, date] : messages) {
        const QString eml = file(QString::fromLatin1(subject) + QStringLiteral(".eml"),
                                 "From: Anna <a@b>\nSubject: " + subject + "\nDate: " + date + "\n\nText\n");
        ok({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Projekte"), eml, QStringLiteral("--status"),
            subject == "alt" ? QStringLiteral("3") : QStringLiteral("0"), QStringLiteral("--account"),
            QStringLiteral("Privat")});
    }
    // Each row becomes subject:status:account, so one comparison checks order, status and account
    // together.
    const auto list = [this](const QString &folder) {
        QStringList out;
        for (const QJsonValue &row : json({QStringLiteral("folder"), QStringLiteral("list"), folder, QStringLiteral("--json")})) {
            const QJsonObject o = row.toObject();
            out.append(o.value(QStringLiteral("subject")).toString() + u':'
                       + QString::number(o.value(QStringLiteral("status")).toInt()) + u':'
                       + o.value(QStringLiteral("account")).toString());
        }
        return out;
    };
    // Kept so the test can check at the end that Ordner.lw is unchanged.
    const QByteArray treeFile = readBytes(home.path() + QStringLiteral("/Mails/Ordner.lw"));

    // Number 1 is alt. move prints nothing, and the message keeps its status and account in the
    // target.
    EXPECT_EQ(ok({QStringLiteral("folder"), QStringLiteral("move"), QStringLiteral("Projekte"), QStringLiteral("1"),
                  QStringLiteral("Archiv")}),
              QByteArray());
    EXPECT_EQ(list(QStringLiteral("Projekte")), (QStringList{"neu:0:Privat", "mitte:0:Privat"}));
    EXPECT_EQ(list(QStringLiteral("Archiv")), QStringList{"alt:3:Privat"});

    // This copies number 0, neu, using the full path. The source keeps it, and the copy is added
    // after alt in Archiv.
    ok({QStringLiteral("folder"), QStringLiteral("copy"), QStringLiteral("Projekte"), QStringLiteral("0"),
        QStringLiteral("Datensicherung/Archiv")});
    EXPECT_EQ(list(QStringLiteral("Projekte")), (QStringList{"neu:0:Privat", "mitte:0:Privat"}));
    EXPECT_EQ(list(QStringLiteral("Archiv")), (QStringList{"alt:3:Privat", "neu:0:Privat"}));

    // Flags: marking twice toggles nothing back.
    const QList<QPair<QString, QString>> flags = {
        {"read", "mitte:1:Privat"},     {"marked", "mitte:17:Privat"}, {"marked", "mitte:17:Privat"},
        {"unread", "mitte:16:Privat"},  {"unmarked", "mitte:0:Privat"}, {"unmarked", "mitte:0:Privat"},
    };
    // Number 1 is now mitte. The statuses show read as 1 and marked as 16: read gives 1, marked
    // gives 1|16 = 17, unread clears 1 to leave 16, and unmarked clears 16 to leave 0.
    for (const auto &[word, expected] : flags) {
        ok({QStringLiteral("folder"), QStringLiteral("flag"), QStringLiteral("Projekte"), QStringLiteral("1"), word});
        EXPECT_EQ(list(QStringLiteral("Projekte")), (QStringList{"neu:0:Privat", expected})) << word.toStdString();
    }

    QJsonObject archive;
    for (const QJsonValue &folder : json({QStringLiteral("folders"), QStringLiteral("--json")})) {
        if (folder.toObject().value(QStringLiteral("caption")).toString() == u"Archiv")
            archive = folder.toObject();
    }
    // Archiv holds alt with status 3 and neu with status 0. Only neu counts as unread, because its
    // read bit 1 is clear.
    EXPECT_EQ(archive.value(QStringLiteral("messages")).toInt(), 2);
    EXPECT_EQ(archive.value(QStringLiteral("unread")).toInt(), 1);
    // Like append and delete, the commands leave the tree file alone.
    EXPECT_EQ(readBytes(home.path() + QStringLiteral("/Mails/Ordner.lw")), treeFile);
}

TEST_F(FolderCli, RefusedMovesCopiesAndFlagsChangeNoFile)
{
    // Kaputt is created normally here and broken below.
    for (const char *name : {"Projekte", "Geheim", "Kaputt"})
        ok({QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("Datensicherung"), QString::fromLatin1(name)});
    const QString eml = file(QStringLiteral("a.eml"), "From: Anna <a@b>\nSubject: eins\n\nText\n");
    // Entwurf is not created by the test, yet appending to it succeeds, so it exists in a fresh
    // profile.
    for (const char *folder : {"Projekte", "Geheim", "Entwurf"})
        ok({QStringLiteral("folder"), QStringLiteral("append"), QString::fromLatin1(folder), eml});
    const QString password = file(QStringLiteral("pw"), "Schlüssel\n");
    ok({QStringLiteral("folder"), QStringLiteral("encrypt"), QStringLiteral("Geheim"), QStringLiteral("--password-file"),
        password});
    // A folder whose mail file cannot be written: a directory stands in its place.
    const QString broken = home.path() + QStringLiteral("/Mails/Kaputt.ms1");
    // The folder's file is removed and a directory of the same name takes its place, so writing to
    // Kaputt fails.
    QFile::remove(broken);
    ASSERT_TRUE(QDir().mkpath(broken));

    const QStringList before = snapshot();
    struct Case
    {
        QStringList arguments; // after "folder"
        int exitCode;
    };
    // Code 2 covers an unknown or missing target, copying a folder into itself, message numbers
    // that are out of range, negative or not a number, and an unknown flag word. It also covers an
    // encrypted target with or without its password, the targets Notizen and lokale Ordner, and
    // Entwurf as the source. Code 3 is an encrypted source without its password. Code 1 is a
    // target whose file cannot be written.
    const QList<Case> cases = {
        {{"move", "Projekte", "0", "Gibtsnicht"}, 2},
        {{"copy", "Projekte", "0", "Projekte"}, 2},
        {{"move", "Projekte", "1", "Posteingang"}, 2},
        {{"move", "Projekte", "-1", "Posteingang"}, 2},
        {{"move", "Projekte", "x", "Posteingang"}, 2},
        {{"move", "Projekte", "0"}, 2},
        {{"flag", "Projekte", "0", "gelesen"}, 2},
        {{"flag", "Projekte", "3", "read"}, 2},
        {{"move", "Projekte", "0", "Geheim"}, 2},
        {{"copy", "Projekte", "0", "Geheim", "--password-file", password}, 2},
        {{"move", "Projekte", "0", "Notizen"}, 2},
        {{"move", "Projekte", "0", "lokale Ordner"}, 2},
        {{"move", "Entwurf", "0", "Projekte"}, 2},
        {{"move", "Geheim", "0", "Projekte"}, 3},
        {{"flag", "Geheim", "0", "read"}, 3},
        {{"move", "Projekte", "0", "Kaputt"}, 1},
        {{"copy", "Projekte", "0", "Kaputt"}, 1},
    };
    for (const Case &c : cases) {
        const QStringList arguments = QStringList{QStringLiteral("folder")} + c.arguments;
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliResult r = run(arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << "a refusal says why";
        // Checked after every refusal, code 1 included, so a failed write leaves no file changed
        // or half written.
        EXPECT_EQ(snapshot(), before);
    }

    // With its password an encrypted folder gives its messages away.
    ok({QStringLiteral("folder"), QStringLiteral("move"), QStringLiteral("Geheim"), QStringLiteral("0"),
        QStringLiteral("Projekte"), QStringLiteral("--password-file"), password});
    // Projekte then holds its own copy of eins and the one moved out of Geheim.
    EXPECT_EQ(subjectsOf(json({QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Projekte"),
                               QStringLiteral("--json")})),
              (QStringList{"eins", "eins"}));
}
