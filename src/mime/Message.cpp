/*
 * Edits and reads message headers kept as raw lines, converts between address objects and header
 * text, and owns the polymorphic parts of a message. TIdHeaderList finds fields by
 * case-insensitive name over its stored lines, treating lines that start with a blank as
 * continuations of the field above, and folds long lines only when FoldedLines is asked for.
 * Addresses are read through parseAddressList and written through cleanHeaderText and
 * EncodeHeaderPhrase. TIdMessageParts holds each part through a unique_ptr and copies deeply with
 * Clone.
 */
#include "mime/Message.h"

#include "mime/HeaderScan.h"
#include "mime/TextCoding.h"

#include <algorithm>

namespace tarvio {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

QByteArrayView leftTrimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIdHeaderList

QByteArrayView TIdHeaderList::NameOf(QByteArrayView line)
{
    // An empty result means the line is a continuation, has no colon or starts with one; trailing
    // blanks before the colon are not part of the name.
    if (line.isEmpty() || isBlank(line.front()))
        return {};
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return {};
    QByteArrayView name = line.first(colon);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    return name;
}

qsizetype TIdHeaderList::indexOf(QByteArrayView name) const
{
    // Linear scan where the first matching line wins, so later fields of the same name are never
    // reached by Has, Values or SetValue.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (sameName(NameOf(m_lines[i]), name))
            return i;
    }
    return -1;
}

qsizetype TIdHeaderList::blockEnd(qsizetype index) const
{
    qsizetype end = index + 1;
    // Following lines that start with a blank belong to the field; an empty line ends it.
    while (end < m_lines.size() && !m_lines[end].isEmpty() && isBlank(m_lines[end].front()))
        ++end;
    return end;
}

bool TIdHeaderList::Has(QByteArrayView name) const
{
    return indexOf(name) >= 0;
}

QByteArray TIdHeaderList::Values(QByteArrayView name) const
{
    const qsizetype index = indexOf(name);
    if (index < 0)
        return {};
    const QByteArray &first = m_lines[index];
    // The text after the first colon, then each continuation joined with one blank unless the
    // value already ends in one.
    QByteArray value = leftTrimmed(QByteArrayView(first).sliced(first.indexOf(':') + 1)).toByteArray();
    const qsizetype end = blockEnd(index);
    for (qsizetype i = index + 1; i < end; ++i) {
        const QByteArrayView rest = leftTrimmed(m_lines[i]);
        if (!value.isEmpty() && !isBlank(value.back()))
            value.append(' ');
        value.append(rest.data(), rest.size());
    }
    return QByteArray(leftTrimmed(value).toByteArray());
}

void TIdHeaderList::SetValue(QByteArrayView name, const QByteArray &value)
{
    const qsizetype index = indexOf(name);
    // An existing field is removed with its continuations for an empty value; otherwise its first
    // line is rewritten and the continuations are dropped.
    if (index >= 0) {
        const qsizetype end = blockEnd(index);
        if (value.isEmpty()) {
            m_lines.remove(index, end - index);
            return;
        }
        m_lines[index] = name.toByteArray() + ": " + value;
        m_lines.remove(index + 1, end - index - 1);
        return;
    }
    // An absent field is added only for a non-empty value.
    if (!value.isEmpty())
        AddValue(name, value);
}

void TIdHeaderList::AddValue(QByteArrayView name, const QByteArray &value)
{
    // No lookup is done, so a field of the same name may end up listed more than once.
    m_lines.append(name.toByteArray() + ": " + value);
}

