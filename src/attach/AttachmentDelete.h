#pragma once
// Deleting attachments from a stored message. The parts are named by their index in the
// message (ShownAttachment::partIndex), so that two attachments of the same name are told
// apart. The attachments that stay keep their stored files, from which the writer reads
// their bytes again (in base64, which carries them unchanged). The window asks first, then stores the lines of the rewritten message
// as a new record and marks the old one deleted.

#include "mime/Message.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvio {

// "Sie müssen zuerst den zu löschenden Anhang markieren."
QString noAttachmentSelectedText();
// "Kann Anhang nicht löschen."
QString cannotDeleteAttachmentText();
// The question before deleting and its caption ("Anhang löschen").
QString deleteAttachmentQuestion();
QString deleteAttachmentCaption();

// Removes the attachment parts at partIndexes from message. A message left without
// attachments becomes a message of its text alone (one text part: that text as the body;
// no text: an empty plain text), so that it can be written again. False, with the message
// unchanged and error set, when no index is given (noAttachmentSelectedText), when an
// index names no attachment part, or when an attachment that stays has no readable stored
// file (cannotDeleteAttachmentText).
bool deleteAttachments(TIdMessage &message, const QList<int> &partIndexes, QString &error);

// The stored-form lines of message written anew (TKaMsgClient); false with error when it
// cannot be written.
bool writeMessageAnew(TIdMessage &message, QList<QByteArray> &lines, QString &error);

// Both steps on a copy: message and lines change only when the rewritten message could be
// written. On failure error is one of the two texts above.
bool deleteAttachmentsAndWrite(TIdMessage &message, const QList<int> &partIndexes, QList<QByteArray> &lines,
                               QString &error);

} // namespace tarvio
