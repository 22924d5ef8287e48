/*
 * Reads and writes the record layout described in the header. parseRecords walks records from an
 * offset and stops at the first damaged one. appendRecords builds the records of live rows in a
 * local buffer and appends them only when every row fits. Both reset the given StreamCipher at
 * each row, so a row's strings form one stream and no row depends on the rows before it.
 */
#include "records/RecordFormat.h"

#include "records/StringCipher.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace tarvio {

namespace {

constexpr qsizetype kIntSize = 4;

qint32 readInt32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

void appendInt32(QByteArray &out, qint32 value)
{
    char buffer[kIntSize];
    qToLittleEndian<qint32>(value, buffer);
    out.append(buffer, kIntSize);
}

} // namespace

bool isLiveRow(const RecordRow &row)
{
    // toInt gives 0 for text that is not a number, so such a row counts as deleted, just like "0".
    return !row.isEmpty() && row.first().toInt() > 0;
}

ParsedRecords parseRecords(const QByteArray &bytes, qsizetype offset, StreamCipher *cipher)
{
    ParsedRecords result;
    const qsizetype size = bytes.size();
    // An offset past the end yields no rows and a complete result; a negative offset starts at 0.
    qsizetype pos = std::clamp<qsizetype>(offset, 0, size);

    while (pos < size) {
        const qsizetype recordStart = pos;
        auto damaged = [&] {
            result.complete = false;
            result.damageOffset = recordStart;
        };
        // Fewer than the eight header bytes are left: the record is cut off.
        if (size - pos < 2 * kIntSize) {
            damaged();
            break;
        }
        // The length field is not used: the strings are walked.
        const qint32 count = readInt32(bytes, pos + kIntSize);
        pos += 2 * kIntSize;

        RecordRow row;
        // The count read is kept as column 0 even when it is 0 or negative; such a record has no
        // strings, and isLiveRow later treats it as deleted.
        row.append(QByteArray::number(count));
        bool ok = true;
        if (count > 1) {
            // Each string takes at least its length field: no more columns than that.
            const qsizetype strings = qsizetype(count) - 1;
            // Worked: count 5 with 12 bytes left reserves 1 + min(4, 3) = 4 columns, so a huge
            // count in damaged bytes cannot force a large allocation.
            row.reserve(1 + std::min(strings, (size - pos) / kIntSize));
            for (qsizetype i = 0; i < strings; ++i) {
                if (size - pos < kIntSize) {
                    ok = false;
                    break;
                }
                const qint32 n = readInt32(bytes, pos);
                pos += kIntSize;
                // Comparing n with size - pos avoids forming pos + n, which could overflow for a
                // large n.
                if (n < 0 || n > size - pos) {
                    ok = false;
                    break;
                }
                row.append(bytes.mid(pos, n));
                pos += n;
            }
        }
        if (!ok) {
            damaged();
            break;
        }
        if (cipher && row.size() > 1) {
            cipher->reset();
            for (qsizetype i = 1; i < row.size(); ++i)
                cipher->decrypt(row[i]);
        }
        result.rows.append(row);
        // Set only after a record is complete, so a damaged tail never changes it.
        result.lastCount = count;
    }
    return result;
}

bool appendRecords(QByteArray &out, const QList<RecordRow> &rows, StreamCipher *cipher)
{
    QByteArray records;
    for (const RecordRow &row : rows) {
        if (!isLiveRow(row))
            continue;
        // Worked: a row of three columns with strings of 5 and 0 bytes gives 8 + (4 + 5) + (4 + 0)
        // = 21. The byte-wise cipher keeps lengths, so the sizes before enciphering are the sizes
        // written.
        qint64 length = 2 * kIntSize;
        for (qsizetype i = 1; i < row.size(); ++i)
            length += kIntSize + row.at(i).size();
        // Returning here, before the final append, leaves out unchanged even when earlier rows
        // fitted.
        if (length > std::numeric_limits<qint32>::max())
            return false;
        appendInt32(records, static_cast<qint32>(length));
        appendInt32(records, static_cast<qint32>(row.size()));
        if (cipher)
            cipher->reset();
        for (qsizetype i = 1; i < row.size(); ++i) {
            QByteArray text = row.at(i);
            if (cipher)
                cipher->encrypt(text);
            appendInt32(records, static_cast<qint32>(text.size()));
            records.append(text);
        }
    }
    out.append(records);
    return true;
}

} // namespace tarvio
