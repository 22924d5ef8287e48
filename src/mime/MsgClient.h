#pragma once
// The converter between a message object (mime/Message.h) and the lines of a message.
//
// Line forms. The mail files, the restore file of a send and the raw lines kept from a
// fetch hold the *stored form*: a line that begins with "." has a second "." in front
// (as on the POP3 and SMTP connection), and a last line "." (the end mark a fetched
// message may keep) ends the message. A message file from elsewhere (an .eml file) is in
// the *plain form*: lines as they are.
//
// Writing (our own code, byte for byte as the program has always written):
//   QList<QByteArray> lines;
//   TKaMsgClient client(lines);
//   if (!client.WriteMessage(msg)) ... client.LastError()
//   QByteArray stored = JoinLines(lines);           // each line + CR LF
// The send run transmits TransmittedData(msg): the same lines without "Bcc:", dot-stuffed,
// ended by ".\r\n" - exactly the bytes that follow the DATA command's 354 reply.
//
// Reading (GMime parses the structure and decodes; the part list is built here):
//   TKaMsgClient client(lines);                     // lines of one message, stored form
//   client.ReadHeader(msg, ".");
//   client.ReadBody(msg);
// or ReadMessageLines(lines, msg), which also shows delivery reports as plain text and
// drops the parts of a read that the user aborted.

#include "mime/Message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class QIODevice;

namespace tarvio {

enum class LineForm {
    Stored, // dot-stuffed; a last line "." ends the message
    Plain,  // lines as they are
};

// The decode abort flag: one for the process. ReadBody clears it when it starts and
// stops after the current line when it is set (the main window sets it when the user
// stops loading images).
std::atomic<bool> &DecodeAbortFlag();

class TKaMsgClient
{
public:
    // The status kind of status texts (the only kind the converter raises).
    static constexpr int hsStatusText = 5;
    using StatusEvent = std::function<void(TKaMsgClient *sender, int statusKind, const QString &text)>;

    // Works on lines, which the caller owns and keeps alive; the read position starts at 0.
    explicit TKaMsgClient(QList<QByteArray> &lines, LineForm form = LineForm::Stored);

    // Raised with "Sende", "Text wird codiert", "Anlage wird codiert" while writing and
    // " dekodiere %1 von %2" every 5000 body lines (and once at the start) while reading.
    StatusEvent OnStatus;

    // Replaces the lines with the message in the stored form. The message's ContentType
    // becomes the multipart type when it has parts; empty types and encodings of its
    // parts are filled in. False, with LastError(), when the message has exactly one text
    // part and no attachment (the lines then hold the header block) or when an attachment
    // file cannot be read.
    bool WriteMessage(TIdMessage &msg);
    // The same as the send run transmits it: without the "Bcc:" line.
    bool WriteTransmittedMessage(TIdMessage &msg);

    // Reads header lines from the read position into msg.Headers (emptied first) up to
    // and including the first empty line or the line equal to delimiter, and fills the
    // message's fields from them. False when the lines ended first.
    bool ReadHeader(TIdMessage &msg, QByteArrayView delimiter = ".");
    // Reads the rest of the message from the read position: rebuilds msg.MessageParts
    // (or, with msg.NoDecode, only copies the lines into msg.Body).
    void ReadBody(TIdMessage &msg);

    // Whether the last ReadBody stopped because the decode abort flag was set.
    bool Cancelled() const { return m_cancelled; }
    qsizetype Position() const { return m_pos; }
    void SetPosition(qsizetype pos) { m_pos = pos; }
    QString LastError() const { return m_error; }

private:
    bool write(TIdMessage &msg, bool withBcc);
    void status(const QString &text);

    QList<QByteArray> &m_lines;
    LineForm m_form;
    qsizetype m_pos = 0;
    bool m_cancelled = false;
    QString m_error;
    friend class MessageReader;
    friend class MessageWriter;
};

// Fills the message's fields from msg.Headers, as ReadHeader does.
void FillFieldsFromHeaders(TIdMessage &msg);

// Delivery reports are shown as plain text: a ContentType that contains
// "multipart/report" becomes "text/plain; charset=\"ISO-8859-1\"". True when it did.
bool ShowReportAsPlainText(TIdMessage &msg);

// The whole reading of a stored (or plain) message: ReadHeader with ".", the report rule,
// ReadBody. False, with no parts left, when the user aborted the decoding.
bool ReadMessageLines(QList<QByteArray> &lines, TIdMessage &msg, LineForm form = LineForm::Stored,
                      const TKaMsgClient::StatusEvent &onStatus = {});

// The bytes the send run transmits after DATA: the message without "Bcc:", dot-stuffed,
// each line ended by CR LF, then ".\r\n". No value (error in *error) when it cannot be
// written.
std::optional<QByteArray> TransmittedData(TIdMessage &msg, QString *error = nullptr);

// Lines joined, each followed by CR LF (the text of a stored message).
QByteArray JoinLines(const QList<QByteArray> &lines);
// Text split into lines at LF (a CR before it dropped); a last line without LF counts.
QList<QByteArray> SplitLines(QByteArrayView text);
// The same for the rest of a file or device, read in blocks: the whole text is never held
// beside its lines.
QList<QByteArray> ReadLines(QIODevice &device);

// The rule that makes a part of a multipart message an attachment, applied to its
// Content-Type line ("content-type:" and the value; without such a line, the type the
// part has by default): an attachment when the line contains "name" or lacks "text", and
// contains none of "multipart", "message", "attachment" and is not just "content-type:".
// Compared in lower case. A part with a file name is an attachment in any case.
bool isAttachmentTypeLine(QByteArrayView contentTypeLine);

// A file name from a message as the program uses it: its last path component ("/" or
// "\"), made a safe file name; empty when nothing is left.
QString cleanFileNameFromMessage(const QString &name);

// A parameter of a Content-Type value ("charset", "name"), RFC 2231 and RFC 2047
// decoded; empty when absent.
QString contentTypeParameter(const QByteArray &contentType, const char *name);

// The failure of a message with exactly one text part.
QString InvalidTextCountMessage();

} // namespace tarvio
