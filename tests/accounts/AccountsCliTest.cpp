// tarvio-cli accounts: the same rules as the windows, exit codes, JSON keys, protection.

#include "accounts/Accounts.h"
#include "profile/Profile.h"
#include "support/RunCli.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Each test gets its own temporary home. Every CLI call is pointed at it, so commands share one
// accounts file only within a single test.
class AccountsCli : public ::testing::Test
{
protected:
    // The two prepends run in reverse order so the call starts with "--home <dir>", followed by
    // the given arguments.
    CliResult run(QStringList arguments)
    {
        arguments.prepend(dir.path());
        arguments.prepend(QStringLiteral("--home"));
        return runCli(arguments);
    }

    // Writes the secret plus a newline and returns the path. The tests hand every password over by
    // file, never as a command-line value.
    QString passwordFile(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "\n");
        return path;
    }

    // A result that is not a JSON array parses to an empty array. A bad output then shows up as a
    // size mismatch, not as a crash.
    QJsonArray list(const QStringList &extra = {})
    {
        const CliResult r = run(QStringList{QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("--json")} + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QJsonDocument::fromJson(r.out).array();
    }

    // A fresh Profile and AccountStore over the temp dir name the file. A missing file gives empty
    // bytes, so before/after comparisons still work.
    QByteArray accountsFileBytes()
    {
        Profile profile(dir.path());
        AccountStore store(profile);
        QFile file(store.accountsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList add(const QString &name, const QStringList &extra = {})
    {
        return QStringList{QStringLiteral("accounts"), QStringLiteral("add"), name, QStringLiteral("--address"),
                           name + QStringLiteral("@example.org"), QStringLiteral("--pop3-host"),
                           QStringLiteral("pop.example.org"), QStringLiteral("--pop3-user"), name,
                           QStringLiteral("--smtp-host"), QStringLiteral("smtp.example.org")}
            + extra;
    }

    // QTemporaryDir removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

// One home goes through add, list, set, rename and remove. Along the way the JSON keys and the
// derived ports and securities are checked.
TEST_F(AccountsCli, AddListSetRenameRemove)
{
    const QString pop3 = passwordFile(QStringLiteral("pop"), "pop-geheim");
    const QString smtp = passwordFile(QStringLiteral("smtp"), "smtp-geheim");
    // web gets SMTP auth but no SMTP login of its own, so it uses the incoming login; smtpUser
    // "web" and the copied password below show this.
    ASSERT_EQ(run(add(QStringLiteral("web"), {QStringLiteral("--pop3-password-file"), pop3, QStringLiteral("--smtp-auth"),
                                              QStringLiteral("--sender-name"), QStringLiteral("Anna Beispiel")}))
                  .exitCode,
              0);
    // arbeit picks both securities and its own SMTP login, and --standard moves the standard flag
    // from web to arbeit.
    ASSERT_EQ(run(add(QStringLiteral("arbeit"), {QStringLiteral("--pop3-security"), QStringLiteral("starttls"),
                                                 QStringLiteral("--smtp-security"), QStringLiteral("tls"),
                                                 QStringLiteral("--smtp-user"), QStringLiteral("relay"),
                                                 QStringLiteral("--smtp-password-file"), smtp,
                                                 QStringLiteral("--leave-on-server"), QStringLiteral("--standard")}))
                  .exitCode,
              0);

    QJsonArray accounts = list();
    ASSERT_EQ(accounts.size(), 2);
    const QJsonObject web = accounts[0].toObject();
    // QJsonObject::keys() is sorted, so this pins the exact key set. Any extra key, such as a
    // password, would fail it.
    EXPECT_EQ(web.keys(),
              (QStringList{"address", "autoReceive", "leaveOnServer", "name", "pop3Host", "pop3Port", "pop3Security",
                           "pop3User", "replyTo", "senderName", "smtpAuth", "smtpAuthOther", "smtpHost", "smtpPort",
                           "smtpSecurity", "smtpUser", "standard"}));
    EXPECT_EQ(web["pop3Security"].toString(), QStringLiteral("tls")) << "new accounts are protected";
    // No ports were given, so they follow the securities: tls gives 995 for POP3, starttls gives
    // 587 for SMTP.
    EXPECT_EQ(web["pop3Port"].toString(), QStringLiteral("995"));
    EXPECT_EQ(web["smtpSecurity"].toString(), QStringLiteral("starttls"));
    EXPECT_EQ(web["smtpPort"].toString(), QStringLiteral("587"));
    EXPECT_TRUE(web["smtpAuth"].toBool());
    EXPECT_FALSE(web["smtpAuthOther"].toBool());
    EXPECT_EQ(web["smtpUser"].toString(), QStringLiteral("web"));
    EXPECT_FALSE(web["standard"].toBool()) << "the first account was standard until the second took it";
    EXPECT_TRUE(web["autoReceive"].toBool());
    const QJsonObject arbeit = accounts[1].toObject();
    // starttls for POP3 keeps 110, and tls for SMTP gives 465.
    EXPECT_EQ(arbeit["pop3Port"].toString(), QStringLiteral("110"));
    EXPECT_EQ(arbeit["smtpPort"].toString(), QStringLiteral("465"));
    EXPECT_TRUE(arbeit["smtpAuthOther"].toBool());
    EXPECT_EQ(arbeit["smtpUser"].toString(), QStringLiteral("relay"));
    EXPECT_TRUE(arbeit["leaveOnServer"].toBool());
    EXPECT_TRUE(arbeit["standard"].toBool());

    // No password ever leaves the tool or stands readable in the file.
    const CliResult text = run({QStringLiteral("accounts"), QStringLiteral("list")});
    EXPECT_EQ(text.exitCode, 0);
    // Each secret is searched in plain form both in the text output and in the raw accounts file.
    for (const QByteArray &secret : {QByteArray("pop-geheim"), QByteArray("smtp-geheim")}) {
        EXPECT_FALSE(text.out.contains(secret));
        EXPECT_FALSE(accountsFileBytes().contains(secret));
    }
    {
        // Loading through the library proves the passwords are still stored, only not readable as
        // plain bytes.
        Profile profile(dir.path());
        AccountStore store(profile);
        ASSERT_TRUE(store.LoadAccounts());
        EXPECT_EQ(store.Accounts[0].Pop3Password, QStringLiteral("pop-geheim"));
        // web authenticates with its incoming login, so its SMTP password is the POP3 one.
        EXPECT_EQ(store.Accounts[0].SmtpPassword, QStringLiteral("pop-geheim")) << "the incoming login";
        EXPECT_EQ(store.Accounts[1].SmtpPassword, QStringLiteral("smtp-geheim"));
    }

    // set: a changed security moves a usual port along, a port of one's own stays.
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("set"), QStringLiteral("web"), QStringLiteral("--pop3-security"),
                   QStringLiteral("none"), QStringLiteral("--no-standard"), QStringLiteral("--no-auto-receive")})
                  .exitCode,
              0);
    // 2525 is a port of arbeit's own, not a usual one. --no-smtp-auth also leaves smtpUser empty
    // in the listing below.
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("set"), QStringLiteral("arbeit"), QStringLiteral("--smtp-port"),
                   QStringLiteral("2525"), QStringLiteral("--no-smtp-auth")})
                  .exitCode,
              0);
    // Changing the SMTP security afterwards must keep 2525, because only usual ports move along
    // with the security.
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("set"), QStringLiteral("arbeit"), QStringLiteral("--smtp-security"),
                   QStringLiteral("starttls")})
                  .exitCode,
              0);
    accounts = list();
    // web went from tls to none for POP3, so its usual 995 became 110.
    EXPECT_EQ(accounts[0].toObject()["pop3Port"].toString(), QStringLiteral("110"));
    EXPECT_FALSE(accounts[0].toObject()["autoReceive"].toBool());
    EXPECT_EQ(accounts[1].toObject()["smtpPort"].toString(), QStringLiteral("2525"));
    EXPECT_FALSE(accounts[1].toObject()["smtpAuth"].toBool());
    EXPECT_EQ(accounts[1].toObject()["smtpUser"].toString(), QString());

    // rename takes the server id list along; remove.
    {
        Profile profile(dir.path());
        // An ids file for web gives the rename something to carry over.
        QFile ids(AccountStore(profile).idsFilePath(QStringLiteral("web")));
        ASSERT_TRUE(ids.open(QIODevice::WriteOnly));
        ids.write("<1@x>\r\n");
    }
    // The rename must move web's ids file to the name privat.
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("rename"), QStringLiteral("web"), QStringLiteral("privat")}).exitCode, 0);
    {
        Profile profile(dir.path());
        EXPECT_TRUE(QFileInfo::exists(AccountStore(profile).idsFilePath(QStringLiteral("privat"))));
    }
    // After removing arbeit only the renamed account is left.
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("remove"), QStringLiteral("arbeit")}).exitCode, 0);
    accounts = list();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].toObject()["name"].toString(), QStringLiteral("privat"));
}

