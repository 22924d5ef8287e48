// tarvio-cli mime: messages as JSON and back, through the program's own reader and writer.
//   mime parse FILE [--stored]   the message in FILE as JSON on standard output
//   mime write [--transmit]      a message from JSON on standard input, written out

#include "cli/Commands.h"

#include "mime/MimeTypes.h"
#include "mime/MsgClient.h"
#include "mime/TextCoding.h"
#include "platform/Text8Bit.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvio::cli {

namespace {

const char kUsage[] =
    "Aufruf: tarvio-cli mime parse DATEI [--stored]\n"
    "        tarvio-cli mime write [--transmit]\n"
    "\n"
    "parse  liest die Nachricht in DATEI (wie eine .eml-Datei: Zeilenenden CR LF oder LF,\n"
    "       Punkte nicht verdoppelt; mit --stored in der gespeicherten Form der Mail-Dateien)\n"
    "       und gibt sie als JSON aus: from, to, cc, bcc, replyTo (Adressen als\n"
    "       {\"name\", \"address\"}), subject, date (ISO 8601 mit Zeitzone), msgId,\n"
    "       priority (0 höchste bis 4 niedrigste), receiptRecipient, contentType und\n"
    "       parts: je Teil kind (\"text\" oder \"attachment\"), contentType, charset,\n"
    "       fileName, contentId, size (Bytes dekodiert; Text mit CR LF je Zeile) und\n"
    "       bei Textteilen text (nach dem Zeichensatz des Teils dekodiert).\n"
    "write  liest dasselbe JSON von der Standardeingabe, dazu body (der Text einer\n"
    "       Nachricht ohne Teile, nach contentTransferEncoding codiert). Textteile haben\n"
    "       contentType und text, Anlagen path (und wahlweise contentType, contentId,\n"
    "       disposition, fileName). Ausgegeben wird die gespeicherte Form, mit --transmit\n"
    "       die Form, die nach DATA gesendet wird (ohne Bcc, mit dem Schlusspunkt).\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf oder ungültiges JSON.";

// ---------------------------------------------------------------------------------------
// parse

QJsonValue addressJson(const TIdEmailAddressItem &item)
{
    // An empty address becomes JSON null rather than an object, so from and receiptRecipient are
    // null when they are absent.
    if (item.IsEmpty())
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("name"), item.Name}, {QStringLiteral("address"), item.Address}};
}

QJsonArray addressesJson(const TIdEmailAddressList &list)
{
    QJsonArray out;
    // Each item goes through addressJson, so an empty item inside a list becomes null in the
    // array.
    for (const TIdEmailAddressItem &item : list)
        out.append(addressJson(item));
    return out;
}

