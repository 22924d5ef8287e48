/*
 * Builds mail-file records and walks existing ones. encodeRecord and encodeRecordWithField produce
 * the framing. MailRecordReader checks one record at a time in checkHeadAt, which next calls for
 * the walk and readAt calls for a remembered offset; on success it sets the current head and where
 * the next record starts. text, rawRecord and headerBlock then read the current record's bytes
 * through a buffered window over the device. Once damage is set, next keeps returning false until
 * readAt clears it.
 */
#include "store/MailRecord.h"

#include "platform/Text8Bit.h"
#include "records/StringCipher.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstring>

namespace tarvio {

namespace {

constexpr char kStart[] = "\r\nTarvio----<\r\n";
constexpr char kEnd[] = "\r\nTarvio---->\r\n";
// Without its terminating zero, each marker is exactly kMarkerSize bytes, the size the reader
// compares against.
static_assert(sizeof kStart - 1 == kMarkerSize && sizeof kEnd - 1 == kMarkerSize);

// Bytes read at a time while walking; records smaller than this cost no extra reads.
constexpr qint64 kWindowSize = 64 * 1024;
// First bytes of a text read while looking for the end of its header block.
constexpr qint64 kFirstHeaderChunk = 4096;

} // namespace

QByteArrayView recordStartMarker()
{
    return QByteArrayView(kStart, kMarkerSize);
}

QByteArrayView recordEndMarker()
{
    return QByteArrayView(kEnd, kMarkerSize);
}

QByteArray accountField(const QString &account)
{
    QByteArray field = truncateUtf8(encode8Bit(account), kMaxAccountBytes);
    // A zero inside the name would end it early when read back.
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    // With at most 23 name bytes, the padding leaves at least one zero, which ends the name when
    // accountFromField reads it.
    field.append(QByteArray(kAccountFieldSize - field.size(), '\0'));
    return field;
}

QString accountFromField(QByteArrayView field)
{
    // Reads at most the 24-byte field and stops at the first zero, so a full field without a zero
    // yields all 24 bytes.
    field = field.first(qMin<qsizetype>(field.size(), kAccountFieldSize));
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field = field.first(zero);
    return decode8Bit(field.toByteArray());
}

QByteArray encodeRecordWithField(QByteArrayView text, QByteArrayView field24, quint8 status)
{
    QByteArray record;
    record.reserve(text.size() + kRecordOverhead);
    record.append('\0');
    char length[4];
    qToLittleEndian<qint32>(static_cast<qint32>(text.size()), length);
    record.append(length, 4);
    record.append(recordStartMarker());
    // A field longer than 24 bytes is cut and a shorter one zero-padded, so the status byte lands
    // at offset 44.
    QByteArray field = field24.first(qMin<qsizetype>(field24.size(), kAccountFieldSize)).toByteArray();
    field.append(QByteArray(kAccountFieldSize - field.size(), '\0'));
    record.append(field);
    record.append(static_cast<char>(status));
    record.append(text);
    record.append(recordEndMarker());
    return record;
}

QByteArray encodeRecord(QByteArrayView text, const QString &account, quint8 status)
{
    return encodeRecordWithField(text, accountField(account), status);
}

QString recordDamageText(RecordDamage damage)
{
    switch (damage) {
    case RecordDamage::None:
        return {};
    case RecordDamage::TruncatedHead:
        return QCoreApplication::translate("tarvio::MailRecord", "die Datei endet mitten in einer Nachricht");
    case RecordDamage::BadLength:
        return QCoreApplication::translate("tarvio::MailRecord", "ungültige Länge einer Nachricht");
    case RecordDamage::BadStartMarker:
        return QCoreApplication::translate("tarvio::MailRecord", "Anfangsmarke einer Nachricht fehlt");
    case RecordDamage::BadEndMarker:
        return QCoreApplication::translate("tarvio::MailRecord", "Endmarke einer Nachricht fehlt");
    case RecordDamage::ReadError:
        return QCoreApplication::translate("tarvio::MailRecord", "Lesefehler");
    }
    return {};
}

qsizetype findHeaderBlockEnd(QByteArrayView text, qsizetype from)
{
    const char *data = text.data();
    const qsizetype n = text.size();
    // Only a search from the start checks the very first line, because an empty first line has no
    // newline before it.
    if (from <= 0) {
        // An empty first line: no header fields at all.
        if (n >= 1 && data[0] == '\n')
            return 1;
        if (n >= 2 && data[0] == '\r' && data[1] == '\n')
            return 2;
        from = 0;
    }
    qsizetype i = from;
    while (i < n) {
        const void *hit = std::memchr(data + i, '\n', static_cast<size_t>(n - i));
        if (!hit)
            return -1;
        i = static_cast<const char *>(hit) - data;
        // After each newline, a following LF or CR LF ends the block, and the return points past
        // it. Example: "A: b\r\n\r\nbody" finds the newline at 5 and CR LF at 6 and 7, and returns
        // 8.
        if (i + 1 < n && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < n && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
        ++i;
    }
    return -1;
}

MailRecordReader::MailRecordReader(QIODevice &device, qint64 dataStart)
    : m_device(device)
    , m_size(device.size())
    , m_next(dataStart)
{
}

bool MailRecordReader::fail(RecordDamage damage, qint64 offset)
{
    m_damage = damage;
    m_damageOffset = offset;
    m_head = RecordHead{};
    return false;
}

QByteArrayView MailRecordReader::window(qint64 pos, qint64 n) const
{
    return QByteArrayView(m_window.constData() + (pos - m_windowStart), n);
}

bool MailRecordReader::fill(qint64 pos, qint64 need, qint64 want)
{
    if (pos >= m_windowStart && pos + need <= m_windowStart + m_window.size())
        return true;
    // Reads want bytes but never past the file end. With 100 bytes left, need 45 with want 65536
    // reads 100, while need 200 fails.
    const qint64 count = qMin(qMax(need, want), m_size - pos);
    if (count < need || !m_device.seek(pos))
        return false;
    m_window.resize(count);
    qint64 got = 0;
    while (got < count) {
        const qint64 r = m_device.read(m_window.data() + got, count - got);
        if (r <= 0)
            break;
        got += r;
    }
    m_windowStart = pos;
    if (got < need) {
        // A short read empties the window, so no partial bytes are served later.
        m_window.clear();
        return false;
    }
    m_window.resize(got);
    return true;
}

bool MailRecordReader::readRange(qint64 pos, qint64 n, QByteArray &into)
{
    if (n <= 0) {
        into.clear();
        return true;
    }
    if (n <= kWindowSize) {
        // Texts up to the window size go through the window, which then holds up to a full window
        // for the records that follow.
        if (!fill(pos, n, qMax<qint64>(n, 64 * 1024)))
            return false;
        into = window(pos, n).toByteArray();
        return true;
    }
    // Large texts are read past the window.
    if (!m_device.seek(pos))
        return false;
    into.resize(n);
    qint64 got = 0;
    while (got < n) {
        const qint64 r = m_device.read(into.data() + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < n) {
        into.clear();
        return false;
    }
    return true;
}

bool MailRecordReader::checkHeadAt(qint64 offset)
{
    const qint64 left = m_size - offset;
    // The checks run in this order so each one reads only bytes known to exist: head present,
    // start marker, L against the rest, then end marker.
    if (left < kRecordHeadSize)
        return fail(RecordDamage::TruncatedHead, offset);
    if (!fill(offset, kRecordHeadSize, kWindowSize))
        return fail(RecordDamage::ReadError, offset);
    const QByteArrayView head = window(offset, kRecordHeadSize);
    if (head.sliced(5, kMarkerSize) != recordStartMarker())
        return fail(RecordDamage::BadStartMarker, offset);
    const qint32 length = qFromLittleEndian<qint32>(head.data() + 1);
    // L must leave room for the whole record: with 100 bytes left, L may be at most 40. With 45 to
    // 59 bytes left no length fits, and the record counts as truncated.
    if (length < 0 || length > left - kRecordOverhead)
        return fail(left < kRecordOverhead ? RecordDamage::TruncatedHead : RecordDamage::BadLength, offset);

    RecordHead found;
    found.offset = offset;
    found.deletedFlag = static_cast<quint8>(head[0]);
    found.length = length;
    found.accountBytes = head.sliced(kAccountFieldOffset, kAccountFieldSize).toByteArray();
    found.status = static_cast<quint8>(head[kStatusOffset]);

    const qint64 endMarker = offset + kRecordHeadSize + length;
    if (!fill(endMarker, kMarkerSize, kWindowSize))
        return fail(RecordDamage::ReadError, offset);
    if (window(endMarker, kMarkerSize) != recordEndMarker())
        return fail(RecordDamage::BadEndMarker, offset);

    m_head = std::move(found);
    // The walk continues right after the end marker, at offset + 60 + L.
    m_next = m_head.end();
    return true;
}

bool MailRecordReader::next()
{
    // After a failure the walk does not resume until readAt is called.
    if (m_damage != RecordDamage::None || m_next >= m_size) {
        m_head = RecordHead{};
        return false;
    }
    return checkHeadAt(m_next);
}

bool MailRecordReader::readAt(qint64 offset)
{
    m_damage = RecordDamage::None;
    m_damageOffset = -1;
    // An offset outside the file ends the walk by moving the next position to the end.
    if (offset < 0 || offset >= m_size) {
        m_head = RecordHead{};
        m_next = m_size;
        return false;
    }
    return checkHeadAt(offset);
}

QByteArray MailRecordReader::text()
{
    QByteArray out;
    if (m_head.offset < 0 || !readRange(m_head.textOffset(), m_head.length, out))
        return {};
    return out;
}

QByteArray MailRecordReader::rawRecord()
{
    QByteArray out;
    if (m_head.offset < 0 || !readRange(m_head.offset, m_head.length + kRecordOverhead, out))
        return {};
    return out;
}

QByteArray MailRecordReader::headerBlock(StreamCipher *cipher)
{
    if (m_head.offset < 0)
        return {};
    const qint64 length = m_head.length;
    // After the reset, the chunks are deciphered in file order as one stream starting at the
    // text's first byte.
    if (cipher)
        cipher->reset();
    QByteArray block;
    QByteArray part;
    // Chunks double from 4096 bytes, so a short header block costs one read and a long one only a
    // few.
    qint64 chunk = qMin(length, kFirstHeaderChunk);
    while (block.size() < length) {
        const qint64 take = qMin(length - block.size(), chunk);
        // On a read error, the bytes gathered so far are returned.
        if (!readRange(m_head.textOffset() + block.size(), take, part))
            return block;
        if (cipher)
            cipher->decrypt(part);
        // Searching from three bytes before the old end finds an empty line split across two
        // chunks, such as "\r\n\r" at the end of one and "\n" at the start of the next.
        const qsizetype searchFrom = qMax<qsizetype>(0, block.size() - 3);
        block.append(part);
        const qsizetype end = findHeaderBlockEnd(block, searchFrom == 0 ? 0 : searchFrom);
        if (end >= 0) {
            block.truncate(end);
            return block;
        }
        chunk *= 2;
    }
    return block;
}

} // namespace tarvio
