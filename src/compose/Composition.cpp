/*
 * Turns a composer's fields into an outgoing mail message, and fills composer contents from
 * messages that are answered, forwarded, edited again or acknowledged. One process-wide
 * ComposeGlobals record is reset by beginAnswer, beginEdit or beginComposition. It keeps where the
 * composition came from, which message it answers and where it was last stored, and SaveLocal
 * reads and updates it after each store. BuildMessage clears the message, then runs PrepareHeader,
 * sets the Message-ID, and runs PrepareBody and PrepareAttachments in that order. SetAnswer,
 * setupFromStored and receiptSetup fill a ComposeSetup, which fieldsFromSetup turns back into
 * fields. Header texts pass through cleanFieldText, so CR and LF typed by the user become spaces
 * instead of line breaks.
 */
#include "compose/Composition.h"

#include "accounts/Accounts.h"
#include "addon/AddOnServices.h"
#include "attach/AttachNames.h"
#include "attach/AttachmentList.h"
#include "compose/HtmlDraft.h"
#include "compose/RtfText.h"
#include "compose/WrapLines.h"
#include "htmltext/DecodeHtml.h"
#include "htmltext/HtmlFile.h"
#include "mime/MimeTypes.h"
#include "mime/MsgClient.h"
#include "mime/TextCoding.h"
#include "platform/SafePath.h"
#include "platform/TempDir.h"
#include "platform/Text8Bit.h"
#include "profile/UserSettings.h"
#include "read/MessageDisplay.h"
#include "store/MailStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace tarvio {

