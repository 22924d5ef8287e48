// tarvio-cli settings: the user's settings ("options.ini") key by key.
//   settings dump             every stored setting as "key=value"
//   settings get KEY          the value of one setting
//   settings set KEY VALUE    writes one setting

#include "cli/Commands.h"
#include "cli/ProfileContext.h"

#include "profile/UserSettings.h"

namespace tarvio::cli {

namespace {

// Help for the settings command, printed for --help and on every wrong call.
const char kUsage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] settings dump\n"
    "        tarvio-cli [--home DIR] [-u BENUTZER] settings get SCHLÜSSEL\n"
    "        tarvio-cli [--home DIR] [-u BENUTZER] settings set SCHLÜSSEL WERT\n"
    "\n"
    "Die Einstellungen des Benutzers aus \"options.ini\" in seinem Datenverzeichnis.\n"
    "\n"
    "dump  gibt jede gespeicherte Einstellung als Zeile \"Schlüssel=Wert\" aus, in der\n"
    "      Reihenfolge des Einstellungsdatensatzes; fehlende Werte mit ihrer Vorgabe.\n"
    "      Schlüssel im Abschnitt des Benutzers stehen allein (\"Interval=14\"), die\n"
    "      der Abschnitte Backup, News und Spell mit dem Abschnitt davor:\n"
    "      \"[Backup] BackUp Next Date=2025-01-31T12:00:00\". Der Schlüssel endet am\n"
    "      ersten \"=\". Ja/Nein-Werte sind 1 oder 0, Datumswerte ISO 8601.\n"
    "      dump und get schreiben nichts.\n"
    "get   gibt den Wert eines Schlüssels aus (wie dump ihn zeigt).\n"
    "set   schreibt den Wert eines Schlüssels. Ganze Zahlen müssen im erlaubten\n"
    "      Bereich liegen, Ja/Nein-Werte sind 1 oder 0, Datumswerte ISO 8601 oder\n"
    "      TT.MM.JJJJ [hh:mm[:ss]], Texte ohne Zeilenumbruch.\n"
    "\n"
    "SCHLÜSSEL wie in der Datei, ohne Rücksicht auf Groß- und Kleinschreibung, allein\n"
    "oder mit dem Abschnitt wie bei dump: \"Interval\", \"[Backup] Backup Ask\".\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 options.ini nicht lesbar oder nicht schreibbar,\n"
    "2 falscher Aufruf, unbekannter Schlüssel oder abgelehnter Wert.";

// Reads the user's settings and then the spell settings, passing the default speller language
// index taken from the default settings for this profile.
UserSettings loadAll(const Profile &profile, const SettingsStore &store)
{
    const SettingsEnvironment environment = MakeSettingsEnvironment(profile);
    UserSettings settings = LoadUserSettings(store, environment);
    LoadSpellSettings(store, settings, DefaultUserSettings(environment).SpellerLanguageIndex);
    return settings;
}

// On an unknown key it reports the key and returns null; both callers then return ExitUsage.
const SettingField *findField(Io &io, const SettingsStore &store, const QString &key)
{
    const SettingField *field = FindSettingField(store, key);
    if (!field)
        io.error(QStringLiteral("Unbekannter Schlüssel: %1").arg(key));
    return field;
}

} // namespace

int runSettings(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    const QStringList &words = args.positional();
    const QString sub = words.value(0);
    // The expected word count includes the subcommand: dump 1, get 2 ("get Interval"), set 3 ("set
    // Interval 14"); any other subcommand gives -1 and is refused.
    const qsizetype expected = sub == u"dump" ? 1 : sub == u"get" ? 2 : sub == u"set" ? 3 : -1;
    if (expected < 0 || words.size() != expected) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    // A profile that cannot be opened is treated as a wrong call.
    const auto profile = openProfile(io);
    if (!profile)
        return ExitUsage;

    if (sub == u"set") {
        // Writing makes the data directory when it is missing.
        SettingsStore store(profile->UserDataFile(QStringLiteral("options.ini")), profile->CurrentUserName);
        // The key is looked up before the value is parsed, so an unknown key is reported even when
        // the value would also be refused.
        const SettingField *field = findField(io, store, words.at(1));
        if (!field)
            return ExitUsage;
        // The result holds either the parsed QVariant or a QString giving the reason the value was
        // refused.
        const auto parsed = ParseSettingValue(*field, words.at(2));
        if (const QString *refusal = std::get_if<QString>(&parsed)) {
            io.error(*refusal);
            return ExitUsage;
        }
        // Readability is checked only after the value is accepted, so a bad value gets ExitUsage
        // even when the file is unreadable; an unreadable file writes nothing and gives
        // ExitFailure.
        if (!store.isReadable()) {
            io.error(QStringLiteral("Kann %1 nicht lesen; nichts geschrieben.").arg(store.file().path()));
            return ExitFailure;
        }
        // The value is written under the field's own section and key name, not under the spelling
        // the user typed.
        if (!store.WriteValue(field->section, field->keyName(), std::get<QVariant>(parsed))) {
            io.error(QStringLiteral("Kann %1 nicht schreiben.").arg(store.file().path()));
            return ExitFailure;
        }
        return ExitOk;
    }

    // Reading creates nothing, not even the data directory.
    const SettingsStore store(OptionsFilePath(*profile), profile->CurrentUserName);
    if (!store.isReadable()) {
        // The defaults would pass for the user's settings.
        io.error(QStringLiteral("Kann %1 nicht lesen.").arg(store.file().path()));
        return ExitFailure;
    }
    // get and dump read through the same loaded settings, so get prints exactly what dump shows
    // for that key.
    const UserSettings settings = loadAll(*profile, store);
    if (sub == u"get") {
        const SettingField *field = findField(io, store, words.at(1));
        if (!field)
            return ExitUsage;
        // The key is looked up in the store only after the whole file has been loaded.
        io.printLine(SettingValueText(settings, *field));
        return ExitOk;
    }
    QString out;
    // One line per field in the order of UserSettingFields, with the whole text printed at once by
    // a single call.
    for (const SettingField &field : UserSettingFields())
        out += SettingDisplayName(store, field) + u'=' + SettingValueText(settings, field) + u'\n';
    io.print(out);
    return ExitOk;
}

} // namespace tarvio::cli
