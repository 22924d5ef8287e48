#pragma once
// Fast access to the header block of a message source: the folder scan and the lists
// need a few fields of every message, and they need them decoded only when shown. The
// raw values are cut out in one pass; the decoders turn them into display text.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <limits>
#include <optional>

namespace tarvio {

// Offset just past the empty line that ends the header block (CR LF or LF line ends);
// the whole size when the text has no body.
qsizetype headerBlockEnd(QByteArrayView text);

// The unfolded value of the first field called name (compared without regard to case)
// in the header block at the start of text: continuation lines are joined with one
// blank (none when the value already ends in a blank or tab), the result is trimmed on
// the left and the line end is dropped. No value when the field is absent.
std::optional<QByteArray> headerValue(QByteArrayView text, QByteArrayView name);

// The raw values the message lists show or test, cut out in one pass.
struct ListHeaders
{
    QByteArray from;
    QByteArray to;
    QByteArray cc;
    QByteArray subject;
    QByteArray date;
    QByteArray messageId;
    QByteArray contentType;
    QByteArray priority;                  // "X-Priority", else "Priority"
    QByteArray dispositionNotificationTo; // else "Return-Receipt-To"
    qsizetype headerSize = 0;             // bytes of the header block
};
ListHeaders scanListHeaders(QByteArrayView text);

struct MailAddress
{
    QString name;
    QString address;
    bool operator==(const MailAddress &) const = default;
};

// Header text with its RFC 2047 words decoded (any character set); raw 8-bit text is
// read as UTF-8 when valid, else as Windows-1252. CR, LF and NUL never reach the result.
QString decodeHeaderText(const QByteArray &raw);

// An RFC 822 date; invalid when it cannot be read. The offset of the header is kept.
QDateTime parseMessageDate(const QByteArray &raw);

// The instant of an RFC 822 date in milliseconds since the epoch, kNoMessageDate when it
// cannot be read; the same instant as parseMessageDate. The usual form
// ("[Wkd, ]D Mon YYYY HH:MM[:SS] +HHMM|GMT|UT [(comment)]") is read here directly, every
// other form by parseMessageDate: lists sort 100,000 dates by this key.
inline constexpr qint64 kNoMessageDate = std::numeric_limits<qint64>::min();
qint64 messageDateKey(const QByteArray &raw);

// An address list (groups are flattened); names decoded.
QList<MailAddress> parseAddressList(const QByteArray &raw);

// Makes GMime ready for use; safe to call from any thread, any number of times.
void ensureGMime();

} // namespace tarvio