// Decodes with the named charset when Qt knows it. An empty or unknown name falls back to
// decode8Bit.
QString decodeText(const QByteArray &bytes, const QString &charset)
{
    if (!charset.isEmpty()) {
        // The charset name is handed over as Latin-1 bytes; isValid is false for a name Qt does
        // not know.
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return decode8Bit(bytes);
}

QJsonObject partJson(const TIdMessage &msg, int index)
{
    const TIdMessagePart &part = msg.MessageParts[index];
    QByteArray contentType = part.ContentType();
    // The body of a message without MIME structure has the message's type.
    if (index == 0 && part.Headers.IsEmpty() && !(part.AsText() && part.AsText()->HoldsPreamble))
        contentType = msg.ContentType;
    const QString charset = contentTypeParameter(contentType, "charset");
    QJsonObject out{
        {QStringLiteral("kind"), part.IsAttachment() ? QStringLiteral("attachment") : QStringLiteral("text")},
        {QStringLiteral("contentType"), decode8Bit(contentType)},
        {QStringLiteral("charset"), charset},
    };
    QByteArray id = part.ContentId();
    // The angle brackets are stripped only when both are present: "<a@b>" becomes "a@b", while
    // "<a@b" stays as it is.
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    out.insert(QStringLiteral("contentId"), decode8Bit(id));
    // An attachment's size is the size of its stored file on disk; QFileInfo gives 0 for a missing
    // file.
    if (const TIdAttachment *attachment = part.AsAttachment()) {
        out.insert(QStringLiteral("fileName"), attachment->FileName);
        out.insert(QStringLiteral("size"), QFileInfo(attachment->StoredPathName).size());
        return out;
    }
    QByteArray text;
    // The lines are joined with LF for decoding, one LF after every line.
    for (const QByteArray &line : part.AsText()->Body)
        text += line + '\n';
    out.insert(QStringLiteral("fileName"), QString());
    // The size counts every line ending as two bytes: the text already has one LF per line, and
    // Body.size() adds one more per line. For example, lines "ab" and "c" give "ab\nc\n", which is
    // 5 bytes, plus 2, so 7, the length of "ab\r\nc\r\n".
    out.insert(QStringLiteral("size"), text.size() + part.AsText()->Body.size());
    out.insert(QStringLiteral("text"), decodeText(text, charset));
    return out;
}

int parseMessage(Io &io, const QString &path, bool stored)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        io.error(QStringLiteral("Kann %1 nicht lesen: %2").arg(path, file.errorString()));
        return ExitFailure;
    }
    // The file is read into lines and closed before parsing, and the reader works only on those
    // lines.
    QList<QByteArray> lines = ReadLines(file);
    file.close();

    // The message as it is: delivery reports keep their parts here.
    TIdMessage msg;
    // --stored reads the lines in the stored form of the mail files; without it they are read in
    // plain form.
    TKaMsgClient client(lines, stored ? LineForm::Stored : LineForm::Plain);
    client.ReadHeader(msg, ".");
    client.ReadBody(msg);

    QJsonArray parts;
    // Every part is listed, text and attachments alike, in the order the reader stored them.
    for (int i = 0; i < msg.MessageParts.Count(); ++i)
        parts.append(partJson(msg, i));
    const QJsonObject out{
        {QStringLiteral("from"), addressJson(msg.From)},
        {QStringLiteral("to"), addressesJson(msg.Recipients)},
        {QStringLiteral("cc"), addressesJson(msg.CCList)},
        {QStringLiteral("bcc"), addressesJson(msg.BccList)},
        {QStringLiteral("replyTo"), addressesJson(msg.ReplyTo)},
        {QStringLiteral("subject"), msg.Subject},
        {QStringLiteral("date"), msg.Date.isValid() ? QJsonValue(msg.Date.toString(Qt::ISODate)) : QJsonValue::Null},
        {QStringLiteral("msgId"), decode8Bit(msg.MsgId)},
        {QStringLiteral("priority"), msg.Priority},
        {QStringLiteral("receiptRecipient"), addressJson(msg.ReceiptRecipient)},
        {QStringLiteral("contentType"), decode8Bit(msg.ContentType)},
        {QStringLiteral("parts"), parts},
    };
    // The indented JSON is written as raw UTF-8 bytes.
    io.out().write(QJsonDocument(out).toJson(QJsonDocument::Indented));
    return ExitOk;
}

// ---------------------------------------------------------------------------------------
// write

struct Malformed
{
    // The field readers below throw this with a message in German. Only writeMessage catches it
    // and turns it into exit code 2.
    QString text;
};

QString stringField(const QJsonObject &object, const char *key, const QString &where)
{
    // An absent field and a null field both give an empty string; any other type that is not a
    // string throws.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw Malformed{QStringLiteral("%1%2: erwartet wird ein Text.").arg(where, QLatin1String(key))};
    return value.toString();
}

TIdEmailAddressItem addressField(const QJsonValue &value, const QString &where)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw Malformed{QStringLiteral("%1: erwartet wird eine Adresse {\"name\", \"address\"}.").arg(where)};
    const QJsonObject object = value.toObject();
    // Inner fields get the prefix where plus a dot, for example "to[1].name".
    return {stringField(object, "name", where + u'.'), stringField(object, "address", where + u'.')};
}