// Each refused command must exit with 2, print something to stderr and leave the accounts file
// byte for byte as before.
TEST_F(AccountsCli, RefusedInputChangesNothing)
{
    ASSERT_EQ(run(add(QStringLiteral("Web"))).exitCode, 0);
    const QByteArray before = accountsFileBytes();
    // "einsehrlangerkontoname" has 22 characters, two over the limit of 20. "a|b" fails as a bad
    // character even though the name is free.
    const QList<std::pair<const char *, QStringList>> cases = {
        {"duplicate without regard to case", add(QStringLiteral("web"))},
        {"forbidden character", add(QStringLiteral("a/b"))},
        {"too long", add(QStringLiteral("einsehrlangerkontoname"))},
        {"leading dot", add(QStringLiteral(".x"))},
        {"no address", {"accounts", "add", "x", "--pop3-host", "h", "--pop3-user", "u", "--smtp-host", "s"}},
        {"no outgoing server", {"accounts", "add", "x", "--address", "x@y.de", "--pop3-host", "h", "--pop3-user", "u"}},
        {"bad security", add(QStringLiteral("x"), {"--pop3-security", "ssl"})},
        {"bad port", add(QStringLiteral("x"), {"--smtp-port", "70000"})},
        {"switch and its negative", add(QStringLiteral("x"), {"--standard", "--no-standard"})},
        {"own login without password", add(QStringLiteral("x"), {"--smtp-user", "u"})},
        {"unknown option", add(QStringLiteral("x"), {"--frei"})},
        {"set of an unknown account", {"accounts", "set", "fremd", "--standard"}},
        {"remove of an unknown account", {"accounts", "remove", "fremd"}},
        {"rename onto another name", {"accounts", "rename", "Web", "a|b"}},
        {"no subcommand", {"accounts"}},
    };
    for (const auto &[name, arguments] : cases) {
        SCOPED_TRACE(name);
        const CliResult r = run(arguments);
        // Exit code 2 marks refused input; protection problems use 3 instead.
        EXPECT_EQ(r.exitCode, 2) << r.err.constData();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_EQ(accountsFileBytes(), before);
    }
    // A rename that only changes the case of the name is no duplicate.
    EXPECT_EQ(run({QStringLiteral("accounts"), QStringLiteral("rename"), QStringLiteral("Web"), QStringLiteral("web")}).exitCode, 0);
}