QList<QByteArray> TIdHeaderList::FoldLine(const QByteArray &line)
{
    // The fold target; a line with no usable blank stays longer than this.
    constexpr qsizetype kMax = 78;
    QList<QByteArray> out;
    QByteArray rest = line;
    // The blank after "Name:" is no place to fold.
    qsizetype minPos = NameOf(rest).isEmpty() ? 0 : rest.indexOf(':') + 1;
    // Each pass keeps the last allowed blank at or before kMax, or else the first one after it.
    // Example: blanks at 70 and 85 in a 100-byte line give a head of 70 bytes and a tail from byte
    // 71.
    while (rest.size() > kMax) {
        qsizetype pos = -1;
        bool inQuote = false;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const char c = rest[i];
            // Inside quotes a backslash protects the next byte, so an escaped quote does not end
            // the quoted text; blanks within quotes are never fold points.
            if (inQuote && c == '\\') {
                ++i;
                continue;
            }
            if (c == '"') {
                inQuote = !inQuote;
                continue;
            }
            if (inQuote || !isBlank(c) || i <= minPos)
                continue;
            // The head must keep something besides blanks.
            qsizetype headEnd = i;
            while (headEnd > 0 && isBlank(rest[headEnd - 1]))
                --headEnd;
            if (headEnd <= minPos) {
                continue;
            }
            if (i <= kMax) {
                pos = i;
                continue;
            }
            if (pos < 0)
                pos = i;
            break;
        }
        if (pos < 0)
            break;
        QByteArray head = rest.left(pos);
        while (!head.isEmpty() && isBlank(head.back()))
            head.chop(1);
        const QByteArrayView tail = leftTrimmed(QByteArrayView(rest).sliced(pos));
        // Only blanks followed the fold point: they are dropped and no empty continuation line is
        // made.
        if (tail.isEmpty()) {
            rest = head;
            break;
        }
        out.append(head);
        // The tail becomes a continuation line starting with one blank; from then on any later
        // blank with text before it may fold.
        rest = ' ' + tail.toByteArray();
        minPos = 0;
    }
    out.append(rest);
    return out;
}

QList<QByteArray> TIdHeaderList::FoldedLines() const
{
    QList<QByteArray> out;
    for (const QByteArray &line : m_lines)
        out.append(FoldLine(line));
    return out;
}

// ---------------------------------------------------------------------------------------
// Addresses

QString TIdEmailAddressItem::Text() const
{
    // Without a name, the bare address; otherwise "Name <address>" with no quoting.
    if (Name.isEmpty())
        return Address;
    return QStringLiteral("%1 <%2>").arg(Name, Address);
}

QByteArray TIdEmailAddressItem::EncodedText() const
{
    // Both parts are cleaned and trimmed first; the phrase encoding is applied to the name only.
    const QByteArray address = cleanHeaderText(Address).trimmed().toUtf8();
    const QString name = cleanHeaderText(Name).trimmed();
    if (name.isEmpty())
        return address;
    return EncodeHeaderPhrase(name) + " <" + address + '>';
}

TIdEmailAddressItem TIdEmailAddressItem::FromHeader(const QByteArray &value)
{
    const QList<MailAddress> list = parseAddressList(value);
    // Only the first parsed address is kept. When nothing parses, the whole decoded value becomes
    // the address with an empty name.
    if (!list.isEmpty())
        return {list.first().name, list.first().address};
    const QString text = decodeHeaderText(value).trimmed();
    return {QString(), text};
}

QString TIdEmailAddressList::Text() const
{
    QStringList parts;
    for (const TIdEmailAddressItem &item : *this)
        parts.append(item.Text());
    return parts.join(QStringLiteral(", "));
}

QByteArray TIdEmailAddressList::EncodedText() const
{
    QByteArray out;
    for (const TIdEmailAddressItem &item : *this) {
        const QByteArray text = item.EncodedText();
        // Items with nothing to encode are skipped so no stray commas appear.
        if (text.isEmpty())
            continue;
        if (!out.isEmpty())
            out += ", ";
        out += text;
    }
    return out;
}

TIdEmailAddressList TIdEmailAddressList::FromHeader(const QByteArray &value)
{
    TIdEmailAddressList list;
    for (const MailAddress &address : parseAddressList(value))
        list.append({address.name, address.address});
    return list;
}

TIdEmailAddressList TIdEmailAddressList::FromText(const QString &text)
{
    // The text is cleaned and turned into UTF-8 bytes, then parsed like a received header.
    return FromHeader(cleanHeaderText(text).toUtf8());
}

// ---------------------------------------------------------------------------------------
// Parts

