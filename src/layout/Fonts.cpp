/*
 * Converts between a QFont with its colour and the FontSpec fields that FontSpecToString and
 * StringToFontSpec write and read. The size is kept twice, as points and as a negative pixel
 * height at 96 pixels per inch, and reading falls back from the first to the second.
 * ApplySavedFont reads the setting with the font's own text as the default, so a missing key
 * leaves font and colour as they were.
 */
#include "layout/Fonts.h"

#include "layout/Colors.h"
#include "profile/LayoutValues.h"

#include <QWidget>
#include <cmath>

namespace tarvio {

namespace {
// The stored pixel sizes are those of a screen of 96 pixels per inch.
constexpr int kPixelsPerInch = 96;
constexpr int kMaxPointSize = 1638;
// The pitch field's value for a fixed-pitch font; StringToFont treats every other value as
// variable pitch.
constexpr int kFixedPitch = 2;
} // namespace

QString FontToString(const QFont &font, const QColor &color)
{
    FontSpec fields;
    fields.color = color.isValid() ? ColorToStored(color) : clWindowText;
    double points = font.pointSizeF();
    // A font sized in pixels has no point size (pointSizeF() is not positive); it is converted at
    // 96 per inch, e.g. 16 px -> 12 pt.
    if (points <= 0 && font.pixelSize() > 0)
        points = font.pixelSize() * 72.0 / kPixelsPerInch;
    fields.size = int(std::lround(points));
    // Height is the negative pixel size: 10 pt -> 10 * 96 / 72 = 13.33 -> -13.
    fields.height = -int(std::lround(points * kPixelsPerInch / 72.0));
    fields.pitch = font.fixedPitch() ? kFixedPitch : 0;
    fields.pixelsPerInch = kPixelsPerInch;
    fields.bold = font.bold();
    fields.italic = font.italic();
    fields.underline = font.underline();
    fields.strikeOut = font.strikeOut();
    fields.name = font.family();
    return FontSpecToString(fields);
}

bool StringToFont(const QString &text, QFont &font, QColor *color)
{
    const std::optional<FontSpec> fields = StringToFontSpec(text);
    if (!fields)
        return false;
    // Changes go to a copy and reach font only after parsing succeeded, so a malformed text leaves
    // font untouched.
    QFont result = font;
    result.setFamily(fields->name);
    double points = fields->size;
    // A size of 0 is derived from the height: height -16 at 96 ppi -> 16 * 72 / 96 = 12 pt. Still
    // no positive size keeps the font's own size; others are clamped to 1..kMaxPointSize.
    if (points <= 0 && fields->height != 0 && fields->pixelsPerInch > 0)
        points = std::abs(double(fields->height)) * 72.0 / fields->pixelsPerInch;
    if (points > 0)
        result.setPointSizeF(qBound(1.0, points, double(kMaxPointSize)));
    result.setFixedPitch(fields->pitch == kFixedPitch);
    result.setBold(fields->bold);
    result.setItalic(fields->italic);
    result.setUnderline(fields->underline);
    result.setStrikeOut(fields->strikeOut);
    font = result;
    if (color) {
        // The current *color is the default for "default" and unknown values; a "no colour" result
        // is invalid and leaves *color as it was.
        const QColor stored = StoredToColor(fields->color, *color);
        if (stored.isValid())
            *color = stored;
    }
    return true;
}

void ApplySavedFont(const SettingsStore &store, QFont &font, QColor *color)
{
    const QString current = FontToString(font, color ? *color : QColor());
    const QString text = store.ReadValue(SettingsSection::Font, QString::fromUtf16(kFontKey), current).toString();
    StringToFont(text, font, color);
}

void ApplySavedFont(const SettingsStore &store, QWidget *editor)
{
    if (!editor)
        return;
    QFont font = editor->font();
    QColor color = editor->palette().color(QPalette::Text);
    ApplySavedFont(store, font, &color);
    editor->setFont(font);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, color);
    editor->setPalette(palette);
}

bool SaveFont(IniFile &file, const QFont &font, const QColor &color)
{
    return WriteIniValue(file, QString::fromUtf16(kFontSection), QString::fromUtf16(kFontKey), FontToString(font, color));
}

} // namespace tarvio