namespace {

// Looks up translations under the fixed context "Composition", since these free functions have no
// QObject to supply one.
QString tr(const char *text)
{
    return QCoreApplication::translate("Composition", text);
}

// Lines separated by "\n", "\r\n" or "\r" as CR LF text.
QString crlfText(const QString &text)
{
    return withLineEnds(text, u"\r\n");
}

// The charset a text is written in and its bytes.
struct EncodedText
{
    // MIME charset name that matches how bytes were produced, either ISO-8859-1 or UTF-8.
    QByteArray charset;
    QByteArray bytes;
};

// Uses ISO-8859-1 when withinLatin1 accepts every character and UTF-8 otherwise. For example,
// "Grüße" stays Latin-1, while a text with a euro sign is sent as UTF-8.
EncodedText encodeText(const QString &text)
{
    if (withinLatin1(text))
        return {QByteArrayLiteral("ISO-8859-1"), text.toLatin1()};
    return {QByteArrayLiteral("UTF-8"), text.toUtf8()};
}

QByteArray plainContentType(const QByteArray &charset)
{
    // For example, charset UTF-8 gives text/plain; charset="UTF-8" with the name in quotes.
    return "text/plain; charset=\"" + charset + '"';
}

// Any charset other than UTF-8 yields a bare "text/html" with no charset parameter.
QByteArray htmlContentType(const QByteArray &charset)
{
    // The walker writes plain ISO-8859-1 (numeric references for everything else); only a
    // loaded HTML file may need more.
    return charset == "UTF-8" ? QByteArrayLiteral("text/html; charset=\"UTF-8\"") : QByteArrayLiteral("text/html");
}

QString joinedHtml(const QStringList &lines)
{
    // Reverse of htmlLinesOf, except that trailing empty lines removed there do not come back.
    return lines.join(QLatin1String("\r\n"));
}

QStringList htmlLinesOf(const QString &html)
{
    // Splits only on CR LF, so callers normalise line ends first; a lone LF would stay inside a
    // line.
    QStringList lines = html.split(QLatin1String("\r\n"));
    // Trailing empty lines are dropped, so "a\r\nb\r\n" gives ["a","b"] rather than a final empty
    // entry.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TIdEmailAddressList addressList(const QString &text)
{
    // The text is cleaned before parsing, so line breaks and tabs inside a field become spaces
    // between addresses.
    return TIdEmailAddressList::FromText(cleanFieldText(text));
}

} // namespace

ComposeGlobals &composeGlobals()
{
    // Function-local static: a single instance is created on first call and shared by every begin
    // function and by the storing functions.
    static ComposeGlobals globals;
    return globals;
}

// Starts answering or forwarding. It records the origin row and folder and the message that will
// get an answered or forwarded icon. SavedRecord is cleared so that a later save removes nothing
// left from an earlier composition.
void beginAnswer(quint8 answerMode, const RecordRef &position, int row, TOrdnerData *folder)
{
    auto &g = composeGlobals();
    g.AnswerMode = answerMode;
    g.ComposeOrigin.Clear();
    g.ComposeOrigin.Position = position;
    g.ComposeOrigin.Row = row;
    g.ComposeOrigin.Folder = folder;
    g.AnsweredItem.Position = position;
    g.AnsweredItem.Folder = folder;
    // Forwarding gets its own icon; every other mode passed here gets the answered icon.
    g.AnsweredItem.Icon = answerMode == amForward ? kIconForwarded : kIconAnswered;
    g.SavedRecord.Clear();
}

// Edit is set so that removeCompositionRecord deletes the edited stored message once its new
// version is saved. The mode amNew and a cleared AnsweredItem mean the edit answers nothing.
void beginEdit(const RecordRef &position, int row, TOrdnerData *folder)
{
    auto &g = composeGlobals();
    g.ComposeOrigin.Clear();
    g.ComposeOrigin.Edit = true;
    g.ComposeOrigin.Position = position;
    g.ComposeOrigin.Row = row;
    g.ComposeOrigin.Folder = folder;
    g.AnswerMode = amNew;
    g.AnsweredItem.Clear();
    g.SavedRecord.Clear();
}

// Only the answer mode is kept; origin, answered item and saved record are all cleared.
void beginComposition(quint8 answerMode)
{
    auto &g = composeGlobals();
    g.AnswerMode = answerMode;
    g.ComposeOrigin.Clear();
    g.AnsweredItem.Clear();
    g.SavedRecord.Clear();
}

QString ComposeAttachment::caption() const
{
    // Only the file name, without directory; for example, "/tmp/x/report.pdf" gives "report.pdf".
    return QFileInfo(path).fileName();
}

// Copies the four encoding and wrapping settings; programVersion is not taken from the settings.
ComposeOptions ComposeOptions::fromSettings(const UserSettings &settings)
{
    ComposeOptions options;
    options.plainEncodingIndex = settings.SendPlainMimetypIndex;
    options.htmlEncodingIndex = settings.SendHtmlMimetypIndex;
    options.activateLineLength = settings.ActivateLineLength;
    options.lineLength = settings.LineLength;
    return options;
}

// Normal, and any value not listed, falls through to mpNormal.
int priorityValue(PriorityChoice choice)
{
    switch (choice) {
    case PriorityChoice::High:
        return mpHigh;
    case PriorityChoice::Low:
        return mpLow;
    case PriorityChoice::Normal:
        break;
    }
    return mpNormal;
}

// Works by comparison rather than exact match: every value below mpNormal, mpHighest included,
// counts as High, and every value above it counts as Low.
PriorityChoice priorityChoiceOf(int priority)
{
    if (priority < mpNormal)
        return PriorityChoice::High;
    if (priority > mpNormal)
        return PriorityChoice::Low;
    return PriorityChoice::Normal;
}

QByteArray newMessageId(const QString &address)
{
    QString domain = address.section(u'@', 1).trimmed().toLower();
    static const QRegularExpression safeDomain(QStringLiteral("^[a-z0-9.-]+$"));
    if (domain.isEmpty() || !safeDomain.match(domain).hasMatch())
        domain = QStringLiteral("tarvio.invalid");
    return '<' + QUuid::createUuid().toByteArray(QUuid::Id128) + '@' + domain.toLatin1() + '>';
}

// Leading space included; the version string is appended as given.
QString htmlTitle(const QString &programVersion)
{
    return QStringLiteral(" Tarvio Version:") + programVersion;
}

// --- building ----------------------------------------------------------------------------

void PrepareHeader(TIdMessage &msg, const TKonto &account, const ComposeFields &fields)
{
    // Every text field is cleaned before it goes into the header. ReplyTo is set only when the
    // account has a non-blank one. Priority is clamped to the range mpHighest..mpLowest. A receipt
    // request points back at the sender's own From address; without one, an empty item is
    // assigned.
    msg.From.Address = cleanFieldText(account.Address);
    msg.From.Name = cleanFieldText(account.SenderName);
    if (!account.ReplyTo.trimmed().isEmpty())
        msg.ReplyTo = addressList(account.ReplyTo);
    msg.Recipients = addressList(fields.to);
    msg.CCList = addressList(fields.cc);
    msg.BccList = addressList(fields.bcc);
    msg.Subject = cleanFieldText(fields.subject);
    msg.Priority = std::clamp(fields.priority, int(mpHighest), int(mpLowest));
    msg.ReceiptRecipient = fields.receipt ? msg.From : TIdEmailAddressItem();
}

namespace {

// The plain text the message carries: CR LF lines; for sending with the signature and
// wrapped.
QString outgoingText(const ComposeFields &fields, const ComposeOptions &options, bool store, bool withSignature)
{
    // Wrapping is skipped when storing, so a saved draft keeps the user's own lines. When the
    // line-length setting is off, 0 is passed to WrapLines. The signature follows the text after
    // one CR LF.
    QString text = crlfText(fields.text);
    if (withSignature)
        text += QLatin1String("\r\n") + crlfText(fields.signatureText);
    if (!store)
        text = WrapLines(text, options.activateLineLength ? options.lineLength : 0);
    return text;
}

// A text part with decoded lines (the writer encodes them).
TIdText &addTextPart(TIdMessage &msg, const QByteArray &contentType, const QByteArray &encoding,
                     const QByteArray &bytes)
{
    TIdText &part = msg.MessageParts.AddText(contentType, SplitLines(bytes));
    part.SetContentTransferEncoding(encoding);
    return part;
}

// The editor's document is cloned, so adding the signature never changes what the user sees.
// Without a document, the plain text is loaded with LF line ends. The signature goes into a new
// block at the end, its lines separated by paragraph separators, and the converted HTML comes back
// split into CR LF lines.
QStringList convertedHtml(const ComposeFields &fields, const ComposeOptions &options, bool withSignature)
{
    std::unique_ptr<QTextDocument> document;
    if (fields.document) {
        document.reset(fields.document->clone());
    } else {
        document = std::make_unique<QTextDocument>();
        document->setPlainText(withLineEnds(fields.text, u"\n"));
    }
    if (withSignature) {
        QTextCursor cursor(document.get());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(withLineEnds(fields.signatureText, QString(QChar::ParagraphSeparator)));
    }
    return htmlLinesOf(RtfToHtml(*document, htmlTitle(options.programVersion), fields.font));
}

// The one text of a message without alternatives: its own part beside attachments (as the
// message's body the writer would give it a bare "text/plain" and lose its charset), else
// the message's body, encoded here, with its MIME version line.
void putSingleText(TIdMessage &msg, const QByteArray &contentType, const QByteArray &encoding, QByteArray bytes,
                   bool inPart)
{
    if (inPart) {
        addTextPart(msg, contentType, encoding, bytes);
        return;
    }
    msg.ContentType = contentType;
    msg.ContentTransferEncoding = encoding;
    msg.ExtraHeaders.Add("MIME-Version: 1.0");
    // Makes the last line end in CR LF before encoding; an empty body stays empty.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += "\r\n";
    msg.Body = SplitLines(EncodeBodyText(encoding, bytes));
}

} // namespace

void PrepareBody(TIdMessage &msg, ComposeFields &fields, const ComposeOptions &options, bool store)
{
    // The signature is added only when sending rather than storing, only for formats other than
    // pure HTML, only when the option is on and only when there is signature text.
    const bool withSignature =
        !store && fields.format != sfHtml && fields.signatureOnSend && !fields.signatureText.isEmpty();
    // With attachments, the single text of a plain or pure HTML message goes into its own part
    // instead of the message body.
    const bool inPart = !fields.attachments.isEmpty();
    auto &globals = composeGlobals();

    switch (fields.format) {
    case sfTextAndHtml: {
        // Existing htmlLines, for example from a loaded HTML file, take precedence over converting
        // the document; the lines used are also kept in the shared globals.
        QStringList html = fields.htmlLines.isEmpty() ? convertedHtml(fields, options, withSignature) : fields.htmlLines;
        globals.HtmlLines = html;
        // The plain part comes first and the HTML part second. Each picks its charset on its own,
        // so plain Latin-1 next to UTF-8 HTML is possible.
        msg.ContentType = "multipart/alternative;";
        const EncodedText plain = encodeText(outgoingText(fields, options, store, withSignature));
        addTextPart(msg, plainContentType(plain.charset), TransferEncodingOfIndex(options.plainEncodingIndex),
                    plain.bytes);
        const EncodedText markup = encodeText(joinedHtml(html));
        addTextPart(msg, htmlContentType(markup.charset), TransferEncodingOfIndex(options.htmlEncodingIndex),
                    markup.bytes);
        break;
    }
    case sfHtml: {
        // Pure HTML uses htmlLines exactly as given: no conversion and no signature.
        globals.HtmlLines = fields.htmlLines;
        const EncodedText markup = encodeText(joinedHtml(fields.htmlLines));
        putSingleText(msg, htmlContentType(markup.charset), TransferEncodingOfIndex(options.htmlEncodingIndex),
                      markup.bytes, inPart);
        break;
    }
    // Covers sfText and any other format value.
    default: {
        const EncodedText plain = encodeText(outgoingText(fields, options, store, withSignature));
        putSingleText(msg, plainContentType(plain.charset), TransferEncodingOfIndex(options.plainEncodingIndex),
                      plain.bytes, inPart);
        break;
    }
    }
}

// Every path is checked before anything is added, so one missing file leaves the message without
// attachment parts. Each out-pointer may be null. sizeEstimate starts at 0 even when there is
// nothing to attach.
bool PrepareAttachments(TIdMessage &msg, const ComposeFields &fields, QString *error, QString *zipPath,
                        qint64 *sizeEstimate)
{
    if (sizeEstimate)
        *sizeEstimate = 0;
    if (fields.attachments.isEmpty())
        return true;
    for (const ComposeAttachment &item : fields.attachments) {
        // isFile is false both for missing paths and for directories.
        if (!QFileInfo(item.path).isFile()) {
            if (error)
                *error = tr("Die Anlage %1 wurde nicht gefunden.").arg(item.path);
            return false;
        }
    }

    if (fields.zip) {
        const QString dir = privateTempDir();
        if (dir.isEmpty()) {
            if (error)
                *error = tr("Das temporäre Verzeichnis kann nicht angelegt werden.");
            return false;
        }
        const QString path = uniquePathInside(dir, QStringLiteral("Tarvio-Anhang.zip"));
        QStringList files;
        for (const ComposeAttachment &item : fields.attachments)
            files.append(item.path);
        const AddOnResult<> packed = addOnServices().ZipFiles(path, files);
        if (!packed.ok()) {
            // Removes whatever the packer may have left at the path before reporting failure.
            QFile::remove(path);
            if (error) {
                *error = tr("Die Anlagen konnten nicht gepackt werden.");
                // The add-on's own message is preferred; a note that packing is unavailable is
                // added only when there is no such message.
                if (!packed.error().isEmpty())
                    *error += QLatin1Char('\n') + packed.error();
                else if (!packed.isAvailable())
                    *error += QLatin1Char('\n') + tr("Das Packen von Dateien ist nicht verfügbar.");
            }
            return false;
        }
        // All files travel as one archive attachment, whose path is also reported through zipPath.
        msg.MessageParts.AddAttachment(path, MimeTypeOfExtension(QStringLiteral(".zip")));
        if (zipPath)
            *zipPath = path;
        if (sizeEstimate)
            *sizeEstimate = std::llround(double(QFileInfo(path).size()) * 1.4);
        return true;
    }

    for (const ComposeAttachment &item : fields.attachments) {
        const QFileInfo info(item.path);
        // The extension keeps a leading dot, or is empty when there is none. QFileInfo::suffix
        // takes only the last part, so "data.tar.gz" gives ".gz".
        const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        TIdAttachment &part = msg.MessageParts.AddAttachment(item.path, MimeTypeOfExtension(extension));
        // An item with a content ID becomes an inline part whose Content-ID is the cleaned ID
        // wrapped in angle brackets.
        if (!item.contentId.isEmpty()) {
            part.ContentDisposition = "inline";
            part.ExtraHeaders.SetValue("Content-ID", '<' + cleanHeaderBytes(item.contentId.toUtf8()) + '>');
        }
        if (sizeEstimate)
            *sizeEstimate += std::llround(double(info.size()) * 1.4);
    }
    return true;
}

BuildResult BuildMessage(TIdMessage &msg, ComposeFields &fields, const TKonto &account, const ComposeOptions &options,
                         bool store)
{
    BuildResult result;
    // Clearing first means no header or part from an earlier build of the same message object
    // survives.
    msg.Clear();
    PrepareHeader(msg, account, fields);
    // A stored ID, such as that of an edited draft, is kept unless it is empty or contains a space
    // after cleaning; then a new one is made from the account's domain.
    QByteArray id = cleanHeaderBytes(fields.messageId).trimmed();
    if (id.isEmpty() || id.contains(' '))
        id = newMessageId(account.Address);
    msg.MsgId = id;
    msg.ExtraHeaders.SetValue("Message-ID", id);
    PrepareBody(msg, fields, options, store);
    // On failure only the parts are cleared; ok stays false and error, zipPath and sizeEstimate
    // hold what PrepareAttachments wrote.
    if (!PrepareAttachments(msg, fields, &result.error, &result.zipPath, &result.sizeEstimate)) {
        msg.MessageParts.Clear();
        return result;
    }
    result.ok = true;
    return result;
}

// --- storing -----------------------------------------------------------------------------

SaveResult SaveLocal(MailStore &store, TOrdnerData &folder, TIdMessage &msg, ComposeFields &fields,
                     const TKonto &account, const ComposeOptions &options, TOrdnerData *outbox, bool automatic)
{
    // Pure HTML is refused before anything is built. Otherwise the message is built with store
    // set, so it has no signature and no wrapping, and is then appended to the folder. The shared
    // globals are updated only after the append succeeds.
    SaveResult result;
    if (fields.format == sfHtml) {
        result.error = tr("Nachrichten im reinen HTML-Format können nur sofort versendet werden.");
        return result;
    }
    const BuildResult built = BuildMessage(msg, fields, account, options, true);
    if (!built.ok) {
        result.error = built.error;
        return result;
    }
    // A negative offset signals failure; on success, result.where receives the stored position
    // used below.
    const qint64 offset = store.AppendMessage(folder, msg, account.Konto, 0, &result.where);
    if (offset < 0) {
        result.error = store.lastError().isEmpty() ? tr("Die Nachricht konnte nicht gespeichert werden.")
                                                   : store.lastError();
        return result;
    }
    // The folder's message counter is kept in step with the append.
    ++folder.MessageCount;
    result.ok = true;

    auto &globals = composeGlobals();
    // The answered message is marked once the answer waits in the outbox.
    if (outbox && &folder == outbox)
        result.markedFolder = markAnsweredMessage(store);
    // The record this composition stored before (or the stored message it edits) goes now
    // that the new one is safely there.
    result.replacedFolder = removeCompositionRecord(store);
    // From now on, removeCompositionRecord targets SavedRecord, the copy just written, so each
    // later save replaces the previous one: save 1 lands at A, and save 2 writes B and then
    // removes A.
    globals.ComposeOrigin.Edit = false;
    globals.SavedRecord.Position = result.where;
    globals.SavedRecord.Folder = &folder;
    // A manual save points the origin at this folder and resets the mode to amNew; an automatic
    // save keeps both.
    if (!automatic) {
        globals.ComposeOrigin.Folder = &folder;
        globals.AnswerMode = amNew;
    }
    return result;
}

TOrdnerData *markAnsweredMessage(MailStore &store)
{
    const auto &globals = composeGlobals();
    // Needs a mode between amAnswer and amForward in enum order and a known origin folder. It
    // returns the folder whose reply mark was added, or null.
    if (globals.AnswerMode < amAnswer || globals.AnswerMode > amForward || !globals.ComposeOrigin.Folder)
        return nullptr;
    ReplyJob job;
    job.kind = globals.AnswerMode;
    job.position = globals.ComposeOrigin.Position;
    job.folder = globals.ComposeOrigin.Folder;
    return store.AddReplyMark(job) ? globals.ComposeOrigin.Folder : nullptr;
}

TOrdnerData *removeCompositionRecord(MailStore &store)
{
    const auto &globals = composeGlobals();
    DeleteJob job;
    // An edited stored message takes precedence over the record this composition saved itself;
    // with neither, nothing is removed and null is returned.
    if (globals.ComposeOrigin.Edit) {
        job.position = globals.ComposeOrigin.Position;
        job.folder = globals.ComposeOrigin.Folder;
    } else if (globals.SavedRecord.Folder) {
        job.position = globals.SavedRecord.Position;
        job.folder = globals.SavedRecord.Folder;
    }
    if (!job.folder)
        return nullptr;
    job.pending = true;
    // The folder's own counters follow, whichever folder the main window shows.
    return store.MarkDeletedByJob(job, job.folder) ? job.folder : nullptr;
}

// --- header check ------------------------------------------------------------------------

HeaderProblem checkHeader(const QString &to, const QString &subject, bool askSubject)
{
    // Checks run in a fixed order (recipient, address format, subject), and the first problem
    // found is returned.
    if (to.trimmed().isEmpty())
        return HeaderProblem::NoRecipient;
    bool wrong = !mailAddressesLookValid(to);
    if (!wrong) {
        for (const TIdEmailAddressItem &item : TIdEmailAddressList::FromText(to)) {
            // A comma inside a parsed name is reported as a format problem, because commas
            // separate the addresses in the field.
            if (item.Name.contains(u',')) {
                wrong = true;
                break;
            }
        }
    }
    if (wrong)
        return HeaderProblem::AddressFormat;
    if (askSubject && subject.trimmed().isEmpty())
        return HeaderProblem::NoSubject;
    return HeaderProblem::None;
}

QString addressFormatWarning()
{
    // Lines are joined with CR LF and include an example address in the expected name <address>
    // form.
    return tr("Mailadressformat ist vermutlich falsch.") + QLatin1String("\r\n") +
           tr("Gültige Adressen sind zum Beispiel: ") + QStringLiteral("Erika Muster <erika.muster@example.de>") +
           QLatin1String("\r\n") +
           tr("Kommata dienen als Trennzeichen zwischen mehreren eMail-Adressen\r\nund dürfen deshalb nicht "
              "Bestandteil des Names sein.\r\nWollen Sie den Eintrag korrigieren?");
}

// --- set-ups -----------------------------------------------------------------------------

ComposeFields fieldsFromSetup(const ComposeSetup &setup)
{
    // Copies the set-up fields one by one; richHtml is not among them, and signature, document,
    // font and zip are left as ComposeFields sets them.
    ComposeFields fields;
    fields.account = setup.account;
    fields.to = setup.to;
    fields.cc = setup.cc;
    fields.bcc = setup.bcc;
    fields.subject = setup.subject;
    fields.format = setup.format;
    fields.text = setup.body;
    fields.htmlLines = setup.htmlLines;
    fields.attachments = setup.attachments;
    fields.priority = setup.priority;
    fields.receipt = setup.receipt;
    fields.messageId = setup.messageId;
    return fields;
}

QStringList htmlFileLines(const QByteArray &bytes)
{
    // Decodes the file's bytes to text, makes every line end CR LF and then splits with trailing
    // empty lines removed.
    return htmlLinesOf(withLineEnds(decodeHtmlBytes(bytes), u"\r\n"));
}

// Tab, CR and LF become spaces, as do the Unicode line and paragraph separators. Other C0
// controls, DEL and the C1 range 0x80–0x9F are dropped. For example, "Hi\r\nthere" followed by a
// bell character gives "Hi  there", with one space for each of CR and LF.
QString cleanFieldText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\t')
            out += u' ';
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            continue;
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += u' ';
        else
            out += c;
    }
    return out;
}

