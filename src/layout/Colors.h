#pragma once
// Stored colours (see profile/StoredColor.h) as the widget toolkit's colours: RGB values
// directly, the system colours through the application's palette.

#include "profile/StoredColor.h"

#include <QColor>
#include <QPalette>
#include <optional>

namespace tarvio {

// Where a system colour is taken from in a palette.
struct PaletteColor
{
    QPalette::ColorGroup group = QPalette::Active;
    QPalette::ColorRole role = QPalette::Base;
};
PaletteColor PaletteColorOf(SystemColor color);

// The colour of a stored value: RGB as it is, a system colour from palette, "no colour"
// as an invalid colour, "default" and values of no known form as defaultColor.
QColor StoredToColor(int stored, const QPalette &palette, const QColor &defaultColor = QColor());
// The application's palette.
QColor StoredToColor(int stored, const QColor &defaultColor = QColor());

// The stored form of a colour: its RGB value; an invalid or fully transparent colour is
// "no colour".
int ColorToStored(const QColor &color);
// The system colour stored for a palette role (active group), e.g. Base -> clWindow; none
// for roles without one.
std::optional<int> PaletteRoleToStored(QPalette::ColorRole role);

} // namespace tarvio
