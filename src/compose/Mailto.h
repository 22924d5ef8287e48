#pragma once
// The fields of a "mailto:" link (RFC 6068) for a new message.

#include <QString>

namespace tarvio {

struct MailtoFields {
    QString address; // the "An" field: the address, then any "to" values, joined by ", "
    QString subject;
    QString body; // lines end with CR LF
    QString cc;
    QString bcc;
};

// The fields of a "mailto:" text (the scheme is matched without regard to case; a text
// without it gives empty fields).
//
// The address is the text after "mailto:" up to the first "?"; after the "?" come fields
// "name=value" separated by "&", the names compared without regard to case: "subject",
// "body", "cc", "bcc" and "to" are taken, others ignored. Everything is percent-decoded
// (%XX are UTF-8 bytes; bytes that are no valid UTF-8 count as Latin-1; a "%" without two
// hex digits stays as it is; "+" stays a "+"). The address and the "to" values are trimmed
// and lower-cased. Nothing from the link can start a new header line: the address, subject,
// cc, bcc and to lose their control characters (a line break or TAB becomes one blank). The
// body keeps its line breaks as CR LF and its TABs, and loses the other control characters.
// Of repeated fields the first subject and body count; cc, bcc and to values are joined.
MailtoFields ParseMailto(const QString &text);

} // namespace tarvio
