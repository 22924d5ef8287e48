/*
 * Parses a "mailto:" link into the fields of a new message. ParseMailto splits the address from
 * the "?" query and decodes each part with percentDecoded. That function gathers consecutive %XX
 * escapes into one byte run and hands it to appendBytes, which turns it into UTF-8 or Latin-1
 * characters. The result is then cleaned by headerValue or bodyValue, depending on where it goes.
 * addressValue also trims and lower-cases address values, and appendListValue joins list fields
 * with ", ".
 */
#include "compose/Mailto.h"

#include <QByteArray>
#include <QStringList>

namespace tarvio {

namespace {

int hexValue(QChar c)
{
    // Returns the hex digit's value 0-15, or -1 for any other character, so callers test for >= 0.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is none (overlong
// forms, surrogates and values above U+10FFFF are not valid).
int utf8SequenceLength(const QByteArray &bytes, qsizetype i, char32_t *value)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    int length;
    char32_t code;
    char32_t minimum;
    // Example: the bytes C3 A4 give length 2 and code (0x03 << 6) | 0x24 = 0xE4.
    if (lead < 0x80) {
        *value = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the run is not valid.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // An overlong form such as C0 80 decodes to 0, which is below the minimum 0x80, so it is
    // rejected.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    *value = code;
    return length;
}

// Decoded bytes of one run of %XX: UTF-8 where it is valid, each other byte as Latin-1.
void appendBytes(QString &out, const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = utf8SequenceLength(bytes, i, &code);
        if (length == 0) {
            // An invalid byte becomes the Latin-1 character of the same value, and decoding
            // resumes at the next byte, so a lone %E4 gives U+00E4.
            out += QChar(static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        // Code points above U+FFFF need a surrogate pair in the UTF-16 QString.
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(static_cast<char16_t>(code));
        }
        i += length;
    }
}

QString percentDecoded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    QByteArray run;
    for (qsizetype i = 0; i < text.size();) {
        // Escapes are gathered into run, so a character split over several %XX escapes is decoded
        // as one sequence. Any other character first flushes the run.
        if (text[i] == u'%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            run.append(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 3;
            continue;
        }
        if (!run.isEmpty()) {
            appendBytes(out, run);
            run.clear();
        }
        out += text[i];
        ++i;
    }
    // Flushes the escapes at the end of the text; an empty run appends nothing.
    appendBytes(out, run);
    return out;
}

bool isControl(char16_t u)
{
    // The C0 controls, DEL and the C1 range.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// A value for a header line: a line break (CR LF, CR or LF) or TAB becomes one blank, the
// other control characters are dropped.
QString headerValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the LF that follows gives the blank
        if (u == u'\r' || u == u'\n' || u == u'\t')
            out += u' ';
        else if (!isControl(u))
            out += text[i];
    }
    return out;
}

// The body: every line break becomes CR LF; TABs stay, other control characters go.
QString bodyValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Example: "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd"; a CR LF pair is consumed as one
        // break.
        if (u == u'\r' || u == u'\n') {
            out += QStringLiteral("\r\n");
            if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (u == u'\t' || !isControl(u)) {
            out += text[i];
        }
    }
    return out;
}

QString addressValue(QStringView encoded)
{
    return headerValue(percentDecoded(encoded)).trimmed().toLower();
}

void appendListValue(QString &list, const QString &value)
{
    if (value.isEmpty())
        return;
    if (!list.isEmpty())
        list += QStringLiteral(", ");
    list += value;
}

} // namespace

MailtoFields ParseMailto(const QString &text)
{
    MailtoFields fields;
    static const QString scheme = QStringLiteral("mailto:");
    // The scheme may stand anywhere in text; anything before it is ignored.
    const qsizetype start = text.indexOf(scheme, 0, Qt::CaseInsensitive);
    if (start < 0)
        return fields;
    const QStringView rest = QStringView(text).mid(start + scheme.size());
    const qsizetype question = rest.indexOf(u'?');
    fields.address = addressValue(question < 0 ? rest : rest.left(question));
    if (question < 0)
        return fields;

    bool haveSubject = false;
    bool haveBody = false;
    // Empty pieces from "&&" or a trailing "&" are skipped.
    for (QStringView field : rest.mid(question + 1).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(u'=');
        const QString name = percentDecoded(equals < 0 ? field : field.left(equals)).trimmed().toLower();
        // A field without "=" has an empty value, which adds nothing to the lists.
        const QStringView value = equals < 0 ? QStringView() : field.mid(equals + 1);
        if (name == u"subject") {
            if (!haveSubject)
                fields.subject = headerValue(percentDecoded(value));
            // haveSubject is set even when the first subject is empty, so a later subject never
            // replaces it.
            haveSubject = true;
        } else if (name == u"body") {
            if (!haveBody)
                fields.body = bodyValue(percentDecoded(value));
            haveBody = true;
        } else if (name == u"cc") {
            appendListValue(fields.cc, headerValue(percentDecoded(value)).trimmed());
        } else if (name == u"bcc") {
            appendListValue(fields.bcc, headerValue(percentDecoded(value)).trimmed());
        } else if (name == u"to") {
            // addressValue decodes the raw value itself, so it is passed here undecoded.
            appendListValue(fields.address, addressValue(value));
        }
    }
    return fields;
}

} // namespace tarvio
