#include "transport/ids/StoredJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <unistd.h>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StoredJournal", text);
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

void TStoredJournal::apply(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split('\t');
    bool ok = false;
    if (fields.size() == 2 && fields[0] == "X") {
        const quint64 seq = fields[1].toULongLong(&ok);
        if (!ok)
            return;
        m_maxSeq = std::max(m_maxSeq, seq);
        if (m_seqs.remove(seq))
            m_messages.removeIf([seq](const StoredMessage &m) { return m.seq == seq; });
        return;
    }
    if (fields.size() != 9 || fields[0] != "L")
        return;
    StoredLocation location;
    const quint64 seq = fields[1].toULongLong(&ok);
    if (!ok)
        return;
    location.folderFile = QString::fromUtf8(decodeField(fields[3]));
    location.offset = fields[4].toLongLong(&ok);
    if (!ok || location.offset < 0 || location.folderFile.isEmpty())
        return;
    location.fileId = fields[5].toULongLong(&ok);
    if (!ok)
        return;
    location.recordLength = fields[6].toLongLong(&ok);
    if (!ok || location.recordLength <= 0)
        return;
    location.textSha1 = decodeField(fields[7]);
    const QByteArray key = decodeField(fields[2]);
    if (key.isEmpty())
        return;
    // The message a line belongs to is nearly always the newest one: searched from the end.
    const bool known = m_seqs.contains(seq);
    m_maxSeq = std::max(m_maxSeq, seq);
    for (auto it = m_messages.rbegin(); known && it != m_messages.rend(); ++it) {
        StoredMessage &message = *it;
        if (message.seq != seq)
            continue;
        for (StoredLocation &known : message.locations) {
            if (known.folderFile == location.folderFile) {
                known = location;
                return;
            }
        }
        message.locations << location;
        return;
    }
    StoredMessage message;
    message.seq = seq;
    message.key = key;
    message.msgId = decodeField(fields[8]);
    message.locations << location;
    m_messages << message;
    m_seqs.insert(seq);
}

bool TStoredJournal::load()
{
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
        if (end < 0)
            break;
        apply(content.mid(start, end - start));
        start = end + 1;
    }
    return true;
}

quint64 TStoredJournal::nextSeq()
{
    return ++m_maxSeq;
}

bool TStoredJournal::appendLine(const QByteArray &line)
{
    if (m_readFailed) {
        m_lastError = tr("Die Datei %1 wird nicht geschrieben, weil sie nicht gelesen werden konnte.").arg(m_fileName);
        return false;
    }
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
            if (check.open(QIODevice::ReadOnly) && check.seek(size - 1))
                check.getChar(&last);
            if (last != '\n' && file->write("\n", 1) != 1) {
                m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file->errorString());
                return false;
            }
        }
        m_file = std::move(file);
    }
    m_written = true;
    if (m_file->write(line) != line.size()) {
        m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool TStoredJournal::addLocation(quint64 seq, const QByteArray &key, const QByteArray &msgId,
                                 const StoredLocation &location)
{
    const QByteArray line = locationLine(seq, key, msgId, location);
    if (!appendLine(line))
        return false;
    apply(line.chopped(1));
    return true;
}

bool TStoredJournal::cancel(quint64 seq)
{
    const QByteArray line = "X\t" + QByteArray::number(seq);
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
    const qsizetype before = m_messages.size();
    const QSet<quint64> kept(keep.cbegin(), keep.cend());
    m_messages.removeIf([&kept](const StoredMessage &m) { return !kept.contains(m.seq); });
    m_seqs.clear();
    for (const StoredMessage &message : std::as_const(m_messages))
        m_seqs.insert(message.seq);
    if (before == m_messages.size() && m_messages.isEmpty() && !QFileInfo::exists(m_fileName))
        return true;
    close();
    if (m_messages.isEmpty()) {
        if (QFileInfo::exists(m_fileName) && !QFile::remove(m_fileName)) {
            m_lastError = tr("Die Datei %1 kann nicht gelöscht werden.").arg(m_fileName);
            return false;
        }
        return true;
    }
    QByteArray content;
    for (const StoredMessage &message : std::as_const(m_messages)) {
        for (const StoredLocation &location : message.locations)
            content += locationLine(message.seq, message.key, message.msgId, location);
    }
    QSaveFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(kOwnerOnly);
        file.write(content);
        if (file.commit())
            return true;
    }
    m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file.errorString());
    return false;
}

bool TStoredJournal::sync()
{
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
    if (m_file && m_written && ::fsync(m_file->handle()) == 0)
        m_written = false;
    m_file.reset();
}

} // namespace tarvio
