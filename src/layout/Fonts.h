#pragma once
// The message font of all plain-text editors, kept as "FontStr" in section "Font" of the
// user's settings (format in profile/LayoutValues.h), as the toolkit's font and colour.

#include "platform/IniFile.h"
#include "profile/SettingsStore.h"

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace tarvio {

// The stored text of a font and its colour (an invalid colour is stored as the system's
// window text colour).
QString FontToString(const QFont &font, const QColor &color = QColor());
// Applies a stored text to font (and colour, when given); false and nothing changed for
// an empty or malformed text.
bool StringToFont(const QString &text, QFont &font, QColor *color = nullptr);

// Reads "FontStr" (the font's own text as the default) and applies it.
void ApplySavedFont(const SettingsStore &store, QFont &font, QColor *color = nullptr);
// The same for an editor: its font and its palette's text colour.
void ApplySavedFont(const SettingsStore &store, QWidget *editor);
// Writes "FontStr" into a settings file.
bool SaveFont(IniFile &file, const QFont &font, const QColor &color = QColor());

} // namespace tarvio
