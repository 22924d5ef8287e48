#pragma once
// How a rule text is matched against a text of a message, and the texts of one message
// that the rules look at.
//
// A rule text is prepared once when the rules are loaded (upper-cased, its "!" taken
// off); a message's texts are upper-cased at most once each, when a rule first needs
// them. Matching a message against the whole table is therefore one pass over each
// needed text per rule, without copies.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

class TIdMessage;

// A rule text ready for matching.
//   "!rest": matches when the text, upper-cased, does not contain rest, upper-cased;
//            "!" alone never matches.
//   other:   matches when the upper-cased text contains the upper-cased rule text.
//   empty:   matches only an empty text (an empty text is never "contained").
// A literal text (the entries of the junk list: domains, not rule texts) has no "!" form.
class RuleText
{
public:
    RuleText() = default;
    explicit RuleText(const QString &text, bool literal = false);

    // text must be upper-cased (see upperText).
    bool matchesUpper(const QString &upperText) const;
    // The same for any text (upper-cases it first); for single checks and tests.
    bool matches(const QString &text) const { return matchesUpper(upperText(text)); }

    bool isEmpty() const { return m_kind == Kind::Empty; }

    // The form both sides are compared in.
    static QString upperText(const QString &text) { return text.toUpper(); }

private:
    enum class Kind { Empty, Contains, NotContains, Never };
    Kind m_kind = Kind::Empty;
    QString m_upper; // without the "!"
};

// True when upperHaystack contains upperNeedle; an empty needle is never contained.
bool containsUpper(const QString &upperHaystack, const QString &upperNeedle);

// The texts of one message the rules look at.
//   header text: all header lines joined with CR LF
//   subject
//   sender:      the sender's text form ("Name <address>") in the server and client
//                phases, the bare address in the send phase
//   recipients:  the "To" list in text form
//   size:        the message's size in bytes
class RuleMessage
{
public:
    RuleMessage(qint64 size, QString headerText, QString subject, QString sender, QString recipients);

    // The texts of a message read from its lines (for the send phase the bare sender
    // address). The header text is built only when a rule or a log needs it; message must
    // outlive this object.
    enum class SenderForm { Text, Address };
    RuleMessage(const TIdMessage &message, qint64 size, SenderForm senderForm = SenderForm::Text);

    qint64 size() const { return m_size; }
    const QString &headerText() const;
    const QString &subject() const { return m_subject; }
    const QString &sender() const { return m_sender; }
    const QString &recipients() const { return m_recipients; }
    // The bare sender address (for the white list).
    const QString &senderAddress() const { return m_senderAddress; }

    // Upper-cased forms, made on first use.
    const QString &upperHeaderText() const;
    const QString &upperSubject() const;
    const QString &upperSender() const;
    const QString &upperRecipients() const;
    // The upper-cased lines of the header fields that name where a message comes from
    // ("From", "Sender", "Return-Path", with their continuation lines), joined with CR LF:
    // what the junk list is checked against.
    const QString &upperSenderFields() const;

private:
    static const QString &upper(std::optional<QString> &cache, const QString &text);

    const TIdMessage *m_message = nullptr;
    qint64 m_size = 0;
    mutable std::optional<QString> m_headerText;
    QString m_subject;
    QString m_sender;
    QString m_senderAddress;
    QString m_recipients;
    mutable std::optional<QString> m_upperHeader;
    mutable std::optional<QString> m_upperSubject;
    mutable std::optional<QString> m_upperSender;
    mutable std::optional<QString> m_upperRecipients;
    mutable std::optional<QString> m_upperSenderFields;
};

// The header text of a message: its header lines as read (8-bit text, UTF-8 when valid,
// else Windows-1252), joined with CR LF.
QString messageHeaderText(const TIdMessage &message);

// The address the main window's sender actions take from the sender column: the text
// between "<" and ">" when both are present, else the whole column (trimmed).
QString senderAddressFromColumn(const QString &column);

} // namespace tarvio
