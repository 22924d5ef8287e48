// The message ids already fetched per account: the ".ids" file through a load and a save,
// lookups without regard to case, a receive run's decisions, the separation of accounts,
// inactive lists, reset, and files that cannot be read.

#include "transport/ids/ServerIds.h"
#include "support/AccessDenied.h"

#include "profile/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio;
using IdCheck = TServerIds::IdCheck;

namespace {

// An unopenable or missing file gives "<missing>", so a missing file is never mistaken for an
// empty one (QByteArray()) in the save checks.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates an existing file, so the given bytes replace its content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets a profile in a temporary directory and a TServerIds on it with "Privat" and
// "Arbeit" registered and no account selected.
class ServerIdsTest : public ::testing::Test
{
protected:
    ServerIdsTest()
        : profile(dir.path())
        , store(profile)
    {
        // The data directory must exist before the tests write ".ids" files into it.
        QDir().mkpath(profile.UserDataPath());
        store.RegisterAccount(QStringLiteral("Privat"));
        store.RegisterAccount(QStringLiteral("Arbeit"));
    }

    QString path(const QString &account) const { return profile.UserDataPath() + account + QStringLiteral(".ids"); }

    QTemporaryDir dir;
    Profile profile;
    TServerIds store;
};

TEST_F(ServerIdsTest, RememberedIdsSurviveASaveAndALoad)
{
    // The second argument states whether the account keeps mail on the server; only then is the
    // list active (see InactiveListIsNeitherReadNorWritten).
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    EXPECT_EQ(QFileInfo(store.fileName("Privat")).absoluteFilePath(), QFileInfo(path("Privat")).absoluteFilePath());
    EXPECT_TRUE(store.RememberId("<1@example.org>"));
    EXPECT_TRUE(store.RememberId("<Zwei@Example.org>"));
    EXPECT_TRUE(store.RememberId("<3@example.org>"));
    ASSERT_TRUE(store.SaveCurrent()) << store.lastError().toStdString();
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<1@example.org>\r\n<Zwei@Example.org>\r\n<3@example.org>\r\n"))
        << "one id a line, CR LF, in the order added, case kept";
    // The User bits are masked out because for the file's owner they mirror the Owner bits; what
    // remains must be exactly owner read and write, with nothing for group or others.
    EXPECT_EQ(QFileInfo(path("Privat")).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);

    // A second store on the same profile has to register the account before selecting it, and
    // selecting loads the saved file.
    TServerIds again(profile);
    ASSERT_TRUE(again.RegisterAccount("Privat"));
    ASSERT_TRUE(again.SelectAccount("Privat", true));
    EXPECT_EQ(again.ids("Privat"), (QByteArrayList{"<1@example.org>", "<Zwei@Example.org>", "<3@example.org>"}));
    EXPECT_TRUE(again.Contains("<3@example.org>"));
}

TEST_F(ServerIdsTest, FilesFromElsewhereAreReadLineByLine)
{
    // LF-only lines, empty lines, a missing last line end and a repeated id.
    writeFile(path("Privat"), "<a@x>\n\r\n<b@x>\r\n\n<A@X>\r\n<c@x>");
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    EXPECT_EQ(store.ids("Privat"), (QByteArrayList{"<a@x>", "<b@x>", "<c@x>"}));
}

TEST_F(ServerIdsTest, IdsAreComparedWithoutRegardToCase)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.RememberId("<AbC.123@Mail.Example.ORG>"));
    EXPECT_TRUE(store.Contains("<abc.123@mail.example.org>"));
    EXPECT_TRUE(store.Contains("<ABC.123@MAIL.EXAMPLE.ORG>"));
    EXPECT_FALSE(store.Contains("<abc.124@mail.example.org>"));
    EXPECT_FALSE(store.RememberId("<abc.123@mail.example.org>")) << "a duplicate is never added";
    // A remembered id is skipped in any case spelling.
    EXPECT_EQ(store.CheckId("<ABC.123@mail.example.org>"), IdCheck::Skip);
    EXPECT_EQ(store.ids("Privat").size(), 1);
}