TIdEmailAddressList addressListField(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw Malformed{QStringLiteral("%1: erwartet wird ein Feld von Adressen.").arg(QLatin1String(key))};
    TIdEmailAddressList list;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(addressField(array.at(i), QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i)));
    return list;
}

// Text as the bytes of the character set the content type names (UTF-8 without one).
QList<QByteArray> textLines(const QString &text, const QByteArray &contentType)
{
    const QString charset = contentTypeParameter(contentType, "charset");
    QByteArray bytes;
    if (!charset.isEmpty()) {
        // A charset name Qt does not know falls back to UTF-8 without any message.
        QStringEncoder encoder(charset.toLatin1().constData());
        if (encoder.isValid())
            bytes = encoder.encode(text);
        else
            bytes = text.toUtf8();
    } else {
        bytes = text.toUtf8();
    }
    // The encoded bytes are split into the line list the message parts hold.
    return SplitLines(bytes);
}

TIdMessage messageFromJson(const QJsonObject &object)
{
    TIdMessage msg;
    // Each field reader throws on a wrong type, so the first bad field aborts building the whole
    // message.
    msg.From = addressField(object.value(QStringLiteral("from")), QStringLiteral("from"));
    msg.Recipients = addressListField(object, "to");
    msg.CCList = addressListField(object, "cc");
    msg.BccList = addressListField(object, "bcc");
    msg.ReplyTo = addressListField(object, "replyTo");
    msg.ReceiptRecipient = addressField(object.value(QStringLiteral("receiptRecipient")), QStringLiteral("receiptRecipient"));
    msg.Subject = stringField(object, "subject", {});
    msg.Organization = stringField(object, "organization", {});
    msg.References = stringField(object, "references", {}).toUtf8();
    msg.ContentType = stringField(object, "contentType", {}).toUtf8();
    msg.ContentTransferEncoding = stringField(object, "contentTransferEncoding", {}).toUtf8();

    const QString date = stringField(object, "date", {});
    if (!date.isEmpty()) {
        // A date that does not parse as ISO 8601 throws. An empty or missing date leaves msg.Date
        // as it is.
        msg.Date = QDateTime::fromString(date, Qt::ISODate);
        if (!msg.Date.isValid())
            throw Malformed{QStringLiteral("date: kein Datum nach ISO 8601: %1").arg(date)};
    }
    const QJsonValue priority = object.value(QStringLiteral("priority"));
    if (!priority.isUndefined() && !priority.isNull()) {
        // A value that is not a number gives -1 and fails the range check; isDouble is tested as
        // well. Only the whole numbers 0 to 4 pass, so 2.5, 5 and "2" all throw.
        const double value = priority.toDouble(-1);
        if (!priority.isDouble() || value < 0 || value > 4 || value != int(value))
            throw Malformed{QStringLiteral("priority: erwartet wird eine Zahl von 0 bis 4.")};
        msg.Priority = int(value);
    }

    const QString body = stringField(object, "body", {});
    // The body is encoded to the content type's charset, joined, encoded by
    // contentTransferEncoding and split into lines again. An empty body leaves msg.Body untouched.
    if (!body.isEmpty())
        msg.Body = SplitLines(EncodeBodyText(msg.ContentTransferEncoding, JoinLines(textLines(body, msg.ContentType))));

    const QJsonValue parts = object.value(QStringLiteral("parts"));
    // A parts value that is present must be an array. If it is absent or null, toArray gives an
    // empty array and the loop does nothing.
    if (!parts.isUndefined() && !parts.isNull() && !parts.isArray())
        throw Malformed{QStringLiteral("parts: erwartet wird ein Feld von Teilen.")};
    const QJsonArray array = parts.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("parts[%1].").arg(i);
        if (!array.at(i).isObject())
            throw Malformed{QStringLiteral("parts[%1]: erwartet wird ein Objekt.").arg(i)};
        const QJsonObject part = array.at(i).toObject();
        const QString kind = stringField(part, "kind", where);
        const QByteArray contentType = stringField(part, "contentType", where).toUtf8();
        const QByteArray encoding = stringField(part, "contentTransferEncoding", where).toUtf8();
        if (kind == u"text") {
            // A text part whose content type names no charset is encoded as UTF-8 by textLines.
            TIdText &text = msg.MessageParts.AddText(contentType, textLines(stringField(part, "text", where), contentType));
            if (!encoding.isEmpty())
                text.SetContentTransferEncoding(encoding);
        } else if (kind == u"attachment") {
            const QString path = stringField(part, "path", where);
            // An attachment needs a path. fileName defaults to the path, and contentType to the
            // type of the path's suffix; "a.pdf" looks up ".pdf".
            if (path.isEmpty())
                throw Malformed{QStringLiteral("%1path: eine Anlage braucht den Pfad ihrer Datei.").arg(where)};
            const QString fileName = stringField(part, "fileName", where);
            TIdAttachment &attachment = msg.MessageParts.AddAttachment(
                fileName.isEmpty() ? path : fileName,
                contentType.isEmpty() ? MimeTypeOfExtension(u'.' + QFileInfo(path).suffix()) : contentType);
            attachment.StoredPathName = path;
            if (!encoding.isEmpty())
                attachment.SetContentTransferEncoding(encoding);
            attachment.ContentDisposition = stringField(part, "disposition", where).toUtf8();
            QByteArray id = stringField(part, "contentId", where).toUtf8();
            if (!id.isEmpty()) {
                // A content id without a leading '<' is wrapped: "img1" becomes "<img1>".
                if (!id.startsWith('<'))
                    id = '<' + id + '>';
                attachment.ExtraHeaders.AddValue("Content-ID", id);
            }
        } else {
            // Any other kind, including a missing one, throws.
            throw Malformed{QStringLiteral("%1kind: \"text\" oder \"attachment\" erwartet.").arg(where)};
        }
    }
    return msg;
}