QString answerSubject(const QString &subject, const QString &prefix)
{
    const QString clean = cleanFieldText(subject);
    // The check is case-sensitive and matches anywhere: "Re: x" stays as it is, while "RE: x"
    // becomes "Re: RE: x".
    if (clean.contains(prefix))
        return clean;
    return prefix + clean;
}

QString answerAddressText(const TIdEmailAddressItem &item)
{
    const QString name = cleanFieldText(item.Name).replace(u',', u' ').trimmed();
    const QString address = cleanFieldText(item.Address).trimmed();
    if (name.isEmpty())
        return address;
    return name + u'<' + address + u'>';
}

QString answerAddressListText(const TIdEmailAddressList &list)
{
    // Items with blank addresses are skipped, and the rest are joined by a bare comma.
    QStringList parts;
    for (const TIdEmailAddressItem &item : list) {
        if (!item.Address.trimmed().isEmpty())
            parts.append(answerAddressText(item));
    }
    return parts.join(u',');
}

QString QuoteLines(const QString &text, bool stripSign, bool showQuoted)
{
    // The text is normalised to CR LF, so all three kinds of line end split alike.
    QStringList lines = crlfText(text).split(QLatin1String("\r\n"));
    if (stripSign) {
        // Everything from the first line that is exactly "-- " onward is cut. With both options
        // set, "Hi\r\n\r\n-- \r\nSig" gives ">Hi\r\n".
        const qsizetype at = lines.indexOf(QStringLiteral("-- "));
        if (at >= 0)
            lines = lines.mid(0, at);
    }
    if (showQuoted) {
        for (QString &line : lines) {
            // Empty lines get no '>', and quoted lines get no space after it.
            if (!line.isEmpty())
                line.prepend(u'>');
        }
    }
    return lines.join(QLatin1String("\r\n"));
}

