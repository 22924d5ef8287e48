#pragma once
// The bytes of a record file. A record is: length (int32, the whole record's bytes),
// count (int32, the row's columns including column 0), then for each column 1 .. count-1
// its byte length (int32) and its bytes. Integers are 32-bit little-endian, signed.
// Column 0 of a row in memory holds count as decimal text; a row whose column 0 is below 1
// is deleted and is not written.

#include <QByteArray>
#include <QList>

#include <optional>

namespace tarvio {

class StreamCipher;

using RecordRow = QList<QByteArray>;

struct ParsedRecords
{
    QList<RecordRow> rows;   // the complete records, in file order
    bool complete = true;    // false: the bytes end inside a record or hold an impossible length
    qsizetype damageOffset = -1; // where the incomplete record starts
    int lastCount = 0;       // count of the last complete record (0 when there is none)
};

// Reads the records of bytes from offset on. With a cipher, the strings of each row are
// deciphered as one stream that starts afresh for every row. Every length and count is
// checked against what is left, so damaged input gives the complete records before the
// damage and never a large allocation.
ParsedRecords parseRecords(const QByteArray &bytes, qsizetype offset = 0, StreamCipher *cipher = nullptr);

// The records of the rows that are not deleted, appended to out; with a cipher the strings
// are enciphered (the rows are not changed). The count written is the row's real number of
// columns. Fails (out unchanged) when a record would exceed the 32-bit length field.
bool appendRecords(QByteArray &out, const QList<RecordRow> &rows, StreamCipher *cipher = nullptr);

// True when column 0 of row marks a row that is written (a number of 1 or more).
bool isLiveRow(const RecordRow &row);

} // namespace tarvio
