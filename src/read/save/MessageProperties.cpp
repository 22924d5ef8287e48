/*
 * Gathers the plain texts of the properties dialog from the parsed message and its list row. The
 * size is taken from the stored lines once they are present, otherwise from the row's size field.
 * The date is shown only when the message has a valid one.
 */
#include "read/save/MessageProperties.h"

#include "mime/HeaderScan.h"
#include "platform/Text8Bit.h"

#include <QStringList>

namespace tarvio {

QString propertiesSizeText(qint64 bytes)
{
    // A negative byte count also shows as zero.
    if (bytes <= 0)
        return QStringLiteral(" 0 b");
    return u' ' + messageSizeText(bytes);
}

MessageProperties messageProperties(const TIdMessage &message, const QString &folderName, const THeadersData &row,
                                    const QLocale &locale)
{
    MessageProperties p;
    p.subject = message.Subject;
    p.sender = message.From.Text();
    p.folder = folderName;
    // The length of row.Lines is used once the stored message is present; row.Size is used only
    // while Lines is empty.
    p.size = propertiesSizeText(row.Lines.isEmpty() ? row.Size : row.Lines.size());
    if (message.Date.isValid())
        p.date = locale.toString(message.Date.toLocalTime(), QLocale::ShortFormat);
    p.mailer = decodeHeaderText(message.Headers.Values("X-Mailer"));
    p.details = decode8Bit(row.Lines);
    // CRLF line ends become single newlines.
    p.details.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The empty entries become the blank lines between the three lists after the join.
    const QStringList lines = {
        QStringLiteral("An: "), message.Recipients.Text(), QString(),
        QStringLiteral("Copy:"), message.CCList.Text(), QString(),
        QStringLiteral("BCC:"), message.BccList.Text(),
    };
    p.recipients = lines.join(u'\n');
    return p;
}

} // namespace tarvio