QString quoteHeader(quint8 answerMode, const TIdMessage &message, const QString &dateText)
{
    // Forwarded headers are not quoted; answers prefix each header line with '>'.
    const QString q = answerMode == amForward ? QString() : QStringLiteral(">");
    QStringList lines;
    // Two empty lines come first, leaving room for the reply above the quoted header.
    lines << QString() << QString();
    lines << tr("%1Betreff : %2").arg(q, cleanFieldText(message.Subject));
    lines << tr("%1Gesendet: %2").arg(q, dateText);
    if (answerMode == amAnswerAll)
        lines << tr("%1Kopie: %2").arg(q, cleanFieldText(message.CCList.Text()));
    lines << q + QStringLiteral("An : \"") + cleanFieldText(message.Recipients.Text()) + u'"';
    lines << q + QStringLiteral("Von: \"") + cleanFieldText(message.From.Text()) + u'"';
    lines << QString();
    lines << q + QStringLiteral("----- Original Message -----");
    return lines.join(QLatin1String("\r\n"));
}

// Keeps list order and drops items whose trimmed address is blank or equals an own address
// regardless of case. Blank own addresses match nothing. Duplicates are not removed here.
TIdEmailAddressList answerAllList(const TIdEmailAddressList &list, const QStringList &ownAddresses)
{
    TIdEmailAddressList kept;
    for (const TIdEmailAddressItem &item : list) {
        const QString address = item.Address.trimmed();
        if (address.isEmpty())
            continue;
        bool own = false;
        for (const QString &mine : ownAddresses) {
            if (!mine.trimmed().isEmpty() && address.compare(mine.trimmed(), Qt::CaseInsensitive) == 0) {
                own = true;
                break;
            }
        }
        if (!own)
            kept.append(item);
    }
    return kept;
}

