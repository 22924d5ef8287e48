#include "records/PasswordScrambler.h"

#include "platform/Text8Bit.h"

namespace tarvio {

namespace {

const QByteArray &marker()
{
    static const QByteArray text = QByteArray::number(kScrambleSeed);
    return text;
}

// The XOR stream; the state is fed with the ciphertext byte, which is the output when
// scrambling and the input when unscrambling. The counter is as wide as the text.
QByteArray xorStream(const QByteArray &in, bool unscrambling)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    std::uint32_t state = kScrambleSeed;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(in.at(i));
        const auto result = static_cast<std::uint8_t>(byte ^ (state >> 8));
        out[i] = static_cast<char>(result);
        const std::uint8_t fed = unscrambling ? byte : result;
        state = ((state + fed) * kScrambleMultiplier + kScrambleAddend) & 0xFFFFu;
    }
    return out;
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QByteArray scramblePasswordBytes(const QByteArray &plain)
{
    if (plain.isEmpty())
        return {};
    return '<' + xorStream(plain + marker(), false).toBase64() + '>';
}

QByteArray unscramblePasswordBytes(const QByteArray &stored)
{
    if (stored.isEmpty())
        return {};
    if (stored.size() >= 2 && stored.startsWith('<') && stored.endsWith('>')) {
        const QByteArray inner = stored.mid(1, stored.size() - 2);
        qsizetype end = 0;
        while (end < inner.size() && isBase64Char(inner.at(end)))
            ++end;
        const QByteArray decoded = QByteArray::fromBase64(inner.left(end));
        QByteArray plain = xorStream(decoded, true);
        // The marker was appended last: strip it from the end. A text that does not end
        // with it is returned whole (cutting at a first occurrence would lose the rest of
        // a password that contains the marker's digits).
        if (plain.endsWith(marker())) {
            plain.chop(marker().size());
        } else if (decoded.endsWith('\0') && plain.chopped(1).endsWith(marker())) {
            // A decoder of the older program could leave one zero byte after the data.
            // Only then is it dropped: a real last ciphertext byte may be zero too.
            plain.chop(1 + marker().size());
        }
        return plain;
    }
    QByteArray plain(stored.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(stored.at(i));
        plain[i] = static_cast<char>(static_cast<std::uint8_t>(c - kLegacyScrambleSubtrahend) ^ kLegacyScrambleMask);
    }
    return plain;
}

QString ScramblePassword(const QString &text)
{
    return QString::fromLatin1(scramblePasswordBytes(encode8Bit(text)));
}

QString UnscramblePassword(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (text.startsWith(u'<') && text.endsWith(u'>'))
        return decode8Bit(unscramblePasswordBytes(text.toLatin1()));
    QByteArray bytes = toWindows1252(text);
    if (fromWindows1252(bytes) != text)
        bytes = encode8Bit(text);
    return decode8Bit(unscramblePasswordBytes(bytes));
}

} // namespace tarvio
