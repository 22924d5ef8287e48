/*
 * Maps a control's context number to its translated help text. The texts sit in a compile-time
 * table ordered by number and are found by binary search. Each text is marked with
 * QT_TRANSLATE_NOOP under the context "tarvio::ContextHelp", so the translation tools collect it,
 * but it is translated only when looked up, under that same context. A static_assert checks the
 * order at compile time, so an entry added out of place stops the build instead of making lookups
 * miss.
 */
#include "addon/ContextHelp.h"

#include <QCoreApplication>
#include <algorithm>
#include <iterator>

namespace tarvio {

namespace {

// One row of the table, pairing a context number with its untranslated source text.
struct HelpEntry
{
    // The search key. Each number must appear only once, because lower_bound returns the first of
    // equal keys and a second entry with that number could never be found.
    int context;
    // Must stay exactly the string given to QT_TRANSLATE_NOOP, because translate looks the
    // translation up by this text.
    const char *text;
};

// Sorted by context number.
constexpr HelpEntry kHelpTexts[] = {
    // Recipient picker "Empfänger auswählen"
    {101, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Tippen Sie den Anfang eines Namens ein: der erste passende Kontakt der Liste wird markiert.")},
    {102, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Wählen Sie die Gruppe des Adressbuchs, deren Kontakte die Liste zeigt.")},
    {103, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Ist der Schalter gedrückt, übernehmen die Schaltflächen \"An\", \"CC\" und \"BCC\" alle "
                            "Kontakte der gewählten Gruppe.")},
    {104, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Die Kontakte der gewählten Gruppe. Markieren Sie einen oder mehrere Einträge und "
                            "übernehmen Sie sie als Empfänger; ein Doppelklick übernimmt in \"An\".")},
    {105, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Legt einen neuen Kontakt im Adressbuch an.")},
    {106, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Öffnet den markierten Kontakt zum Bearbeiten.")},
    {107, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Markiert alle Kontakte der Liste.")},
    {108, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Empfänger im Feld \"An\". Die Schaltfläche übernimmt die markierten Kontakte hierher.")},
    {109, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Empfänger einer Kopie (CC). Alle Empfänger sehen diese Adressen.")},
    {110, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Empfänger einer Blindkopie (BCC). Die anderen Empfänger sehen diese Adressen nicht.")},
    {111, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Entfernt die markierten Empfänger aus den Listen.")},
    // Rule editor "Filterregel bearbeiten"
    {201, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Die Adresse, die Domain oder der Text, nach dem die Regel sucht. Groß- und "
                            "Kleinschreibung spielen keine Rolle.")},
    {202, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Wo der Text stehen muss: in der \"An\"-Adresse, der \"Von\"-Adresse, im Betreff, in "
                            "den Kopfzeilen; oder die Nachricht ist größer als die angegebene Größe.")},
    {203, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Die Größe in Kilobyte, ab der die Regel greift. Nur für \"Von\"-Adresse größer als (kb).")},
    {204, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Die Regel greift, wenn die \"An\"-Adresse keine Adresse Ihrer Konten ist.")},
    {205, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Was mit einer passenden Nachricht geschieht. Auf dem Server gelöschte Nachrichten "
                            "sind unwiderruflich verloren.")},
    {206, QT_TRANSLATE_NOOP("tarvio::ContextHelp",
                            "Der Ordner, in den die Nachricht kopiert oder verschoben wird. Verschlüsselte Ordner "
                            "sind nicht möglich.")},
    // Buttons of the dialogs
    {1001, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Übernimmt die Eingaben und schließt das Fenster.")},
    {1004, QT_TRANSLATE_NOOP("tarvio::ContextHelp", "Schließt das Fenster, ohne etwas zu ändern.")},
};

// A strict ordering used only by the static_assert below; it is constexpr so that it can run at
// compile time.
constexpr bool byContext(const HelpEntry &a, const HelpEntry &b)
{
    return a.context < b.context;
}
// is_sorted accepts equal neighbours, so this check keeps the order but does not catch a duplicate
// number.
static_assert(std::is_sorted(std::begin(kHelpTexts), std::end(kHelpTexts), byContext),
              "the help table is searched by halving");

} // namespace

// lower_bound finds the first entry whose number is not below context. For 112 that is the entry
// 201, and for 2000 it is the end of the table; both give no value.
std::optional<QString> contextHelpText(int context)
{
    const auto it = std::lower_bound(std::begin(kHelpTexts), std::end(kHelpTexts), context,
                                     [](const HelpEntry &entry, int value) { return entry.context < value; });
    // Both tests are needed: the end check covers a number above every entry, and the equality
    // check covers a number that falls in a gap.
    if (it == std::end(kHelpTexts) || it->context != context)
        return std::nullopt;
    // Without a loaded translation, translate returns the German source text.
    return QCoreApplication::translate("tarvio::ContextHelp", it->text);
}

} // namespace tarvio