QByteArray TIdMessagePart::ContentId() const
{
    // A Content-ID in ExtraHeaders takes precedence over one in Headers.
    QByteArray id = ExtraHeaders.Values("Content-ID").trimmed();
    if (id.isEmpty())
        id = Headers.Values("Content-ID").trimmed();
    return id;
}

TIdText *TIdMessagePart::AsText()
{
    // Decides by IsAttachment alone, so every part that is not an attachment must be a TIdText.
    return IsAttachment() ? nullptr : static_cast<TIdText *>(this);
}

const TIdText *TIdMessagePart::AsText() const
{
    return IsAttachment() ? nullptr : static_cast<const TIdText *>(this);
}

TIdAttachment *TIdMessagePart::AsAttachment()
{
    return IsAttachment() ? static_cast<TIdAttachment *>(this) : nullptr;
}

const TIdAttachment *TIdMessagePart::AsAttachment() const
{
    return IsAttachment() ? static_cast<const TIdAttachment *>(this) : nullptr;
}

TIdText::TIdText(const QByteArray &contentType, QList<QByteArray> body) : Body(std::move(body))
{
    if (!contentType.isEmpty())
        SetContentType(contentType);
}

TIdAttachment::TIdAttachment(const QString &path, const QByteArray &contentType) : FileName(path), StoredPathName(path)
{
    if (!contentType.isEmpty())
        SetContentType(contentType);
}

// Delegates to operator=, which clones each part.
TIdMessageParts::TIdMessageParts(const TIdMessageParts &other)
{
    *this = other;
}

TIdMessageParts &TIdMessageParts::operator=(const TIdMessageParts &other)
{
    if (this == &other)
        return *this;
    // The clones go into a separate vector first, so a throwing Clone leaves this object's parts
    // as they were.
    std::vector<std::unique_ptr<TIdMessagePart>> copy;
    copy.reserve(other.m_parts.size());
    for (const auto &part : other.m_parts)
        copy.push_back(part->Clone());
    m_parts = std::move(copy);
    return *this;
}

TIdText &TIdMessageParts::AddText(const QByteArray &contentType, QList<QByteArray> body)
{
    // The returned reference stays valid as more parts are added, since the vector holds pointers
    // and the parts themselves do not move.
    return static_cast<TIdText &>(Add(std::make_unique<TIdText>(contentType, std::move(body))));
}

TIdAttachment &TIdMessageParts::AddAttachment(const QString &path, const QByteArray &contentType)
{
    return static_cast<TIdAttachment &>(Add(std::make_unique<TIdAttachment>(path, contentType)));
}

TIdMessagePart &TIdMessageParts::Add(std::unique_ptr<TIdMessagePart> part)
{
    m_parts.push_back(std::move(part));
    return *m_parts.back();
}

TIdMessagePart &TIdMessageParts::Replace(int i, std::unique_ptr<TIdMessagePart> part)
{
    // i must be a valid index; it is not checked, and the old part is destroyed.
    m_parts[static_cast<size_t>(i)] = std::move(part);
    return *m_parts[static_cast<size_t>(i)];
}

void TIdMessageParts::RemoveAt(int i)
{
    m_parts.erase(m_parts.begin() + i);
}

// ---------------------------------------------------------------------------------------

int PriorityFromHeader(QByteArrayView raw)
{
    const QByteArray value = raw.toByteArray().simplified().toLower();
    // "non-urgent" is tested before "urgent" because it contains that word.
    if (value.contains("non-urgent") || value.contains("non-priority"))
        return mpLow;
    if (value.contains("urgent"))
        return mpHigh;
    // Only the first word counts: "1 (Highest)" reads 1, and n - 1 = 0 is then clamped into the
    // range from mpHighest to mpLowest; a first word that is not a number gives mpNormal.
    const qsizetype blank = value.indexOf(' ');
    const QByteArray word = blank < 0 ? value : value.left(blank);
    bool ok = false;
    const long long n = word.toLongLong(&ok);
    if (!ok)
        return mpNormal;
    return static_cast<int>(std::clamp<long long>(n - 1, mpHighest, mpLowest));
}

} // namespace tarvio
