/*
 * Converts between QString and 8-bit text. Reading prefers UTF-8 and falls back to Windows-1252
 * when the bytes are not valid UTF-8; writing always gives UTF-8. The Windows-1252 helpers fall
 * back to Latin-1 when Qt lacks that codec. truncateUtf8 cuts bytes without splitting a character,
 * and withLineEnds gives every kind of line end the same form.
 */
#include "platform/Text8Bit.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvio {

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless, so nothing is held back between calls, and an incomplete sequence at the end is
    // reported as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString fromWindows1252(const QByteArray &bytes)
{
    // When the codec is missing, Latin-1 is used; it differs from Windows-1252 only in 0x80–0x9F.
    QStringDecoder decoder("windows-1252");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray toWindows1252(const QString &text)
{
    QStringEncoder encoder("windows-1252");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString decode8Bit(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The bytes C3 A4 decode as UTF-8; a lone E4 is not valid UTF-8, so it is read as
    // Windows-1252.
    if (!decoder.hasError())
        return text;
    return fromWindows1252(bytes);
}

QByteArray encode8Bit(const QString &text)
{
    return text.toUtf8();
}

QByteArray truncateUtf8(const QByteArray &bytes, qsizetype maxBytes)
{
    if (maxBytes < 0)
        maxBytes = 0;
    if (bytes.size() <= maxBytes)
        return bytes;
    // "aä" is 61 C3 A4; with maxBytes 2 the cut lands on A4, a continuation byte, so it steps back
    // to 1 and "a" is kept.
    qsizetype cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

QString withLineEnds(const QString &text, QStringView lineEnd)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // CR LF counts as one line end; a lone CR counts as one too.
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += lineEnd;
        } else if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tarvio