// The first account marked as standard wins; otherwise the first account; with no accounts, an
// empty name.
QString standardAccountName(const QList<TKonto> &accounts)
{
    for (const TKonto &account : accounts) {
        if (account.IsStandard)
            return account.Konto;
    }
    return accounts.isEmpty() ? QString() : accounts.first().Konto;
}

// The name must match exactly, case included. The returned pointer points into accounts and is
// valid only while that list is unchanged.
const TKonto *findAccount(const QList<TKonto> &accounts, const QString &name)
{
    for (const TKonto &account : accounts) {
        if (account.Konto == name)
            return &account;
    }
    return nullptr;
}

QString answerAccount(const TIdMessage &message, const QString &rowAccount, const QList<TKonto> &accounts)
{
    QString found;
    for (const TIdEmailAddressItem &recipient : message.Recipients) {
        for (const TKonto &account : accounts) {
            // Addresses are compared trimmed and without regard to case; accounts without an
            // address never match.
            if (!account.Address.isEmpty() &&
                recipient.Address.trimmed().compare(account.Address.trimmed(), Qt::CaseInsensitive) == 0) {
                found = account.Konto; // the last recipient that matches wins
                break;
            }
        }
    }
    if (!found.isEmpty())
        return found;
    // The row's account is used only if it still exists; otherwise the standard account is used.
    if (findAccount(accounts, rowAccount))
        return rowAccount;
    return standardAccountName(accounts);
}

