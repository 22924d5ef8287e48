#pragma once
// The composer's model: what a composition holds (its fields, as the window or tarvio-cli
// fill them), how the set-ups fill it (new message, "mailto:", answer, answer to all,
// forward, read receipt, a stored message opened again), how the message object is built
// from it (header, body in three formats, attachments, packed or not) and how it is stored
// into "Postausgang" or "Entwurf". No widgets: the window TfmSend (compose/windows) and
// tarvio-cli's "compose" run this code.

#include "compose/RtfToHtml.h"
#include "mime/Message.h"
#include "store/MailList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTextDocument;

namespace tarvio {

struct TKonto;
struct TOrdnerData;
class MailStore;
struct UserSettings;

// The body formats.
enum SendFormat : int { sfText = 0, sfTextAndHtml = 1, sfHtml = 2 };

// What the composition answers: AnswerMode.
enum AnswerModeValue : quint8 {
    amNew = 0,
    amAnswer = 1,
    amAnswerAll = 2,
    amForward = 3,
    amAnswerTemplate = 4,
};

// The row icons an answered or forwarded message gets after the send.
inline constexpr int kIconAnswered = 36;
inline constexpr int kIconForwarded = 49;

// The stored message a composition came from: opened for editing (Edit), or the message
// it answers or forwards (Edit false).
struct TComposeOrigin
{
    bool Edit = false;
    RecordRef Position;
    int Row = -1;
    TOrdnerData *Folder = nullptr;
    void Clear() { *this = TComposeOrigin(); }
};

// The message whose row gets the answered or forwarded icon after the send.
struct TAnsweredItem
{
    RecordRef Position;
    TOrdnerData *Folder = nullptr;
    int Icon = 0;
    void Clear() { *this = TAnsweredItem(); }
};

// The record a composition stored last (into "Entwurf" by the automatic save or by
// "Speichern", or into "Postausgang"): the next save of the same composition replaces it.
struct TSavedRecord
{
    RecordRef Position;
    TOrdnerData *Folder = nullptr;
    void Clear() { *this = TSavedRecord(); }
};

// The state the composer shares with the main window and the send run (one per process,
// used on the GUI thread only).
struct ComposeGlobals
{
    quint8 AnswerMode = amNew;
    TComposeOrigin ComposeOrigin;
    TAnsweredItem AnsweredItem;
    TSavedRecord SavedRecord;
    QStringList HtmlLines; // the HTML source of the composed message
    void Clear() { *this = ComposeGlobals(); }
};
ComposeGlobals &composeGlobals();

// An answer, answer to all, answer with template or forward of the stored message at
// position begins: AnswerMode, ComposeOrigin (not editing) and AnsweredItem (icon 36 for
// answers, 49 for a forward) name it; the composition has stored nothing yet.
void beginAnswer(quint8 answerMode, const RecordRef &position, int row, TOrdnerData *folder);
// A stored message of "Postausgang" or "Entwurf" is opened for editing: its record is the
// one the next save replaces; it answers nothing (its original was marked when it was put
// into "Postausgang").
void beginEdit(const RecordRef &position, int row, TOrdnerData *folder);
// A set-up other than an answer or an edit: AnswerMode set, ComposeOrigin and AnsweredItem
// cleared, nothing stored yet.
void beginComposition(quint8 answerMode = amNew);

// One entry of the attachment list.
struct ComposeAttachment
{
    QString path;      // the file to attach
    QString contentId; // without "<" and ">": the part is embedded in the HTML (inline)
    QString caption() const; // the file name
    bool operator==(const ComposeAttachment &) const = default;
};

// The settings the build reads.
struct ComposeOptions
{
    int plainEncodingIndex = 1; // "Send Plain Mimetyp Index"
    int htmlEncodingIndex = 0;  // "Send Html Mimetyp Index"
    bool activateLineLength = true; // "Activate Line Length"
    int lineLength = 78;        // "Line Length"
    QString programVersion;     // for the title of the HTML part
    static ComposeOptions fromSettings(const UserSettings &settings);
};

// What the composer holds of one message.
struct ComposeFields
{
    QString account; // the sending account's name (edtFrom)
    QString to, cc, bcc, subject;
    int format = sfText;
    // The body as plain text (lines separated by "\n" or "\r\n").
    QString text;
    // The formatted body (format "Text und HTML"); null: the plain text is the document.
    const QTextDocument *document = nullptr;
    ComposeFont font;            // the default font of the HTML part
    // The HTML part: format 2 always (a loaded HTML file); format 1 when not empty it is
    // used as it is instead of the converted document.
    QStringList htmlLines;
    int priority = mpNormal;     // the message's Priority (0 highest .. 4 lowest)
    bool receipt = false;        // "Lesebestätigung anfordern"
    QList<ComposeAttachment> attachments;
    bool zip = false;            // "Anlage packen"
    // The account's signature (with its separator) and whether it is added on sending.
    // It goes into the built message only, never into the fields: a send that is tried
    // again builds the message again and carries the signature once.
    QString signatureText;
    bool signatureOnSend = false;
    // The message's "Message-ID" value with its angle brackets; empty: a new one is made.
    // A message sent from the outbox keeps the one it was stored with, so that the
    // restore file, the outbox record and the sent copy name the same message.
    QByteArray messageId;
};

// The composer's priority choices: "Hoch" is high (X-Priority 2), "Langsam" low (4).
enum class PriorityChoice { Low, Normal, High };
int priorityValue(PriorityChoice choice);
PriorityChoice priorityChoiceOf(int priority);

// A new "Message-ID" value for a message from address: "<" + random + "@" + the
// address's domain (else "tarvio.invalid") + ">".
QByteArray newMessageId(const QString &address);

// The title of the HTML part: " Tarvio Version:" and the version.
QString htmlTitle(const QString &programVersion);

// --- building the message

// The header: From (the account's address and sender name), Reply-To, To, Cc, Bcc,
// Subject, Priority, the receipt request.
void PrepareHeader(TIdMessage &msg, const TKonto &account, const ComposeFields &fields);
// The body in the fields' format. Not storing: the signature is added once (when it is
// added on sending), plain text is wrapped at the line length. The plain text is written
// in ISO-8859-1 when every character fits, else in UTF-8. Fills composeGlobals().HtmlLines
// for formats 1 and 2.
void PrepareBody(TIdMessage &msg, ComposeFields &fields, const ComposeOptions &options, bool store);
// The attachment parts (or, packed, one ZIP file made in the private temporary directory).
// False with error when a file is missing or cannot be packed; nothing is attached then.
bool PrepareAttachments(TIdMessage &msg, const ComposeFields &fields, QString *error, QString *zipPath = nullptr,
                        qint64 *sizeEstimate = nullptr);

struct BuildResult
{
    bool ok = false;
    QString error;
    QString zipPath;
    qint64 sizeEstimate = 0;
};
// The whole build (PutMailtextToMsg without storing): the message is cleared and filled.
BuildResult BuildMessage(TIdMessage &msg, ComposeFields &fields, const TKonto &account,
                         const ComposeOptions &options, bool store);

// --- storing

struct SaveResult
{
    bool ok = false;
    QString error;
    RecordRef where;        // the new record
    TOrdnerData *replacedFolder = nullptr; // where a previous record of the composition was marked deleted
    bool replaced() const { return replacedFolder != nullptr; }
    TOrdnerData *markedFolder = nullptr; // the answered message there got its mark
};
// Stores the composition into folder (SaveLocal): the message is built in store form and
// appended first; only then the record it replaces (the edited stored message, else the
// composition's previous save) is marked deleted. A failed append leaves everything as it
// was. Storing into the outbox marks the answered message (answer, forward). Unless
// automatic, ComposeOrigin's folder becomes folder and AnswerMode 0; an automatic save
// keeps both. The counters of the folders written follow.
SaveResult SaveLocal(MailStore &store, TOrdnerData &folder, TIdMessage &msg, ComposeFields &fields,
                     const TKonto &account, const ComposeOptions &options, TOrdnerData *outbox, bool automatic);

// The answered or forwarded message of the composition gets its mark (answer, answer to
// all: answered; forward: forwarded). Returns its folder, or null when nothing was marked.
TOrdnerData *markAnsweredMessage(MailStore &store);
// The record the composition stored before (its last save) or the stored message it edits
// is marked deleted. Returns its folder, or null when there was none.
TOrdnerData *removeCompositionRecord(MailStore &store);

// --- header check

// What IsHeaderOk found; the window turns it into its questions.
enum class HeaderProblem { None, NoRecipient, AddressFormat, NoSubject };
// The first problem of to and subject; NoSubject only when askSubject.
HeaderProblem checkHeader(const QString &to, const QString &subject, bool askSubject);
// "Mailadressformat ist vermutlich falsch." ... (the address warning's text).
QString addressFormatWarning();

// --- set-ups

// What a set-up puts into the composer.
struct ComposeSetup
{
    QString account; // empty: the standard account
    QString to, cc, bcc, subject;
    QString body;    // plain text ("\r\n" between lines)
    QString richHtml; // when not empty: the formatted body, to load into the editor
    int format = sfText;
    QStringList htmlLines; // format 2: the HTML shown in "Vorschau"
    QList<ComposeAttachment> attachments;
    bool receipt = false;
    int priority = mpNormal;
    QByteArray messageId; // of a stored message opened again
};

// The composition a set-up describes, as the build takes it (no window in between: the
// command-line tool, the outbox run).
ComposeFields fieldsFromSetup(const ComposeSetup &setup);

// The lines of an HTML file for the format "HTML" ("HTML-Datei einlesen"): decoded by its
// byte order mark or meta charset (else UTF-8 when valid, else Windows-1252).
QStringList htmlFileLines(const QByteArray &bytes);

// Text from outside for a header field: line ends and other control characters become
// blanks or go.
QString cleanFieldText(const QString &text);

// "Re: " / "Fw: " in front unless the subject already holds it (exact letter case).
QString answerSubject(const QString &subject, const QString &prefix);
// An address as an answer writes it: name + "<" + address + ">", the commas of the name
// replaced by blanks; the address alone without a name.
QString answerAddressText(const TIdEmailAddressItem &item);
QString answerAddressListText(const TIdEmailAddressList &list);
// The body quoted for an answer: "Strip Sign" drops the first line "-- " and all after it;
// "Show Quoted" puts ">" before every non-empty line.
QString QuoteLines(const QString &text, bool stripSign, bool showQuoted);
// The lines in front of a quoted body (quote mark ">" for an answer, none for a forward).
QString quoteHeader(quint8 answerMode, const TIdMessage &message, const QString &dateText);

struct AnswerOptions
{
    bool stripSign = true;    // "Strip Sign"
    bool showQuoted = true;   // "Show Quoted"
    bool availReplyTo = true; // "Avail ReplyTo"
    bool templateMarker = false; // answer with template: no quote header, no recipients
};

// The answer, answer to all and forward of message (SetAnswer). previewText: the text the
// preview shows (empty for an HTML-only message: its HTML is turned into text);
// attachmentCaptions: the names of its attachments; rowAccount: the account the message
// came in by. Forwarded attachments are copied into the private temporary directory.
ComposeSetup SetAnswer(quint8 answerMode, const TIdMessage &message, const QString &previewText,
                       const QString &rowAccount, const QList<TKonto> &accounts, const AnswerOptions &options,
                       const QString &dateText);
// The accounts' addresses an answer to all leaves out (compared without regard to case).
TIdEmailAddressList answerAllList(const TIdEmailAddressList &list, const QStringList &ownAddresses);

// The attachments of message copied under their names into a new folder of the private
// temporary directory (equal names made unique); inline parts keep their Content-ID.
QList<ComposeAttachment> GetMailOutAttachMents(const TIdMessage &message);

// A stored message of "Postausgang" or "Entwurf" opened again (LocalEdit). Our own
// formatted drafts come back with their formatting (richHtml); a draft of the Windows
// version in rich-text form comes back as its text.
ComposeSetup setupFromStored(const TIdMessage &message, const QString &previewText, const QString &rowAccount);

// The read receipt's text for the account (ReceiptText).
QString ReceiptText(const TKonto &account, const QDateTime &now);
// The read receipt's set-up: to the message's receipt address, "Gelesen " + subject.
ComposeSetup receiptSetup(const TIdMessage &message, const TKonto &account, const QDateTime &now);

// The account a set-up uses: the first account whose address is one of the message's
// recipients, else the one named by rowAccount, else the standard (or first) account.
QString answerAccount(const TIdMessage &message, const QString &rowAccount, const QList<TKonto> &accounts);
// The standard account's name (the first account when none is standard).
QString standardAccountName(const QList<TKonto> &accounts);
const TKonto *findAccount(const QList<TKonto> &accounts, const QString &name);

} // namespace tarvio
