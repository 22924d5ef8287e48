#pragma once
// The in-memory message that every mail passes through: what the folders store, the
// receive run fetches, the display shows, the composer builds and the send run transmits.
// TKaMsgClient (mime/MsgClient.h) converts it to and from the lines of a message.
//
// Text and bytes: header lines, body lines and the raw values of protocol fields (content
// type, transfer encoding, message id) are bytes. Fields a user reads or types (subject,
// organization, display names, addresses, file names) are Unicode text; the writer encodes
// them for the header, the reader decodes them from every character set.
//
// Parts: MessageParts holds TIdText and TIdAttachment objects in the order they stand in
// the message. After reading, the first part is always a text part holding the body of a
// message without MIME structure, or the preamble of a multipart message (HoldsPreamble).
// The Body of a text part holds its decoded bytes split into lines (no line ends, in the
// part's own character set); an attachment's decoded bytes lie in its StoredPathName, a
// file in the run's private temporary directory.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarvio {

// Header lines "Name: value" of a message or part. Each entry is one line; the lines of a
// folded value follow their first line as entries that begin with a blank or tab. Names
// compare without regard to case.
class TIdHeaderList
{
public:
    TIdHeaderList() = default;
    TIdHeaderList(std::initializer_list<QByteArray> lines) : m_lines(lines) {}

    // The value of the first line called name, with its continuation lines joined by one
    // blank (none when the value already ends in a blank or tab), trimmed on the left.
    // Empty when there is no such line.
    QByteArray Values(QByteArrayView name) const;
    bool Has(QByteArrayView name) const;
    // Replaces the first line of that name (with its continuation lines) or appends a new
    // line; an empty value removes the line.
    void SetValue(QByteArrayView name, const QByteArray &value);
    void AddValue(QByteArrayView name, const QByteArray &value);
    void Add(const QByteArray &line) { m_lines.append(line); }

    qsizetype Count() const { return m_lines.size(); }
    bool IsEmpty() const { return m_lines.isEmpty(); }
    void Clear() { m_lines.clear(); }
    const QByteArray &operator[](qsizetype i) const { return m_lines[i]; }
    const QList<QByteArray> &Lines() const { return m_lines; }
    QList<QByteArray> &Lines() { return m_lines; }
    auto begin() const { return m_lines.begin(); }
    auto end() const { return m_lines.end(); }

    // The lines as written: a line longer than 78 characters is folded at a blank or tab
    // outside double quotes; continuation lines start with one blank; trailing blanks of
    // the cut lines are dropped.
    QList<QByteArray> FoldedLines() const;
    static QList<QByteArray> FoldLine(const QByteArray &line);

    // The name of a header line (text before the colon, trailing blanks dropped); empty for
    // a continuation line or a line without a colon.
    static QByteArrayView NameOf(QByteArrayView line);

    bool operator==(const TIdHeaderList &) const = default;

private:
    qsizetype indexOf(QByteArrayView name) const;
    qsizetype blockEnd(qsizetype index) const;

    QList<QByteArray> m_lines;
};

// One address with an optional display name.
struct TIdEmailAddressItem
{
    QString Name;
    QString Address;

    bool IsEmpty() const { return Name.isEmpty() && Address.isEmpty(); }
    // "Name <address>", or the address alone when there is no name.
    QString Text() const;
    // The header form: a name of printable ASCII in double quotes (backslash before "\"
    // and '"'), any other name as RFC 2047 encoded words; CR, LF and NUL removed.
    QByteArray EncodedText() const;
    // The first address of a header value (RFC 2047 names decoded); empty when none.
    static TIdEmailAddressItem FromHeader(const QByteArray &value);

    bool operator==(const TIdEmailAddressItem &) const = default;
};

class TIdEmailAddressList : public QList<TIdEmailAddressItem>
{
public:
    using QList<TIdEmailAddressItem>::QList;

    // The items' text forms joined by ", ".
    QString Text() const;
    // The items' header forms joined by ", ".
    QByteArray EncodedText() const;
    // A comma-separated list (commas inside double quotes or angle brackets do not split;
    // groups are flattened; RFC 2047 names decoded).
    static TIdEmailAddressList FromHeader(const QByteArray &value);
    static TIdEmailAddressList FromText(const QString &text);
};

class TIdText;
class TIdAttachment;

// What text and attachment parts share.
class TIdMessagePart
{
public:
    virtual ~TIdMessagePart() = default;

    // The part's header lines as read (for a written part: what the writer stored there).
    TIdHeaderList Headers;
    // Lines written after the part's own headers ("Content-ID: <...>" marks a related part).
    TIdHeaderList ExtraHeaders;

    QByteArray ContentType() const { return Headers.Values("Content-Type"); }
    void SetContentType(const QByteArray &type) { Headers.SetValue("Content-Type", type); }
    QByteArray ContentTransferEncoding() const { return Headers.Values("Content-Transfer-Encoding"); }
    void SetContentTransferEncoding(const QByteArray &encoding) { Headers.SetValue("Content-Transfer-Encoding", encoding); }
    // The "Content-ID" of the extra headers, else of the headers; angle brackets kept.
    QByteArray ContentId() const;

