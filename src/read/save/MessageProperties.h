#pragma once
// What "Eigenschaften" shows of a message: the page "Allgemein" (subject, sender, folder,
// size, date, mail program), the page "Details" (the stored message) and the page
// "Gesendet an" (the recipient lists). Plain texts, so the dialog only places them and
// tarvio-cli can print them. The folder's own page is mailview/FolderProperties.h.

#include "mime/Message.h"
#include "store/MailList.h"

#include <QLocale>
#include <QString>

namespace tarvio {

struct MessageProperties
{
    QString subject;
    QString sender;     // the From address in text form
    QString folder;     // the folder's display name
    QString size;       // propertiesSizeText of the stored lines
    QString date;       // the message date in the locale's short date and time format
    QString mailer;     // the "X-Mailer" header value
    QString details;    // the stored message, all lines
    QString recipients; // "An: ", the To list, "", "Copy:", the Cc list, "", "BCC:", the Bcc list

    bool operator==(const MessageProperties &) const = default;
};

// The size text of the page: the size column's text (messageSizeText) after a blank:
// " 999 b", " 1kb"; a message of 0 bytes shows " 0 b".
QString propertiesSizeText(qint64 bytes);

// The texts for message (its parsed object), shown in folderName, from its list row
// (row.Lines is the stored message; when it has not been read yet, row.Size gives the size).
MessageProperties messageProperties(const TIdMessage &message, const QString &folderName, const THeadersData &row,
                                    const QLocale &locale = QLocale::system());

} // namespace tarvio
