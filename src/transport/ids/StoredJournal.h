#pragma once
// The journal of the messages a receive run stores: "<account>.stored" in the user data
// directory, beside the account's ".ids" file. QtCore only.
//
// Why. A POP3 server deletes the messages marked with DELE only when the client says QUIT.
// A run that dies after it stored a message but before its QUIT (the program killed, the
// machine off, the line dropped) leaves that message on the server, and the next run would
// store it a second time. Before a message is appended to a mail file, the run writes here
// where the record is going to be; the next run checks each entry against the mail file
// and so knows which messages on the server are stored already. Those are deleted on the
// server without being fetched again; a record that never got complete is cut off again
// and its message is fetched anew. An entry is removed once the server confirmed the
// deletion at QUIT (or, for an account that leaves its mail on the server, once the id
// is saved in the ".ids" file).
//
// File format: text lines ended by LF, fields separated by TAB, written by appending:
//   L <seq> <key> <folder file> <offset> <file id> <record length> <sha1 of text> <message id>
//       the message <seq> is (going to be) stored as a record of <record length> bytes at
//       <offset> of the folder's mail file. <key> identifies the message on the server
//       (the SHA-1 of its header lines); <file id> is the mail file's identity before the
//       append (0 when the file did not exist); the SHA-1 of the stored text is empty for
//       an encrypted folder. A message filed into two folders has two lines; a later line
//       for the same folder replaces the earlier one.
//   X <seq>
//       the message's storing failed and was undone: its lines no longer count.
// The folder file name and the message id are percent-encoded (no TAB, CR, LF or "%" is
// left). A line that cannot be read (the end of a line cut off by a crash) is ignored. The
// whole file is rewritten (aside and renamed) when entries are removed; an empty journal
// is no file at all.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tarvio {

struct StoredLocation
{
    QString folderFile;  // the folder's FileName (TOrdnerData)
    qint64 offset = -1;  // where the record starts
    quint64 fileId = 0;  // the mail file's identity before the append; 0: it did not exist
    qint64 recordLength = 0; // the whole record (text and the 60 bytes around it)
    QByteArray textSha1; // hex; empty for an encrypted folder

    bool operator==(const StoredLocation &) const = default;
};

struct StoredMessage
{
    quint64 seq = 0;
    QByteArray key;   // the message's identity on the server (hex)
    QByteArray msgId; // its Message-Id (may be empty)
    QList<StoredLocation> locations;
};

class TStoredJournal
{
public:
    explicit TStoredJournal(QString fileName);
    ~TStoredJournal();
    TStoredJournal(const TStoredJournal &) = delete;
    TStoredJournal &operator=(const TStoredJournal &) = delete;

    const QString &fileName() const { return m_fileName; }

    // Reads the file (a missing file is an empty journal). False (lastError) when it exists
    // but cannot be read; the journal is then empty and is never rewritten.
    bool load();
    // The messages read by load() (what earlier runs left), in the order of their first
    // line, less those cancelled or dropped since. What addLocation adds goes only to the
    // file: a run of many messages keeps none of them in memory.
    const QList<StoredMessage> &messages() const { return m_messages; }

    // A sequence number no message of the journal has.
    quint64 nextSeq();
    // Appends a location line and hands it to the system before returning (the record
    // must not reach the mail file before its line is here). False (lastError) when it
    // could not be written completely.
    bool addLocation(quint64 seq, const QByteArray &key, const QByteArray &msgId, const StoredLocation &location);
    // Appends a cancel line for seq; its message is dropped from messages().
    bool cancel(quint64 seq);
    // Writes the journal anew from its file with only the messages whose seq is in keep
    // (those read by load() and those added since; all others are dropped); no messages
    // left removes the file. False (lastError) on a read or write error.
    bool keepOnly(const QList<quint64> &keep);
    // Flushes the file to the disk (fsync). True when there is nothing to flush.
    bool sync();
    // Closes the file it appends to (it is opened again by the next line).
    void close();

    QString lastError() const { return m_lastError; }

    // The line forms (for tests).
    static QByteArray locationLine(quint64 seq, const QByteArray &key, const QByteArray &msgId,
                                   const StoredLocation &location);

private:
    struct Line
    {
        bool cancel = false; // an "X" line
        quint64 seq = 0;
        QByteArray key;
        QByteArray msgId;
        StoredLocation location;
    };
    static std::optional<Line> parseLine(const QByteArray &line);
    bool appendLine(const QByteArray &line);
    void apply(const QByteArray &line);

    QString m_fileName;
    QList<StoredMessage> m_messages;
    QSet<quint64> m_seqs; // the seq of every message in m_messages
    quint64 m_maxSeq = 0;
    bool m_readFailed = false;
    bool m_written = false; // lines were appended since the last sync
    std::unique_ptr<QFile> m_file;
    QString m_lastError;
};

} // namespace tarvio