TEST_F(ServerIdsTest, EmptyIdsAndIdsWithLineBreaksAreNeverStored)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    // Three ids are tried: an empty one, one with CR LF inside, and one ending in LF.
    for (const QByteArray &id : {QByteArray(), QByteArray("<a@x>\r\n<b@x>"), QByteArray("<a@x>\n")}) {
        EXPECT_FALSE(store.RememberId(id)) << id.toStdString();
        EXPECT_EQ(store.CheckId(id), IdCheck::FetchUntracked) << "fetched every time, never remembered";
        EXPECT_FALSE(store.ForgetId("Privat", true, id));
    }
    EXPECT_TRUE(store.ids("Privat").isEmpty());
}

TEST_F(ServerIdsTest, OnlyStoredMessagesAreRemembered)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    // Two copies of one message and a message whose storing fails.
    EXPECT_EQ(store.CheckId("<copy@x>"), IdCheck::Fetch);
    EXPECT_EQ(store.CheckId("<COPY@x>"), IdCheck::Skip) << "the second copy in the same run";
    EXPECT_EQ(store.CheckId("<lost@x>"), IdCheck::Fetch);
    EXPECT_FALSE(store.Contains("<copy@x>")) << "seen is not stored";
    EXPECT_TRUE(store.RememberId("<copy@x>")); // stored
    EXPECT_EQ(store.CheckId("<copy@x>"), IdCheck::Skip);
    ASSERT_TRUE(store.SaveCurrent());
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<copy@x>\r\n"));

    // The next run fetches what was not stored.
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    EXPECT_EQ(store.CheckId("<lost@x>"), IdCheck::Fetch);
    EXPECT_EQ(store.CheckId("<copy@x>"), IdCheck::Skip);
}

TEST_F(ServerIdsTest, UnknownAccountSelectsNoList)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.RememberId("<privat@x>"));
    // The failed select leaves no list current, but Privat's list with its unsaved id stays in
    // memory, and SaveAll writes it out.
    EXPECT_FALSE(store.SelectAccount("Unbekannt", true));
    EXPECT_FALSE(store.hasCurrent());
    EXPECT_FALSE(store.isActive());
    EXPECT_FALSE(store.Contains("<privat@x>"));
    EXPECT_EQ(store.CheckId("<fremd@x>"), IdCheck::FetchUntracked);
    EXPECT_FALSE(store.RememberId("<fremd@x>")) << "an id of another account must land in no list";
    // With no current list, SaveCurrent has nothing to write and succeeds.
    EXPECT_TRUE(store.SaveCurrent());
    ASSERT_TRUE(store.SaveAll());
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<privat@x>\r\n"));
    EXPECT_FALSE(QFile::exists(path("Unbekannt")));
    // Arbeit was registered but never selected, so it gets no file.
    EXPECT_FALSE(QFile::exists(path("Arbeit")));
}

TEST_F(ServerIdsTest, ForgetIdActsOnlyOnTheListItNames)
{
    writeFile(path("Privat"), "<gemeinsam@x>\r\n<nur-privat@x>\r\n");
    writeFile(path("Arbeit"), "<gemeinsam@x>\r\n");
    ASSERT_TRUE(store.SelectAccount("Arbeit", true));
    ASSERT_TRUE(store.RememberId("<ungespeichert@x>"));

    // Deleting a fetched message of Privat for good while Arbeit's run goes on.
    EXPECT_TRUE(store.ForgetId("Privat", true, "<GEMEINSAM@x>"));
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<nur-privat@x>\r\n"));
    EXPECT_EQ(store.currentAccount(), QStringLiteral("Arbeit"));
    EXPECT_TRUE(store.Contains("<gemeinsam@x>"));
    ASSERT_TRUE(store.RememberId("<neu@x>"));
    ASSERT_TRUE(store.SaveCurrent());
    // Arbeit's file holds the loaded id followed by the two remembered ones, in the order they
    // were added.
    EXPECT_EQ(readFile(path("Arbeit")), QByteArray("<gemeinsam@x>\r\n<ungespeichert@x>\r\n<neu@x>\r\n"));
    EXPECT_EQ(store.ids("Privat"), QByteArrayList{"<nur-privat@x>"});
}

