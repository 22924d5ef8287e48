#include "attach/AttachmentDelete.h"

#include "mime/MsgClient.h"
#include "mime/TextCoding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Attach", text);
}

// The body lines of a message whose only part was text: the text in its own transfer
// encoding, as a message without parts carries it.
QList<QByteArray> encodedBodyLines(const TIdText &text)
{
    const QByteArray encoding = text.ContentTransferEncoding().trimmed().toLower();
    if (encoding.contains("quoted-printable")) {
        QList<QByteArray> out;
        for (const QByteArray &line : text.Body)
            out.append(EncodeQuotedPrintableLine(line));
        return out;
    }
    if (encoding.contains("base64")) {
        QByteArray joined;
        for (const QByteArray &line : text.Body)
            joined += line + "\r\n";
        return SplitLines(EncodeBodyText("base64", joined));
    }
    return text.Body;
}

// The writer needs either attachments or no text part or at least two; a message whose
// last attachment went is turned into a message of its text.
void collapseWithoutAttachments(TIdMessage &message)
{
    const TIdText *only = nullptr;
    int texts = 0;
    for (const auto &part : message.MessageParts) {
        if (part->IsAttachment())
            return;
        if (!part->AsText()->HoldsPreamble) {
            only = part->AsText();
            ++texts;
        }
    }
    if (texts >= 2)
        return;
    if (texts == 1) {
        const QByteArray type = only->ContentType().trimmed();
        message.ContentType = type.isEmpty() ? QByteArray("text/plain") : type;
        message.ContentTransferEncoding = only->ContentTransferEncoding().trimmed();
        message.Body = encodedBodyLines(*only);
    } else {
        message.ContentType = "text/plain";
        message.ContentTransferEncoding.clear();
        message.Body.clear();
    }
    message.MessageParts.Clear();
}

} // namespace

QString noAttachmentSelectedText()
{
    return tr("Sie müssen zuerst den zu löschenden Anhang markieren.");
}

QString cannotDeleteAttachmentText()
{
    return tr("Kann Anhang nicht löschen.");
}

QString deleteAttachmentQuestion()
{
    return tr("Der markierte Anhang wird gelöscht.\r\n\r\nSoll der Anhang unwiderruflich gelöscht werden?");
}

QString deleteAttachmentCaption()
{
    return tr("Anhang löschen");
}

bool deleteAttachments(TIdMessage &message, const QList<int> &partIndexes, QString &error)
{
    if (partIndexes.isEmpty()) {
        error = noAttachmentSelectedText();
        return false;
    }
    const QSet<int> doomed(partIndexes.cbegin(), partIndexes.cend());
    for (int index : doomed) {
        if (index < 0 || index >= message.MessageParts.Count() || !message.MessageParts[index].IsAttachment()) {
            error = cannotDeleteAttachmentText();
            return false;
        }
    }
    // The writer reads the attachments that stay from their stored files: without one it
    // would take the bare file name instead, and the bytes would be lost.
    for (int i = 0; i < message.MessageParts.Count(); ++i) {
        const TIdAttachment *kept = message.MessageParts[i].AsAttachment();
        if (!kept || doomed.contains(i))
            continue;
        const QFileInfo stored(kept->StoredPathName);
        if (kept->StoredPathName.isEmpty() || !stored.isFile() || !stored.isReadable()) {
            error = cannotDeleteAttachmentText();
            return false;
        }
    }

    for (int i = message.MessageParts.Count() - 1; i >= 0; --i) {
        if (doomed.contains(i))
            message.MessageParts.RemoveAt(i);
    }
    // The writer encodes a file in any other transfer encoding line by line and ends every
    // line with a line break, so a file without a last line end, or with bare LF line ends,
    // would come back changed; base64 carries the stored bytes exactly.
    for (auto &part : message.MessageParts) {
        if (TIdAttachment *kept = part->AsAttachment();
            kept && !kept->ContentTransferEncoding().toLower().contains("base64"))
            kept->SetContentTransferEncoding("base64");
    }
    collapseWithoutAttachments(message);
    return true;
}

bool writeMessageAnew(TIdMessage &message, QList<QByteArray> &lines, QString &error)
{
    QList<QByteArray> written;
    TKaMsgClient client(written);
    if (!client.WriteMessage(message)) {
        error = client.LastError();
        return false;
    }
    lines = std::move(written);
    return true;
}

bool deleteAttachmentsAndWrite(TIdMessage &message, const QList<int> &partIndexes, QList<QByteArray> &lines,
                               QString &error)
{
    TIdMessage changed = message;
    if (!deleteAttachments(changed, partIndexes, error))
        return false;
    QList<QByteArray> written;
    QString writeError;
    if (!writeMessageAnew(changed, written, writeError)) {
        error = cannotDeleteAttachmentText();
        return false;
    }
    message = std::move(changed);
    lines = std::move(written);
    return true;
}

} // namespace tarvio
