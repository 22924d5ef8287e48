/*
 * Converts between the stored integer form of colours and their meaning, and between system colour
 * numbers and their names. One name table, indexed by system colour number, serves decoding and
 * both name lookups. A number is therefore valid exactly when it is below kSystemColorCount and
 * its table entry is not null.
 */
#include "profile/StoredColor.h"

#include <array>

namespace tarvio {

namespace {

// The null entry marks number 25: decoding leaves it Invalid, and neither name lookup yields it.
constexpr std::array<const char *, kSystemColorCount> kSystemColorNames = {
    "clScrollBar", "clBackground", "clActiveCaption", "clInactiveCaption", "clMenu", "clWindow",
    "clWindowFrame", "clMenuText", "clWindowText", "clCaptionText", "clActiveBorder", "clInactiveBorder",
    "clAppWorkSpace", "clHighlight", "clHighlightText", "clBtnFace", "clBtnShadow", "clGrayText",
    "clBtnText", "clInactiveCaptionText", "clBtnHighlight", "cl3DDkShadow", "cl3DLight", "clInfoText",
    "clInfoBk", nullptr, "clHotLight", "clGradientActiveCaption", "clGradientInactiveCaption",
    "clMenuHighlight", "clMenuBar",
};

} // namespace

StoredColorValue DecodeStoredColor(int stored)
{
    StoredColorValue value;
    const quint32 bits = static_cast<quint32>(stored);
    if (stored == kStoredColorNone) {
        value.kind = StoredColorValue::Kind::None;
    } else if (stored == kStoredColorDefault) {
        value.kind = StoredColorValue::Kind::Default;
    } else if ((bits & 0xFF000000u) == 0) {
        value.kind = StoredColorValue::Kind::Rgb;
        value.red = int(bits & 0xFF);
        value.green = int((bits >> 8) & 0xFF);
        value.blue = int((bits >> 16) & 0xFF);
    } else if ((bits & 0xFFFFFF00u) == 0x80000000u || (bits & 0xFFFFFF00u) == 0xFF000000u) {
        const int index = int(bits & 0xFF);
        if (index < kSystemColorCount && kSystemColorNames[size_t(index)]) {
            value.kind = StoredColorValue::Kind::System;
            value.system = static_cast<SystemColor>(index);
        }
    }
    return value;
}

int EncodeRgbColor(int red, int green, int blue)
{
    // Each component is cut to its low byte, so (255, 128, 0) gives 0x0080FF and a component of
    // 256 would give 0.
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

QString SystemColorName(SystemColor color)
{
    const int index = static_cast<int>(color);
    if (index < 0 || index >= kSystemColorCount || !kSystemColorNames[size_t(index)])
        return {};
    return QString::fromLatin1(kSystemColorNames[size_t(index)]);
}

std::optional<SystemColor> SystemColorFromName(const QString &name)
{
    for (int i = 0; i < kSystemColorCount; ++i) {
        if (kSystemColorNames[size_t(i)] && name.compare(QLatin1String(kSystemColorNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return static_cast<SystemColor>(i);
    }
    return std::nullopt;
}

} // namespace tarvio
