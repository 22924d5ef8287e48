#include "htmltext/HtmlFile.h"

#include "htmltext/DecodeHtml.h"
#include "platform/Text8Bit.h"

#include <QStringDecoder>

namespace tarvio {

namespace {

bool isHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value after "charset" in the text of one meta tag (lower-cased), or empty.
QByteArray charsetInMeta(QByteArrayView tag)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = tag.indexOf("charset", from);
        if (at < 0)
            return {};
        from = at + 7;
        qsizetype i = from;
        while (i < tag.size() && isHtmlSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && isHtmlSpace(tag[i]))
            ++i;
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\''))
            ++i;
        const qsizetype start = i;
        while (i < tag.size() && !isHtmlSpace(tag[i]) && tag[i] != '"' && tag[i] != '\'' && tag[i] != ';' && tag[i] != '/')
            ++i;
        if (i > start)
            return tag.sliced(start, i - start).toByteArray();
    }
}

} // namespace

QByteArray htmlMetaCharset(const QByteArray &bytes)
{
    const QByteArray lower = bytes.toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf("<meta", from);
        if (at < 0)
            return {};
        const qsizetype attributes = at + 5;
        if (attributes >= lower.size())
            return {};
        qsizetype end = lower.indexOf('>', attributes);
        if (end < 0)
            end = lower.size();
        if (isHtmlSpace(lower[attributes]) || lower[attributes] == '/') {
            const QByteArray charset = charsetInMeta(QByteArrayView(lower).sliced(attributes, end - attributes));
            if (!charset.isEmpty())
                return charset;
        }
        from = end;
    }
}

QString decodeHtmlBytes(const QByteArray &bytes)
{
    // A byte order mark says more than any meta tag.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.sliced(2));

    const QByteArray charset = htmlMetaCharset(bytes);
    // No word on the charset: UTF-8 when the bytes are that, else Windows-1252.
    if (charset.isEmpty())
        return decode8Bit(bytes);
    // The meta tag was read as ASCII, so a file that names UTF-16 or UTF-32 without a byte
    // order mark is not in it; browsers read such a file as UTF-8 as well.
    if (charset.startsWith("utf-16") || charset.startsWith("utf-32") || charset == "unicode")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    return decode8Bit(bytes);
}

QString decodeHtmlFile(const QByteArray &bytes)
{
    return DecodeHtml(decodeHtmlBytes(bytes));
}

} // namespace tarvio
