/*
 * Records, in an append-only text file, where each message from a server was stored, so a later
 * run can find it. Each message has a sequence number. An "L" line records or updates one storage
 * location, and an "X" line cancels a sequence number. load replays the file into m_messages.
 * addLocation and cancel append lines through one file handle kept open, and sync or close push
 * them to disk. keepOnly rewrites the file with only the listed sequence numbers.
 */
#include "transport/ids/StoredJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <optional>
#include <utility>

#include <unistd.h>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StoredJournal", text);
}

// New journal files are readable and writable by their owner only.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Percent-encoding keeps tabs and line feeds out of a field, so the tab separators and line ends
// stay unambiguous.
QByteArray encodeField(const QByteArray &value)
{
    return value.toPercentEncoding();
}

QByteArray decodeField(const QByteArray &value)
{
    return QByteArray::fromPercentEncoding(value);
}

} // namespace

TStoredJournal::TStoredJournal(QString fileName)
    : m_fileName(std::move(fileName))
{
}

TStoredJournal::~TStoredJournal() = default;

QByteArray TStoredJournal::locationLine(quint64 seq, const QByteArray &key, const QByteArray &msgId,
                                        const StoredLocation &location)
{
    // Nine tab-separated fields: "L", seq, key, folder file, offset, file id, record length, text
    // hash, message id.
    QByteArray line = "L\t";
    line += QByteArray::number(seq) + '\t';
    line += encodeField(key) + '\t';
    line += encodeField(location.folderFile.toUtf8()) + '\t';
    line += QByteArray::number(location.offset) + '\t';
    line += QByteArray::number(location.fileId) + '\t';
    line += QByteArray::number(location.recordLength) + '\t';
    line += encodeField(location.textSha1) + '\t';
    line += encodeField(msgId) + '\n';
    return line;
}

// Accepts "X<tab>seq" as a cancel. An "L" line must have exactly nine fields, a non-negative
// offset, a non-empty folder file, a positive record length and a non-empty key. The message id
// and the hash may be empty, and anything else is rejected.
std::optional<TStoredJournal::Line> TStoredJournal::parseLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split('\t');
    bool ok = false;
    Line parsed;
    if (fields.size() == 2 && fields[0] == "X") {
        parsed.cancel = true;
        parsed.seq = fields[1].toULongLong(&ok);
        return ok ? std::optional<Line>(parsed) : std::nullopt;
    }
    if (fields.size() != 9 || fields[0] != "L")
        return std::nullopt;
    parsed.seq = fields[1].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    StoredLocation &location = parsed.location;
    location.folderFile = QString::fromUtf8(decodeField(fields[3]));
    location.offset = fields[4].toLongLong(&ok);
    if (!ok || location.offset < 0 || location.folderFile.isEmpty())
        return std::nullopt;
    location.fileId = fields[5].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    location.recordLength = fields[6].toLongLong(&ok);
    if (!ok || location.recordLength <= 0)
        return std::nullopt;
    location.textSha1 = decodeField(fields[7]);
    parsed.key = decodeField(fields[2]);
    if (parsed.key.isEmpty())
        return std::nullopt;
    parsed.msgId = decodeField(fields[8]);
    return parsed;
}

void TStoredJournal::apply(const QByteArray &line)
{
    const std::optional<Line> parsed = parseLine(line);
    if (!parsed)
        return;
    const quint64 seq = parsed->seq;
    // The highest seq is raised even for cancel lines, so nextSeq never hands out a number the
    // file already uses.
    m_maxSeq = std::max(m_maxSeq, seq);
    if (parsed->cancel) {
        if (m_seqs.remove(seq))
            m_messages.removeIf([seq](const StoredMessage &m) { return m.seq == seq; });
        return;
    }
    // The message a line belongs to is nearly always the newest one: searched from the end.
    if (m_seqs.contains(seq)) {
        for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
            if (it->seq != seq)
                continue;
            for (StoredLocation &known : it->locations) {
                // One location per folder file: a second line for the same file replaces the
                // first, and a line for another file adds a location.
                if (known.folderFile == parsed->location.folderFile) {
                    known = parsed->location;
                    return;
                }
            }
            it->locations << parsed->location;
            return;
        }
    }
    StoredMessage message;
    message.seq = seq;
    message.key = parsed->key;
    message.msgId = parsed->msgId;
    message.locations << parsed->location;
    m_messages << message;
    m_seqs.insert(seq);
}

bool TStoredJournal::load()
{
    // close flushes and drops the append handle before the file is read again. m_maxSeq is not
    // reset, so numbers handed out earlier stay used.
    close();
    m_messages.clear();
    m_seqs.clear();
    m_readFailed = false;
    if (!QFileInfo::exists(m_fileName))
        return true;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        m_lastError = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(m_fileName, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_readFailed = true;
        m_lastError = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(m_fileName, file.errorString());
        return false;
    }
    // Only lines with their line end count: a line cut off by a crash is not one.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = content.indexOf('\n', start);
        // A trailing piece without its LF is ignored rather than parsed.
        if (end < 0)
            break;
        apply(content.mid(start, end - start));
        start = end + 1;
    }
    return true;
}

quint64 TStoredJournal::nextSeq()
{
    // One above the highest seq seen in the file or passed to addLocation.
    return ++m_maxSeq;
}

