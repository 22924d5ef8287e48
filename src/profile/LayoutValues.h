#pragma once
// The values behind the window layout keys of "options.ini": column widths, tool bar
// visibility ("Bands …"), the message font ("FontStr" in section "Font") and placement
// records of the older Windows profiles. Applying them to windows is the layout library's
// job; here they are only text and numbers.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace tarvio {

// --- column widths: "120,80,0,200", one width per column by its own (logical) index

// Widths of a "Columns…" value; an entry that is not a whole number of 0 or more is none,
// so the widths after it keep their columns. An empty value gives no entries.
QList<std::optional<int>> ParseColumnWidths(const QString &text);
QString FormatColumnWidths(const QList<int> &widths);

// --- tool bars

// The short name of a window's tool bars and layout file: "TfmTarvio" -> "main",
// "TfmSend" -> "send", "TfmMailAnsicht" -> "ansicht"; empty for any other window.
QString ToolbarWindowName(const QString &windowClassName);
// "Bands main", ...
QString BandsKey(const QString &windowName);
// "main.am", ...
QString ToolbarLayoutFileName(const QString &windowName);
// What "Bands …" holds when the layout is reset: "1,0", "1,0,1", "1".
QString DefaultBands(const QString &windowName);

// The visibility of each tool bar in order; an entry other than "1" or "0" is none.
QList<std::optional<bool>> ParseBands(const QString &text);
QString FormatBands(const QList<bool> &visible);

// --- window placements

// The 44-byte placement record of the older Windows profiles ("Place…" keys written by
// the Windows program): the normal position and whether the window was maximised.
struct WindowsPlacementRecord
{
    QRect normalGeometry; // left, top, right and bottom of the record as a rectangle
    bool maximized = false;
};
std::optional<WindowsPlacementRecord> ParseWindowsPlacement(const QByteArray &bytes);

// --- the message font, "FontStr"

// colour, height, pitch, pixels per inch and point size, each followed by a blank; four
// letters "y"/"n" for bold, italic, underline and strike-out; a blank; the font's name.
struct FontSpec
{
    int color = 0;      // a stored colour
    int height = 0;     // negative: character height in pixels
    int pitch = 0;      // 0 default, 1 variable, 2 fixed
    int pixelsPerInch = 96;
    int size = 0;       // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString name;

    bool operator==(const FontSpec &) const = default;
};

QString FontSpecToString(const FontSpec &font);
// None for an empty or malformed text (the font then stays as it is).
std::optional<FontSpec> StringToFontSpec(const QString &text);

inline constexpr char16_t kFontSection[] = u"Font";
inline constexpr char16_t kFontKey[] = u"FontStr";

} // namespace tarvio
