#pragma once
// Colours as the settings files store them: a 32-bit integer that is either an RGB value
// 0x00BBGGRR (red in the lowest byte) or, with the top bit set, one of the system's
// colours by number (0x80000005 is the window background "clWindow"; files of some
// versions of the Windows program write 0xFF000005 for it, which is read too). Two special values
// mean "no colour" and "the control's default colour". Mapping to the widget toolkit's
// colours lives in the layout library.

#include <QString>
#include <optional>

namespace tarvio {

// The system colours by number, as the low byte of a stored system colour.
enum class SystemColor : int {
    ScrollBar = 0,
    Background = 1,
    ActiveCaption = 2,
    InactiveCaption = 3,
    Menu = 4,
    Window = 5,
    WindowFrame = 6,
    MenuText = 7,
    WindowText = 8,
    CaptionText = 9,
    ActiveBorder = 10,
    InactiveBorder = 11,
    AppWorkSpace = 12,
    Highlight = 13,
    HighlightText = 14,
    BtnFace = 15,
    BtnShadow = 16,
    GrayText = 17,
    BtnText = 18,
    InactiveCaptionText = 19,
    BtnHighlight = 20,
    DkShadow3D = 21,
    Light3D = 22,
    InfoText = 23,
    InfoBk = 24,
    // 25 is not used
    HotLight = 26,
    GradientActiveCaption = 27,
    GradientInactiveCaption = 28,
    MenuHighlight = 29,
    MenuBar = 30,
};
inline constexpr int kSystemColorCount = 31;

inline constexpr int kStoredSystemColorBase = int(0x80000000u);
inline constexpr int kStoredColorNone = 0x1FFFFFFF;
inline constexpr int kStoredColorDefault = 0x20000000;

constexpr int StoredSystemColor(SystemColor color)
{
    return kStoredSystemColorBase | static_cast<int>(color);
}

inline constexpr int clWindow = StoredSystemColor(SystemColor::Window);
inline constexpr int clWindowText = StoredSystemColor(SystemColor::WindowText);
inline constexpr int clBtnFace = StoredSystemColor(SystemColor::BtnFace);

struct StoredColorValue
{
    enum class Kind { Rgb, System, None, Default, Invalid };
    Kind kind = Kind::Invalid;
    int red = 0;
    int green = 0;
    int blue = 0;
    SystemColor system = SystemColor::Window; // for Kind::System

    bool operator==(const StoredColorValue &) const = default;
};

// What a stored integer means. Values that are none of the forms (a system colour number
// above 30 or 25, other high bytes) are Invalid. We write system colours as 0x800000nn.
StoredColorValue DecodeStoredColor(int stored);
int EncodeRgbColor(int red, int green, int blue);

// "clWindow", "clBtnFace", ... for a system colour; empty for an unused number.
QString SystemColorName(SystemColor color);
// The system colour of such a name (any case); none when unknown.
std::optional<SystemColor> SystemColorFromName(const QString &name);

} // namespace tarvio