// Copies each stored attachment file into one new subfolder of the private temp directory, created
// on the first usable attachment. Unnamed parts, parts without a stored file and failed copies are
// skipped. If the folder cannot be made, the items collected so far are returned.
QList<ComposeAttachment> GetMailOutAttachMents(const TIdMessage &message)
{
    QList<ComposeAttachment> items;
    QString dir;
    QSet<QString> taken;
    for (const auto &part : message.MessageParts) {
        const TIdAttachment *attachment = part->AsAttachment();
        if (!attachment)
            continue;
        const QString name = CleanFileName(cleanFileNameFromMessage(attachment->FileName));
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString source = attachment->StoredPathName;
        if (source.isEmpty() || !QFileInfo(source).isFile())
            continue;
        if (dir.isEmpty()) {
            const QString base = privateTempDir();
            if (base.isEmpty())
                return items;
            // One folder per set-up: names of this message never meet those of another.
            const QString folder = QFileInfo(privateTempFilePath()).fileName() + QStringLiteral(".fwd");
            if (!QDir(base).mkpath(folder))
                return items;
            dir = QDir(base).filePath(folder);
        }
        // Names count as taken regardless of case, so "a.pdf" and "A.PDF" land in different files.
        const QString target = uniquePathInside(dir, name, [&taken](const QString &path) {
            return taken.contains(QFileInfo(path).fileName().toLower());
        });
        // The name is reserved even when the copy below fails.
        taken.insert(QFileInfo(target).fileName().toLower());
        if (!QFile::copy(source, target))
            continue;
        // Copies are readable and writable by the owner only.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ComposeAttachment item;
        item.path = target;
        if (attachment->ContentDisposition.toLower().contains("inline")) {
            // Angle brackets are stripped here; PrepareAttachments adds them back when the message
            // is sent.
            QByteArray id = attachment->ContentId().trimmed();
            if (id.startsWith('<'))
                id.remove(0, 1);
            if (id.endsWith('>'))
                id.chop(1);
            item.contentId = cleanFieldText(QString::fromUtf8(id));
        }
        items.append(item);
    }
    return items;
}

