/*
 * Converts window layout values between their stored text or bytes and typed values: comma lists
 * of column widths and tool bar flags, fixed names per window class, a 44-byte placement record
 * and the font string. The list parsers keep one entry per comma-separated part and mark bad parts
 * as none, so later entries keep their positions. The placement and font parsers accept a value
 * only as a whole.
 */
#include "profile/LayoutValues.h"

#include <QtEndian>

namespace tarvio {

QList<std::optional<int>> ParseColumnWidths(const QString &text)
{
    QList<std::optional<int>> widths;
    // A value of blanks only also gives an empty list rather than one none entry.
    if (text.trimmed().isEmpty())
        return widths;
    const QStringList parts = text.split(u',');
    for (const QString &part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        // For example "120, x,-5,200" gives 120, none, none, 200, and "120,," gives 120, none,
        // none.
        widths.append(ok && width >= 0 ? std::optional<int>(width) : std::nullopt);
    }
    return widths;
}

QString FormatColumnWidths(const QList<int> &widths)
{
    QStringList parts;
    for (int width : widths)
        parts << QString::number(width);
    return parts.join(u',');
}

QString ToolbarWindowName(const QString &windowClassName)
{
    // A class name may come with its namespace.
    const qsizetype colon = windowClassName.lastIndexOf(u':');
    // lastIndexOf takes the part after the last colon, so "tarvio::TfmSend" becomes "TfmSend"; a
    // name without a colon is used whole.
    const QString name = colon >= 0 ? windowClassName.mid(colon + 1) : windowClassName;
    // The comparison is case-sensitive.
    if (name == u"TfmTarvio")
        return QStringLiteral("main");
    if (name == u"TfmSend")
        return QStringLiteral("send");
    if (name == u"TfmMailAnsicht")
        return QStringLiteral("ansicht");
    return {};
}

QString BandsKey(const QString &windowName)
{
    return QStringLiteral("Bands ") + windowName;
}

QString ToolbarLayoutFileName(const QString &windowName)
{
    return windowName + QStringLiteral(".am");
}

QString DefaultBands(const QString &windowName)
{
    if (windowName == u"main")
        return QStringLiteral("1,0");
    if (windowName == u"send")
        return QStringLiteral("1,0,1");
    if (windowName == u"ansicht")
        return QStringLiteral("1");
    return {};
}

QList<std::optional<bool>> ParseBands(const QString &text)
{
    QList<std::optional<bool>> visible;
    if (text.trimmed().isEmpty())
        return visible;
    const QStringList parts = text.split(u',');
    for (const QString &part : parts) {
        const QString value = part.trimmed();
        // Each part is trimmed, so " 1" counts as shown; any other spelling, such as "true", is
        // none.
        if (value == u"1")
            visible.append(true);
        else if (value == u"0")
            visible.append(false);
        else
            visible.append(std::nullopt);
    }
    return visible;
}

QString FormatBands(const QList<bool> &visible)
{
    QStringList parts;
    for (bool shown : visible)
        parts << (shown ? QStringLiteral("1") : QStringLiteral("0"));
    return parts.join(u',');
}

std::optional<WindowsPlacementRecord> ParseWindowsPlacement(const QByteArray &bytes)
{
    // The record is read as eleven little-endian 32-bit integers, field n at byte offset 4×n.
    // Field 0 is the size, field 2 the show command, and fields 7 to 10 the left, top, right and
    // bottom of the normal rectangle.
    constexpr int kRecordSize = 44;
    constexpr quint32 kShowMaximized = 3;
    if (bytes.size() != kRecordSize)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    auto field = [data](int index) { return qFromLittleEndian<qint32>(data + 4 * index); };
    // The record's own size field must repeat 44, otherwise the bytes are not taken for a
    // placement.
    if (field(0) != kRecordSize)
        return std::nullopt;
    const quint32 showCmd = quint32(field(2));
    const int left = field(7);
    const int top = field(8);
    const int right = field(9);
    const int bottom = field(10);
    // An empty or inverted rectangle is rejected; for example left 100 with right 100 gives none.
    if (right <= left || bottom <= top)
        return std::nullopt;
    WindowsPlacementRecord record;
    // Right and bottom are exclusive. Left 10 and right 810 give a width of 800.
    record.normalGeometry = QRect(left, top, right - left, bottom - top);
    record.maximized = showCmd == kShowMaximized;
    return record;
}

QString FontSpecToString(const FontSpec &font)
{
    auto letter = [](bool on) { return on ? u'y' : u'n'; };
    // For example color 0, height -13, pitch 0, 96 pixels per inch, size 10, bold only and name
    // Arial give "0 -13 0 96 10 ynnn Arial".
    QString text = QStringLiteral("%1 %2 %3 %4 %5 ")
                       .arg(font.color)
                       .arg(font.height)
                       .arg(font.pitch)
                       .arg(font.pixelsPerInch)
                       .arg(font.size);
    text += letter(font.bold);
    text += letter(font.italic);
    text += letter(font.underline);
    text += letter(font.strikeOut);
    text += u' ';
    text += font.name;
    return text;
}

std::optional<FontSpec> StringToFontSpec(const QString &text)
{
    qsizetype pos = 0;
    int numbers[5] = {};
    for (int &number : numbers) {
        // Blanks before each number are skipped, so the numbers may be separated by more than one
        // blank. Each number ends at the next blank, and a text with no blank after a number is
        // rejected.
        while (pos < text.size() && text.at(pos) == u' ')
            ++pos;
        const qsizetype blank = text.indexOf(u' ', pos);
        if (blank < 0)
            return std::nullopt;
        bool ok = false;
        number = QStringView(text).mid(pos, blank - pos).toInt(&ok);
        if (!ok)
            return std::nullopt;
        pos = blank + 1;
    }
    // The letters must start right after the blank that ends the fifth number, because no blanks
    // are skipped here; a second blank at that point fails the letter check.
    const QString letters = text.mid(pos, 4);
    if (letters.size() != 4)
        return std::nullopt;
    bool styles[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The letters are accepted in either case, so "YNNN" equals "ynnn".
        const QChar c = letters.at(i).toLower();
        if (c != u'y' && c != u'n')
            return std::nullopt;
        styles[i] = c == u'y';
    }
    // The name starts after the first blank found from the end of the letters on. Later blanks
    // stay in the name, so a name such as "Times New Roman" survives.
    const qsizetype blank = text.indexOf(u' ', pos + 4);
    if (blank < 0)
        return std::nullopt;
    const QString name = text.mid(blank + 1);
    // A blank-only name is rejected, but an accepted name is kept untrimmed.
    if (name.trimmed().isEmpty())
        return std::nullopt;

    FontSpec font;
    font.color = numbers[0];
    font.height = numbers[1];
    font.pitch = numbers[2];
    font.pixelsPerInch = numbers[3];
    font.size = numbers[4];
    font.bold = styles[0];
    font.italic = styles[1];
    font.underline = styles[2];
    font.strikeOut = styles[3];
    font.name = name;
    return font;
}

} // namespace tarvio
