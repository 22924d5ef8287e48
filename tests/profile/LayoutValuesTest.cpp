/*
 * Covers the pure conversions between profile text or bytes and layout values: column widths, tool
 * bar band flags and file names, font strings, stored colour numbers, binary window placement
 * records and hex text. Most tests pair an input with its expected parsed value in a case table. A
 * std::nullopt marks input the parser must reject. Where a list is parsed, a bad entry becomes
 * std::nullopt in its own slot rather than being dropped.
 */
#include "profile/LayoutValues.h"
#include "profile/SettingsStore.h"
#include "profile/StoredColor.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// A bad entry keeps its slot so later columns do not shift. For example, "0,-5,12x,40" gives {0,
// none, none, 40}: negatives, trailing garbage, empty entries and values too large for int all
// become none. Blanks around numbers are trimmed, and blank-only text gives an empty list.
TEST(ColumnWidthValues, SkippedEntriesKeepTheirPlace)
{
    using W = QList<std::optional<int>>;
    struct Case
    {
        const char *text;
        W widths;
    } cases[] = {
        {"120,80,200", {120, 80, 200}},
        {"120,abc,200", {120, std::nullopt, 200}},
        {"120,,200", {120, std::nullopt, 200}},
        {" 120 , 80 ", {120, 80}},
        {"0,-5,12x,40", {0, std::nullopt, std::nullopt, 40}},
        {"99999999999,7", {std::nullopt, 7}},
        {"", {}},
        {"  ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseColumnWidths(QString::fromLatin1(c.text)), c.widths) << c.text;
    // Widths are joined with commas and no blanks; an empty list gives an empty string.
    EXPECT_EQ(FormatColumnWidths({120, 0, 35}), QStringLiteral("120,0,35"));
    EXPECT_EQ(FormatColumnWidths({}), QString());
}

TEST(ToolbarValues, WindowsBandsAndFiles)
{
    // Window class names map to short window names, with any namespace prefix ignored; a window
    // with no tool bar layout gives an empty name.
    EXPECT_EQ(ToolbarWindowName(QStringLiteral("tarvio::TfmTarvio")), QStringLiteral("main"));
    EXPECT_EQ(ToolbarWindowName(QStringLiteral("TfmSend")), QStringLiteral("send"));
    EXPECT_EQ(ToolbarWindowName(QStringLiteral("TfmMailAnsicht")), QStringLiteral("ansicht"));
    EXPECT_EQ(ToolbarWindowName(QStringLiteral("TfmNotiz")), QString());
    // Each window has its own default band string, with one flag per band.
    EXPECT_EQ(DefaultBands(QStringLiteral("main")), QStringLiteral("1,0"));
    EXPECT_EQ(DefaultBands(QStringLiteral("send")), QStringLiteral("1,0,1"));
    EXPECT_EQ(DefaultBands(QStringLiteral("ansicht")), QStringLiteral("1"));
    EXPECT_EQ(BandsKey(QStringLiteral("send")), QStringLiteral("Bands send"));
    EXPECT_EQ(ToolbarLayoutFileName(QStringLiteral("ansicht")), QStringLiteral("ansicht.am"));

    using B = QList<std::optional<bool>>;
    EXPECT_EQ(ParseBands(QStringLiteral("1,0,1")), (B{true, false, true}));
    // Only 1 and 0 count as flags; "x" becomes none in its own slot, and surrounding blanks are
    // trimmed.
    EXPECT_EQ(ParseBands(QStringLiteral("1, x ,0")), (B{true, std::nullopt, false}));
    EXPECT_EQ(ParseBands(QString()), B{});
    EXPECT_EQ(FormatBands({true, false}), QStringLiteral("1,0"));
}

TEST(FontStringValues, NamesWithBlanksAndMalformedTexts)
{
    // From the cases, the font text is five integers, then a word of y or n style letters in
    // either case, then a name that may contain blanks. Fewer than four letters, a letter other
    // than y or n, a non-numeric number, or a missing or empty name all give nullopt. Letters
    // after the fourth are accepted but ignored.
    struct Case
    {
        const char *text;
        std::optional<FontSpec> font;
    } cases[] = {
        {"-16777208 -13 0 96 10 ynnn Courier New", FontSpec{-16777208, -13, 0, 96, 10, true, false, false, false, "Courier New"}},
        {"255 -16 2 120 12 nyyy Lucida Sans Typewriter", FontSpec{255, -16, 2, 120, 12, false, true, true, true, "Lucida Sans Typewriter"}},
        {"0 -13 0 96 10 YNNY Arial", FontSpec{0, -13, 0, 96, 10, true, false, false, true, "Arial"}},
        // The name starts after the blank that follows the style letters.
        {"0 -13 0 96 10 nnnnx Arial Black", FontSpec{0, -13, 0, 96, 10, false, false, false, false, "Arial Black"}},
        {"", std::nullopt},
        {"Courier New", std::nullopt},
        {"0 -13 0 96 ynnn Arial", std::nullopt},   // a number is missing
        {"0 -13 0 96 10 ynnn", std::nullopt},      // no name
        {"0 -13 0 96 10 ynnn ", std::nullopt},
        {"0 -13 0 96 10 yn", std::nullopt},
        {"0 -13 0 96 10 yqnn Arial", std::nullopt},
        {"0 -13 zehn 96 10 ynnn Arial", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto font = StringToFontSpec(QString::fromLatin1(c.text));
        ASSERT_EQ(font.has_value(), c.font.has_value()) << c.text;
        if (font) {
            EXPECT_EQ(*font, *c.font) << c.text;
            // Formatting a parsed value and parsing it again must give the same value.
            EXPECT_EQ(StringToFontSpec(FontSpecToString(*font)), font) << "round trip of " << c.text;
        }
    }
    // The first number is written as a signed 32-bit int: clWindowText has the high bit set plus
    // 8, which is -2147483648 + 8 = -2147483640.
    EXPECT_EQ(FontSpecToString(FontSpec{clWindowText, -13, 0, 96, 10, true, false, true, false, "Courier New"}),
              QStringLiteral("-2147483640 -13 0 96 10 ynyn Courier New"));
}

TEST(StoredColors, RgbSystemAndSpecialValues)
{
    using K = StoredColorValue::Kind;
    // Builders for expected values: RGB values carry components, and system values carry only the
    // colour id.
    auto rgb = [](int r, int g, int b) { return StoredColorValue{K::Rgb, r, g, b}; };
    auto system = [](SystemColor c) { return StoredColorValue{K::System, 0, 0, 0, c}; };
    struct Case
    {
        qint64 stored;
        StoredColorValue value;
    } cases[] = {
        {0x000000FF, rgb(255, 0, 0)},
        {0x00FF0000, rgb(0, 0, 255)},
        {0x00102030, rgb(0x30, 0x20, 0x10)},
        {0, rgb(0, 0, 0)},
        {0x80000005, system(SystemColor::Window)},
        {0x8000000F, system(SystemColor::BtnFace)},
        {0x80000000, system(SystemColor::ScrollBar)},
        {0x8000001E, system(SystemColor::MenuBar)},
        {0xFF000008, system(SystemColor::WindowText)}, // the other spelling of system colours
        {0xFF000005, system(SystemColor::Window)},
        {0x80000019, StoredColorValue{}}, // 25 is not a system colour
        {0x8000001F, StoredColorValue{}},
        {0x80000105, StoredColorValue{}},
        {0x01000000, StoredColorValue{}},
        {0x1FFFFFFF, StoredColorValue{K::None}},
        {0x20000000, StoredColorValue{K::Default}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeStoredColor(int(quint32(c.stored))), c.value) << std::hex << c.stored;
    EXPECT_EQ(clWindow, -2147483643);
    EXPECT_EQ(clBtnFace, -2147483633);
    EXPECT_EQ(EncodeRgbColor(0x30, 0x20, 0x10), 0x00102030);
    EXPECT_EQ(SystemColorName(SystemColor::BtnFace), QStringLiteral("clBtnFace"));
    // The name lookup ignores case, and an unknown name gives nullopt.
    EXPECT_EQ(SystemColorFromName(QStringLiteral("CLWINDOW")), SystemColor::Window);
    EXPECT_EQ(SystemColorFromName(QStringLiteral("clNothing")), std::nullopt);
}

// Builds a 44-byte record of eleven little-endian 32-bit fields: the length (normally 44), a zero,
// the show command, four -1 values, and the normal rectangle as left, top, right, bottom.
QByteArray windowsPlacement(qint32 showCmd, qint32 left, qint32 top, qint32 right, qint32 bottom, qint32 length = 44)
{
    const qint32 fields[11] = {length, 0, showCmd, -1, -1, -1, -1, left, top, right, bottom};
    QByteArray bytes(44, '\0');
    for (int i = 0; i < 11; ++i)
        qToLittleEndian(fields[i], bytes.data() + 4 * i);
    return bytes;
}

TEST(WindowsPlacementValues, RecordsOfOlderProfiles)
{
    const auto normal = ParseWindowsPlacement(windowsPlacement(1, 40, 30, 840, 630));
    ASSERT_TRUE(normal);
    // Right and bottom are exclusive edges: 840 - 40 = 800 wide and 630 - 30 = 600 high.
    EXPECT_EQ(normal->normalGeometry, QRect(40, 30, 800, 600));
    EXPECT_FALSE(normal->maximized);
    const auto maximized = ParseWindowsPlacement(windowsPlacement(3, 0, 0, 100, 100));
    ASSERT_TRUE(maximized);
    // Show command 3 sets the maximized flag.
    EXPECT_TRUE(maximized->maximized);

    // These are rejected: a length field other than 44, a rectangle of zero width (right equal to
    // left), a record one byte short, and an empty array.
    EXPECT_FALSE(ParseWindowsPlacement(windowsPlacement(1, 40, 30, 840, 630, 40)));
    EXPECT_FALSE(ParseWindowsPlacement(windowsPlacement(1, 40, 30, 40, 630)));
    EXPECT_FALSE(ParseWindowsPlacement(windowsPlacement(1, 40, 30, 840, 630).left(43)));
    EXPECT_FALSE(ParseWindowsPlacement(QByteArray()));
}

TEST(HexValues, TwoDigitsPerByte)
{
    // Output uses two uppercase digits per byte and input may be lowercase. Empty text gives an
    // empty array rather than nullopt; odd length, non-hex digits and blanks are rejected.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\xab\x10", 3)), QStringLiteral("00AB10"));
    EXPECT_EQ(HexToBytes(QStringLiteral("00ab10")), QByteArray("\x00\xab\x10", 3));
    EXPECT_EQ(HexToBytes(QString()), QByteArray());
    EXPECT_EQ(HexToBytes(QStringLiteral("0AB")), std::nullopt);
    EXPECT_EQ(HexToBytes(QStringLiteral("0G")), std::nullopt);
    EXPECT_EQ(HexToBytes(QStringLiteral("0 ")), std::nullopt);
}

} // namespace
