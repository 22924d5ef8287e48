/*
 * Reads a part's charset from its Content-Type value and turns the part's bytes into text with it.
 * decodeCharset falls back to decode8Bit when the charset is empty, is "us-ascii", is unknown to
 * QStringDecoder, or meets a decoding error.
 */
#include "mailview/PreviewText.h"

#include "platform/Text8Bit.h"

#include <QList>
#include <QStringDecoder>

namespace tarvio {

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    // Starts at 1 because piece 0 is the media type. For example, "text/plain; Charset=\"UTF-8\""
    // yields "utf-8".
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty() && charset != "us-ascii") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return decode8Bit(bytes);
}

} // namespace tarvio
