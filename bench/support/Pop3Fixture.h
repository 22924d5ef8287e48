// What the POP3 benchmarks share: their common arguments, the test mail servers started
// for a run, the corpus put into the mailbox of the user "bench" before every timed run,
// and mpop fetching the mailbox into a maildir.
#pragma once

#include "corpus/CorpusGenerator.h"
#include "support/ChildProcess.h"
#include "support/Figures.h"
#include "support/OwnArguments.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarvio::bench {

// Prints "PROGRAM: text" on standard error, stops the servers and exits 1.
[[noreturn]] void die(const QString &text);

// What every POP3 benchmark is told: the corpus, the runs and the programs.
struct Pop3Options
{
    int messages = 10000;
    quint64 seed = 1;
    int repetitions = 3;
    bool attachments = true;
    QString mpop = QStringLiteral("mpop");
    QString python = QStringLiteral("/usr/bin/python3");

    // --messages=N --seed=S --repetitions=R --no-attachments --mpop=PATH --python=PATH
    void addTo(OwnArguments &own);
};

// The bytes of a message as a POP3 server sends them before the closing ".": its lines
// with CR LF, a leading dot doubled.
qint64 stuffedSize(const QByteArray &message);

// The test mail servers (tests/servers/mailservers.py), started for this run and stopped
// at the end.
class MailServers
{
public:
    explicit MailServers(const QString &python);
    ~MailServers();
    MailServers(const MailServers &) = delete;
    MailServers &operator=(const MailServers &) = delete;

    QString host;
    quint16 port = 0;
    QString password;  // of the user "bench"
    QString maildir;   // the mailbox of the user "bench"

    // STAT in a session of its own: the messages in the mailbox.
    int mailboxCount() const;
    // Exits the benchmark when the mailbox is not empty after who's run.
    void checkEmpty(const char *who) const;
    // Stops the servers and removes their directory (die() does it too).
    void stop();

private:
    void run(const QStringList &args, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_python;
    QString m_script;
    bool m_started = false;
};

// The corpus as files beside the mailbox (same file system: delivering is linking), named
// with their sizes as Dovecot's own delivery names them.
class MailboxCorpus
{
public:
    MailboxCorpus(const CorpusOptions &options, const QString &maildir);

    // Puts every message into the mailbox as new (round makes the names unique).
    void deliver(int round) const;
    qsizetype count() const { return m_paths.size(); }

    qint64 bytes = 0;        // as delivered
    qint64 stuffedBytes = 0; // as the server sends them (without the closing dots)

private:
    QString m_maildir;
    QString m_dir;
    QStringList m_paths;
    QStringList m_sizes; // the size part of each message's file name
};

// The servers started and the corpus the options describe written beside the mailbox;
// prints a line on it.
struct Pop3Setup
{
    explicit Pop3Setup(const Pop3Options &options);
    double load; // the load average before the servers started
    MailServers servers;
    MailboxCorpus corpus;
};

// mpop with a configuration of its own in work: plain POP3, USER/PASS, into the maildir
// work/maildir (made afresh), nothing kept. Exits the benchmark when mpop fails.
struct MpopRun
{
    ChildRun child;
    int delivered = 0; // the messages in the maildir afterwards
};
MpopRun fetchWithMpop(const MailServers &servers, const QString &mpop, const QString &work);

// "ext4", "tmpfs", … for the file system holding path (for the report).
QString fileSystemType(const QString &path);

} // namespace tarvio::bench
