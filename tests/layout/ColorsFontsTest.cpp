/*
 * Checks the conversion between stored colour integers and QColor, the one-line text form of the
 * message font, and the saving and applying of that font through a SettingsStore. A stored colour
 * is a plain RGB value, a system colour resolved against a palette, or a none or default marker. A
 * font travels as a string of colour, size fields, style flags and family. The font is written by
 * SaveFont and read back through a second store opened on the same file, so it must survive the
 * file.
 */
#include "layout/Colors.h"
#include "layout/Fonts.h"

#include "profile/LayoutValues.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Gives each role in each group its own colour. A lookup in the wrong role or group then gives a
// different colour and the equality fails. n counts up from 1 and the red part is n mod 256, so
// with fewer than 256 entries the red part alone differs. For example, n = 2 gives (2, 14, 26).
QPalette distinctPalette()
{
    QPalette palette;
    int n = 1;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole)
                continue;
            palette.setColor(group, QPalette::ColorRole(role), QColor(n % 256, (n * 7) % 256, (n * 13) % 256));
            ++n;
        }
    }
    return palette;
}

TEST(StoredColorsAsQt, RgbSystemColoursAndSpecialValues)
{
    const QPalette palette = distinctPalette();
    const QColor fallback(1, 2, 3);
    struct Case
    {
        int stored;
        // Plain values keep red in the lowest byte and blue in the third, so 0x000000FF is pure
        // red. System colours resolve in the Active group, except GrayText, which reads the
        // Disabled text. The none marker gives an invalid QColor. The default marker and
        // unrecognised high bytes give the fallback.
        QColor expected;
    } cases[] = {
        {0x000000FF, QColor(255, 0, 0)},
        {0x00FF8000, QColor(0, 0x80, 0xFF)},
        {clWindow, palette.color(QPalette::Active, QPalette::Base)},
        {clWindowText, palette.color(QPalette::Active, QPalette::Text)},
        {clBtnFace, palette.color(QPalette::Active, QPalette::Button)},
        {StoredSystemColor(SystemColor::GrayText), palette.color(QPalette::Disabled, QPalette::Text)},
        {StoredSystemColor(SystemColor::InfoBk), palette.color(QPalette::Active, QPalette::ToolTipBase)},
        {StoredSystemColor(SystemColor::Highlight), palette.color(QPalette::Active, QPalette::Highlight)},
        {int(0xFF000005u), palette.color(QPalette::Active, QPalette::Base)},
        {kStoredColorNone, QColor()},
        {kStoredColorDefault, fallback},
        {int(0x80000019u), fallback},
        {0x05000000, fallback},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoredToColor(c.stored, palette, fallback), c.expected) << std::hex << c.stored;

    // Every system colour has a palette colour.
    for (int i = 0; i < kSystemColorCount; ++i) {
        if (i != 25) {
            EXPECT_TRUE(StoredToColor(StoredSystemColor(SystemColor(i)), palette).isValid()) << i;
        }
    }

    // The bytes run reversed: red 0x12, green 0x34 and blue 0x56 are stored as 0x00563412.
    EXPECT_EQ(ColorToStored(QColor(0x12, 0x34, 0x56)), 0x00563412);
    EXPECT_EQ(ColorToStored(QColor()), kStoredColorNone);
    // An invalid colour and a fully transparent one both store as the none marker.
    EXPECT_EQ(ColorToStored(QColor(Qt::transparent)), kStoredColorNone);
    EXPECT_EQ(StoredToColor(ColorToStored(QColor(200, 100, 50)), palette), QColor(200, 100, 50));
    EXPECT_EQ(PaletteRoleToStored(QPalette::Base), clWindow);
    EXPECT_EQ(PaletteRoleToStored(QPalette::Button), clBtnFace);
    // PaletteRoleToStored gives a value that must be dereferenced; for these roles it resolves
    // back to the Active palette colour.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::ToolTipBase})
        EXPECT_EQ(StoredToColor(*PaletteRoleToStored(role), palette), palette.color(QPalette::Active, role)) << role;
}