ComposeSetup SetAnswer(quint8 answerMode, const TIdMessage &message, const QString &previewText,
                       const QString &rowAccount, const QList<TKonto> &accounts, const AnswerOptions &options,
                       const QString &dateText)
{
    ComposeSetup setup;
    // An HTML forward returns early with only format, HTML lines and account set: no subject,
    // recipients or attachments.
    if (answerMode == amForward && message.ContentType.contains("text/html")) {
        // An HTML message is forwarded as it is: nothing else is filled.
        setup.format = sfHtml;
        setup.htmlLines = htmlLinesOf(crlfText(GetHtmlBody(message)));
        setup.account = answerAccount(message, rowAccount, accounts);
        return setup;
    }

    QString text = previewText;
    // Only answers fall back to text decoded from the HTML body; a forward with empty preview text
    // quotes nothing.
    if ((answerMode == amAnswer || answerMode == amAnswerAll) && text.isEmpty())
        text = DecodeHtml(GetHtmlBody(message));
    QString body = QuoteLines(text, options.stripSign, options.showQuoted);
    // The quote header is left out when templateMarker is set.
    if (!options.templateMarker)
        body = quoteHeader(answerMode, message, dateText) + QLatin1String("\r\n") + body;
    for (const auto &part : message.MessageParts) {
        const TIdAttachment *attachment = part->AsAttachment();
        // Each remaining named attachment is listed as a "<<< name >>>" line under the quoted
        // text; embedded parts are not listed.
        if (!attachment || IsEmbeddedPart(*attachment))
            continue;
        const QString caption = CleanFileName(cleanFileNameFromMessage(attachment->FileName));
        if (!caption.isEmpty())
            body += QLatin1String("\r\n<<< ") + caption + QLatin1String(" >>>");
    }
    setup.body = body;
    setup.account = answerAccount(message, rowAccount, accounts);

    QStringList own;
    // Every account address counts as the user's own when answering all.
    for (const TKonto &account : accounts)
        own.append(account.Address);

    switch (answerMode) {
    case amAnswer:
        // Reply-To is used only when the option allows it and the message has one; otherwise the
        // answer goes to From.
        if (options.availReplyTo && !message.ReplyTo.isEmpty())
            setup.to = answerAddressListText(message.ReplyTo);
        else
            setup.to = answerAddressText(message.From);
        setup.subject = answerSubject(message.Subject, QStringLiteral("Re: "));
        break;
    case amAnswerAll: {
        TIdEmailAddressList to;
        // The sender is the first one an answer to all goes to (unless it is the user).
        if (!message.From.Address.trimmed().isEmpty())
            to.append(message.From);
        to.append(message.Recipients);
        to = answerAllList(to, own);
        // Each address once.
        TIdEmailAddressList unique;
        QSet<QString> seen;
        for (const TIdEmailAddressItem &item : std::as_const(to)) {
            if (!seen.contains(item.Address.trimmed().toLower())) {
                seen.insert(item.Address.trimmed().toLower());
                unique.append(item);
            }
        }
        TIdEmailAddressList cc;
        // Cc entries already present in To are dropped, via the same seen set.
        for (const TIdEmailAddressItem &item : answerAllList(message.CCList, own)) {
            if (!seen.contains(item.Address.trimmed().toLower())) {
                seen.insert(item.Address.trimmed().toLower());
                cc.append(item);
            }
        }
        setup.to = answerAddressListText(unique);
        setup.cc = answerAddressListText(cc);
        setup.subject = answerSubject(message.Subject, QStringLiteral("Re: "));
        break;
    }
    case amForward:
        // A forward copies the attachments but leaves recipients empty.
        setup.attachments = GetMailOutAttachMents(message);
        setup.subject = answerSubject(message.Subject, QStringLiteral("Fw: "));
        break;
    // Other modes get only body and account.
    default:
        break;
    }
    return setup;
}

