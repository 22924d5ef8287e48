/*
 * Picks the parts of a parsed message that appear in the attachment strip and builds a
 * ShownAttachment for each one. For every listed part it asks the given AttachNameMap for a
 * handed-out path, so listing records entries in that map. IsEmbeddedPart decides from the
 * disposition type and any Content-ID line whether a part only serves the HTML text. Two further
 * helpers check an outgoing message's attachment files and build the warning text for the send
 * run.
 */
#include "attach/AttachmentList.h"

#include "addon/AddOnServices.h"
#include "attach/AttachNames.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvio {

namespace {

// A header value without its parameters, in lower case ("text/plain", "inline").
QByteArray bareValue(const QByteArray &value)
{
    // "Text/Plain; charset=utf-8" gives "text/plain"; a value without a semicolon is only trimmed
    // and lowered.
    const qsizetype semicolon = value.indexOf(';');
    return (semicolon >= 0 ? value.left(semicolon) : value).trimmed().toLower();
}

// The disposition type ("attachment", "inline") in lower case; empty when the part has none.
QByteArray dispositionType(const TIdMessagePart &part)
{
    QByteArray value;
    // The attachment's own ContentDisposition wins; the header is used only when that is blank.
    if (const TIdAttachment *attachment = part.AsAttachment())
        value = attachment->ContentDisposition;
    if (value.trimmed().isEmpty())
        value = part.Headers.Values("Content-Disposition");
    return bareValue(value);
}

bool hasContentIdLine(const TIdMessagePart &part)
{
    // A Content-ID line in either header set counts.
    return part.Headers.Has("Content-ID") || part.ExtraHeaders.Has("Content-ID");
}

} // namespace

bool IsEmbeddedPart(const TIdMessagePart &part)
{
    const QByteArray disposition = dispositionType(part);
    // Substring tests, not equality, so "attachment" anywhere in the disposition type matches.
    if (disposition.contains("attachment"))
        return false;
    if (!disposition.contains("inline"))
        return hasContentIdLine(part);
    // The whole content type, parameters included, is searched in lower case.
    const QByteArray type = part.ContentType().toLower();
    if (type.contains("message/rfc822") || type.contains("text/plain"))
        return false;
    return hasContentIdLine(part) && !type.contains("application/octet-stream");
}

QList<ShownAttachment> listAttachments(const TIdMessage &message, AttachNameMap &map, bool includeEmbedded)
{
    QList<ShownAttachment> out;
    for (int i = 0; i < message.MessageParts.Count(); ++i) {
        const TIdAttachment *part = message.MessageParts[i].AsAttachment();
        // Text parts and attachment parts without a file name never appear in the list.
        if (!part || part->FileName.isEmpty())
            continue;
        const bool embedded = IsEmbeddedPart(*part);
        if (embedded && !includeEmbedded)
            continue;
        ShownAttachment shown;
        // The index counts all parts, text included, matching what deleteAttachments expects.
        shown.partIndex = i;
        shown.shownName = CleanFileName(part->FileName);
        shown.storedFile = part->StoredPathName;
        // A part whose bytes could not be stored is listed (it can still be deleted) but has
        // nothing to hand out.
        shown.target = map.targetFor(shown.storedFile, shown.shownName);
        // A missing file, or an empty stored path, gives size 0.
        shown.size = QFileInfo(shown.storedFile).size();
        shown.type = bareValue(part->ContentType());
        shown.embedded = embedded;
        out.append(shown);
    }
    return out;
}

bool warnPotentialVirus(const QList<ShownAttachment> &attachments)
{
    for (const ShownAttachment &attachment : attachments) {
        // With an empty stored path, path() is ".", so the name becomes "./" plus the shown name.
        const QString name = QFileInfo(attachment.storedFile).path() + u'/' + attachment.shownName;
        const AddOnResult<bool> flagged = addOnServices().VerifyVirusDLLName(name);
        // The first unavailable answer ends the check with false, even when a later attachment
        // would be flagged; a failed or negative answer moves on to the next one.
        if (!flagged.isAvailable())
            return false;
        if (flagged.ok() && flagged.value())
            return true;
    }
    return false;
}

QStringList missingAttachmentFiles(const TIdMessage &message)
{
    QStringList missing;
    for (const auto &part : message.MessageParts) {
        const TIdAttachment *attachment = part->AsAttachment();
        if (!attachment)
            continue;
        // The writer reads the bytes from here.
        const QString file = attachment->StoredPathName.isEmpty() ? attachment->FileName : attachment->StoredPathName;
        if (!QFileInfo(file).isFile())
            missing.append(file);
    }
    return missing;
}

QString missingAttachmentsWarning(const QStringList &files)
{
    QString list;
    for (const QString &file : files)
        list += file + QStringLiteral("\r\n");
    return QCoreApplication::translate("tarvio::Attach",
                                       "Die Dateien die Sie anhängen wollen sind nicht vorhanden.\r\nDatei (en):\r\n\r\n%1\r\n"
                                       "Die Nachricht kann nicht versendet werden.\r\nPrüfen Sie die Nachricht auf die "
                                       "fehlenden Anhänge.")
        .arg(list);
}

} // namespace tarvio