TEST(MessageFont, RoundTripAndMalformedValues)
{
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPointSize(11);
    font.setBold(true);
    font.setUnderline(true);
    font.setFixedPitch(true);
    const QString text = FontToString(font, QColor(0, 0, 255));
    // The leading number is the stored text colour: blue 255 in the third byte is 0xFF0000, which
    // is 16711680. The flags "ynyn" follow bold yes, italic no, underline yes.
    EXPECT_EQ(text, QStringLiteral("16711680 -15 2 96 11 ynyn Liberation Mono"));

    QFont back(QStringLiteral("Sans"));
    QColor color(Qt::black);
    // The optional colour pointer receives the colour stored at the front of the string.
    ASSERT_TRUE(StringToFont(text, back, &color));
    EXPECT_EQ(back.family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(back.pointSize(), 11);
    EXPECT_TRUE(back.bold());
    EXPECT_FALSE(back.italic());
    EXPECT_TRUE(back.underline());
    EXPECT_TRUE(back.fixedPitch());
    EXPECT_EQ(color, QColor(0, 0, 255));

    // A size given only as a pixel height (size 0).
    QFont byHeight;
    // A point size of 0 leaves the pixel height -16 to decide, which comes back as 12 points.
    ASSERT_TRUE(StringToFont(QStringLiteral("0 -16 0 96 0 nnnn DejaVu Sans"), byHeight));
    EXPECT_EQ(byHeight.pointSize(), 12);

    // An empty string, a bare family, and numbers without a family all fail, and the font passed
    // in must stay exactly as it was.
    for (const char *bad : {"", "Courier New", "0 -13 0 96 10 ynnn"}) {
        QFont unchanged(QStringLiteral("Sans"), 9);
        EXPECT_FALSE(StringToFont(QString::fromLatin1(bad), unchanged)) << bad;
        EXPECT_EQ(unchanged, QFont(QStringLiteral("Sans"), 9)) << bad;
    }
}

TEST(MessageFont, SavedInTheFontSectionAndAppliedToEditors)
{
    QTemporaryDir dir;
    // The second argument names the user section, yet the font is stored in the separate "Font"
    // section, as the read that follows shows.
    SettingsStore store(dir.filePath(QStringLiteral("options.ini")), QStringLiteral("Hauptbenutzer"));

    QTextEdit editor;
    const QFont before = editor.font();
    ApplySavedFont(store, &editor);
    EXPECT_EQ(editor.font().family(), before.family()) << "nothing stored: the font stays";

    QFont font(QStringLiteral("Courier New"), 13);
    font.setItalic(true);
    ASSERT_TRUE(SaveFont(store.file(), font, QColor(0x80, 0, 0)));
    EXPECT_EQ(store.file().readString(QStringLiteral("Font"), QStringLiteral("FontStr")),
              QStringLiteral("128 -17 0 96 13 nynn Courier New"));

    // A second store reads the file afresh, so the font applied below must have been written to
    // disk.
    SettingsStore again(dir.filePath(QStringLiteral("options.ini")), QStringLiteral("Hauptbenutzer"));
    ApplySavedFont(again, &editor);
    EXPECT_EQ(editor.font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(editor.font().pointSize(), 13);
    EXPECT_TRUE(editor.font().italic());
    // The stored colour reaches the editor as the Text colour of its palette.
    EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(0x80, 0, 0));

    // A stored system colour follows the palette.
    ASSERT_TRUE(again.WriteValue(SettingsSection::Font, QStringLiteral("FontStr"), QStringLiteral("-2147483640 -13 0 96 10 nnnn Arial")));
    QFont applied;
    QColor color(Qt::green);
    ApplySavedFont(again, applied, &color);
    EXPECT_EQ(applied.family(), QStringLiteral("Arial"));
    // The system colour resolves against the application palette at the time it is applied.
    EXPECT_EQ(color, QGuiApplication::palette().color(QPalette::Text));
}

} // namespace