namespace {

// Our own formatted draft: an HTML part that names the composer as its generator.
QString ownDraftHtml(const TIdMessage &message)
{
    const QString html = GetHtmlBody(message);
    // An HTML body not recognised as composed here yields an empty string.
    return isComposedHtml(html) ? html : QString();
}

} // namespace

// Fills the composer from a stored message, taking its header fields back as stored. Bcc falls
// back to the raw header when the parsed list is empty. Format depends on whether any non-preamble
// text part is HTML.
ComposeSetup setupFromStored(const TIdMessage &message, const QString &previewText, const QString &rowAccount)
{
    ComposeSetup setup;
    setup.account = rowAccount;
    setup.to = message.Recipients.Text();
    setup.cc = message.CCList.Text();
    TIdEmailAddressList bcc = message.BccList;
    if (bcc.isEmpty() && message.Headers.Has("Bcc"))
        bcc = TIdEmailAddressList::FromHeader(message.Headers.Values("Bcc"));
    setup.bcc = bcc.Text();
    setup.subject = cleanFieldText(message.Subject);
    setup.priority = message.Priority;
    // A receipt counts as requested whenever a receipt recipient is present.
    setup.receipt = !message.ReceiptRecipient.IsEmpty();
    setup.messageId = message.MsgId;

    bool hasHtml = false;
    for (const auto &part : message.MessageParts) {
        if (const TIdText *text = part->AsText(); text && !text->HoldsPreamble &&
                                                  text->ContentType().toLower().contains("html"))
            hasHtml = true;
    }
    setup.format = hasHtml ? sfTextAndHtml : sfText;

    QString body = previewText;
    // A draft of the Windows version keeps its first text part in rich-text form.
    for (const auto &part : message.MessageParts) {
        const TIdText *text = part->AsText();
        if (!text || text->HoldsPreamble)
            continue;
        const QByteArray joined = JoinLines(text->Body);
        if (isRichTextDocument(joined))
            body = RtfToPlainText(joined);
        // Only the first non-preamble text part is checked; otherwise the preview text stays the
        // body.
        break;
    }
    // A message without parts has its own body checked for rich text instead.
    if (message.MessageParts.IsEmpty() && isRichTextDocument(JoinLines(message.Body)))
        body = RtfToPlainText(JoinLines(message.Body));
    setup.body = crlfText(body);
    // richHtml is set only for formatted drafts; otherwise it gets the empty result of
    // ownDraftHtml.
    if (hasHtml)
        setup.richHtml = ownDraftHtml(message);
    setup.attachments = GetMailOutAttachMents(message);
    return setup;
}

QString ReceiptText(const TKonto &account, const QDateTime &now)
{
    // Takes the account's sender name and address, and the time in the system locale's short
    // format.
    return tr("Dies ist eine Empfangsbestätigung für die E-Mail-Nachricht an\r\n%1<%2>.\r\n\r\nDiese "
              "Empfangsbestätigung zeigt, dass die Nachricht auf dem Computer des Empfängers angezeigt wurde, "
              "und zwar am %3.")
        .arg(account.SenderName, account.Address, QLocale::system().toString(now, QLocale::ShortFormat));
}

ComposeSetup receiptSetup(const TIdMessage &message, const TKonto &account, const QDateTime &now)
{
    // Sends the acknowledgement to the message's receipt recipient, with a fixed prefix before its
    // cleaned subject; other set-up fields are left at their defaults.
    ComposeSetup setup;
    setup.account = account.Konto;
    setup.to = answerAddressText(message.ReceiptRecipient);
    setup.subject = QStringLiteral("Gelesen ") + cleanFieldText(message.Subject);
    setup.body = ReceiptText(account, now);
    return setup;
}

} // namespace tarvio
