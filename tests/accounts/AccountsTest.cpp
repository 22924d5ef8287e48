// The accounts: the file's columns through a load and a save, protecting the profile,
// the passwords used for each server, the checks of names and input.

#include "accounts/Accounts.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "records/PasswordScrambler.h"
#include "records/TdyRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Returns the whole file as bytes, or empty bytes if it cannot be opened, so a missing file and an
// empty one compare alike.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program directory with the main user's data folder.
class AccountsFixture : public ::testing::Test
{
protected:
    // Makes the main user's data folder and replaces both password questions with queues. Each
    // question takes the next answer from its list, and an empty list answers as a cancel.
    // passwordQuestions counts the profile-password questions; askedFor records each account name
    // asked for.
    AccountsFixture()
        : profile(dir.path())
        , store(profile)
    {
        QDir().mkpath(profile.UserDataPath());
        store.askAccountsPassword = [this]() -> std::optional<QString> {
            ++passwordQuestions;
            if (accountsPasswords.isEmpty())
                return std::nullopt;
            return accountsPasswords.takeFirst();
        };
        store.askAccountPassword = [this](const QString &name) -> std::optional<QString> {
            askedFor << name;
            if (sessionPasswords.isEmpty())
                return std::nullopt;
            return sessionPasswords.takeFirst();
        };
    }

    // Writes a plain accounts file with these rows (key = column 4).
    void writeRows(const QList<QList<QByteArray>> &rows, const QString &password = {})
    {
        // An empty password writes the plain file, any other the enciphered one. The record key is
        // the row's field at index 2, which is the account name in windowsRow rows.
        TdyRecords records{QString()};
        records.FileName = password.isEmpty() ? store.plainFilePath() : store.cipheredFilePath();
        records.Encrypted = !password.isEmpty();
        records.Password = password;
        records.startNew();
        for (const QList<QByteArray> &row : rows) {
            records.Append();
            records.CurrentKey = row.value(2);
            for (const QByteArray &field : row)
                records.AddField(field);
            records.Post();
        }
        // An ASSERT inside a void helper only leaves the helper, so the calling test goes on even
        // after a failed save.
        ASSERT_TRUE(records.Save());
    }

    // The data columns (from 2 on) of every row of a file.
    QList<QList<QByteArray>> rowsOf(const QString &path, const QString &password = {})
    {
        // Each record row carries two leading columns ahead of the fields given to AddField.
        // mid(2) drops them, so the results compare directly with the lists passed to writeRows.
        TdyRecords records{QString()};
        records.Encrypted = !password.isEmpty();
        records.Password = password;
        // A failed parse is reported but does not stop the test; the rows read so far are
        // returned.
        EXPECT_TRUE(records.loadBytes(readFile(path)));
        QList<QList<QByteArray>> out;
        for (const auto &row : records.Rows)
            out << row.mid(2);
        return out;
    }

    // A row as the Windows program writes it: the 20 data columns of its accounts.
    QList<QByteArray> windowsRow(const QByteArray &name, const QByteArray &imap = "")
    {
        // Index 2 is the name, 10 the scrambled POP3 password and 19 the IMAP marker. The loader's
        // own security columns, POP3 then SMTP, follow at 20 and 21.
        return {profile.CurrentUserName.toUtf8(), profile.UserDataPath().toUtf8(), name, "smtp.example.org", "25",
                "pop.example.org", "110", name + "@example.org", "Anna", "anna", scramblePasswordBytes("geheim"), "1", "1",
                "0", "0", "anna", scramblePasswordBytes("geheim"), "", "0", imap};
    }

    TKonto account(const QString &name)
    {
        // The template supplies ports, securities and the standard flag. When the list already has
        // a standard account, the new one is not standard (see SecurityTokensAndPorts).
        TKonto a = newAccountTemplate(store.Accounts);
        a.Konto = name;
        a.Address = name + QStringLiteral("@example.org");
        a.Pop3Host = QStringLiteral("pop.example.org");
        a.SmtpHost = QStringLiteral("smtp.example.org");
        a.Pop3User = name;
        return a;
    }