bool TStoredJournal::appendLine(const QByteArray &line)
{
    if (m_readFailed) {
        m_lastError = tr("Die Datei %1 wird nicht geschrieben, weil sie nicht gelesen werden konnte.").arg(m_fileName);
        return false;
    }
    // The file is opened once and kept open. Unbuffered makes each write go straight to the
    // operating system.
    if (!m_file) {
        const QString dir = QFileInfo(m_fileName).absolutePath();
        if (!QFileInfo::exists(dir))
            QDir().mkpath(dir);
        auto file = std::make_unique<QFile>(m_fileName);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kOwnerOnly)) {
            m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file->errorString());
            return false;
        }
        // A line of an earlier run that did not get its end would swallow the next one.
        const qint64 size = file->size();
        if (size > 0) {
            QFile check(m_fileName);
            char last = '\n';
            // When the last byte cannot be read, last stays '\n' and no separator is written.
            if (check.open(QIODevice::ReadOnly) && check.seek(size - 1))
                check.getChar(&last);
            if (last != '\n' && file->write("\n", 1) != 1) {
                m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file->errorString());
                return false;
            }
        }
        m_file = std::move(file);
    }
    // Set before the write, so a later sync also covers a partly written line.
    m_written = true;
    if (m_file->write(line) != line.size()) {
        m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, m_file->errorString());
        // After a failed write the handle is dropped. The next append reopens the file and ends
        // any partial line first.
        m_file.reset();
        return false;
    }
    return true;
}

bool TStoredJournal::addLocation(quint64 seq, const QByteArray &key, const QByteArray &msgId,
                                 const StoredLocation &location)
{
    // Only the file takes it: a run of many messages keeps none of them in memory.
    m_maxSeq = std::max(m_maxSeq, seq);
    return appendLine(locationLine(seq, key, msgId, location));
}

bool TStoredJournal::cancel(quint64 seq)
{
    const QByteArray line = "X\t" + QByteArray::number(seq);
    // Memory is updated before the line is written, so it changes even when the append fails.
    if (m_seqs.remove(seq))
        m_messages.removeIf([seq](const StoredMessage &m) { return m.seq == seq; });
    return appendLine(line + '\n');
}

bool TStoredJournal::keepOnly(const QList<quint64> &keep)
{
    if (m_readFailed) {
        m_lastError = tr("Die Datei %1 wird nicht geschrieben, weil sie nicht gelesen werden konnte.").arg(m_fileName);
        return false;
    }
    const QSet<quint64> kept(keep.cbegin(), keep.cend());
    // Memory is filtered first and m_seqs rebuilt from what remains.
    m_messages.removeIf([&kept](const StoredMessage &m) { return !kept.contains(m.seq); });
    m_seqs.clear();
    for (const StoredMessage &message : std::as_const(m_messages))
        m_seqs.insert(message.seq);
    close();
    if (!QFileInfo::exists(m_fileName))
        return true;

    // The new file is made from the lines of the old one (the lines added by this object
    // are only there): a kept message keeps its lines in their order, a cancelled one none.
    QFile old(m_fileName);
    QByteArray content;
    if (old.open(QIODevice::ReadOnly))
        content = old.readAll();
    if (!old.isOpen() || old.error() != QFileDevice::NoError) {
        m_lastError = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(m_fileName, old.errorString());
        return false;
    }
    old.close();
    QList<std::pair<quint64, QByteArray>> lines;
    QSet<quint64> cancelled;
    for (qsizetype start = 0;;) {
        const qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            break; // a line without its end is none
        const QByteArray line = content.mid(start, end - start);
        start = end + 1;
        const std::optional<Line> parsed = parseLine(line);
        // Lines of sequence numbers not in keep, and unparsable lines, are dropped.
        if (!parsed || !kept.contains(parsed->seq))
            continue;
        // Cancels are collected over the whole file before filtering, so an "X" drops all of its
        // seq's "L" lines wherever they stand. Lines L1, L2, X2 with keep {1, 2} leave only L1.
        if (parsed->cancel)
            cancelled.insert(parsed->seq);
        else
            lines.append({parsed->seq, line});
    }
    QByteArray rewritten;
    for (const auto &[seq, line] : std::as_const(lines)) {
        if (!cancelled.contains(seq))
            rewritten += line + '\n';
    }
    // A journal with no lines left is deleted rather than written empty.
    if (rewritten.isEmpty()) {
        if (!QFile::remove(m_fileName)) {
            m_lastError = tr("Die Datei %1 kann nicht gelöscht werden.").arg(m_fileName);
            return false;
        }
        return true;
    }
    QSaveFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(kOwnerOnly);
        file.write(rewritten);
        if (file.commit())
            return true;
    }
    m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file.errorString());
    return false;
}

bool TStoredJournal::sync()
{
    // Nothing to push to disk when no line was written since the last sync or no file is open.
    if (!m_written || !m_file)
        return true;
    if (::fsync(m_file->handle()) != 0) {
        m_lastError = tr("Die Datei %1 kann nicht auf die Platte geschrieben werden.").arg(m_fileName);
        return false;
    }
    m_written = false;
    return true;
}

void TStoredJournal::close()
{
    // The fsync result only decides whether m_written is cleared; close itself reports nothing.
    if (m_file && m_written && ::fsync(m_file->handle()) == 0)
        m_written = false;
    m_file.reset();
}

} // namespace tarvio
