/*
 * Maps between a record's status byte and MailFlags, resets a scan result, copies a scanned
 * message into a list row, and picks a row's size text and image.
 */
#include "store/MailList.h"

namespace tarvio {

MailFlags MailFlags::fromStatus(quint8 status)
{
    MailFlags f;
    // Each flag is set when its bit is present. Other bits of the byte are dropped, so toStatus on
    // the result keeps only these five.
    f.Read = status & MailStatus::Read;
    f.Answered = status & MailStatus::Answered;
    f.Forwarded = status & MailStatus::Forwarded;
    f.Attachments = status & MailStatus::Attachments;
    f.Marked = status & MailStatus::Marked;
    return f;
}

quint8 MailFlags::toStatus() const
{
    quint8 status = 0;
    if (Read)
        status |= MailStatus::Read;
    if (Answered)
        status |= MailStatus::Answered;
    if (Forwarded)
        status |= MailStatus::Forwarded;
    if (Attachments)
        status |= MailStatus::Attachments;
    if (Marked)
        status |= MailStatus::Marked;
    return status;
}

void TMailsLocal::clear()
{
    Items.clear();
    PresentCount = 0;
    Aborted = false;
    Damage.reset();
    StatusText.clear();
}

THeadersData THeadersData::fromScan(const TOneMailLocal &mail)
{
    THeadersData d;
    d.Position = mail.Position;
    d.Flags = mail.Flags;
    d.Account = mail.Account;
    d.Headers = mail.Headers;
    d.Size = mail.Size;
    return d;
}

QString THeadersData::identity() const
{
    // The Message-ID is an identifier, not text: it is not decoded.
    return decodeHeaderText(Headers.subject).left(10) + QString::fromLatin1(Headers.messageId);
}

QString messageSizeText(qint64 size)
{
    if (size <= 0)
        return {};
    // Whole kilobytes by integer division: 1536 gives "1kb" and 512 gives "512 b".
    if (size >= 1024)
        return QString::number(size / 1024) + QStringLiteral("kb");
    return QString::number(size) + QStringLiteral(" b");
}

MailImage mailImage(const MailFlags &flags, bool hasSender)
{
    // The checks run in order, so a message that is both forwarded and answered shows as
    // forwarded.
    if (!hasSender)
        return MailImage::NoSender;
    if (flags.Forwarded)
        return MailImage::Forwarded;
    if (flags.Answered)
        return MailImage::Answered;
    if (flags.Read)
        return MailImage::Read;
    return MailImage::Unread;
}

} // namespace tarvio