// Protecting replaces the plain file with an enciphered one. After that, commands without the
// right --profile-password-file exit with 3.
TEST_F(AccountsCli, AProtectedProfileNeedsItsPassword)
{
    ASSERT_EQ(run(add(QStringLiteral("web"))).exitCode, 0);
    const QString password = passwordFile(QStringLiteral("pw"), "Schlüssel");
    const QString wrong = passwordFile(QStringLiteral("wrong"), "falsch");
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("protect"), QStringLiteral("--password-file"), password}).exitCode, 0);
    Profile profile(dir.path());
    AccountStore store(profile);
    EXPECT_FALSE(QFileInfo::exists(store.plainFilePath()));
    ASSERT_TRUE(QFileInfo::exists(store.cipheredFilePath()));
    const QByteArray ciphered = accountsFileBytes();

    // The same code 3 comes back when the password option is missing and when it is wrong.
    EXPECT_EQ(run({QStringLiteral("accounts"), QStringLiteral("list")}).exitCode, 3);
    EXPECT_EQ(run({QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("--profile-password-file"), wrong}).exitCode, 3);
    EXPECT_EQ(run(add(QStringLiteral("zwei"), {QStringLiteral("--profile-password-file"), wrong})).exitCode, 3);
    EXPECT_EQ(run({QStringLiteral("accounts"), QStringLiteral("unprotect"), QStringLiteral("--profile-password-file"), wrong}).exitCode, 3);
    // None of the refused calls touched the enciphered bytes.
    EXPECT_EQ(accountsFileBytes(), ciphered);

    EXPECT_EQ(list({QStringLiteral("--profile-password-file"), password}).size(), 1);
    // A change made with the right password is saved enciphered again, and no plain file appears.
    ASSERT_EQ(run(add(QStringLiteral("zwei"), {QStringLiteral("--profile-password-file"), password})).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(store.plainFilePath())) << "stays protected";
    ASSERT_EQ(run({QStringLiteral("accounts"), QStringLiteral("unprotect"), QStringLiteral("--profile-password-file"), password}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(store.plainFilePath()));
    EXPECT_FALSE(QFileInfo::exists(store.cipheredFilePath()));
    // After unprotect, list works without any password option and sees both accounts.
    EXPECT_EQ(list().size(), 2);
}