    // Declared before profile and store, which are built from its path. They must come after it in
    // this list to get a constructed directory.
    QTemporaryDir dir;
    Profile profile;
    AccountStore store;
    HeadlessInteraction headless;
    // Declared after headless, so it is destroyed first and never refers to a destroyed headless.
    ScopedInteraction scoped{headless};
    // Answers for the profile-password question, taken from the front. When the list is empty the
    // question counts as cancelled.
    QStringList accountsPasswords;
    int passwordQuestions = 0;
    // Answers for per-account password questions, with the same take-from-front and
    // empty-means-cancel rule.
    QStringList sessionPasswords;
    QStringList askedFor;
};

} // namespace

// Rows in the Windows layout, with and without extra columns, must load and save without losing or
// reordering any field.
TEST_F(AccountsFixture, EveryColumnOfTheFileSurvivesALoadAndASave)
{
    QList<QByteArray> withExtra = windowsRow("privat");
    // Four extra columns: two valid security tokens, then two unknown values that must come back
    // unchanged.
    withExtra << "starttls" << "tls" << "unbekannt" << "noch eine";
    QList<QByteArray> oddSecurity = windowsRow("imap", "1");
    // "SPÄTER" is no token. " TLS " becomes Tls because the reader trims it and ignores case (see
    // SecurityTokensAndPorts).
    oddSecurity << "SPÄTER" << " TLS ";
    writeRows({windowsRow("web"), withExtra, oddSecurity});
    // A file that others could read is tightened by the next save.
    QFile::setPermissions(store.plainFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    ASSERT_TRUE(store.LoadAccounts());
    ASSERT_EQ(store.Accounts.size(), 3);
    const TKonto &web = store.Accounts[0];
    EXPECT_EQ(web.Pop3Password, QStringLiteral("geheim"));
    // windowsRow has only 20 columns, so both securities default to None.
    EXPECT_EQ(web.Pop3Security, ConnectionSecurity::None) << "absent columns mean no protection";
    EXPECT_EQ(store.Accounts[1].Pop3Security, ConnectionSecurity::StartTls);
    EXPECT_EQ(store.Accounts[1].SmtpSecurity, ConnectionSecurity::Tls);
    EXPECT_TRUE(store.Accounts[2].IsImap);
    EXPECT_EQ(store.Accounts[2].Pop3Security, ConnectionSecurity::None) << "an unknown value is not a protection";
    EXPECT_EQ(store.Accounts[2].SmtpSecurity, ConnectionSecurity::Tls);

    // The save rewrites row for row: the 20 known columns in place, the two security columns after
    // them, and everything beyond kept.
    ASSERT_TRUE(store.SaveAccounts());
    const QList<QList<QByteArray>> saved = rowsOf(store.plainFilePath());
    ASSERT_EQ(saved.size(), 3);
    // The Part's columns stay in place; ours follow them.
    EXPECT_EQ(saved[0].mid(0, 20), windowsRow("web"));
    // web had no security columns, so the save appends "none" for POP3 and for SMTP.
    EXPECT_EQ(saved[0].mid(20), (QList<QByteArray>{"none", "none"}));
    EXPECT_EQ(saved[1], withExtra) << "unknown columns are kept";
    // Even " TLS ", which was understood, is written back as read because its value did not
    // change.
    EXPECT_EQ(saved[2], oddSecurity) << "IsImap and values we cannot read are written back as read";

    // A change of the security is written as our token.
    store.Accounts[2].Pop3Security = ConnectionSecurity::Tls;
    ASSERT_TRUE(store.SaveAccounts());
    // Only the changed value is rewritten: index 20, the POP3 security, becomes the token "tls".
    EXPECT_EQ(rowsOf(store.plainFilePath())[2].value(20), QByteArray("tls"));
    // Any group or other permission bit left would show in this mask, so the ReadOther set earlier
    // must be gone after the save.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(store.plainFilePath()).permissions() & others, QFile::Permissions());
}

// Names that cannot be file names are not loaded but are counted in loadProblems. Here three such
// rows: "../../etc", "a:b" and the empty name.
TEST_F(AccountsFixture, RowsWithBadNamesAreSkippedReportedAndKept)
{
    writeRows({windowsRow("gut"), windowsRow("../../etc"), windowsRow("a:b"), windowsRow("")});
    ASSERT_TRUE(store.LoadAccounts());
    ASSERT_EQ(store.Accounts.size(), 1);
    EXPECT_EQ(store.Accounts[0].Konto, QStringLiteral("gut"));
    EXPECT_EQ(store.loadProblems().size(), 3);
    ASSERT_TRUE(store.SaveAccounts());
    const QList<QList<QByteArray>> saved = rowsOf(store.plainFilePath());
    ASSERT_EQ(saved.size(), 4) << "skipped rows are not lost by a save";
    // Skipped rows keep their place: the first bad row is still second in the saved file.
    EXPECT_EQ(saved[1], windowsRow("../../etc"));
}

// Cutting 5 bytes makes the file unreadable. LoadAccounts still returns true with no accounts, but
// it blocks saving, so the damaged rows cannot be replaced by a list that lacks them.
TEST_F(AccountsFixture, AFileThatCannotBeReadIsNeverOverwritten)
{
    writeRows({windowsRow("web")});
    QByteArray damaged = readFile(store.plainFilePath());
    damaged.chop(5);
    {
        QFile file(store.plainFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    EXPECT_TRUE(store.LoadAccounts());
    EXPECT_TRUE(store.Accounts.isEmpty());
    EXPECT_TRUE(store.saveBlocked());
    store.Accounts << account(QStringLiteral("neu"));
    // Even with a new account in the list, SaveAccounts refuses while saveBlocked() is set, and
    // the file keeps its damaged bytes.
    EXPECT_FALSE(store.SaveAccounts());
    EXPECT_EQ(readFile(store.plainFilePath()), damaged);
}

TEST_F(AccountsFixture, ProtectingAndUnprotectingTheProfile)
{
    store.Accounts << account(QStringLiteral("web"));
    store.Accounts[0].Pop3Password = QStringLiteral("pop-geheim");
    ASSERT_TRUE(store.SaveAccounts());
    // Gives a (plain exists, enciphered exists) pair for compact checks.
    const auto files = [this] {
        return std::pair{QFileInfo::exists(store.plainFilePath()), QFileInfo::exists(store.cipheredFilePath())};
    };
    EXPECT_EQ(files(), std::pair(true, false));

    // Protect writes the enciphered file and removes the plain one.
    ASSERT_TRUE(store.Protect(QStringLiteral("Schlüssel")));
    EXPECT_EQ(files(), std::pair(false, true));
    EXPECT_FALSE(readFile(store.cipheredFilePath()).contains("web@example.org")) << "the file is enciphered";

    // A new run asks for the password; a wrong one loads nothing and changes nothing.
    const QByteArray ciphered = readFile(store.cipheredFilePath());
    // A second store over the same profile acts as a new run. Its question is replaced before each
    // attempt with a fixed answer.
    AccountStore second(profile);
    second.askAccountsPassword = [] { return std::optional<QString>(QStringLiteral("falsch")); };
    EXPECT_FALSE(second.LoadAccounts());
    EXPECT_TRUE(second.Accounts.isEmpty());
    second.askAccountsPassword = [] { return std::optional<QString>(); };
    // A cancelled question (nullopt) fails the load just as a wrong password does.
    EXPECT_FALSE(second.LoadAccounts()) << "cancelled";
    second.askAccountsPassword = [] { return std::optional<QString>(QStringLiteral("Schlüssel")); };
    ASSERT_TRUE(second.LoadAccounts());
    EXPECT_TRUE(second.AccountsProtected);
    ASSERT_EQ(second.Accounts.size(), 1);
    EXPECT_EQ(second.Accounts[0].Pop3Password, QStringLiteral("pop-geheim"));
    // No load attempt, right or wrong, rewrote the enciphered file.
    EXPECT_EQ(readFile(store.cipheredFilePath()), ciphered);

    // Removing the protection asks the password again: a wrong one keeps both files.
    accountsPasswords = {QStringLiteral("falsch")};
    // Unprotect asks again through the fixture's queue. A wrong answer leaves both files, the
    // remembered password and the loaded accounts as they were.
    EXPECT_EQ(store.Unprotect(), AccountStore::UnprotectResult::WrongPassword);
    EXPECT_EQ(files(), std::pair(false, true));
    EXPECT_EQ(store.AccountsPassword, QStringLiteral("Schlüssel"));
    EXPECT_EQ(store.Accounts.size(), 1);

    // A plain file that cannot be written keeps the enciphered one.
    ASSERT_TRUE(QDir().mkpath(store.plainFilePath()));
    accountsPasswords = {QStringLiteral("Schlüssel")};
    // A directory stands where the plain file must go, so writing it fails. Unprotect reports
    // SaveFailed and keeps the enciphered file and the password.
    EXPECT_EQ(store.Unprotect(), AccountStore::UnprotectResult::SaveFailed);
    EXPECT_EQ(readFile(store.cipheredFilePath()), ciphered);
    EXPECT_EQ(store.AccountsPassword, QStringLiteral("Schlüssel"));
    EXPECT_EQ(store.Accounts.size(), 1);
    // Removes the blocking directory again; rmdir only succeeds if it is empty.
    ASSERT_TRUE(QDir().rmdir(store.plainFilePath()));

    accountsPasswords = {QStringLiteral("Schlüssel")};
    // Done means the plain file is back, the enciphered one is gone and the remembered password is
    // cleared.
    EXPECT_EQ(store.Unprotect(), AccountStore::UnprotectResult::Done);
    EXPECT_EQ(files(), std::pair(true, false));
    EXPECT_TRUE(store.AccountsPassword.isEmpty());
    // A fresh store, with no question set up, loads the plain file and reports it as unprotected.
    AccountStore third(profile);
    ASSERT_TRUE(third.LoadAccounts());
    EXPECT_FALSE(third.AccountsProtected);
    EXPECT_EQ(third.Accounts.size(), 1);
}

// A directory at the enciphered file's path makes its write fail. Protect returns false and leaves
// the plain file and the empty password untouched.
TEST_F(AccountsFixture, AProtectionThatCannotBeWrittenLeavesThePlainFile)
{
    store.Accounts << account(QStringLiteral("web"));
    ASSERT_TRUE(store.SaveAccounts());
    const QByteArray plain = readFile(store.plainFilePath());
    ASSERT_TRUE(QDir().mkpath(store.cipheredFilePath()));
    EXPECT_FALSE(store.Protect(QStringLiteral("x")));
    EXPECT_EQ(readFile(store.plainFilePath()), plain);
    EXPECT_TRUE(store.AccountsPassword.isEmpty());
}

TEST_F(AccountsFixture, ThePasswordUsedForEachServer)
{
    struct Case
    {
        const char *name;
        // true asks for the outgoing server's password, false for the incoming one.
        bool forSmtp;
        bool smtpAuth;
        bool smtpAuthOther;
        const char *pop3Password;
        const char *smtpPassword;
        const char *session;     // typed earlier for the incoming login
        const char *smtpSession; // typed earlier for the outgoing login
        const char *typed;       // the answer to a question; nullptr: cancelled
        // Whether askAccountPassword must have been called exactly once.
        bool asks;
        const char *used; // nullptr: EnsurePassword fails
    };
    // POP3 takes its stored password, then the session one, then asks. SMTP without auth or with
    // the incoming login takes the POP3 password the same way. An own SMTP login takes its stored
    // password, then its own session password, then asks, and never the POP3 session password; an
    // SMTP session password likewise never serves POP3.
    const Case cases[] = {
        {"POP3 stored", false, false, false, "p", "", "", "", nullptr, false, "p"},
        {"POP3 session", false, false, false, "", "", "s", "", nullptr, false, "s"},
        {"POP3 asks", false, false, false, "", "", "", "", "neu", true, "neu"},
        {"POP3 cancelled", false, false, false, "", "", "", "", nullptr, true, nullptr},
        {"SMTP without auth takes the POP3 password", true, false, false, "p", "x", "", "", nullptr, false, "p"},
        {"SMTP auth with the incoming login", true, true, false, "p", "p", "", "", nullptr, false, "p"},
        {"SMTP auth, incoming session", true, true, false, "", "", "s", "", nullptr, false, "s"},
        {"SMTP own login stored", true, true, true, "p", "o", "", "", nullptr, false, "o"},
        {"SMTP own login never gets the POP3 session password", true, true, true, "", "", "s", "", "o2", true, "o2"},
        {"SMTP own login session", true, true, true, "", "", "s", "os", nullptr, false, "os"},
        {"SMTP own login cancelled", true, true, true, "p", "", "", "", nullptr, true, nullptr},
        {"POP3 after an SMTP session", false, true, true, "", "", "", "os", "pp", true, "pp"},
    };
    // Each row starts from a fresh account and at most one queued answer, so a second question in
    // one row would be answered as a cancel.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.Accounts = {account(QStringLiteral("web"))};
        TKonto &a = store.Accounts[0];
        a.SmtpAuth = c.smtpAuth;
        a.SmtpAuthOther = c.smtpAuthOther;
        a.Pop3Password = QString::fromUtf8(c.pop3Password);
        a.SmtpPassword = QString::fromUtf8(c.smtpPassword);
        a.SessionPassword = QString::fromUtf8(c.session);
        a.SmtpSessionPassword = QString::fromUtf8(c.smtpSession);
        askedFor.clear();
        sessionPasswords.clear();
        if (c.typed)
            sessionPasswords << QString::fromUtf8(c.typed);
        // EnsurePassword may fill a session password. passwordFor then shows which password that
        // server would get.
        const bool ok = store.EnsurePassword(QStringLiteral("web"), c.forSmtp);
        EXPECT_EQ(askedFor.size(), c.asks ? 1 : 0);
        EXPECT_EQ(ok, c.used != nullptr);
        if (c.used) {
            EXPECT_EQ(store.passwordFor(store.Accounts[0], c.forSmtp), QString::fromUtf8(c.used));
        }
    }
    // A name that is not in the list fails.
    EXPECT_FALSE(store.EnsurePassword(QStringLiteral("fremd"), false));

    // A typed password is never written to the file.
    store.Accounts = {account(QStringLiteral("web"))};
    // The typed answer is kept only in memory: after the save, neither its scrambled bytes nor
    // anything at index 10 appear in the file.
    sessionPasswords = {QStringLiteral("nur-im-speicher")};
    ASSERT_TRUE(store.EnsurePassword(QStringLiteral("web"), false));
    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_FALSE(readFile(store.plainFilePath()).contains(scramblePasswordBytes("nur-im-speicher")));
    EXPECT_EQ(rowsOf(store.plainFilePath())[0].value(10), QByteArray());
}

// DefaultSender gives name<address> of the standard account, or empty when no account is standard.
TEST_F(AccountsFixture, LookupsAndTheDefaultSender)
{
    store.Accounts = {account(QStringLiteral("a")), account(QStringLiteral("b")), account(QStringLiteral("c"))};
    for (TKonto &a : store.Accounts)
        a.IsStandard = false;
    EXPECT_EQ(store.DefaultSender(), QString());
    store.Accounts[1].IsStandard = true;
    EXPECT_EQ(store.DefaultSender(), QStringLiteral("b<b@example.org>"));
    EXPECT_EQ(store.FindAccount(QStringLiteral("B")), -1) << "exact and case-sensitive";
    EXPECT_EQ(store.FindAccount(QStringLiteral("c")), 2);
    // c and a both match, and the last match, a, wins with index 0.
    EXPECT_EQ(store.FindAccountByAddresses({QStringLiteral("c@example.org"), QStringLiteral("x@y.z"),
                                            QStringLiteral("a@example.org")}),
              0)
        << "the last address that matched wins";
    EXPECT_EQ(store.FindAccountByAddresses({QStringLiteral("x@y.z")}), -1);
}

// The first save records the old names. The second save, with changed names, moves each ids file
// and .stored journal along, unless the target name is already taken.
TEST_F(AccountsFixture, ARenamedAccountTakesItsServerIdsAlong)
{
    store.Accounts = {account(QStringLiteral("alt")), account(QStringLiteral("zwei"))};
    ASSERT_TRUE(store.SaveAccounts());
    const auto writeIds = [this](const QString &name, const QByteArray &text) {
        QFile file(store.idsFilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    writeIds(QStringLiteral("alt"), "<1@x>\r\n");
    {
        QFile journal(profile.UserDataPath() + QStringLiteral("alt.stored"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write("journal");
    }
    writeIds(QStringLiteral("zwei"), "<2@x>\r\n");
    // An ids file already under "belegt" means renaming zwei onto that name must not overwrite it.
    writeIds(QStringLiteral("belegt"), "<3@x>\r\n");

    QList<TKonto> list = store.Accounts;
    list[0].Konto = QStringLiteral("neu");
    list[1].Konto = QStringLiteral("belegt");
    ASSERT_TRUE(store.SaveAccounts(list));
    EXPECT_FALSE(QFileInfo::exists(store.idsFilePath(QStringLiteral("alt"))));
    EXPECT_EQ(readFile(store.idsFilePath(QStringLiteral("neu"))), QByteArray("<1@x>\r\n"));
    EXPECT_EQ(readFile(profile.UserDataPath() + QStringLiteral("neu.stored")), QByteArray("journal"))
        << "the journal of stored messages goes along";
    // A list already there under the new name is not replaced.
    EXPECT_EQ(readFile(store.idsFilePath(QStringLiteral("belegt"))), QByteArray("<3@x>\r\n"));
    // zwei's list stays under its old name because it could not move.
    EXPECT_EQ(readFile(store.idsFilePath(QStringLiteral("zwei"))), QByteArray("<2@x>\r\n"));
    ASSERT_EQ(store.Accounts.size(), 2);
    // LoadedName follows the new name, so a later rename starts from "neu".
    EXPECT_EQ(store.Accounts[0].LoadedName, QStringLiteral("neu"));

    // ResetServerIds deletes the ids file. A name that fails the account-name rules is refused.
    EXPECT_TRUE(store.ResetServerIds(QStringLiteral("neu")));
    EXPECT_FALSE(QFileInfo::exists(store.idsFilePath(QStringLiteral("neu"))));
    EXPECT_FALSE(store.ResetServerIds(QStringLiteral("../x")));
}

TEST_F(AccountsFixture, SetAccountFlagsSavesAtOnce)
{
    store.Accounts = {account(QStringLiteral("web"))};
    ASSERT_TRUE(store.SaveAccounts());
    // The flags are AutoReceive then LeaveOnServer. A second store reading the file proves they
    // were saved at once.
    ASSERT_TRUE(store.SetAccountFlags(QStringLiteral("web"), false, true));
    AccountStore other(profile);
    ASSERT_TRUE(other.LoadAccounts());
    EXPECT_FALSE(other.Accounts[0].AutoReceive);
    EXPECT_TRUE(other.Accounts[0].LeaveOnServer);
    EXPECT_FALSE(store.SetAccountFlags(QStringLiteral("fremd"), true, true));
}

TEST_F(AccountsFixture, TheAssistantIsOfferedOnlyWithoutAccounts)
{
    int runs = 0;
    // headless answers each shown question from this list in turn.
    headless.answers = {Interaction::Answer::Yes};
    // With no accounts the question is shown and Yes runs the assistant. The result stays false
    // because the stub adds no account.
    EXPECT_FALSE(store.OfferAccountAssistant([&runs](AccountStore &) { ++runs; }));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_TRUE(headless.shown[0].text.startsWith(QStringLiteral("Sie haben noch kein Internetkonto")));
    headless.answers = {Interaction::Answer::No};
    // No also shows the question but skips the assistant.
    EXPECT_FALSE(store.OfferAccountAssistant([&runs](AccountStore &) { ++runs; }));
    EXPECT_EQ(runs, 1);
    store.Accounts = {account(QStringLiteral("web"))};
    // With an account present it returns true without asking; the shown count stays at 2.
    EXPECT_TRUE(store.OfferAccountAssistant([&runs](AccountStore &) { ++runs; }));
    EXPECT_EQ(headless.shown.size(), 2);
}

TEST(AccountRules, NamesThatCanBeFileNames)
{
    // A name may have at most 20 characters, none of the listed punctuation or control characters,
    // no leading dot and no trailing dot or space.
    const QList<std::pair<QString, AccountNameProblem>> cases = {
        {"Web", AccountNameProblem::None},
        {"Büro 2", AccountNameProblem::None},
        {"", AccountNameProblem::Empty},
        {"12345678901234567890", AccountNameProblem::None},
        {"123456789012345678901", AccountNameProblem::TooLong},
        {"a/b", AccountNameProblem::BadCharacter},
        {"a\\b", AccountNameProblem::BadCharacter},
        {"a:b", AccountNameProblem::BadCharacter},
        {"\"x\"", AccountNameProblem::BadCharacter},
        {"a*", AccountNameProblem::BadCharacter},
        {"a?", AccountNameProblem::BadCharacter},
        {"<a>", AccountNameProblem::BadCharacter},
        {"a|b", AccountNameProblem::BadCharacter},
        {"a\nb", AccountNameProblem::BadCharacter},
        {QStringLiteral("a\u0001b"), AccountNameProblem::BadCharacter},
        {"..", AccountNameProblem::NotAFileName},
        {".versteckt", AccountNameProblem::NotAFileName},
        {"ende.", AccountNameProblem::NotAFileName},
        {"ende ", AccountNameProblem::NotAFileName},
    };
    for (const auto &[name, problem] : cases)
        EXPECT_EQ(checkAccountName(name), problem) << name.toStdString();
}

TEST(AccountRules, TheFinishCheckReportsTheFirstProblem)
{
    // good passes every check, and each row below breaks one thing in a copy of it.
    TKonto good = newAccountTemplate({});
    good.Konto = QStringLiteral("web");
    good.Address = QStringLiteral("Anna <anna@example.org>");
    good.Pop3Host = QStringLiteral("pop.example.org");
    good.SmtpHost = QStringLiteral("smtp.example.org");
    good.Pop3User = QStringLiteral("anna");
    TKonto other = good;
    other.Konto = QStringLiteral("Web");
    using P = AccountInputProblem;
    struct Case
    {
        const char *name;
        std::function<void(TKonto &)> change;
        QList<TKonto> others;
        std::optional<P::Field> field;
        const char *textStart;
        bool warning;
    };
    // The checks run in a fixed order and stop at the first problem, so a missing outgoing server
    // is reported before a missing login. Address format problems are only warnings.
    const QList<Case> cases = {
        {"complete", [](TKonto &) {}, {}, std::nullopt, "", false},
        {"no name", [](TKonto &a) { a.Konto.clear(); }, {}, P::Name, "Kontenname fehlt.", false},
        {"name taken without regard to case", [](TKonto &) {}, {other}, P::Name, "Kontennamen schon vorhanden.", false},
        {"bad name", [](TKonto &a) { a.Konto = QStringLiteral("a/b"); }, {}, P::Name, "Der Kontenname darf keines", false},
        {"no address", [](TKonto &a) { a.Address = QStringLiteral(" "); }, {}, P::Address, "Die eMail-Adresse fehlt.", false},
        {"odd address", [](TKonto &a) { a.Address = QStringLiteral("anna"); }, {}, P::Address, "Mailadressformat", true},
        {"odd reply-to", [](TKonto &a) { a.ReplyTo = QStringLiteral("a@b"); }, {}, P::ReplyTo, "Mailadressformat", true},
        {"no incoming server", [](TKonto &a) { a.Pop3Host.clear(); }, {}, P::Pop3Host, "Posteingangserver fehlt.", false},
        {"no incoming port", [](TKonto &a) { a.Pop3Port.clear(); }, {}, P::Pop3Port,
         "Posteingangserver Anschluss (Standard:110) fehlt.", false},
        {"no outgoing server", [](TKonto &a) { a.SmtpHost.clear(); }, {}, P::SmtpHost, "Postausgangserver fehlt.", false},
        {"no outgoing port", [](TKonto &a) { a.SmtpPort.clear(); }, {}, P::SmtpPort,
         "Postausgangserver Anschluß (Standard:25) fehlt.", false},
        {"no login", [](TKonto &a) { a.Pop3User.clear(); }, {}, P::Login, "Kontenname fehlt.", false},
        {"the first of several", [](TKonto &a) { a.Pop3User.clear(); a.SmtpHost.clear(); }, {}, P::SmtpHost,
         "Postausgangserver fehlt.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKonto a = good;
        c.change(a);
        // With true as the third argument, a name that equals another only in case, like Web
        // against web, counts as taken.
        const std::optional<P> problem = checkAccountInput(a, c.others, true);
        ASSERT_EQ(problem.has_value(), c.field.has_value());
        if (!problem)
            continue;
        EXPECT_EQ(problem->field, *c.field);
        EXPECT_TRUE(problem->text.startsWith(QString::fromUtf8(c.textStart))) << problem->text.toStdString();
        EXPECT_EQ(problem->warningOnly, c.warning);
    }
    // Editing an account of an older file whose name differs from another only in case.
    TKonto loaded = good;
    loaded.LoadedName = loaded.Konto;
    // With false and LoadedName equal to the name, a clash with "Web" in case only passes. Once
    // the name changes to WEB it is checked again and fails.
    EXPECT_FALSE(checkAccountInput(loaded, {other}, false).has_value());
    loaded.Konto = QStringLiteral("WEB");
    EXPECT_TRUE(checkAccountInput(loaded, {other}, false).has_value()) << "a changed name is checked";
    // A display name with a comma must be quoted. Unquoted, "Müller, Anna" fails the check.
    EXPECT_TRUE(mailAddressesLookValid(QStringLiteral("a@b.de, \"B\" <b@c.org>")));
    EXPECT_FALSE(mailAddressesLookValid(QStringLiteral("a@b.de, Müller, Anna <b@c.org>")));
}

TEST(AccountRules, SecurityTokensAndPorts)
{
    // Every security value survives the round trip through its token.
    for (const ConnectionSecurity s : {ConnectionSecurity::None, ConnectionSecurity::StartTls, ConnectionSecurity::Tls})
        EXPECT_EQ(securityFromToken(securityToken(s)), s);
    EXPECT_EQ(securityFromToken(QStringLiteral(" TLS ")), ConnectionSecurity::Tls);
    EXPECT_FALSE(securityFromToken(QStringLiteral("ssl")).has_value());
    EXPECT_EQ(defaultPop3Port(ConnectionSecurity::None), 110);
    EXPECT_EQ(defaultPop3Port(ConnectionSecurity::StartTls), 110);
    EXPECT_EQ(defaultPop3Port(ConnectionSecurity::Tls), 995);
    EXPECT_EQ(defaultSmtpPort(ConnectionSecurity::None), 25);
    EXPECT_EQ(defaultSmtpPort(ConnectionSecurity::StartTls), 587);
    EXPECT_EQ(defaultSmtpPort(ConnectionSecurity::Tls), 465);
    // A fresh template uses TLS on 995 for POP3 and STARTTLS on 587 for SMTP. It is standard only
    // while no given account is standard.
    const TKonto fresh = newAccountTemplate({});
    EXPECT_EQ(fresh.Pop3Security, ConnectionSecurity::Tls);
    EXPECT_EQ(fresh.Pop3Port, QStringLiteral("995"));
    EXPECT_EQ(fresh.SmtpSecurity, ConnectionSecurity::StartTls);
    EXPECT_EQ(fresh.SmtpPort, QStringLiteral("587"));
    EXPECT_TRUE(fresh.IsStandard);
    TKonto standard;
    standard.IsStandard = true;
    EXPECT_FALSE(newAccountTemplate({standard}).IsStandard);
}