int writeMessage(Io &io, bool transmit)
{
    // Input that cannot be read as a JSON document counts as a usage error.
    const std::optional<QJsonDocument> input = readJsonInput(io);
    if (!input)
        return ExitUsage;
    const QJsonDocument &document = *input;
    if (!document.isObject()) {
        io.error(QStringLiteral("Erwartet wird ein JSON-Objekt mit der Nachricht."));
        return ExitUsage;
    }
    TIdMessage msg;
    try {
        // Field errors from messageFromJson become exit code 2, with their text printed.
        msg = messageFromJson(document.object());
    } catch (const Malformed &malformed) {
        io.error(malformed.text);
        return ExitUsage;
    }

    QByteArray out;
    // With --transmit the output is the data TransmittedData builds. Otherwise the client writes
    // the message into lines, which are then joined.
    if (transmit) {
        QString error;
        const std::optional<QByteArray> data = TransmittedData(msg, &error);
        if (!data) {
            io.error(error);
            return ExitFailure;
        }
        out = *data;
    } else {
        QList<QByteArray> lines;
        TKaMsgClient client(lines);
        if (!client.WriteMessage(msg)) {
            io.error(client.LastError());
            return ExitFailure;
        }
        out = JoinLines(lines);
    }
    io.out().write(out);
    return ExitOk;
}

} // namespace

int runMime(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    // Both flags are taken before the subcommand is checked, and each is allowed with only one
    // subcommand, so "parse --transmit" and "write --stored" end in the usage error.
    const bool stored = args.takeFlag(QStringLiteral("--stored"));
    const bool transmit = args.takeFlag(QStringLiteral("--transmit"));
    const QStringList &words = args.positional();
    if (words.isEmpty()) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    const QString subcommand = words.first();
    // parse needs exactly one file argument; write takes none.
    if (subcommand == u"parse" && words.size() == 2 && !transmit)
        return parseMessage(io, words.at(1), stored);
    if (subcommand == u"write" && words.size() == 1 && !stored)
        return writeMessage(io, transmit);
    io.error(QStringLiteral("Falscher Aufruf: mime %1\n%2").arg(words.join(u' '), QString::fromUtf8(kUsage)));
    return ExitUsage;
}

} // namespace tarvio::cli
