#pragma once
// What the receive tests share: a profile with accounts on the test Dovecot, the pipeline
// over it, a view that records what a run shows, and readers for the inbox's mail file and
// a test user's mailbox on the server.

#include "support/AccessDenied.h"
#include "receive/ReceivePipeline.h"
#include "servers/MailServers.h"

#include "accounts/Accounts.h"
#include "mime/HeaderScan.h"
#include "profile/Profile.h"
#include "store/FolderOperations.h"
#include "store/MailRecord.h"
#include "store/MailStore.h"
#include "transport/ids/ServerIds.h"
#include "transport/log/TransferLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace tarvio::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of the present records of a mail file, in file order (up to a damaged record).
inline QList<QByteArray> recordTexts(const QString &path)
{
    QList<QByteArray> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    MailRecordReader reader(file, 0);
    while (reader.next()) {
        if (!reader.head().deleted())
            texts << reader.text();
    }
    return texts;
}

inline QByteArray messageIdOf(const QByteArray &text)
{
    return headerValue(text, "Message-Id").value_or(QByteArray()).trimmed();
}

// The messages in a test user's mailbox on the server (new/ and cur/ of its Maildir).
inline QList<QByteArray> mailboxMessages(const MailServers &servers, const QString &user)
{
    QList<QByteArray> messages;
    const QString maildir = servers.user(user).maildir;
    for (const char *sub : {"new", "cur"}) {
        const QDir dir(maildir + u'/' + QLatin1String(sub));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            messages << readFile(dir.filePath(name));
    }
    return messages;
}

// Empties a test user's mailbox (what an earlier run of the same test left there).
inline void clearMailbox(const MailServers &servers, const QString &user)
{
    const QString maildir = servers.user(user).maildir;
    if (maildir.isEmpty())
        return;
    for (const char *sub : {"new", "cur"}) {
        QDir dir(maildir + u'/' + QLatin1String(sub));
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }
}

// Records what a run shows.
class RecordingView : public ReceiveView
{
public:
    void rowStatus(int row, const QString &text) override { statuses << qMakePair(row, text); }
    void errorAdded(const TaskError &error) override { errors << error; }
    void messageAdded(const ReceivedRow &row) override
    {
        added << row;
        if (onMessageAdded)
            onMessageAdded(row);
    }
    void headerListed(const ServerHeaderRow &row) override { headers << row; }
    void timeoutCounter(int secondsLeft) override { timeouts << secondsLeft; }
    void runFinished(bool keep) override { keepOpen = keep; }

    QList<QPair<int, QString>> statuses;
    QList<TaskError> errors;
    QList<ReceivedRow> added;
    QList<ServerHeaderRow> headers;
    QList<int> timeouts;
    bool keepOpen = false;
    std::function<void(const ReceivedRow &)> onMessageAdded;
};

// A profile in a temporary directory with accounts on the test Dovecot.
class ReceiveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.load(&error)) << error.toStdString();
        profile = std::make_unique<Profile>(home.path());
        ASSERT_FALSE(profile->UserDataDir().isEmpty());
        accounts = std::make_unique<AccountStore>(*profile);
        store = std::make_unique<MailStore>(profile->UserDataDir());
        store->AskEveryTime = false;
        ReadOrdner0997(tree, *store);
        ids = std::make_unique<TServerIds>(*profile);
        LogSwitches switches;
        switches.ProtocolCmdResults = true;
        logs = std::make_unique<TransferLogs>(*profile, switches);
    }

    // An account for a test user over STLS.
    TKonto &addAccount(const QString &name, const QString &user, bool leaveOnServer)
    {
        if (!m_cleared.contains(user)) {
            clearMailbox(servers, user);
            m_cleared << user;
        }
        TKonto account;
        account.Konto = name;
        account.Pop3Host = servers.tlsHost;
        account.Pop3Port = QString::number(servers.ports(QStringLiteral("pop3")).port);
        account.Pop3Security = ConnectionSecurity::StartTls;
        account.Pop3User = user;
        account.Pop3Password = servers.user(user).password;
        account.Address = user + QStringLiteral("@example.org");
        account.AutoReceive = true;
        account.LeaveOnServer = leaveOnServer;
        accounts->Accounts << account;
        ids->RegisterAccount(name);
        return accounts->Accounts.last();
    }

    ReceiveContext context()
    {
        ReceiveContext c;
        c.accounts = accounts.get();
        c.ids = ids.get();
        c.store = store.get();
        c.tree = &tree;
        c.logs = logs.get();
        c.view = &view;
        c.options.caFile = servers.caFile;
        c.options.replyTimeoutMs = 10000;
        c.options.protocolCmdResults = true;
        return c;
    }

    void deliver(const QString &user, const QByteArray &message)
    {
        QString error;
        ASSERT_TRUE(servers.deliver(user, message, &error)) << error.toStdString();
    }

    QString inboxPath() const { return store->PlainFilePath(tree.InboxFolder->Data); }
    QList<QByteArray> inbox() const { return recordTexts(inboxPath()); }
    QString dataFile(const QString &name) const { return profile->UserDataPath() + name; }
    // The command-level log as written so far.
    QString serverLog() const
    {
        TProtocol *log = logs->existing(LogKind::Server);
        return log ? log->text() : QString();
    }
    QString transferLog() const
    {
        TProtocol *log = logs->existing(LogKind::Transfer);
        return log ? log->text() : QString();
    }

    MailServers servers;
    QTemporaryDir home;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<MailStore> store;
    TFolderTree tree;
    std::unique_ptr<TServerIds> ids;
    std::unique_ptr<TransferLogs> logs;
    RecordingView view;

private:
    QStringList m_cleared;
};

} // namespace tarvio::test
