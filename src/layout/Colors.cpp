/*
 * Converts stored colour values to QColors and back. StoredToColor decodes the integer with
 * DecodeStoredColor and, for a system colour, reads the palette entry whose group and role
 * PaletteColorOf gives, so the colour follows the current palette. ColorToStored writes only RGB
 * values or "no colour". PaletteRoleToStored goes the other way for a palette role and gives a
 * system-colour value instead of the role's present RGB.
 */
#include "layout/Colors.h"

#include <QGuiApplication>

namespace tarvio {

// Several system colours share one palette entry: Menu, ActiveBorder and MenuBar all read the
// Active group's Window, and the caption colours read Highlight or HighlightedText in the Active
// or Inactive group. The switch has a case for each enumerator, so the final return (Active Base,
// the struct's defaults) is reached only for a value outside the enum.
PaletteColor PaletteColorOf(SystemColor color)
{
    using P = QPalette;
    switch (color) {
    case SystemColor::ScrollBar: return {P::Active, P::Button};
    case SystemColor::Background: return {P::Active, P::Window};
    case SystemColor::ActiveCaption: return {P::Active, P::Highlight};
    case SystemColor::InactiveCaption: return {P::Inactive, P::Highlight};
    case SystemColor::Menu: return {P::Active, P::Window};
    case SystemColor::Window: return {P::Active, P::Base};
    case SystemColor::WindowFrame: return {P::Active, P::Shadow};
    case SystemColor::MenuText: return {P::Active, P::WindowText};
    case SystemColor::WindowText: return {P::Active, P::Text};
    case SystemColor::CaptionText: return {P::Active, P::HighlightedText};
    case SystemColor::ActiveBorder: return {P::Active, P::Window};
    case SystemColor::InactiveBorder: return {P::Inactive, P::Window};
    case SystemColor::AppWorkSpace: return {P::Active, P::Dark};
    case SystemColor::Highlight: return {P::Active, P::Highlight};
    case SystemColor::HighlightText: return {P::Active, P::HighlightedText};
    case SystemColor::BtnFace: return {P::Active, P::Button};
    case SystemColor::BtnShadow: return {P::Active, P::Dark};
    case SystemColor::GrayText: return {P::Disabled, P::Text};
    case SystemColor::BtnText: return {P::Active, P::ButtonText};
    case SystemColor::InactiveCaptionText: return {P::Inactive, P::HighlightedText};
    case SystemColor::BtnHighlight: return {P::Active, P::Light};
    case SystemColor::DkShadow3D: return {P::Active, P::Shadow};
    case SystemColor::Light3D: return {P::Active, P::Midlight};
    case SystemColor::InfoText: return {P::Active, P::ToolTipText};
    case SystemColor::InfoBk: return {P::Active, P::ToolTipBase};
    case SystemColor::HotLight: return {P::Active, P::Link};
    case SystemColor::GradientActiveCaption: return {P::Active, P::Highlight};
    case SystemColor::GradientInactiveCaption: return {P::Inactive, P::Highlight};
    case SystemColor::MenuHighlight: return {P::Active, P::Highlight};
    case SystemColor::MenuBar: return {P::Active, P::Window};
    }
    return {};
}

QColor StoredToColor(int stored, const QPalette &palette, const QColor &defaultColor)
{
    const StoredColorValue value = DecodeStoredColor(stored);
    switch (value.kind) {
    case StoredColorValue::Kind::Rgb:
        return QColor(value.red, value.green, value.blue);
    // For example SystemColor::GrayText reads the Disabled group's Text, the colour the palette
    // gives disabled text.
    case StoredColorValue::Kind::System: {
        const PaletteColor source = PaletteColorOf(value.system);
        return palette.color(source.group, source.role);
    }
    // "No colour" is an invalid QColor, which a caller can tell apart from defaultColor.
    case StoredColorValue::Kind::None:
        return QColor();
    case StoredColorValue::Kind::Default:
    case StoredColorValue::Kind::Invalid:
        break;
    }
    return defaultColor;
}

// The application palette is fetched at each call, so a palette change is seen by the next call.
QColor StoredToColor(int stored, const QColor &defaultColor)
{
    return StoredToColor(stored, QGuiApplication::palette(), defaultColor);
}

int ColorToStored(const QColor &color)
{
    // Alpha is not stored: a partly transparent colour becomes its opaque RGB, and only alpha 0
    // becomes "no colour".
    if (!color.isValid() || color.alpha() == 0)
        return kStoredColorNone;
    // toRgb converts an HSV or CMYK colour first, so red(), green() and blue() are RGB components.
    const QColor rgb = color.toRgb();
    return EncodeRgbColor(rgb.red(), rgb.green(), rgb.blue());
}

// For roles going through StoredSystemColor, PaletteColorOf leads back to the same role in the
// Active group: Window -> Menu -> Active Window, Dark -> BtnShadow -> Active Dark, Shadow ->
// DkShadow3D -> Active Shadow. Roles not listed, such as Mid or AlternateBase, give no value.
std::optional<int> PaletteRoleToStored(QPalette::ColorRole role)
{
    switch (role) {
    case QPalette::Base: return clWindow;
    case QPalette::Text: return clWindowText;
    case QPalette::Window: return StoredSystemColor(SystemColor::Menu);
    case QPalette::WindowText: return StoredSystemColor(SystemColor::MenuText);
    case QPalette::Button: return clBtnFace;
    case QPalette::ButtonText: return StoredSystemColor(SystemColor::BtnText);
    case QPalette::Highlight: return StoredSystemColor(SystemColor::Highlight);
    case QPalette::HighlightedText: return StoredSystemColor(SystemColor::HighlightText);
    case QPalette::Light: return StoredSystemColor(SystemColor::BtnHighlight);
    case QPalette::Midlight: return StoredSystemColor(SystemColor::Light3D);
    case QPalette::Dark: return StoredSystemColor(SystemColor::BtnShadow);
    case QPalette::Shadow: return StoredSystemColor(SystemColor::DkShadow3D);
    case QPalette::ToolTipBase: return StoredSystemColor(SystemColor::InfoBk);
    case QPalette::ToolTipText: return StoredSystemColor(SystemColor::InfoText);
    case QPalette::Link: return StoredSystemColor(SystemColor::HotLight);
    default: return std::nullopt;
    }
}

} // namespace tarvio
