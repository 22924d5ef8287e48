/*
 * Prepares rule texts for matching and holds the texts of one message, upper-casing each at most
 * once. The RuleText constructor sorts a rule text into one of four kinds, and matchesUpper
 * compares that kind against an already upper-cased text. A RuleMessage is built either from plain
 * strings or from a TIdMessage. In the second case the header text is joined from the message's
 * lines only when first asked for. The const accessors fill the mutable optional caches through
 * the static upper helper, and upperSenderFields is cut from the cached upper-cased header.
 */
#include "rules/RuleMatch.h"

#include "mime/Message.h"
#include "platform/Text8Bit.h"

#include <QStringView>

namespace tarvio {

// Examples: "!spam" becomes NotContains with "SPAM", "!" alone becomes Never, and "Spam" becomes
// Contains with "SPAM". With literal set, "!x" becomes Contains with "!X", because the "!" test is
// skipped.
RuleText::RuleText(const QString &text, bool literal)
{
    if (text.isEmpty()) {
        m_kind = Kind::Empty;
    } else if (!literal && text.startsWith(u'!')) {
        if (text.size() == 1) {
            m_kind = Kind::Never;
        } else {
            m_kind = Kind::NotContains;
            m_upper = upperText(text.mid(1));
        }
    } else {
        m_kind = Kind::Contains;
        m_upper = upperText(text);
    }
}

// The last return covers a kind value outside the enum.
bool RuleText::matchesUpper(const QString &upperText) const
{
    switch (m_kind) {
    case Kind::Empty:
        return upperText.isEmpty();
    case Kind::Contains:
        return containsUpper(upperText, m_upper);
    case Kind::NotContains:
        return !containsUpper(upperText, m_upper);
    case Kind::Never:
        return false;
    }
    return false;
}

bool containsUpper(const QString &upperHaystack, const QString &upperNeedle)
{
    // A case-sensitive search is enough because both sides are already upper-cased. The
    // empty-needle test keeps an empty text from being reported as contained.
    return !upperNeedle.isEmpty() && upperHaystack.contains(upperNeedle, Qt::CaseSensitive);
}

// m_senderAddress is initialised from m_sender after m_sender has taken its value; this works
// because m_sender is declared before m_senderAddress. m_headerText receives a value here, even an
// empty one, so headerText never reads m_message, which stays null.
RuleMessage::RuleMessage(qint64 size, QString headerText, QString subject, QString sender, QString recipients)
    : m_size(size)
    , m_headerText(std::move(headerText))
    , m_subject(std::move(subject))
    , m_sender(std::move(sender))
    , m_senderAddress(senderAddressFromColumn(m_sender))
    , m_recipients(std::move(recipients))
{
}

// m_headerText stays without a value, so the header is joined only on the first call to
// headerText.
RuleMessage::RuleMessage(const TIdMessage &message, qint64 size, SenderForm senderForm)
    : m_message(&message)
    , m_size(size)
    , m_subject(message.Subject)
    , m_sender(senderForm == SenderForm::Text ? message.From.Text() : message.From.Address)
    , m_senderAddress(message.From.Address)
    , m_recipients(message.Recipients.Text())
{
}

// The returned reference points into the cache and stays valid while this object lives. Without a
// message the cache holds an empty string.
const QString &RuleMessage::headerText() const
{
    if (!m_headerText)
        m_headerText = m_message ? messageHeaderText(*m_message) : QString();
    return *m_headerText;
}

// The cache is filled once; later calls return the stored text unchanged.
const QString &RuleMessage::upper(std::optional<QString> &cache, const QString &text)
{
    if (!cache)
        cache = RuleText::upperText(text);
    return *cache;
}

const QString &RuleMessage::upperHeaderText() const
{
    return upper(m_upperHeader, headerText());
}

const QString &RuleMessage::upperSubject() const
{
    return upper(m_upperSubject, m_subject);
}

const QString &RuleMessage::upperSender() const
{
    return upper(m_upperSender, m_sender);
}

const QString &RuleMessage::upperRecipients() const
{
    return upper(m_upperRecipients, m_recipients);
}

const QString &RuleMessage::upperSenderFields() const
{
    if (m_upperSenderFields)
        return *m_upperSenderFields;
    // Walk the header text line by line; a continuation line (leading blank or tab)
    // belongs to the field before it.
    QString out;
    // The view points into the cached upper-cased header, so the field names below are compared in
    // upper case.
    const QStringView text(upperHeaderText());
    bool inSenderField = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Moves past the '\n'. On the last line end equals the size, so the loop then stops.
        start = end + 1;
        // An empty line, such as the one between header and body, ends the current field. A
        // continuation line after it is not taken.
        if (line.isEmpty()) {
            inSenderField = false;
            continue;
        }
        if (line.front() == u' ' || line.front() == u'\t') {
            // continuation of the field before
        } else {
            const qsizetype colon = line.indexOf(u':');
            // A line without a colon gives an empty name. That line, and the continuation lines
            // after it, are left out.
            const QStringView name = colon < 0 ? QStringView() : line.left(colon).trimmed();
            inSenderField = name == u"FROM" || name == u"SENDER" || name == u"RETURN-PATH";
        }
        if (inSenderField) {
            if (!out.isEmpty())
                out += QStringLiteral("\r\n");
            out += line;
        }
    }
    m_upperSenderFields = std::move(out);
    return *m_upperSenderFields;
}

// Lines are joined with CR LF and no line end follows the last one. Each line is decoded by
// itself.
QString messageHeaderText(const TIdMessage &message)
{
    QString text;
    bool first = true;
    for (const QByteArray &line : message.Headers) {
        if (!first)
            text += QStringLiteral("\r\n");
        first = false;
        text += decode8Bit(line);
    }
    return text;
}

QString senderAddressFromColumn(const QString &column)
{
    const qsizetype open = column.indexOf(u'<');
    const qsizetype close = open < 0 ? -1 : column.indexOf(u'>', open + 1);
    if (open >= 0 && close > open)
        return column.mid(open + 1, close - open - 1).trimmed();
    return column.trimmed();
}

} // namespace tarvio
