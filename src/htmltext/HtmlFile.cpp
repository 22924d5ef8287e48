#include "htmltext/HtmlFile.h"

#include "htmltext/DecodeHtml.h"
#include "htmltext/Windows1252.h"

#include <QStringDecoder>

#include <optional>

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

QString fromWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        text[i] = QChar(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<QString> validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
    if (charset.isEmpty()) {
        // No word on the charset: UTF-8 when the bytes are that, else Windows-1252.
        if (std::optional<QString> text = validUtf8(bytes))
            return *text;
        return fromWindows1252(bytes);
    }
    // The meta tag was read as ASCII, so a file that names UTF-16 or UTF-32 without a byte
    // order mark is not in it; browsers read such a file as UTF-8 as well.
    if (charset.startsWith("utf-16") || charset.startsWith("utf-32") || charset == "unicode")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    if (std::optional<QString> text = validUtf8(bytes))
        return *text;
    return fromWindows1252(bytes);
}

QString decodeHtmlFile(const QByteArray &bytes)
{
    return DecodeHtml(decodeHtmlBytes(bytes));
}

} // namespace tarvio