    virtual bool IsAttachment() const = 0;
    TIdText *AsText();
    const TIdText *AsText() const;
    TIdAttachment *AsAttachment();
    const TIdAttachment *AsAttachment() const;
    virtual std::unique_ptr<TIdMessagePart> Clone() const = 0;

protected:
    TIdMessagePart() = default;
    TIdMessagePart(const TIdMessagePart &) = default;
    TIdMessagePart &operator=(const TIdMessagePart &) = default;
};

class TIdText final : public TIdMessagePart
{
public:
    TIdText() = default;
    TIdText(const QByteArray &contentType, QList<QByteArray> body);

    // The decoded text, one entry per line, without line ends.
    QList<QByteArray> Body;
    // Set by the reader on the first part of a multipart message, which holds the
    // preamble; the writer writes its own preamble and leaves such a part out.
    bool HoldsPreamble = false;

    bool IsAttachment() const override { return false; }
    std::unique_ptr<TIdMessagePart> Clone() const override { return std::make_unique<TIdText>(*this); }
};

class TIdAttachment final : public TIdMessagePart
{
public:
    TIdAttachment() = default;
    // An attachment of the file at path (FileName and StoredPathName), with its type.
    explicit TIdAttachment(const QString &path, const QByteArray &contentType = {});

    // The disposition type ("attachment", "inline").
    QByteArray ContentDisposition;
    // Writing: the file to attach (its last path component names it in the message).
    // Reading: the name from the message, reduced to one safe path component; empty when
    // the message gives none.
    QString FileName;
    // The file that holds the bytes. Reading: a temporary file with the decoded bytes.
    // Writing: the bytes are read from here when it is set, else from FileName, so that
    // a part read from a message can be sent or stored again under its own name.
    QString StoredPathName;

    bool IsAttachment() const override { return true; }
    std::unique_ptr<TIdMessagePart> Clone() const override { return std::make_unique<TIdAttachment>(*this); }
};

// The ordered parts of a message; copying a list copies its parts.
class TIdMessageParts
{
public:
    TIdMessageParts() = default;
    TIdMessageParts(const TIdMessageParts &other);
    TIdMessageParts &operator=(const TIdMessageParts &other);
    TIdMessageParts(TIdMessageParts &&) = default;
    TIdMessageParts &operator=(TIdMessageParts &&) = default;

    int Count() const { return static_cast<int>(m_parts.size()); }
    bool IsEmpty() const { return m_parts.empty(); }
    TIdMessagePart &operator[](int i) { return *m_parts[static_cast<size_t>(i)]; }
    const TIdMessagePart &operator[](int i) const { return *m_parts[static_cast<size_t>(i)]; }

    TIdText &AddText(const QByteArray &contentType = {}, QList<QByteArray> body = {});
    TIdAttachment &AddAttachment(const QString &path, const QByteArray &contentType = {});
    TIdMessagePart &Add(std::unique_ptr<TIdMessagePart> part);
    // Puts part in the place of the part at i; returns the new part.
    TIdMessagePart &Replace(int i, std::unique_ptr<TIdMessagePart> part);
    void RemoveAt(int i);
    void Clear() { m_parts.clear(); }

    auto begin() { return m_parts.begin(); }
    auto end() { return m_parts.end(); }
    auto begin() const { return m_parts.begin(); }
    auto end() const { return m_parts.end(); }

private:
    std::vector<std::unique_ptr<TIdMessagePart>> m_parts;
};

enum TIdMessagePriority : int { mpHighest = 0, mpHigh = 1, mpNormal = 2, mpLow = 3, mpLowest = 4 };

class TIdMessage
{
public:
    TIdEmailAddressItem From;
    TIdEmailAddressList Recipients; // "To"
    TIdEmailAddressList CCList;
    TIdEmailAddressList BccList; // written in the stored form only
    TIdEmailAddressList ReplyTo;
    TIdEmailAddressItem Sender; // kept from received messages; never set by the program
    QString Subject;
    QString Organization;
    QByteArray CharSet; // appended to the content type when writing; normally empty
    QStringList NewsGroups;
    TIdEmailAddressItem ReceiptRecipient; // "Disposition-Notification-To"
    QByteArray References;
    QDateTime Date; // invalid: the writer uses the current time
    QByteArray MsgId; // read only; the writer never writes a Message-Id
    int Priority = mpNormal; // 0..4, highest to lowest
    QByteArray ContentType;
    QByteArray ContentTransferEncoding;
    TIdHeaderList Headers; // the header lines exactly as read
    TIdHeaderList ExtraHeaders; // further lines the writer appends to the header
    QList<QByteArray> Body; // the body of a message without parts
    TIdMessageParts MessageParts;
    bool NoDecode = false; // reading the body only captures its lines into Body

    // Back to a fresh message: empty lists and texts, Priority 2, no date, NoDecode false.
    void Clear() { *this = TIdMessage(); }
};

// The priority a "Priority" or "X-Priority" value gives: "urgent" 1, "non-urgent" and
// "non-priority" 3, a number n gives n - 1 kept within 0..4, anything else 2.
int PriorityFromHeader(QByteArrayView value);

} // namespace tarvio
