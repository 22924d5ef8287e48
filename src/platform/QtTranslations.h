#pragma once
// Qt's own texts (the standard menus of text fields, the buttons of its dialogs) in German,
// like the rest of the program.

class QCoreApplication;

namespace tarvio {

// Installs Qt's German translations on app when the system has them (Debian:
// qt6-translations-l10n); false when they are missing (Qt's English texts stay).
bool installGermanQtTranslations(QCoreApplication &app);

} // namespace tarvio