TEST_F(ServerIdsTest, ForgetIdOnTheCurrentListKeepsItsUnsavedIds)
{
    writeFile(path("Privat"), "<alt@x>\r\n");
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    EXPECT_EQ(store.CheckId("<neu@x>"), IdCheck::Fetch);
    ASSERT_TRUE(store.RememberId("<neu@x>"));
    EXPECT_EQ(store.CheckId("<unterwegs@x>"), IdCheck::Fetch);

    EXPECT_TRUE(store.ForgetId("Privat", true, "<alt@x>"));
    // Forgetting an id in the current list writes that list at once, including the unsaved
    // "<neu@x>".
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<neu@x>\r\n"));
    EXPECT_EQ(store.currentAccount(), QStringLiteral("Privat"));
    EXPECT_EQ(store.CheckId("<unterwegs@x>"), IdCheck::Skip) << "the run's reservations stay";
    EXPECT_EQ(store.CheckId("<alt@x>"), IdCheck::Fetch) << "a copy still on the server is fetched again";
}

TEST_F(ServerIdsTest, ForgetIdChangesNothingElse)
{
    writeFile(path("Privat"), "<a@x>\r\n");
    // Each of the three calls is refused, the file keeps its content, and no list becomes current
    // as a side effect.
    EXPECT_FALSE(store.ForgetId("Privat", true, "<b@x>")) << "an id the list does not hold";
    EXPECT_FALSE(store.ForgetId("Unbekannt", true, "<a@x>"));
    EXPECT_FALSE(store.ForgetId("Privat", false, "<a@x>")) << "the account keeps no mail on the server";
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));
    EXPECT_FALSE(store.hasCurrent());
}

TEST_F(ServerIdsTest, InactiveListIsNeitherReadNorWritten)
{
    writeFile(path("Privat"), "<a@x>\r\n");
    // With false the list is current but inactive: its file is not read, every check says
    // FetchUntracked, nothing is remembered, and every save succeeds without writing.
    ASSERT_TRUE(store.SelectAccount("Privat", false));
    EXPECT_TRUE(store.hasCurrent());
    EXPECT_FALSE(store.isActive());
    EXPECT_TRUE(store.ids("Privat").isEmpty()) << "the file is not read";
    EXPECT_EQ(store.CheckId("<a@x>"), IdCheck::FetchUntracked);
    EXPECT_EQ(store.CheckId("<a@x>"), IdCheck::FetchUntracked);
    EXPECT_FALSE(store.RememberId("<b@x>"));
    EXPECT_TRUE(store.SaveCurrent());
    EXPECT_TRUE(store.SaveAll());
    EXPECT_TRUE(store.SaveAllAndClear());
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));

    // Turning the option on again finds the old file.
    ASSERT_TRUE(store.RegisterAccount("Privat"));
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    EXPECT_EQ(store.CheckId("<a@x>"), IdCheck::Skip);
}

TEST_F(ServerIdsTest, SelectingAgainKeepsUnsavedIds)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.RememberId("<a@x>"));
    // A run that ended without its save, then the option was turned off.
    ASSERT_TRUE(store.SelectAccount("Privat", false));
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));
    ASSERT_TRUE(store.SaveAll());
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));
}

TEST_F(ServerIdsTest, ResetDeletesTheFile)
{
    writeFile(path("Privat"), "<a@x>\r\n");
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.RememberId("<b@x>"));
    // Reset removes the file and the in-memory list, including the unsaved "<b@x>", so "<a@x>"
    // counts as new again.
    ASSERT_TRUE(store.ResetAccount("Privat"));
    EXPECT_FALSE(QFile::exists(path("Privat")));
    EXPECT_TRUE(store.ids("Privat").isEmpty());
    EXPECT_EQ(store.CheckId("<a@x>"), IdCheck::Fetch);
    ASSERT_TRUE(store.SaveAll());
    EXPECT_FALSE(QFile::exists(path("Privat"))) << "nothing unsaved comes back";

    // An account that is not registered (yet) loses its file too.
    writeFile(path("Neu"), "<c@x>\r\n");
    // Reset works by name, even for an account that is not registered.
    ASSERT_TRUE(store.ResetAccount("Neu"));
    EXPECT_FALSE(QFile::exists(path("Neu")));
}

