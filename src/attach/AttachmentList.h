#pragma once
// What the attachment strip shows of a message: which parts are attachments the user sees
// (not the pictures an HTML text embeds), under which names, the virus warning, and the
// check of an outgoing message's attachment files.

#include "mime/Message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

class AttachNameMap;

// True when the part only serves the HTML text (a picture referenced by its Content-ID)
// and is not shown as an attachment. Compared in lower case: a disposition "attachment"
// is never embedded; without "inline" a part is embedded exactly when it has a Content-ID;
// an inline "message/rfc822" or "text/plain" part is not embedded; any other inline part
// is embedded when it has a Content-ID and is not "application/octet-stream".
bool IsEmbeddedPart(const TIdMessagePart &part);

struct ShownAttachment
{
    int partIndex = -1;   // index in the message's MessageParts
    QString shownName;    // CleanFileName(FileName): the caption of the strip's item
    QString storedFile;   // StoredPathName: the file with the decoded bytes
    QString target;       // the path the attachment is handed out under (AttachNameMap)
    qint64 size = 0;      // bytes of the stored file
    QByteArray type;      // content type without parameters, lower case
    bool embedded = false;

    bool operator==(const ShownAttachment &) const = default;
};

// The attachments of a message in part order: every attachment part with a file name that
// is not embedded; with includeEmbedded the embedded ones too (marked). Each gets its
// handed-out path from map (two parts of the same name get two paths; none when the part
// has no stored file). Nothing is created on disk.
QList<ShownAttachment> listAttachments(const TIdMessage &message, AttachNameMap &map, bool includeEmbedded = false);

// True when the add-on services flag one of the attachments as potentially dangerous
// (each passed as the folder of its stored file and its shown name). False when none is
// flagged and when the services are not there.
bool warnPotentialVirus(const QList<ShownAttachment> &attachments);

// The files an outgoing message would attach that do not exist (StoredPathName, or
// FileName when that is empty), in part order.
QStringList missingAttachmentFiles(const TIdMessage &message);
// The warning the send run shows for them.
QString missingAttachmentsWarning(const QStringList &files);

} // namespace tarvio
