#pragma once
// The record format of the mail files and the one walker over their records.
//
// A mail file is a sequence of records, back to back (an encrypted ".msc" file has a
// 32-byte password header in front). Record layout, integers little-endian:
//
//   0   1   deleted flag (0 = present; the program writes 1 to delete)
//   1   4   L = byte length of the message text (signed)
//   5  15   start marker  CR LF "Tarvio----<" CR LF
//  20  24   account name, 8-bit, zero-padded, at most 23 bytes
//  44   1   status byte (MailStatus bits)
//  45   L   message text (the stored source; enciphered in ".msc" files)
//  45+L 15  end marker    CR LF "Tarvio---->" CR LF
//
// MailRecordReader is the walker that the scan, undelete, compaction, the conversion
// between plain and encrypted folders and the search all use. It checks every record's
// framing against what is left of the file before anything of it is used, and stops at
// the first damage with the records before it intact.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace tarvio {

class StreamCipher;

inline constexpr int kRecordHeadSize = 45;    // flag, L, start marker, account, status
inline constexpr int kRecordOverhead = 60;    // head and end marker
inline constexpr int kMarkerSize = 15;
inline constexpr int kAccountFieldOffset = 20;
inline constexpr int kAccountFieldSize = 24;
inline constexpr int kMaxAccountBytes = 23;
inline constexpr int kStatusOffset = 44;
inline constexpr qint64 kPlainDataStart = 0;
inline constexpr qint64 kEncryptedDataStart = 32;

// The status bits of a record (bit 0 = least significant).
namespace MailStatus {
enum : quint8 {
    Read = 0x01,
    Answered = 0x02,
    Forwarded = 0x04,
    Attachments = 0x08,
    Marked = 0x10,
};
}

QByteArrayView recordStartMarker(); // CR LF "Tarvio----<" CR LF
QByteArrayView recordEndMarker();   // CR LF "Tarvio---->" CR LF

// The 24-byte account field: the name as UTF-8, cut to 23 bytes at a character boundary,
// zero-padded.
QByteArray accountField(const QString &account);
// The name in an account field: the bytes up to the first zero, UTF-8 or Windows-1252.
QString accountFromField(QByteArrayView field);

// A complete record around text (already enciphered for an encrypted folder).
QByteArray encodeRecord(QByteArrayView text, const QString &account, quint8 status);
// The same with an account field given as its 24 bytes (copied unchanged).
QByteArray encodeRecordWithField(QByteArrayView text, QByteArrayView accountField24, quint8 status);

// The head of one record as the walker found it; the framing has been checked.
struct RecordHead
{
    qint64 offset = -1;        // where the record starts
    quint8 deletedFlag = 0;
    qint32 length = 0;         // L
    QByteArray accountBytes;   // the 24-byte account field
    quint8 status = 0;

    bool deleted() const { return deletedFlag != 0; }
    qint64 textOffset() const { return offset + kRecordHeadSize; }
    qint64 end() const { return offset + kRecordOverhead + length; }
};

// Why a walk ended before the end of the file.
enum class RecordDamage {
    None,
    TruncatedHead,   // fewer than a record head's bytes left
    BadLength,       // L negative or longer than what is left
    BadStartMarker,
    BadEndMarker,
    ReadError,
};

// German text for a damage kind (used in status texts).
QString recordDamageText(RecordDamage damage);

class MailRecordReader
{
public:
    // Walks device (open for reading, random access) from dataStart to its end.
    MailRecordReader(QIODevice &device, qint64 dataStart);

    // Moves to the next record and checks its framing: a complete head, L against what is
    // left, the start marker and the end marker. False at the end of the file or at the
    // first damage (see damage()).
    bool next();
    // Reads and checks the single record at offset (for writes and reads at a remembered
    // offset); the walk then continues after it.
    bool readAt(qint64 offset);

    const RecordHead &head() const { return m_head; }

    // The current record's text as stored (L bytes); empty on a read error.
    QByteArray text();
    // The first bytes of the text up to and including the empty line that ends the header
    // block (or the whole text when there is none). With a cipher, the bytes are
    // deciphered (the cipher is reset first, so it must be keyed for this file).
    QByteArray headerBlock(StreamCipher *cipher = nullptr);
    // The complete record's bytes (head, text, end marker).
    QByteArray rawRecord();

    RecordDamage damage() const { return m_damage; }
    // Where the damaged record starts (or the read failed).
    qint64 damageOffset() const { return m_damageOffset; }
    bool atEnd() const { return m_damage == RecordDamage::None && m_next >= m_size; }
    qint64 size() const { return m_size; }
    // Where the next record would start.
    qint64 position() const { return m_next; }

private:
    bool fail(RecordDamage damage, qint64 offset);
    // Makes bytes [pos, pos + need) available in the window, reading at least want bytes.
    bool fill(qint64 pos, qint64 need, qint64 want);
    QByteArrayView window(qint64 pos, qint64 n) const;
    bool readRange(qint64 pos, qint64 n, QByteArray &into);
    bool checkHeadAt(qint64 offset);

    QIODevice &m_device;
    qint64 m_size = 0;
    qint64 m_next = 0;
    RecordHead m_head;
    RecordDamage m_damage = RecordDamage::None;
    qint64 m_damageOffset = -1;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

// Offset just past the empty line that ends the header block in text (CR LF or LF line
// ends); -1 when text holds no empty line.
qsizetype findHeaderBlockEnd(QByteArrayView text, qsizetype from = 0);

} // namespace tarvio