TEST_F(ServerIdsTest, SavesFollowTheListsChanges)
{
    writeFile(path("Privat"), "<a@x>\r\n");
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.ForgetId("Privat", true, "<a@x>"));
    // readFile gives QByteArray() here, not "<missing>": the file exists and is empty.
    EXPECT_EQ(readFile(path("Privat")), QByteArray()) << "the current list's save leaves an empty file";
    ASSERT_TRUE(store.SaveAll());
    EXPECT_FALSE(QFile::exists(path("Privat"))) << "saving all lists deletes an emptied list's file";

    // A list without changes is not written again.
    writeFile(path("Arbeit"), "<b@x>\r\n");
    ASSERT_TRUE(store.SelectAccount("Arbeit", true));
    // The file is changed behind the store's back; since the list itself is unchanged, SaveAll
    // leaves the new content alone.
    writeFile(path("Arbeit"), "<anders@x>\r\n");
    ASSERT_TRUE(store.SaveAll());
    EXPECT_EQ(readFile(path("Arbeit")), QByteArray("<anders@x>\r\n"));

    // An active list that was never given an id is saved as an empty file.
    ASSERT_TRUE(store.ResetAccount("Arbeit"));
    ASSERT_TRUE(store.SelectAccount("Arbeit", true));
    ASSERT_TRUE(store.SaveCurrent());
    EXPECT_EQ(readFile(path("Arbeit")), QByteArray());
}

TEST_F(ServerIdsTest, ReloadingTheAccountsSavesBeforeForgettingTheLists)
{
    ASSERT_TRUE(store.SelectAccount("Privat", true));
    ASSERT_TRUE(store.RememberId("<a@x>"));
    // The lists are saved first, then the accounts are dropped, so selecting fails until an
    // account is registered again.
    ASSERT_TRUE(store.SaveAllAndClear());
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(store.hasCurrent());
    EXPECT_FALSE(store.SelectAccount("Privat", true));
}

TEST_F(ServerIdsTest, UnreadableFileIsNeverOverwritten)
{
    writeFile(path("Privat"), "<a@x>\r\n");
    {
        // The guard takes every permission from the file and drops the thread's right to override
        // file permissions; where the file can still be opened, the test is skipped.
        test::ReadDenied denied(path("Privat"));
        if (!denied.active())
            GTEST_SKIP() << "file permissions cannot be enforced here";
        // A read failure sets lastError and marks the list, so every later save is refused even
        // though RememberId still adds to memory.
        EXPECT_FALSE(store.SelectAccount("Privat", true));
        EXPECT_FALSE(store.lastError().isEmpty());
        EXPECT_FALSE(store.SaveCurrent()) << "an empty list must not replace what could not be read";
        EXPECT_FALSE(store.ForgetId("Privat", true, "<a@x>"));
        EXPECT_TRUE(store.RememberId("<b@x>"));
        EXPECT_FALSE(store.SaveCurrent());
        EXPECT_FALSE(store.SaveAll());
        EXPECT_FALSE(store.SaveAllAndClear());
    }
    // Once the guard has given back owner read and write, the original content is still there.
    EXPECT_EQ(readFile(path("Privat")), QByteArray("<a@x>\r\n"));
}

TEST_F(ServerIdsTest, NamesThatAreNotFileNamesGetNoList)
{
    // Rejected: a parent-directory path, a slash, an empty name, a leading dot, a colon, and
    // "Privat", which is already registered.
    for (const QString &name : {QStringLiteral("../Privat"), QStringLiteral("a/b"), QStringLiteral(""),
                                QStringLiteral(".versteckt"), QStringLiteral("Privat"), QStringLiteral("a:b")})
        EXPECT_FALSE(store.RegisterAccount(name)) << name.toStdString();
    EXPECT_EQ(store.accounts(), (QStringList{"Privat", "Arbeit"}));
    EXPECT_FALSE(store.SelectAccount("a/b", true));
    // A reset never reaches a file outside the data directory.
    const QString outside = dir.filePath(QStringLiteral("Privat.ids"));
    writeFile(outside, "<a@x>\r\n");
    // The result is not checked; only that the file outside the data directory survives.
    store.ResetAccount("../Privat");
    EXPECT_TRUE(QFile::exists(outside));
}

} // namespace
